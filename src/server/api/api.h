// The frame every JSON endpoint under /api/v1 runs in: the shared state, the one error value and
// its form, the request as a handler sees it, the route table and the helpers handlers share.
//
// Writing a handler
// -----------------
//   Reply list_brands(const ApiState& state, const ApiRequest& request);
//
// A handler gets the state and the request as the frame has read it: `request.id` (the {id} path
// segment, already parsed), `request.query` (the form-decoded query, last value of a repeated key
// wins; only for routes marked as reading one), `request.body()` (the raw body bytes, at most
// http::kBodyLimit; read it with body_json), `request.device` (the authenticated device on every
// protected route) and `request.http` (headers, method, peer). It answers a Reply:
//   return Json{{"ok", true}};               // 200 with that JSON body (keys sorted, compact)
//   return ApiError::bad("Gecersiz sekme."); // the error form {"error": message} with its status
//   return http::plain_text(422, "...");     // a complete response, for the rare plain answer
// A handler never throws on purpose; an escaped exception becomes 500 with its text in the form.
// The handlers are declared in server/api/handlers.h and wired to their paths in routes.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/db.h"
#include "db/pool_registry.h"
#include "server/http/message.h"
#include "util/record.h"

namespace server::auth {
class PairingState;
}

namespace server::api {

class SharedAnswers;
std::shared_ptr<SharedAnswers> make_shared_answers();

// Sorted keys, so every object the API writes lists its keys in ascending byte order.
using Json = nlohmann::json;

// Built once per server start; shared, never changed, by every request of that server.
struct ApiState {
  // The process's open databases, where the shop database is looked up for each request; none
  // answers as the shop database not loaded.
  std::shared_ptr<const db::PoolRegistry> pools;
  std::shared_ptr<auth::PairingState> pairing;
  std::string version;
  std::string shop_name;
  // The evaluations in progress and the last answers of the routes that share them (Route::shared_answer),
  // for the requests of this state's server.
  std::shared_ptr<SharedAnswers> shared_answers = make_shared_answers();
};

struct ApiError {
  std::string message;
  std::uint16_t status = 500;

  static ApiError unauthorized(std::string message) { return {std::move(message), 401}; }
  static ApiError bad(std::string message) { return {std::move(message), 400}; }
};

// The paired device a protected request was authenticated as.
struct Device {
  std::int64_t id = 0;
  std::string name;
  bool operator==(const Device&) const = default;
};

// A JSON body already written as text, exactly as json_response writes a Json (a read's rows
// written straight from the statement's columns).
struct JsonText {
  std::string text;
};

// The response of a body already written: "application/json", the text as it stands.
http::Response json_response(JsonText body, std::uint16_t status = 200);

// What a handler answers: a JSON body with a status (200 unless given), an error, or a complete
// response of its own.
class Reply {
 public:
  Reply(Json body, std::uint16_t status = 200) : value_(Body{std::move(body), status}) {}  // NOLINT
  Reply(JsonText body) : value_(json_response(std::move(body))) {}                         // NOLINT
  Reply(ApiError error) : value_(std::move(error)) {}                                      // NOLINT
  Reply(http::Response response) : value_(std::move(response)) {}                          // NOLINT

  // The response this reply is sent as.
  http::Response to_response() &&;

  bool is_error() const { return std::holds_alternative<ApiError>(value_); }
  const ApiError* error() const { return std::get_if<ApiError>(&value_); }
  const Json* json() const;

