// HTTP/2 on one TLS connection: nghttp2's server session fed from the socket, each stream through
// its phases with a deadline, the gates and the handlers on the handler threads (a few of one
// connection at once), the answers sent as the client's windows allow.
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/http/router.h"
#include "server/http/session.h"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

class Http2Session : public Session, public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(Stream&& stream, std::shared_ptr<Shared> listener, Slot slot)
      : stream_(std::move(stream)),
        listener_(std::move(listener)),
        slot_(std::move(slot)),
        sweep_(stream_.get_executor()) {}
  ~Http2Session() override {
    if (session_ != nullptr) nghttp2_session_del(session_);
    listener_->leave(this);
  }

  void run() override {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_max_deflate_dynamic_table_size(option, kH2DynamicTable);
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
    stream->header_bytes += namelen + valuelen + kH2FieldOverhead;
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
    const auto tick = std::clamp<std::chrono::milliseconds>(shortest / kH2SweepsPerDeadline, kH2SweepMin, kH2SweepMax);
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
  std::shared_ptr<Shared> listener_;
  Slot slot_;
  asio::steady_timer sweep_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<H2Stream>> streams_;
  std::array<std::uint8_t, kH2ReadBytes> in_{};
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

}  // namespace

std::shared_ptr<Session> http2_session(Stream&& stream, std::shared_ptr<Shared> server, Slot slot) {
  return std::make_shared<Http2Session>(std::move(stream), std::move(server), std::move(slot));
}

}  // namespace server::http
