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

#include "commands.h"
#include "fault_report.h"
#include "files.h"
#include "gdb_server.h"
#include "profile.h"
#include "services.h"
#include "trace.h"

namespace qevos::tool {
namespace {

constexpr const char *kRunUsage =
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
    "A root or desktop file that cannot be used stops the run before the image starts\n"
    "with one message and 126; a desktop that cannot be written back after the run is\n"
    "reported, and turns a status of 0 into 125; so does a profile that cannot be\n"
    "written.\n"
    "\n"
    "Options:\n"
    "  --trace[=FILE]          one line per service call on stderr (or FILE)\n"
    "  --trace-json FILE       one JSON object per service call in FILE\n"
    "  --inject SERVICE:retval=N[:when=K[+]]\n"
    "                          calls of SERVICE (number or name) return N without being\n"
    "                          performed: every call, the K-th, or the K-th and later;\n"
    "                          may be given more than once\n"
    "  --timeout SECONDS       stop an image still running after SECONDS (default 10),\n"
    "                          with every process it started\n"
    "  --count-instructions    print the number of instructions executed on stderr\n"
    "                          (by every process of the run)\n"
    "  --no-sleep              usleep and sleep return at once, for tests\n"
    "  --profile=FILE          write an instruction profile of every process to FILE\n"
    "                          (the call-graph profile format of callgrind_annotate and\n"
    "                          kcachegrind): per function and source line, with calls\n"
    "                          and what they cost; written, whole, once the image ran\n"
    "  --root DIR              the image sees DIR as /; without it an empty scratch\n"
    "                          directory, removed at exit\n"
    "  --desktop FILE          load the desktop from FILE (JSON, see 'qevos desktop\n"
    "                          --help') and, when the image changed it, write the new\n"
    "                          state back atomically at the end; without it the\n"
    "                          built-in default desktop\n"
    "  --gdb[=[HOST:]PORT]     serve the GDB remote protocol on HOST:PORT (default\n"
    "                          127.0.0.1:1234; port 0 takes a free one): the first\n"
    "                          process waits at its entry for 'gdb IMAGE -ex \"target\n"
    "                          remote :PORT\"'; no time-out unless --timeout is given,\n"
    "                          and time held stopped by gdb never counts; a kill from\n"
    "                          gdb ends the run with 137\n"
    "  -h, --help              show this help\n";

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

int usage_error(const std::string &message) {
    std::fprintf(stderr, "qevos run: %s\n%s", message.c_str(),
                 "usage: qevos run [OPTIONS] IMAGE [ARG...] (see 'qevos run --help')\n");
    return 2;
}

template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// SERVICE:retval=N[:when=K[+]]
std::optional<Injection> parse_injection(std::string_view spec, std::string &error) {
    const size_t colon = spec.find(':');
    const std::string_view service = spec.substr(0, colon);
    Injection inj;
    if (const auto number = parse_number<uint32_t>(service)) {
        inj.service = *number;
    } else if (const ServiceRow *row = find_service(service)) {
        inj.service = row->number;
    } else {
        error = "--inject: unknown service '" + std::string(service) + "'";
        return std::nullopt;
    }
    if (inj.service == 2) {
        error = "--inject: _exit cannot be injected: it never returns";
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
            if (!v) {
                error = "--inject: retval must be a 32-bit integer: '" + std::string(item) + "'";
                return std::nullopt;
            }
            inj.retval = *v;
            have_retval = true;
        } else if (item.starts_with("when=")) {
            std::string_view k = item.substr(5);
            if (k.ends_with('+')) {
                inj.and_later = true;
                k.remove_suffix(1);
            }
            const auto v = parse_number<uint32_t>(k);
            if (!v || *v == 0) {
                error = "--inject: when must be K or K+ with K from 1: '" + std::string(item) + "'";
                return std::nullopt;
            }
            inj.when = *v;
        } else {
            error = "--inject: unknown field '" + std::string(item) + "' (retval=N, when=K[+])";
            return std::nullopt;
        }
    }
    if (!have_retval) {
        error = "--inject: '" + std::string(spec) + "' has no retval=N";
        return std::nullopt;
    }
    return inj;
}

// The profile goes to FILE only once the run is over, whole or not at all.
bool write_profile(const Profiler &profiler, const std::string &file, const Args &args,
                   size_t image_at) {
    std::string command;
    for (size_t i = image_at; i < args.size(); ++i)
        command += (i > image_at ? " " : "") + std::string(args[i]);
    std::ostringstream text;
    profiler.write(text, command);
    const std::string bytes = std::move(text).str();
    const int rc =
        replace_host_file(file, {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
    if (rc == 0) return true;
    std::fprintf(stderr, "qevos: %s: cannot write the profile (%s)\n", file.c_str(),
                 error_name(rc).c_str());
    return false;
}

}  // namespace

int run_main(Args &args) {
    RunOptions options;
    std::optional<std::string> profile_file;
    options.record_calls = false;
    std::unique_ptr<std::ofstream> trace_file, json_file;
    std::optional<GdbAddress> gdb_address;
    bool timeout_given = false;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto value = [&](std::string_view name) -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)name;
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kRunUsage, stdout);
            return 0;
        } else if (a == "--trace") {
            options.trace = &std::cerr;
        } else if (a.starts_with("--trace=")) {
            trace_file = std::make_unique<std::ofstream>(std::string(a.substr(8)));
            if (!*trace_file)
                return usage_error("--trace: cannot write '" + std::string(a.substr(8)) + "'");
            options.trace = trace_file.get();
        } else if (a == "--trace-json") {
            const auto file = value(a);
            if (!file) return usage_error("--trace-json needs a FILE");
            json_file = std::make_unique<std::ofstream>(std::string(*file));
            if (!*json_file)
                return usage_error("--trace-json: cannot write '" + std::string(*file) + "'");
            options.trace_json = json_file.get();
        } else if (a == "--inject") {
            const auto spec = value(a);
            if (!spec) return usage_error("--inject needs SERVICE:retval=N[:when=K[+]]");
            std::string error;
            const auto inj = parse_injection(*spec, error);
            if (!inj) return usage_error(error);
            options.injections.push_back(*inj);
        } else if (a == "--timeout") {
            const auto text = value(a);
            const auto seconds = text ? parse_number<double>(*text) : std::nullopt;
            if (!seconds || !(*seconds > 0) || *seconds > 86400)
                return usage_error("--timeout needs a number of seconds above 0");
            options.timeout =
                std::chrono::milliseconds(static_cast<long>(std::ceil(*seconds * 1000)));
            timeout_given = true;
        } else if (a == "--root" || a == "--desktop") {
            const auto path = value(a);
            if (!path) return usage_error(std::string(a) + " needs a path");
            (a == "--root" ? options.root : options.desktop) = std::string(*path);
        } else if (a == "--count-instructions") {
            options.count_instructions = true;
        } else if (a == "--no-sleep") {
            options.no_sleep = true;
        } else if (a == "--gdb" || a.starts_with("--gdb=")) {
            std::string error;
            gdb_address = parse_gdb_address(a.substr(std::min<size_t>(a.size(), 6)), error);
            if (!gdb_address) return usage_error(error);
        } else if (a == "--profile" || a.starts_with("--profile=")) {
            const auto file = a == "--profile" ? value(a) : std::optional(a.substr(10));
            if (!file || file->empty()) return usage_error("--profile needs a FILE");
            // Refused now rather than after the run; nothing is created until then.
            const std::filesystem::path dir = std::filesystem::path(*file).parent_path();
            if (!dir.empty() && !std::filesystem::is_directory(dir))
                return usage_error("--profile: no directory '" + dir.string() + "'");
            if (std::filesystem::is_directory(std::string(*file)))
                return usage_error("--profile: '" + std::string(*file) + "' is a directory");
            profile_file = std::string(*file);
        } else if (a.starts_with("-") && a != "-") {
            return usage_error("unknown option '" + std::string(a) + "'");
        } else {
            break;
        }
    }
    if (i >= args.size()) return usage_error("no IMAGE given");
    const std::string image(args[i]);
    const size_t image_at = i;
    Profiler profiler;
    if (profile_file) options.watchers.push_back(&profiler);
    for (; i < args.size(); ++i) options.argv.emplace_back(std::string(args[i]));

    StopRequest stop;
    if (!stop.usable()) {
        std::fprintf(stderr, "qevos: cannot watch for signals: %s\n", std::strerror(errno));
        return kExitNotRunnable;
    }
    options.stop = &stop;
    std::unique_ptr<GdbServer> gdb;
    if (gdb_address) {
        std::string error;
        gdb = GdbServer::listen(*gdb_address, stop, error);
        if (!gdb) {
            std::fprintf(stderr, "qevos: %s\n", error.c_str());
            return kExitNotRunnable;
        }
        std::fprintf(stderr, "qevos: gdb: listening on %s: gdb %s -ex 'target remote %s'\n",
                     gdb->where().c_str(), image.c_str(), gdb->where().c_str());
        options.watchers.push_back(gdb.get());
        if (!timeout_given) options.timeout = std::chrono::milliseconds::max();
    }
    FaultReport report;
    options.watchers.push_back(&report);
    const RunResult result = [&] {
        const StopOnSignals stop_on_signals(stop);
        return run_image(image, options);
    }();
    if (options.count_instructions)
        std::fprintf(stderr, "qevos: instructions: %llu\n",
                     static_cast<unsigned long long>(result.instructions));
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
    const bool profiled = !profile_file || result.outcome == Outcome::LoadFailed ||
                          write_profile(profiler, *profile_file, args, image_at);
    if (result.desktop_error) std::fprintf(stderr, "qevos: %s\n", result.desktop_error->c_str());
    if ((result.desktop_error || !profiled) && result.exit_code() == 0) return kExitDesktopNotSaved;
    return result.exit_code();
}

}  // namespace qevos::tool
