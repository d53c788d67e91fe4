#include <vector>

#include "shopdb/shopdb.h"
#include "trade/books.h"
#include "trade/lookups.h"
#include "trade/trade.h"
#include "trade/transaction.h"
#include "util/unicode.h"

namespace trade {

namespace {

using util::unicode::trim_or_absent;

// The three texts a purchase looks things up by, trimmed, blank counting as not given.
struct PurchaseKeys {
  std::optional<std::string> imei;
  std::optional<std::string> tag;
  std::optional<std::string> brand_name;
};

bool is_date_form(std::string_view date) {
  if (date.size() != 10) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !(date[i] >= '0' && date[i] <= '9')) return false;
  }
  return true;
}

// Everything that can be refused without the database, in the order the refusals are promised.
util::Result<PurchaseKeys> validate(const PurchaseArgs& args) {
  std::vector<std::string_view> keys;
  keys.reserve(args.checks.size());
  for (const auto& check : args.checks) keys.push_back(check.key);
  auto quality = check_phone_quality(args.cosmetic_grade, args.battery_health, args.region, keys);
  if (!quality) return util::fail(quality.error());
  if (args.warranty_until && !is_date_form(*args.warranty_until)) {
    return util::fail("Geçersiz garanti bitiş tarihi.");
  }
  PurchaseKeys normal{trim_or_absent(args.imei), trim_or_absent(args.etiket_numarasi), trim_or_absent(args.brand_name)};
  if (!args.brand_id && !normal.brand_name) return util::fail("Marka zorunludur.");
  if (normal.brand_name && util::unicode::code_point_count(*normal.brand_name) > 40) {
    return util::fail("Marka adı en fazla 40 karakter olabilir.");
  }
  return normal;
}

std::int64_t brand_for(db::Connection& c, const PurchaseArgs& args, const PurchaseKeys& keys) {
  if (args.brand_id) return *args.brand_id;
  // lower() folds A-Z only, so "apple" finds "Apple" but "İPHONE" is a brand of its own.
  auto find = c.cached("SELECT id FROM brands WHERE lower(name) = lower(?1)");
  find.bind(1, *keys.brand_name);
  if (find.step()) return find.column_int64(0);
  c.cached("INSERT INTO brands (name, sort_order) VALUES (?1, (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM brands))")
      .bind(1, *keys.brand_name)
      .run();
  return c.last_insert_rowid();
}

struct KnownPhone {
  std::int64_t id;
  std::string status;
};

std::optional<KnownPhone> known_phone(db::Connection& c, const std::optional<std::string>& imei) {
  if (!imei) return std::nullopt;
  auto find = c.cached(detail::kKnownPhoneSql);
  find.bind(1, *imei);
  if (!find.step()) return std::nullopt;
  return KnownPhone{find.column_int64(0), find.column_text(1)};
}

std::int64_t insert_phone(db::Connection& c, const PurchaseArgs& args, const PurchaseKeys& keys, std::int64_t brand_id) {
  c.cached(
       "INSERT INTO phones (imei1, brand_id, model, color, storage_gb, cosmetic_grade, battery_health, region, "
       "notes, warranty_until, etiket_numarasi, status, ownership) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'in_stock', 'stock')")
      .bind(1, keys.imei)
      .bind(2, brand_id)
      .bind(3, args.model)
      .bind(4, args.color)
      .bind(5, args.storage_gb)
      .bind(6, args.cosmetic_grade)
      .bind(7, args.battery_health)
      .bind(8, args.region)
      .bind(9, args.notes)
      .bind(10, args.warranty_until)
      .bind(11, keys.tag)
      .run();
  return c.last_insert_rowid();
}

// A buy-back reopens the phone's row: what the seller told us replaces the old record, except the
// optional details nobody re-entered, and the identity (IMEIs, brand) stays as first recorded.
void reopen_phone(db::Connection& c, std::int64_t phone_id, const PurchaseArgs& args, const PurchaseKeys& keys) {
  c.cached(
       "UPDATE phones SET status = 'in_stock', ownership = 'stock', model = ?2, color = COALESCE(?3, color), "
       "storage_gb = COALESCE(?4, storage_gb), cosmetic_grade = ?5, battery_health = COALESCE(?6, battery_health), "
       "region = ?7, notes = COALESCE(?8, notes), warranty_until = ?9, etiket_numarasi = ?10, "
       "updated_at = datetime('now','localtime') WHERE id = ?1")
      .bind(1, phone_id)
      .bind(2, args.model)
      .bind(3, args.color)
      .bind(4, args.storage_gb)
      .bind(5, args.cosmetic_grade)
      .bind(6, args.battery_health)
      .bind(7, args.region)
      .bind(8, args.notes)
      .bind(9, args.warranty_until)
      .bind(10, keys.tag)
      .run();
}

