/*
 * Exercises collecting money still owed on a sale, and deleting a sale afterwards. Sales are
 * mostly inserted directly as rows with a chosen paid amount; the operation under test then runs
 * through the pool, and the tests read back the sale, till and ledger rows. Refusals are checked
 * by their exact message and, in the amount table, by a snapshot that must not change. The
 * deletion tests pin down which rows go with a sale and that its phone stays sold.
 */
#include "trade_fixture.h"

namespace trade_test {
namespace {

using Map = std::map<std::string, std::int64_t>;

class Collection : public TradeDb {
 protected:
  // A sale of 10 000 kuruş of which `paid` was taken at the till.
  std::int64_t open_sale(std::int64_t paid, std::optional<std::int64_t> contact = std::nullopt,
                         std::string method = "cash") {
    // Each call stocks a new phone, so sales made in a loop do not affect one another. The sale is
    // left owing 10000 - paid.
    auto bought = stocked_phone();
    return shop.add_sale({.phone_id = bought.phone_id,
                          .acquisition_id = bought.acquisition_id,
                          .price = 10000,
                          .amount_paid = paid,
                          .contact_id = contact,
                          .payment_method = method});
  }
};

TEST_F(Collection, AmountTable) {
  struct Case {
    std::string name;
    std::int64_t paid;  // before the collection; -1: no such sale
    std::int64_t amount;
    std::string message;  // empty: accepted
    std::int64_t paid_after;
  };
  // The rows fix the order of the checks as well as the limits: a zero amount is refused before
  // the sale is looked up, and a fully paid sale has its own message instead of the one for paying
  // too much. With 4000 paid, 6000 is owed, so 6000 is accepted and 6001 refused; with 1 paid,
  // 9999 closes the sale at 10000.
  const Case cases[] = {
      {"zero", 4000, 0, "Ödeme tutarı sıfırdan büyük olmalıdır.", 4000},
      {"negative", 4000, -1, "Ödeme tutarı sıfırdan büyük olmalıdır.", 4000},
      {"zero for a sale that does not exist", -1, 0, "Ödeme tutarı sıfırdan büyük olmalıdır.", 0},
      {"a sale that does not exist", -1, 100, "Satış bulunamadı.", 0},
      {"fully paid", 10000, 1, "Bu satışın bekleyen bir alacağı yok.", 10000},
      {"one more than owed", 4000, 6001, "Ödeme tutarı kalan alacaktan fazla olamaz.", 4000},
      {"exactly what is owed", 4000, 6000, "", 10000},
      {"part of it", 4000, 2500, "", 6500},
      {"everything at the biggest figure", 1, 9999, "", 10000},
  };
  for (const auto& c : cases) {
    // The table creates only a handful of sales in a fresh database, so no sale has the id 4242.
    const std::int64_t sale = c.paid < 0 ? 4242 : open_sale(c.paid);
    // Taken after the sale is inserted, so a refused collection is compared with the state it
    // started from.
    const auto before = snapshot();
    auto result = trade::record_payment_impl(pool(), sale, c.amount);
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.message) << c.name;
      EXPECT_EQ(snapshot(), before) << c.name;
    }
    // The paid amount is checked after refusals too. A case without a sale has no row to read, so
    // its paid_after is not used.
    if (c.paid >= 0) {
      EXPECT_EQ(shop.scalar("SELECT amount_paid FROM sales WHERE id = " + std::to_string(sale)), c.paid_after) << c.name;
    }
  }
}

