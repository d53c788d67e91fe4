#include "server/api/handlers.h"

namespace server::api {

const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"GET", "/ping", ping, Access::Protected},
      {"GET", "/brands", list_brands, Access::Protected},
      {"GET", "/phones", list_phones, Access::Protected, true},
      {"GET", "/phones/status-counts", status_counts, Access::Protected},
      {"GET", "/phones/{id}", get_phone, Access::Protected},
      {"PATCH", "/phones/{id}/tag", update_tag, Access::Protected},
      {"PATCH", "/phones/{id}/imei", update_imei, Access::Protected},
      {"POST", "/purchases", create_purchase, Access::Protected},
      {"POST", "/sales", create_sale, Access::Protected},
      {"POST", "/payments", create_payment, Access::Protected},
      {"GET", "/dashboard", dashboard, Access::Protected, false, false, true},
      {"GET", "/insights/monthly-profit", monthly_profit, Access::Protected},
      {"GET", "/insights/daily-profit", daily_profit, Access::Protected},
      {"GET", "/insights/recent-activity", recent_activity, Access::Protected, true},
      {"GET", "/till/summary", till_summary, Access::Protected},
      {"GET", "/till/daily-report", daily_report, Access::Protected},
      {"GET", "/till/entries", till_entries, Access::Protected},
      {"GET", "/expenses", list_expenses, Access::Protected, true},
      {"POST", "/expenses", create_expense, Access::Protected},
      {"PATCH", "/expenses/{id}", update_expense, Access::Protected},
      {"DELETE", "/expenses/{id}", delete_expense, Access::Protected},
      {"POST", "/till/manual", create_till_entry, Access::Protected},
      {"GET", "/warranty", warranty, Access::Protected, true},
      {"GET", "/pending-payments", pending_payments, Access::Protected},
      {"GET", "/info", info, Access::Public, false, false, false, true},
      {"POST", "/pair", pair, Access::Public, false, true},
  };
  return table;
}

}  // namespace server::api
