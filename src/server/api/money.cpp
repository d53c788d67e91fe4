// GET /dashboard, /insights/*, /till/* , /warranty and /pending-payments: the desktop's own money
// statements, so the phone and the desk never show two figures for one thing.
#include <algorithm>

#include "server/api/handlers.h"
#include "server/api/run.h"

namespace server::api {

namespace {

// Also the limit for text that is no integer, so a mistyped limit behaves like a missing one.
constexpr std::int64_t kDefaultRecentLimit = 40;
constexpr std::int64_t kMaxRecentLimit = 200;

// The first-sale date is a convenience for drawing the series; a failure to read it is not the
// reply's failure.
Json first_sale_date(const db::PoolHandle& pool) {
  // Taking the connection is inside the try as well, so a db::Error from it also ends as null.
  try {
    auto connection = pool->acquire();
    auto query = connection->cached(statement("first-sale-date"));
    // The kind is checked because a row may still hold NULL, as an aggregate over no sales would;
    // that falls through to null instead of being read as text.
    if (query.step() && query.column_kind(0) == db::Kind::Text) return query.column_text(0);
  } catch (const db::Error&) {
  }
  return nullptr;
}

// Form sets the shape of the result: the Answer functions below pass AsObjects and the route
// handlers pass AsText. Statement name and error text stand here once, so both callers run the
// same query. The other _as templates follow the same pattern.
template <class Form>
auto dashboard_as(const db::PoolHandle& pool) {
  return detail::first_row<Form>(pool, "dashboard-kpis", "Ozet okunamadi: ");
}

template <class Form>
auto daily_profit_as(const db::PoolHandle& pool) {
  return detail::all_rows<Form>(pool, "daily-profit", "Gunluk kar okunamadi: ");
}

template <class Form>
auto recent_activity_as(const db::PoolHandle& pool, const Query& query) {
  std::int64_t limit = kDefaultRecentLimit;
  if (const auto found = query.find("limit"); found != query.end()) {
    // Text beyond 64 bits is no number either, so 99999999999999999999 gives 40 and not the
    // maximum.
    limit = strict_integer(found->second).value_or(kDefaultRecentLimit);
  }
  // After this step 0 and -5 become 1, 500 becomes 200 and 25 stays. The type is spelled out
  // because the literal 1 is an int and clamp could not deduce one type from mixed arguments.
  limit = std::clamp<std::int64_t>(limit, 1, kMaxRecentLimit);
  return detail::all_rows<Form>(pool, "recent-activity", "Son islemler okunamadi: ", limit);
}

template <class Form>
auto till_summary_as(const db::PoolHandle& pool) {
  return detail::first_row<Form>(pool, "till-summary", "Kasa ozeti okunamadi: ");
}

template <class Form>
auto daily_report_as(const db::PoolHandle& pool) {
  return detail::first_row<Form>(pool, "day-end-totals", "Gun sonu raporu okunamadi: ");
}

template <class Form>
auto till_entries_as(const db::PoolHandle& pool) {
  return detail::all_rows<Form>(pool, "till-entries", "Kasa hareketleri okunamadi: ");
}

template <class Form>
auto warranty_as(const db::PoolHandle& pool, const Query& query) {
  const auto found = query.find("soonOnly");
  // The comparison is exact, so "True", "1" and an empty value all give 0, the same as a missing
  // key. The flag is passed to the statement as an integer.
  const std::int64_t soon_only = found != query.end() && found->second == "true" ? 1 : 0;
  return detail::all_rows<Form>(pool, "warranty", "Garanti listesi okunamadi: ", soon_only);
}

template <class Form>
auto pending_payments_as(const db::PoolHandle& pool) {
  return detail::all_rows<Form>(pool, "pending-payments", "Bekleyen odemeler okunamadi: ");
}

using detail::AsObjects;
using detail::AsText;

}  // namespace

Answer dashboard(const db::PoolHandle& pool) { return dashboard_as<AsObjects>(pool); }

// Runs the monthly statement first and adds the first sale date only if that succeeded. Only the
// months can fail the reply.
Answer monthly_profit(const db::PoolHandle& pool) {
  auto months = detail::all_rows(pool, "monthly-profit", "Aylik kar okunamadi: ");
  auto* rows = std::get_if<Json>(&months);
  // The error goes back as it came, and the first-sale lookup is not run.
  if (rows == nullptr) return months;
  // Builds an object with two keys; the rows are moved out of months, which is not used again.
  return Json{{"firstSaleDate", first_sale_date(pool)}, {"months", std::move(*rows)}};
}

Answer daily_profit(const db::PoolHandle& pool) { return daily_profit_as<AsObjects>(pool); }

Answer recent_activity(const db::PoolHandle& pool, const Query& query) {
  return recent_activity_as<AsObjects>(pool, query);
}

Answer till_summary(const db::PoolHandle& pool) { return till_summary_as<AsObjects>(pool); }

Answer daily_report(const db::PoolHandle& pool) { return daily_report_as<AsObjects>(pool); }

Answer till_entries(const db::PoolHandle& pool) { return till_entries_as<AsObjects>(pool); }

Answer warranty(const db::PoolHandle& pool, const Query& query) { return warranty_as<AsObjects>(pool, query); }

Answer pending_payments(const db::PoolHandle& pool) { return pending_payments_as<AsObjects>(pool); }

// ---- routes ----

Reply dashboard(const ApiState& state, const ApiRequest&) {
  // Runs the same statement as the Answer overload, but in the AsText form.
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return dashboard_as<AsText>(pool); });
}

Reply monthly_profit(const ApiState& state, const ApiRequest&) {
  // The single pool argument selects the Answer overload, not this handler. There is no AsText
  // form here, because the rows are needed as Json to be placed under "months".
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return monthly_profit(pool); });
}

Reply daily_profit(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return daily_profit_as<AsText>(pool); });
}

// Depends on reads_query being set for its route: without it the frame leaves request.query empty,
// and the limit would be 40 whatever the client sent.
Reply recent_activity(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state,
                           [&](const db::PoolHandle& pool) { return recent_activity_as<AsText>(pool, request.query); });
}

Reply till_summary(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return till_summary_as<AsText>(pool); });
}

Reply daily_report(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return daily_report_as<AsText>(pool); });
}

Reply till_entries(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return till_entries_as<AsText>(pool); });
}

// Needs reads_query on its route too, or soonOnly would go unseen and the flag would stay 0.
Reply warranty(const ApiState& state, const ApiRequest& request) {
  return detail::with_pool(state, [&](const db::PoolHandle& pool) { return warranty_as<AsText>(pool, request.query); });
}

Reply pending_payments(const ApiState& state, const ApiRequest&) {
  return detail::with_pool(state, [](const db::PoolHandle& pool) { return pending_payments_as<AsText>(pool); });
}

}  // namespace server::api
