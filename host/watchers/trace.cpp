/*
 * Turns each service call a process makes into a C-like text line and a JSON object, and adds it
 * to per-service tallies for a summary at the end of the run. The watcher hooks drive it:
 * service_entered stamps the start time by pid, and service_left pairs that stamp with the end,
 * tallies the call, flushes the console and writes it through call or exit_call. show_arg renders
 * each argument by the kind its service row gives, reading strings and words from the process's
 * address space into a Shown pair that holds both forms. process_ended and run_ended report how
 * processes ended; once run_ended sets run_over_, later endings are not reported.
 */
#include "trace.h"

#include <qevos/abi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <sstream>
#include <vector>

#include "address_space.h"
#include "files.h"
#include "hex.h"
#include "kernel.h"

namespace qevos {
namespace {

// A zero address prints as NULL; any other value goes through hex.
std::string hex32(uint32_t v) { return v == 0 ? "NULL" : hex(v); }

}  // namespace

void json_string(std::ostream &out, std::string_view s) {
    out << '"';
    for (const char c : s) {
        // Only the quote and the backslash need a backslash escape in JSON; every other printable
        // ASCII byte passes through as it is.
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            // A byte that is not printable ASCII stands for the code point of its value,
            // so that any bytes give valid JSON.
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned char>(c));
            out << e;
        } else {
            out << c;
        }
    }
    out << '"';
}

