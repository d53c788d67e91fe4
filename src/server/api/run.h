// What the endpoint files share: running one statement into JSON, binding the numbered parameters
// of the shared texts, and the audit row of a write.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/api/endpoints.h"

namespace server::api::detail {

// One row as an object keyed by column name (sorted), values by storage class.
Json row_object(const db::Statement& statement);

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
inline Refusal database_failure(std::string_view frame, const std::exception& error) {
  return Refusal{500, std::string(frame) + error.what()};
}

// Every row of the shared statement `name` with $1, $2 … bound to `values`, as a JSON array.
template <class... Values>
Answer all_rows(const db::PoolHandle& pool, std::string_view name, std::string_view frame, const Values&... values);

// The first row as one object, an empty object when there is none.
template <class... Values>
Answer first_row(const db::PoolHandle& pool, std::string_view name, std::string_view frame, const Values&... values);

// Inserts the audit row on a connection of its own, outside any transaction. Its outcome is
// ignored: the write it records has committed already and answers as on success.
void audit(const db::PoolHandle& pool, const Caller& caller, std::string_view action,
           std::optional<std::int64_t> entity_id, std::optional<std::string> detail);

}  // namespace server::api::detail

#include "server/api/statements.h"

namespace server::api::detail {

template <class... Values>
Answer all_rows(const db::PoolHandle& pool, std::string_view name, std::string_view frame, const Values&... values) {
  try {
    auto connection = pool->acquire();
    auto query = connection->prepare(statement(name));
    bind_all(query, 1, values...);
    Json rows = Json::array();
    while (query.step()) rows.push_back(row_object(query));
    return rows;
  } catch (const db::Error& error) {
    return database_failure(frame, error);
  }
}

template <class... Values>
Answer first_row(const db::PoolHandle& pool, std::string_view name, std::string_view frame, const Values&... values) {
  auto rows = all_rows(pool, name, frame, values...);
  if (auto* list = std::get_if<Json>(&rows); list != nullptr) {
    if (list->empty()) return Json::object();
    return std::move((*list)[0]);
  }
  return rows;
}

}  // namespace server::api::detail
