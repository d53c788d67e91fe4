#include "trade/books.h"
#include "trade/lookups.h"
#include "trade/trade.h"
#include "trade/transaction.h"
#include "util/unicode.h"

namespace trade {

namespace {

using util::unicode::trim_or_absent;

// What the bank keeps of a POS sale, as it is stored on the sale.
struct Commission {
  std::optional<std::string> type;
  std::optional<std::int64_t> value;
  std::int64_t amount = 0;
};

constexpr const char* kBadCommission = "Geçersiz banka komisyonu.";

util::Result<Commission> pos_commission(const SaleArgs& args) {
  const auto& type = args.commission_type;
  const auto& value = args.commission_value;
  if (!type && !value) return Commission{};
  if (!type || !value) return util::fail(kBadCommission);
  if (*type == "fixed") {
    if (*value < 0 || *value > args.price) return util::fail(kBadCommission);
    return Commission{type, value, *value};
  }
  if (*type == "percent") {
    if (*value < 0 || *value > 10000) return util::fail(kBadCommission);
    // price × 10000 overflows 64 bits for prices above about 922 trillion kuruş; the quotient
    // (at most the price) always fits again. Truncated toward zero, as the bank rounds.
    const __int128 product = static_cast<__int128>(args.price) * *value;
    return Commission{type, value, static_cast<std::int64_t>(product / 10000)};
  }
  return util::fail(kBadCommission);
}

// Everything refused before the database is touched, first failure answering.
util::Result<Commission> validate(const SaleArgs& args) {
  if (args.price <= 0) return util::fail("Satış fiyatı sıfırdan büyük olmalıdır.");
  const auto& method = args.payment_method;
  if (method != "pos" && method != "transfer" && method != "cash") return util::fail("Geçersiz ödeme türü.");
  if (args.amount_paid <= 0 || args.amount_paid > args.price) {
    return util::fail("Alınan ödeme sıfırdan büyük ve satış tutarını aşmamalıdır.");
  }
  if (method != "pos") return Commission{};  // whatever commission fields came along are ignored
  if (args.amount_paid != args.price) return util::fail("POS ödemesinde tutar satış fiyatına eşit olmalıdır.");
  return pos_commission(args);
}

// The phone's current purchase, when the phone can be sold.
util::Result<std::int64_t> sellable_phone(db::Connection& c, std::int64_t phone_id) {
  auto find = c.cached(detail::kSellablePhoneSql);
  find.bind(1, phone_id);
  if (!find.step()) return util::fail("Telefon bulunamadı.");
  const std::string status = find.column_text(0);
  if (status != "in_stock" && status != "reserved") return util::fail("Bu telefon stokta değil; satılamaz.");
  const auto acquisition = find.column_optional_int64(1);
  if (!acquisition) return util::fail("Telefonun alış kaydı yok.");
  return *acquisition;
}

util::Result<std::int64_t> record_sale(db::Connection& c, const SaleArgs& args, const Commission& commission) {
  auto acquisition = sellable_phone(c, args.phone_id);
  if (!acquisition) return util::fail(acquisition.error());

  const auto name = trim_or_absent(args.customer_name);
  const auto phone = trim_or_absent(args.customer_phone);
  std::optional<std::int64_t> customer;
  // Two bytes, not two letters: a single "Ş" is a name worth an account, a single "A" is not.
  if (name && name->size() >= 2) {
    c.cached("INSERT INTO contacts (type, full_name, phone_number) VALUES ('customer', ?1, ?2)")
        .bind(1, *name)
        .bind(2, phone)
        .run();
    customer = c.last_insert_rowid();
  }

  c.cached(
       "INSERT INTO sales (phone_id, acquisition_id, contact_id, contact_name, contact_phone, price, amount_paid, "
       "payment_method, notes, commission_type, commission_value, commission_amount) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
      .bind(1, args.phone_id)
      .bind(2, *acquisition)
      .bind(3, customer)
      .bind(4, name)
      .bind(5, phone)
      .bind(6, args.price)
      .bind(7, args.amount_paid)
      .bind(8, args.payment_method)
      .bind(9, args.notes)
      .bind(10, commission.type)
      .bind(11, commission.value)
      .bind(12, commission.amount)
      .run();
  const std::int64_t sale_id = c.last_insert_rowid();

  c.cached("UPDATE phones SET status = 'sold', updated_at = datetime('now','localtime') WHERE id = ?1")
      .bind(1, args.phone_id)
      .run();

  const std::string label = " (" + args.payment_label + ")";
  if (customer) {
    detail::book_ledger(c, {*customer, "sale", sale_id, args.price, 0, "Telefon satışı"});
    // The customer's account shows what they handed over; the bank's cut is the shop's cost.
    detail::book_ledger(c, {*customer, "payment", sale_id, 0, args.amount_paid, "Satış tahsilatı" + label});
  }
  detail::book_till(
      c, {"in", args.payment_method, args.amount_paid - commission.amount, "sale", sale_id, "Telefon satışı" + label});
  return sale_id;
}

}  // namespace

util::Result<std::int64_t> save_sale_impl(const db::PoolHandle& pool, const SaleArgs& args) {
  auto commission = validate(args);
  if (!commission) return util::fail(commission.error());
  return detail::in_transaction<std::int64_t>(
      pool, [&](db::Transaction& tx) { return record_sale(tx.connection(), args, *commission); });
}

}  // namespace trade
