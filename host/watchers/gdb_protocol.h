// The GDB remote serial protocol over TCP, as gdb's `target remote HOST:PORT` speaks
// it: a listener that takes one connection, packets framed with `$` and a checksum and
// acknowledged until gdb turns that off, and gdb's interrupt byte while the target
// runs. It knows nothing of what is debugged; gdb_server.h is the target.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "descriptors.h"
#include "run_options.h"

namespace qevos {

constexpr uint16_t kDefaultGdbPort = 1234;

// Where the server listens: a host name or address, and a TCP port (0: any free one).
struct GdbAddress {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultGdbPort;
};

// "", "PORT", ":PORT" or "HOST:PORT" ("[::1]:PORT" for an IPv6 address); nullopt and
// `error` when it is none of them.
std::optional<GdbAddress> parse_gdb_address(std::string_view text, std::string &error);

// The encodings of packet fields.
namespace gdb {

// Two lower-case hex digits a byte.
std::string to_hex(std::span<const uint8_t> bytes);
std::string hex_byte(uint32_t v);
// A number in hex without leading zeros.
std::string hex_number(uint64_t v);
std::optional<std::vector<uint8_t>> from_hex(std::string_view hex);
std::optional<uint64_t> parse_hex(std::string_view text);

// "ADDR,LEN" and what follows the first `tail` character after it (":DATA").
struct Range {
    uint32_t addr;
    uint32_t len;
    std::string_view rest;
};
std::optional<Range> parse_range(std::string_view args, char tail);

// The packet's escaped bytes (`}` then the byte xor 0x20) as they were, and escaped.
std::string unescape(std::string_view data);
std::string escape(std::string_view data);

}  // namespace gdb

class GdbConnection {
  public:
    // Listens at `address`; null and `error` when it cannot. A request on `stop` ends
    // every wait for gdb; a connection lost while the target runs makes one (SIGKILL).
    static std::unique_ptr<GdbConnection> listen(const GdbAddress &address, StopRequest &stop,
                                                 std::string &error);
    ~GdbConnection();
    GdbConnection(const GdbConnection &) = delete;
    GdbConnection &operator=(const GdbConnection &) = delete;

    // "127.0.0.1:1234": where it listens, with the port the system chose for port 0.
    const std::string &where() const { return where_; }

    // Waits for gdb to connect, then listens no more; false when the run was asked to
    // stop first.
    bool accept();
    bool connected() const { return static_cast<bool>(conn_); }
    void close();

    // The next packet's payload, acknowledged; nullopt when the connection or the run
    // ends. Acknowledgements and stray interrupts in between are dropped, and a '-'
    // sends the last packet again.
    std::optional<std::string> next_packet();
    bool send_packet(std::string_view payload);
    // After the answer to QStartNoAckMode, which is the last one acknowledged.
    void stop_acknowledging() { ack_ = false; }

    // While the target runs, a thread watches the connection: gdb's interrupt byte
    // calls `on_interrupt` on that thread; anything else is kept for next_packet.
    void start_reader(std::function<void()> on_interrupt);
    void stop_reader();
    bool interrupted() const { return interrupted_; }
    void clear_interrupt() { interrupted_ = false; }
    // gdb went away while the target ran.
    bool lost() const { return lost_; }

  private:
    GdbConnection(HostFd listener, std::string where, StopRequest &stop);
    bool send_raw(std::string_view bytes);
    void read_while_running(const std::function<void()> &on_interrupt);

    HostFd listener_;
    HostFd conn_;
    std::string where_;
    StopRequest &stop_;
    bool ack_ = true;
    std::string in_;         // received and not yet read
    std::string last_sent_;  // for gdb's request to send it again

    HostFd reader_wake_;
    std::thread reader_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> lost_{false};
};

}  // namespace qevos
