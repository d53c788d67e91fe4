/*
 * Drives one HTTP/2 connection from a single thread, with nghttp2 keeping the protocol state and
 * OpenSSL carrying the bytes. Requests are queued in the session first; flush turns what is queued
 * into bytes and writes them, and read_some feeds received bytes back to the session. The
 * session's callbacks then record what happened in the stream table and in the owning
 * H2Connection. pump alternates the two until a condition holds, so outcomes change only while it
 * runs. A failed read or write clears open_, which stops later pumping.
 */
#include "server/h2_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "server/tls_client.h"

namespace server_test {

namespace {

using Clock = std::chrono::steady_clock;

// One client context for every connection of the process, ALPN "h2" only; a read that meets only a
// session ticket comes back, so a pump never overstays its limit.
SSL_CTX* client_context() { return shared_client_context({.alpn = "h2", .read_returns_on_ticket = true}); }

}  // namespace

// "Content-Type: text/html" becomes {"content-type", "text/html"}. A line without a colon is taken
// whole as the name with an empty value, and a value of blanks alone becomes empty.
std::pair<std::string, std::string> header_field(const std::string& line) {
  const auto colon = line.find(':');
  std::string name = line.substr(0, colon);
  // HTTP/2 demands lower-case field names. The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
  value.erase(0, value.find_first_not_of(' '));
  return {std::move(name), std::move(value)};
}

int connect_loopback(std::uint16_t port, const std::string& from, std::chrono::milliseconds timeout, bool non_blocking,
                     int receive_buffer) {
  // A server that refuses a handshake closes while the client may still be writing to it; that
  // write must fail like any other, not end the process.
  static const bool pipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)pipe_ignored;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  // 1500 ms becomes 1 second and 500000 microseconds. On Linux the send timeout also bounds
  // connect, so both options are set before it.
  if (timeout.count() > 0) {
    const timeval wait{static_cast<time_t>(timeout.count() / 1000),
                       static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  }
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // The port stays 0, so the kernel picks a free one when bind is called for a given source
  // address.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!from.empty() && (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
                        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
    ::close(fd);
    return -1;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EINPROGRESS is the normal answer of a non-blocking connect. The caller gets a descriptor whose
  // connection may still fail, and has to wait for it before use.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && !(non_blocking && errno == EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The state behind H2Connection, kept here so that the header needs neither nghttp2 nor OpenSSL.
struct H2Connection::Impl {
  struct Stream {
    H2Outcome outcome;
    std::size_t body_bytes = 0;
    std::string text;  // the body's bytes; empty for one of 'x's
    std::size_t sent = 0;
    bool finish = true;
  };

  // Set first in the constructor, since the callbacks and fail() write through it. H2Connection
  // cannot be copied or moved, so the pointer stays right.
  H2Connection* owner = nullptr;
  int fd = -1;
  SSL* ssl = nullptr;
  nghttp2_session* session = nullptr;
  // Entries are never erased and map nodes do not move, so a pointer from outcome() remains valid
  // for the life of the connection, even after its stream has closed.
  std::map<std::int32_t, Stream> streams;

  // The checks let this also clean up after a constructor that threw halfway, when some of the
  // three were never created.
  ~Impl() {
    if (session != nullptr) nghttp2_session_del(session);
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  static Impl& of(void* user) { return *static_cast<Impl*>(user); }

  // Null for ids this client did not open, among them stream 0, which stands for the connection
  // itself.
  Stream* find(std::int32_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : &it->second;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
    auto* stream = of(user).find(frame->hd.stream_id);
    // The other headers are dropped. Should an interim answer such as 103 come first, the final
    // status overwrites it.
    if (stream != nullptr && std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status") {
      stream->outcome.status = std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
    }
    return 0;
  }

  static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                     void* user) {
    if (auto* stream = of(user).find(id)) stream->outcome.body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& self = of(user);
    switch (frame->hd.type) {
      case NGHTTP2_RST_STREAM:
        if (auto* stream = self.find(frame->hd.stream_id)) {
          // nghttp2 reports the RST_STREAM frame before it closes the stream, so on_close finds
          // the reset already recorded and keeps this time.
          stream->outcome.reset = frame->rst_stream.error_code;
          stream->outcome.ended = Clock::now();
        }
        break;
      case NGHTTP2_GOAWAY:
        // A GOAWAY leaves open_ alone: open() turns false, but pump goes on, because streams the
        // server has accepted may still be answered.
        self.owner->goaway_ = frame->goaway.error_code;
        self.owner->goaway_last_stream_ = frame->goaway.last_stream_id;
        break;
      case NGHTTP2_PING:
        // Counts the answers to our own PINGs; a PING from the server carries no ACK flag.
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) ++self.owner->ping_acks_;
        break;
      default: break;
    }
    return 0;
  }

  static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    if (auto* stream = of(user).find(id)) {
      stream->outcome.closed = true;
      if (!stream->outcome.reset) stream->outcome.ended = Clock::now();
    }
    return 0;
  }

