// What the endpoint files share: the steps every route runs around its work, running one statement
// into JSON, binding the numbered parameters of the shared texts, and the audit row of a write.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "server/api/endpoints.h"

namespace server::api::detail {

// Binds `value` to "$<number>" where the text has it; a text without that parameter is left alone.
template <class T>
void bind_numbered(db::Statement& statement, int number, const T& value) {
  const std::string name = "$" + std::to_string(number);
  const int index = statement.parameter_index(name.c_str());
  if (index > 0) statement.bind(index, value);
}

inline void bind_all(db::Statement&, int) {}
template <class T, class... Rest>
void bind_all(db::Statement& statement, int number, const T& value, const Rest&... rest) {
  bind_numbered(statement, number, value);
  bind_all(statement, number + 1, rest...);
}

// 500 "<frame><database text>".
inline ApiError database_failure(std::string_view frame, const std::exception& error) {
  return ApiError{std::string(frame) + error.what(), 500};
}

// How a read gives its rows: as objects, for the callers that look inside them, or written
// straight from the columns as the reply's text, which is what a route sends (the same bytes).
struct AsObjects {
  using Body = Json;
  static Json rows(db::Statement& statement);
  static Json first(db::Statement& statement);
  static bool is_empty_object(const Json& body) { return body.empty(); }
};
struct AsText {
  using Body = JsonText;
  static JsonText rows(db::Statement& statement);
  static JsonText first(db::Statement& statement);
  static bool is_empty_object(const JsonText& body) { return body.text == "{}"; }
};

// Every row of the shared statement `name` with $1, $2 … bound to `values`, as a JSON array.
template <class Form = AsObjects, class... Values>
Outcome<typename Form::Body> all_rows(const db::PoolHandle& pool, std::string_view name, std::string_view frame,
                                      const Values&... values);

// The first row as one object, an empty object when there is none.
template <class Form = AsObjects, class... Values>
Outcome<typename Form::Body> first_row(const db::PoolHandle& pool, std::string_view name, std::string_view frame,
                                       const Values&... values);

// The audit row of a committed write by `caller` (server::auth::audit: its outcome is ignored).
void audit(const db::PoolHandle& pool, const Caller& caller, std::string_view action, std::optional<std::int64_t> entity_id,
           std::optional<std::string_view> detail);

}  // namespace server::api::detail

#include "server/api/statements.h"
#include "server/json/row.h"

namespace server::api::detail {

inline Json AsObjects::rows(db::Statement& statement) { return json::rows_to_json(statement); }
inline Json AsObjects::first(db::Statement& statement) {
  return statement.step() ? json::row_to_json(statement) : Json::object();
}
inline JsonText AsText::rows(db::Statement& statement) { return {json::rows_text(statement)}; }
inline JsonText AsText::first(db::Statement& statement) { return {json::first_row_text(statement).value_or("{}")}; }

// Runs `name` on a pooled connection, its statement kept prepared there, and answers `read(statement)`.
template <class Body, class Read, class... Values>
Outcome<Body> read_statement(const db::PoolHandle& pool, std::string_view name, std::string_view frame, Read read,
                             const Values&... values) {
  try {
    auto connection = pool->acquire();
    auto query = connection->cached(statement(name));
    bind_all(query, 1, values...);
    return read(query);
  } catch (const db::Error& error) {
    return database_failure(frame, error);
  }
}

template <class Form, class... Values>
Outcome<typename Form::Body> all_rows(const db::PoolHandle& pool, std::string_view name, std::string_view frame,
                                      const Values&... values) {
  return read_statement<typename Form::Body>(pool, name, frame, &Form::rows, values...);
}

template <class Form, class... Values>
Outcome<typename Form::Body> first_row(const db::PoolHandle& pool, std::string_view name, std::string_view frame,
                                       const Values&... values) {
  return read_statement<typename Form::Body>(pool, name, frame, &Form::first, values...);
}

}  // namespace server::api::detail

namespace server::api::detail {

template <class Body>
Reply reply(Outcome<Body> answer) {
  if (auto* error = std::get_if<ApiError>(&answer)) return std::move(*error);
  return std::move(std::get<Body>(answer));
}

// A read: the pool (503 while the database is not loaded), then `work(pool)`.
template <class Work>
Reply with_pool(const ApiState& state, Work&& work) {
  auto pool = pool_of(state);
  if (auto* error = std::get_if<ApiError>(&pool)) return *error;
  return reply(std::forward<Work>(work)(std::get<db::PoolHandle>(pool)));
}

// The record of a route that reads no body.
struct NoBody {};

inline constexpr auto no_checks = [](const auto&) -> std::optional<ApiError> { return std::nullopt; };

// A write, in the API's fixed order: the device (500 without one), the peer's address, the body
// as `Body`, the route's own checks, the pool, then `work(pool, caller, body)`. So a broken body
// answers before the database is looked at, and the checks answer even while it is not loaded.
template <class Body, class Check, class Work>
Reply write_steps(const ApiState& state, const ApiRequest& request, Check&& check, Work&& work) {
  if (!request.device) return no_device();
  const Caller caller{request.device->id, request.device->name, peer_of(request.http)};
  Body body{};
  if constexpr (!std::is_same_v<Body, NoBody>) {
    auto parsed = body_json<Body>(request);
    if (auto* error = std::get_if<ApiError>(&parsed)) return *error;
    body = std::move(std::get<Body>(parsed));
  }
  if (auto refused = std::forward<Check>(check)(body)) return *refused;
  auto pool = pool_of(state);
  if (auto* error = std::get_if<ApiError>(&pool)) return *error;
  return reply(std::forward<Work>(work)(std::get<db::PoolHandle>(pool), caller, body));
}

}  // namespace server::api::detail