namespace {

// One argument as the trace shows it: as in C for the text trace, and as a JSON value.
struct Shown {
    // The C-like form: strings quoted by escape_bytes, and null pointers as NULL.
    std::string text;
    // The same value as JSON text, ready to be joined into an array.
    std::string json;
};

// Quotes a name or string for the json half of a Shown.
std::string json_quoted(std::string_view s) {
    std::ostringstream out;
    json_string(out, s);
    return out.str();
}

// The value is 64-bit, so an unsigned 32-bit argument keeps its range, for example 4294967295
// rather than -1.
Shown number(int64_t v) { return {std::to_string(v), std::to_string(v)}; }
// Text shows the address in hex; JSON shows it as a decimal number, or null for zero.
Shown pointer(uint32_t v) { return {hex32(v), v == 0 ? "null" : std::to_string(v)}; }
Shown word(std::string_view name) { return {std::string(name), json_quoted(name)}; }

// Bytes of the image shown as a string, up to kTraceStringLimit of them.
Shown text_of(const std::string &bytes) {
    // Only the text form marks a cut with "..."; the JSON form is just truncated. The bytes may be
    // one longer than the limit, which is how escape_bytes knows to add the marker.
    return {escape_bytes(bytes, kTraceStringLimit),
            json_quoted(std::string_view(bytes).substr(0, kTraceStringLimit))};
}

Shown show_string(const AddressSpace &memory, uint32_t addr, size_t len) {
    if (addr == 0) return pointer(0);
    // One byte past the limit is read to detect a cut: a length of 100 reads 65 bytes, shows 64,
    // then "...".
    std::string bytes = memory.peek(addr, std::min(len, kTraceStringLimit + 1));
    // An empty read for a nonzero length shows the bare address, not an empty string.
    if (bytes.empty() && len > 0) return pointer(addr);
    return text_of(bytes);
}

Shown show_cstring(const AddressSpace &memory, uint32_t addr) {
    if (addr == 0) return pointer(0);
    // One byte past the limit is read, so a string with no NUL among 65 bytes is known to be
    // longer than shown.
    std::string bytes = memory.peek(addr, kTraceStringLimit + 1);
    const size_t nul = bytes.find('\0');
    // A short read with no terminator means the whole string could not be read, so only its
    // address is shown.
    if (nul == std::string::npos && bytes.size() <= kTraceStringLimit) return pointer(addr);
    if (nul != std::string::npos) bytes.resize(nul);
    return text_of(bytes);
}

// A list of values, [a, b] in both forms.
Shown list(const std::vector<Shown> &items, bool cut) {
    Shown out{"[", "["};
    for (size_t i = 0; i < items.size(); ++i) {
        out.text += (i > 0 ? ", " : "") + items[i].text;
        out.json += (i > 0 ? "," : "") + items[i].json;
    }
    if (cut) out.text += items.empty() ? "..." : ", ...";
    out.text += "]";
    out.json += "]";
    return out;
}

// An argument vector of `count` entries at `addr`, the strings shown as such; at most
// this many of them.
constexpr uint32_t kTraceArgvLimit = 16;

Shown show_argv(const AddressSpace &memory, uint32_t addr, int32_t count) {
    // A null vector or a negative count cannot be walked, so it is shown as an address.
    if (addr == 0 || count < 0) return pointer(addr);
    std::vector<Shown> items;
    const uint32_t shown = std::min<uint32_t>(static_cast<uint32_t>(count), kTraceArgvLimit);
    for (uint32_t i = 0; i < shown; ++i) {
        // Entries are 32-bit pointers 4 bytes apart; if any entry cannot be read, the whole
        // argument falls back to its address.
        const auto entry = memory.read_u32(addr + 4 * i);
        if (!entry) return pointer(addr);
        items.push_back(show_cstring(memory, *entry));
    }
    // A count of 20 shows 16 strings and then ", ...".
    return list(items, shown < static_cast<uint32_t>(count));
}

struct FlagName {
    uint32_t bit;
    std::string_view name;
};

// Bits by name, joined with '|'; bits without one in hex; none at all as `none`.
Shown flag_names(uint32_t v, std::span<const FlagName> names, std::string_view none) {
    // Each named bit is cleared from v as it is matched, so whatever is left afterwards is exactly
    // the bits that have no name.
    std::string text;
    for (const FlagName &f : names) {
        if ((v & f.bit) == 0) continue;
        text += (text.empty() ? "" : "|") + std::string(f.name);
        v &= ~f.bit;
    }
    // No names matched and nothing left means v was 0, which is shown as the caller's `none` word.
    if (v != 0 || text.empty()) {
        if (v == 0) return word(none);
        char rest[16];
        // %#x puts a 0x prefix before the unnamed remainder.
        std::snprintf(rest, sizeof rest, "%#x", v);
        text += (text.empty() ? "" : "|") + std::string(rest);
    }
    return word(text);
}

// The access modes are left out of this table because open_flags decodes them from the low two
// bits.
constexpr FlagName kOpenFlags[] = {{QEVOS_O_CREAT, "O_CREAT"}, {QEVOS_O_TRUNC, "O_TRUNC"}};
constexpr FlagName kProtection[] = {{QEVOS_PROT_READ, "PROT_READ"},
                                    {QEVOS_PROT_WRITE, "PROT_WRITE"},
                                    {QEVOS_PROT_EXEC, "PROT_EXEC"}};
constexpr FlagName kMapFlags[] = {{QEVOS_MAP_SHARED, "MAP_SHARED"},
                                  {QEVOS_MAP_PRIVATE, "MAP_PRIVATE"},
                                  {QEVOS_MAP_FIXED, "MAP_FIXED"},
                                  {QEVOS_MAP_ANONYMOUS, "MAP_ANONYMOUS"}};
constexpr FlagName kWaitOptions[] = {{QEVOS_WNOHANG, "WNOHANG"}};

// The access mode first (O_RDONLY is 0, so it is named only by its absence), then the
// other bits.
Shown open_flags(uint32_t v) {
    // An access value that is neither read-only nor write-only prints as its decimal number. The
    // rest uses an empty `none`, so that when no other bits are set no "|" is added.
    const uint32_t access = v & 3;
    const Shown rest = flag_names(v & ~3u, kOpenFlags, "");
    std::string text = access == QEVOS_O_RDONLY   ? "O_RDONLY"
                       : access == QEVOS_O_WRONLY ? "O_WRONLY"
                                                  : std::to_string(access);
    if (!rest.text.empty()) text += "|" + rest.text;
    return word(text);
}

Shown octal(uint32_t v) {
    char s[16];
    // A mode of 420 prints as "0644", and 0 prints as "0000".
    std::snprintf(s, sizeof s, "0%03o", v);
    return word(s);
}

// How a child ended, as waitpid stored it.
Shown wait_status(uint32_t s) {
    char text[64];
    // With no fault bits set the child exited, and its code is in bits 8 to 15: s = 0x300 gives
    // exited 3. Otherwise the fault number is the masked bits.
    if ((s & QEVOS_WAIT_FAULT_MASK) == 0)
        std::snprintf(text, sizeof text, "[{WIFEXITED(s) && WEXITSTATUS(s) == %u}]",
                      (s >> 8) & 0xFF);
    else
        std::snprintf(text, sizeof text, "[{WIFSIGNALED(s) && WTERMSIG(s) == %u}]",
                      s & QEVOS_WAIT_FAULT_MASK);
    const std::string json = (s & QEVOS_WAIT_FAULT_MASK) == 0
                                 ? "{\"exited\":" + std::to_string((s >> 8) & 0xFF) + "}"
                                 : "{\"fault\":" + std::to_string(s & QEVOS_WAIT_FAULT_MASK) + "}";
    return {text, json};
}

Shown show_spawn_record(const AddressSpace &memory, const ServiceCall &c, uint32_t addr) {
    // The record is compared in 32-bit words; a record of any other size shows only its address.
    if (c.record.size() != QEVOS_SPAWN_RECORD_SIZE / 4) return pointer(addr);
    const auto &w = c.record;
    const auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
    // Word 0 is the path, word 1 the argument vector and word 2 its count, so a negative count
    // shows argv as a pointer. Words 3 to 5 print signed and word 6 unsigned.
    const Shown path = show_cstring(memory, w[0]), argv = show_argv(memory, w[1], i32(w[2]));
    const std::string extra = std::to_string(i32(w[3])) + ", " + std::to_string(i32(w[4])) + ", " +
                              std::to_string(i32(w[5]));
    return {"{path=" + path.text + ", argv=" + argv.text + ", argc=" + std::to_string(i32(w[2])) +
                ", extra=[" + extra + "], flag=" + std::to_string(w[6]) + "}",
            "{\"path\":" + path.json + ",\"argv\":" + argv.json +
                ",\"argc\":" + std::to_string(i32(w[2])) + ",\"extra\":[" +
                std::to_string(i32(w[3])) + "," + std::to_string(i32(w[4])) + "," +
                std::to_string(i32(w[5])) + "],\"flag\":" + std::to_string(w[6]) + "}"};
}

// Argument i of the call, by its kind. What the kernel stored through a pointer is
// shown once the call has succeeded; before that it is only an address.
Shown show_arg(const ServiceRow &row, const ServiceCall &c, size_t i,
               const std::array<uint32_t, 6> &a, const AddressSpace &memory) {
    const uint32_t v = a[i];
    // The following register is the length of an InBuf or the count of an Argv; the last argument
    // has none, so it gets 0.
    const uint32_t next = i + 1 < a.size() ? a[i + 1] : 0;
    // Only a call that succeeded and was not injected has stored anything through its pointers, so
    // FdPair and WaitStatus contents are read only then.
    const bool done = c.result >= 0 && !c.injected;
    switch (row.args[i]) {
        case ArgKind::Int:
            return number(static_cast<int32_t>(v));
        case ArgKind::UInt:
            return number(v);
        case ArgKind::Hex:
            return pointer(v);
        case ArgKind::Str:
            return show_cstring(memory, v);
        case ArgKind::InBuf:
            return show_string(memory, v, next);
        case ArgKind::OutBuf:
            // Exactly as many bytes as the result says were produced are shown; a zero or failing
            // result shows the address.
            return c.result > 0 && !c.injected
                       ? show_string(memory, v, static_cast<uint32_t>(c.result))
                       : pointer(v);
        case ArgKind::SpawnRecord:
            return show_spawn_record(memory, c, v);
        case ArgKind::OpenFlags:
            return open_flags(v);
        case ArgKind::Mode:
            return octal(v);
        case ArgKind::FdPair: {
            // Both descriptors are read before `done` is checked; if either word is unreadable,
            // only the address is shown.
            const auto r = memory.read_u32(v), w = memory.read_u32(v + 4);
            if (!done || !r || !w) return pointer(v);
            return list({number(static_cast<int32_t>(*r)), number(static_cast<int32_t>(*w))},
                        false);
        }
        case ArgKind::Argv:
            return show_argv(memory, v, static_cast<int32_t>(next));
        case ArgKind::WaitStatus: {
            const auto s = memory.read_u32(v);
            // A zero result, a null status pointer or an unreadable word leaves only the address.
            if (!done || c.result == 0 || v == 0 || !s) return pointer(v);
            return wait_status(*s);
        }
        case ArgKind::WaitOptions:
            return flag_names(v, kWaitOptions, "0");
        case ArgKind::Protection:
            return flag_names(v, kProtection, "PROT_NONE");
        case ArgKind::MapFlags:
            return flag_names(v, kMapFlags, "0");
        // call stops at the first None, so this kind falls through to an empty Shown.
        case ArgKind::None:
            break;
    }
    return {};
}

// The exit call has no result: it never returns. `times` is empty or the fields of
// the call's times, each after a comma.
void json_call(std::ostream &out, const ServiceCall &c, const std::string &args,
               const std::string &times) {
    // `args` is already a JSON array, and `times` is empty or starts with a comma, so both are
    // spliced in as they are. Each call is one object on its own line.
    out << "{\"pid\":" << c.pid << ",\"number\":" << c.number << ",\"name\":";
    json_string(out, c.name);
    out << ",\"eip\":" << c.eip << ",\"eax\":" << c.eax << ",\"ebx\":" << c.ebx
        << ",\"ecx\":" << c.ecx << ",\"edx\":" << c.edx << ",\"esi\":" << c.esi
        << ",\"edi\":" << c.edi << ",\"ebp\":" << c.ebp << ",\"args\":" << args;
    // The exit call gets no result field.
    if (c.number != QEVOS_SYS_EXIT) out << ",\"result\":" << c.result;
    out << ",\"injected\":" << (c.injected ? "true" : "false") << times << "}\n";
}

// Seconds to the microsecond: "0.000012".
std::string seconds(std::chrono::steady_clock::duration d) {
    // Whole microseconds are split into seconds and a six-digit fraction, so 1234567 us prints as
    // "1.234567".
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return text;
}

// Whether a call's result is a failure: a negative number, except where -1 means
// something else (the end of input for getkey).
bool failed(const ServiceRow *row, const ServiceCall &c) {
    // The exit call never counts as an error.
    if (c.number == QEVOS_SYS_EXIT) return false;
    // The end of input for getkey is not an error unless it was injected; an injected -1 counts as
    // a failure.
    if (row != nullptr && row->result == ResultKind::Key && c.result == QEVOS_KEY_END &&
        !c.injected)
        return false;
    return c.result < 0;
}

}  // namespace