  static ssize_t body_source(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length, std::uint32_t* flags,
                             nghttp2_data_source*, void* user) {
    auto* stream = of(user).find(id);
    // This error resets the one stream and leaves the session running.
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    // With a 40000-byte body and room for 16384 bytes per call, three calls give 16384, 16384 and
    // 7232.
    const auto n = std::min(length, stream->body_bytes - stream->sent);
    if (stream->text.empty()) {
      std::memset(buf, 'x', n);
    } else {
      std::memcpy(buf, stream->text.data() + stream->sent, n);
    }
    stream->sent += n;
    if (stream->sent == stream->body_bytes) {
      // A finished body carries the end flag together with its last bytes. An unfinished one sends
      // them without it, and the call after that has n == 0 and defers; nothing here resumes a
      // deferred body, so nghttp2 does not ask again.
      if (stream->finish) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
      } else if (n == 0) {
        return NGHTTP2_ERR_DEFERRED;  // the body stays unfinished for as long as the stream lives
      }
    }
    return static_cast<ssize_t>(n);
  }

  // Marks the connection as ended and frees nothing; the socket and the TLS object live until the
  // destructor.
  void fail() { owner->open_ = false; }

  void write(const std::uint8_t* data, std::size_t n) {
    // A write may take fewer bytes than offered, so it continues from where it stopped. With
    // nothing to send the loop is not entered, which matters because SSL_write is undefined for
    // zero bytes.
    for (std::size_t done = 0; done < n && owner->open_;) {
      const int w = SSL_write(ssl, data + done, static_cast<int>(n - done));
      if (w <= 0) return fail();
      done += static_cast<std::size_t>(w);
    }
  }

  // Everything nghttp2 has to send, written out whole in one write: frames queued together reach
  // the server in one read.
  void flush() {
    if (session == nullptr) return;
    // The bytes nghttp2 hands out are valid only until its next call, so they are copied here
    // before more are asked for.
    std::string out;
    const std::uint8_t* data = nullptr;
    ssize_t n = 0;
    while ((n = nghttp2_session_mem_send(session, &data)) > 0) out.append(reinterpret_cast<const char*>(data), n);
    if (n < 0) return fail();
    write(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  }

  std::int32_t submit(const std::string& method, const std::string& path, const Headers& headers, std::size_t body_bytes,
                      std::string text, bool finish) {
    if (session == nullptr) throw std::runtime_error("a connection without a session opens no stream");
    // HTTP/2 requires the pseudo-headers to come before the ordinary ones, so the caller's headers
    // are appended after them.
    Headers all = {{":method", method}, {":scheme", "https"}, {":authority", "localhost"}, {":path", path}};
    all.insert(all.end(), headers.begin(), headers.end());
    // These entries point into the strings of `all`, which must not change until the request is
    // submitted. Without the no-copy flags nghttp2 takes its own copies, so both may go when this
    // returns.
    std::vector<nghttp2_nv> nv;
    for (auto& [name, value] : all) {
      nv.push_back({reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                    name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.read_callback = body_source;
    // Without a body source the HEADERS frame itself ends the stream. An unfinished stream
    // therefore needs the source even for 0 bytes, or it would close at once.
    const bool with_body = body_bytes > 0 || !finish;
    const std::int32_t id =
        nghttp2_submit_request(session, nullptr, nv.data(), nv.size(), with_body ? &provider : nullptr, nullptr);
    if (id < 0) throw std::runtime_error(std::string("nghttp2_submit_request: ") + nghttp2_strerror(id));
    // The entry exists before the next flush, which is when body_source first looks for it.
    auto& stream = streams[id];
    stream.body_bytes = body_bytes;
    stream.text = std::move(text);
    stream.finish = finish;
    stream.outcome.opened = Clock::now();
    return id;
  }

  // Reads what arrives within `wait`; false when nothing did.
  bool read_some(std::chrono::milliseconds wait) {
    // Bytes already decrypted inside OpenSSL no longer show on the socket, so poll could wait for
    // data that is in fact at hand.
    if (SSL_pending(ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    }
    std::uint8_t buffer[16384];
    const int r = SSL_read(ssl, buffer, sizeof buffer);
    if (r <= 0) {
      // Something arrived but held no application data, such as a session ticket. The connection
      // is fine and the caller may simply try again.
      if (SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ) return true;
      fail();
      return false;
    }
    // Runs the callbacks above for each complete frame. Without a session the bytes are discarded.
    if (session != nullptr && nghttp2_session_mem_recv(session, buffer, static_cast<std::size_t>(r)) < 0) fail();
    return true;
  }
};

H2Connection::H2Connection(std::uint16_t port, const std::string& from, H2Options options)
    : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->fd = connect_loopback(port, from, {}, false, options.receive_buffer);
  if (impl_->fd < 0) throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  // release() hands the TLS object over to impl_, whose destructor frees it, also when a check
  // further down throws.
  impl_->ssl = client_handshake(client_context(), impl_->fd, "localhost").release();
  if (impl_->ssl == nullptr) throw std::runtime_error("TLS handshake failed");
  const unsigned char* alpn = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(impl_->ssl, &alpn, &length);
  // The length is tested first because the pointer is null when the server selected no protocol.
  if (length != 2 || std::memcmp(alpn, "h2", 2) != 0) throw std::runtime_error("the server did not choose h2");
  if (!options.preface) return;

  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Impl::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Impl::on_data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Impl::on_frame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Impl::on_close);
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Passing 1 turns off the automatic WINDOW_UPDATE frames. The choice goes by value, so a window
  // explicitly set to 16777216 counts as the default and is refilled as well.
  nghttp2_option_set_no_auto_window_update(option, options.initial_window == H2Options{}.initial_window ? 0 : 1);
  // impl_.get() comes back as `user` in every callback. The session copies the callbacks and the
  // option, so both can be deleted right after.
  nghttp2_session_client_new2(&impl_->session, callbacks, impl_.get(), option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, options.initial_window}};
  nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, settings, 1);
  // A value up to 65535 has no effect, since a WINDOW_UPDATE can enlarge the connection's window
  // but not shrink it.
  if (options.connection_window > NGHTTP2_INITIAL_CONNECTION_WINDOW_SIZE) {
    nghttp2_session_set_local_window_size(impl_->session, NGHTTP2_FLAG_NONE, 0,
                                          static_cast<std::int32_t>(options.connection_window));
  }
  // Sends the preface, the SETTINGS and the window update in one write, without waiting for the
  // server's own SETTINGS.
  impl_->flush();
  if (!open_) throw std::runtime_error("the connection preface could not be sent");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
H2Connection::~H2Connection() = default;

std::int32_t H2Connection::request(const std::string& method, const std::string& path, const Headers& headers,
                                   std::size_t body_bytes, bool finish) {
  return impl_->submit(method, path, headers, body_bytes, std::string(), finish);
}

std::int32_t H2Connection::request(const std::string& method, const std::string& path, const Headers& headers,
                                   const std::string& body, bool finish) {
  return impl_->submit(method, path, headers, body.size(), body, finish);
}

// Goes out at once, along with whatever else is queued. The acknowledgement is counted only once a
// pump has read it.
void H2Connection::ping() {
  if (impl_->session == nullptr) throw std::runtime_error("a connection without a session sends no PING");
  nghttp2_submit_ping(impl_->session, NGHTTP2_FLAG_NONE, nullptr);
  impl_->flush();
}

void H2Connection::settings(std::size_t count) {
  if (impl_->session == nullptr) throw std::runtime_error("a connection without a session sends no SETTINGS");
  for (std::size_t i = 0; i < count; ++i) nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, nullptr, 0);
}

