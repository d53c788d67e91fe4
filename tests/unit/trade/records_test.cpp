/*
 * Reads JSON text into the trade argument records and checks both sides of the reader: what a good
 * text yields and which message a bad one gets. A record may come as an object with camelCase keys
 * or as an array of its values in field order, and the purchase test sends both forms through one
 * shared set of expectations. Refusals are tables of text and expected fault that go through a
 * single helper. No database is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trade/records.h"

namespace {

using util::record::read;

struct Refusal {
  std::string json;
  std::string starts;  // the fault, before its place
};

// Every case must be refused with a message that begins with the fault and goes on with its place.
template <class Record>
void expect_refusals(const std::vector<Refusal>& cases) {
  // The first text that is wrongly accepted ends this helper, so the later cases of that list do
  // not run; a wrong message only marks the failure and the loop goes on.
  for (const auto& c : cases) {
    auto result = read<Record>(c.json);
    // Must be fatal, because the next line asks for the error, which only a refused read has.
    ASSERT_FALSE(result.ok()) << c.json;
    // Adding " at line " pins the end of the fault. A message that goes on with a longer path,
    // such as a field name after "duplicate field", cannot pass for the shorter one. The line
    // number itself is not compared.
    EXPECT_TRUE(result.error().starts_with(c.starts + " at line ")) << c.json << "\n -> " << result.error();
  }
}

// The purchase in both forms the reader accepts: an object with the camelCase keys and an array of
// the 19 values in field order.
constexpr const char* kPurchaseObject = R"({
  "imei": "356938035643809", "brandId": null, "brandName": "Apple", "model": "iPhone 13", "color": "Mavi",
  "storageGb": 128, "cosmeticGrade": "İyi", "batteryHealth": 91, "region": "domestic", "notes": null,
  "etiketNumarasi": "A-1", "warrantyUntil": "2026-01-01",
  "checks": [{"key": "face_id_ok", "value": true}, ["camera_ok", false]],
  "contactId": 4, "contactName": "Ali", "contactPhone": "0532", "price": 1500000,
  "paymentMethod": "cash", "paymentLabel": "Nakit", "somethingNew": {"ignored": [1.5, "x"]}
})";

// Position alone names a value here, so the absent brand id and notes must stand as null; leaving
// one out would shift everything after it. The checks list mixes an object and a two-value array,
// which shows that nested records accept both forms inside either outer form. The unknown key of
// the object text has no counterpart, since an array has no room for extras.
constexpr const char* kPurchaseArray = R"(["356938035643809", null, "Apple", "iPhone 13", "Mavi", 128, "İyi", 91,
  "domestic", null, "A-1", "2026-01-01", [{"key": "face_id_ok", "value": true}, ["camera_ok", false]], 4, "Ali",
  "0532", 1500000, "cash", "Nakit"])";

// Shared by both forms, so a field added to the record needs its value in both texts and one
// expectation here. Optional fields are compared with a filled optional, which tells an absent
// value from an empty one.
void expect_full_purchase(const trade::PurchaseArgs& a) {
  EXPECT_EQ(a.imei, std::optional<std::string>("356938035643809"));
  EXPECT_EQ(a.brand_id, std::nullopt);
  EXPECT_EQ(a.brand_name, std::optional<std::string>("Apple"));
  EXPECT_EQ(a.model, "iPhone 13");
  EXPECT_EQ(a.color, std::optional<std::string>("Mavi"));
  EXPECT_EQ(a.storage_gb, std::optional<std::int64_t>(128));
  EXPECT_EQ(a.cosmetic_grade, "İyi");
  EXPECT_EQ(a.battery_health, std::optional<std::int64_t>(91));
  EXPECT_EQ(a.region, "domestic");
  EXPECT_EQ(a.notes, std::nullopt);
  EXPECT_EQ(a.etiket_numarasi, std::optional<std::string>("A-1"));
  EXPECT_EQ(a.warranty_until, std::optional<std::string>("2026-01-01"));
  // Fatal because the lines below index the vector, and reading past its end would be undefined.
  // It leaves this helper only, not the test that called it.
  ASSERT_EQ(a.checks.size(), 2u);
  EXPECT_EQ(a.checks[0].key, "face_id_ok");
  EXPECT_TRUE(a.checks[0].value);
  EXPECT_EQ(a.checks[1].key, "camera_ok");
  EXPECT_FALSE(a.checks[1].value);
  EXPECT_EQ(a.contact_id, std::optional<std::int64_t>(4));
  EXPECT_EQ(a.contact_name, std::optional<std::string>("Ali"));
  EXPECT_EQ(a.contact_phone, std::optional<std::string>("0532"));
  EXPECT_EQ(a.price, 1500000);
  EXPECT_EQ(a.payment_method, "cash");
  EXPECT_EQ(a.payment_label, "Nakit");
}

TEST(PurchaseArgsReading, ObjectAndArrayFormsReadTheSameRecord) {
  auto object = read<trade::PurchaseArgs>(kPurchaseObject);
  // The record may be dereferenced only after a successful read, hence the fatal check with the
  // error as its text.
  ASSERT_TRUE(object.ok()) << object.error();
  expect_full_purchase(*object);
  auto array = read<trade::PurchaseArgs>(kPurchaseArray);
  ASSERT_TRUE(array.ok()) << array.error();
  expect_full_purchase(*array);
}

TEST(PurchaseArgsReading, OnlyTheRequiredKeys) {
  // Leaves out every optional key and the checks list. Missing optionals become nullopt and
  // missing checks an empty list, while an explicit null for checks is refused in the next test. A
  // price of 0 is read as it is, since the reader judges types and not amounts.
  auto minimal = read<trade::PurchaseArgs>(
      R"({"model":"X","cosmeticGrade":"Normal","region":"import","price":0,"paymentMethod":"pos","paymentLabel":"POS"})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_TRUE(minimal->checks.empty());
  EXPECT_EQ(minimal->imei, std::nullopt);
  EXPECT_EQ(minimal->contact_id, std::nullopt);
}

TEST(PurchaseArgsReading, Refusals) {
  // The inside of an object without its braces and without price. Each case closes it with its own
  // ending, so the price or the part added after it is the only thing wrong.
  const std::string required =
      R"("model":"X","cosmeticGrade":"Normal","region":"import","paymentMethod":"pos","paymentLabel":"POS")";
  // Whole numbers written as 1e3 or 128.0 are still refused, because the notation decides and not
  // the value. 9223372036854775808 is one more than the largest 64-bit signed integer, so it is an
  // invalid value and not an invalid type. The array cases edit the good text: cutting the 9
  // characters of the last value and its comma leaves 18 values, and replacing the last bracket,
  // found from the end because the checks list has brackets too, makes 20.
  expect_refusals<trade::PurchaseArgs>({
      {"{" + required + R"(,"price":1500.5})", "invalid type: floating point `1500.5`, expected i64 in field `price`"},
      {"{" + required + R"(,"price":1e3})", "invalid type: floating point `1e3`, expected i64 in field `price`"},
      {"{" + required + R"(,"price":"1500"})", "invalid type: string \"1500\", expected i64 in field `price`"},
      {"{" + required + R"(,"price":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 in field `price`"},
      {"{" + required + R"(,"price":1,"price":2})", "duplicate field `price`"},
      {"{" + required + R"(,"price":null})", "invalid type: null, expected i64 in field `price`"},
      {"{" + required + "}", "missing field `price`"},
      {"{" + required + R"(,"price":1,"checks":null})", "invalid type: null, expected a sequence in field `checks`"},
      {"{" + required + R"(,"price":1,"checks":[["k"]]})",
       "invalid length 1, expected struct PurchaseCheck with 2 elements in field `checks[0]`"},
      {"{" + required + R"(,"price":1,"checks":[["k",true,false]]})",
       "invalid length 3, expected struct PurchaseCheck with 2 elements in field `checks[0]`"},
      {"{" + required + R"(,"price":1,"checks":[{"key":"k","value":1}]})",
       "invalid type: integer `1`, expected a boolean in field `checks[0].value`"},
      {"{" + required + R"(,"price":1,"checks":[{"key":"k","key":"j","value":true}]})",
       "duplicate field `key` in field `checks[0]`"},
      {"{" + required + R"(,"price":1,"storageGb":128.0})",
       "invalid type: floating point `128.0`, expected i64 in field `storageGb`"},
      {R"(["356938035643809"])", "invalid length 1, expected struct PurchaseArgs with 19 elements"},
      {std::string(kPurchaseArray).replace(std::string(kPurchaseArray).rfind(", \"Nakit\""), 9, ""),
       "invalid length 18, expected struct PurchaseArgs with 19 elements"},
      {std::string(kPurchaseArray).replace(std::string(kPurchaseArray).rfind(']'), 1, ", null]"),
       "invalid length 20, expected struct PurchaseArgs with 19 elements"},
      {R"("args")", "invalid type: string \"args\", expected struct PurchaseArgs"},
  });
}

TEST(SaleArgsReading, ArrayOfTenValues) {
  // Order is phone, price, amount paid, method, label, customer name, customer phone, notes,
  // commission type, commission value. The null in eighth place keeps the commission pair in its
  // position.
  auto sale = read<trade::SaleArgs>(R"([12, 1500000, 1500000, "pos", "POS", "Ayşe", "0532", null, "percent", 239])");
  ASSERT_TRUE(sale.ok()) << sale.error();
  EXPECT_EQ(sale->phone_id, 12);
  EXPECT_EQ(sale->price, 1500000);
  EXPECT_EQ(sale->amount_paid, 1500000);
  EXPECT_EQ(sale->payment_method, "pos");
  EXPECT_EQ(sale->payment_label, "POS");
  EXPECT_EQ(sale->customer_name, std::optional<std::string>("Ayşe"));
  EXPECT_EQ(sale->customer_phone, std::optional<std::string>("0532"));
  EXPECT_EQ(sale->notes, std::nullopt);
  EXPECT_EQ(sale->commission_type, std::optional<std::string>("percent"));
  EXPECT_EQ(sale->commission_value, std::optional<std::int64_t>(239));
}

TEST(SaleArgsReading, Refusals) {
  // Nine and eleven values stand on either side of the ten the array form needs. The commission
  // value is optional, yet a string in its place is refused and not treated as absent.
  expect_refusals<trade::SaleArgs>({
      {R"([12, 1500000, 1500000, "pos", "POS", "Ayşe", "0532", null, "percent"])",
       "invalid length 9, expected struct SaleArgs with 10 elements"},
      {R"([12, 1500000, 1500000, "pos", "POS", "Ayşe", "0532", null, "percent", 239, 0])",
       "invalid length 11, expected struct SaleArgs with 10 elements"},
      {R"({"phoneId":1,"price":100,"amountPaid":100.0,"paymentMethod":"cash","paymentLabel":"Nakit"})",
       "invalid type: floating point `100.0`, expected i64 in field `amountPaid`"},
      {R"({"phoneId":1,"price":100,"amountPaid":100,"paymentMethod":"cash"})", "missing field `paymentLabel`"},
      {R"({"phoneId":1,"phoneId":2,"price":100,"amountPaid":100,"paymentMethod":"cash","paymentLabel":"N"})",
       "duplicate field `phoneId`"},
      {R"({"phoneId":1,"price":100,"amountPaid":100,"paymentMethod":"cash","paymentLabel":"N","commissionValue":"239"})",
       "invalid type: string \"239\", expected i64 in field `commissionValue`"},
      {R"("x")", "invalid type: string \"x\", expected struct SaleArgs"},
  });
}

TEST(EditRecordsReading, QualityAndContact) {
  // In the object form batteryHealth can simply be missing; in the array form below it is the
  // third value. Checks are plain strings here, not the key and value pairs of a purchase.
  auto quality =
      read<trade::PhoneQualityArgs>(R"({"phoneId":3,"cosmeticGrade":"İyi","region":"import","checks":["a","b"]})");
  ASSERT_TRUE(quality.ok()) << quality.error();
  EXPECT_EQ(quality->checks, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(quality->battery_health, std::nullopt);
  auto no_checks = read<trade::PhoneQualityArgs>(R"([3, "İyi", 50, "import", []])");
  ASSERT_TRUE(no_checks.ok()) << no_checks.error();
  EXPECT_EQ(no_checks->battery_health, std::optional<std::int64_t>(50));

  // The name is null and the phone is missing; both must end as nullopt, so a caller cannot tell
  // the two apart.
  auto contact = read<trade::ContactInfoArgs>(R"({"kind":"sale","id":9,"name":null})");
  ASSERT_TRUE(contact.ok()) << contact.error();
  EXPECT_EQ(contact->kind, "sale");
  EXPECT_EQ(contact->id, 9);
  EXPECT_EQ(contact->name, std::nullopt);
  EXPECT_EQ(contact->phone, std::nullopt);
  // A missing required key is refused even though the other one is good.
  auto missing = read<trade::ContactInfoArgs>(R"({"id":9})");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("missing field `kind`")) << missing.error();
}

}  // namespace
