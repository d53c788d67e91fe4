/*
 * Turns result rows into JSON by two routes that must agree: one builds nlohmann objects, the
 * other writes text straight from the columns. The text route works out key order and key escaping
 * once per call in a RowWriter, then writes row by row as it steps. Both share the Base64 encoder
 * but convert the other kinds separately, so a change to one conversion belongs in the other too.
 */
#include "server/json/row.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

#include "util/unicode.h"

namespace server::json {

namespace {

// How a JSON reply is written (api::json_response): compact, invalid UTF-8 replaced.
std::string dumped(const nlohmann::json& value) {
  // With the default strict handler, dump would throw on invalid UTF-8. The `false` leaves
  // non-ASCII characters unescaped, which is why write_text may copy valid UTF-8 directly.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// True for well-formed UTF-8 without a byte the writer escapes (a control character, the quote, the
// backslash): such text is written as it stands.
bool writes_as_is(std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass for
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  }
  return util::unicode::is_utf8(text);
}

void write_text(std::string_view text, std::string& out) {
  if (!writes_as_is(text)) {
    out += dumped(nlohmann::json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void write_value(const db::Statement& row, int column, std::string& out) {
  sqlite3_stmt* stmt = row.handle();
  switch (row.column_kind(column)) {
    case db::Kind::Integer: {
      // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
      // of room.
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, row.column_int64(column));
      out.append(digits, written.ptr);
      return;
    }
    case db::Kind::Real: {
      const double number = row.column_double(column);
      if (std::isfinite(number)) {
        out += dumped(nlohmann::json(number));
      } else {
        out += "null";
      }
      return;
    }
    case db::Kind::Text: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // Asked for after the text, since sqlite3_column_text may convert the value and change its
      // byte count. The explicit size keeps embedded zero bytes.
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      write_text(text != nullptr ? std::string_view(text, size) : std::string_view(), out);
      return;
    }
    case db::Kind::Blob:
      out += '"';
      out += base64(row.column_blob(column));  // the Base64 alphabet needs no escaping
      out += '"';
      return;
    case db::Kind::Null: out += "null"; return;
  }
}

// The statement's columns in the order the object's keys come out: sorted by name, and for a name
// that several columns share only the last of them. Each key is kept already written.
class RowWriter {
 public:
  explicit RowWriter(const db::Statement& statement) {
    std::map<std::string, int> last;
    for (int column = 0; column < statement.column_count(); ++column) last[statement.column_name(column)] = column;
    // The map iterates in the key order of nlohmann's default object, which keeps both routes'
    // text equal. Columns b, a, b give a from column 1, then b from column 2.
    for (const auto& [name, column] : last) keys_.push_back({dumped(nlohmann::json(name)) + ":", column});
  }

  void write(const db::Statement& row, std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& [key, column] : keys_) {
      if (!first) out += ',';
      first = false;
      out += key;
      write_value(row, column, out);
    }
    out += '}';
  }

 private:
  std::vector<std::pair<std::string, int>> keys_;
};

}  // namespace

std::string base64(const db::Blob& bytes) {
  // Each started group of three bytes takes four characters: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return text;
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

nlohmann::json row_to_json(const db::Statement& row) {
  nlohmann::json object = nlohmann::json::object();
  for (int column = 0; column < row.column_count(); ++column) {
    // Starts as null, so NULL and non-finite numbers need no assignment.
    nlohmann::json value;
    switch (row.column_kind(column)) {
      case db::Kind::Integer: value = row.column_int64(column); break;
      case db::Kind::Real: {
        const double number = row.column_double(column);
        if (std::isfinite(number)) value = number;
        break;
      }
      case db::Kind::Text: value = row.column_text(column); break;
      case db::Kind::Blob: value = base64(row.column_blob(column)); break;
      case db::Kind::Null: break;
    }
    object[row.column_name(column)] = std::move(value);
  }
  return object;
}

nlohmann::json rows_to_json(db::Statement& statement) {
  nlohmann::json rows = nlohmann::json::array();
  while (statement.step()) rows.push_back(row_to_json(statement));
  return rows;
}

std::string rows_text(db::Statement& statement) {
  std::string out = "[";
  if (statement.step()) {
    // Built once a row exists and reused for the rest, so the names are sorted and escaped a
    // single time.
    const RowWriter writer(statement);
    writer.write(statement, out);
    while (statement.step()) {
      out += ',';
      writer.write(statement, out);
    }
  }
  out += ']';
  return out;
}

std::optional<std::string> first_row_text(db::Statement& statement) {
  if (!statement.step()) return std::nullopt;
  std::string out;
  RowWriter(statement).write(statement, out);
  return out;
}

}  // namespace server::json
