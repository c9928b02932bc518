// The GDB remote serial protocol: the TCP listener and connection, packets with their
// checksums and acknowledgements, gdb's interrupt byte while the target runs, and the
// encodings of packet fields.
#include "gdb_protocol.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

namespace qevos {
namespace gdb {

namespace {

// Lower-case digits: every hex field this code sends uses them.
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

// Each byte becomes two digits, high nibble first. For example {0x3c, 0x05} gives "3c05", and an
// empty span gives "".
std::string to_hex(std::span<const uint8_t> bytes) {
    std::string s;
    for (const uint8_t b : bytes) {
        s += kHexDigits[b >> 4];
        s += kHexDigits[b & 15];
    }
    return s;
}

// Sixteen hex digits cover any 64-bit value, so the 20-byte buffer always suffices. For example 0
// gives "0" and 255 gives "ff".
std::string hex_number(uint64_t v) {
    char s[20];
    const auto [end, ec] = std::to_chars(s, s + sizeof s, v, 16);
    return std::string(s, end);
}

// Only the low 8 bits are kept, always as two digits. For example 0x1ff gives "ff" and 3 gives
// "03".
std::string hex_byte(uint32_t v) { return to_hex(std::array{static_cast<uint8_t>(v)}); }

// Decodes pair by pair. Odd length, or any pair that is not two hex digits, gives nullopt; ""
// gives an empty vector.
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, ec] =
            std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
        // The end check rejects a pair where from_chars stopped after one digit, such as "0x" or
        // "a-".
        if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
    }
    return bytes;
}

// The whole text must be hex digits, with no sign or "0x" prefix. Empty text, or a value past 64
// bits (from_chars reports out of range), gives nullopt.
std::optional<uint64_t> parse_hex(std::string_view text) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// For example "1000,4:abcd" with tail ':' gives addr 0x1000, len 4 and rest "abcd". With tail 0
// the length runs to the end and rest is empty.
std::optional<Range> parse_range(std::string_view args, char tail) {
    const size_t comma = args.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The tail is searched from the comma onward, so a tail character before the comma does not
    // end the length.
    const size_t end = tail == 0 ? args.size() : args.find(tail, comma);
    if (end == std::string_view::npos) return std::nullopt;
    const auto addr = parse_hex(args.substr(0, comma));
    const auto len = parse_hex(args.substr(comma + 1, end - comma - 1));
    // Addresses and lengths must fit 32 bits, as the target's address space does.
    if (!addr || !len || *addr > 0xFFFFFFFFu || *len > 0xFFFFFFFFu) return std::nullopt;
    return Range{static_cast<uint32_t>(*addr), static_cast<uint32_t>(*len),
                 end < args.size() ? args.substr(end + 1) : std::string_view()};
}

// '}' followed by x yields x ^ 0x20, so "}]" gives "}". A lone '}' at the very end is kept as it
// is.
std::string unescape(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i)
        out +=
            data[i] == '}' && i + 1 < data.size() ? static_cast<char>(data[++i] ^ 0x20) : data[i];
    return out;
}

// The four framing characters are sent as '}' then the character xor 0x20. For example '}' becomes
// "}]", and unescape reverses it.
std::string escape(std::string_view data) {
    std::string out;
    for (const char c : data) {
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out += '}';
            out += static_cast<char>(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace gdb

// rfind takes the last colon, so the colons of an IPv6 host stay in the host. For example
// "[::1]:2000" gives host "::1", port 2000, and "5000" keeps the default host.
std::optional<GdbAddress> parse_gdb_address(std::string_view text, std::string &error) {
    GdbAddress address;
    // Empty text keeps both defaults.
    if (text.empty()) return address;
    std::string_view port = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        // ":PORT", as gdb's own `target remote :PORT`, keeps the loopback address.
        if (!host.empty()) address.host = host;
        port = text.substr(colon + 1);
    }
    uint16_t number = 0;
    // from_chars into uint16_t reports out of range above 65535, so "70000" fails here.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size()) {
        error = "the port must be a number from 0 to 65535: '" + std::string(port) + "'";
        return std::nullopt;
    }
    address.port = number;
    return address;
}

// Every address getaddrinfo gives for the host is tried in order, and the first that binds and
// listens is used.
std::unique_ptr<GdbConnection> GdbConnection::listen(const GdbAddress &address, StopRequest &stop,
                                                     std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV because the port is always given as digits. AI_PASSIVE only matters if the
    // host were null, which it never is here.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int e = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found)) {
        error = "--gdb: cannot resolve '" + address.host + "': " + ::gai_strerror(e);
        return nullptr;
    }
    // The list is freed on every return from here on.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    int last_errno = 0;
    for (const addrinfo *ai = found; ai != nullptr; ai = ai->ai_next) {
        HostFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd) {
            // last_errno keeps the last failure, so the error names why the final candidate
            // failed.
            last_errno = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A backlog of 1: only one gdb is ever accepted.
        if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd.get(), 1) != 0) {
            last_errno = errno;
            continue;
        }
        // For port 0 only the bound socket knows which port the system chose, so where() reads it
        // back here.
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&bound), &size);
        char host[NI_MAXHOST], serv[NI_MAXSERV];
        ::getnameinfo(reinterpret_cast<sockaddr *>(&bound), size, host, sizeof host, serv,
                      sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
        // IPv6 hosts are bracketed so that "host:port" stays unambiguous, for example
        // "[::1]:1234".
        std::string where = ai->ai_family == AF_INET6 ? "[" + std::string(host) + "]" : host;
        return std::unique_ptr<GdbConnection>(
            new GdbConnection(std::move(fd), where + ":" + serv, stop));
    }
    error =
        "--gdb: cannot listen on " + address.host + ":" + port + ": " + std::strerror(last_errno);
    return nullptr;
}

