#include "shopdb/shopdb.h"
#include "trade/books.h"
#include "trade/lookups.h"
#include "trade/trade.h"
#include "trade/transaction.h"

namespace trade {

namespace {

util::Status collect(db::Connection& c, std::int64_t sale_id, std::int64_t amount) {
  auto find = c.cached(detail::kOpenSaleSql);
  find.bind(1, sale_id);
  if (!find.step()) return util::fail("Satış bulunamadı.");
  // Rows written through the SQL bridge may hold any figures; 128 bits keep the difference exact.
  const __int128 remaining = static_cast<__int128>(find.column_int64(0)) - find.column_int64(1);
  const auto contact = find.column_optional_int64(2);
  if (remaining <= 0) return util::fail("Bu satışın bekleyen bir alacağı yok.");
  if (amount > remaining) return util::fail("Ödeme tutarı kalan alacaktan fazla olamaz.");

  c.cached("UPDATE sales SET amount_paid = amount_paid + ?2 WHERE id = ?1").bind(1, sale_id).bind(2, amount).run();
  // The collection form asks no method: the shop takes what is still owed in cash.
  detail::book_till(c, {"in", "cash", amount, "sale", sale_id, "Bekleyen tahsilat"});
  if (contact) detail::book_ledger(c, {*contact, "payment", sale_id, 0, amount, "Bekleyen tahsilat"});
  return util::ok();
}

}  // namespace

util::Status record_payment_impl(const db::PoolHandle& pool, std::int64_t sale_id, std::int64_t amount) {
  if (amount <= 0) return util::fail("Ödeme tutarı sıfırdan büyük olmalıdır.");
  return detail::in_transaction<util::Unit>(pool,
                                            [&](db::Transaction& tx) { return collect(tx.connection(), sale_id, amount); });
}

util::Status delete_sale(const db::PoolHandle& pool, std::int64_t sale_id) {
  return detail::in_transaction<util::Unit>(pool,
                                            [&](db::Transaction& tx) { return shopdb::purge_sale_rows(tx, sale_id); });
}

}  // namespace trade
