// The writes: sales, purchases and payments through the desk's own operations (so a sale from a
// phone is the same rows as one made at the counter), the phone edits, the expenses and the manual
// till entries; each leaves the audit row that says which device made it.
#include <array>

#include "logging/logging.h"
#include "server/api/handlers.h"
#include "server/api/run.h"
#include "trade/trade.h"
#include "util/unicode.h"

namespace server::api {

// The sale is saved first and audited only once it has an id, so a refused sale leaves no audit
// row and its message goes back to the phone through ApiError::bad.
Answer create_sale(const db::PoolHandle& pool, const Caller& caller, const trade::SaleArgs& sale) {
  auto sale_id = trade::save_sale_impl(pool, sale);
  if (!sale_id) return ApiError::bad(sale_id.error());
  detail::audit(pool, caller, "sale", *sale_id, std::nullopt);
  logging::info(logging::kApiTarget, "[{}] satis kaydi: satis #{}", caller.device_name, *sale_id);
  return Json{{"saleId", *sale_id}};
}

// Follows the same order as create_sale, but the id that is audited and returned is that of the
// phone, not of the purchase record.
Answer create_purchase(const db::PoolHandle& pool, const Caller& caller, const trade::PurchaseArgs& purchase) {
  auto phone_id = trade::save_purchase_impl(pool, purchase);
  if (!phone_id) return ApiError::bad(phone_id.error());
  detail::audit(pool, caller, "purchase", *phone_id, std::nullopt);
  logging::info(logging::kApiTarget, "[{}] alis kaydi: telefon #{}", caller.device_name, *phone_id);
  return Json{{"phoneId", *phone_id}};
}

Answer create_payment(const db::PoolHandle& pool, const Caller& caller, const PaymentBody& payment) {
  auto paid = trade::record_payment_impl(pool, payment.sale_id, payment.amount);
  if (!paid) return ApiError::bad(paid.error());
  // The audit row points at the sale the payment belongs to and carries the amount as text, so a
  // payment of 250 on sale 12 is stored with entity 12 and detail "250".
  detail::audit(pool, caller, "payment", payment.sale_id, std::to_string(payment.amount));
  return Json{{"ok", true}};
}

namespace {

// Shared by the expense and till checks, so both refuse an amount of 0 or less with the same
// words.
constexpr std::string_view kAmountBelowOne = "Tutar sifirdan buyuk olmalidir.";

Json ok() { return Json{{"ok", true}}; }

// Runs one insert in autocommit mode and answers the new row's id; an insert that wrote no row
// fails with no message. Database failures throw db::Error.
template <class... Values>
util::Result<std::int64_t> run_single(const db::PoolHandle& pool, std::string_view sql, const Values&... values) {
  // One connection is held through the whole function because changes() and last_insert_rowid()
  // both report on the connection that ran the insert.
  auto connection = pool->acquire();
  auto write = connection->cached(sql);
  detail::bind_all(write, 1, values...);
  write.run();
  // This must come before the id is read: an INSERT ... SELECT whose condition fails succeeds with
  // zero rows, and last_insert_rowid() would then still give the id of an earlier insert on this
  // connection.
  if (connection->changes() == 0) return util::fail("");
  return connection->last_insert_rowid();
}

}  // namespace

// The audit row names the phone but not the new tag, and it is written only when the edit was
// accepted.
Answer update_tag(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const TagBody& body) {
  auto edited = trade::update_phone_tag_impl(pool, phone_id, body.tag);
  if (!edited) return ApiError::bad(edited.error());
  detail::audit(pool, caller, "tag", phone_id, std::nullopt);
  return ok();
}

// Works as update_tag does, handing the new value to the trade operation and passing its refusal
// on as the answer; the audit row does not repeat the number.
Answer update_imei(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const ImeiBody& body) {
  auto edited = trade::update_phone_imei_impl(pool, phone_id, body.imei1);
  if (!edited) return ApiError::bad(edited.error());
  detail::audit(pool, caller, "imei", phone_id, std::nullopt);
  return ok();
}

// Used by both creating and updating an expense. The category is trimmed here only to test it, so
// "  " is refused while " case " passes; the handlers trim it again before they store it. An
// amount of 1 is the smallest accepted.
std::optional<ApiError> check_expense(std::string_view category, std::int64_t amount) {
  if (util::unicode::trim(category).empty()) return ApiError::bad("Masraf adi zorunludur.");
  if (amount < 1) return ApiError::bad(std::string(kAmountBelowOne));
  return std::nullopt;
}

Answer create_expense(const db::PoolHandle& pool, const Caller& caller, const ExpenseBody& body) {
  const std::string category(util::unicode::trim(body.category));
  // The purchase must be a live one of this very phone: otherwise the cost would raise another
  // phone's profit base, or vanish on a deleted purchase. Checked in the insert itself, so a
  // purchase deleted meanwhile cannot slip between a check and the write.
  try {
    // $1 and $2 each occur twice in the text but are bound once, by number. For phone 7 and
    // purchase 12 the row is written only if purchase 12 has phone_id 7 and no deleted_at;
    // otherwise the SELECT yields nothing and run_single fails.
    auto added = run_single(pool,
                            "INSERT INTO expenses (phone_id, acquisition_id, category, amount) "
                            "SELECT $1, $2, $3, $4 WHERE EXISTS (SELECT 1 FROM acquisitions a "
                            "WHERE a.id = $2 AND a.phone_id = $1 AND a.deleted_at IS NULL)",
                            body.phone_id, body.acquisition_id, category, body.amount);
    // Reached only when no row was written, which here means the EXISTS condition did not hold;
    // database failures arrive as db::Error below.
    if (!added) return ApiError::bad("Alis kaydi bu telefona ait degil.");
    detail::audit(pool, caller, "expense_add", *added, category);
    return Json{{"id", *added}};
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf eklenemedi: ", error);
  }
}

// The connection is local to the try block and ends there, before the audit goes to the pool
// again. A failed update returns from the catch and so is not audited, whereas an update that
// matched no row is audited and answered with ok.
Answer update_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id,
                      const ExpenseUpdateBody& body) {
  const std::string category(util::unicode::trim(body.category));
  try {
    // Soft-deleted rows are updated too, and an id without a row is no error.
    auto connection = pool->acquire();
    // Parameters are bound by their number, not by their place in the text: the id is $1 although
    // it stands last, so the arguments below go id, category, amount.
    auto update = connection->cached("UPDATE expenses SET category = $2, amount = $3 WHERE id = $1");
    detail::bind_all(update, 1, expense_id, category, body.amount);
    update.run();
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf guncellenemedi: ", error);
  }
  detail::audit(pool, caller, "expense_update", expense_id, category);
  return ok();
}

