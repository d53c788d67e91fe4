/*
 * Sells phones through save_sale_impl and checks its answer together with the rows it leaves. A
 * test stocks a phone through the fixture, builds arguments with cash_sale() or pos_sale(), bends
 * them and makes the call. Refusals on a real shop are held against a snapshot() taken just
 * before, while successful sales are judged by the difference of two counts() and by columns read
 * back. A sold phone cannot be sold again, so loops that expect success stock a new phone for each
 * case.
 */
#include <cstdint>
#include <functional>

#include "trade_fixture.h"

namespace trade_test {
namespace {

using Map = std::map<std::string, std::int64_t>;
using trade::SaleArgs;
using trade::save_sale_impl;

// GoogleTest builds a new object for each test, so each one starts with its own shop member and
// cannot see another test's sales.
class Sale : public TradeDb {};

// Starts from a cash sale, which already sets the amount paid equal to the price, as a POS sale
// requires. Type and value pass through unchecked, so a caller can also build a pair that does not
// belong together.
SaleArgs pos_sale(std::int64_t phone_id, std::int64_t price, std::optional<std::string> type,
                  std::optional<std::int64_t> value) {
  SaleArgs args = cash_sale(phone_id, price);
  args.payment_method = "pos";
  args.payment_label = "POS";
  args.commission_type = std::move(type);
  args.commission_value = value;
  return args;
}

// The record's refusals in their order: each case also breaks what comes after, so only the
// first rule may answer. Nothing is written, not even for a phone that does not exist.
TEST_F(Sale, ValidationOrderFirstFailureWins) {
  // One phone serves all cases because none of them may sell it. If a case slipped through, the
  // snapshot at the end would show it.
  auto phone = stocked_phone().phone_id;
  struct Case {
    std::string name;
    // Receives a valid cash sale at 10000 and spoils it.
    std::function<void(SaleArgs&)> change;
    std::string message;
  };
  // Taken together the cases fix this order: price, payment method, amount paid against the price,
  // full payment for POS, commission, and last the phone. A new rule needs a case that also breaks
  // the rules after it, or its place in the order is not proved.
  const Case cases[] = {
      {"price 0 with everything else wrong",
       [](SaleArgs& a) {
         // Method, amount and phone are wrong as well, so any rule that ran before the price rule
         // would answer with its own message.
         a.price = 0;
         a.payment_method = "card";
         a.amount_paid = -1;
         a.phone_id = 999;
       },
       "Satış fiyatı sıfırdan büyük olmalıdır."},
      {"negative price", [](SaleArgs& a) { a.price = -100; }, "Satış fiyatı sıfırdan büyük olmalıdır."},
      {"method in capitals",
       [](SaleArgs& a) {
         // Method names are compared with case, and the zero amount shows that the method is
         // judged before the amount.
         a.payment_method = "POS";
         a.amount_paid = 0;
       },
       "Geçersiz ödeme türü."},
      {"method Pos", [](SaleArgs& a) { a.payment_method = "Pos"; }, "Geçersiz ödeme türü."},
      {"checkout key credit_card", [](SaleArgs& a) { a.payment_method = "credit_card"; }, "Geçersiz ödeme türü."},
      {"mixed is not a sale method", [](SaleArgs& a) { a.payment_method = "mixed"; }, "Geçersiz ödeme türü."},
      {"nothing paid", [](SaleArgs& a) { a.amount_paid = 0; },
       "Alınan ödeme sıfırdan büyük ve satış tutarını aşmamalıdır."},
      {"more than the price", [](SaleArgs& a) { a.amount_paid = a.price + 1; },
       "Alınan ödeme sıfırdan büyük ve satış tutarını aşmamalıdır."},
      {"pos above the price is the amount rule",
       [](SaleArgs& a) {
         // At 10001 for a price of 10000 both the amount rule and the POS equality rule are
         // broken; the general amount rule must answer first.
         a.payment_method = "pos";
         a.amount_paid = a.price + 1;
         a.commission_type = "x";
       },
       "Alınan ödeme sıfırdan büyük ve satış tutarını aşmamalıdır."},
      {"pos below the price",
       [](SaleArgs& a) {
         // 9999 of 10000 would be a valid part payment in cash, so only the POS rule can object.
         // The bad commission type shows that commission is looked at later.
         a.payment_method = "pos";
         a.amount_paid = a.price - 1;
         a.commission_type = "x";
       },
       "POS ödemesinde tutar satış fiyatına eşit olmalıdır."},
      {"pos percent without value",
       [](SaleArgs& a) {
         // Type and value are valid only as a pair. This case gives the type alone and the next
         // one the value alone, where even a value of 0 counts as given.
         a.payment_method = "pos";
         a.commission_type = "percent";
       },
       "Geçersiz banka komisyonu."},
      {"pos value without type",
       [](SaleArgs& a) {
         a.payment_method = "pos";
         a.commission_value = 0;
       },
       "Geçersiz banka komisyonu."},
      {"pos percent 10001",
       [](SaleArgs& a) {
         // The percentage is counted in hundredths of a percent, so 10000 is the whole price and
         // 10001 is the first value above the range.
         a.payment_method = "pos";
         a.commission_type = "percent";
         a.commission_value = 10001;
       },
       "Geçersiz banka komisyonu."},
      {"pos percent -1",
       [](SaleArgs& a) {
         a.payment_method = "pos";
         a.commission_type = "percent";
         a.commission_value = -1;
       },
       "Geçersiz banka komisyonu."},
      {"pos fixed above the price",
       [](SaleArgs& a) {
         // A fixed commission may equal the price but not exceed it: 10001 on a price of 10000 is
         // refused.
         a.payment_method = "pos";
         a.commission_type = "fixed";
         a.commission_value = a.price + 1;
       },
       "Geçersiz banka komisyonu."},
      {"pos fixed -1",
       [](SaleArgs& a) {
         a.payment_method = "pos";
         a.commission_type = "fixed";
         a.commission_value = -1;
       },
       "Geçersiz banka komisyonu."},
      {"pos type in capitals",
       [](SaleArgs& a) {
         a.payment_method = "pos";
         a.commission_type = "Percent";
         a.commission_value = 1;
       },
       "Geçersiz banka komisyonu."},
      {"pos empty type",
       [](SaleArgs& a) {
         a.payment_method = "pos";
         a.commission_type = "";
         a.commission_value = 1;
       },
       "Geçersiz banka komisyonu."},
      {"phone that does not exist", [](SaleArgs& a) { a.phone_id = 999; }, "Telefon bulunamadı."},
  };
  // Taken after the phone is stocked, so the purchase belongs to both sides of the comparison.
  const auto before = snapshot();
  for (const auto& c : cases) {
    // Built anew for each case, so that one case's damage does not leak into the next.
    auto args = cash_sale(phone, 10000);
    args.customer_name = "Müşteri Adı";  // would create a contact if anything got that far
    c.change(args);
    auto result = save_sale_impl(pool(), args);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
  EXPECT_EQ(snapshot(), before);
}

// The phone decides in the transaction: in stock or reserved may be sold, nothing else.
TEST_F(Sale, PhoneStateTable) {
  // The deleted flag is separate from the status because a deleted phone keeps its status; the
  // last case is in stock and still not found.
  struct Case {
    std::string status;
    bool deleted;
    std::string message;  // empty: sold
  };
  const Case cases[] = {
      {"in_stock", false, ""},
      {"reserved", false, ""},
      {"sold", false, "Bu telefon stokta değil; satılamaz."},
      {"returned", false, "Bu telefon stokta değil; satılamaz."},
      {"scrap", false, "Bu telefon stokta değil; satılamaz."},
      {"consigned", false, "Bu telefon stokta değil; satılamaz."},
      {"in_stock", true, "Telefon bulunamadı."},
  };
  for (const auto& c : cases) {
    // A new phone for each case, since a successful sale changes the status.
    auto phone = stocked_phone({.status = c.status}).phone_id;
    if (c.deleted)
      shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(phone));
    // Taken inside the loop because the cases that sell add rows, which a single snapshot before
    // the loop would report as a change.
    const auto before = snapshot();
    auto result = save_sale_impl(pool(), cash_sale(phone, 50000));
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << c.status << ": " << result.error();
      // A reserved phone must end as sold too, not go back to stock.
      EXPECT_EQ(row("SELECT status FROM phones WHERE id = " + std::to_string(phone)), (Row{"sold"})) << c.status;
    } else {
      ASSERT_FALSE(result.ok()) << c.status;
      EXPECT_EQ(result.error(), c.message) << c.status;
      EXPECT_EQ(snapshot(), before) << c.status;
    }
  }
}

// The phone is added without an acquisition. A sale row refers to the purchase it closes, so a
// phone without one is refused and nothing is written.
TEST_F(Sale, PhoneWithoutAPurchase) {
  auto phone = shop.add_phone({});
  const auto before = snapshot();
  auto result = save_sale_impl(pool(), cash_sale(phone, 50000));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Telefonun alış kaydı yok.");
  EXPECT_EQ(snapshot(), before);
}

// The bank's cut: truncated toward zero, formed in 128 bits, and taken off the till row only.
TEST_F(Sale, CommissionArithmetic) {
  // The largest price the type can hold; multiplied by 239 it no longer fits in 64 bits.
  constexpr std::int64_t kMax = INT64_MAX;
  struct Case {
    std::int64_t price;
    std::optional<std::string> type;
    std::optional<std::int64_t> value;
    Row stored;  // commission_type, commission_value, commission_amount
    std::string till;
  };
  // 1500000 at 239 is 1500000 * 239 / 10000 = 35850, which leaves 1464150 for the till. 999999
  // gives 23899.9761, stored as 23899, so the till gets 976100 and the two parts still add up to
  // the price. A fixed value is taken as it stands, and without a commission the type and value
  // stay NULL while the amount is 0.
  const Case cases[] = {
      {1500000, "percent", 239, {"percent", "239", "35850"}, "1464150"},
      {999999, "percent", 239, {"percent", "239", "23899"}, "976100"},
      {kMax, "percent", 10000, {"percent", "10000", std::to_string(kMax)}, "0"},
      {kMax, "percent", 239, {"percent", "239", "220438591680829141"}, std::to_string(kMax - 220438591680829141)},
      {10000, "percent", 10000, {"percent", "10000", "10000"}, "0"},
      {10000, "percent", 0, {"percent", "0", "0"}, "10000"},
      {10000, "fixed", 10000, {"fixed", "10000", "10000"}, "0"},
      {10000, "fixed", 250, {"fixed", "250", "250"}, "9750"},
      {10000, std::nullopt, std::nullopt, {std::nullopt, std::nullopt, "0"}, "10000"},
  };
  for (const auto& c : cases) {
    auto phone = stocked_phone().phone_id;
    auto sale = save_sale_impl(pool(), pos_sale(phone, c.price, c.type, c.value));
    ASSERT_TRUE(sale.ok()) << c.price << ": " << sale.error();
    const auto id = std::to_string(*sale);
    EXPECT_EQ(row("SELECT commission_type, commission_value, commission_amount FROM sales WHERE id = " + id), c.stored)
        << c.price << " " << c.value.value_or(-1);
    // A till row is expected even when the commission takes the whole price: its amount is then 0,
    // whereas a missing row would come back as an empty Row and fail.
    EXPECT_EQ(row("SELECT amount, method FROM till_entries WHERE ref_type = 'sale' AND ref_id = " + id),
              (Row{c.till, "pos"}))
        << c.price << " " << c.value.value_or(-1);
  }
}

// The type and value used here would be refused for a POS sale. For the other methods they must
// neither block the sale nor reach the table: NULL, NULL and 0 are stored.
TEST_F(Sale, CashAndTransferIgnoreCommissionFields) {
  for (std::string method : {"cash", "transfer"}) {
    auto phone = stocked_phone().phone_id;
    auto args = cash_sale(phone, 10000);
    args.payment_method = method;
    args.commission_type = "bogus";
    args.commission_value = -7;
    auto sale = save_sale_impl(pool(), args);
    ASSERT_TRUE(sale.ok()) << method << ": " << sale.error();
    EXPECT_EQ(row("SELECT commission_type, commission_value, commission_amount, payment_method FROM sales WHERE id = " +
                  std::to_string(*sale)),
              (Row{std::nullopt, std::nullopt, "0", method}));
  }
}

// Every row a sale with a new customer writes, column by column.
TEST_F(Sale, RowsWrittenWithACustomer) {
  auto bought = stocked_phone();
  auto args = pos_sale(bought.phone_id, 1500000, "percent", 239);
  args.payment_label = "Kredi Kartı";
  // Name and phone are stored without the blanks around them, but the notes keep theirs, as the
  // expected sales row shows.
  args.customer_name = "  Ayşe Yılmaz ";
  args.customer_phone = " 0532 000 00 00 ";
  args.notes = " hediye kutusu ";
  // Counted after the purchase, so the difference holds the sale's rows alone. The change to the
  // phone's status does not show in a count and is checked separately below.
  const auto before = counts();
  auto sale = save_sale_impl(pool(), args);
  ASSERT_TRUE(sale.ok()) << sale.error();
  EXPECT_EQ(written(before, counts()), (Map{{"contacts", 1}, {"ledger_entries", 2}, {"sales", 1}, {"till_entries", 1}}));
  const auto id = std::to_string(*sale);
  // The sale has just added one contact, so the highest id is the new customer.
  const auto contact = shop.scalar("SELECT MAX(id) FROM contacts");
  EXPECT_EQ(row("SELECT type, full_name, phone_number FROM contacts WHERE id = " + std::to_string(contact)),
            (Row{"customer", "Ayşe Yılmaz", "0532 000 00 00"}));
  // The date depends on the clock, so the query asks only whether it is set. The amount paid stays
  // at the full 1500000, with the commission in columns of its own.
  EXPECT_EQ(row("SELECT phone_id, acquisition_id, contact_id, contact_name, contact_phone, price, amount_paid, "
                "payment_method, notes, commission_type, commission_value, commission_amount, date IS NOT NULL, "
                "deleted_at FROM sales WHERE id = " +
                id),
            (Row{std::to_string(bought.phone_id), std::to_string(bought.acquisition_id), std::to_string(contact),
                 "Ayşe Yılmaz", "0532 000 00 00", "1500000", "1500000", "pos", " hediye kutusu ", "percent", "239", "35850",
                 "1", std::nullopt}));
  EXPECT_EQ(row("SELECT status, updated_at IS NOT NULL FROM phones WHERE id = " + std::to_string(bought.phone_id)),
            (Row{"sold", "1"}));
  // The customer owes 1500000 and has paid 1500000, so the account closes at zero; the bank's cut
  // is not the customer's debt. The whole table is read without a filter, so this expectation also
  // relies on stocked_phone() leaving no ledger rows.
  EXPECT_EQ(rows("SELECT contact_id, ref_type, ref_id, debit, credit, note FROM ledger_entries ORDER BY id"),
            (std::vector<Row>{{std::to_string(contact), "sale", id, "1500000", "0", "Telefon satışı"},
                              {std::to_string(contact), "payment", id, "0", "1500000", "Satış tahsilatı (Kredi Kartı)"}}));
  // The till receives 1500000 - 35850 = 1464150. The payment label appears in the notes only,
  // while the method column keeps the key.
  EXPECT_EQ(row("SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries WHERE ref_type = 'sale'"),
            (Row{"in", "pos", "1464150", "sale", id, "Telefon satışı (Kredi Kartı)"}));
}

TEST_F(Sale, PartialCashPaymentLeavesTheRestOpen) {
  auto phone = stocked_phone().phone_id;
  auto args = cash_sale(phone, 10000);
  // The smallest amount accepted, as 0 is refused. 9999 of 10000 stays open, and both the till and
  // the customer's credit carry the 1 actually paid.
  args.amount_paid = 1;
  args.customer_name = "Can";
  auto sale = save_sale_impl(pool(), args);
  ASSERT_TRUE(sale.ok()) << sale.error();
  EXPECT_EQ(row("SELECT price - amount_paid FROM sales"), (Row{"9999"}));
  EXPECT_EQ(row("SELECT amount FROM till_entries WHERE ref_type = 'sale'"), (Row{"1"}));
  EXPECT_EQ(row("SELECT credit FROM ledger_entries WHERE ref_type = 'payment'"), (Row{"1"}));
}

// A customer account is made for a trimmed name of at least two bytes; the snapshot keeps
// whatever name or phone there was.
TEST_F(Sale, CustomerContactByByteLength) {
  struct Case {
    std::string name;
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_phone;
    bool contact;
    Row snapshot;  // contact_name, contact_phone
  };
  // The length is taken after trimming and in bytes: "A" is one byte and gets no account, while
  // "Ş" is one letter but two bytes in UTF-8 and gets one. The no-break space also takes two
  // bytes, so it would pass for a name if it were not trimmed as a blank. A blank value is stored
  // as NULL, not as an empty string.
  const Case cases[] = {
      {"one ASCII letter between blanks", " A ", std::nullopt, false, {"A", std::nullopt}},
      {"one two-byte letter", "Ş", std::nullopt, true, {"Ş", std::nullopt}},
      {"phone without a name", std::nullopt, " 0532 ", false, {std::nullopt, "0532"}},
      {"blank name and phone", "\u00A0", "  ", false, {std::nullopt, std::nullopt}},
      {"two letters", "Al", "0555", true, {"Al", "0555"}},
  };
  for (const auto& c : cases) {
    auto phone = stocked_phone().phone_id;
    auto args = cash_sale(phone, 10000);
    args.customer_name = c.customer_name;
    args.customer_phone = c.customer_phone;
    const auto before = counts();
    auto sale = save_sale_impl(pool(), args);
    ASSERT_TRUE(sale.ok()) << c.name << ": " << sale.error();
    auto changed = written(before, counts());
    // written() leaves out tables that did not change, so the index operator supplies the 0
    // expected there; this is why the map is not const.
    EXPECT_EQ(changed["contacts"], c.contact ? 1 : 0) << c.name;
    // The debit for the price and the credit for the payment need an account to stand on, so
    // without a contact neither is written.
    EXPECT_EQ(changed["ledger_entries"], c.contact ? 2 : 0) << c.name;
    EXPECT_EQ(
        row("SELECT contact_name, contact_phone, contact_id IS NOT NULL FROM sales WHERE id = " + std::to_string(*sale)),
        (Row{c.snapshot[0], c.snapshot[1], c.contact ? "1" : "0"}))
        << c.name;
  }
}

// A null pool must come back as an ordinary error with its own message, not as a crash or as a
// phone that was not found.
TEST_F(Sale, NoPoolIsNotLoaded) {
  auto id = save_sale_impl(nullptr, cash_sale(1, 100));
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "Veritabanı yüklü değil");
}

}  // namespace
}  // namespace trade_test
