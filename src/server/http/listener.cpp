#include "server/http/listener.h"

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <future>
#include <atomic>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <sys/resource.h>

#include "server/http/handler_pool.h"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Stream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                void*) {
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kAlpn, sizeof kAlpn, in, inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;  // no common protocol: go on without ALPN, as HTTP/1.1
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

util::Result<std::shared_ptr<asio::ssl::context>> make_tls_context(std::string_view cert_pem, std::string_view key_pem) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  boost::system::error_code error;
  context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                           asio::ssl::context::single_dh_use,
                       error);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // TLS 1.2: forward-secret AEAD suites only; TLS 1.3 suites are all AEAD.
  SSL_CTX_set_cipher_list(native,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
                          "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305");
  if (!error) context->use_certificate_chain(asio::buffer(cert_pem.data(), cert_pem.size()), error);
  if (!error) context->use_private_key(asio::buffer(key_pem.data(), key_pem.size()), asio::ssl::context::pem, error);
  if (error) return util::fail(error.message());
  if (SSL_CTX_check_private_key(native) != 1) return util::fail("private key does not match the certificate");
  SSL_CTX_set_alpn_select_cb(native, select_alpn, nullptr);
  return context;
}

// What every connection shares with the listener: the router, the limits and the drain.
class Session {
 public:
  virtual ~Session() = default;
  // Shutdown has begun: finish the request in hand, take no new one.
  virtual void drain() = 0;
  // The drain time is over.
  virtual void close_now() = 0;
};

// A connection's place under the caps; given back when the last holder lets go of it.
using Slot = std::shared_ptr<void>;

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
  Impl(asio::io_context& io_context, Limits l)
      : io(io_context),
        strand(asio::make_strand(io_context)),
        acceptor(strand),
        drain_timer(strand),
        backoff_timer(strand),
        limits(l) {}

  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  asio::steady_timer drain_timer;
  asio::steady_timer backoff_timer;
  std::shared_ptr<asio::ssl::context> tls;
  std::shared_ptr<const Router> router;
  std::unique_ptr<HandlerPool> pool;
  Limits limits;
  std::size_t cap = 0;
  std::uint16_t port = 0;
  std::atomic<std::uint64_t> requests_seen{0};
  std::atomic<std::uint64_t> accept_failures{0};

  mutable std::mutex mutex;
  std::map<Session*, std::weak_ptr<Session>> sessions;
  std::size_t connections = 0;
  std::map<asio::ip::address, std::size_t> per_peer;
  bool stopping = false;
  std::function<void(std::string)> on_end;
  bool ended = false;

  void accept();
  void admit_connection(tcp::socket socket);
  // A place for one more connection from `peer`, or none when a cap is reached.
  Slot take_slot(const asio::ip::address& peer) {
    std::lock_guard lock(mutex);
    auto& from_peer = per_peer[peer];
    if (connections >= cap || from_peer >= limits.max_connections_per_peer) {
      if (from_peer == 0) per_peer.erase(peer);
      return nullptr;
    }
    ++connections;
    ++from_peer;
    return Slot(this, [self = shared_from_this(), peer](void*) {
      std::lock_guard lock(self->mutex);
      --self->connections;
      if (auto it = self->per_peer.find(peer); it != self->per_peer.end() && --it->second == 0) self->per_peer.erase(it);
    });
  }
  void end(std::string error) {
    std::function<void(std::string)> callback;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
      callback = std::move(on_end);
    }
    if (callback) callback(std::move(error));
  }
  bool enroll(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    sessions[session.get()] = session;
    return true;
  }
  void leave(Session* session) {
    bool drained = false;
    {
      std::lock_guard lock(mutex);
      sessions.erase(session);
      drained = stopping && sessions.empty();
    }
    // The last connection of a stopping server is gone: the stop need not wait out the drain time.
    if (drained) asio::post(strand, [self = shared_from_this()] { self->drain_timer.cancel(); });
  }
  std::vector<std::shared_ptr<Session>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [key, weak] : sessions) {
      if (auto s = weak.lock()) out.push_back(std::move(s));
    }
    return out;
  }
};

