// Statements and steps that more than one trade operation runs. The lookup texts are public to the
// module so that a test can hold their query plans to an index: these are the statements that
// run against the tables that grow with the shop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/db.h"
#include "util/result.h"

namespace trade::detail {

// A live phone holding the IMEI in either slot (?1), for a purchase.
inline constexpr const char* kKnownPhoneSql =
    "SELECT id, status FROM phones WHERE (imei1 = ?1 OR imei2 = ?1) AND deleted_at IS NULL LIMIT 1";
// Another live phone (not ?2) holding the IMEI (?1) in either slot, for the IMEI edit.
inline constexpr const char* kImeiHolderSql =
    "SELECT id FROM phones WHERE (imei1 = ?1 OR imei2 = ?1) AND id IS NOT ?2 AND deleted_at IS NULL LIMIT 1";
// Any other phone row (not ?2, soft-deleted ones included) carrying the tag ?1 exactly.
inline constexpr const char* kTagHolderSql = "SELECT id FROM phones WHERE etiket_numarasi = ?1 AND id IS NOT ?2 LIMIT 1";
// The phone to sell (?1).
inline constexpr const char* kSellablePhoneSql =
    "SELECT status, current_acquisition_id FROM phones WHERE id = ?1 AND deleted_at IS NULL";
// The sale to collect on (?1).
inline constexpr const char* kOpenSaleSql =
    "SELECT price, amount_paid, contact_id FROM sales WHERE id = ?1 AND deleted_at IS NULL";
inline constexpr const char* kDeletePhoneChecksSql = "DELETE FROM phone_checks WHERE phone_id = ?1";

// Refuses a tag that another phone row carries, with the message both the purchase and the tag
// edit answer. The unique index covers soft-deleted rows too, so they count here as well.
util::Status check_tag_free(db::Connection& c, const std::string& tag, std::optional<std::int64_t> own_phone);

// Makes `keys` exactly the phone's ticked checks (value 1). A key given twice fails on the
// schema's one-row-per-key rule.
void replace_checks(db::Connection& c, std::int64_t phone_id, std::span<const std::string_view> keys);

}  // namespace trade::detail