// Marks the row as deleted instead of removing it. An id without a row still gives ok and an audit
// row, and deleting the same expense again moves deleted_at to the later time.
Answer delete_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id) {
  try {
    auto connection = pool->acquire();
    // The time is written as local time, so code that compares deleted_at with other times must
    // use local time as well.
    auto remove = connection->cached("UPDATE expenses SET deleted_at = datetime('now','localtime') WHERE id = $1");
    detail::bind_all(remove, 1, expense_id);
    remove.run();
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf silinemedi: ", error);
  }
  detail::audit(pool, caller, "expense_delete", expense_id, std::nullopt);
  return ok();
}

// The first failing check decides the message: direction, then method, then amount. The words are
// compared exactly, without trimming or change of case, so "Cash" is refused where "cash" passes.
std::optional<ApiError> check_till_entry(const TillManualBody& body) {
  if (body.direction != "in" && body.direction != "out") return ApiError::bad("Gecersiz hareket yonu.");
  constexpr std::array<std::string_view, 4> methods = {"cash", "pos", "transfer", "other"};
  if (std::find(methods.begin(), methods.end(), body.method) == methods.end()) {
    return ApiError::bad("Gecersiz odeme yontemi.");
  }
  if (body.amount < 1) return ApiError::bad(std::string(kAmountBelowOne));
  return std::nullopt;
}

// Puts the category in brackets before the description, since the insert has no column of its own
// for it. Category "rent" with description " May " gives "[rent] May"; a missing or blank
// description gives just "[rent]".
std::string till_note(const TillManualBody& body) {
  // Kept in a named string because the trimmed view below points into it; a view of the temporary
  // from value_or would dangle.
  const std::string given = body.description.value_or("");
  const std::string_view description = util::unicode::trim(given);
  if (description.empty()) return "[" + body.category + "]";
  return "[" + body.category + "] " + std::string(description);
}