 private:
  struct Body {
    Json json;
    std::uint16_t status;
  };
  std::variant<Body, ApiError, http::Response> value_;
};

// Query keys to values, form-decoded ("+" is a blank).
using Query = std::map<std::string, std::string, std::less<>>;

struct ApiRequest {
  const http::Request& http;
  std::optional<std::int64_t> id;  // the {id} segment of routes that have one
  Query query;                     // only for routes that read their query
  std::optional<Device> device;    // set on every protected route
  std::string_view body() const { return http.body; }
};

using Handler = Reply (*)(const ApiState&, const ApiRequest&);

// The JSON form of an error: its status and {"error": message}, nothing else.
http::Response error_response(const ApiError& error);
// Called from a catch block: the answer to what a gate or a handler let escape, 500 in the error
// form with the exception's text, or a text of our own for a thrown value that carries none.
http::Response escaped_error_response();
// A JSON body: compact, keys sorted, "application/json". Text that is not valid UTF-8 is written
// with U+FFFD in its place rather than failing the reply.
http::Response json_response(const Json& body, std::uint16_t status = 200);

// A value or the ApiError a handler answers instead:
//   auto pool = pool_of(state);
//   if (auto* error = std::get_if<ApiError>(&pool)) return *error;
template <class T>
using Outcome = std::variant<T, ApiError>;

// The shop database's pool (shopdb::pool), or 503 "Uygulama henuz hazir degil, birkac saniye sonra
// tekrar deneyin." while the interface has not loaded the database. Holds the registry's lock only for the lookup.
Outcome<db::PoolHandle> pool_of(const ApiState& state);

// The peer's IP address as text (IPv6 compressed), or "bilinmiyor" without one.
std::string peer_of(const http::Request& request);

// 400 "Istek govdesi okunamadi.": the body could not be read whole.
ApiError unreadable_body();
// 400 "Istek bicimi gecersiz: {reason}".
ApiError invalid_body(std::string_view reason);

// The body as the record T (util/record.h rules): 400 "Istek govdesi okunamadi." when the body
// could not be read whole, 400 "Istek bicimi gecersiz: {the reader's description}" when it is not
// such a record. No content type is required.
template <class T>
Outcome<T> body_json(const ApiRequest& request) {
  if (request.http.body_incomplete) return unreadable_body();
  auto record = util::record::read<T>(request.body());
  if (!record) return invalid_body(record.error());
  return std::move(*record);
}

// 500 "Cihaz baglami yok.": a device-bound handler reached without an authenticated device.
ApiError no_device();

// One line of the route table.
enum class Access { Public, Protected };
struct Route {
  std::string_view method;  // "GET", "POST", "PATCH", "DELETE"
  std::string_view path;    // below /api/v1; "{id}" stands for a signed 64-bit segment
  Handler handler;
  Access access;
  bool reads_query = false;  // the frame refuses an unreadable query only on these
  bool raw_body = false;     // a body over the limit is the limit's 413, not body_json's 400
  // Requests share evaluations of this route (server/api/shared_answer.h): the next one to begin,
  // or one that reads what it would. Only for a handler whose reply depends on nothing but the
  // main database's contents and the local day: it runs with the request that began the
  // evaluation, for all of them.
  bool shared_answer = false;
  // Its handler reads nothing that can make it wait (no database, no lock): its requests are
  // answered on their connection's own thread instead of waiting for the handler threads.
  bool at_once = false;
};

// The 26 routes, in the order of the table the API is specified by.
const std::vector<Route>& routes();

// The routes of the one path pattern that `rest` (below /api/v1, without the query) fits, every
// method of it, and its {id} segment as sent. A pattern of plain segments wins over one that fits
// only through {id} ("/phones/status-counts" over "/phones/{id}"). No routes: no pattern fits.
struct Match {
  std::vector<const Route*> routes;
  std::optional<std::string_view> id;
};
Match match(std::string_view rest);

// A query string read as form-encoded pairs ("+" is a blank; the last value of a repeated key
// wins), or the 400 for one that is not percent-encoded properly or not UTF-8 once decoded.
Outcome<Query> read_query(std::string_view encoded);

// Answers one request whose path (without its query) lies below /api/v1, given as `rest`
// ("/phones/7"). The peer guard and the body limit have run already (see http/router.h).
http::Response serve(const ApiState& state, const http::Request& request, std::string_view rest, std::string_view query);

// The same answer handed to `respond`, exactly once: at once, or for a route that shares its
// answers possibly later and from the thread of the evaluation that answers it, so a request
// waiting for an evaluation to begin holds no thread. Never throws once `respond` is taken.
using Respond = std::function<void(http::Response)>;
void serve(const ApiState& state, const http::Request& request, std::string_view rest, std::string_view query,
           Respond respond);

}  // namespace server::api
