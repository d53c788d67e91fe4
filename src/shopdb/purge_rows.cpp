/*
 * Deletes a sale or an acquisition together with the rows that hang on it, by running a fixed list
 * of statements with the same id. Removing an acquisition also settles its phone afterwards. The
 * work happens inside the caller's transaction and is neither committed nor rolled back here, so a
 * failure midway can leave earlier deletes pending for the caller to deal with. Database errors
 * come back as a failed status.
 */
#include <optional>
#include <string_view>

#include "shopdb/shopdb.h"

namespace shopdb {

namespace {

// Runs one statement that returns no rows, with ?1 bound to `id`.
void run_with_id(db::Connection& connection, std::string_view sql, std::int64_t id) {
  auto statement = connection.prepare(sql);
  statement.bind(1, id);
  statement.run();
}

std::optional<std::int64_t> first_integer(db::Connection& connection, std::string_view sql, std::int64_t id) {
  auto statement = connection.prepare(sql);
  statement.bind(1, id);
  if (!statement.step()) return std::nullopt;
  return statement.column_optional_int64(0);
}

bool has_row(db::Connection& connection, std::string_view sql, std::int64_t id) {
  auto statement = connection.prepare(sql);
  statement.bind(1, id);
  return statement.step();
}

// A "payment" row's ref_id may name a sale or a purchase; the side carrying the amount tells
// which. The sale's rows are credits of at least 1, the purchase's a debit with credit 0.
constexpr const char* kSaleSteps[] = {
    "DELETE FROM warranty_returns WHERE warranty_id IN (SELECT id FROM warranties WHERE sale_id=?1)",
    "DELETE FROM warranties WHERE sale_id=?1",
    "DELETE FROM installments WHERE plan_id IN (SELECT id FROM installment_plans WHERE sale_id=?1)",
    "DELETE FROM installment_plans WHERE sale_id=?1",
    "DELETE FROM till_entries WHERE ref_type='sale' AND ref_id=?1",
    "DELETE FROM ledger_entries WHERE ref_id=?1 AND (ref_type='sale' OR (ref_type='payment' AND credit>0))",
    "DELETE FROM sales WHERE id=?1",
};

// Mirrors the sale's list with the opposite ledger test: for id 7, a payment row with credit 0
// goes, while one with credit 500 belongs to sale 7 and stays. The acquisition itself goes last,
// after the rows that name it.
constexpr const char* kAcquisitionSteps[] = {
    "DELETE FROM expenses WHERE acquisition_id=?1",
    "DELETE FROM part_replacements WHERE acquisition_id=?1",
    "DELETE FROM hardware_tests WHERE acquisition_id=?1",
    "DELETE FROM till_entries WHERE ref_type='acquisition' AND ref_id=?1",
    "DELETE FROM ledger_entries WHERE ref_id=?1 AND (ref_type='acquisition' OR (ref_type='payment' AND credit=0))",
    "DELETE FROM acquisitions WHERE id=?1",
};

constexpr const char* kPhoneSteps[] = {
    "DELETE FROM phone_checks WHERE phone_id=?1",
    "DELETE FROM reservations WHERE phone_id=?1",
    "DELETE FROM attachments WHERE entity='phone' AND entity_id=?1",
    "DELETE FROM phones WHERE id=?1",
};

// With the purchase gone, the phone is what it was before that purchase: the latest remaining
// cycle when the deleted one was current, gone when no cycle remains, untouched otherwise.
void settle_phone(db::Connection& connection, std::int64_t phone_id, bool deleted_was_current) {
  // The id breaks ties between cycles of the same date. If a phone has cycles 4 and 9 and the
  // current one, 9, was deleted, this finds 4, which becomes current again.
  auto latest = first_integer(
      connection, "SELECT id FROM acquisitions WHERE phone_id=?1 ORDER BY date DESC, id DESC LIMIT 1", phone_id);
  if (!latest) {
    for (const char* sql : kPhoneSteps) run_with_id(connection, sql, phone_id);
    return;
  }
  if (!deleted_was_current) return;
  auto update = connection.prepare(
      "UPDATE phones SET current_acquisition_id=?1, status='sold', updated_at=datetime('now','localtime') "
      "WHERE id=?2");
  update.bind(1, *latest);
  update.bind(2, phone_id);
  update.run();
}

}  // namespace

util::Status purge_sale_rows(db::Transaction& tx, std::int64_t sale_id) {
  try {
    // The order matters: warranty returns and installments are found through their warranty or
    // plan, so they must go before those parents do.
    for (const char* sql : kSaleSteps) run_with_id(tx.connection(), sql, sale_id);
    return util::ok();
  } catch (const db::Error& e) {
    return util::fail(e.what());
  }
}

util::Status purge_acquisition_rows(db::Transaction& tx, std::int64_t acquisition_id) {
  auto& connection = tx.connection();
  try {
    // Checked before any delete, so a refusal leaves the rows as they were.
    if (has_row(connection, "SELECT id FROM sales WHERE acquisition_id=?1 LIMIT 1", acquisition_id)) {
      return util::fail("Bu alışa bağlı satış var; önce satışı silin.");
    }
    // Read now because the acquisition row, the only link used here to the phone, is about to go.
    // IS yields 0 or 1 even when the phone has no current acquisition or the join finds no phone,
    // where = would yield NULL.
    auto owner = connection.prepare(
        "SELECT a.phone_id, p.current_acquisition_id IS ?1 FROM acquisitions a "
        "LEFT JOIN phones p ON p.id = a.phone_id WHERE a.id=?1");
    owner.bind(1, acquisition_id);
    if (!owner.step()) return util::fail("Alış kaydı bulunamadı.");
    std::int64_t phone_id = owner.column_int64(0);
    bool was_current = owner.column_int64(1) != 0;
    owner.reset();

    for (const char* sql : kAcquisitionSteps) run_with_id(connection, sql, acquisition_id);
    // Must follow the deletes: otherwise the search for the latest cycle could find the
    // acquisition being removed.
    settle_phone(connection, phone_id, was_current);
    return util::ok();
  } catch (const db::Error& e) {
    return util::fail(e.what());
  }
}

}  // namespace shopdb
