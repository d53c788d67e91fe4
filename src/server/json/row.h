// Database rows as the API's JSON objects.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/db.h"

namespace server::json {

// The statement's current row as one object: a key per result column (its name or alias; a later
// column of the same name wins), the value by the stored value's storage class: NULL -> null,
// INTEGER -> integer, REAL -> floating point (5.0 stays 5.0; not finite -> null), TEXT -> string,
// BLOB -> standard padded Base64. Keys come out sorted. Never throws on the values it reads;
// text that is not valid UTF-8 is kept as bytes and replaced only when the reply is written.
nlohmann::json row_to_json(const db::Statement& row);

// Every remaining row of the statement, converted as above.
nlohmann::json rows_to_json(db::Statement& statement);

// The same rows written straight from the statement's columns as the reply's text: byte for byte
// what writing the objects above gives (compact, keys sorted, invalid UTF-8 replaced by U+FFFD),
// without building them first.
std::string rows_text(db::Statement& statement);

// The first row's object as text, or nothing when the statement has no row.
std::optional<std::string> first_row_text(db::Statement& statement);

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64(const db::Blob& bytes);

}  // namespace server::json
