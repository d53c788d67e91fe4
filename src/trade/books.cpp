/*
 * Appends one row per call to the contact ledger or the till, on the connection the caller passes
 * in. Neither function opens a transaction, so the caller's own keeps these rows together with the
 * purchase or sale they belong to.
 */
#include "trade/books.h"

namespace trade::detail {

// A purchase at 500 from a known contact books two rows: credit 500 as "acquisition", then debit
// 500 as "payment", which leaves the account level.
void book_ledger(db::Connection& c, const LedgerLine& line) {
  c.cached(
       "INSERT INTO ledger_entries (contact_id, ref_type, ref_id, debit, credit, note) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, line.contact_id)
      .bind(2, line.ref_type)
      .bind(3, line.ref_id)
      .bind(4, line.debit)
      .bind(5, line.credit)
      .bind(6, line.note)
      .run();
}

void book_till(db::Connection& c, const TillLine& line) {
  c.cached(
       "INSERT INTO till_entries (direction, method, amount, ref_type, ref_id, note) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, line.direction)
      .bind(2, line.method)
      .bind(3, line.amount)
      .bind(4, line.ref_type)
      .bind(5, line.ref_id)
      .bind(6, line.note)
      .run();
}

}  // namespace trade::detail
