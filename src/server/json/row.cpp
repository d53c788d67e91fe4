#include "server/json/row.h"

#include <openssl/evp.h>

#include <cmath>

namespace server::json {

std::string base64(const db::Blob& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return text;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

nlohmann::json row_to_json(const db::Statement& row) {
  nlohmann::json object = nlohmann::json::object();
  for (int column = 0; column < row.column_count(); ++column) {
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

}  // namespace server::json
