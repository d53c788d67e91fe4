// An HTTP/2 client of the real server that works frame by frame (nghttp2's client session over a
// blocking TLS socket on loopback), for what a browser never does on purpose: streams whose body
// never ends, PINGs on their own, a window that takes no answer, frames written by hand, and
// telling a stream reset apart from an answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server_test {

// A TCP connection to 127.0.0.1:port from the local address `from` ("" for any), with Nagle off;
// -1 when it fails. With a `timeout`, connecting and every later read and write give up after it;
// a `non_blocking` socket answers before the connection is made. The first call makes a write to a
// closed connection fail with EPIPE for the whole process instead of ending it. A `receive_buffer`
// other than 0 is the socket's SO_RCVBUF, set before connecting so that the window TCP offers is
// that small from the first segment.
int connect_loopback(std::uint16_t port, const std::string& from = "", std::chrono::milliseconds timeout = {},
                     bool non_blocking = false, int receive_buffer = 0);

// A header line as HTTP/1.1 writes it ("Name: value") as an HTTP/2 field, its name in lower case.
std::pair<std::string, std::string> header_field(const std::string& line);

// What became of one stream.
struct H2Outcome {
  int status = 0;  // the answer's :status; 0 while none came
  std::string body;
  std::optional<std::uint32_t> reset;  // the error code of an RST_STREAM the server sent
  bool closed = false;                 // the stream has ended, whichever way
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point ended;  // when the answer ended or the reset came
};

struct H2Options {
  // The window the client gives each stream of answers. Any other than this large default is kept
  // as given: the client hands none of it back, so 0 takes no answer body at all.
  std::uint32_t initial_window = 1 << 24;
  // The connection's own window, opened to this with the preface (WINDOW_UPDATE on stream 0);
  // 0 keeps the protocol's 65535 bytes.
  std::uint32_t connection_window = 0;
  // The socket's SO_RCVBUF (see connect_loopback); 0 keeps the system's.
  int receive_buffer = 0;
  // false: no session at all; the test writes every frame itself (write_raw), and what the server
  // sends is read only to see the connection end.
  bool preface = true;
};

class H2Connection {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // TCP to 127.0.0.1:port (from the local address `from` when given), TLS offering only "h2", and
  // unless told not to, the connection preface. Throws std::runtime_error when any of it fails.
  explicit H2Connection(std::uint16_t port, const std::string& from = "", H2Options options = {});
  H2Connection(std::uint16_t port, H2Options options) : H2Connection(port, "", options) {}
  ~H2Connection();
  H2Connection(const H2Connection&) = delete;
  H2Connection& operator=(const H2Connection&) = delete;

  // Opens a stream for `method` and `path` with these further headers. The stream sends
  // `body_bytes` bytes of body as flow control allows, and ends only when `finish` is true; an
  // unfinished stream stays open after its last byte. Its frames go out with the next pump, so that
  // requests opened one after another reach the server together, as a browser's do. Answers the
  // stream id.
  std::int32_t request(const std::string& method, const std::string& path, const Headers& headers = {},
                       std::size_t body_bytes = 0, bool finish = true);
  // The same with this text as the body.
  std::int32_t request(const std::string& method, const std::string& path, const Headers& headers, const std::string& body,
                       bool finish = true);
  void ping();
  // Queues `count` empty SETTINGS frames, each of which the server must acknowledge; they go out
  // together with the next pump.
  void settings(std::size_t count);
  // Bytes written as they are, beside any session (for frames no library would send).
  void write_raw(const std::string& bytes);
  // Ends the sending side of the connection (a TCP FIN), as a client that has gone; what the
  // server sends is still read, so that its close is seen.
  void half_close();

  // Sends what is due and reads what arrives until `done` holds, the connection ends, or `limit`
  // has passed; answers whether `done` holds.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Pumps for `time`, then answers whether the connection has ended meanwhile.
  bool pump_for(std::chrono::milliseconds time);
  // Sends what is due and reads nothing, as a client that has stopped reading its socket.
  void send();
  // Frames are waiting to go out (a body that flow control holds back).
  bool sending() const;

  // The stream's outcome so far, or null for an id this connection never opened.
  const H2Outcome* outcome(std::int32_t id) const;
  // Streams reset by the server so far.
  std::size_t resets() const;
  // The connection still carries frames: no GOAWAY, no close, no failure.
  bool open() const { return open_ && !goaway_; }
  // The server has closed the connection, or it failed.
  bool ended() const { return !open_; }
  std::optional<std::uint32_t> goaway() const { return goaway_; }
  // The last stream id the server's GOAWAY says it took.
  std::optional<std::int32_t> goaway_last_stream() const { return goaway_last_stream_; }
  std::size_t ping_acks() const { return ping_acks_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool open_ = true;
  std::optional<std::uint32_t> goaway_;
  std::optional<std::int32_t> goaway_last_stream_;
  std::size_t ping_acks_ = 0;
  friend struct Impl;
};

}  // namespace server_test
