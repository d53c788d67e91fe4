/*
 * Edits records that already exist: a phone's quality, tag or first IMEI, and the person on a
 * purchase or sale. Each edit normalises or checks its input before opening a transaction, then
 * does its lookups and writes inside that one transaction. Tag and IMEI edits look for another
 * holder first, so a refusal comes before anything is written. Blank optional texts become absent
 * and are stored as NULL, except where a contact's name has to survive.
 */
#include <vector>

#include "trade/lookups.h"
#include "trade/trade.h"
#include "trade/transaction.h"
#include "util/unicode.h"

namespace trade {

namespace {

using util::unicode::trim_or_absent;

// The two statements of a contact edit, per kind of row. Table names are never built from input:
// the kind only picks one of these fixed pairs.
struct ContactStatements {
  std::string_view kind;
  const char* snapshot;
  const char* contact;
};

// The snapshot takes both values as given, while the contact keeps its old name when none is
// given. With a blank name and phone "555", the snapshot's name becomes NULL and the contact's
// `full_name` stays, but both phones become "555". A record without a contact makes the subquery
// NULL, which matches no row, so only its snapshot changes.
constexpr ContactStatements kContactStatements[] = {
    {"acquisition", "UPDATE acquisitions SET contact_name = ?2, contact_phone = ?3 WHERE id = ?1",
     "UPDATE contacts SET full_name = COALESCE(?2, full_name), phone_number = ?3, "
     "updated_at = datetime('now','localtime') WHERE id = (SELECT contact_id FROM acquisitions WHERE id = ?1)"},
    {"sale", "UPDATE sales SET contact_name = ?2, contact_phone = ?3 WHERE id = ?1",
     "UPDATE contacts SET full_name = COALESCE(?2, full_name), phone_number = ?3, "
     "updated_at = datetime('now','localtime') WHERE id = (SELECT contact_id FROM sales WHERE id = ?1)"},
};

}  // namespace

util::Status update_phone_quality(const db::PoolHandle& pool, const PhoneQualityArgs& args) {
  // These views point into `args.checks`, which must stay unchanged until the transaction has run.
  std::vector<std::string_view> keys(args.checks.begin(), args.checks.end());
  auto quality = check_phone_quality(args.cosmetic_grade, args.battery_health, args.region, keys);
  if (!quality) return quality;
  return detail::in_transaction<util::Unit>(pool, [&](db::Transaction& tx) -> util::Status {
    auto& c = tx.connection();
    c.cached(
         "UPDATE phones SET cosmetic_grade = ?2, battery_health = ?3, region = ?4, "
         "updated_at = datetime('now','localtime') WHERE id = ?1")
        .bind(1, args.phone_id)
        .bind(2, args.cosmetic_grade)
        .bind(3, args.battery_health)
        .bind(4, args.region)
        .run();
    // The list replaces the old one whole: a key left out loses its tick, and an empty list clears
    // them all. Sharing the transaction keeps the grade and the checks in step.
    detail::replace_checks(c, args.phone_id, keys);
    return util::ok();
  });
}

util::Status update_phone_tag_impl(const db::PoolHandle& pool, std::int64_t phone_id,
                                   const std::optional<std::string>& tag) {
  const auto normal = trim_or_absent(tag);
  return detail::in_transaction<util::Unit>(pool, [&](db::Transaction& tx) -> util::Status {
    auto& c = tx.connection();
    // Clearing a tag needs no lookup, since a unique index in SQLite lets any number of rows hold
    // NULL.
    if (normal) {
      // Passing the phone's own id lets it be saved again with the tag it already carries.
      auto free = detail::check_tag_free(c, *normal, phone_id);
      if (!free) return free;
    }
    c.cached("UPDATE phones SET etiket_numarasi = ?2, updated_at = datetime('now','localtime') WHERE id = ?1")
        .bind(1, phone_id)
        .bind(2, normal)
        .run();
    return util::ok();
  });
}

util::Status update_phone_imei_impl(const db::PoolHandle& pool, std::int64_t phone_id,
                                    const std::optional<std::string>& imei1) {
  const auto normal = trim_or_absent(imei1);
  return detail::in_transaction<util::Unit>(pool, [&](db::Transaction& tx) -> util::Status {
    auto& c = tx.connection();
    if (normal) {
      // The search covers both IMEI slots of other phones, although only `imei1` is written.
      // Unlike the tag check it skips soft-deleted phones, so an IMEI held only by a deleted row
      // can be used again.
      auto find = c.cached(detail::kImeiHolderSql);
      find.bind(1, *normal).bind(2, phone_id);
      if (find.step()) return util::fail("IMEI \"" + *normal + "\" başka bir telefonda kayıtlı.");
    }
    c.cached("UPDATE phones SET imei1 = ?2, updated_at = datetime('now','localtime') WHERE id = ?1")
        .bind(1, phone_id)
        .bind(2, normal)
        .run();
    return util::ok();
  });
}

util::Status update_contact_info(const db::PoolHandle& pool, const ContactInfoArgs& args) {
  const ContactStatements* statements = nullptr;
  for (const auto& candidate : kContactStatements) {
    if (candidate.kind == args.kind) statements = &candidate;
  }
  // An unknown kind is refused here, before a transaction is opened and before the pointer is
  // used.
  if (!statements) return util::fail("Geçersiz kayıt türü.");
  const auto name = trim_or_absent(args.name);
  const auto phone = trim_or_absent(args.phone);
  return detail::in_transaction<util::Unit>(pool, [&](db::Transaction& tx) -> util::Status {
    auto& c = tx.connection();
    c.cached(statements->snapshot).bind(1, args.id).bind(2, name).bind(3, phone).run();
    // The contact is found through the record's `contact_id`, so this changes the account itself;
    // other purchases and sales of the same person keep the snapshots they were saved with.
    c.cached(statements->contact).bind(1, args.id).bind(2, name).bind(3, phone).run();
    return util::ok();
  });
}

}  // namespace trade