namespace {

Request request_base(const Stream& stream) {
  Request request;
  boost::system::error_code error;
  const auto endpoint = beast::get_lowest_layer(stream).socket().remote_endpoint(error);
  if (!error) request.peer = endpoint.address();
  return request;
}

// The Authorization values exactly as sent: the parser trims white space around every field
// value, but a token is compared as sent, so "Bearer abc " must not pass for "Bearer abc" nor
// "Bearer " for "Bearer". Only the blanks between the colon and the value are dropped.
std::vector<std::string> raw_authorization(std::string_view head) {
  std::vector<std::string> values;
  auto line_end = head.find("\r\n");
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const auto line = head.substr(0, line_end);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || lower(line.substr(0, colon)) != "authorization") continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    values.emplace_back(value);
  }
  return values;
}

// ---- HTTP/1.1 -------------------------------------------------------------------------------

class Http1Session : public Session, public std::enable_shared_from_this<Http1Session> {
 public:
  Http1Session(Stream&& stream, std::shared_ptr<Listener::Impl> listener, Slot slot)
      : stream_(std::move(stream)), listener_(std::move(listener)), slot_(std::move(slot)) {}
  ~Http1Session() override { listener_->leave(this); }

  void run() { next(); }

  void drain() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->draining_ = true;
      if (!self->busy_) self->close_now_here();
    });
  }
  void close_now() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now_here(); });
  }

 private:
  const Limits& limits() const { return listener_->limits; }

  void close_now_here() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  void next() {
    busy_ = false;
    if (draining_) return close_now_here();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().header_bytes));
    parser_->body_limit(boost::none);  // the declared length is judged after the header
    if (buffer_.size() > 0) return read_header();
    // Idle between requests: the longer keep-alive wait, then the header time from the first byte.
    beast::get_lowest_layer(stream_).expires_after(limits().idle);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close_now_here();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  void read_header() {
    busy_ = true;
    beast::get_lowest_layer(stream_).expires_after(limits().header);
    parse_header();
  }

  // The header is parsed here rather than by a whole-header read, so that its bytes as sent are
  // at hand once it is complete (see raw_authorization).
  void parse_header() {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      const auto used = parser_->put(buffer_.data(), ec);
      if (!ec && parser_->is_header_done()) {
        raw_head_.assign(static_cast<const char*>(buffer_.data().data()), used);
        buffer_.consume(used);
        return on_header({});
      }
      buffer_.consume(used);
      if (ec && ec != bhttp::error::need_more) return on_header(ec);
      if (!ec) return parse_header();
    }
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->on_header(ec);
      self->buffer_.commit(n);
      self->parse_header();
    });
  }

  void on_header(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) return send_plain(431, "header fields too large");
    if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::ssl::error::stream_truncated || ec == asio::error::operation_aborted) {
      return close_now_here();
    }
    if (ec) return send_plain(400, "bad request");

    auto& header = parser_->get();
    request_ = request_base(stream_);
    request_.method = std::string(header.method_string());
    request_.target = std::string(header.target());
    auto authorization = raw_authorization(raw_head_);
    std::size_t next_authorization = 0;
    for (const auto& field : header) {
      auto name = lower(field.name_string());
      if (name == "authorization" && next_authorization < authorization.size()) {
        request_.headers.push_back({std::move(name), std::move(authorization[next_authorization++])});
      } else {
        request_.headers.push_back({std::move(name), std::string(field.value())});
      }
    }
    if (auto declared = parser_->content_length()) request_.content_length = *declared;
    ++listener_->requests_seen;

    // The gates look at the headers on the handler threads (the token lookup waits on the
    // database); nothing is read from the connection meanwhile. A request without a body is
    // answered in the same turn there.
    listener_->pool->post([self = shared_from_this(), whole = parser_->is_done()] {
      const auto& router = *self->listener_->router;
      auto admission = router.admit(self->request_);
      if (whole && !admission.refused) {
        self->request_.authenticated = std::move(admission.device);
        return self->answer_on_io(router.serve(self->request_), false);
      }
      asio::post(self->stream_.get_executor(),
                 [self, admission = std::move(admission)]() mutable { self->on_admitted(std::move(admission)); });
    });
  }

  void on_admitted(Router::Admission admission) {
    auto& header = parser_->get();
    if (admission.refused) {
      // The body is never read: the connection cannot be reused after it, nor after a refused peer.
      response_ = std::move(*admission.refused);
      const bool keep = !admission.close && parser_->is_done() && !draining_ && parser_->keep_alive();
      return send(request_.method == "HEAD", keep, header.version());
    }
    request_.authenticated = std::move(admission.device);
    parser_->body_limit(kBodyLimit);
    if (parser_->is_done()) return dispatch(false);

    auto expect = header[bhttp::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      // Only now that the declared length is known to fit does the client get to send the body.
      auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, header.version());
      beast::get_lowest_layer(stream_).expires_after(limits().body);
      bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code wec, std::size_t) {
        if (wec) return self->close_now_here();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    beast::get_lowest_layer(stream_).expires_after(limits().body);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == bhttp::error::body_limit) {
        self->request_.body = std::move(self->parser_->get().body());
        self->request_.body_incomplete = true;
        return self->dispatch(true);
      }
      if (ec) return self->close_now_here();
      self->request_.body = std::move(self->parser_->get().body());
      self->dispatch(false);
    });
  }

  void dispatch(bool close_after) {
    listener_->pool->post([self = shared_from_this(), close_after] {
      self->answer_on_io(self->listener_->router->serve(self->request_), close_after);
    });
  }

  // From the handler threads: sends the answer on the connection's own strand.
  void answer_on_io(Response response, bool close_after) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), close_after, response = std::move(response)]() mutable {
      self->response_ = std::move(response);
      const bool head = self->request_.method == "HEAD";
      const bool keep = !close_after && !self->draining_ && self->parser_->keep_alive();
      self->send(head, keep, self->parser_->get().version());
    });
  }

  void send_plain(std::uint16_t status, std::string text) {
    request_ = Request{};
    response_ = plain_text(status, std::move(text));
    send(false, false, 11);
  }

  void send(bool head, bool keep, unsigned version) {
    const auto body = response_.body_view();
    out_.emplace(static_cast<bhttp::status>(response_.status), version);
    for (const auto& h : response_.headers) out_->set(h.name, h.value);
    out_->keep_alive(keep);
    if (head) {
      out_->body() = {};
      out_->set(bhttp::field::content_length, std::to_string(body.size()));
    } else {
      out_->body() = bhttp::span_body<const char>::value_type(body.data(), body.size());
      out_->prepare_payload();
    }
    beast::get_lowest_layer(stream_).expires_after(limits().body);
    bhttp::async_write(stream_, *out_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      if (ec || !keep) {
        self->busy_ = true;
        return self->finish();
      }
      self->next();
    });
  }

  void finish() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->close_now_here(); });
  }

  Stream stream_;
  std::shared_ptr<Listener::Impl> listener_;
  Slot slot_;
  beast::flat_buffer buffer_;
  std::string raw_head_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  Response response_;
  std::optional<bhttp::response<bhttp::span_body<const char>>> out_;
  bool busy_ = false;
  bool draining_ = false;
};