// A null stream turns that output off, and an empty only_ shows every service.
Tracer::Tracer(const RunOptions &options)
    : text_(options.trace),
      json_(options.trace_json),
      summary_(options.summary),
      only_(options.trace_services),
      times_(options.trace_time) {}

void Tracer::flush_console(Process &p) {
    // The flush happens only when the text trace is on, so the image's console output lands before
    // the line that follows it.
    if (text_ != nullptr) p.kernel.console().flush();
}

void Tracer::process_started(Process &) {
    // Only the first process to start sets the clock.
    if (!start_) start_ = Clock::now();
}

void Tracer::service_entered(Process &p, const ServiceCall &c) {
    // Stamps are kept by pid, so each process has at most one call in progress.
    if (shown(c.number)) entered_[p.pid] = Clock::now();
}

void Tracer::service_left(Process &p, const ServiceCall &c) {
    if (!shown(c.number)) return;
    const Clock::time_point now = Clock::now();
    const auto entered = entered_.find(p.pid);
    // A call with no stamp gets zero duration, and with no start time its offset is zero.
    const Clock::time_point began = entered != entered_.end() ? entered->second : now;
    if (entered != entered_.end()) entered_.erase(entered);
    const Timing t{began - start_.value_or(began), now - began};
    const ServiceRow *row = p.kernel.services().find(c.number);
    // Tallies use the low byte, as shown() does, so numbers equal modulo 256 share one tally.
    Tally &tally = tallies_[c.number & 0xFF];
    ++tally.calls;
    tally.errors += failed(row, c) ? 1 : 0;
    tally.time += t.took;
    // The call is tallied before this return, so a summary works even with no text or JSON trace.
    if (text_ == nullptr && json_ == nullptr) return;
    flush_console(p);
    // A process already in the Exited state made the exit call, which never returns, so it is
    // written as "= ?".
    if (p.state == Process::State::Exited)
        exit_call(c, t);
    else
        call(row, c, p.memory, t);
}

