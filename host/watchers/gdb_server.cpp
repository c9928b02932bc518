// The debugged target: the chosen process's registers, memory, breakpoints,
// watchpoints and steps, answered in the packets of gdb_protocol.h.
#include "gdb_server.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <utility>

#include "kernel.h"

namespace qevos {
namespace {

using namespace gdb;

// The registers in the order of the target description, which is the order gdb's
// i386 core feature numbers them and the order of the `g` packet.
enum class RegKind { Plain, Segment, Stack, Control };
// Each entry gives the register's name, the engine id, how it is read, and the type named in the
// target description.
struct Register {
    const char *name;
    int id;  // the engine's; for st0-st7 the index from the top of the stack
    RegKind kind;
    const char *type;
};
// The index in this array is the register number in 'p'/'P' packets, and the order of the 'g'/'G'
// data.
constexpr std::array kRegisters{
    Register{"eax", UC_X86_REG_EAX, RegKind::Plain, "int32"},
    Register{"ecx", UC_X86_REG_ECX, RegKind::Plain, "int32"},
    Register{"edx", UC_X86_REG_EDX, RegKind::Plain, "int32"},
    Register{"ebx", UC_X86_REG_EBX, RegKind::Plain, "int32"},
    Register{"esp", UC_X86_REG_ESP, RegKind::Plain, "data_ptr"},
    Register{"ebp", UC_X86_REG_EBP, RegKind::Plain, "data_ptr"},
    Register{"esi", UC_X86_REG_ESI, RegKind::Plain, "int32"},
    Register{"edi", UC_X86_REG_EDI, RegKind::Plain, "int32"},
    Register{"eip", UC_X86_REG_EIP, RegKind::Plain, "code_ptr"},
    Register{"eflags", UC_X86_REG_EFLAGS, RegKind::Plain, "i386_eflags"},
    Register{"cs", UC_X86_REG_CS, RegKind::Segment, "int32"},
    Register{"ss", UC_X86_REG_SS, RegKind::Segment, "int32"},
    Register{"ds", UC_X86_REG_DS, RegKind::Segment, "int32"},
    Register{"es", UC_X86_REG_ES, RegKind::Segment, "int32"},
    Register{"fs", UC_X86_REG_FS, RegKind::Segment, "int32"},
    Register{"gs", UC_X86_REG_GS, RegKind::Segment, "int32"},
    Register{"st0", 0, RegKind::Stack, "i387_ext"},
    Register{"st1", 1, RegKind::Stack, "i387_ext"},
    Register{"st2", 2, RegKind::Stack, "i387_ext"},
    Register{"st3", 3, RegKind::Stack, "i387_ext"},
    Register{"st4", 4, RegKind::Stack, "i387_ext"},
    Register{"st5", 5, RegKind::Stack, "i387_ext"},
    Register{"st6", 6, RegKind::Stack, "i387_ext"},
    Register{"st7", 7, RegKind::Stack, "i387_ext"},
    Register{"fctrl", UC_X86_REG_FPCW, RegKind::Control, "int"},
    Register{"fstat", UC_X86_REG_FPSW, RegKind::Control, "int"},
    Register{"ftag", UC_X86_REG_FPTAG, RegKind::Control, "int"},
    Register{"fiseg", UC_X86_REG_FCS, RegKind::Control, "int"},
    Register{"fioff", UC_X86_REG_FIP, RegKind::Control, "int"},
    Register{"foseg", UC_X86_REG_FDS, RegKind::Control, "int"},
    Register{"fooff", UC_X86_REG_FDP, RegKind::Control, "int"},
    Register{"fop", UC_X86_REG_FOP, RegKind::Control, "int"},
};

// x87 stack registers are 80-bit, so 10 bytes; every other register is sent as 4 bytes.
size_t register_bytes(const Register &r) { return r.kind == RegKind::Stack ? 10 : 4; }

// Each register's regnum is its index in kRegisters, and its bitsize is register_bytes times 8.
// For example st0 is regnum 16, 80 bits.
std::string target_description() {
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n"
        "<architecture>i386</architecture>\n"
        "<feature name=\"org.gnu.gdb.i386.core\">\n"
        "<flags id=\"i386_eflags\" size=\"4\">\n"
        "<field name=\"CF\" start=\"0\" end=\"0\"/><field name=\"\" start=\"1\" end=\"1\"/>\n"
        "<field name=\"PF\" start=\"2\" end=\"2\"/><field name=\"AF\" start=\"4\" end=\"4\"/>\n"
        "<field name=\"ZF\" start=\"6\" end=\"6\"/><field name=\"SF\" start=\"7\" end=\"7\"/>\n"
        "<field name=\"TF\" start=\"8\" end=\"8\"/><field name=\"IF\" start=\"9\" end=\"9\"/>\n"
        "<field name=\"DF\" start=\"10\" end=\"10\"/><field name=\"OF\" start=\"11\" "
        "end=\"11\"/>\n"
        "<field name=\"NT\" start=\"14\" end=\"14\"/><field name=\"RF\" start=\"16\" "
        "end=\"16\"/>\n"
        "<field name=\"VM\" start=\"17\" end=\"17\"/><field name=\"AC\" start=\"18\" "
        "end=\"18\"/>\n"
        "<field name=\"VIF\" start=\"19\" end=\"19\"/><field name=\"VIP\" start=\"20\" "
        "end=\"20\"/>\n"
        "<field name=\"ID\" start=\"21\" end=\"21\"/>\n"
        "</flags>\n";
    for (size_t i = 0; i < kRegisters.size(); ++i) {
        const Register &r = kRegisters[i];
        xml += "<reg name=\"" + std::string(r.name) + "\" bitsize=\"" +
               std::to_string(register_bytes(r) * 8) + "\" type=\"" + r.type + "\" regnum=\"" +
               std::to_string(i) + "\"";
        // The x87 control registers go in gdb's float group, so they show with the floating-point
        // registers.
        if (r.kind == RegKind::Control) xml += " group=\"float\"";
        xml += "/>\n";
    }
    return xml + "</feature>\n</target>\n";
}

// The signal gdb is told of for a fault: its exit code less 128 is the signal's number
// (SIGSEGV, SIGILL, SIGFPE, SIGTRAP), which gdb's protocol numbers the same way.
int fault_signal(const Fault &fault) { return fault.exit_code - kExitSignalBase; }

// A generic error reply, used for malformed arguments.
constexpr std::string_view kError = "E01";
constexpr std::string_view kMemoryError = "E0e";  // EFAULT

// The engine's C callbacks get this server back through their user pointer and forward to its
// members.
void hook_break(uc_engine *, uint64_t address, uint32_t, void *user) {
    static_cast<GdbServer *>(user)->on_break(address);
}

void hook_every(uc_engine *, uint64_t address, uint32_t, void *user) {
    static_cast<GdbServer *>(user)->on_every(address);
}

void hook_memory(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
    static_cast<GdbServer *>(user)->on_memory(type, address, size);
}

}  // namespace

// Only the listener is opened here; accept waits until the first process starts.
std::unique_ptr<GdbServer> GdbServer::listen(const GdbAddress &address, StopRequest &stop,
                                             std::string &error) {
    auto gdb = GdbConnection::listen(address, stop, error);
    if (!gdb) return nullptr;
    return std::unique_ptr<GdbServer>(new GdbServer(std::move(gdb), stop));
}

GdbServer::GdbServer(std::unique_ptr<GdbConnection> gdb, StopRequest &stop)
    : gdb_(std::move(gdb)), stop_(stop) {}

// The reader's interrupt callback uses this server, so the thread is joined before the server
// goes.
GdbServer::~GdbServer() { gdb_->stop_reader(); }

// Valid only while a process is debugged, since it reads through process_.
uc_engine *GdbServer::engine() const { return process_->memory.engine(); }

// Before the chosen process exists, interrupts and stops refer to the first process of the run.
Process *GdbServer::target() const { return process_ != nullptr ? process_ : first_; }

// Only the first call waits for gdb. A later one only takes over the process if it is the chosen
// one.
void GdbServer::process_started(Process &p) {
    const bool first = first_ == nullptr;
    if (first) first_ = &p;
    // With an image name, the first process whose image matches is chosen; otherwise the first
    // process is. chosen_ keeps any later match from replacing it.
    const bool chosen = !chosen_ && (image_ ? p.image_name() == *image_ : first);
    if (first) {
        // gdb connects once, at the start of the run; until then nothing runs. When
        // another process is to be debugged, gdb is answered for it (stopped, not yet
        // started) and the run goes on once gdb lets it.
        if (!gdb_->accept()) return;
        // If the first process is not the chosen one, serve answers gdb with no process: every
        // register reads 0 and memory fails.
        if (chosen) {
            chosen_ = true;
            process_ = &p;
        }
        if (serve()) start_reader();
        return;
    }
    // When gdb never connected, or has already been closed, a later chosen process is left alone.
    if (!chosen || !gdb_->connected()) return;
    chosen_ = true;
    // The reader pauses whichever process is debugged: not while that changes.
    gdb_->stop_reader();
    process_ = &p;
    // Points and watches set before the process existed become engine hooks now.
    for (auto &[addr, b] : breaks_) add_break_hook(addr, b);
    for (Watch &w : watches_) add_watch_hook(w);
    update_every_hook();
    if (std::exchange(stepping_, false))
        // A step asked before the process existed ends before its first instruction.
        stop_with("T05thread:1;");
    else if (gdb_->interrupted())
        p.kernel.pause(p);
    // After a lost connection there is nobody left to interrupt.
    if (!gdb_->lost()) start_reader();
}

// process_ is still null only when the chosen process never started, so gdb otherwise already
// heard of the end from process_ended.
void GdbServer::run_ended(Process &, const RunResult &result) {
    // The chosen process was never started: gdb hears how the run ended.
    if (process_ != nullptr || !gdb_->connected()) return;
    gdb_->stop_reader();
    if (!gdb_->lost()) {
        // A faulted run reports the first process's fault signal, and an interrupted run its
        // signal. Otherwise "W" carries the low byte of the exit code: 3 gives "W03".
        if (result.outcome == Outcome::Faulted && first_ != nullptr && first_->fault)
            gdb_->send_packet("X" + hex_byte(fault_signal(*first_->fault)));
        else if (result.outcome == Outcome::Interrupted)
            gdb_->send_packet("X" + hex_byte(result.exit_code() - kExitSignalBase));
        else
            gdb_->send_packet("W" + hex_byte(static_cast<uint32_t>(result.exit_code())));
    }
    // The connection is closed even when nothing could be sent.
    gdb_->close();
}

// Clears any pending watch or break report, so stop_with records the fault instead of being
// ignored.
void GdbServer::faulted(Process &p, const Fault &fault) {
    if (&p != process_ || !gdb_->connected()) return;
    watch_hit_.reset();
    hit_.reset();
    stop_with("T" + hex_byte(fault_signal(fault)) + "thread:1;");
}

void GdbServer::paused(Process &p) {
    // Pauses made for other reasons pass through without telling gdb.
    if (&p != target() || !gdb_->connected() || (!hit_ && !gdb_->interrupted())) return;
    gdb_->stop_reader();
    if (gdb_->lost()) return;
    // "T02" is SIGINT in gdb's numbering, for a pause caused by gdb's interrupt byte. The reply is
    // kept so that '?' repeats it.
    last_stop_ = hit_ ? *hit_ : "T02thread:1;";
    hit_.reset();
    gdb_->clear_interrupt();
    stepping_ = false;
    // If the stop cannot be sent, gdb is closed and the paused process is not served.
    if (!gdb_->send_packet(last_stop_)) return gdb_->close();
    if (serve()) start_reader();
}

// Of the three replies, "W" is the exit status, "X" a fault's signal, or else the run's stop
// signal or SIGKILL. Afterwards process_ is null, so later callbacks for it are ignored.
void GdbServer::process_ended(Process &p) {
    if (&p != process_) return;
    gdb_->stop_reader();
    if (gdb_->connected() && !gdb_->lost()) {
        if (p.state == Process::State::Exited)
            gdb_->send_packet("W" + hex_byte(static_cast<uint32_t>(p.status)));
        else if (p.fault)
            gdb_->send_packet("X" + hex_byte(fault_signal(*p.fault)));
        else
            gdb_->send_packet("X" + hex_byte(stop_.signal() != 0 ? stop_.signal() : SIGKILL));
    }
    // Closed before process_ is cleared, so no other callback tries to answer gdb afterwards.
    gdb_->close();
    process_ = nullptr;
}

// Answers packets until gdb resumes the process (true) or the session ends (false). A resume sends
// nothing now: the stop packet comes later from paused or faulted.
bool GdbServer::serve() {
    for (;;) {
        const auto packet = gdb_->next_packet();
        if (!packet) {
            // gdb went away: the process goes with it, as a kill would take it.
            if (stop_.signal() == 0) stop_.request(SIGKILL);
            gdb_->close();
            return false;
        }
        bool resumed = false, end = false;
        // resumed and end are set only by answer, and start out false for every packet.
        const std::string reply = answer(*packet, resumed, end);
        if (end) {
            gdb_->close();
            return false;
        }
        // No reply to a resume: the stop packet answers it when the process stops.
        if (resumed) return true;
        if (!gdb_->send_packet(reply)) {
            if (stop_.signal() == 0) stop_.request(SIGKILL);
            gdb_->close();
            return false;
        }
        // The "OK" to QStartNoAckMode is sent, and acknowledged, before acknowledgements stop.
        if (*packet == "QStartNoAckMode") gdb_->stop_acknowledging();
    }
}

// An empty reply tells gdb the packet is not supported.
std::string GdbServer::answer(std::string_view packet, bool &resumed, bool &end) {
    // An empty packet gets the empty reply too.
    if (packet.empty()) return "";
    const char command = packet.front();
    const std::string_view args = packet.substr(1);
    switch (command) {
        case '?':
            return last_stop_;
        case 'g':
            return read_registers();
        case 'G':
            return write_registers(args);
        case 'p':
            return read_register(args);
        case 'P':
            return write_register(args);
        case 'm':
            return read_memory(args);
        case 'M':
            return write_memory(args, false);
        case 'X':
            return write_memory(args, true);
        case 'Z':
        case 'z':
            return insert_point(args, command == 'Z');
        case 'c':
        case 's':
            return resume(args, command == 's', resumed);
        case 'C':
        case 'S': {
            // The system has no signals to deliver: a continue with one is a continue.
            const size_t semi = args.find(';');
            // "Csig;addr" keeps only the address after ';'. With no ';', the process continues
            // where it is.
            return resume(semi == std::string_view::npos ? "" : args.substr(semi + 1),
                          command == 'S', resumed);
        }
        // 'k' expects no reply; the run is asked to end by SIGKILL.
        case 'k':
            stop_.request(SIGKILL);
            end = true;
            return "";
        case 'D':
            // OK is sent here because end makes serve close without sending the reply.
            gdb_->send_packet("OK");
            detach();
            end = true;
            return "";
        // There is one thread, numbered 1, so every thread selection succeeds.
        case 'H':
        case 'T':
            return "OK";
        case 'q':
        case 'Q':
        case 'v':
            return query(packet);
        default:
            return "";
    }
}

std::string GdbServer::query(std::string_view packet) {
    // PacketSize is hex in gdb's protocol: 0x4000 bytes.
    if (packet.starts_with("qSupported"))
        return "PacketSize=4000;qXfer:features:read+;swbreak+;hwbreak+;QStartNoAckMode+";
    if (packet == "QStartNoAckMode") return "OK";
    if (packet == "qAttached") return "0";
    if (packet == "qC") return "QC1";
    // The thread list is a single thread 1, ended by 'l'.
    if (packet == "qfThreadInfo") return "m1";
    if (packet == "qsThreadInfo") return "l";
    if (packet.starts_with("qSymbol")) return "OK";
    if (packet.starts_with("vKill")) {
        stop_.request(SIGKILL);
        return "OK";
    }
    // The request has the form "offset,length". "m" means more follows and "l" means this is the
    // last part. For example, with a 3000-byte description, "0,7ff" returns 2047 bytes after "m".
    constexpr std::string_view kFeatures = "qXfer:features:read:target.xml:";
    if (packet.starts_with(kFeatures)) {
        const auto range = parse_range(packet.substr(kFeatures.size()), 0);
        if (!range) return std::string(kError);
        static const std::string xml = target_description();
        // An offset at or past the end returns an empty last part.
        if (range->addr >= xml.size()) return "l";
        const std::string part = xml.substr(range->addr, range->len);
        // Escaped, because '$', '#', '}' and '*' inside the description would break the framing.
        return (range->addr + part.size() < xml.size() ? "m" : "l") + escape(part);
    }
    // Only target.xml is offered, so any other annex is an error.
    if (packet.starts_with("qXfer:features:read:")) return "E00";
    return "";
}

// With no process yet, each register reads as zeros of its width, so gdb can still show a stopped
// target.
std::string GdbServer::read_register(std::string_view args) {
    const auto n = parse_hex(args);
    if (!n || *n >= kRegisters.size()) return std::string(kError);
    const Register &r = kRegisters[*n];
    // The buffer is zeroed, and larger than any register's width.
    std::array<uint8_t, 16> value{};
    // A process not started yet has every register 0.
    if (process_ == nullptr) return to_hex(std::span(value).first(register_bytes(r)));
    int id = r.id;
    if (r.kind == RegKind::Stack) {
        // TOP is bits 11-13 of the status word, and st(i) is physical register (TOP + i) mod 8.
        // For example TOP 6 and st3 give FP1.
        const uint32_t top = (process_->memory.reg(UC_X86_REG_FPSW) >> 11) & 7;
        id = UC_X86_REG_FP0 + static_cast<int>((top + r.id) & 7);
    }
    uc_reg_read(engine(), id, value.data());
    return to_hex(std::span(value).first(register_bytes(r)));
}

// Every register in table order, each at its own width, so gdb splits the data by the target
// description.
std::string GdbServer::read_registers() {
    std::string all;
    for (size_t i = 0; i < kRegisters.size(); ++i) all += read_register(hex_number(i));
    return all;
}

// The argument has the form "N=HEX", with exactly the register's width in little-endian bytes.
std::string GdbServer::write_register(std::string_view args) {
    const size_t eq = args.find('=');
    const auto n = parse_hex(args.substr(0, eq));
    if (eq == std::string_view::npos || !n || *n >= kRegisters.size()) return std::string(kError);
    const Register &r = kRegisters[*n];
    const auto bytes = from_hex(args.substr(eq + 1));
    // Writes need a started process, unlike reads.
    if (process_ == nullptr) return std::string(kError);
    if (!bytes || bytes->size() != register_bytes(r)) return std::string(kError);
    // The segment registers hold the flat model's selectors; loading others would
    // need descriptors the system does not have. Writing back the same value is fine.
    if (r.kind == RegKind::Segment) {
        // The requested value is compared in hex with what the register already reads.
        return read_register(hex_number(*n)) == to_hex(*bytes) ? "OK" : std::string(kError);
    }
    std::array<uint8_t, 16> value{};
    std::copy(bytes->begin(), bytes->end(), value.begin());
    int id = r.id;
    if (r.kind == RegKind::Stack) {
        const uint32_t top = (process_->memory.reg(UC_X86_REG_FPSW) >> 11) & 7;
        id = UC_X86_REG_FP0 + static_cast<int>((top + r.id) & 7);
    }
    if (uc_reg_write(engine(), id, value.data()) != UC_ERR_OK) return std::string(kError);
    return "OK";
}

// The data is cut by each register's width: 16×4 + 8×10 + 8×4 bytes, which is 352 hex digits.
// Writing stops at the first register that fails; registers already written keep their new values.
std::string GdbServer::write_registers(std::string_view hex) {
    size_t at = 0;
    for (size_t i = 0; i < kRegisters.size(); ++i) {
        const size_t len = register_bytes(kRegisters[i]) * 2;
        // Too little data fails before the next register is written.
        if (at + len > hex.size()) return std::string(kError);
        const std::string reply =
            write_register(hex_number(i) + "=" + std::string(hex.substr(at, len)));
        if (reply != "OK") return reply;
        at += len;
    }
    return "OK";
}

// The argument has the form "ADDR,LEN". A read that fails partway returns the bytes before the
// failure, and only a read that gets nothing fails.
std::string GdbServer::read_memory(std::string_view args) {
    const auto range = parse_range(args, 0);
    if (!range) return std::string(kError);
    if (process_ == nullptr) return std::string(kMemoryError);
    // As much as is readable from the start, page by page: gdb reads across the end of
    // a mapping and wants what is there.
    std::vector<uint8_t> bytes;
    uint64_t at = range->addr;
    // The end is capped at 4 GiB, so a range running past the 32-bit space stops there.
    const uint64_t end = std::min<uint64_t>(at + range->len, uint64_t{1} << 32);
    while (at < end) {
        // Each piece runs up to the next page boundary. For example, starting 2 bytes below a
        // boundary with length 4 gives a piece of 2, then a piece of 2.
        const uint64_t piece = std::min(end, (at / kPageSize + 1) * kPageSize) - at;
        std::vector<uint8_t> chunk(piece);
        if (!process_->memory.read(static_cast<uint32_t>(at), chunk)) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        at += piece;
    }
    // A zero-length read returns an empty reply, not an error.
    if (bytes.empty() && range->len != 0) return std::string(kMemoryError);
    return to_hex(bytes);
}

// 'M' data is hex, and 'X' data is binary with '}' escapes. The decoded size must equal LEN.
std::string GdbServer::write_memory(std::string_view args, bool binary) {
    const auto range = parse_range(args, ':');
    if (!range) return std::string(kError);
    std::vector<uint8_t> bytes;
    if (binary) {
        const std::string raw = unescape(range->rest);
        bytes.assign(raw.begin(), raw.end());
    } else if (const auto decoded = from_hex(range->rest)) {
        bytes = *decoded;
    }
    // Bad hex leaves bytes empty, so it fails here unless LEN is 0.
    if (bytes.size() != range->len) return std::string(kError);
    if (process_ == nullptr) return std::string(kMemoryError);
    // A debugger may write wherever the process has memory, its code included, as
    // ptrace lets one; unmapped memory is an error.
    AddressSpace &m = process_->memory;
    if (!m.allows(range->addr, bytes.size(), 0) || !m.poke(range->addr, bytes))
        return std::string(kMemoryError);
    // Translated blocks made from these bytes are dropped, so code that gdb changes runs as
    // changed.
    if (!bytes.empty())
        uc_ctl_remove_cache(engine(), range->addr, uint64_t{range->addr} + bytes.size());
    return "OK";
}

// Types 0 and 1 are software and hardware breakpoints; types 2, 3 and 4 are write, read and access
// watchpoints. Any other type gets the empty reply, meaning unsupported.
std::string GdbServer::insert_point(std::string_view args, bool insert) {
    // TYPE,ADDR,KIND (conditions after a ';' are not asked for, and ignored)
    args = args.substr(0, args.find(';'));
    const size_t comma = args.find(',');
    if (comma == std::string_view::npos) return std::string(kError);
    const auto type = parse_hex(args.substr(0, comma));
    const auto where = parse_range(args.substr(comma + 1), 0);
    if (!type || !where) return std::string(kError);
    const uint32_t addr = where->addr;
    // Before the process starts, points are kept and become hooks when it does.
    if (*type == 0 || *type == 1) {
        // Both kinds of breakpoint use the same code hook. The hardware flag only chooses hwbreak
        // or swbreak in the stop reply.
        const auto found = breaks_.find(addr);
        // Inserting twice at one address keeps the first, and removing an absent breakpoint still
        // answers OK.
        if (insert && found == breaks_.end()) {
            Break b{0, *type == 1};
            if (!add_break_hook(addr, b)) return std::string(kError);
            breaks_[addr] = b;
        } else if (!insert && found != breaks_.end()) {
            if (found->second.hook != 0) uc_hook_del(engine(), found->second.hook);
            breaks_.erase(found);
        }
        // Marked in every case, and acted on by the flush that comes with the next resume.
        translations_stale_ = true;
        return "OK";
    }
    if (*type < 2 || *type > 4) return "";
    const auto kind = static_cast<WatchKind>(*type);
    // A zero length watches one byte.
    const uint32_t len = std::max<uint32_t>(where->len, 1);
    if (!insert) {
        // The first watch with the same address, length and kind is removed; identical watches
        // inserted twice need two removals.
        const auto found = std::find_if(watches_.begin(), watches_.end(), [&](const Watch &w) {
            return w.addr == addr && w.len == len && w.kind == kind;
        });
        if (found != watches_.end()) {
            if (found->hook != 0) uc_hook_del(engine(), found->hook);
            watches_.erase(found);
        }
        update_every_hook();
        return "OK";
    }
    // The hook id is filled in by add_watch_hook before the watch is copied into the list.
    Watch w{addr, len, kind, 0};
    if (!add_watch_hook(w)) return std::string(kError);
    watches_.push_back(w);
    update_every_hook();
    return "OK";
}

// With no process the hook id stays 0, which later code reads as no hook.
bool GdbServer::add_break_hook(uint32_t addr, Break &b) {
    if (process_ == nullptr) return true;
    translations_stale_ = true;
    // A begin and end both equal to addr limit the hook to the instruction at that address.
    return uc_hook_add(engine(), &b.hook, UC_HOOK_CODE, reinterpret_cast<void *>(hook_break), this,
                       addr, addr) == UC_ERR_OK;
}

bool GdbServer::add_watch_hook(Watch &w) {
    if (process_ == nullptr) return true;
    const int types = w.kind == WatchKind::Write  ? UC_HOOK_MEM_WRITE
                      : w.kind == WatchKind::Read ? UC_HOOK_MEM_READ
                                                  : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    // An access of up to 8 bytes that starts below the watched bytes may reach them.
    const uint64_t low = w.addr >= 7 ? w.addr - 7 : 0;
    // The hook range starts 7 bytes low; on_memory checks the real overlap. For example a watch at
    // 0x1000 hooks 0xff9 through 0x1000 + len - 1.
    return uc_hook_add(engine(), &w.hook, types, reinterpret_cast<void *>(hook_memory), this, low,
                       uint64_t{w.addr} + w.len - 1) == UC_ERR_OK;
}

// One code hook serves both single steps and watch reports, so it exists only while either is
// needed.
void GdbServer::update_every_hook() {
    if (process_ == nullptr) return;
    const bool needed = stepping_ || !watches_.empty();
    // Nothing changes when the hook already matches the need.
    if (needed == (every_ != 0)) return;
    if (needed) {
        // A begin of 1 above an end of 0 makes the engine call the hook for every address.
        uc_hook_add(engine(), &every_, UC_HOOK_CODE, reinterpret_cast<void *>(hook_every), this, 1,
                    0);
    } else {
        uc_hook_del(engine(), every_);
        every_ = 0;
    }
    translations_stale_ = true;
}

void GdbServer::flush_translations() {
    // Whether an instruction calls a code hook is decided when its block is
    // translated: blocks translated before a hook came or went are thrown away. Only
    // executable memory has any (the engine's whole flush is slow).
    if (!std::exchange(translations_stale_, false) || process_ == nullptr) return;
    // Only executable mappings are flushed, each from its start to its end.
    for (const Mapping &m : process_->memory.mappings())
        if ((m.access & kExec) != 0) uc_ctl_remove_cache(engine(), m.start, m.end());
}

// The step flag, the breakpoint to skip and the cleared reports set up here are what the hooks see
// once the process runs again.
std::string GdbServer::resume(std::string_view args, bool step, bool &resumed) {
    if (process_ == nullptr) {
        // Until the process starts the run goes on; a step ends at its entry.
        if (!args.empty()) return std::string(kError);
        stepping_ = step;
        hit_.reset();
        resumed = true;
        return "";
    }
    // A faulted process is not running again, so gdb gets the same end the run would have had.
    if (process_->state != Process::State::Running) {
        // A process stopped on a fault can only end now, as it would have without gdb.
        gdb_->send_packet("X" +
                          hex_byte(process_->fault ? fault_signal(*process_->fault) : SIGKILL));
        gdb_->close();
        resumed = true;
        return "";
    }
    // "cADDR" or "sADDR" moves EIP first.
    if (!args.empty()) {
        const auto addr = parse_hex(args);
        if (!addr || *addr > 0xFFFFFFFFu) return std::string(kError);
        process_->memory.set_reg(UC_X86_REG_EIP, static_cast<uint32_t>(*addr));
    }
    const uint32_t eip = process_->memory.reg(UC_X86_REG_EIP);
    // A breakpoint at the resume address would stop again at once, so its first hit is skipped.
    skip_at_ = breaks_.contains(eip) ? std::optional(eip) : std::nullopt;
    stepping_ = step;
    // The every-instruction hook first fires for the instruction being stepped; the stop comes at
    // the next one.
    step_started_ = false;
    watch_hit_.reset();
    hit_.reset();
    // The hook is added before the flush, so the retranslated blocks call it.
    update_every_hook();
    flush_translations();
    resumed = true;
    return "";
}

// Hooks are removed before the lists are cleared, and the process then runs with none of gdb's
// points.
void GdbServer::detach() {
    for (const auto &[addr, b] : breaks_)
        if (b.hook != 0) uc_hook_del(engine(), b.hook);
    for (const Watch &w : watches_)
        if (w.hook != 0) uc_hook_del(engine(), w.hook);
    breaks_.clear();
    watches_.clear();
    stepping_ = false;
    // With no step and no watches left, this removes the every-instruction hook.
    update_every_hook();
    flush_translations();
}

// Records why the process stopped and pauses it; paused then sends the reply.
void GdbServer::stop_with(std::string reply) {
    // The first reason kept wins; later ones until the stop is reported are dropped.
    if (hit_ || process_ == nullptr) return;
    hit_ = std::move(reply);
    process_->kernel.pause(*process_);
}

// Every breakpoint hook calls this; the address is looked up again, since a breakpoint may be
// gone.
void GdbServer::on_break(uint64_t address) {
    // Only the next hit is skipped, which is the instruction the resume started at.
    if (skip_at_ == address) {
        skip_at_.reset();
        return;
    }
    skip_at_.reset();
    const auto found = breaks_.find(static_cast<uint32_t>(address));
    if (found == breaks_.end()) return;
    stop_with(found->second.hardware ? "T05thread:1;hwbreak:;" : "T05thread:1;swbreak:;");
}

// Runs before each instruction while stepping or watching.
void GdbServer::on_every(uint64_t address) {
    // A watch hit from the previous instruction is reported now, after that instruction completed.
    if (watch_hit_) {
        stop_with(*std::exchange(watch_hit_, std::nullopt));
        return;
    }
    if (!stepping_) return;
    // The first call is the stepped instruction itself, so the stop waits for the second.
    if (!step_started_) {
        step_started_ = true;
        return;
    }
    // A step that lands on a breakpoint reports it as a software breakpoint.
    stop_with(breaks_.contains(static_cast<uint32_t>(address)) ? "T05thread:1;swbreak:;"
                                                               : "T05thread:1;");
}

// Only the first matching watch is recorded, and on_every reports it before the next instruction.
void GdbServer::on_memory(int type, uint64_t address, int size) {
    // While a hit is pending, further accesses are not checked.
    if (watch_hit_) return;
    const bool write = type == UC_MEM_WRITE;
    for (const Watch &w : watches_) {
        // Overlap test. For example a watch at 0x1000 of 4 bytes and a 4-byte write at 0xffe
        // overlap, since 0xffe < 0x1004 and 0x1002 > 0x1000.
        if (address >= uint64_t{w.addr} + w.len || address + static_cast<uint64_t>(size) <= w.addr)
            continue;
        if ((w.kind == WatchKind::Write && !write) || (w.kind == WatchKind::Read && write))
            continue;
        const char *word = w.kind == WatchKind::Write  ? "watch"
                           : w.kind == WatchKind::Read ? "rwatch"
                                                       : "awatch";
        // The instruction completes first: the stop comes before the next one.
        watch_hit_ = "T05thread:1;" + std::string(word) + ":" + hex_number(w.addr) + ";";
        return;
    }
}

// Without any process there is nothing for an interrupt to pause.
void GdbServer::start_reader() {
    if (target() == nullptr) return;
    // While no process is debugged yet, an interrupt pauses the first one, and gdb is
    // answered for the one not started.
    gdb_->start_reader([this] {
        // Runs on the reader thread, pausing whichever process target() names at that moment.
        Process *p = target();
        p->kernel.pause(*p);
    });
}

}  // namespace qevos
