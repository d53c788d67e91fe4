// The application router that the listener serves: the API under /api/v1 merged with the panel's
// files. Both protocol adapters call it with the same protocol-neutral request, and tests call it
// in-process with a request they build (any peer address).
//
// Every request passes, from the outside in:
//   1. the body limit: a declared Content-Length over http::kBodyLimit is answered 413
//      "length limit exceeded" (plain text) before anything else;
//   2. the peer guard: a peer outside the local network gets 403 on every path, unknown ones too;
//   3. routing: /api/v1/... goes to the API (authentication, then the method check, then the path
//      id and the query), the five panel paths to their files; anything else is 404 with no body;
//   4. HEAD answers as GET; the adapter sends the headers (with the GET length) and no body.
#pragma once

#include "server/api/api.h"
#include "server/http/message.h"

namespace server::http {

class Router {
 public:
  explicit Router(api::ApiState state) : state_(std::move(state)) {}

  // Never throws. A HEAD request gets the GET answer; the adapter sends its headers only.
  Response serve(const Request& request) const;

  const api::ApiState& state() const { return state_; }

 private:
  api::ApiState state_;
};

}  // namespace server::http
