// The till's whole-list book-keeping as the page first did it, kept as the reference the till
// page's statements are held to: every row of the till-entry statement, oldest first, with its
// running balance; the period, the search and the limit applied to that one list in memory, the
// search ignoring case by the full Unicode lower-casing of ICU (util::unicode::to_lower); and the
// five figures summed over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "money/bridge_calls.h"
#include "util/unicode.h"

namespace money_test {

// What the page asks of its list: the period, today's date and this week's Monday, the search
// as the page lower-cases it, and the most rows wanted (-1: all).
struct TillListQuery {
  std::string period;
  std::string today;
  std::string monday;
  std::string needle;
  int limit = -1;

  Json values() const { return Json::array({period, today, monday, needle, limit}); }
};

inline std::int64_t signed_amount(const OrderedJson& row) {
  const auto amount = row["amount"].get<std::int64_t>();
  return row["direction"] == "in" ? amount : -amount;
}

inline bool in_period(const TillListQuery& q, const std::string& date) {
  if (q.period == "today") return date.substr(0, 10) == q.today;
  if (q.period == "week") return date.substr(0, 10) >= q.monday;
  if (q.period == "month") return date.substr(0, 7) == q.today.substr(0, 7);
  return true;
}

inline bool holds_needle(const OrderedJson& row, const std::string& needle) {
  for (const char* field : {"phone_label", "imei", "note"}) {
    if (!row[field].is_string()) continue;
    const auto lowered = util::unicode::to_lower(row[field].get<std::string>());
    if (lowered && lowered->find(needle) != std::string::npos) return true;
  }
  return false;
}

// The reply the page's list statement must give for `q`, row for row and key for key.
inline OrderedJson till_list_from_whole_book(test_support::ShopDb& shop, const TillListQuery& q) {
  const auto book = select(shop, statement("queries/till-entries.sql"));
  std::int64_t balance = 0;
  std::int64_t cash = 0;
  std::vector<OrderedJson> kept;
  for (const auto& row : book) {
    balance += signed_amount(row);
    if (row["method"] == "cash") cash += signed_amount(row);
    if (!in_period(q, row["date"].get<std::string>())) continue;
    if (!q.needle.empty() && !holds_needle(row, q.needle)) continue;
    auto listed = row;
    listed["balance"] = balance;
    kept.push_back(std::move(listed));
  }
  const auto count = static_cast<std::int64_t>(kept.size());
  const OrderedJson cash_balance = q.limit < 0 ? OrderedJson(cash) : OrderedJson(nullptr);
  OrderedJson reply = OrderedJson::array();
  for (auto row = kept.rbegin(); row != kept.rend(); ++row) {
    if (q.limit >= 0 && static_cast<int>(reply.size()) == q.limit) break;
    auto out = *row;
    out["kept_count"] = count;
    out["cash_balance"] = cash_balance;
    reply.push_back(std::move(out));
  }
  if (reply.empty()) {
    OrderedJson figures;
    for (const char* key :
         {"id", "date", "direction", "method", "amount", "note", "ref_type", "ref_id", "phone_label", "imei", "balance"}) {
      figures[key] = nullptr;
    }
    figures["kept_count"] = count;
    figures["cash_balance"] = cash_balance;
    reply.push_back(std::move(figures));
  }
  return reply;
}

// The page's five figures over every row of the book, for the day `today`.
inline OrderedJson till_figures_from_whole_book(test_support::ShopDb& shop, const std::string& today) {
  std::int64_t cash = 0, today_in = 0, today_out = 0, month_in = 0, month_out = 0;
  for (const auto& row : select(shop, statement("queries/till-entries.sql"))) {
    const auto date = row["date"].get<std::string>();
    const auto amount = row["amount"].get<std::int64_t>();
    const bool incoming = row["direction"] == "in";
    if (row["method"] == "cash") cash += signed_amount(row);
    if (date.substr(0, 10) == today) (incoming ? today_in : today_out) += amount;
    if (date.substr(0, 7) == today.substr(0, 7)) (incoming ? month_in : month_out) += amount;
  }
  OrderedJson figures;
  figures["cash_balance"] = cash;
  figures["today_income"] = today_in;
  figures["today_expense"] = today_out;
  figures["month_income"] = month_in;
  figures["month_expense"] = month_out;
  return OrderedJson::array({figures});
}

}  // namespace money_test
