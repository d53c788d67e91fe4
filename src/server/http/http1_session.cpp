// HTTP/1.1 on one TLS connection: one request at a time, its headers parsed as they come, the
// gates and the handler on the handler threads, the answer written back here.
#include <poll.h>
#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/http/router.h"
#include "server/http/session.h"

namespace server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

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
    if (colon == std::string_view::npos || !beast::iequals(line.substr(0, colon), "authorization")) continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    values.emplace_back(value);
  }
  return values;
}

// What a request's framing fields make of it, judged on its header alone (RFC 9112 §3.2, §6.1,
// §6.3). A Transfer-Encoding whose last coding is not chunked leaves the body's end unknown: what
// the client sends after the header would be read as the next request, so it is refused and the
// connection closed. Only chunked is decoded here; any other coding before it is not implemented.
struct Framing {
  std::uint16_t refused = 0;  // the status to answer before closing, or 0
  bool close_after = false;   // served, but the connection is not reused after it
};

Framing framing_of(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  const auto hosts = header.count(bhttp::field::host);
  if (hosts > 1 || (header.version() >= 11 && hosts == 0)) return {.refused = 400};
  if (header.count(bhttp::field::transfer_encoding) == 0) return {};

  std::vector<std::string> codings;
  for (const auto& field : header) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    std::string_view list = field.value();
    while (!list.empty()) {
      const auto comma = list.find(',');
      auto coding = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
      if (!coding.empty()) codings.push_back(lower(coding));
    }
  }
  // The parser must have taken the body as chunked too, or its end would still be unknown.
  if (codings.empty() || codings.back() != "chunked" || !parser.chunked()) return {.refused = 400};
  if (std::count(codings.begin(), codings.end(), "chunked") > 1) return {.refused = 400};
  if (codings.size() > 1) return {.refused = 501};
  // An HTTP/1.0 recipient may not know the coding at all, so the framing is not trusted beyond
  // this one request.
  return {.close_after = header.version() < 11};
}

// The target as the router reads it: origin-form as sent, and the absolute-form a client may send
// ("https://host:port/api/v1/ping?x=1", which a server must accept) as its path and query. Any other
// form is left as sent; the router finds nothing at it.
std::string origin_form(std::string_view target) {
  if (target.starts_with('/')) return std::string(target);
  const auto uri = boost::urls::parse_absolute_uri(target);
  if (!uri || !uri->has_authority() || uri->has_userinfo() ||
      (uri->scheme_id() != boost::urls::scheme::https && uri->scheme_id() != boost::urls::scheme::http)) {
    return std::string(target);
  }
  std::string origin = uri->encoded_path().empty() ? "/" : std::string(uri->encoded_path());
  if (uri->has_query()) origin += "?" + std::string(uri->encoded_query());
  return origin;
}

class Http1Session : public Session, public std::enable_shared_from_this<Http1Session> {
 public:
  Http1Session(Stream&& stream, std::shared_ptr<ServerState> server, std::shared_ptr<ConnectionPlace> place)
      : stream_(std::move(stream)),
        server_(std::move(server)),
        place_(std::move(place)),
        // One request at a time: the one being written is all a connection holds of the budget.
        queue_(*server_->pool, server_->answers, {.running = 1, .queued = 1, .answer_bytes = 0}) {}
  ~Http1Session() override { server_->leave(this); }

  void run() override {
    // The deadlines are this session's own (see arm_sweep): the stream's timer, which the handshake
    // used, stays off from here on.
    beast::get_lowest_layer(stream_).expires_never();
    arm_sweep();
    next();
  }

