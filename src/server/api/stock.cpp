// GET /info, /ping, /brands, /phones, /phones/status-counts, /phones/{id} and /expenses.
#include <array>

#include "server/api/handlers.h"
#include "server/api/run.h"
#include "util/unicode.h"

namespace server::api {

namespace {

// The value under `key`, or `fallback` when the query has no such key.
std::string_view value_or(const Query& query, std::string_view key, std::string_view fallback) {
  const auto found = query.find(key);
  return found == query.end() ? fallback : std::string_view(found->second);
}

std::optional<std::int64_t> integer_of(const Query& query, std::string_view key) {
  const auto found = query.find(key);
  if (found == query.end()) return std::nullopt;
  return strict_integer(found->second);
}

// "sold" passes the check although the statement lists unsold phones only: that tab is always
// empty, as the phone lists of the desk offer no such tab.
constexpr std::array<std::string_view, 7> kTabs = {"all", "in_stock", "reserved", "returned", "consigned", "scrap", "sold"};

}  // namespace

Answer list_brands(const db::PoolHandle& pool) {
  return detail::all_rows(pool, "api-brands", "Markalar okunamadi: ");
}

Answer list_phones(const db::PoolHandle& pool, const Query& query) {
  const std::string tab(value_or(query, "tab", "all"));
  if (std::find(kTabs.begin(), kTabs.end(), tab) == kTabs.end()) return ApiError::bad("Gecersiz sekme.");
  const std::string search(util::unicode::trim(value_or(query, "search", "")));
  const std::string tag(util::unicode::trim(value_or(query, "tag", "")));
  return detail::all_rows(pool, "api-phones", "Telefonlar okunamadi: ", tab, search, tag);
}

Answer status_counts(const db::PoolHandle& pool) {
  return detail::all_rows(pool, "api-status-counts", "Durum sayilari okunamadi: ");
}

Answer get_phone(const db::PoolHandle& pool, std::int64_t phone_id) {
  auto phone = detail::first_row(pool, "api-phone", "Telefon okunamadi: ", phone_id);
  if (const auto* row = std::get_if<Json>(&phone); row != nullptr && row->empty()) {
    return ApiError{"Telefon bulunamadi.", 404};
  }
  return phone;
}

Answer list_expenses(const db::PoolHandle& pool, const Query& query) {
  return detail::all_rows(pool, "api-expenses", "Masraflar okunamadi: ", integer_of(query, "phoneId"),
                          integer_of(query, "acquisitionId"));
}

// ---- routes ----

Reply info(const ApiState& state, const ApiRequest&) {
  return Json{{"apiVersion", 1}, {"product", "KIVO ZADUVA"}, {"shopName", state.shop_name}, {"version", state.version}};
}

Reply ping(const ApiState& state, const ApiRequest& request) {
  if (!request.device) return no_device();
  return Json{{"deviceName", request.device->name}, {"ok", true}, {"version", state.version}};
}

Reply list_brands(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return list_brands(pool); });
}

Reply list_phones(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return list_phones(pool, request.query); });
}

Reply status_counts(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return status_counts(pool); });
}

Reply get_phone(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return get_phone(pool, request.id.value_or(0)); });
}

Reply list_expenses(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return list_expenses(pool, request.query); });
}

}  // namespace server::api
