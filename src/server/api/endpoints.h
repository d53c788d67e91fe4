// The work of the JSON API's endpoints, apart from HTTP: each function takes what its route has
// already read (the pool, the query values, the parsed body, the calling device) and answers the
// reply body or a refusal with its status. The route wiring supplies the steps around them in the
// order the API fixes: device, peer, body, own checks, pool, work.
//
// Reads run one shared statement of queries/ and answer its rows as JSON objects. Writes run the
// shared trade operations (or their own single statement), then leave one audit row naming the
// device and its address, after the work has committed and only when it succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "server/api/api.h"
#include "trade/records.h"
#include "util/record.h"

namespace server::api {

// The reply body with status 200, or the error the route answers instead.
using Answer = Outcome<Json>;

// The device a request was authenticated as, and the peer's address text.
struct Caller {
  std::int64_t device_id = 0;
  std::string device_name;
  std::string ip;
};

// The whole text read as a signed 64-bit decimal: an optional "+" or "-", then digits only, no
// blanks, no overflow. Anything else is no number.
std::optional<std::int64_t> strict_integer(std::string_view text);

// ---- stock reads ----

Answer list_brands(const db::PoolHandle& pool);
// tab exactly as sent ("all" when absent, one of all, in_stock, reserved, returned, consigned,
// scrap, sold, else 400 "Gecersiz sekme."); search and tag trimmed.
Answer list_phones(const db::PoolHandle& pool, const Query& query);
Answer status_counts(const db::PoolHandle& pool);
// 404 "Telefon bulunamadi." for an id without a live row; a sold phone is found.
Answer get_phone(const db::PoolHandle& pool, std::int64_t phone_id);
// phoneId and acquisitionId filter only when they read as strict integers.
Answer list_expenses(const db::PoolHandle& pool, const Query& query);

// ---- money reads ----

Answer dashboard(const db::PoolHandle& pool);
// {"firstSaleDate", "months"}; a failing first-sale lookup gives null, not an error.
Answer monthly_profit(const db::PoolHandle& pool);
Answer daily_profit(const db::PoolHandle& pool);
// limit: a strict integer, 40 when absent or unreadable, then clamped to 1..200.
Answer recent_activity(const db::PoolHandle& pool, const Query& query);
Answer till_summary(const db::PoolHandle& pool);
Answer daily_report(const db::PoolHandle& pool);
Answer till_entries(const db::PoolHandle& pool);
// soonOnly: true exactly for the value "true".
Answer warranty(const db::PoolHandle& pool, const Query& query);
Answer pending_payments(const db::PoolHandle& pool);

// ---- request bodies of the writes ----

struct PaymentBody {
  std::int64_t sale_id = 0;
  std::int64_t amount = 0;
};

struct TagBody {
  std::optional<std::string> tag;
};

struct ImeiBody {
  std::optional<std::string> imei1;
};

struct ExpenseBody {
  std::int64_t phone_id = 0;
  std::int64_t acquisition_id = 0;
  std::string category;
  std::int64_t amount = 0;
};

struct ExpenseUpdateBody {
  std::string category;
  std::int64_t amount = 0;
};

struct TillManualBody {
  std::string direction;
  std::string method;
  std::int64_t amount = 0;
  std::string category;
  std::optional<std::string> description;
};

// ---- sales, purchases and payments ----
// Every refusal and database failure of the shared operation is 400 with its message unchanged.
// The audit row follows the commit; sales and purchases then log one Info line.

Answer create_sale(const db::PoolHandle& pool, const Caller& caller, const trade::SaleArgs& sale);
Answer create_purchase(const db::PoolHandle& pool, const Caller& caller, const trade::PurchaseArgs& purchase);
Answer create_payment(const db::PoolHandle& pool, const Caller& caller, const PaymentBody& payment);

// ---- phone edits, expenses and manual till entries ----

Answer update_tag(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const TagBody& body);
Answer update_imei(const db::PoolHandle& pool, const Caller& caller, std::int64_t phone_id, const ImeiBody& body);

// The checks that answer before the pool is looked up: 400 "Masraf adi zorunludur." for a
// category that trims to nothing, then 400 "Tutar sifirdan buyuk olmalidir." below 1.
std::optional<ApiError> check_expense(std::string_view category, std::int64_t amount);
// An acquisitionId that is not a live purchase of phoneId is refused with 400
// "Alis kaydi bu telefona ait degil.", in the same statement as the insert.
Answer create_expense(const db::PoolHandle& pool, const Caller& caller, const ExpenseBody& body);
Answer update_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id,
                      const ExpenseUpdateBody& body);
Answer delete_expense(const db::PoolHandle& pool, const Caller& caller, std::int64_t expense_id);

// Direction "in"/"out" ("Gecersiz hareket yonu."), method cash/pos/transfer/other ("Gecersiz
// odeme yontemi."), amount at least 1 ("Tutar sifirdan buyuk olmalidir."), in that order.
std::optional<ApiError> check_till_entry(const TillManualBody& body);
// "[category] description" with the description trimmed, "[category]" without one.
std::string till_note(const TillManualBody& body);
Answer create_till_entry(const db::PoolHandle& pool, const Caller& caller, const TillManualBody& body);

}  // namespace server::api

template <>
struct util::record::Traits<server::api::PaymentBody> {
  using R = server::api::PaymentBody;
  static constexpr std::string_view name = "PaymentBody";
  static constexpr auto fields = std::make_tuple(required("saleId", &R::sale_id), required("amount", &R::amount));
};

template <>
struct util::record::Traits<server::api::TagBody> {
  using R = server::api::TagBody;
  static constexpr std::string_view name = "TagBody";
  static constexpr auto fields = std::make_tuple(optional("tag", &R::tag));
};

template <>
struct util::record::Traits<server::api::ImeiBody> {
  using R = server::api::ImeiBody;
  static constexpr std::string_view name = "ImeiBody";
  static constexpr auto fields = std::make_tuple(optional("imei1", &R::imei1));
};

template <>
struct util::record::Traits<server::api::ExpenseBody> {
  using R = server::api::ExpenseBody;
  static constexpr std::string_view name = "ExpenseBody";
  static constexpr auto fields =
      std::make_tuple(required("phoneId", &R::phone_id), required("acquisitionId", &R::acquisition_id),
                      required("category", &R::category), required("amount", &R::amount));
};

template <>
struct util::record::Traits<server::api::ExpenseUpdateBody> {
  using R = server::api::ExpenseUpdateBody;
  static constexpr std::string_view name = "ExpenseUpdateBody";
  static constexpr auto fields = std::make_tuple(required("category", &R::category), required("amount", &R::amount));
};

template <>
struct util::record::Traits<server::api::TillManualBody> {
  using R = server::api::TillManualBody;
  static constexpr std::string_view name = "TillManualBody";
  static constexpr auto fields =
      std::make_tuple(required("direction", &R::direction), required("method", &R::method), required("amount", &R::amount),
                      required("category", &R::category), optional("description", &R::description));
};
