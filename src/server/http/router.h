// The application router that the listener serves: the API under /api/v1 merged with the panel's
// files. Both protocol adapters call it with the same protocol-neutral request, and tests call it
// in-process with a request they build (any peer address).
//
// The gates run on a request's headers alone (Router::admit), before its body is read or kept:
// a request they refuse never has its body buffered. Every request passes, from the outside in:
//   1. the body limit: a declared Content-Length over http::kBodyLimit is answered 413
//      "length limit exceeded" (plain text) before anything else;
//   2. the peer guard: a peer outside the local network gets 403 on every path, unknown ones too;
//   3. routing: /api/v1/... goes to the API (authentication, then the method check, then the path
//      id and the query), the five panel paths to their files; anything else is 404 with no body;
//      steps 1, 2 and the authentication are the admission, taken on the headers;
//   4. HEAD answers as GET; the adapter sends the headers (with the GET length) and no body.
#pragma once

#include <functional>

#include "server/api/api.h"
#include "server/http/message.h"

namespace server::http {

// What an answer's size is remembered by (see AnswerBudget): the route the request is for, as the
// route table writes it ("GET /api/v1/phones/{id}", whatever the id), a panel file's path, and the
// empty kind for everything else (unknown paths and methods alike, whose answer is a refusal), so
// that a client cannot make up kinds of its own. A HEAD request is a kind of its own: its answer
// has no body.
std::string answer_kind(const Request& request);

class Router {
 public:
  explicit Router(api::ApiState state) : state_(std::move(state)) {}

  // What the gates decide on a request's headers (its body not read yet).
  struct Admission {
    std::optional<Response> refused;               // the answer to give at once; the body is never read
    bool close = false;                            // close the connection after that answer (a refused peer)
    std::optional<Request::Authenticated> device;  // set for a protected API route
  };
  // Runs the body limit, the peer guard and a protected route's authentication, in that order,
  // on the headers alone. May wait on the database (the token lookup). Never throws.
  Admission admit(const Request& head) const;

  // Answers a request admitted with `admitted`, its body read. Never throws. A HEAD request gets
  // the GET answer; the adapter sends its headers only.
  Response serve(const Request& request, const Admission& admitted) const;
  // Admission and answer in one, for a request whose body is at hand.
  Response serve(const Request& request) const;
  // The answer to a request already admitted (its device in `request.authenticated`), handed to
  // `respond` exactly once: at once, or later from another thread for a route that shares its
  // answers (api::Route::shared_answer), so the caller's thread is not held while it waits.
  void serve_async(const Request& request, std::function<void(Response)> respond) const;

  // The gates and the answer for `head` wait on nothing (no token lookup, no database): a route
  // marked api::Route::at_once, a panel file, a path nothing serves. Such a request may be
  // answered on its connection's own thread.
  bool answers_at_once(const Request& head) const;

  const api::ApiState& state() const { return state_; }

 private:
  api::ApiState state_;
};

}  // namespace server::http
