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

namespace {

template <class Form>
auto brands_as(const db::PoolHandle& pool) {
  return detail::all_rows<Form>(pool, "api-brands", "Markalar okunamadi: ");
}

template <class Form>
Outcome<typename Form::Body> phones_as(const db::PoolHandle& pool, const Query& query) {
  const std::string tab(value_or(query, "tab", "all"));
  if (std::find(kTabs.begin(), kTabs.end(), tab) == kTabs.end()) return ApiError::bad("Gecersiz sekme.");
  const std::string search(util::unicode::trim(value_or(query, "search", "")));
  const std::string tag(util::unicode::trim(value_or(query, "tag", "")));
  return detail::all_rows<Form>(pool, "api-phones", "Telefonlar okunamadi: ", tab, search, tag);
}

template <class Form>
auto status_counts_as(const db::PoolHandle& pool) {
  return detail::all_rows<Form>(pool, "api-status-counts", "Durum sayilari okunamadi: ");
}

template <class Form>
Outcome<typename Form::Body> phone_as(const db::PoolHandle& pool, std::int64_t phone_id) {
  auto phone = detail::first_row<Form>(pool, "api-phone", "Telefon okunamadi: ", phone_id);
  if (const auto* row = std::get_if<typename Form::Body>(&phone); row != nullptr && Form::is_empty_object(*row)) {
    return ApiError{"Telefon bulunamadi.", 404};
  }
  return phone;
}

template <class Form>
auto expenses_as(const db::PoolHandle& pool, const Query& query) {
  return detail::all_rows<Form>(pool, "api-expenses", "Masraflar okunamadi: ", integer_of(query, "phoneId"),
                                integer_of(query, "acquisitionId"));
}

using detail::AsObjects;
using detail::AsText;

}  // namespace

Answer list_brands(const db::PoolHandle& pool) { return brands_as<AsObjects>(pool); }

Answer list_phones(const db::PoolHandle& pool, const Query& query) { return phones_as<AsObjects>(pool, query); }

Answer status_counts(const db::PoolHandle& pool) { return status_counts_as<AsObjects>(pool); }

Answer get_phone(const db::PoolHandle& pool, std::int64_t phone_id) { return phone_as<AsObjects>(pool, phone_id); }

Answer list_expenses(const db::PoolHandle& pool, const Query& query) { return expenses_as<AsObjects>(pool, query); }

// ---- routes ----

Reply info(const ApiState& state, const ApiRequest&) {
  // Asked by every phone that looks for the shop, and the same until the shop is renamed: each
  // thread keeps the text it wrote last, and writes it anew only when the name or version differs.
  struct Written {
    std::string shop_name, version, text;
  };
  thread_local Written last;
  if (last.text.empty() || last.shop_name != state.shop_name || last.version != state.version) {
    const Json body{
        {"apiVersion", 1}, {"product", "KIVO ZADUVA"}, {"shopName", state.shop_name}, {"version", state.version}};
    last = {state.shop_name, state.version, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
  }
  return JsonText{last.text};
}

Reply ping(const ApiState& state, const ApiRequest& request) {
  if (!request.device) return no_device();
  return Json{{"deviceName", request.device->name}, {"ok", true}, {"version", state.version}};
}

Reply list_brands(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return brands_as<AsText>(pool); });
}

Reply list_phones(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return phones_as<AsText>(pool, request.query); });
}

Reply status_counts(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return status_counts_as<AsText>(pool); });
}

Reply get_phone(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state,
                           [&](const db::PoolHandle& pool) { return phone_as<AsText>(pool, request.id.value_or(0)); });
}

Reply list_expenses(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return expenses_as<AsText>(pool, request.query); });
}

}  // namespace server::api