// The wake descriptor is non-blocking, so stop_reader's read of it can never hang.
GdbConnection::GdbConnection(HostFd listener, std::string where, StopRequest &stop)
    : listener_(std::move(listener)),
      where_(std::move(where)),
      stop_(stop),
      reader_wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The reader thread uses this object's members, so it must be joined before they are destroyed.
GdbConnection::~GdbConnection() { stop_reader(); }

// Waits on the listener and on the stop descriptor together, so a stop request ends the wait.
bool GdbConnection::accept() {
    std::array<pollfd, 2> fds{{{listener_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}}};
    while (stop_.signal() == 0) {
        // A failing poll other than an interrupted call ends the wait with no connection.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        // Woken only by the stop descriptor, the loop condition sees the signal and exits.
        if ((fds[0].revents & POLLIN) == 0) continue;
        conn_ = HostFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (conn_) break;
    }
    // The listener is closed whether or not a connection came, so no second gdb can connect.
    listener_ = HostFd();
    if (!conn_) return false;
    // Packets are small and each one waits for its answer.
    const int on = 1;
    ::setsockopt(conn_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

// Closing makes connected() false; the server's callbacks check it before talking to gdb.
void GdbConnection::close() { conn_ = HostFd(); }

// Bytes that arrived while the reader thread ran are in in_ already, so a whole packet may be
// parsed without reading the socket.
std::optional<std::string> GdbConnection::next_packet() {
    for (;;) {
        // Acknowledgements and stray interrupts while stopped are dropped; a '-' asks
        // for the last packet again.
        while (!in_.empty() && in_.front() != '$') {
            // A '-' means gdb got the last packet garbled; resending stops at the first send that
            // fails.
            if (in_.front() == '-' && !last_sent_.empty() && !send_raw(last_sent_))
                return std::nullopt;
            in_.erase(0, 1);
        }
        // A packet is complete only once both checksum digits after '#' have arrived.
        const size_t hash = in_.find('#');
        if (hash != std::string::npos && hash + 2 < in_.size()) {
            const std::string payload = in_.substr(1, hash - 1);
            const auto sum = gdb::parse_hex(std::string_view(in_).substr(hash + 1, 2));
            in_.erase(0, hash + 3);
            uint8_t check = 0;
            // The checksum is the payload's byte sum modulo 256. For example "$g#67" passes, since
            // 'g' is 0x67.
            for (const char c : payload) check = static_cast<uint8_t>(check + c);
            const bool good = sum && *sum == check;
            if (ack_ && !send_raw(good ? "+" : "-")) return std::nullopt;
            // With acknowledgements off a bad checksum is not answered, and the payload is used as
            // it is.
            if (good || !ack_) return payload;
            continue;
        }
        // Waits on the socket and the stop descriptor, so a stop request ends a wait for gdb.
        std::array<pollfd, 2> fds{{{conn_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The run was asked to stop (Ctrl-C in qevos's own terminal, say).
        if (stop_.signal() != 0) return std::nullopt;
        // POLLHUP and POLLERR fall through to read, which then reports the end of the connection.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(conn_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means gdb closed the connection.
        if (n <= 0) return std::nullopt;
        in_.append(chunk, static_cast<size_t>(n));
    }
}

// Loops because send may take only part of the bytes.
bool GdbConnection::send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(conn_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// For example "OK" sums 0x4f + 0x4b = 0x9a and is sent as "$OK#9a". The framed packet is kept for
// a later '-'.
bool GdbConnection::send_packet(std::string_view payload) {
    uint8_t sum = 0;
    for (const char c : payload) sum = static_cast<uint8_t>(sum + c);
    last_sent_ = "$" + std::string(payload) + "#" + gdb::hex_byte(sum);
    return send_raw(last_sent_);
}

// There must be no reader already running: assigning to a joinable std::thread terminates the
// program. Each start clears the interrupt flag.
void GdbConnection::start_reader(std::function<void()> on_interrupt) {
    if (!conn_) return;
    interrupted_ = false;
    reader_ = std::thread(
        [this, on_interrupt = std::move(on_interrupt)] { read_while_running(on_interrupt); });
}

// Writing to the eventfd wakes the reader's poll, and it returns before reading any further.
void GdbConnection::stop_reader() {
    if (!reader_.joinable()) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(reader_wake_.get(), &one, sizeof one);
    reader_.join();
    uint64_t count;
    // Reading back resets the eventfd counter to zero, so the next reader does not wake at once.
    [[maybe_unused]] const ssize_t m = ::read(reader_wake_.get(), &count, sizeof count);
}

// in_ is appended to here without a lock. next_packet may use it only after stop_reader has joined
// this thread.
void GdbConnection::read_while_running(const std::function<void()> &on_interrupt) {
    std::array<pollfd, 2> fds{{{conn_.get(), POLLIN, 0}, {reader_wake_.get(), POLLIN, 0}}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A wake is checked before the socket, so the thread stops even when gdb has sent more
        // bytes.
        if ((fds[1].revents & POLLIN) != 0) return;
        char chunk[4096];
        const ssize_t n = ::read(conn_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // gdb went away while the process ran: the run ends as a kill ends it.
            lost_ = true;
            // The stop request ends the run the way a kill would, and lost() tells the server not
            // to answer gdb again.
            stop_.request(SIGKILL);
            return;
        }
        // 0x03 is gdb's interrupt byte. Every other byte is kept in order, for next_packet to
        // parse after the reader stops.
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\x03') {
                interrupted_ = true;
                on_interrupt();
            } else {
                in_ += chunk[i];
            }
        }
    }
}

}  // namespace qevos