  void drain() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->draining_ = true;
      if (!self->busy_) return self->close_now_here();
      self->queue_.wake();  // a request still waiting for the handler threads is dropped
    });
  }
  void close_now() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now_here(); });
  }

 private:
  const Limits& limits() const { return server_->limits; }

  void close_now_here() {
    if (closed_) return;
    closed_ = true;
    sweep_.cancel();
    hangup_.cancel();
    pause_.cancel();
    ticket_->gone = true;
    queue_.close();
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
    hangup_.cancel();
    if (watching_) {
      // The read left pending while the last request was handled is the idle read: what it
      // brings is the next request. When the next one is here already (pipelined), that read is
      // ended first, for the header to be parsed now.
      waiting_ = true;
      if (buffer_.size() > 0) return beast::get_lowest_layer(stream_).cancel();
      deadline_ = Clock::now() + limits().idle;
      return;
    }
    if (buffer_.size() > 0) return read_header();
    // Idle between requests: the longer keep-alive wait, then the header time from the first byte.
    deadline_ = Clock::now() + limits().idle;
    stream_.async_read_some(buffer_.prepare(kHttp1ReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close_now_here();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    busy_ = true;
    deadline_ = Clock::now() + limits().header;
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
    stream_.async_read_some(buffer_.prepare(kHttp1ReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->on_header(ec);
                              self->buffer_.commit(n);
                              self->parse_header();
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) return send_plain(431, "header fields too large");
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
        ec == asio::error::operation_aborted) {
      return close_now_here();
    }
    if (ec) return send_plain(400, "bad request");
    const auto framing = framing_of(*parser_);
    if (framing.refused != 0)
      return send_plain(framing.refused, framing.refused == 501 ? "not implemented" : "bad request");
    close_after_ = framing.close_after;

    auto& header = parser_->get();
    request_ = request_base(*place_);
    request_.method = std::string(header.method_string());
    request_.target = origin_form(header.target());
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
    ++server_->requests_seen;

    // The gates look at the headers on the handler threads (the token lookup waits on the
    // database); a body is not read meanwhile. Until they have, the request holds only what its
    // refusal would of the answer budget. A request without a body is answered in the same turn
    // there when its answer's reservation can be made at once, while the connection is watched
    // for its client's close. One that waits on nothing is answered here, at once, when its
    // connection's queue lets it start.
    ticket_ = std::make_shared<HandlerQueue::Ticket>();
    const bool whole = parser_->is_done();
    const bool at_once = whole && server_->router->answers_at_once(request_);
    const OnThisThread here(this);
    const bool ran_here = to_handlers(
        {},
        [self = shared_from_this(), whole](HandlerQueue::Hold hold) {
          const auto& router = *self->server_->router;
          auto admission = router.admit(self->request_);
          if (admission.device) self->place_->mark_paired();
          if (whole && !admission.refused) {
            self->request_.authenticated = std::move(admission.device);
            if (hold.become(answer_kind(self->request_))) {
              // Admitted just now: the gates are not run a second time.
              return self->answer_on_io(router.serve(self->request_, Router::Admission{}), false, std::move(hold));
            }
            // Its answer waits for room, in the connection's queue like any other.
            return asio::post(self->stream_.get_executor(), [self] {
              if (!self->closed_) self->dispatch(false);
            });
          }
          asio::post(self->stream_.get_executor(),
                     [self, admission = std::move(admission)]() mutable { self->on_admitted(std::move(admission)); });
        },
        false, at_once);
    // Answered already: nothing is left to wait for that the client's close would call off.
    if (whole && !ran_here) watch();
  }

  // Gives `work` to the handler threads through the connection's queue. It never starts once the
  // connection has been closed; one the queue drops (the server stops, or its answers would not
  // fit the server's budget) is answered 503 while the connection is open. `at_once`: work that
  // waits on nothing, run on this thread when it may start now; true when it did.
  bool to_handlers(std::string kind, std::function<void(HandlerQueue::Hold)> work, bool continues = false,
                   bool at_once = false) {
    HandlerQueue::Task task;
    task.run = std::move(work);
    task.continues = continues;
    task.ticket = ticket_;
    task.kind = std::move(kind);
    task.dropped = [self = shared_from_this()](HandlerQueue::Drop reason) {
      asio::post(self->stream_.get_executor(), [self, reason] { self->on_dropped(reason); });
    };
    bool ran_here = false;
    if (!queue_.post(std::move(task), at_once ? &ran_here : nullptr)) close_now_here();
    return ran_here;
  }

  void on_dropped(HandlerQueue::Drop reason) {
    if (closed_) return;
    if (reason == HandlerQueue::Drop::Gone) return close_now_here();
    // Not served, so a client may send it again: nothing of it has been done.
    const auto version = parser_ ? parser_->get().version() : 11;
    request_ = Request{};
    response_ = plain_text(503, "service unavailable");
    response_.set_header("Retry-After", "1");
    send(false, false, version);
  }

  void on_admitted(Router::Admission admission) {
    auto& header = parser_->get();
    if (admission.refused) {
      // The body is never read: the connection cannot be reused after it, nor after a refused peer.
      response_ = std::move(*admission.refused);
      const bool keep = !admission.close && parser_->is_done() && reusable();
      pause_after_ = response_.status == 401;
      return send(request_.method == "HEAD", keep, header.version());
    }
    request_.authenticated = std::move(admission.device);
    parser_->body_limit(kBodyLimit);
    if (parser_->is_done()) return dispatch(false);

    auto expect = header[bhttp::field::expect];
    if (beast::iequals(expect, "100-continue")) {
      // Only now that the declared length is known to fit does the client get to send the body.
      auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, header.version());
      deadline_ = Clock::now() + limits().body;
      bhttp::async_write(stream_, *interim, [self = shared_from_this(), interim](beast::error_code wec, std::size_t) {
        if (wec) return self->close_now_here();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    deadline_ = Clock::now() + limits().body;
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == bhttp::error::body_limit) {
        self->request_.body = std::move(self->parser_->get().body());
        self->request_.body_incomplete = true;
        return self->dispatch(true);
      }
      if (ec && (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
                 ec.category() != bhttp::make_error_code(bhttp::error::bad_chunk).category())) {
        return self->close_now_here();
      }
      // A body that breaks its own framing (a chunk size that overflows, a chunk without its line
      // end): the client is told, and nothing after it can be read as a request.
      if (ec) return self->send_plain(400, "bad request");
      self->request_.body = std::move(self->parser_->get().body());
      self->dispatch(false);
    });
  }

  void dispatch(bool close_after) {
    to_handlers(
        answer_kind(request_),
        [self = shared_from_this(), close_after](HandlerQueue::Hold hold) {
          self->answer_on_io(self->server_->router->serve(self->request_), close_after, std::move(hold));
        },
        true);
    watch();
  }

  // While a request read whole waits for or runs in its handler, a read stays pending, so that a
  // client that closes meanwhile is noticed: its work still queued is dropped before it starts,
  // and what a running handler books is not kept. What the reads bring is the next requests
  // (pipelined), kept for their turn, up to kHttp1ReadAhead; past that the socket itself is
  // looked at for the client's close (watch_hangup).
  void watch() {
    if (closed_ || watching_) return;
    if (buffer_.size() >= kHttp1ReadAhead) return watch_hangup();
    watching_ = true;
    // No deadline while the handler takes its time; the answer's write sets its own.
    deadline_ = Clock::time_point::max();
    stream_.async_read_some(buffer_.prepare(kHttp1ReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->watching_ = false;
                              if (self->closed_) return;
                              if (!ec) self->buffer_.commit(n);
                              if (self->finishing_) return self->finish();
                              if (std::exchange(self->waiting_, false)) {
                                return ec && ec != asio::error::operation_aborted ? self->close_now_here() : self->next();
                              }
                              if (ec) return self->close_now_here();
                              self->watch();
                            });
  }

  // The read-ahead is full: the client's close (a FIN, or a reset) is seen on the socket without
  // reading, a few times a second, until the request in hand has been answered.
  void watch_hangup() {
    hangup_.expires_after(kHttp1HangupLook);
    hangup_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closed_ || !self->busy_) return;
      pollfd look{beast::get_lowest_layer(self->stream_).socket().native_handle(), POLLRDHUP, 0};
      if (::poll(&look, 1, 0) > 0 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        return self->close_now_here();
      }
      self->watch_hangup();
    });
  }

  // From the handler threads: sends the answer on the connection's own strand. The answer holds
  // its size of the server's budget until it has been written.
  // An answer built on the connection's own thread (a request that waits on nothing) is written
  // at once: a turn of the loop in between would only add to its latency.
  void answer_on_io(Response response, bool close_after, HandlerQueue::Hold hold) {
    hold.set(response.static_body ? 0 : response.body.size(), response.status < 400);
    if (OnThisThread::is(this)) return write_answer(std::move(response), close_after, std::move(hold));
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), close_after, response = std::move(response), hold = std::move(hold)]() mutable {
                 self->write_answer(std::move(response), close_after, std::move(hold));
               });
  }

  void write_answer(Response response, bool close_after, HandlerQueue::Hold hold) {
    if (closed_) return log_undelivered(request_, response.status);
    hold_ = std::move(hold);
    response_ = std::move(response);
    const bool head = request_.method == "HEAD";
    const bool keep = !close_after && reusable();
    send(head, keep, parser_->get().version());
  }

  // The connection may take another request after the one in hand.
  bool reusable() const { return !draining_ && !close_after_ && parser_->keep_alive(); }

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
    deadline_ = Clock::now() + limits().body;
    bhttp::async_write(stream_, *out_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      if (ec) log_undelivered(self->request_, self->response_.status);
      self->hold_.reset();
      self->response_ = Response{};
      if (self->closed_) return;
      if (ec || !keep) {
        self->busy_ = true;
        return self->finish();
      }
      if (std::exchange(self->pause_after_, false)) return self->pause_then_next();
      self->next();
    });
  }

  // A refusal for the token: the connection waits (between requests, so a stop closes it at once)
  // before its next request is read. See kRefusalPause.
  void pause_then_next() {
    busy_ = false;
    hangup_.cancel();
    deadline_ = Clock::time_point::max();
    pause_.expires_after(limits().refusal_pause);
    pause_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && !self->closed_) self->next();
    });
  }

  void finish() {
    if (watching_) {
      // The TLS close reads as well: the pending read is ended first, and the close follows it.
      finishing_ = true;
      return beast::get_lowest_layer(stream_).cancel();
    }
    finishing_ = false;
    deadline_ = Clock::now() + kTlsCloseTime;
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->close_now_here(); });
  }

  // The deadline of the phase in hand, looked at a few times within the shortest of them: past it,
  // the connection is closed, as every phase's timeout does (a write's answer goes to the log).
  void arm_sweep() {
    sweep_.expires_after(sweep_tick(limits()));
    sweep_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closed_) return;
      if (Clock::now() >= self->deadline_) return self->close_now_here();
      self->arm_sweep();
    });
  }

  Stream stream_;
  std::shared_ptr<ServerState> server_;
  std::shared_ptr<ConnectionPlace> place_;
  beast::flat_buffer buffer_;
  std::string raw_head_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  Response response_;
  std::optional<bhttp::response<bhttp::span_body<const char>>> out_;
  bool busy_ = false;
  bool draining_ = false;
  bool close_after_ = false;  // the request in hand's framing forbids reusing the connection
  bool watching_ = false;     // a read is pending while the request is handled (watch)
  bool waiting_ = false;      // that read was cancelled for the idle read of the next request
  bool finishing_ = false;    // that read was cancelled for the TLS close
  bool pause_after_ = false;  // the answer being written refuses the request's token
  bool closed_ = false;
  HandlerQueue queue_;
  // The request at the handler threads: marked gone when the connection closes.
  std::shared_ptr<HandlerQueue::Ticket> ticket_ = std::make_shared<HandlerQueue::Ticket>();
  HandlerQueue::Hold hold_;  // the answer being written
  // The phase's deadline (see arm_sweep): idle between requests, the header time from a request's
  // first byte, the body time for its body and for each write, none while its handler runs.
  Clock::time_point deadline_ = Clock::time_point::max();
  asio::steady_timer sweep_{stream_.get_executor()};
  asio::steady_timer hangup_{stream_.get_executor()};  // see watch_hangup
  asio::steady_timer pause_{stream_.get_executor()};   // see pause_then_next
};

}  // namespace

std::shared_ptr<Session> http1_session(Stream&& stream, std::shared_ptr<ServerState> server,
                                       std::shared_ptr<ConnectionPlace> place) {
  return std::make_shared<Http1Session>(std::move(stream), std::move(server), std::move(place));
}

}  // namespace server::http
