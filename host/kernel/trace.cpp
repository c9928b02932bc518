/*
 * Turns each service call, exit, fault, time-out and interruption of a run into output for two
 * optional sinks: one text line each on `text_`, and one JSON object per line on `json_`. Either
 * sink may be null, and each method then skips it. Tracer::call reads the row's argument kinds to
 * choose how each register is shown, peeking into the process's memory for strings and spawn
 * records. A call with no row falls back to three registers in hex.
 */
#include "trace.h"

#include <qevos/abi.h>

#include <array>
#include <cstdio>

#include "address_space.h"
#include "services.h"

namespace qevos {
namespace {

// Zero always shows as NULL, even for a bit set; anything else is eight padded hex digits, e.g. 31
// gives "0x0000001f".
std::string hex32(uint32_t v) {
    if (v == 0) return "NULL";
    char s[16];
    std::snprintf(s, sizeof s, "0x%08x", v);
    return s;
}

void json_string(std::ostream &out, std::string_view s) {
    out << '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned char>(c));
            out << e;
        } else {
            out << c;
        }
    }
    out << '"';
}

// At most one byte past kTraceStringLimit is peeked, so escape_bytes can tell that the buffer is
// longer and add "...". When nothing could be peeked for a nonzero length, the address is shown
// instead. A zero length gives "".
std::string show_string(const AddressSpace &memory, uint32_t addr, size_t len) {
    if (addr == 0) return "NULL";
    std::string bytes = memory.peek(addr, std::min(len, kTraceStringLimit + 1));
    if (bytes.empty() && len > 0) return hex32(addr);
    return escape_bytes(bytes, kTraceStringLimit);
}

// With no NUL in a peek of at most the limit, the string could not be read to its end, so its
// address is shown. With a limit of 32, a peek of 33 bytes and no NUL prints the first 32 followed
// by "...".
std::string show_cstring(const AddressSpace &memory, uint32_t addr) {
    if (addr == 0) return "NULL";
    std::string bytes = memory.peek(addr, kTraceStringLimit + 1);
    const size_t nul = bytes.find('\0');
    if (nul == std::string::npos && bytes.size() <= kTraceStringLimit) return hex32(addr);
    if (nul != std::string::npos) bytes.resize(nul);
    return escape_bytes(bytes, kTraceStringLimit);
}

// Needs exactly QEVOS_SPAWN_RECORD_SIZE / 4 words already copied into the call; otherwise only the
// address is shown. Words 2 to 5 print as signed numbers, word 6 as unsigned.
std::string show_spawn_record(const AddressSpace &memory, const ServiceCall &c, uint32_t addr) {
    if (c.record.size() != QEVOS_SPAWN_RECORD_SIZE / 4) return hex32(addr);
    const auto &w = c.record;
    return "{path=" + show_cstring(memory, w[0]) + ", argv=" + hex32(w[1]) +
           ", argc=" + std::to_string(static_cast<int32_t>(w[2])) + ", extra=[" +
           std::to_string(static_cast<int32_t>(w[3])) + ", " +
           std::to_string(static_cast<int32_t>(w[4])) + ", " +
           std::to_string(static_cast<int32_t>(w[5])) + "], flag=" + std::to_string(w[6]) + "}";
}

// The exit call has no result: it never returns.
void json_call(std::ostream &out, const ServiceCall &c) {
    // Registers go out as unsigned decimals; the result is signed.
    out << "{\"pid\":" << c.pid << ",\"number\":" << c.number << ",\"name\":";
    json_string(out, c.name);
    out << ",\"eax\":" << c.eax << ",\"ebx\":" << c.ebx << ",\"ecx\":" << c.ecx
        << ",\"edx\":" << c.edx << ",\"esi\":" << c.esi << ",\"edi\":" << c.edi
        << ",\"ebp\":" << c.ebp;
    if (c.number != QEVOS_SYS_EXIT) out << ",\"result\":" << c.result;
    out << ",\"injected\":" << (c.injected ? "true" : "false") << "}\n";
}

struct ErrorName {
    int code;
    const char *name;
};

// error_name matches these codes negated, the form fail() gives a failing result.
constexpr ErrorName kErrorNames[] = {
    {QEVOS_EPERM, "EPERM"},     {QEVOS_ENOENT, "ENOENT"},
    {QEVOS_ESRCH, "ESRCH"},     {QEVOS_E2BIG, "E2BIG"},
    {QEVOS_EBADF, "EBADF"},     {QEVOS_ECHILD, "ECHILD"},
    {QEVOS_EAGAIN, "EAGAIN"},   {QEVOS_ENOMEM, "ENOMEM"},
    {QEVOS_EACCES, "EACCES"},   {QEVOS_EFAULT, "EFAULT"},
    {QEVOS_EEXIST, "EEXIST"},   {QEVOS_ENOTDIR, "ENOTDIR"},
    {QEVOS_EISDIR, "EISDIR"},   {QEVOS_EINVAL, "EINVAL"},
    {QEVOS_EMFILE, "EMFILE"},   {QEVOS_EFBIG, "EFBIG"},
    {QEVOS_ENOSPC, "ENOSPC"},   {QEVOS_ESPIPE, "ESPIPE"},
    {QEVOS_EPIPE, "EPIPE"},     {QEVOS_ERANGE, "ERANGE"},
    {QEVOS_EDEADLK, "EDEADLK"}, {QEVOS_ENAMETOOLONG, "ENAMETOOLONG"},
    {QEVOS_ENOSYS, "ENOSYS"},   {QEVOS_ENOTEMPTY, "ENOTEMPTY"},
    {QEVOS_ELOOP, "ELOOP"},     {QEVOS_ENOEXEC, "ENOEXEC"},
};

}  // namespace

