// qevos run [OPTIONS] IMAGE [ARG...]
#include "run.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "check.h"
#include "commands.h"
#include "fault_report.h"
#include "files.h"
#include "gdb_server.h"
#include "profile.h"
#include "services.h"
#include "trace.h"

namespace qevos::tool {
namespace {

constexpr std::string_view kRunText =
    "usage: qevos run [OPTIONS] IMAGE [ARG...]\n"
    "\n"
    "Runs IMAGE in the kernel with the arguments IMAGE ARG...; exits with the low 8 bits\n"
    "of its status, or 123 (deadlock: every process waits for another), 124 (time-out),\n"
    "126 (not runnable), 127 (no such image),\n"
    "132 (invalid instruction), 133 (an interrupt other than 0x80 or a halt),\n"
    "136 (divide error), 139 (memory fault),\n"
    "128 + N when stopped by signal N: 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP).\n"
    "A run stopped by a signal or a time-out still cleans up: its processes are\n"
    "stopped, unfinished file streams discarded, the scratch root removed and output\n"
    "flushed; a second signal meanwhile kills at once.\n"
    "A root, desktop or trace file that cannot be used stops the run before the image\n"
    "starts with one message and 126; nothing is written to any of them before the\n"
    "command line is accepted and the image loaded. A desktop or a profile that cannot\n"
    "be written after the run is reported, and turns a status of 0 into 125.\n"
    "A fault is reported with the function and source line where it happened (when the\n"
    "image keeps its symbols and line information), the registers and a backtrace.\n"
    "Options end at IMAGE or at '--': what follows is the image's.";

// Ctrl-C, kill and a closed terminal stop the run the way a time-out does, so that
// the scratch root, unfinished file streams and buffered output are dealt with before
// qevos exits. The handler only asks (StopRequest::request is safe in a handler) and
// gives the signals back their default action: a second one kills at once.
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};
std::atomic<StopRequest *> handler_stop{nullptr};
std::array<std::atomic<bool>, kStopSignals.size()> handler_installed{};

extern "C" void on_stop_signal(int signal) {
    const int saved = errno;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        if (handler_installed[i]) ::sigaction(kStopSignals[i], &default_action, nullptr);
    if (StopRequest *stop = handler_stop.load()) stop->request(signal);
    errno = saved;
}

// While it lives, the stop signals request a stop of the run on `stop`. A signal the
// tool was started with ignored (by nohup, or as a background job) stays ignored.
class StopOnSignals {
  public:
    explicit StopOnSignals(StopRequest &stop) {
        handler_stop = &stop;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
        for (size_t i = 0; i < kStopSignals.size(); ++i) {
            ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler == SIG_IGN) continue;
            handler_installed[i] = true;
            ::sigaction(kStopSignals[i], &action, nullptr);
        }
    }
    ~StopOnSignals() {
        for (size_t i = 0; i < kStopSignals.size(); ++i) {
            if (!handler_installed[i]) continue;
            handler_installed[i] = false;
            ::sigaction(kStopSignals[i], &previous_[i], nullptr);
        }
        handler_stop = nullptr;
    }
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;