std::optional<std::int64_t> seller_for(db::Connection& c, const PurchaseArgs& args, const std::optional<std::string>& name,
                                       const std::optional<std::string>& phone) {
  if (args.contact_id) return args.contact_id;
  if (!name || name->size() < 2) return std::nullopt;
  c.cached("INSERT INTO contacts (type, full_name, phone_number) VALUES ('supplier', ?1, ?2)")
      .bind(1, *name)
      .bind(2, phone)
      .run();
  return c.last_insert_rowid();
}

void replace_checks(db::Connection& c, std::int64_t phone_id, const std::vector<PurchaseCheck>& checks) {
  std::vector<std::string_view> ticked;
  for (const auto& check : checks) {
    if (check.value) ticked.push_back(check.key);
  }
  detail::replace_checks(c, phone_id, ticked);
}

void book_purchase(db::Connection& c, const PurchaseArgs& args, std::optional<std::int64_t> seller,
                   std::int64_t acquisition_id) {
  if (seller) {
    const std::string payment_note = "Alış ödemesi (" + args.payment_label + ")";
    detail::book_ledger(c, {*seller, "acquisition", acquisition_id, 0, args.price, "Telefon alışı"});
    detail::book_ledger(c, {*seller, "payment", acquisition_id, args.price, 0, payment_note});
  }
  // The till knows no "mixed": the shop counts such a purchase as cash out of the drawer.
  std::string_view method = args.payment_method == "mixed" ? std::string_view("cash") : args.payment_method;
  detail::book_till(c, {"out", method, args.price, "acquisition", acquisition_id, "Telefon alışı"});
}

// The purchase itself on a phone row that now exists: seller, acquisition with the seller's
// snapshot (kept even when the name was too short for an account), checks, ledger and till.
void record_acquisition(db::Connection& c, std::int64_t phone_id, const PurchaseArgs& args) {
  const auto seller_name = trim_or_absent(args.contact_name);
  const auto seller_phone = trim_or_absent(args.contact_phone);
  const auto seller = seller_for(c, args, seller_name, seller_phone);
  c.cached(
       "INSERT INTO acquisitions (phone_id, contact_id, contact_name, contact_phone, price, payment_method, source) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'walk_in')")
      .bind(1, phone_id)
      .bind(2, seller)
      .bind(3, seller_name)
      .bind(4, seller_phone)
      .bind(5, args.price)
      .bind(6, args.payment_method)
      .run();
  const std::int64_t acquisition_id = c.last_insert_rowid();
  c.cached("UPDATE phones SET current_acquisition_id = ?1 WHERE id = ?2").bind(1, acquisition_id).bind(2, phone_id).run();
  replace_checks(c, phone_id, args.checks);
  book_purchase(c, args, seller, acquisition_id);
}

util::Result<std::int64_t> record_purchase(db::Connection& c, const PurchaseArgs& args, const PurchaseKeys& keys) {
  const std::int64_t brand_id = brand_for(c, args, keys);
  const auto known = known_phone(c, keys.imei);
  if (keys.tag) {
    auto free = detail::check_tag_free(c, *keys.tag, known ? std::optional(known->id) : std::nullopt);
    if (!free) return util::fail(free.error());
  }
  if (known && (known->status == "in_stock" || known->status == "reserved" || known->status == "consigned")) {
    return util::fail("Bu telefon zaten dükkânda görünüyor; yeni alış açılamaz.");
  }
  // Checked last, so that every other refusal keeps its place: a negative price would book money
  // into the till as if it came in and turn the phone's cost and profit upside down.
  if (args.price < 0) return util::fail("Alış fiyatı negatif olamaz.");
  std::int64_t phone_id = 0;
  if (!known) {
    phone_id = insert_phone(c, args, keys, brand_id);
  } else {
    phone_id = known->id;
    reopen_phone(c, phone_id, args, keys);
  }

  record_acquisition(c, phone_id, args);
  return phone_id;
}

}  // namespace

util::Result<std::int64_t> save_purchase_impl(const db::PoolHandle& pool, const PurchaseArgs& args) {
  auto keys = validate(args);
  if (!keys) return util::fail(keys.error());
  return detail::in_transaction<std::int64_t>(
      pool, [&](db::Transaction& tx) { return record_purchase(tx.connection(), args, *keys); });
}

util::Status delete_purchase(const db::PoolHandle& pool, std::int64_t acquisition_id) {
  return detail::in_transaction<util::Unit>(
      pool, [&](db::Transaction& tx) { return shopdb::purge_acquisition_rows(tx, acquisition_id); });
}

}  // namespace trade