// At most `limit` bytes are escaped, and the "..." goes after the closing quote. The bytes a,
// newline, b with limit 2 give "a\n"... (with the quotes).
std::string escape_bytes(const std::string &bytes, size_t limit) {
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

// An empty name means the result is no error, or a code not in the table.
std::string error_name(int32_t result) {
    for (const ErrorName &e : kErrorNames)
        if (result == -e.code) return e.name;
    return {};
}

void Tracer::call(const ServiceRow *row, const ServiceCall &c, const AddressSpace &memory) {
    if (text_ != nullptr) {
        std::string line;
        // Calls of pid 1 carry no prefix; every other pid is named.
        if (c.pid != 1) line += "[pid " + std::to_string(c.pid) + "] ";
        if (row == nullptr) {
            line += "service_" + std::to_string(c.number) + "(" + hex32(c.ebx) + ", " +
                    hex32(c.ecx) + ", " + hex32(c.edx) + ")";
        } else {
            line += std::string(row->name) + "(";
            const std::array<uint32_t, 6> a = {c.ebx, c.ecx, c.edx, c.esi, c.edi, c.ebp};
            // Arguments end at the first None, or after the sixth register (ebx, ecx, edx, esi,
            // edi, ebp in order).
            for (size_t i = 0; i < 6 && row->args[i] != ArgKind::None; ++i) {
                if (i > 0) line += ", ";
                switch (row->args[i]) {
                    case ArgKind::Int:
                        line += std::to_string(static_cast<int32_t>(a[i]));
                        break;
                    case ArgKind::UInt:
                        line += std::to_string(a[i]);
                        break;
                    case ArgKind::Hex:
                        line += hex32(a[i]);
                        break;
                    case ArgKind::Str:
                        line += show_cstring(memory, a[i]);
                        break;
                    case ArgKind::InBuf:
                        // The length comes from the next register; an InBuf in the last slot has
                        // no count and shows "".
                        line += show_string(memory, a[i], i + 1 < 6 ? a[i + 1] : 0);
                        break;
                    // The bytes are shown only for a positive result that was not injected, as
                    // that many bytes; otherwise the buffer's address is shown.
                    case ArgKind::OutBuf:
                        line += c.result > 0 && !c.injected
                                    ? show_string(memory, a[i], static_cast<uint32_t>(c.result))
                                    : hex32(a[i]);
                        break;
                    case ArgKind::SpawnRecord:
                        line += show_spawn_record(memory, c, a[i]);
                        break;
                    case ArgKind::None:
                        break;
                }
            }
            line += ")";
        }
        // An address result of -1 reads as MAP_FAILED, any other as hex, so 0 reads NULL.
        if (row != nullptr && row->result == ResultKind::Address && c.result != -1) {
            line += " = " + hex32(static_cast<uint32_t>(c.result));
        } else if (row != nullptr && row->result == ResultKind::Address) {
            line += " = -1 (MAP_FAILED)";
        } else {
            line += " = " + std::to_string(c.result);
            // A name is added only to a negative result found in the table, e.g. " = -N EBADF"
            // when N is QEVOS_EBADF.
            if (const std::string name = error_name(c.result); c.result < 0 && !name.empty())
                line += " " + name;
        }
        if (c.injected) line += " (injected)";
        *text_ << line << '\n';
    }
    if (json_ != nullptr) json_call(*json_, c);
}

// The text form shows "?" for the result, and json_call leaves the result out for this call
// number.
void Tracer::exit_call(const ServiceCall &c) {
    if (text_ != nullptr) {
        if (c.pid != 1) *text_ << "[pid " << c.pid << "] ";
        *text_ << "_exit(" << static_cast<int32_t>(c.ebx) << ") = ?\n";
    }
    if (json_ != nullptr) json_call(*json_, c);
}

// The status appears twice: as a signed decimal and as its 32-bit pattern in hex.
void Tracer::exited(int pid, int32_t status) {
    if (text_ != nullptr) {
        if (pid != 1) *text_ << "[pid " << pid << "] ";
        char s[16];
        std::snprintf(s, sizeof s, "0x%08x", static_cast<uint32_t>(status));
        *text_ << "+++ exited with " << status << " (" << s << ") +++\n";
    }
    if (json_ != nullptr) *json_ << "{\"pid\":" << pid << ",\"exit\":" << status << "}\n";
}

void Tracer::faulted(int pid, const std::string &what, int exit_code,
                     std::optional<FaultPlace> place) {
    if (text_ != nullptr) {
        if (pid != 1) *text_ << "[pid " << pid << "] ";
        *text_ << "+++ killed by " << what << " +++\n";
    }
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"fault\":";
        // The fault description goes through json_string, so quotes and control bytes in it stay
        // valid JSON.
        json_string(*json_, what);
        // Kind, address and eip are written only when the place of the fault is known.
        if (place)
            *json_ << ",\"kind\":\"" << place->kind << "\",\"address\":" << place->address
                   << ",\"eip\":" << place->eip;
        *json_ << ",\"exit_code\":" << exit_code << "}\n";
    }
}

void Tracer::timed_out(int pid, const std::string &what) {
    // Unlike the other text lines, this one carries no pid prefix whatever the pid.
    if (text_ != nullptr) *text_ << "+++ " << what << " +++\n";
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"timeout\":";
        json_string(*json_, what);
        *json_ << "}\n";
    }
}

void Tracer::interrupted(int pid, const std::string &what, int signal) {
    if (text_ != nullptr) *text_ << "+++ " << what << " +++\n";
    if (json_ != nullptr) {
        *json_ << "{\"pid\":" << pid << ",\"interrupted\":";
        json_string(*json_, what);
        *json_ << ",\"signal\":" << signal << "}\n";
    }
}

}  // namespace qevos
