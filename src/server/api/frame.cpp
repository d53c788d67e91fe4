/*
 * Turns an HTTP request into an API reply. Both serve overloads pass the request through frame,
 * which matches the path against the route table, authenticates, picks the method, then reads {id}
 * and the query, and stops at the first refusal. What survives is a Framed request, whose handler
 * runs inside handled so that an exception becomes a 500 reply. Routes marked as shared go through
 * state.shared_answers instead, with a stamp of the database and the time. The rest are the
 * helpers that handlers build replies with: JSON and error responses, the pool lookup and the
 * peer's text.
 */
#include <fmt/format.h>

#include <array>
#include <boost/url/parse_query.hpp>
#include <charconv>
#include <ctime>
#include <exception>
#include <span>
#include <stdexcept>

#include "db/pool_registry.h"
#include "paths/paths.h"
#include "server/api/handlers.h"
#include "server/api/shared_answer.h"
#include "server/auth/auth.h"
#include "shopdb/shopdb.h"

namespace server::api {

namespace {

constexpr std::string_view kNotReady = "Uygulama henuz hazir degil, birkac saniye sonra tekrar deneyin.";

// Splits a route pattern at each slash after the leading one. Empty segments are kept, so "/a/"
// gives "a" and "", and "/" gives one empty segment; a path without a leading slash gives no
// segments.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// The pattern's {id} segment, or none when the path does not fit the pattern.
struct Fit {
  // Read id only when fits is true: fit stores it as it goes, so a path that mismatches in a later
  // segment leaves id set and fits false.
  bool fits = false;
  bool all_static = true;
  std::optional<std::string_view> id;
};

// A request path's segments, as many as the longest route has and one more: a path with more
// fits no route, whatever they are. Kept on the stack, since every request is matched.
constexpr std::size_t kMostSegments = 5;
// The segments are views into the path they were split from, so that text must outlive this
// object. view() covers only the filled part of the array.
struct PathSegments {
  std::array<std::string_view, kMostSegments> at;
  std::size_t size = 0;
  bool fits_none = false;
  std::span<const std::string_view> view() const { return {at.data(), size}; }
};

// Splits by the same rule as segments_of, so that a pattern and a path can be compared segment by
// segment, but without allocating.
PathSegments path_segments(std::string_view path) {
  PathSegments segments;
  if (path.empty() || path.front() != '/') {
    segments.fits_none = true;
    return segments;
  }
  path.remove_prefix(1);
  while (true) {
    // Checked before a segment is stored, so the array is never overrun: "/a/b/c/d/e" fills all
    // five places, and a sixth segment sets fits_none.
    if (segments.size == kMostSegments) {
      segments.fits_none = true;
      return segments;
    }
    const auto slash = path.find('/');
    segments.at[segments.size++] = path.substr(0, slash);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Compares the segments one by one, with the case of letters significant. A pattern with two {id}
// segments would keep only the last value.
Fit fit(const std::vector<std::string_view>& wanted, std::span<const std::string_view> path) {
  Fit result;
  if (wanted.size() != path.size()) return result;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == "{id}") {
      // An empty segment is no id, so "/x/" does not fit "/x/{id}" and can end as a 404, not as a
      // 400 for a bad number.
      if (path[i].empty()) return result;
      result.all_static = false;
      result.id = path[i];
    } else if (wanted[i] != path[i]) {
      return result;
    }
  }
  result.fits = true;
  return result;
}

// A signed 64-bit decimal as a path writes it: one optional sign, then ASCII digits and nothing
// else. from_chars alone would take a second sign after a stripped "+", and reads "-" only.
std::optional<std::int64_t> parse_id(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  // Drops at most one sign for the digit check: "+-5" leaves "-5" and is refused at the minus, and
  // a lone "+" or "-" leaves nothing.
  const std::string_view digits = text.substr(!text.empty() && (plus || text.front() == '-') ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  // from_chars does not accept a leading plus, so it is removed; a minus stays, since from_chars
  // needs it to give a negative value.
  if (plus) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not make a number that fits: 9223372036854775808 is one above the largest
  // value, from_chars reports it as out of range, and the result is none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Decodes a query string into key and value pairs. One malformed escape or one key or value that
// is not UTF-8 refuses the whole query with 400.
Outcome<Query> read_query(std::string_view encoded) {
  Query query;
  if (encoded.empty()) return query;
  auto params = boost::urls::parse_query(encoded);
  if (!params) return ApiError{fmt::format("Gecersiz sorgu metni: {}", params.error().message()), 400};
  boost::urls::encoding_opts form;
  // Reads "+" as a blank, as HTML forms write it, so "a+b" gives "a b"; a literal plus has to
  // arrive as %2B.
  form.space_as_plus = true;
  for (const auto& param : *params) {
    auto key = param.key.decode(form);
    // A key without "=" is kept with an empty value, so a handler finds it present, unlike a key
    // that was not sent.
    auto value = param.has_value ? param.value.decode(form) : std::string();
    if (!paths::is_valid_utf8(key) || !paths::is_valid_utf8(value)) {
      return ApiError{"Gecersiz sorgu metni: UTF-8 olmayan bayt", 400};
    }
    query.insert_or_assign(std::move(key), std::move(value));  // the last value of a repeated key wins
  }
  return query;
}

namespace {

// Builds the Allow header of a 405. HEAD is listed after GET because frame serves it through the
// GET route: GET and POST candidates give "GET, HEAD, POST".
std::string allowed_methods(const std::vector<const Route*>& candidates) {
  std::string allow;
  for (const auto* route : candidates) {
    if (!allow.empty()) allow += ", ";
    allow += route->method;
    if (route->method == "GET") allow += ", HEAD";
  }
  return allow;
}

}  // namespace

// Gives the body only when the reply holds a Json value; an error or a ready response gives null.
// The pointer is into this reply and ends with it.
const Json* Reply::json() const {
  const auto* body = std::get_if<Body>(&value_);
  return body ? &body->json : nullptr;
}

// Callable only on a reply that is being given up, since a ready response is moved out of it
// rather than copied.
http::Response Reply::to_response() && {
  if (auto* body = std::get_if<Body>(&value_)) return json_response(body->json, body->status);
  if (auto* error = std::get_if<ApiError>(&value_)) return error_response(*error);
  return std::move(std::get<http::Response>(value_));
}

http::Response json_response(const Json& body, std::uint16_t status) {
  // Compact output. The replace handler turns invalid UTF-8 in a string into U+FFFD; with the
  // library's default handler, one such string from the database would throw and lose the whole
  // reply.
  return json_response(JsonText{body.dump(-1, ' ', false, Json::error_handler_t::replace)}, status);
}

http::Response json_response(JsonText body, std::uint16_t status) {
  http::Response response;
  response.status = status;
  response.headers.push_back({"Content-Type", "application/json"});
  response.body = std::move(body.text);
  return response;
}

http::Response error_response(const ApiError& error) { return json_response(Json{{"error", error.message}}, error.status); }

// Call only from inside a catch block: it rethrows the current exception to learn its type, and a
// bare throw with no exception in flight ends the program.
http::Response escaped_error_response() {
  try {
    throw;
  } catch (const std::exception& failure) {
    return error_response({failure.what(), 500});
  } catch (...) {
    return error_response({"Beklenmeyen hata.", 500});
  }
}

ApiError unreadable_body() { return ApiError::bad("Istek govdesi okunamadi."); }
ApiError invalid_body(std::string_view reason) { return ApiError::bad(fmt::format("Istek bicimi gecersiz: {}", reason)); }
// frame sets the device on a Protected route before its handler runs, so a missing one is a matter
// of the route's setup and not of the client, hence 500.
ApiError no_device() { return ApiError{"Cihaz baglami yok.", 500}; }

// Answers 503 both when the state has no pool registry and when the registry gives no pool, so
// callers have one refusal to pass on.
Outcome<db::PoolHandle> pool_of(const ApiState& state) {
  if (state.pools) {
    if (auto pool = shopdb::pool(*state.pools)) return *pool;
  }
  return ApiError{std::string(kNotReady), 503};
}

std::string peer_of(const http::Request& request) {
  if (!request.peer) return "bilinmiyor";
  return request.peer->to_string();
}

// Finds the routes that share the one pattern the path fits, one for each method; frame then
// chooses among them. No route gives an empty result.
Match match(std::string_view rest) {
  // Every request is matched, some more than once (the gates, then the frame): the table's
  // patterns are split once.
  static const auto patterns = [] {
    std::vector<std::vector<std::string_view>> split;
    for (const auto& route : routes()) {
      split.push_back(segments_of(route.path));
      // Keeps kMostSegments longer than every pattern. A pattern of five segments throws here on
      // the first match, so a longer route needs the constant raised.
      if (split.back().size() >= kMostSegments) throw std::logic_error("a route longer than a path is split into");
    }
    return split;
  }();
  static const auto& table = routes();
  const auto segments = path_segments(rest);
  Match found;
  if (segments.fits_none) return found;
  const auto path = segments.view();
  // Patterns without {id} are tried first, whatever the table's order. With both /x/new and
  // /x/{id} in a table, "/x/new" gets the first and "/x/7" the second.
  for (bool static_pass : {true, false}) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto& route = table[i];
      const auto f = fit(patterns[i], path);
      if (!f.fits || f.all_static != static_pass) continue;
      // The first fitting pattern fixes the path; a later route joins only when its pattern is the
      // same text, so two patterns that differ are never mixed in one result.
      if (!found.routes.empty() && found.routes.front()->path != route.path) continue;
      found.routes.push_back(&route);
      found.id = f.id;
    }
    if (!found.routes.empty()) break;
  }
  return found;
}

namespace {

// A request the frame has read and found fit for its route's handler.
struct Framed {
  const Route* route;
  ApiRequest request;
};

// The frame's steps before the handler: the route, authentication, method, {id}, query and body
// limit. Gives the request for the handler, or the answer that refuses it.
std::variant<http::Response, Framed> frame(const ApiState& state, const http::Request& request, std::string_view rest,
                                           std::string_view query_text) {
  const auto found = match(rest);
  const auto& candidates = found.routes;
  const auto id_text = found.id;
  // An unknown path is a 404 before any authentication.
  if (candidates.empty()) return http::empty(404);

  ApiRequest api_request{request, std::nullopt, {}, std::nullopt};
  // The first candidate's access decides for all methods of the path, so routes with one path must
  // agree on it. Authentication comes before the method check, so a caller without a valid device
  // does not see the Allow list.
  if (candidates.front()->access == Access::Protected) {
    auto device = auth::require_auth(state, request);
    if (auto* error = std::get_if<ApiError>(&device)) return error_response(*error);
    api_request.device = std::move(std::get<Device>(device));
  }

  // HEAD takes the GET route, and its response leaves here with the body GET would have.
  const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : std::string_view(request.method);
  const Route* route = nullptr;
  for (const auto* candidate : candidates) {
    if (candidate->method == method) route = candidate;
  }
  if (route == nullptr) {
    auto refused = http::empty(405);
    refused.headers.push_back({"Allow", allowed_methods(candidates)});
    return refused;
  }

  if (id_text) {
    api_request.id = parse_id(*id_text);
    if (!api_request.id) {
      return http::plain_text(400, fmt::format("Gecersiz yol parametresi: `{}` bir 64 bit tamsayi degil", *id_text));
    }
  }
  // A route that does not set reads_query gets an empty query, and a malformed query string does
  // not refuse its request.
  if (route->reads_query) {
    auto query = read_query(query_text);
    if (auto* error = std::get_if<ApiError>(&query)) return http::plain_text(400, error->message);
    api_request.query = std::move(std::get<Query>(query));
  }
  // Only routes with raw_body are refused here for a cut-off body.
  if (route->raw_body && request.body_incomplete) return http::plain_text(413, "length limit exceeded");
  return Framed{route, std::move(api_request)};
}

http::Response handled(const ApiState& state, const Framed& framed) {
  try {
    return framed.route->handler(state, framed.request).to_response();
  } catch (...) {
    return escaped_error_response();
  }
}

// Without a shared_answers object a shared route still works: each request then runs the handler
// itself.
bool shares(const ApiState& state, const Framed& framed) {
  return framed.route->shared_answer && state.shared_answers != nullptr;
}

// What a shared route's answer depends on: the main database's contents and the day.
SharedAnswer::Stamp stamp_of(const ApiState& state) {
  // The function keeps a reference to state, so state must outlive it. It looks up the pool and
  // the time on each call, and gives no stamp when there is no pool.
  return [&state]() -> std::optional<std::string> {
    auto pool = pool_of(state);
    auto* handle = std::get_if<db::PoolHandle>(&pool);
    if (!handle || !*handle) return std::nullopt;
    return database_stamp(**handle, std::time(nullptr));
  };
}

}  // namespace

http::Response serve(const ApiState& state, const http::Request& request, std::string_view rest,
                     std::string_view query_text) {
  auto framed = frame(state, request, rest, query_text);
  if (auto* refused = std::get_if<http::Response>(&framed)) return std::move(*refused);
  const auto& ready = std::get<Framed>(framed);
  if (!shares(state, ready)) return handled(state, ready);
  // The shared answer is looked up by route alone, so a route may be marked shared only if its
  // reply does not depend on the query, {id} or device. Authentication has already run for this
  // request in frame.
  return state.shared_answers->of(ready.route).wait([&] { return handled(state, ready); }, stamp_of(state));
}

// Gives its answer through respond instead of returning it. An exception thrown while framing
// becomes a 500 here, whereas the returning overload lets it pass to its caller.
void serve(const ApiState& state, const http::Request& request, std::string_view rest, std::string_view query_text,
           Respond respond) {
  auto framed = [&]() -> std::variant<http::Response, Framed> {
    try {
      return frame(state, request, rest, query_text);
    } catch (const std::exception& failure) {
      return error_response({failure.what(), 500});
    }
  }();
  if (auto* refused = std::get_if<http::Response>(&framed)) return respond(std::move(*refused));
  const auto& ready = std::get<Framed>(framed);
  if (!shares(state, ready)) return respond(handled(state, ready));
  // respond is moved into the callback, so it must not be used after this call; the paths that
  // answer directly have returned by now.
  state.shared_answers->of(ready.route)
      .join([&] { return handled(state, ready); },
            [respond = std::move(respond)](const http::Response& answer) { respond(answer); }, stamp_of(state));
}

}  // namespace server::api
