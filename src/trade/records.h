// The records the trade operations read: one purchase, one sale, a phone's quality and a person's
// contact snapshot. Each is read from JSON by util::record with the keys given in its Traits, in
// field order (the array form is accepted too); nothing here is ever written back as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"

namespace trade {

// One quality check the seller's phone was offered, with whether it was ticked.
struct PurchaseCheck {
  std::string key;
  bool value = false;
};

// One purchase of a phone from a walk-in seller. Optional texts are trimmed by the operation where
// it says so; everything else is used as received.
struct PurchaseArgs {
  std::optional<std::string> imei;
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> brand_name;
  std::string model;
  std::optional<std::string> color;
  std::optional<std::int64_t> storage_gb;
  std::string cosmetic_grade;
  std::optional<std::int64_t> battery_health;
  std::string region;
  std::optional<std::string> notes;
  std::optional<std::string> etiket_numarasi;
  std::optional<std::string> warranty_until;
  std::vector<PurchaseCheck> checks;
  std::optional<std::int64_t> contact_id;
  std::optional<std::string> contact_name;
  std::optional<std::string> contact_phone;
  std::int64_t price = 0;  // kuruş
  std::string payment_method;
  std::string payment_label;
};

// One sale of a phone from stock. Money in kuruş; commission_value is hundredths of a percent for
// "percent" and kuruş for "fixed".
struct SaleArgs {
  std::int64_t phone_id = 0;
  std::int64_t price = 0;
  std::int64_t amount_paid = 0;
  std::string payment_method;
  std::string payment_label;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> notes;
  std::optional<std::string> commission_type;
  std::optional<std::int64_t> commission_value;
};

// The quality of a phone already in the database; `checks` are the ticked check keys.
struct PhoneQualityArgs {
  std::int64_t phone_id = 0;
  std::string cosmetic_grade;
  std::optional<std::int64_t> battery_health;
  std::string region;
  std::vector<std::string> checks;
};

// The person recorded on one purchase ("acquisition") or one sale ("sale").
struct ContactInfoArgs {
  std::string kind;
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> phone;
};

}  // namespace trade

template <>
struct util::record::Traits<trade::PurchaseCheck> {
  static constexpr std::string_view name = "PurchaseCheck";
  static constexpr auto fields =
      std::make_tuple(required("key", &trade::PurchaseCheck::key), required("value", &trade::PurchaseCheck::value));
};

template <>
struct util::record::Traits<trade::PurchaseArgs> {
  using R = trade::PurchaseArgs;
  static constexpr std::string_view name = "PurchaseArgs";
  static constexpr auto fields = std::make_tuple(
      optional("imei", &R::imei), optional("brandId", &R::brand_id), optional("brandName", &R::brand_name),
      required("model", &R::model), optional("color", &R::color), optional("storageGb", &R::storage_gb),
      required("cosmeticGrade", &R::cosmetic_grade), optional("batteryHealth", &R::battery_health),
      required("region", &R::region), optional("notes", &R::notes), optional("etiketNumarasi", &R::etiket_numarasi),
      optional("warrantyUntil", &R::warranty_until), defaulted("checks", &R::checks), optional("contactId", &R::contact_id),
      optional("contactName", &R::contact_name), optional("contactPhone", &R::contact_phone), required("price", &R::price),
      required("paymentMethod", &R::payment_method), required("paymentLabel", &R::payment_label));
};

template <>
struct util::record::Traits<trade::SaleArgs> {
  using R = trade::SaleArgs;
  static constexpr std::string_view name = "SaleArgs";
  static constexpr auto fields =
      std::make_tuple(required("phoneId", &R::phone_id), required("price", &R::price),
                      required("amountPaid", &R::amount_paid), required("paymentMethod", &R::payment_method),
                      required("paymentLabel", &R::payment_label), optional("customerName", &R::customer_name),
                      optional("customerPhone", &R::customer_phone), optional("notes", &R::notes),
                      optional("commissionType", &R::commission_type), optional("commissionValue", &R::commission_value));
};

template <>
struct util::record::Traits<trade::PhoneQualityArgs> {
  using R = trade::PhoneQualityArgs;
  static constexpr std::string_view name = "PhoneQualityArgs";
  static constexpr auto fields = std::make_tuple(
      required("phoneId", &R::phone_id), required("cosmeticGrade", &R::cosmetic_grade),
      optional("batteryHealth", &R::battery_health), required("region", &R::region), defaulted("checks", &R::checks));
};

template <>
struct util::record::Traits<trade::ContactInfoArgs> {
  using R = trade::ContactInfoArgs;
  static constexpr std::string_view name = "ContactInfoArgs";
  static constexpr auto fields = std::make_tuple(required("kind", &R::kind), required("id", &R::id),
                                                 optional("name", &R::name), optional("phone", &R::phone));
};