// The session knows nothing of these bytes, and frames still queued in it are not sent first; call
// send() before this when the order matters.
void H2Connection::write_raw(const std::string& bytes) {
  impl_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// This acts on the socket beneath TLS, so no close_notify is sent. A later flush with anything to
// write fails and marks the connection as ended.
void H2Connection::half_close() { ::shutdown(impl_->fd, SHUT_WR); }

// The condition never holds, so this runs for the full time unless the connection ends earlier.
bool H2Connection::pump_for(std::chrono::milliseconds time) {
  pump([] { return false; }, time);
  return ended();
}

void H2Connection::send() { impl_->flush(); }

bool H2Connection::sending() const { return impl_->session != nullptr && nghttp2_session_want_write(impl_->session) != 0; }

// The condition is tested before the connection and the clock, so one that already holds gives
// true even on an ended connection or with a limit of zero.
bool H2Connection::pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (!open_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    impl_->flush();
    // Waiting in slices of at most 50 ms lets `done` be asked again even when nothing arrives, for
    // conditions that depend on something else. A limit of 120 ms on a silent connection gives
    // waits of about 50, 50 and 20 ms.
    impl_->read_some(std::min(left, std::chrono::milliseconds(50)));
    // Reading can queue acknowledgements and window updates. Sending them now keeps them from
    // being left behind when `done` holds and the loop stops.
    impl_->flush();
  }
  return true;
}

const H2Outcome* H2Connection::outcome(std::int32_t id) const {
  auto it = impl_->streams.find(id);
  return it == impl_->streams.end() ? nullptr : &it->second.outcome;
}

// Tests whether a code is present, not its value, so a reset with error code 0 counts too.
std::size_t H2Connection::resets() const {
  return std::count_if(impl_->streams.begin(), impl_->streams.end(),
                       [](const auto& entry) { return entry.second.outcome.reset.has_value(); });
}

}  // namespace server_test
