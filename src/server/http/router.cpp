/*
 * Decides how a request is answered, in two steps. Admission looks at the headers alone and yields
 * a finished refusal or, for a protected API route, the device found. Serving then returns that
 * refusal or passes the request to the API, the panel files or an empty 404. An exception in
 * either step is turned into an error response.
 */
#include "server/http/router.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/auth/auth.h"
#include "server/panel/panel.h"

namespace server::http {

namespace {

constexpr std::string_view kApiPrefix = "/api/v1";

// Paths are matched as sent; the query is read only by the routes that use one, so a query
// another route ignores can never make it fail.
struct Target {
  std::string_view path;
  std::string_view query;
};

Target split(std::string_view target) {
  const auto mark = target.find('?');
  // Without a '?' `mark` is npos, and npos + 1 wraps to 0, which would make the whole target the
  // query. "/api/v1/phones?tab=all" splits into "/api/v1/phones" and "tab=all".
  return {target.substr(0, mark), mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1)};
}

bool is_api(std::string_view path) {
  // The prefix must end the path or be followed by a slash, so "/api/v1/phones" is an API path but
  // "/api/v10" is not.
  return path.starts_with(kApiPrefix) && (path.size() == kApiPrefix.size() || path[kApiPrefix.size()] == '/');
}

Router::Admission admission_of(const api::ApiState& state, const Request& head) {
  Router::Admission admission;
  if (head.content_length && *head.content_length > kBodyLimit) {
    admission.refused = plain_text(413, "length limit exceeded");
    return admission;
  }
  const auto [path, query] = split(head.target);
  if (auto refused = auth::guard_peer(head, path)) {
    admission.refused = std::move(*refused);
    admission.close = true;
    return admission;
  }
  if (!is_api(path)) return admission;
  const auto found = api::match(path.substr(kApiPrefix.size()));
  // An unknown path or an unprotected route is admitted without a device and left to serving. The
  // first route's access decides for all methods on the path.
  if (found.routes.empty() || found.routes.front()->access != api::Access::Protected) return admission;
  auto device = auth::require_auth(state, head);
  if (auto* error = std::get_if<api::ApiError>(&device)) {
    admission.refused = api::error_response(*error);
    return admission;
  }
  auto& found_device = std::get<api::Device>(device);
  admission.device = Request::Authenticated{found_device.id, std::move(found_device.name)};
  return admission;
}

Response route(const api::ApiState& state, const Request& request) {
  const auto [path, query] = split(request.target);
  if (is_api(path)) return api::serve(state, request, path.substr(kApiPrefix.size()), query);
  if (auto file = panel::serve(request, path)) return std::move(*file);
  return empty(404);
}

}  // namespace

std::string answer_kind(const Request& request) {
  // Everything without a route is answered a refusal (404, 405): it is counted as one.
  static const std::string kElse;
  // Each route's kind, and its HEAD's for a GET route, written once: every request asks for one.
  static const auto kinds = [] {
    std::vector<std::pair<std::string, std::string>> written;
    for (const auto& route : api::routes()) {
      const auto path = std::string(kApiPrefix) + std::string(route.path);
      // The second text stays empty for other methods; it is not reached there, since a HEAD
      // request looks up GET routes only.
      written.emplace_back(std::string(route.method) + " " + path, route.method == "GET" ? "HEAD " + path : kElse);
    }
    return written;
  }();
  const auto path = split(request.target).path;
  const bool head = request.method == "HEAD";
  const std::string_view method = head ? std::string_view("GET") : std::string_view(request.method);
  if (is_api(path)) {
    for (const auto* route : api::match(path.substr(kApiPrefix.size())).routes) {
      if (route->method != method) continue;
      // `match` gives pointers into the `api::routes()` table, so the distance from its start is
      // the index into `kinds`, filled in the same order.
      const auto& kind = kinds[static_cast<std::size_t>(route - api::routes().data())];
      return head ? kind.second : kind.first;
    }
    return kElse;
  }
  if (method != "GET") return kElse;
  for (const auto& file : panel::router()) {
    if (file.path == path) return request.method + " " + std::string(path);
  }
  return kElse;
}

Router::Admission Router::admit(const Request& head) const {
  try {
    return admission_of(state_, head);
  } catch (...) {
    Admission admission;
    admission.refused = api::escaped_error_response();
    return admission;
  }
}

Response Router::serve(const Request& request, const Admission& admitted) const {
  if (admitted.refused) return *admitted.refused;
  try {
    if (admitted.device && !request.authenticated) {
      // The request is const, so the device goes into a copy, body included; a caller that has set
      // `authenticated` itself avoids that copy.
      Request authenticated = request;
      authenticated.authenticated = admitted.device;
      return route(state_, authenticated);
    }
    return route(state_, request);
  } catch (...) {
    return api::escaped_error_response();
  }
}

Response Router::serve(const Request& request) const { return serve(request, admit(request)); }

bool Router::answers_at_once(const Request& head) const {
  const auto path = split(head.target).path;
  if (!is_api(path)) return true;
  const auto found = api::match(path.substr(kApiPrefix.size()));
  // The method is not looked at, so every route on the path must qualify. With no matching route
  // all_of is true, and the request counts as answered at once.
  return std::all_of(found.routes.begin(), found.routes.end(), [](const api::Route* route) { return route->at_once; });
}

void Router::serve_async(const Request& request, std::function<void(Response)> respond) const {
  // A handler may fail after `respond` was handed on (a shared answer's round keeps it), or in
  // `respond` itself: whichever answer comes first is the one given.
  auto given = std::make_shared<std::atomic<bool>>(false);
  // `exchange` returns the old flag, so only the first call passes its response on, even when two
  // threads race. The flag is shared so that copies of `once` count as one.
  auto once = [given, respond = std::move(respond)](Response response) {
    if (!given->exchange(true)) respond(std::move(response));
  };
  try {
    const auto [path, query] = split(request.target);
    if (is_api(path)) return api::serve(state_, request, path.substr(kApiPrefix.size()), query, once);
    // The empty admission skips the gates, which the caller has already run.
    once(serve(request, Admission{}));
  } catch (...) {
    once(api::escaped_error_response());
  }
}

}  // namespace server::http
