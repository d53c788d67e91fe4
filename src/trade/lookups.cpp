/*
 * Holds the tag check and the rewrite of a phone's ticked checks, both run on the caller's
 * connection inside the caller's transaction.
 */
#include "trade/lookups.h"

namespace trade::detail {

util::Status check_tag_free(db::Connection& c, const std::string& tag, std::optional<std::int64_t> own_phone) {
  auto find = c.cached(kTagHolderSql);
  // An absent `own_phone` binds NULL, and "id IS NOT NULL" holds for every row, so a new phone is
  // refused on any holder of the tag.
  find.bind(1, tag).bind(2, own_phone);
  if (find.step()) return util::fail("Etiket numarası \"" + tag + "\" başka bir telefonda kullanılıyor.");
  return util::ok();
}

void replace_checks(db::Connection& c, std::int64_t phone_id, std::span<const std::string_view> keys) {
  c.cached(kDeletePhoneChecksSql).bind(1, phone_id).run();
  auto insert = c.cached("INSERT INTO phone_checks (phone_id, check_key, value) VALUES (?1, ?2, 1)");
  for (auto key : keys) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
    insert.bind(1, phone_id).bind(2, key).run();
  }
}

}  // namespace trade::detail
