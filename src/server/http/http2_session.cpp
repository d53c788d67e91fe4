// HTTP/2 on one TLS connection: nghttp2's server session fed from the socket, each stream through
// its phases with a deadline, the gates and the handlers on the handler threads (a few of one
// connection at once), the answers sent as the client's windows allow.
#include <nghttp2/nghttp2.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// Ranges of stream ids a client skipped that are remembered: clients open their streams one after
// another, so there is seldom even one.
constexpr std::size_t kH2SkippedRanges = 64;

class Http2Session : public Session, public std::enable_shared_from_this<Http2Session> {
 public:
  Http2Session(Stream&& stream, std::shared_ptr<ServerState> server, std::shared_ptr<ConnectionPlace> place)
      : stream_(std::move(stream)),
        server_(std::move(server)),
        place_(std::move(place)),
        sweep_(stream_.get_executor()),
        queue_(*server_->pool, server_->answers,
               {.running = server_->limits.h2_handlers,
                .queued = server_->limits.h2_streams,
                .answer_bytes = server_->limits.h2_answer_bytes}) {}
  ~Http2Session() override {
    if (session_ != nullptr) nghttp2_session_del(session_);
    server_->leave(this);
  }

  void run() override {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, on_begin_frame);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, on_frame_send);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_max_deflate_dynamic_table_size(option, kH2DynamicTable);
    nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, server_->limits.h2_streams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(server_->limits.h2_header_list)},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    // The deadlines are this session's own (see sweep), so the stream's timer stays off: one timer
    // shared by reads and writes cannot keep an idle time on reads and a deadline on each write.
    beast::get_lowest_layer(stream_).expires_never();
    write_directly();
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
      self->queue_.wake();  // requests still waiting for the handler threads are refused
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
    Serving,    // given to the handler threads, waiting for them or with its handler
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
    std::string kind;  // answer_kind of its request, once its header block has ended
    std::size_t header_bytes = 0;
    bool ended = false;          // the client has sent all it will send
    std::size_t held = 0;        // body bytes counted against the connection's budget
    Clock::time_point deadline;  // for each phase: its headers, its body, its handler, its answer
    Response response;
    std::size_t sent = 0;
    std::size_t unsent_owned = 0;  // answer bytes held in memory and not yet sent
    // Shared with the work queued for it, which never starts once the stream has ended.
    std::shared_ptr<HandlerQueue::Ticket> ticket = std::make_shared<HandlerQueue::Ticket>();
    HandlerQueue::Hold hold;  // what its answer holds of the budgets
    bool cut = false;         // reset by this side: nothing more of its answer is sent
  };

  // What a stream's work gives back to run on this connection, and what hands it over (once, from
  // any thread).
  using Done = std::function<void()>;
  using Finish = std::function<void(Done)>;

  const Limits& limits() const { return server_->limits; }
  static Http2Session& self_of(void* user) { return *static_cast<Http2Session*>(user); }
  bool too_large(const H2Stream& stream) const { return stream.header_bytes > limits().h2_header_list; }

  // A client opens its streams in increasing order (RFC 9113 §5.1.1): a HEADERS frame on an id it
  // skipped is a connection error. nghttp2 only ignores it, since it cannot tell such an id from
  // one of a stream that was opened and reset (where trailing HEADERS may still come), so the ids
  // skipped are kept here, as ranges.
  static int on_begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* user) {
    auto& self = self_of(user);
    const auto id = hd->stream_id;
    if (hd->type != NGHTTP2_HEADERS || id % 2 == 0 || self.ending_) return 0;
    if (id > self.newest_stream_) {
      if (id > self.newest_stream_ + 2) {
        if (self.skipped_.size() >= kH2SkippedRanges) self.skipped_.erase(self.skipped_.begin());
        self.skipped_.emplace_back(self.newest_stream_ + 2, id - 2);
      }
      self.newest_stream_ = id;
      return 0;
    }
    for (const auto& [first, last] : self.skipped_) {
      if (id >= first && id <= last) {
        self.go_away(NGHTTP2_PROTOCOL_ERROR, nghttp2_session_get_last_proc_stream_id(self.session_));
        break;
      }
    }
    return 0;
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& self = self_of(user);
    auto stream = std::make_unique<H2Stream>();
    stream->id = frame->hd.stream_id;
    stream->request = request_base(*self.place_);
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
    // Past the limit the block is still decoded (the header table depends on every field) but
    // nothing more of it is kept; it is answered 431 once it has ended.
    if (self.too_large(*stream)) return 0;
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
    // A stream being answered has no work left in the queue; any other may, which gives its place
    // back now.
    bool queued = true;
    if (auto* stream = self.find(id)) {
      self.buffered_ -= stream->held;
      stream->ticket->gone = true;
      queued = stream->phase != Phase::Answering;
    }
    self.streams_.erase(id);
    self.last_request_ = Clock::now();
    if (queued) self.queue_.wake();
    return 0;
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    // Whether ours or nghttp2's own (a body longer than declared, a frame on a closed stream),
    // except the server's refusals for its answer budgets.
    if (frame->hd.type != NGHTTP2_RST_STREAM) return 0;
    auto& self = self_of(user);
    if (self.budget_refusals_.erase(frame->hd.stream_id) == 0) ++self.resets_;
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length, std::uint32_t* flags,
                           nghttp2_data_source*, void* user) {
    auto& self = self_of(user);
    auto* stream = self.find(id);
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    if (stream->cut) return NGHTTP2_ERR_DEFERRED;  // its answer is gone; the reset ends it
    const auto body = stream->response.body_view();
    const auto n = std::min(length, body.size() - stream->sent);
    std::copy_n(body.data() + stream->sent, n, buf);
    stream->sent += n;
    const auto owned = std::min(n, stream->unsent_owned);
    stream->unsent_owned -= owned;
    if (stream->sent == body.size()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      // All of it is out of the answer's hands: nothing is held for it from now on, as a hold
      // of no bytes would.
      stream->hold.reset();
    } else {
      stream->hold.sent(owned);
    }
    return static_cast<ssize_t>(n);
  }

  H2Stream* find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  // A stream refused for the answer budgets: not the client's doing.
  void refuse_for_budget(H2Stream& stream) {
    budget_refusals_.insert(stream.id);
    reset(stream, NGHTTP2_REFUSED_STREAM);
  }

  // Drops what a stream holds and resets it; its close comes back through on_stream_close.
  void reset(H2Stream& stream, std::uint32_t code) {
    stream.phase = Phase::Refused;
    buffered_ -= stream.held;
    stream.held = 0;
    std::string().swap(stream.request.body);
    stream.ticket->gone = true;
    stream.cut = true;
    stream.response = Response{};
    stream.unsent_owned = 0;
    stream.hold.reset();
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, code);
  }

  // The header block is complete: the gates look at it before any of the body is kept.
  void on_request_head(H2Stream& stream) {
    if (too_large(stream)) {
      stream.request = Request{};
      stream.response = plain_text(431, "header fields too large");
      return answer(stream, Phase::Refused);
    }
    ++server_->requests_seen;
    stream.kind = answer_kind(stream.request);
    if (queue_.spent_for(stream.kind)) {
      // The client is not reading what it asked for: it gets no more until it does.
      return refuse_for_budget(stream);
    }
    stream.phase = Phase::Admitting;
    stream.deadline = Clock::now() + limits().body;
    if (stream.ended) return admit_and_serve(stream);
    Request head = stream.request;
    in_pool(stream, {}, [self = shared_from_this(), id = stream.id, head = std::move(head)](HandlerQueue::Hold) {
      auto admission = self->server_->router->admit(head);
      if (admission.device) self->place_->mark_paired();
      return [self, id, admission = std::move(admission)]() mutable { self->on_admitted(id, std::move(admission)); };
    });
  }

  // A request that ended with its headers: admitted and answered in one turn on the handler threads
  // when its answer's reservation can be made at once (a route that shares its answers may answer
  // after that turn, from another thread), or here when it waits on nothing. Until it is admitted it
  // holds only what its refusal would of the answer budget.
  void admit_and_serve(H2Stream& stream) {
    stream.phase = Phase::Serving;
    stream.deadline = Clock::now() + limits().body;
    const bool at_once = server_->router->answers_at_once(stream.request);
    // The stream keeps only its method (answered sets what the answer needs of it); its body is
    // empty, as the request ended with its headers.
    auto request = std::exchange(stream.request, Request{});
    stream.request.method = request.method;
    in_pool_later(
        stream, {},
        [self = shared_from_this(), id = stream.id, kind = stream.kind, request = std::move(request)](
            const Finish& finish, HandlerQueue::Hold hold) mutable {
          const auto& router = *self->server_->router;
          auto admission = router.admit(request);
          if (admission.device) self->place_->mark_paired();
          if (admission.refused) {
            hold.set(admission.refused->body.size(), false);
            return finish(self->answered(id, request, std::move(hold), true, std::move(*admission.refused)));
          }
          request.authenticated = std::move(admission.device);
          if (!hold.become(kind)) {
            // Its answer waits for room, in the connection's queue like any other.
            return finish([self, id, kind = std::move(kind), request = std::move(request)]() mutable {
              auto* stream = self->find(id);
              if (self->closed_ || stream == nullptr || stream->phase != Phase::Serving) return;
              self->in_pool_later(
                  *stream, std::move(kind),
                  [self, id, request = std::move(request)](const Finish& finish, HandlerQueue::Hold hold) {
                    self->serve_on(id, request, finish, std::move(hold));
                  },
                  true);
            });
          }
          self->serve_on(id, std::move(request), finish, std::move(hold));
        },
        false, at_once);
  }

  // On a handler thread: the answer to an admitted request whose reservation is made.
  void serve_on(std::int32_t id, Request request, const Finish& finish, HandlerQueue::Hold hold) {
    auto kept = std::make_shared<HandlerQueue::Hold>(std::move(hold));
    auto asked = std::make_shared<Request>(std::move(request));
    // A route that shares its answers may answer from another thread, after this one is back.
    server_->router->serve_async(*asked, [self = shared_from_this(), id, asked, finish, kept](Response response) {
      kept->set(asked->method == "HEAD" || response.static_body ? 0 : response.body.size(), response.status < 400);
      finish(self->answered(id, *asked, std::move(*kept), false, std::move(response)));
    });
  }

  // What gives a built answer to its stream, on this connection. Of the request it keeps what the
  // log of an undelivered answer shows.
  Done answered(std::int32_t id, const Request& asked, HandlerQueue::Hold hold, bool refused, Response response) {
    auto kept = std::make_shared<HandlerQueue::Hold>(std::move(hold));
    Request request;
    request.method = asked.method;
    request.target = asked.target;
    return [self = shared_from_this(), id, refused, request = std::move(request), kept,
            response = std::move(response)]() mutable {
      auto* stream = self->find(id);
      if (self->closed_ || stream == nullptr || stream->phase != Phase::Serving) {
        return log_undelivered(request, response.status);
      }
      stream->request.method = request.method == "HEAD" ? "HEAD" : "";
      stream->response = std::move(response);
      stream->hold = std::move(*kept);
      self->answer(*stream, refused ? Phase::Refused : Phase::Answering);
    };
  }

  void on_admitted(std::int32_t id, Router::Admission admission) {
    if (closed_) return;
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
    stream.deadline = Clock::now() + limits().body;
    auto request = std::make_shared<Request>(std::move(stream.request));
    stream.request = Request{};
    stream.request.method = request->method;
    stream.request.target = request->target;
    in_pool(
        stream, stream.kind,
        [self = shared_from_this(), id = stream.id, request](HandlerQueue::Hold hold) {
          auto response = self->server_->router->serve(*request);
          hold.set(request->method == "HEAD" || response.static_body ? 0 : response.body.size(), response.status < 400);
          std::string().swap(request->body);
          auto kept = std::make_shared<HandlerQueue::Hold>(std::move(hold));
          return [self, id, request, kept, response = std::move(response)]() mutable {
            auto* stream = self->find(id);
            if (self->closed_ || stream == nullptr || stream->phase != Phase::Serving) {
              return log_undelivered(*request, response.status);
            }
            // The body has been read by its handler (a stream that ended before gave its share back).
            self->buffered_ -= std::exchange(stream->held, 0);
            stream->request.method = request->method == "HEAD" ? "HEAD" : "";
            stream->response = std::move(response);
            stream->hold = std::move(*kept);
            self->answer(*stream, Phase::Answering);
          };
        },
        true);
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
    if (with_body && !stream.response.static_body) stream.unsent_owned = stream.response.body.size();
    nghttp2_submit_response(session_, stream.id, nv.data(), nv.size(), with_body ? &provider : nullptr);
    // Within nghttp2's reading, the read's own flush sends it, with whatever else that read made.
    if (!receiving_) flush();
  }

  // Runs `work` on the handler threads and what it gives back on this connection, through the
  // connection's queue: at most h2_handlers of one connection are there at once, and the work of
  // a stream that has ended meanwhile never starts. What the queue drops is refused.
  void in_pool(H2Stream& stream, std::string kind, std::function<Done(HandlerQueue::Hold)> work, bool continues = false) {
    in_pool_later(
        stream, std::move(kind),
        [work = std::move(work)](const Finish& finish, HandlerQueue::Hold hold) { finish(work(std::move(hold))); },
        continues);
  }
  // The same for work that may finish after it has given its thread back: `finish` takes what is
  // to run on this connection, once, from any thread. Only the thread counts against h2_handlers.
  // `at_once`: work that waits on nothing, run on this thread when it may start now.
  void in_pool_later(H2Stream& stream, std::string kind, std::function<void(const Finish&, HandlerQueue::Hold)> work,
                     bool continues = false, bool at_once = false) {
    HandlerQueue::Task task;
    task.continues = continues;
    task.ticket = stream.ticket;
    task.kind = std::move(kind);
    task.run = [self = shared_from_this(), work = std::move(work)](HandlerQueue::Hold hold) {
      const Finish finish = [self](Done done) {
        if (OnThisThread::is(self.get())) {
          // Work that ran within queue_.post on this connection's thread: taken up as soon as
          // post returns, without a turn of the loop.
          self->done_here_.push_back(std::move(done));
          return;
        }
        asio::post(self->stream_.get_executor(), [self, done = std::move(done)] {
          // A connection closed meanwhile: `done` still runs its course on a stream it cannot find.
          if (!done) return;
          done();
          if (!self->closed_) self->flush();
        });
      };
      work(finish, std::move(hold));
    };
    task.dropped = [self = shared_from_this(), id = stream.id](HandlerQueue::Drop reason) {
      asio::post(self->stream_.get_executor(), [self, id, reason] { self->on_dropped(id, reason); });
    };
    bool ran_here = false;
    bool queued = false;
    {
      const OnThisThread here(at_once ? this : nullptr);
      queued = queue_.post(std::move(task), at_once ? &ran_here : nullptr);
    }
    if (!queued) return reset(stream, NGHTTP2_REFUSED_STREAM);
    if (done_here_.empty()) return;
    // From here `stream` may be gone, once its answer has been sent.
    for (auto& done : std::exchange(done_here_, {})) {
      if (done) done();
    }
    if (!receiving_ && !closed_) flush();
  }

  // Work the queue will not run: a stream still open is told it was not served, so its client
  // may ask again.
  void on_dropped(std::int32_t id, HandlerQueue::Drop reason) {
    if (closed_ || reason == HandlerQueue::Drop::Gone) return;
    auto* stream = find(id);
    if (stream == nullptr || stream->phase == Phase::Refused) return;
    if (reason == HandlerQueue::Drop::Budget) {
      refuse_for_budget(*stream);
    } else {
      reset(*stream, NGHTTP2_REFUSED_STREAM);
    }
    flush();
  }

  void read() {
    stream_.async_read_some(asio::buffer(in_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec || self->closed_) return self->close_now_here();
      self->receiving_ = true;
      const auto fed = nghttp2_session_mem_recv(self->session_, self->in_.data(), n);
      self->receiving_ = false;
      if (fed < 0) {
        // nghttp2 gives up on the client: it sends faster than it takes what must be answered
        // (PINGs, SETTINGS, resets), or it does not speak HTTP/2 at all.
        const auto code = fed == NGHTTP2_ERR_FLOODED            ? NGHTTP2_ENHANCE_YOUR_CALM
                          : fed == NGHTTP2_ERR_BAD_CLIENT_MAGIC ? NGHTTP2_PROTOCOL_ERROR
                                                                : NGHTTP2_INTERNAL_ERROR;
        return self->go_away(code, nghttp2_session_get_last_proc_stream_id(self->session_));
      }
      self->flush();
      if (nghttp2_session_want_read(self->session_) != 0) self->read();
    });
  }

  void flush() {
    while (!writing_ && !closed_) {
      if (resets_ > limits().h2_resets && !calmed_) {
        // A client that makes this side reset stream after stream is spending what others need.
        calmed_ = true;
        nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
      }
      out_.clear();
      const std::uint8_t* data = nullptr;
      ssize_t n = 0;
      while (out_.size() < kH2WriteBytes && (n = nghttp2_session_mem_send(session_, &data)) > 0) {
        out_.append(reinterpret_cast<const char*>(data), n);
      }
      if (n < 0) return close_now_here();
      if (out_.empty()) {
        if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) close_now_here();
        return;
      }
      if (direct_ == nullptr) {
        writing_ = true;
        write_deadline_ = Clock::now() + limits().body;
        asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->writing_ = false;
          if (ec) return self->close_now_here();
          self->flush();
        });
        return;
      }
      // Encrypted straight to the socket (see write_directly): what it does not take now waits in
      // unsent_, and nothing more is taken from nghttp2 until that has gone.
      for (std::size_t done = 0; done < out_.size();) {
        const int wrote = SSL_write(stream_.native_handle(), out_.data() + done,
                                    static_cast<int>(std::min<std::size_t>(out_.size() - done, 1 << 20)));
        if (wrote <= 0 || send_failed_) return close_now_here();
        done += static_cast<std::size_t>(wrote);
      }
    }
  }

  // After the handshake the TLS records this side writes go to the socket from here, through a
  // BIO of this session's own, instead of through the stream's memory BIO and its asynchronous
  // write: an answer is sent within the turn that made it, with one copy less and no completion to
  // wait for. Reads keep going through the stream. Left as it was when the handshake left output
  // in the stream's BIO, which only the stream can send.
  void write_directly() {
    SSL* ssl = stream_.native_handle();
    if (BIO_ctrl_wpending(SSL_get_wbio(ssl)) != 0) return;
    static BIO_METHOD* const method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kivo h2 socket");
      BIO_meth_set_write(m, [](BIO* bio, const char* data, int length) {
        static_cast<Http2Session*>(BIO_get_data(bio))->send_now(data, static_cast<std::size_t>(length));
        return length;
      });
      BIO_meth_set_ctrl(m, [](BIO*, int cmd, long, void*) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
      BIO_meth_set_create(m, [](BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
      });
      return m;
    }();
    if (method == nullptr) return;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return;
    BIO_set_data(bio, this);
    SSL_set0_wbio(ssl, bio);  // the stream's BIO stays the read side
    direct_ = bio;
  }

  // What the TLS layer writes (answers, and what its reading answers itself): to the socket at
  // once, the rest into unsent_ with a wait for the socket to take more. The write deadline runs
  // while anything waits there. It never fails the TLS layer: a socket that errs closes the
  // connection at the next flush (send_failed_).
  void send_now(const char* data, std::size_t length) {
    if (closed_ || send_failed_) return;
    if (unsent_.empty()) {
      const auto sent = send_some(data, length);
      if (!sent) {
        send_failed_ = true;
        return;
      }
      data += *sent;
      length -= *sent;
      if (length == 0) return;
    }
    unsent_.append(data, length);
    if (!writing_) {
      writing_ = true;
      write_deadline_ = Clock::now() + limits().body;
      await_socket();
    }
  }

  // What the socket takes of `data` now, without waiting: none when it is full; nothing when it
  // has failed.
  std::optional<std::size_t> send_some(const char* data, std::size_t length) {
    const auto fd = beast::get_lowest_layer(stream_).socket().native_handle();
    ssize_t sent = 0;
    do {
      sent = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
  }

  void await_socket() {
    beast::get_lowest_layer(stream_).socket().async_wait(
        tcp::socket::wait_write, [self = shared_from_this()](boost::system::error_code ec) {
          if (self->closed_) return;
          if (ec) return self->close_now_here();
          const auto sent = self->send_some(self->unsent_.data(), self->unsent_.size());
          if (!sent) return self->close_now_here();
          self->unsent_.erase(0, *sent);
          if (!self->unsent_.empty()) return self->await_socket();
          std::string().swap(self->unsent_);
          self->writing_ = false;
          self->flush();
        });
  }

  // Ends the connection with a GOAWAY that tells the client why and which of its streams were
  // taken (those up to `last_stream_id`). Nothing it sends is read any more; the connection closes
  // once the GOAWAY is out, or after kTlsCloseTime when the client does not take it.
  void go_away(std::uint32_t code, std::int32_t last_stream_id) {
    if (closed_ || ending_) return;
    ending_ = true;
    end_by_ = Clock::now() + kTlsCloseTime;
    nghttp2_session_terminate_session2(session_, last_stream_id, code);
    flush();
  }

  // The deadlines, looked at a few times within the shortest of them.
  void arm_sweep() {
    sweep_.expires_after(sweep_tick(limits()));
    sweep_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closed_) return;
      self->sweep();
      if (!self->closed_) self->arm_sweep();
    });
  }

  void sweep() {
    const auto now = Clock::now();
    if (ending_) {
      if (now >= end_by_) close_now_here();
      return;
    }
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
          // It is the newest stream (blocks do not interleave) and was never taken; the ones
          // before it were.
          return go_away(NGHTTP2_PROTOCOL_ERROR, std::max(stream->id - 2, 0));
        case Phase::Admitting:
        case Phase::Body:
          if (!stream->ended) reset(*stream, NGHTTP2_CANCEL);
          break;
        case Phase::Refused:
          if (!stream->ended) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_CANCEL);
          stream->ended = true;
          break;
        case Phase::Answering:
          // From the answer's first byte: a reader that takes a byte now and then gains no time.
          reset(*stream, NGHTTP2_CANCEL);
          break;
        case Phase::Serving:
          // Still waiting for the threads: never served, so it may be asked again. With its
          // handler: the answer, when it comes, goes to the log.
          reset(*stream, stream->ticket->started ? NGHTTP2_INTERNAL_ERROR : NGHTTP2_REFUSED_STREAM);
          break;
      }
    }
    flush();
  }

  void close_now_here() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    sweep_.cancel();
    for (auto& [id, stream] : streams_) stream->ticket->gone = true;
    queue_.close();  // the work waiting there holds this session
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close();
  }

  Stream stream_;
  std::shared_ptr<ServerState> server_;
  std::shared_ptr<ConnectionPlace> place_;
  asio::steady_timer sweep_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<H2Stream>> streams_;
  std::array<std::uint8_t, kH2ReadBytes> in_{};
  std::string out_;
  bool writing_ = false;   // a write is under way: the stream's, or unsent_ waiting for the socket
  BIO* direct_ = nullptr;  // this session's own write BIO, owned by the TLS layer (write_directly)
  std::string unsent_;     // TLS records written directly that the socket has not taken yet
  bool send_failed_ = false;
  bool closed_ = false;
  bool going_away_ = false;
  bool ending_ = false;  // a GOAWAY that ends the connection has been given (go_away)
  Clock::time_point end_by_;
  Clock::time_point write_deadline_;
  Clock::time_point last_request_;                              // the last stream opened or closed; PINGs do not count
  std::size_t buffered_ = 0;                                    // request body bytes held, all streams (h2_request_bytes)
  std::size_t resets_ = 0;                                      // streams this side has reset (h2_resets)
  std::set<std::int32_t> budget_refusals_;                      // streams refused for the budgets, their reset not sent yet
  std::int32_t newest_stream_ = -1;                             // the highest stream id the client has begun HEADERS on
  std::vector<std::pair<std::int32_t, std::int32_t>> skipped_;  // ids below it never opened, as ranges
  bool calmed_ = false;
  bool receiving_ = false;       // within nghttp2_session_mem_recv, whose callbacks must not send
  std::vector<Done> done_here_;  // what work run at once on this thread gave back (in_pool_later)
  HandlerQueue queue_;
};

}  // namespace

std::shared_ptr<Session> http2_session(Stream&& stream, std::shared_ptr<ServerState> server,
                                       std::shared_ptr<ConnectionPlace> place) {
  return std::make_shared<Http2Session>(std::move(stream), std::move(server), std::move(place));
}

}  // namespace server::http