TEST_F(Collection, DeletedSaleIsNotFound) {
  auto sale = open_sale(1000);
  // The row stays in the table with only deleted_at set. It still owes 9000, so the amount of 100
  // is acceptable and the mark alone must cause the refusal.
  shop.exec("UPDATE sales SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(sale));
  auto result = trade::record_payment_impl(pool(), sale, 100);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Satış bulunamadı.");
}

TEST_F(Collection, RowsWrittenWithAndWithoutAContact) {
  const auto buyer = shop.add_contact({.type = "customer", .full_name = "Ayşe"});
  struct Case {
    std::optional<std::int64_t> contact;
    std::string method;  // of the sale; the collection books cash whatever it was
  };
  // The sale without a contact was made by transfer, so the cash till row expected below cannot
  // have been copied from the sale's method.
  const Case cases[] = {{std::nullopt, "transfer"}, {buyer, "cash"}};
  for (const auto& c : cases) {
    const auto sale = open_sale(4000, c.contact, c.method);
    // Counted after the sale is set up, so only rows added by the collection show in the
    // difference.
    const auto before = counts();
    ASSERT_TRUE(trade::record_payment_impl(pool(), sale, 1500).ok());
    const auto id = std::to_string(sale);
    // A ledger entry is expected only when there is a contact to book it to. No new sales row is
    // expected, since the collection raises amount_paid on the existing one.
    const Map expected = c.contact ? Map{{"ledger_entries", 1}, {"till_entries", 1}} : Map{{"till_entries", 1}};
    EXPECT_EQ(written(before, counts()), expected);
    // Newest first, so the row compared is the one this collection wrote and not one from the
    // previous case.
    EXPECT_EQ(row("SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries ORDER BY id DESC"),
              (Row{"in", "cash", "1500", "sale", id, "Bekleyen tahsilat"}));
    if (c.contact) {
      // The payment goes on the credit side because it lowers what the buyer owes.
      EXPECT_EQ(row("SELECT contact_id, ref_type, ref_id, debit, credit, note FROM ledger_entries ORDER BY id DESC"),
                (Row{std::to_string(*c.contact), "payment", id, "0", "1500", "Bekleyen tahsilat"}));
    }
  }
}

TEST_F(Collection, SeveralCollectionsUntilNothingIsOwed) {
  const auto sale = open_sale(1000);
  // 1000 paid at the start plus three times 3000 makes exactly 10000, so even 1 more must be
  // refused.
  for (std::int64_t amount : {3000, 3000, 3000}) ASSERT_TRUE(trade::record_payment_impl(pool(), sale, amount).ok());
  auto refused = trade::record_payment_impl(pool(), sale, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bu satışın bekleyen bir alacağı yok.");
  // The sum of 9000 shows that each collection got its till entry and that the refused one left
  // none.
  EXPECT_EQ(shop.scalar("SELECT SUM(amount) FROM till_entries WHERE note = 'Bekleyen tahsilat'"), 9000);
}

// Sale 7 and purchase 7 of another phone share a bare number in the ledger; deleting the sale
// must take only the sale's own rows.
TEST_F(Collection, DeleteSaleBesidePurchaseWithTheSameId) {
  const auto seller = shop.add_contact({.type = "supplier", .full_name = "Satıcı"});
  const auto buyer = shop.add_contact({.type = "customer", .full_name = "Alıcı"});
  const auto sold_phone = shop.add_phone({.status = "sold"});
  const auto other_phone = shop.add_phone({});
  // Ids are written out to force the clash: purchase 7 belongs to the other phone, while sale 7
  // refers to purchase 3.
  shop.exec("INSERT INTO acquisitions (id, phone_id, price, payment_method, source) VALUES (3, " +
            std::to_string(sold_phone) +
            ", 500000, 'cash', 'walk_in');"
            "INSERT INTO acquisitions (id, phone_id, contact_id, price, payment_method, source) VALUES (7, " +
            std::to_string(other_phone) + ", " + std::to_string(seller) +
            ", 800000, 'cash', 'walk_in');"
            "UPDATE phones SET current_acquisition_id = 3 WHERE id = " +
            std::to_string(sold_phone) +
            ";"
            "UPDATE phones SET current_acquisition_id = 7 WHERE id = " +
            std::to_string(other_phone) +
            ";"
            "INSERT INTO sales (id, phone_id, acquisition_id, contact_id, price, amount_paid, payment_method) VALUES (7, " +
            std::to_string(sold_phone) + ", 3, " + std::to_string(buyer) + ", 900000, 600000, 'cash');");
  shop.add_ledger_entry({.contact_id = seller, .ref_type = "acquisition", .ref_id = 7, .credit = 800000});
  // This row and the buyer's payment below both carry ref_type payment and ref_id 7. They differ
  // in contact and in side, debit against credit, so a deletion matching type and number alone
  // would take the seller's row as well.
  shop.add_ledger_entry({.contact_id = seller, .ref_type = "payment", .ref_id = 7, .debit = 800000});
  shop.add_till_entry({.direction = "out", .amount = 800000, .ref_type = "acquisition", .ref_id = 7});
  shop.add_ledger_entry({.contact_id = buyer, .ref_type = "sale", .ref_id = 7, .debit = 900000});
  shop.add_ledger_entry({.contact_id = buyer, .ref_type = "payment", .ref_id = 7, .credit = 600000});
  shop.add_till_entry({.amount = 600000, .ref_type = "sale", .ref_id = 7});
  // 300000 is still owed, so this is accepted and adds a second payment and till row that the
  // deletion must also remove.
  ASSERT_TRUE(trade::record_payment_impl(pool(), 7, 100000).ok());

  ASSERT_TRUE(trade::delete_sale(pool(), 7).ok());
  EXPECT_EQ(shop.count("sales"), 0);
  EXPECT_EQ(rows("SELECT contact_id, ref_type, ref_id, debit, credit FROM ledger_entries ORDER BY id"),
            (std::vector<Row>{{std::to_string(seller), "acquisition", "7", "0", "800000"},
                              {std::to_string(seller), "payment", "7", "800000", "0"}}));
  EXPECT_EQ(rows("SELECT direction, ref_type, ref_id FROM till_entries"), (std::vector<Row>{{"out", "acquisition", "7"}}));
  // Deleting the sale neither returns the phone to stock nor touches its link to purchase 3.
  EXPECT_EQ(row("SELECT status, current_acquisition_id FROM phones WHERE id = " + std::to_string(sold_phone)),
            (Row{"sold", "3"}));

  // Deleting a sale that is already gone succeeds and writes nothing, so a repeated request does
  // no harm.
  const auto before = snapshot();
  EXPECT_TRUE(trade::delete_sale(pool(), 7).ok());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Collection, DeletedSaleLeavesItsPhoneSoldAndUnsellable) {
  auto bought = stocked_phone();
  // The sale is made by the real operation here, so the deletion is tested on the rows that
  // operation writes.
  auto sale = trade::save_sale_impl(pool(), cash_sale(bought.phone_id, 20000));
  ASSERT_TRUE(sale.ok()) << sale.error();
  ASSERT_TRUE(trade::delete_sale(pool(), *sale).ok());
  EXPECT_EQ(shop.count("sales"), 0);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type = 'sale'"), 0);
  EXPECT_EQ(row("SELECT status FROM phones WHERE id = " + std::to_string(bought.phone_id)), (Row{"sold"}));
  // The refusal follows the phone's status, which is still sold, even though no sale row is left
  // for it.
  auto again = trade::save_sale_impl(pool(), cash_sale(bought.phone_id, 20000));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Bu telefon stokta değil; satılamaz.");
}

}  // namespace
}  // namespace trade_test
