#include "server/http/router.h"

#include <exception>

#include "server/auth/auth.h"
#include "server/panel/panel.h"

namespace server::http {

namespace {

constexpr std::string_view kApiPrefix = "/api/v1";

Response route(const api::ApiState& state, const Request& request) {
  if (request.content_length && *request.content_length > kBodyLimit) return plain_text(413, "length limit exceeded");

  // Paths are matched as sent; the query is read only by the routes that use one, so a query
  // another route ignores can never make it fail.
  const std::string_view target = request.target;
  const auto mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  if (auto refused = auth::guard_peer(request, path)) return std::move(*refused);
  if (path.starts_with(kApiPrefix) && (path.size() == kApiPrefix.size() || path[kApiPrefix.size()] == '/')) {
    return api::serve(state, request, path.substr(kApiPrefix.size()), query);
  }
  if (auto file = panel::serve(request, path)) return std::move(*file);
  return empty(404);
}

}  // namespace

Response Router::serve(const Request& request) const {
  try {
    return route(state_, request);
  } catch (const std::exception& failure) {
    return api::error_response({failure.what(), 500});
  }
}

}  // namespace server::http