// ---- HTTP/2 ---------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

class Http2Session : public Session, public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(Stream&& stream, std::shared_ptr<Listener::Impl> listener, Slot slot)
      : stream_(std::move(stream)),
        listener_(std::move(listener)),
        slot_(std::move(slot)),
        sweep_(stream_.get_executor()) {}
  ~Http2Session() override {
    if (session_ != nullptr) nghttp2_session_del(session_);
    listener_->leave(this);
  }

  void run() {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_max_deflate_dynamic_table_size(option, 4096);
    nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, listener_->limits.h2_streams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(listener_->limits.h2_header_list)},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    // The deadlines are this session's own (see sweep), so the stream's timer stays off: one timer
    // shared by reads and writes cannot keep an idle time on reads and a deadline on each write.
    beast::get_lowest_layer(stream_).expires_never();
    last_request_ = Clock::now();
    flush();
    read();
    arm_sweep();
  }

  void drain() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->session_ == nullptr || self->closed_) return;
      nghttp2_submit_goaway(self->session_, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(self->session_),
                            NGHTTP2_NO_ERROR, nullptr, 0);
      self->flush();
    });
  }
  void close_now() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now_here(); });
  }

 private:
  enum class Phase {
    Headers,    // its header block is still arriving
    Admitting,  // the gates are looking at its headers
    Body,       // admitted, its body still arriving
    Serving,    // with its handler
    Answering,  // its answer is being sent
    // Answered or reset without its body. What the client still sends is dropped as it comes
    // (it is not reset at once: clients take a reset after the answer for a broken answer), and
    // the body deadline still ends the stream.
    Refused,
  };

  struct H2Stream {
    std::int32_t id = 0;
    Phase phase = Phase::Headers;
    Request request;
    std::size_t header_bytes = 0;
    bool ended = false;            // the client has sent all it will send
    std::size_t held = 0;          // body bytes counted against the connection's budget
    Clock::time_point deadline;    // for its headers, then its body, then each piece of its answer
    Response response;
    std::size_t sent = 0;
    std::size_t unsent_owned = 0;  // answer bytes held in memory and not yet sent
  };

  const Limits& limits() const { return listener_->limits; }
  static Http2Session& self_of(void* user) { return *static_cast<Http2Session*>(user); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& self = self_of(user);
    auto stream = std::make_unique<H2Stream>();
    stream->id = frame->hd.stream_id;
    stream->request = request_base(self.stream_);
    stream->deadline = Clock::now() + self.limits().header;
    self.streams_[frame->hd.stream_id] = std::move(stream);
    self.last_request_ = Clock::now();
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(frame->hd.stream_id);
    if (stream == nullptr || stream->phase != Phase::Headers) return 0;
    stream->header_bytes += namelen + valuelen + 32;
    if (stream->header_bytes > self.limits().h2_header_list) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":method") {
      stream->request.method = std::string(v);
    } else if (n == ":path") {
      stream->request.target = std::string(v);
    } else if (!n.empty() && n.front() != ':') {
      if (n == "content-length") {
        std::uint64_t declared = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), declared);
        if (ec == std::errc() && end == v.data() + v.size()) stream->request.content_length = declared;
      }
      stream->request.headers.push_back({std::string(n), std::string(v)});
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& self = self_of(user);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto* stream = self.find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    const bool ends = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (ends) stream->ended = true;
    if (frame->hd.type == NGHTTP2_HEADERS && stream->phase == Phase::Headers) {
      self.on_request_head(*stream);
    } else if (ends && stream->phase == Phase::Body) {
      self.dispatch(*stream);
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                           void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(id);
    if (stream == nullptr || stream->phase == Phase::Refused) return 0;
    if (stream->phase != Phase::Admitting && stream->phase != Phase::Body) return 0;
    if (stream->request.body_incomplete) return 0;
    if (stream->request.body.size() + len > kBodyLimit) {
      // Past the limit: the handler gets what fits, marked unreadable, and nothing more is kept.
      stream->request.body_incomplete = true;
      if (stream->phase == Phase::Body) self.dispatch(*stream);
      return 0;
    }
    if (self.buffered_ + len > self.limits().h2_request_bytes) {
      self.reset(*stream, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    stream->request.body.append(reinterpret_cast<const char*>(data), len);
    stream->held += len;
    self.buffered_ += len;
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    auto& self = self_of(user);
    if (auto* stream = self.find(id)) {
      self.buffered_ -= stream->held;
      self.answering_ -= stream->unsent_owned;
    }
    self.streams_.erase(id);
    self.last_request_ = Clock::now();
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(id);
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const auto body = stream->response.body_view();
    const auto n = std::min(length, body.size() - stream->sent);
    std::copy_n(body.data() + stream->sent, n, buf);
    stream->sent += n;
    const auto owned = std::min(n, stream->unsent_owned);
    stream->unsent_owned -= owned;
    self.answering_ -= owned;
    stream->deadline = Clock::now() + self.limits().body;
    if (stream->sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  H2Stream* find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  // Drops what a stream holds and resets it; its close comes back through on_stream_close.
  void reset(H2Stream& stream, std::uint32_t code) {
    stream.phase = Phase::Refused;
    buffered_ -= stream.held;
    stream.held = 0;
    std::string().swap(stream.request.body);
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, code);
  }

  // The header block is complete: the gates look at it before any of the body is kept.
  void on_request_head(H2Stream& stream) {
    ++listener_->requests_seen;
    if (answering_ >= limits().h2_answer_bytes) {
      // The client is not reading what it asked for: it gets no more until it does.
      return reset(stream, NGHTTP2_REFUSED_STREAM);
    }
    stream.phase = Phase::Admitting;
    stream.deadline = Clock::now() + limits().body;
    if (stream.ended) return admit_and_serve(stream);
    Request head = stream.request;
    in_pool([self = shared_from_this(), id = stream.id, head = std::move(head)]() {
      auto admission = self->listener_->router->admit(head);
      return [self, id, admission = std::move(admission)]() mutable { self->on_admitted(id, std::move(admission)); };
    });
  }

  // A request that ended with its headers: admitted and answered in one turn on the handler threads
  // (a route that shares its answers may answer after that turn, from another thread).
  void admit_and_serve(H2Stream& stream) {
    stream.phase = Phase::Serving;
    in_pool_later([self = shared_from_this(), id = stream.id, request = std::move(stream.request)](
                      const Finish& finish) mutable {
      const auto& router = *self->listener_->router;
      auto admission = router.admit(request);
      const bool head = request.method == "HEAD";
      const auto answered = [self, id, head](bool refused, Response response) -> Done {
        return [self, id, refused, head, response = std::move(response)]() mutable {
          auto* stream = self->find(id);
          if (stream == nullptr || stream->phase != Phase::Serving) return;
          stream->request.method = head ? "HEAD" : "";
          stream->response = std::move(response);
          self->answer(*stream, refused ? Phase::Refused : Phase::Answering);
        };
      };
      if (admission.refused) return finish(answered(true, std::move(*admission.refused)));
      request.authenticated = std::move(admission.device);
      router.serve_async(request, [finish, answered](Response response) { finish(answered(false, std::move(response))); });
    });
  }

  void on_admitted(std::int32_t id, Router::Admission admission) {
    auto* stream = find(id);
    if (stream == nullptr || stream->phase != Phase::Admitting) return;
    if (admission.refused) {
      stream->response = std::move(*admission.refused);
      buffered_ -= stream->held;
      stream->held = 0;
      std::string().swap(stream->request.body);
      return answer(*stream, Phase::Refused);
    }
    stream->request.authenticated = std::move(admission.device);
    stream->phase = Phase::Body;
    if (stream->ended || stream->request.body_incomplete) dispatch(*stream);
  }

  void dispatch(H2Stream& stream) {
    stream.phase = Phase::Serving;
    const std::size_t held = std::exchange(stream.held, 0);
    in_pool([self = shared_from_this(), id = stream.id, held, request = std::move(stream.request)]() {
      auto response = self->listener_->router->serve(request);
      return [self, id, held, head = request.method == "HEAD", response = std::move(response)]() mutable {
        self->buffered_ -= held;
        auto* stream = self->find(id);
        if (stream == nullptr || stream->phase != Phase::Serving) return;
        stream->request.method = head ? "HEAD" : "";
        stream->response = std::move(response);
        self->answer(*stream, Phase::Answering);
      };
    });
  }

  // `after` is set before anything is sent, since sending may close the stream at once.
  void answer(H2Stream& stream, Phase after) {
    stream.phase = after;
    stream.deadline = Clock::now() + limits().body;
    const bool head = stream.request.method == "HEAD";
    std::vector<std::string> texts;
    texts.reserve(2 * stream.response.headers.size() + 4);
    auto add = [&texts](std::string name, std::string value) {
      texts.push_back(std::move(name));
      texts.push_back(std::move(value));
    };
    add(":status", std::to_string(stream.response.status));
    for (const auto& h : stream.response.headers) add(lower(h.name), h.value);
    add("content-length", std::to_string(stream.response.body_view().size()));
    std::vector<nghttp2_nv> nv;
    for (std::size_t i = 0; i < texts.size(); i += 2) {
      nv.push_back({reinterpret_cast<std::uint8_t*>(texts[i].data()), reinterpret_cast<std::uint8_t*>(texts[i + 1].data()),
                    texts[i].size(), texts[i + 1].size(), NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    const bool with_body = !head && !stream.response.body_view().empty();
    if (with_body && !stream.response.static_body) {
      stream.unsent_owned = stream.response.body.size();
      answering_ += stream.unsent_owned;
    }
    nghttp2_submit_response(session_, stream.id, nv.data(), nv.size(), with_body ? &provider : nullptr);
    flush();
  }

  // Runs `work` on the handler threads and what it gives back on this connection. At most
  // h2_handlers of one connection are there at once; the rest wait here, their bodies within the
  // connection's budget.
  using Done = std::function<void()>;
  void in_pool(std::function<Done()> work) {
    in_pool_later([work = std::move(work)](const Finish& finish) { finish(work()); });
  }
  // The same for work that may finish after it has given its thread back: `finish` takes what is
  // to run on this connection, once, from any thread. Only the thread counts against h2_handlers.
  using Finish = std::function<void(Done)>;
  void in_pool_later(std::function<void(const Finish&)> work) {
    waiting_.push_back(std::move(work));
    start_waiting();
  }
  void start_waiting() {
    while (in_pool_ < std::max<std::size_t>(limits().h2_handlers, 1) && !waiting_.empty()) {
      ++in_pool_;
      listener_->pool->post([self = shared_from_this(), work = std::move(waiting_.front())] {
        const Finish finish = [self](Done done) {
          asio::post(self->stream_.get_executor(), [self, done = std::move(done)] {
            if (self->closed_ || !done) return;
            done();
            self->flush();
          });
        };
        try {
          work(finish);
        } catch (...) {
        }
        asio::post(self->stream_.get_executor(), [self] {
          --self->in_pool_;
          if (!self->closed_) {
            self->start_waiting();
            self->flush();
          }
        });
      });
      waiting_.pop_front();
    }
  }

  bool feed(const std::uint8_t* data, std::size_t size) {
    return nghttp2_session_mem_recv(session_, data, size) >= 0;
  }

  void read() {
    stream_.async_read_some(asio::buffer(in_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec || self->closed_) return self->close_now_here();
      if (!self->feed(self->in_.data(), n)) return self->close_now_here();
      self->flush();
      if (nghttp2_session_want_read(self->session_) != 0) self->read();
    });
  }

  void flush() {
    if (writing_ || closed_) return;
    out_.clear();
    const std::uint8_t* data = nullptr;
    ssize_t n = 0;
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0) out_.append(reinterpret_cast<const char*>(data), n);
    if (n < 0) return close_now_here();
    if (out_.empty()) {
      if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) close_now_here();
      return;
    }
    writing_ = true;
    write_deadline_ = Clock::now() + limits().body;
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->close_now_here();
      self->flush();
    });
  }

  // The deadlines, looked at a few times within the shortest of them.
  void arm_sweep() {
    const auto shortest = std::min({limits().header, limits().body, limits().idle});
    const auto tick = std::clamp<std::chrono::milliseconds>(shortest / 8, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(500));
    sweep_.expires_after(tick);
    sweep_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closed_) return;
      self->sweep();
      if (!self->closed_) self->arm_sweep();
    });
  }

  void sweep() {
    const auto now = Clock::now();
    if (writing_ && now >= write_deadline_) return close_now_here();  // the peer does not read
    if (streams_.empty()) {
      if (now - last_request_ < limits().idle) return;
      if (going_away_) return close_now_here();  // the GOAWAY had a tick to leave
      going_away_ = true;
      nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
      return flush();
    }
    for (auto& [id, stream] : streams_) {
      if (now < stream->deadline) continue;
      switch (stream->phase) {
        case Phase::Headers:
          // A header block that never ends holds the whole connection: no other frame may come.
          return close_now_here();
        case Phase::Admitting:
        case Phase::Body:
          if (!stream->ended) reset(*stream, NGHTTP2_CANCEL);
          break;
        case Phase::Refused:
          if (!stream->ended) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_CANCEL);
          stream->ended = true;
          break;
        case Phase::Answering:
          reset(*stream, NGHTTP2_CANCEL);
          break;
        case Phase::Serving:
          break;  // our own handler: the drain bounds it
      }
    }
    flush();
  }

  void close_now_here() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    sweep_.cancel();
    waiting_.clear();  // their work holds this session
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  Stream stream_;
  std::shared_ptr<Listener::Impl> listener_;
  Slot slot_;
  asio::steady_timer sweep_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<H2Stream>> streams_;
  std::array<std::uint8_t, 16 * 1024> in_{};
  std::string out_;
  bool writing_ = false;
  bool closed_ = false;
  bool going_away_ = false;
  Clock::time_point write_deadline_;
  Clock::time_point last_request_;  // the last stream opened or closed; PINGs do not count
  std::size_t buffered_ = 0;        // request body bytes held, all streams (h2_request_bytes)
  std::size_t answering_ = 0;       // answer bytes waiting to be sent (h2_answer_bytes)
  std::size_t in_pool_ = 0;
  std::deque<std::function<void(const Finish&)>> waiting_;
};

