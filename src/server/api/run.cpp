#include "server/api/run.h"

#include <charconv>

#include "server/auth/auth.h"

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

void audit(const db::PoolHandle& pool, const Caller& caller, std::string_view action, std::optional<std::int64_t> entity_id,
           std::optional<std::string_view> detail) {
  auth::audit(pool, caller.device_id, action, entity_id, detail, caller.ip);
}

}  // namespace detail

}  // namespace server::api