  private:
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr const char *kInjectForm = "SERVICE:retval=N[:when=K[+]]";

// SERVICE:retval=N[:when=K[+]]; what is wrong with it in `error`.
std::optional<Injection> parse_injection(std::string_view spec, std::string &error) {
    const size_t colon = spec.find(':');
    const std::string_view service = spec.substr(0, colon);
    const auto expected = [&](const std::string &why) {
        error =
            std::string("expected ") + kInjectForm + ", got '" + std::string(spec) + "': " + why;
        return std::nullopt;
    };
    Injection inj;
    if (const auto number = parse_number<uint32_t>(service)) {
        inj.service = *number;
    } else if (const ServiceRow *row = find_service(service)) {
        inj.service = row->number;
    } else if (const size_t eq = service.find('='); eq != std::string_view::npos) {
        // read=-5: the service and its first field run together.
        return expected("a ':' after the service, as in '" + std::string(service.substr(0, eq)) +
                        ":retval=" + std::string(service.substr(eq + 1)) + "'");
    } else {
        return expected("no service '" + std::string(service) + "' ('qevos services' lists them)");
    }
    if (inj.service == 2) {
        error = "_exit cannot be injected: it never returns";
        return std::nullopt;
    }
    bool have_retval = false;
    std::string_view rest = colon == std::string_view::npos ? "" : spec.substr(colon + 1);
    while (!rest.empty()) {
        const size_t next = rest.find(':');
        const std::string_view item = rest.substr(0, next);
        rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
        if (item.starts_with("retval=")) {
            const auto v = parse_number<int32_t>(item.substr(7));
            if (!v) return expected("retval must be a 32-bit integer");
            inj.retval = *v;
            have_retval = true;
        } else if (item.starts_with("when=")) {
            std::string_view k = item.substr(5);
            if (k.ends_with('+')) {
                inj.and_later = true;
                k.remove_suffix(1);
            }
            const auto v = parse_number<uint32_t>(k);
            if (!v || *v == 0) return expected("when must be K or K+ with K from 1");
            inj.when = *v;
        } else {
            return expected("unknown field '" + std::string(item) + "'");
        }
    }
    if (!have_retval) return expected("no retval=N");
    return inj;
}

// The longest time-out a run takes: a day.
constexpr double kMaxTimeoutSeconds = 86400;

// What the command line asks for, checked; nothing is opened yet.
struct RunRequest {
    RunOptions options;
    std::string trace;  // "-" (or empty) for stderr
    bool tracing = false;
    std::string trace_json;
    std::optional<std::string> profile;
    std::string gdb;  // [HOST:]PORT, "-" for the default address
    std::optional<GdbAddress> gdb_address;
    std::vector<std::string> command;  // IMAGE ARG...
    // --check, and the status --check-exit-code gives a run that reported a problem.
    bool check = false;
    std::optional<int> check_exit_code;
};

// An option whose value names a file or a directory, which cannot be empty.
template <class Target>
void add_path_option(CLI::App &app, const std::string &name, Target &target,
                     const std::string &type, const std::string &description) {
    app.add_option_function<std::string>(
           name,
           [&target, name, type](const std::string &path) {
               if (path.empty()) refuse(name, "expected " + type + ", got an empty name");
               target = path;
           },
           description)
        ->type_name(type);
}

// The options of `qevos run`, one statement each, in the order the help lists them.
// A value is checked when the whole command line has been read; the refusal names the
// option and what it expected.
void add_options(CLI::App &app, RunRequest &r) {
    app.add_flag("--trace{-}", r.trace,
                 "one line per service call on stderr, or in FILE (given\n"
                 "only as --trace=FILE: the next argument stays the image)")
        ->type_name("FILE");
    add_path_option(app, "--trace-json", r.trace_json, "FILE",
                    "one JSON object per service call in FILE");
    app.add_option_function<std::vector<std::string>>(
           "--inject",
           [&r](const std::vector<std::string> &specs) {
               for (const std::string &spec : specs) {
                   std::string error;
                   const auto inj = parse_injection(spec, error);
                   if (!inj) refuse("--inject", error);
                   r.options.injections.push_back(*inj);
               }
           },
           "calls of SERVICE (number or name) return N without being\n"
           "performed: every call, the K-th, or the K-th and later;\n"
           "may be given more than once")
        ->type_name(kInjectForm)
        // One rule each time it is given: the argument after it stays the image.
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option_function<std::string>(
           "--timeout",
           [&r](const std::string &text) {
               const auto seconds = parse_number<double>(text);
               if (!seconds || !(*seconds > 0) || *seconds > kMaxTimeoutSeconds)
                   refuse("--timeout",
                          "expected a number of seconds above 0 and at most 86400, got '" + text +
                              "'");
               r.options.timeout =
                   std::chrono::milliseconds(static_cast<long>(std::ceil(*seconds * 1000)));
           },
           "stop an image still running after SECONDS, with every\n"
           "process it started; without it a run takes as long as\n"
           "it takes (Ctrl-C stops it)")
        ->type_name("SECONDS");
    app.add_flag("--count-instructions", r.options.count_instructions,
                 "print the number of instructions executed on stderr\n"
                 "(by every process of the run)");
    app.add_flag("--no-sleep", r.options.no_sleep, "usleep and sleep return at once, for tests");
    add_path_option(app, "--root", r.options.root, "DIR",
                    "the image sees DIR as /; without it an empty scratch\n"
                    "directory, removed at exit");
    add_path_option(app, "--desktop", r.options.desktop, "FILE",
                    "load the desktop from FILE (JSON, see 'qevos desktop\n"
                    "--help') and, when the image changed it, write the new\n"
                    "state back atomically at the end; without it the\n"
                    "built-in default desktop");
    app.add_option_function<std::string>(
           "--profile",
           [&r](const std::string &file) {
               if (file.empty()) refuse("--profile", "expected FILE, got an empty name");
               // Refused now rather than after the run; nothing is created until then.
               const std::filesystem::path dir = std::filesystem::path(file).parent_path();
               if (!dir.empty() && !std::filesystem::is_directory(dir))
                   refuse("--profile", "no directory '" + dir.string() + "'");
               if (std::filesystem::is_directory(file))
                   refuse("--profile", "expected FILE, got the directory '" + file + "'");
               r.profile = file;
           },
           "write an instruction profile of every process to FILE\n"
           "(the call-graph profile format of callgrind_annotate and\n"
           "kcachegrind): per function and source line, with calls\n"
           "and what they cost; written, whole, once the image ran")
        ->type_name("FILE");
    app.add_flag("--gdb{-}", r.gdb,
                 "serve the GDB remote protocol on HOST:PORT (default\n"
                 "127.0.0.1:1234, given only as --gdb=...; port 0 takes a\n"
                 "free one): the first process waits at its entry for\n"
                 "'gdb IMAGE -ex \"target remote :PORT\"'; no time-out\n"
                 "unless --timeout is given, and time held stopped by gdb\n"
                 "never counts; a kill from gdb ends the run with 137")
        ->type_name("[HOST:]PORT")
        ->check([&r](const std::string &text) {
            std::string error;
            r.gdb_address = parse_gdb_address(text == "-" ? "" : text, error);
            return r.gdb_address ? std::string() : "expected [HOST:]PORT: " + error;
        });
    app.add_flag("--check", r.check,
                 "report each call that steps outside the library's\n"
                 "contract (a format directive it does not convert, a sign\n"
                 "for strtol, a \"w\" stream never closed, the heap used up,\n"
                 "...) once per call site, with its line, what the library\n"
                 "does instead and what to write; needs the symbol table");
    app.add_option_function<std::string>(
           "--check-exit-code",
           [&r](const std::string &text) {
               const auto n = parse_number<int>(text);
               if (!n || *n < 0 || *n > 255)
                   refuse("--check-exit-code",
                          "expected a status from 0 to 255, got '" + text + "'");
               r.check = true;
               r.check_exit_code = *n;
           },
           "with --check (implied): exit with N when a problem was\n"
           "reported and the image did not fault")
        ->type_name("N");
    app.add_option("IMAGE", r.command, "the image, then its arguments")->required();
    // The first argument that is not an option is the image; all after it are its own.
    app.positionals_at_end();
}

// Opens what the run writes, once the image is loaded: until then a mistake or an
// image that does not load leaves every file as it was.
class TraceFiles {
  public:
    explicit TraceFiles(RunRequest &r) : request_(r) {
        if (r.tracing) r.options.trace = r.trace.empty() || r.trace == "-" ? &std::cerr : &text_;
        if (!r.trace_json.empty()) r.options.trace_json = &json_;
        r.options.before_start = [this] { return open(); };
    }