// ---- TLS handshake, then the protocol ALPN chose --------------------------------------------

class Handshake : public Session, public std::enable_shared_from_this<Handshake> {
 public:
  Handshake(tcp::socket socket, std::shared_ptr<Listener::Impl> listener, Slot slot)
      : stream_(std::move(socket), *listener->tls),
        executor_(stream_.get_executor()),
        listener_(std::move(listener)),
        slot_(std::move(slot)) {}
  ~Handshake() override { listener_->leave(this); }

  void run() {
    beast::get_lowest_layer(stream_).expires_after(listener_->limits.handshake);
    stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
      if (ec || self->aborted_) return self->close_here();
      const unsigned char* alpn = nullptr;
      unsigned int length = 0;
      SSL_get0_alpn_selected(self->stream_.native_handle(), &alpn, &length);
      const bool h2 = length == 2 && alpn[0] == 'h' && alpn[1] == '2';
      auto listener = self->listener_;
      // The stream leaves for its session here; a stop that reaches this object later has nothing
      // of it to close (the session is stopped in its own right).
      self->handed_over_ = true;
      if (h2) {
        auto session = std::make_shared<Http2Session>(std::move(self->stream_), listener, std::move(self->slot_));
        if (listener->enroll(session)) session->run();
      } else {
        auto session = std::make_shared<Http1Session>(std::move(self->stream_), listener, std::move(self->slot_));
        if (listener->enroll(session)) session->run();
      }
    });
  }

  void drain() override { close_now(); }
  void close_now() override {
    // The executor kept from the start: once handed over, the stream is an empty shell.
    asio::post(executor_, [self = shared_from_this()] {
      self->aborted_ = true;
      if (!self->handed_over_) self->close_here();
    });
  }

 private:
  void close_here() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Stream stream_;
  asio::any_io_executor executor_;
  std::shared_ptr<Listener::Impl> listener_;
  Slot slot_;
  bool aborted_ = false;
  bool handed_over_ = false;  // both touched only on executor_
};

