/*
 * Holds the one table that ties an HTTP method and a path pattern to the handler that answers it,
 * together with flags on how the request is treated. Where a pattern has {id}, handlers such as
 * get_phone read the number from request.id, and list_phones reads its filters from request.query.
 * Every row is Access::Protected except /info and /pair, which are Public, so a new row needs a
 * deliberate choice of access.
 */
#include "server/api/handlers.h"

namespace server::api {

// The table is built on the first call, and C++ makes that happen once even when several threads
// call together. Fields a row leaves out keep their defaults, and the designated names must follow
// the order in which Route declares them, or the table does not compile.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {.method = "GET", .path = "/ping", .handler = ping, .access = Access::Protected},
      {.method = "GET", .path = "/brands", .handler = list_brands, .access = Access::Protected},
      {.method = "GET", .path = "/phones", .handler = list_phones, .access = Access::Protected, .reads_query = true},
      {.method = "GET", .path = "/phones/status-counts", .handler = status_counts, .access = Access::Protected},
      {.method = "GET", .path = "/phones/{id}", .handler = get_phone, .access = Access::Protected},
      {.method = "PATCH", .path = "/phones/{id}/tag", .handler = update_tag, .access = Access::Protected},
      {.method = "PATCH", .path = "/phones/{id}/imei", .handler = update_imei, .access = Access::Protected},
      {.method = "POST", .path = "/purchases", .handler = create_purchase, .access = Access::Protected},
      {.method = "POST", .path = "/sales", .handler = create_sale, .access = Access::Protected},
      {.method = "POST", .path = "/payments", .handler = create_payment, .access = Access::Protected},
      {.method = "GET", .path = "/dashboard", .handler = dashboard, .access = Access::Protected, .shared_answer = true},
      {.method = "GET", .path = "/insights/monthly-profit", .handler = monthly_profit, .access = Access::Protected},
      {.method = "GET", .path = "/insights/daily-profit", .handler = daily_profit, .access = Access::Protected},
      {.method = "GET",
       .path = "/insights/recent-activity",
       .handler = recent_activity,
       .access = Access::Protected,
       .reads_query = true},
      {.method = "GET", .path = "/till/summary", .handler = till_summary, .access = Access::Protected},
      {.method = "GET", .path = "/till/daily-report", .handler = daily_report, .access = Access::Protected},
      {.method = "GET", .path = "/till/entries", .handler = till_entries, .access = Access::Protected},
      {.method = "GET", .path = "/expenses", .handler = list_expenses, .access = Access::Protected, .reads_query = true},
      {.method = "POST", .path = "/expenses", .handler = create_expense, .access = Access::Protected},
      {.method = "PATCH", .path = "/expenses/{id}", .handler = update_expense, .access = Access::Protected},
      {.method = "DELETE", .path = "/expenses/{id}", .handler = delete_expense, .access = Access::Protected},
      {.method = "POST", .path = "/till/manual", .handler = create_till_entry, .access = Access::Protected},
      {.method = "GET", .path = "/warranty", .handler = warranty, .access = Access::Protected, .reads_query = true},
      {.method = "GET", .path = "/pending-payments", .handler = pending_payments, .access = Access::Protected},
      {.method = "GET", .path = "/info", .handler = info, .access = Access::Public, .at_once = true},
      {.method = "POST", .path = "/pair", .handler = pair, .access = Access::Public, .raw_body = true},
  };
  // A reference to the constant static, so pointers to its rows stay valid between calls.
  return table;
}

}  // namespace server::api
