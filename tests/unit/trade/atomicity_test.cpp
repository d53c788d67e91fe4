/*
 * Checks that trade operations are written whole or not at all, by two routes. One test makes
 * every till insert fail, runs a sale, a purchase, a buy-back and a collection, and compares the
 * database with a snapshot taken before them. The other two release two threads on the same sale
 * or purchase through one pool and expect one success, one worded refusal and a single set of
 * rows.
 */
#include <barrier>
#include <functional>
#include <thread>

#include "trade_fixture.h"

namespace trade_test {
namespace {

class Atomicity : public TradeDb {
 protected:
  // Every till insert fails from now on, the last statement of each operation before its commit.
  void close_the_till() {
    // The trigger is stored in the database, not in one connection, so whichever pool connection
    // runs an operation meets it. ABORT undoes only the failing insert and leaves the transaction
    // open, so undoing the earlier statements falls to the operation. Till rows a test needs must
    // be inserted before this call.
    shop.exec(
        "CREATE TRIGGER test_till_closed BEFORE INSERT ON till_entries "
        "BEGIN SELECT RAISE(ABORT, 'kasa kapalı'); END;");
  }
};

TEST_F(Atomicity, AFailingTillInsertLeavesNoPartOfAnyOperation) {
  auto bought = stocked_phone();
  auto other = stocked_phone();
  // 9000 of the 10000 is still owed, so the collection of 500 below passes the amount checks and
  // reaches the till.
  const auto open = shop.add_sale({.phone_id = other.phone_id,
                                   .acquisition_id = other.acquisition_id,
                                   .price = 10000,
                                   .amount_paid = 1000,
                                   .contact_id = shop.add_contact({.type = "customer"})});
  // Status sold lets the later purchase of IMEI 4242 run as a buy-back; a phone in stock would be
  // refused as already in the shop.
  auto sold_before = shop.buy({.imei1 = "4242", .status = "sold"}, 10);
  close_the_till();
  const auto before = snapshot();

  auto sale = cash_sale(bought.phone_id, 50000);
  sale.customer_name = "Yeni Müşteri";
  auto sold = trade::save_sale_impl(pool(), sale);
  ASSERT_FALSE(sold.ok());
  EXPECT_NE(sold.error().find("kasa kapalı"), std::string::npos) << sold.error();

  auto args = purchase();
  args.brand_name = "Yeni Marka";
  args.contact_name = "Yeni Satıcı";
  args.checks = {{"face_id_ok", true}};
  auto bought_new = trade::save_purchase_impl(pool(), args);
  ASSERT_FALSE(bought_new.ok());
  EXPECT_NE(bought_new.error().find("kasa kapalı"), std::string::npos) << bought_new.error();

  args.imei = "4242";  // a buy-back: the phone row update must be undone as well
  auto bought_back = trade::save_purchase_impl(pool(), args);
  ASSERT_FALSE(bought_back.ok());

  auto collected = trade::record_payment_impl(pool(), open, 500);
  ASSERT_FALSE(collected.ok());
  EXPECT_NE(collected.error().find("kasa kapalı"), std::string::npos) << collected.error();

  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(row("SELECT status FROM phones WHERE id = " + std::to_string(sold_before.phone_id)), (Row{"sold"}));
}

using Attempt = std::function<util::Result<std::int64_t>()>;

// Runs `attempt` on two threads released at the same instant; answers the one refusal, after
// checking that exactly one of the two succeeded.
std::string race(const Attempt& attempt) {
  std::barrier start(2);
  util::Result<std::int64_t> results[2] = {util::fail("not run"), util::fail("not run")};
  auto run = [&](int i) {
    start.arrive_and_wait();
    results[i] = attempt();
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  // The bools add up to 0, 1 or 2. If both attempts succeed the answer is an empty string, which
  // matches no expected refusal.
  EXPECT_EQ(results[0].ok() + results[1].ok(), 1);
  return results[0].ok() ? (results[1].ok() ? "" : results[1].error()) : results[0].error();
}

// Two sellers at two desks (or a desk and a phone) sell the same phone at the same moment.
TEST_F(Atomicity, TwoSalesOfOnePhoneEndWithOneSaleAndOneRefusal) {
  for (int round = 0; round < 10; ++round) {
    auto phone = stocked_phone().phone_id;
    auto handle = pool();
    EXPECT_EQ(race([&] { return trade::save_sale_impl(handle, cash_sale(phone, 30000)); }),
              "Bu telefon stokta değil; satılamaz.")
        << "round " << round;
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM sales WHERE phone_id = " + std::to_string(phone)), 1);
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type = 'sale' AND ref_id IN "
                          "(SELECT id FROM sales WHERE phone_id = " +
                          std::to_string(phone) + ")"),
              1);
  }
}

TEST_F(Atomicity, TwoPurchasesOfOneNewImeiEndWithOnePhone) {
  for (int round = 0; round < 10; ++round) {
    auto args = purchase();
    args.imei = "86000000000000" + std::to_string(round);
    auto handle = pool();
    // The loser must see the winner's phone and give the ordinary refusal, not a database error.
    EXPECT_EQ(race([&] { return trade::save_purchase_impl(handle, args); }),
              "Bu telefon zaten dükkânda görünüyor; yeni alış açılamaz.")
        << "round " << round;
    const std::string phone = "(SELECT id FROM phones WHERE imei1 = '" + *args.imei + "')";
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM phones WHERE imei1 = '" + *args.imei + "'"), 1);
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM acquisitions WHERE phone_id = " + phone), 1);
  }
}

}  // namespace
}  // namespace trade_test