// Out of descriptors or memory: the same accept would fail again at once.
bool out_of_resources(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// The cap the descriptor limit allows beside the reserve. The soft limit is raised towards the
// hard one first, as far as the cap asks for.
std::size_t cap_for_descriptors(const Limits& limits) {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return limits.max_connections;
  const rlim_t wanted = static_cast<rlim_t>(limits.max_connections + limits.descriptor_reserve);
  if (descriptors.rlim_cur != RLIM_INFINITY && descriptors.rlim_cur < wanted) {
    rlimit raised = descriptors;
    raised.rlim_cur = descriptors.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, descriptors.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) descriptors = raised;
  }
  if (descriptors.rlim_cur == RLIM_INFINITY) return limits.max_connections;
  const auto room = descriptors.rlim_cur > limits.descriptor_reserve ? descriptors.rlim_cur - limits.descriptor_reserve : 0;
  return std::min<std::size_t>(limits.max_connections, static_cast<std::size_t>(room));
}

}  // namespace

void Listener::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
    if (ec) {
      bool stopping = false;
      {
        std::lock_guard lock(self->mutex);
        stopping = self->stopping;
      }
      if (stopping || ec == asio::error::operation_aborted) return;
      if (out_of_resources(ec)) {
        // Nothing to accept with until something closes: wait a moment instead of spinning on
        // the same failure, and keep serving the connections that are open.
        ++self->accept_failures;
        self->backoff_timer.expires_after(self->limits.accept_backoff);
        self->backoff_timer.async_wait([self](boost::system::error_code) { self->accept(); });
        return;
      }
      if (ec == asio::error::connection_aborted) return self->accept();  // a client that left
      return self->end(ec.message());
    }
    self->admit_connection(std::move(socket));
    self->accept();
  });
}

