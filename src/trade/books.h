// The two money books every trade operation writes to: the contact's ledger and the shop's till.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db.h"

namespace trade::detail {

// One row of a contact's account. `ref_id` names the purchase or sale the money belongs to.
struct LedgerLine {
  std::int64_t contact_id;
  std::string_view ref_type;  // "acquisition", "sale" or "payment"
  std::int64_t ref_id;
  std::int64_t debit;
  std::int64_t credit;
  std::string_view note;
};

// One movement of the till; the date takes the column's default, local now.
struct TillLine {
  std::string_view direction;  // "in" or "out"
  std::string_view method;     // "cash", "pos", "transfer"
  std::int64_t amount;
  std::string_view ref_type;  // "acquisition" or "sale"
  std::int64_t ref_id;
  std::string_view note;
};

void book_ledger(db::Connection& c, const LedgerLine& line);
void book_till(db::Connection& c, const TillLine& line);

}  // namespace trade::detail