void Tracer::process_ended(Process &p) {
    // After the run ends, run_ended has already reported the first process, and the others still
    // alive get no line.
    if (run_over_) return;
    flush_console(p);
    if (p.state == Process::State::Exited)
        exited(p.pid, p.status);
    else
        faulted(p.pid, p.fault->what, p.fault->exit_code, fault_place(*p.fault));
}

void Tracer::run_ended(Process &first, const RunResult &r) {
    run_over_ = true;
    switch (r.outcome) {
        case Outcome::Exited:
            exited(first.pid, r.status);
            break;
        case Outcome::Faulted:
            faulted(first.pid, r.message, r.fault_exit_code, fault_place(*first.fault));
            break;
        case Outcome::Deadlocked:
            faulted(first.pid, r.message, r.fault_exit_code);
            break;
        case Outcome::Interrupted:
            // The signal number is recovered by taking kExitSignalBase off the fault exit code.
            interrupted(first.pid, r.message, r.fault_exit_code - kExitSignalBase);
            break;
        case Outcome::TimedOut:
            timed_out(first.pid, r.message);
            break;
        case Outcome::LoadFailed:
            // A failed load writes no ending line and, as checked below, no summary.
            break;
    }
    if (summary_ != nullptr && r.outcome != Outcome::LoadFailed)
        write_summary(first.kernel.services());
}