void Listener::Impl::admit_connection(tcp::socket socket) {
  boost::system::error_code error;
  const auto peer = socket.remote_endpoint(error);
  Slot slot = error ? nullptr : take_slot(peer.address());
  if (!slot) {
    // Over a cap: closed before any TLS work is spent on it.
    socket.close(error);
    return;
  }
  // A reply larger than one segment ends in a short one, which Nagle's rule holds back until the
  // client acknowledges the rest; clients delay that acknowledgement, so every such reply would
  // wait tens of milliseconds. Our writes are whole frames already, so nothing is gained by holding.
  socket.set_option(tcp::no_delay(true), error);
  auto handshake = std::make_shared<Handshake>(std::move(socket), shared_from_this(), std::move(slot));
  if (enroll(handshake)) handshake->run();
}

util::Result<std::shared_ptr<Listener>> Listener::bind(asio::io_context& io, std::uint16_t port,
                                                       Limits limits) {
  auto impl = std::make_shared<Impl>(io, limits);
  impl->cap = cap_for_descriptors(limits);
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  impl->acceptor.open(endpoint.protocol(), error);
  if (!error) impl->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) impl->acceptor.bind(endpoint, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return util::fail(error.message());
  impl->port = impl->acceptor.local_endpoint(error).port();
  return std::shared_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::~Listener() {
  // A listener dropped without a shutdown (a start that failed after binding) frees its port.
  boost::system::error_code ignored;
  std::lock_guard lock(impl_->mutex);
  if (!impl_->stopping && !impl_->router) impl_->acceptor.close(ignored);
}

void Listener::start(std::shared_ptr<asio::ssl::context> tls, std::shared_ptr<const Router> router,
                     std::function<void(std::string error)> on_end) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tls = std::move(tls);
    impl_->router = std::move(router);
    impl_->on_end = std::move(on_end);
    impl_->pool = std::make_unique<HandlerPool>(impl_->limits.handler_threads);
  }
  asio::post(impl_->strand, [impl = impl_] { impl->accept(); });
}

void Listener::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  // The acceptor belongs to its strand; close it there and wait, so the port is free on return.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(impl_->strand, [impl = impl_, closed] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    impl->backoff_timer.cancel();
    const auto sessions = impl->live();
    for (auto& session : sessions) session->drain();
    impl->drain_timer.expires_after(sessions.empty() ? std::chrono::milliseconds(0) : impl->limits.drain);
    impl->drain_timer.async_wait([impl](boost::system::error_code) {
      // Either the drain time is over or the last connection has gone (which cancels the wait).
      for (auto& session : impl->live()) session->close_now();
      impl->end("");
    });
    closed->set_value();
  });
  done.wait_for(std::chrono::seconds(5));
}

std::size_t Listener::open_connections() const { return impl_->live().size(); }

std::uint16_t Listener::port() const { return impl_->port; }

std::size_t Listener::connection_cap() const { return impl_->cap; }

std::uint64_t Listener::requests_seen() const { return impl_->requests_seen.load(); }

std::uint64_t Listener::accept_failures() const { return impl_->accept_failures.load(); }

}  // namespace server::http