// The note is built once and used for both the row and the audit detail, so the two carry the same
// text. The ref_type is fixed to 'manual' in the statement, so the request cannot set it.
Answer create_till_entry(const db::PoolHandle& pool, const Caller& caller, const TillManualBody& body) {
  const std::string note = till_note(body);
  try {
    auto added = run_single(pool,
                            "INSERT INTO till_entries (direction, method, amount, ref_type, note) "
                            "VALUES ($1, $2, $3, 'manual', $4)",
                            body.direction, body.method, body.amount, note);
    // The failure from run_single has no message, so the answer is the bare prefix; the catch
    // below adds the database's text to the same words.
    if (!added) return ApiError{"Kasa hareketi eklenemedi: ", 500};
    detail::audit(pool, caller, "till_manual", *added, note);
    return Json{{"id", *added}};
  } catch (const db::Error& error) {
    return detail::database_failure("Kasa hareketi eklenemedi: ", error);
  }
}

// ---- routes ----

namespace {

using detail::no_checks;
using detail::write_steps;

}  // namespace

// The template argument decides which record the body is parsed into, and the lambda's three
// arguments select the create_sale overload that does the work.
Reply create_sale(const ApiState& state, const ApiRequest& request) {
  return write_steps<trade::SaleArgs>(state, request, no_checks,
                                      [](auto& pool, auto& caller, auto& body) { return create_sale(pool, caller, body); });
}

Reply create_purchase(const ApiState& state, const ApiRequest& request) {
  return write_steps<trade::PurchaseArgs>(
      state, request, no_checks, [](auto& pool, auto& caller, auto& body) { return create_purchase(pool, caller, body); });
}

Reply create_payment(const ApiState& state, const ApiRequest& request) {
  return write_steps<PaymentBody>(state, request, no_checks,
                                  [](auto& pool, auto& caller, auto& body) { return create_payment(pool, caller, body); });
}

// The work function receives only pool, caller and body, so the id from the path is captured by
// value beforehand. A request without an id gives 0, which is passed on like any other id.
Reply update_tag(const ApiState& state, const ApiRequest& request) {
  const std::int64_t id = request.id.value_or(0);
  return write_steps<TagBody>(state, request, no_checks,
                              [id](auto& pool, auto& caller, auto& body) { return update_tag(pool, caller, id, body); });
}

Reply update_imei(const ApiState& state, const ApiRequest& request) {
  const std::int64_t id = request.id.value_or(0);
  return write_steps<ImeiBody>(state, request, no_checks,
                               [id](auto& pool, auto& caller, auto& body) { return update_imei(pool, caller, id, body); });
}

// check_expense takes two plain fields because creating and updating have different body types;
// this lambda picks them out of the parsed body.
Reply create_expense(const ApiState& state, const ApiRequest& request) {
  return write_steps<ExpenseBody>(
      state, request, [](const ExpenseBody& body) { return check_expense(body.category, body.amount); },
      [](auto& pool, auto& caller, auto& body) { return create_expense(pool, caller, body); });
}

Reply update_expense(const ApiState& state, const ApiRequest& request) {
  const std::int64_t id = request.id.value_or(0);
  return write_steps<ExpenseUpdateBody>(
      state, request, [](const ExpenseUpdateBody& body) { return check_expense(body.category, body.amount); },
      [id](auto& pool, auto& caller, auto& body) { return update_expense(pool, caller, id, body); });
}

// NoBody makes write_steps skip the parsing, so whatever body is sent is not read, and the lambda
// leaves its third argument unnamed.
Reply delete_expense(const ApiState& state, const ApiRequest& request) {
  const std::int64_t id = request.id.value_or(0);
  return write_steps<detail::NoBody>(state, request, no_checks,
                                     [id](auto& pool, auto& caller, auto&) { return delete_expense(pool, caller, id); });
}

// check_till_entry already takes the whole body, so it is passed directly. It runs before
// create_till_entry, which does not repeat the checks; another caller of that function must run
// them itself.
Reply create_till_entry(const ApiState& state, const ApiRequest& request) {
  return write_steps<TillManualBody>(state, request, check_till_entry, [](auto& pool, auto& caller, auto& body) {
    return create_till_entry(pool, caller, body);
  });
}

}  // namespace server::api
