// What the attack benchmark writes on the wire itself: a TLS connection that sends exactly the
// bytes it is given and reads with a deadline, and HTTP/2 frames built and split by hand, so an
// attacker can send what no client library would (a body longer than it declared, a window opened
// one byte at a time) and see every frame the server answers with, against any server on loopback.
#pragma once

#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/h2_client.h"
#include "server/tls_client.h"

namespace attack {

namespace detail {

inline void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

inline std::uint32_t get_u32(std::string_view in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(in[i]);
  return value;
}

}  // namespace detail

// One TLS connection from the local address `from` ("" for any) to 127.0.0.1:port, offering only
// `alpn` ("h2" or "http/1.1"). Every read and write gives up after `timeout`.
class TlsWire {
 public:
  // Throws std::runtime_error when the connection or the handshake fails.
  TlsWire(std::uint16_t port, const std::string& from, const std::string& alpn, std::chrono::milliseconds timeout) {
    fd_ = server_test::connect_loopback(port, from, timeout);
    if (fd_ < 0) throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    // One context per ALPN offer for the whole process; a read that meets only a session ticket
    // comes back, so no read overstays its wait.
    const server_test::TlsOffer offer{.alpn = alpn, .read_returns_on_ticket = true};
    ssl_ = server_test::client_handshake(server_test::shared_client_context(offer), fd_, "localhost").release();
    if (ssl_ == nullptr) {
      ::close(fd_);
      throw std::runtime_error("TLS handshake failed");
    }
  }
  ~TlsWire() {
    SSL_free(ssl_);
    ::close(fd_);
  }
  TlsWire(const TlsWire&) = delete;
  TlsWire& operator=(const TlsWire&) = delete;

  // Writes all of `bytes`; false (and closed from then on) when the connection fails.
  bool write(std::string_view bytes) {
    while (!closed_ && !bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) {
        closed_ = true;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return !closed_;
  }

  // What arrives within `wait` (only what is already there for 0); empty when nothing came. A
  // closed or failed connection makes closed() true.
  std::string read(std::chrono::milliseconds wait) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!closed_) {
      if (SSL_pending(ssl_) == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // Once something came, only what is already there.
        if (::poll(&p, 1, got.empty() ? static_cast<int>(std::max<long>(left, 0)) : 0) <= 0) break;
      }
      char buffer[16384];
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) {  // a ticket, or a record still coming
        closed_ = true;
      }
    }
    return got;
  }

  // Reads until the peer closes or nothing more arrives for `quiet`, for at most `limit`.
  std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      const auto part = read(quiet);
      if (part.empty()) break;
      got += part;
    }
    return got;
  }

  bool closed() const { return closed_; }

  // The peer has closed the connection (or it failed), seen without reading.
  bool peer_gone() {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (!closed_ && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) closed_ = true;
    return closed_;
  }

 private:
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool closed_ = false;
};

// ---- HTTP/2 frames -------------------------------------------------------------------------

inline constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

enum FrameType : std::uint8_t {
  kData = 0x0,
  kHeaders = 0x1,
  kRstStream = 0x3,
  kSettings = 0x4,
  kPing = 0x6,
  kGoaway = 0x7,
  kWindowUpdate = 0x8,
};
inline constexpr std::uint8_t kEndStream = 0x1;
inline constexpr std::uint8_t kAck = 0x1;
inline constexpr std::uint8_t kEndHeaders = 0x4;

inline std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string out = {static_cast<char>(length >> 16 & 0xff), static_cast<char>(length >> 8 & 0xff),
                     static_cast<char>(length & 0xff), static_cast<char>(type), static_cast<char>(flags)};
  detail::put_u32(out, stream & 0x7fffffff);
  out.append(payload);
  return out;
}

// A header block of literal fields that touch no dynamic table, so blocks can be built ahead and
// sent in any order. Names and values shorter than 127 bytes.
inline std::string header_block(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string block;
  for (const auto& [name, value] : fields) {
    block.push_back(0x00);  // literal without indexing, new name
    block.push_back(static_cast<char>(name.size()));
    block += name;
    block.push_back(static_cast<char>(value.size()));
    block += value;
  }
  return block;
}

// SETTINGS with SETTINGS_INITIAL_WINDOW_SIZE alone.
inline std::string initial_window_settings(std::uint32_t window) {
  std::string payload = {0x00, 0x04};
  detail::put_u32(payload, window);
  return frame(kSettings, 0, 0, payload);
}

inline std::string window_update(std::uint32_t stream, std::uint32_t increment) {
  std::string payload;
  detail::put_u32(payload, increment);
  return frame(kWindowUpdate, 0, stream, payload);
}

struct Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t stream = 0;
  std::string payload;

  // The error code of a RST_STREAM or GOAWAY; 0 for any other frame.
  std::uint32_t error_code() const {
    if (type == kRstStream && payload.size() >= 4) return detail::get_u32(payload);
    if (type == kGoaway && payload.size() >= 8) return detail::get_u32(std::string_view(payload).substr(4));
    return 0;
  }
};

// Splits what a connection reads into frames; a frame cut by a read waits for the rest.
class FrameSplitter {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }
  std::optional<Frame> next() {
    if (pending_.size() < 9) return std::nullopt;
    const auto* head = reinterpret_cast<const unsigned char*>(pending_.data());
    const std::size_t length = std::size_t{head[0]} << 16 | std::size_t{head[1]} << 8 | head[2];
    if (pending_.size() < 9 + length) return std::nullopt;
    Frame f{head[3], head[4], detail::get_u32(std::string_view(pending_).substr(5)) & 0x7fffffff,
            pending_.substr(9, length)};
    pending_.erase(0, 9 + length);
    return f;
  }

 private:
  std::string pending_;
};

// What a client must answer for the server to go on: a SETTINGS ACK for its SETTINGS, a PING ACK
// for its PING; empty for any other frame.
inline std::string required_reply(const Frame& f) {
  if (f.type == kSettings && !(f.flags & kAck)) return frame(kSettings, kAck, 0, "");
  if (f.type == kPing && !(f.flags & kAck)) return frame(kPing, kAck, 0, f.payload);
  return "";
}

}  // namespace attack
