// An HTTP/2 client of the real server on loopback that does what a library client will not: keeps
// a request's body unfinished, sends PINGs on its own, reads nothing of the answers' bodies, or
// writes frames by hand. Not for use by two threads at once.
#pragma once

#include <nghttp2/nghttp2.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server_test {

class H2Probe {
 public:
  struct Options {
    std::uint32_t initial_window = 65535;  // the window it gives the server's answers, per stream
    bool preface = true;                   // false: the test writes every frame itself (write_raw)
  };
  // Connects over TLS with ALPN "h2" and, unless told not to, sends its preface and SETTINGS.
  H2Probe(std::uint16_t port, Options options);
  explicit H2Probe(std::uint16_t port) : H2Probe(port, Options{}) {}
  ~H2Probe();
  H2Probe(const H2Probe&) = delete;
  H2Probe& operator=(const H2Probe&) = delete;

  struct Seen {
    int status = 0;                       // 0 until the answer's headers came
    std::string body;
    std::optional<std::uint32_t> reset;   // the RST_STREAM code the server sent
    bool closed = false;
  };

  // Opens a stream; `body` is sent as DATA, with END_STREAM only when `end` is true (a request
  // without a body and with `end` ends on its HEADERS). Gives the stream id.
  std::int32_t open(const std::string& method, const std::string& path, std::vector<std::string> headers = {},
                    std::optional<std::string> body = std::nullopt, bool end = true);
  void ping();
  // Bytes written as they are, beside any session (for frames no library would send).
  void write_raw(const std::string& bytes);

  // Runs the connection until `done` holds, the server has closed it, or `limit` has passed.
  // True when `done` held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Runs it for `time`, then gives whether the server has closed the connection meanwhile.
  bool pump_for(std::chrono::milliseconds time);
  // True while the client has frames left to send (a body held back by flow control).
  bool sending() const;

  const Seen& stream(std::int32_t id) { return streams_[id]; }
  bool closed() const { return closed_; }
  bool goaway() const { return goaway_; }

 private:
  struct Upload {
    std::string bytes;
    std::size_t offset = 0;
    bool end = true;
  };
  static int on_header(nghttp2_session*, const nghttp2_frame*, const std::uint8_t*, std::size_t, const std::uint8_t*,
                       std::size_t, std::uint8_t, void*);
  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t, const std::uint8_t*, std::size_t, void*);
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame*, void*);
  static int on_close(nghttp2_session*, std::int32_t, std::uint32_t, void*);
  static ssize_t read_upload(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t, std::uint32_t*,
                             nghttp2_data_source*, void*);
  void start_read();
  void flush();

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Seen> streams_;
  std::map<std::int32_t, Upload> uploads_;
  std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(16 * 1024);
  std::string out_;
  bool reading_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool goaway_ = false;
};

}  // namespace server_test