  private:
    std::optional<std::string> open() {
        if (request_.options.trace == &text_ && !open_one(text_, request_.trace))
            return "--trace: cannot write '" + request_.trace + "': " + std::strerror(errno);
        if (request_.options.trace_json == &json_ && !open_one(json_, request_.trace_json))
            return "--trace-json: cannot write '" + request_.trace_json +
                   "': " + std::strerror(errno);
        return std::nullopt;
    }
    static bool open_one(std::ofstream &out, const std::string &path) {
        errno = 0;
        out.open(path);
        if (!out && errno == 0) errno = EIO;
        return static_cast<bool>(out);
    }

    RunRequest &request_;
    std::ofstream text_, json_;
};

// The profile goes to FILE only once the run is over, whole or not at all.
bool write_profile(const Profiler &profiler, const std::string &file,
                   const std::vector<std::string> &command) {
    std::string line;
    for (const std::string &word : command) line += (line.empty() ? "" : " ") + word;
    std::ostringstream text;
    profiler.write(text, line);
    const std::string bytes = std::move(text).str();
    const int rc =
        replace_host_file(file, {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
    if (rc == 0) return true;
    std::fprintf(stderr, "qevos: %s: cannot write the profile (%s)\n", file.c_str(),
                 error_name(rc).c_str());
    return false;
}

int run(RunRequest &r) {
    RunOptions &options = r.options;
    options.record_calls = false;
    options.argv.assign(r.command.begin(), r.command.end());
    const std::string &image = r.command.front();
    TraceFiles files(r);  // opened by the run, so not const

    StopRequest stop;
    if (!stop.usable()) {
        std::fprintf(stderr, "qevos: cannot watch for signals: %s\n", std::strerror(errno));
        return kExitNotRunnable;
    }
    options.stop = &stop;
    Profiler profiler;
    if (r.profile) options.watchers.push_back(&profiler);
    std::unique_ptr<GdbServer> gdb;
    if (r.gdb_address) {
        std::string error;
        gdb = GdbServer::listen(*r.gdb_address, stop, error);
        if (!gdb) {
            std::fprintf(stderr, "qevos: %s\n", error.c_str());
            return kExitNotRunnable;
        }
        std::fprintf(stderr, "qevos: gdb: listening on %s: gdb %s -ex 'target remote %s'\n",
                     gdb->where().c_str(), image.c_str(), gdb->where().c_str());
        options.watchers.push_back(gdb.get());
    }
    FaultReport report;
    options.watchers.push_back(&report);
    ContractCheck check;
    if (r.check) options.watchers.push_back(&check);
    const RunResult result = [&] {
        const StopOnSignals stop_on_signals(stop);
        return run_image(image, options);
    }();
    if (options.count_instructions)
        std::fprintf(stderr, "qevos: instructions: %llu\n",
                     static_cast<unsigned long long>(result.instructions));
    // Problems found by --check come before the outcome: a null pointer given to
    // memcpy is named before the fault it leads to.
    if (r.check) check.write(stderr);
    // The first process's fault or stack smash, with its registers and backtrace.
    const FaultReport::Report *details = report.report(1);
    switch (result.outcome) {
        case Outcome::Exited:
            if (details != nullptr && details->smashed)
                std::fprintf(stderr, "qevos: %s: %s\n%s", image.c_str(), details->smashed->c_str(),
                             details->details.c_str());
            break;
        case Outcome::LoadFailed:
            if (result.setup_failed) {
                std::fprintf(stderr, "qevos: %s\n", result.message.c_str());
                break;
            }
            [[fallthrough]];
        case Outcome::Faulted:
            if (details != nullptr) {
                std::fprintf(stderr, "qevos: %s: %s%s\n%s", image.c_str(), result.message.c_str(),
                             details->where.c_str(), details->details.c_str());
                break;
            }
            [[fallthrough]];
        case Outcome::TimedOut:
        case Outcome::Deadlocked:
        case Outcome::Interrupted:
            std::fprintf(stderr, "qevos: %s: %s\n", image.c_str(), result.message.c_str());
            break;
    }
    const bool profiled = !r.profile || result.outcome == Outcome::LoadFailed ||
                          write_profile(profiler, *r.profile, r.command);
    if (result.desktop_error) std::fprintf(stderr, "qevos: %s\n", result.desktop_error->c_str());
    if ((result.desktop_error || !profiled) && result.exit_code() == 0) return kExitDesktopNotSaved;
    if (r.check_exit_code && check.reported() && result.outcome == Outcome::Exited)
        return *r.check_exit_code;
    return result.exit_code();
}

}  // namespace

Action define_run(CLI::App &app) {
    describe(app, kRunText);
    auto request = std::make_shared<RunRequest>();
    add_options(app, *request);
    const CLI::Option *trace = app.get_option("--trace");
    return [request, trace] {
        request->tracing = trace->count() > 0;
        return run(*request);
    };
}

}  // namespace qevos::tool
