#include "server/api/run.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>

namespace server::api {

std::optional<std::int64_t> strict_integer(std::string_view text) {
  // from_chars takes a leading "-" but no "+"; the API accepts both, and nothing else around the
  // digits (no blanks, no second sign).
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // Read as unsigned so that the most negative value, whose magnitude has no positive twin, fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t max = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    return magnitude == max + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

namespace detail {

namespace {

std::string base64(const db::Blob& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

Json row_object(const db::Statement& statement) {
  Json row = Json::object();
  for (int column = 0; column < statement.column_count(); ++column) {
    Json value;
    switch (statement.column_kind(column)) {
      case db::Kind::Integer: value = statement.column_int64(column); break;
      case db::Kind::Real: {
        const double number = statement.column_double(column);
        if (std::isfinite(number)) value = number;
        break;
      }
      case db::Kind::Text: value = statement.column_text(column); break;
      case db::Kind::Blob: value = base64(statement.column_blob(column)); break;
      case db::Kind::Null: break;
    }
    row[statement.column_name(column)] = std::move(value);
  }
  return row;
}

void audit(const db::PoolHandle& pool, const Caller& caller, std::string_view action,
           std::optional<std::int64_t> entity_id, std::optional<std::string> detail) {
  try {
    auto connection = pool->acquire();
    auto insert = connection->prepare(
        "INSERT INTO vuredo_audit (device_id, action, entity_id, detail, ip) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, caller.device_id).bind(2, action).bind(3, entity_id).bind(4, detail).bind(5, caller.ip);
    insert.run();
  } catch (const db::Error&) {
    // A missing or broken audit table must not turn a committed write into a failure.
  }
}

}  // namespace detail

}  // namespace server::api