std::string Tracer::time_prefix(Clock::duration since_start) const {
    return times_ ? seconds(since_start) + " " : std::string();
}

std::string Tracer::json_time(Clock::duration since_start) const {
    return times_ ? ",\"time\":" + seconds(since_start) : std::string();
}

// One row per service that was called, the most time first, and their total.
void Tracer::write_summary(const ServiceTable &services) const {
    // Rows are built only for services that were called; a number with no row is named service_N.
    struct Row {
        std::string name;
        Tally tally;
    };
    std::vector<Row> rows;
    Tally total;
    for (uint32_t n = 0; n < tallies_.size(); ++n) {
        const Tally &t = tallies_[n];
        if (t.calls == 0) continue;
        const ServiceRow *row = services.find(n);
        rows.push_back(
            {row != nullptr ? std::string(row->name) : "service_" + std::to_string(n), t});
        total.calls += t.calls;
        total.errors += t.errors;
        total.time += t.time;
    }
    // Most total time comes first, ties go to the service with more calls, and stable_sort keeps
    // any remaining ties in number order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.tally.time != b.tally.time ? a.tally.time > b.tally.time
                                            : a.tally.calls > b.tally.calls;
    });
    const auto line = [&](const std::string &name, const Tally &t) {
        // The mean in microseconds divides by calls, which is never zero here because zero-call
        // tallies are skipped and the total line is written only when calls > 0.
        const double us = std::chrono::duration<double, std::micro>(t.time).count() /
                          static_cast<double>(t.calls);
        // With zero total time every share is 0 rather than a division by zero.
        const double share = total.time.count() > 0 ? 100.0 * static_cast<double>(t.time.count()) /
                                                          static_cast<double>(total.time.count())
                                                    : 0.0;
        char text[160];
        std::snprintf(text, sizeof text, "%-26s %9llu %8llu %12s %11.1f %7.2f\n", name.c_str(),
                      static_cast<unsigned long long>(t.calls),
                      static_cast<unsigned long long>(t.errors), seconds(t.time).c_str(), us,
                      share);
        *summary_ << text;
    };
    char heading[160];
    std::snprintf(heading, sizeof heading, "%-26s %9s %8s %12s %11s %7s\n", "service", "calls",
                  "errors", "total (s)", "mean (us)", "% time");
    *summary_ << heading;
    for (const Row &r : rows) line(r.name, r.tally);
    *summary_ << std::string(78, '-') << '\n';
    // When nothing was called, a fixed zero line replaces the total so the mean is never divided
    // by zero.
    if (total.calls > 0)
        line("total", total);
    else
        *summary_ << "total                              0        0\n";
}

std::string escape_bytes(const std::string &bytes, size_t limit) {
    // Uses C escapes, with \xNN for other bytes, and stops at `limit`: "abc" with a limit of 2
    // gives "ab"... with the marker after the closing quote.
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    out += static_cast<char>(c);
                } else {
                    char e[8];
                    std::snprintf(e, sizeof e, "\\x%02x", c);
                    out += e;
                }
        }
    }
    out += '"';
    if (bytes.size() > limit) out += "...";
    return out;
}

