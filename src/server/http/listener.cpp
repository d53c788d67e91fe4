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
#include <map>
#include <mutex>
#include <vector>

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

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
  Impl(asio::io_context& io_context, Limits l)
      : io(io_context), strand(asio::make_strand(io_context)), acceptor(strand), drain_timer(strand), limits(l) {}

  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  asio::steady_timer drain_timer;
  std::shared_ptr<asio::ssl::context> tls;
  std::shared_ptr<const Router> router;
  Limits limits;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::map<Session*, std::weak_ptr<Session>> sessions;
  bool stopping = false;
  std::function<void(std::string)> on_end;
  bool ended = false;

  void accept();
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
    std::lock_guard lock(mutex);
    sessions.erase(session);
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

// ---- HTTP/1.1 -------------------------------------------------------------------------------

class Http1Session : public Session, public std::enable_shared_from_this<Http1Session> {
 public:
  Http1Session(Stream&& stream, std::shared_ptr<Listener::Impl> listener, beast::flat_buffer buffer)
      : stream_(std::move(stream)), listener_(std::move(listener)), buffer_(std::move(buffer)) {}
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
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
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
    for (const auto& field : header) request_.headers.push_back({lower(field.name_string()), std::string(field.value())});
    if (auto declared = parser_->content_length()) request_.content_length = *declared;

    if (request_.content_length && *request_.content_length > kBodyLimit) return dispatch(true);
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
    response_ = listener_->router->serve(request_);
    const bool head = request_.method == "HEAD";
    const bool keep = !close_after && !draining_ && parser_->keep_alive();
    send(head, keep, parser_->get().version());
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
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  Response response_;
  std::optional<bhttp::response<bhttp::span_body<const char>>> out_;
  bool busy_ = false;
  bool draining_ = false;
};

// ---- HTTP/2 ---------------------------------------------------------------------------------

class Http2Session : public Session, public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(Stream&& stream, std::shared_ptr<Listener::Impl> listener, beast::flat_buffer buffer)
      : stream_(std::move(stream)), listener_(std::move(listener)), pending_(std::move(buffer)) {}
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
    if (pending_.size() > 0) {
      if (!feed(static_cast<const std::uint8_t*>(pending_.data().data()), pending_.size())) return close_now_here();
      pending_.consume(pending_.size());
    }
    flush();
    read();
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
  struct H2Stream {
    Request request;
    std::size_t header_bytes = 0;
    bool dispatched = false;
    Response response;
    std::size_t sent = 0;
  };

  static Http2Session& self_of(void* user) { return *static_cast<Http2Session*>(user); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& self = self_of(user);
    auto stream = std::make_unique<H2Stream>();
    stream->request = request_base(self.stream_);
    self.streams_[frame->hd.stream_id] = std::move(stream);
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(frame->hd.stream_id);
    if (stream == nullptr) return 0;
    stream->header_bytes += namelen + valuelen + 32;
    if (stream->header_bytes > self.listener_->limits.h2_header_list) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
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
    if (stream == nullptr || stream->dispatched) return 0;
    const bool over = stream->request.content_length && *stream->request.content_length > kBodyLimit;
    if (over || (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) self.dispatch(frame->hd.stream_id, *stream);
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                           void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(id);
    if (stream == nullptr || stream->dispatched) return 0;
    if (stream->request.body.size() + len > kBodyLimit) {
      stream->request.body_incomplete = true;
      self.dispatch(id, *stream);
      return 0;
    }
    stream->request.body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    self_of(user).streams_.erase(id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                                 std::uint32_t* flags, nghttp2_data_source* source, void*) {
    auto* stream = static_cast<H2Stream*>(source->ptr);
    const auto body = stream->response.body_view();
    const auto n = std::min(length, body.size() - stream->sent);
    std::copy_n(body.data() + stream->sent, n, buf);
    stream->sent += n;
    if (stream->sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  H2Stream* find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  void dispatch(std::int32_t id, H2Stream& stream) {
    stream.dispatched = true;
    stream.response = listener_->router->serve(stream.request);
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
    provider.source.ptr = &stream;
    provider.read_callback = read_body;
    const bool with_body = !head && !stream.response.body_view().empty();
    nghttp2_submit_response(session_, id, nv.data(), nv.size(), with_body ? &provider : nullptr);
  }

  bool feed(const std::uint8_t* data, std::size_t size) {
    return nghttp2_session_mem_recv(session_, data, size) >= 0;
  }

  void read() {
    beast::get_lowest_layer(stream_).expires_after(listener_->limits.idle);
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
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->close_now_here();
      self->flush();
    });
  }

  void close_now_here() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  Stream stream_;
  std::shared_ptr<Listener::Impl> listener_;
  beast::flat_buffer pending_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<H2Stream>> streams_;
  std::array<std::uint8_t, 16 * 1024> in_{};
  std::string out_;
  bool writing_ = false;
  bool closed_ = false;
};

// ---- TLS handshake, then the protocol ALPN chose --------------------------------------------

class Handshake : public Session, public std::enable_shared_from_this<Handshake> {
 public:
  Handshake(tcp::socket socket, std::shared_ptr<Listener::Impl> listener)
      : stream_(std::move(socket), *listener->tls), listener_(std::move(listener)) {}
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
      if (h2) {
        auto session = std::make_shared<Http2Session>(std::move(self->stream_), listener, beast::flat_buffer());
        if (listener->enroll(session)) session->run();
      } else {
        auto session = std::make_shared<Http1Session>(std::move(self->stream_), listener, beast::flat_buffer());
        if (listener->enroll(session)) session->run();
      }
    });
  }

  void drain() override { close_now(); }
  void close_now() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->aborted_ = true;
      self->close_here();
    });
  }

 private:
  void close_here() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Stream stream_;
  std::shared_ptr<Listener::Impl> listener_;
  bool aborted_ = false;
};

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
      if (ec == asio::error::no_descriptors || ec == asio::error::connection_aborted) {
        // Out of file descriptors or a client that left: keep serving everyone else.
        return self->accept();
      }
      return self->end(ec.message());
    }
    // A reply larger than one segment ends in a short one, which Nagle's rule holds back until the
    // client acknowledges the rest; clients delay that acknowledgement, so every such reply would
    // wait tens of milliseconds. Our writes are whole frames already, so nothing is gained by holding.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto handshake = std::make_shared<Handshake>(std::move(socket), self);
    if (self->enroll(handshake)) handshake->run();
    self->accept();
  });
}

util::Result<std::shared_ptr<Listener>> Listener::bind(asio::io_context& io, std::uint16_t port,
                                                       Limits limits) {
  auto impl = std::make_shared<Impl>(io, limits);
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
    for (auto& session : impl->live()) session->drain();
    impl->drain_timer.expires_after(impl->limits.drain);
    impl->drain_timer.async_wait([impl](boost::system::error_code) {
      for (auto& session : impl->live()) session->close_now();
      impl->end("");
    });
    closed->set_value();
  });
  done.wait_for(std::chrono::seconds(5));
}

std::size_t Listener::open_connections() const { return impl_->live().size(); }

std::uint16_t Listener::port() const { return impl_->port; }

}  // namespace server::http
