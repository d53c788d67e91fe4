// The writes: sales, purchases and payments through the desk's own operations (so a sale from a
// phone is the same rows as one made at the counter), the phone edits, the expenses and the manual
// till entries; each leaves the audit row that says which device made it.
#include <array>

#include "logging/logging.h"
#include "server/api/run.h"
#include "trade/trade.h"
#include "util/unicode.h"

namespace server::api {


Answer create_sale(const db::PoolHandle& pool, const Caller& caller, const trade::SaleArgs& sale) {
  auto sale_id = trade::save_sale_impl(pool, sale);
  if (!sale_id) return Refusal{400, sale_id.error()};
  detail::audit(pool, caller, "sale", *sale_id, std::nullopt);
  logging::info(logging::kApiTarget, "[{}] satis kaydi: satis #{}", caller.device_name, *sale_id);
  return Json{{"saleId", *sale_id}};
}

Answer create_purchase(const db::PoolHandle& pool, const Caller& caller, const trade::PurchaseArgs& purchase) {
  auto phone_id = trade::save_purchase_impl(pool, purchase);
  if (!phone_id) return Refusal{400, phone_id.error()};
  detail::audit(pool, caller, "purchase", *phone_id, std::nullopt);
  logging::info(logging::kApiTarget, "[{}] alis kaydi: telefon #{}", caller.device_name, *phone_id);
  return Json{{"phoneId", *phone_id}};
}

Answer create_payment(const db::PoolHandle& pool, const Caller& caller, const PaymentBody& payment) {
  auto paid = trade::record_payment_impl(pool, payment.sale_id, payment.amount);
  if (!paid) return Refusal{400, paid.error()};
  detail::audit(pool, caller, "payment", payment.sale_id, std::to_string(payment.amount));
  return Json{{"ok", true}};
}



namespace {

constexpr std::string_view kAmountBelowOne = "Tutar sifirdan buyuk olmalidir.";

Json ok() { return Json{{"ok", true}}; }

// Runs one insert in autocommit mode and answers the new row's id; an insert that wrote no row
// fails with no message. Database failures throw db::Error.
template <class... Values>
util::Result<std::int64_t> run_single(const db::PoolHandle& pool, std::string_view sql, const Values&... values) {
  auto connection = pool->acquire();
  auto write = connection->prepare(sql);
  detail::bind_all(write, 1, values...);
  write.run();
  if (connection->changes() == 0) return util::fail("");
  return connection->last_insert_rowid();
}

}  // namespace

Answer update_tag(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const TagBody& body) {
  auto edited = trade::update_phone_tag_impl(pool, phone_id, body.tag);
  if (!edited) return Refusal{400, edited.error()};
  detail::audit(pool, caller, "tag", phone_id, std::nullopt);
  return ok();
}

Answer update_imei(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const ImeiBody& body) {
  auto edited = trade::update_phone_imei_impl(pool, phone_id, body.imei1);
  if (!edited) return Refusal{400, edited.error()};
  detail::audit(pool, caller, "imei", phone_id, std::nullopt);
  return ok();
}

std::optional<Refusal> check_expense(std::string_view category, std::int64_t amount) {
  if (util::unicode::trim(category).empty()) return Refusal{400, "Masraf adi zorunludur."};
  if (amount < 1) return Refusal{400, std::string(kAmountBelowOne)};
  return std::nullopt;
}

Answer create_expense(const db::PoolHandle& pool, const Caller& caller, const ExpenseBody& body) {
  const std::string category(util::unicode::trim(body.category));
  // The purchase must be a live one of this very phone: otherwise the cost would raise another
  // phone's profit base, or vanish on a deleted purchase. Checked in the insert itself, so a
  // purchase deleted meanwhile cannot slip between a check and the write.
  try {
    auto added = run_single(pool,
                            "INSERT INTO expenses (phone_id, acquisition_id, category, amount) "
                            "SELECT $1, $2, $3, $4 WHERE EXISTS (SELECT 1 FROM acquisitions a "
                            "WHERE a.id = $2 AND a.phone_id = $1 AND a.deleted_at IS NULL)",
                            body.phone_id, body.acquisition_id, category, body.amount);
    if (!added) return Refusal{400, "Alis kaydi bu telefona ait degil."};
    detail::audit(pool, caller, "expense_add", *added, category);
    return Json{{"id", *added}};
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf eklenemedi: ", error);
  }
}

Answer update_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id,
                      const ExpenseUpdateBody& body) {
  const std::string category(util::unicode::trim(body.category));
  try {
    // Soft-deleted rows are updated too, and an id without a row is no error.
    auto connection = pool->acquire();
    auto update = connection->prepare("UPDATE expenses SET category = $2, amount = $3 WHERE id = $1");
    detail::bind_all(update, 1, expense_id, category, body.amount);
    update.run();
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf guncellenemedi: ", error);
  }
  detail::audit(pool, caller, "expense_update", expense_id, category);
  return ok();
}

Answer delete_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id) {
  try {
    auto connection = pool->acquire();
    auto remove = connection->prepare("UPDATE expenses SET deleted_at = datetime('now','localtime') WHERE id = $1");
    detail::bind_all(remove, 1, expense_id);
    remove.run();
  } catch (const db::Error& error) {
    return detail::database_failure("Masraf silinemedi: ", error);
  }
  detail::audit(pool, caller, "expense_delete", expense_id, std::nullopt);
  return ok();
}

std::optional<Refusal> check_till_entry(const TillManualBody& body) {
  if (body.direction != "in" && body.direction != "out") return Refusal{400, "Gecersiz hareket yonu."};
  constexpr std::array<std::string_view, 4> methods = {"cash", "pos", "transfer", "other"};
  if (std::find(methods.begin(), methods.end(), body.method) == methods.end()) {
    return Refusal{400, "Gecersiz odeme yontemi."};
  }
  if (body.amount < 1) return Refusal{400, std::string(kAmountBelowOne)};
  return std::nullopt;
}

std::string till_note(const TillManualBody& body) {
  const std::string given = body.description.value_or("");
  const std::string_view description = util::unicode::trim(given);
  if (description.empty()) return "[" + body.category + "]";
  return "[" + body.category + "] " + std::string(description);
}

Answer create_till_entry(const db::PoolHandle& pool, const Caller& caller, const TillManualBody& body) {
  const std::string note = till_note(body);
  try {
    auto added = run_single(pool,
                            "INSERT INTO till_entries (direction, method, amount, ref_type, note) "
                            "VALUES ($1, $2, $3, 'manual', $4)",
                            body.direction, body.method, body.amount, note);
    if (!added) return Refusal{500, "Kasa hareketi eklenemedi: "};
    detail::audit(pool, caller, "till_manual", *added, note);
    return Json{{"id", *added}};
  } catch (const db::Error& error) {
    return detail::database_failure("Kasa hareketi eklenemedi: ", error);
  }
}

}  // namespace server::api