void Tracer::call(const ServiceRow *row, const ServiceCall &c, const AddressSpace &memory,
                  const Timing &t) {
    std::vector<Shown> args;
    // The argument registers in order, so argument i is a[i].
    const std::array<uint32_t, 6> a = {c.ebx, c.ecx, c.edx, c.esi, c.edi, c.ebp};
    if (row == nullptr) {
        // A service with no row shows its first three registers as addresses.
        for (size_t i = 0; i < 3; ++i) args.push_back(pointer(a[i]));
    } else {
        // The argument list ends at the first None kind, or after all six registers.
        for (size_t i = 0; i < a.size() && row->args[i] != ArgKind::None; ++i)
            args.push_back(show_arg(*row, c, i, a, memory));
    }
    if (text_ != nullptr) {
        std::string line = time_prefix(t.began);
        // Calls from pid 1 carry no prefix.
        if (c.pid != 1) line += "[pid " + std::to_string(c.pid) + "] ";
        line += row == nullptr ? "service_" + std::to_string(c.number) : std::string(row->name);
        line += "(";
        for (size_t i = 0; i < args.size(); ++i) line += (i > 0 ? ", " : "") + args[i].text;
        line += ")";
        const ResultKind result = row != nullptr ? row->result : ResultKind::Int;
        // For an address result, -1 is MAP_FAILED and any other value prints in hex, with 0 as
        // NULL.
        if (result == ResultKind::Address && c.result != -1) {
            line += " = " + hex32(static_cast<uint32_t>(c.result));
        } else if (result == ResultKind::Address) {
            line += " = -1 (MAP_FAILED)";
        } else if (result == ResultKind::Key && c.result == QEVOS_KEY_END && !c.injected) {
            line += " = -1 (end of input)";
        } else {
            line += " = " + std::to_string(c.result);
            // A negative result gets its error name appended when error_name gives a nonempty one.
            if (const std::string name = error_name(c.result); c.result < 0 && !name.empty())
                line += " " + name;
        }
        if (c.injected) line += " (injected)";
        if (times_) line += " <" + seconds(t.took) + ">";
        *text_ << line << '\n';
    }
    // The JSON args reuse the rendered list; a duration is added only when times are on.
    if (json_ != nullptr)
        json_call(*json_, c, list(args, false).json,
                  json_time(t.began) + (times_ ? ",\"duration\":" + seconds(t.took) : ""));
}

// The exit call never returns, so it has no duration.
void Tracer::exit_call(const ServiceCall &c, const Timing &t) {
    if (text_ != nullptr) {
        *text_ << time_prefix(t.began);
        if (c.pid != 1) *text_ << "[pid " << c.pid << "] ";
        *text_ << "_exit(" << static_cast<int32_t>(c.ebx) << ") = ?\n";
    }
    if (json_ != nullptr)
        json_call(*json_, c, "[" + std::to_string(static_cast<int32_t>(c.ebx)) + "]",
                  json_time(t.began));
}

Tracer::Clock::duration Tracer::elapsed() const {
    // Before any process has started this is zero.
    return start_ ? Clock::now() - *start_ : Clock::duration{};
}

void Tracer::exited(int pid, int32_t status) {
    if (text_ != nullptr) {
        *text_ << time_prefix(elapsed());
        if (pid != 1) *text_ << "[pid " << pid << "] ";
        char s[16];
        // The status prints in decimal and as eight hex digits: -1 gives 0xffffffff.
        std::snprintf(s, sizeof s, "0x%08x", static_cast<uint32_t>(status));
        *text_ << "+++ exited with " << status << " (" << s << ") +++\n";
    }
    if (json_ != nullptr)
        *json_ << "{\"pid\":" << pid << ",\"exit\":" << status << json_time(elapsed()) << "}\n";
}

void Tracer::faulted(int pid, const std::string &what, int exit_code,
                     std::optional<FaultPlace> place) {
    if (text_ != nullptr) {
        *text_ << time_prefix(elapsed());
        if (pid != 1) *text_ << "[pid " << pid << "] ";
        *text_ << "+++ killed by " << what << " +++\n";
    }
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"fault\":";
        json_string(*json_, what);
        // Deadlock passes no place, so kind, address and eip are left out.
        if (place)
            *json_ << ",\"kind\":\"" << place->kind << "\",\"address\":" << place->address
                   << ",\"eip\":" << place->eip;
        *json_ << ",\"exit_code\":" << exit_code << json_time(elapsed()) << "}\n";
    }
}

void Tracer::timed_out(int pid, const std::string &what) {
    // This text line has no pid prefix, unlike the other endings.
    if (text_ != nullptr) *text_ << time_prefix(elapsed()) << "+++ " << what << " +++\n";
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"timeout\":";
        json_string(*json_, what);
        *json_ << json_time(elapsed()) << "}\n";
    }
}

void Tracer::interrupted(int pid, const std::string &what, int signal) {
    if (text_ != nullptr) *text_ << time_prefix(elapsed()) << "+++ " << what << " +++\n";
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"interrupted\":";
        json_string(*json_, what);
        *json_ << ",\"signal\":" << signal << json_time(elapsed()) << "}\n";
    }
}

}  // namespace qevos
