/*
 * Checks how sale and purchase records are deleted together with the rows that depend on them,
 * first one record at a time and then in bulk by kind and age. The single-record tests build a
 * shop database, count the rows of the tracked tables, run a helper in its own transaction and
 * compare the counts with the expected losses. Bulk tests go through the pool registry instead,
 * and look at the answered number, at which records survive and at what a failure leaves behind.
 * Tests that depend on the age cut-off run within one clock second, because a record's age is
 * compared to the second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "store/store.h"
#include "support/shop_db.h"

namespace {

using test_support::AcquisitionRow;
using test_support::ContactRow;
using test_support::ExpenseRow;
using test_support::LedgerRow;
using test_support::PhoneRow;
using test_support::SaleRow;
using test_support::ShopDb;
using test_support::TillRow;

// Only tables listed here are compared, so a table that a deletion starts to touch must be added
// or its losses go unnoticed. The returns table is listed although no deletion here is expected to
// remove from it: its rows are what block a delete. The names go straight into SQL text.
const std::vector<std::string> kTrackedTables = {"phones",
                                                 "acquisitions",
                                                 "sales",
                                                 "expenses",
                                                 "part_replacements",
                                                 "hardware_tests",
                                                 "till_entries",
                                                 "ledger_entries",
                                                 "phone_checks",
                                                 "reservations",
                                                 "attachments",
                                                 "warranties",
                                                 "warranty_returns",
                                                 "installment_plans",
                                                 "installments",
                                                 "contacts",
                                                 "returns"};

using Counts = std::map<std::string, std::int64_t>;

// Runs on the connection it is given, so it also sees that connection's uncommitted changes. The
// query must yield a row; an aggregate such as COUNT(*) yields one even for an empty table.
std::int64_t integer(db::Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.step()) << sql;
  return statement.column_int64(0);
}

// Takes a connection rather than the database, so that run_helper can count inside a transaction
// that is still open.
Counts counts_on(db::Connection& connection) {
  Counts counts;
  for (const auto& table : kTrackedTables) counts[table] = integer(connection, "SELECT COUNT(*) FROM " + table);
  return counts;
}

// Used before a helper's transaction begins and after it has ended, so the numbers show what was
// really committed. The lease ends with the call.
Counts counts_of(ShopDb& db) {
  auto lease = db.connection();
  return counts_on(*lease);
}

// Finds the row just inserted, provided nothing with a higher id is in the table. The callers ask
// right after their own insert.
std::int64_t last_id(ShopDb& db, const std::string& table) { return db.scalar("SELECT max(id) FROM " + table); }

std::int64_t add_contact(ShopDb& db) { return db.add_contact(ContactRow{}); }

// The key is placed between quotes as it is, so it must not contain a quote itself.
void add_check(ShopDb& db, std::int64_t phone, const std::string& key) {
  db.exec("INSERT INTO phone_checks(phone_id, check_key) VALUES (" + std::to_string(phone) + ", '" + key + "')");
}

// An empty result becomes the word NULL, so a failed comparison prints something readable instead
// of reading an empty optional.
std::string phone_text(ShopDb& db, std::int64_t phone, const std::string& column) {
  return db.text("SELECT " + column + " FROM phones WHERE id=" + std::to_string(phone)).value_or("NULL");
}

std::int64_t phone_integer(ShopDb& db, std::int64_t phone, const std::string& column) {
  return db.scalar("SELECT " + column + " FROM phones WHERE id=" + std::to_string(phone));
}

// The two ids whose numbers collide: purchase 7 of one phone and sale 7 of another, each with the
// ledger and till rows the shop books for them.
struct Collision {
  std::int64_t bought_phone = 0;
  std::int64_t sold_phone = 0;
};

// Everything booked here carries the number 7, so a deletion that matches on ref_id alone takes
// rows of the other record too. The payment rows are the hard case, since purchase and sale share
// both ref_type and ref_id; only the side differs. Money paid out for the purchase is a debit,
// money collected for the sale is a credit.
Collision sale_seven_beside_purchase_seven(ShopDb& db) {
  Collision ids;
  auto contact = add_contact(db);
  auto c = std::to_string(contact);
  ids.bought_phone = db.add_phone(PhoneRow{.imei1 = "350000000000071"});
  // Written as plain SQL because the id has to be exactly 7; the phone's current purchase is then
  // set by hand in the next statement.
  db.exec("INSERT INTO acquisitions(id, phone_id, contact_id, price) VALUES (7, " + std::to_string(ids.bought_phone) +
          ", " + c + ", 100000)");
  db.exec("UPDATE phones SET current_acquisition_id=7 WHERE id=" + std::to_string(ids.bought_phone));
  db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "acquisition", .ref_id = 7, .credit = 100000});
  // The purchase's payment: 100000 on the debit side, which settles the 100000 credit booked
  // above.
  db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "payment", .ref_id = 7, .debit = 100000});
  db.add_till_entry(TillRow{.direction = "out", .amount = 100000, .ref_type = "acquisition", .ref_id = 7});

  ids.sold_phone = db.add_phone(PhoneRow{.imei1 = "350000000000072"});
  // This purchase gets another number and no ledger or till rows, so that the bookings numbered 7
  // belong either to the first phone's purchase or to this phone's sale.
  db.exec("INSERT INTO acquisitions(id, phone_id, price) VALUES (3, " + std::to_string(ids.sold_phone) + ", 90000)");
  db.exec("UPDATE phones SET current_acquisition_id=3, status='sold' WHERE id=" + std::to_string(ids.sold_phone));
  db.exec("INSERT INTO sales(id, phone_id, acquisition_id, contact_id, price, amount_paid) VALUES (7, " +
          std::to_string(ids.sold_phone) + ", 3, " + c + ", 150000, 150000)");
  db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "sale", .ref_id = 7, .debit = 150000});
  // Two collections, 100000 and 50000, add up to the sale price of 150000. The first equals the
  // purchase payment in amount, so the amount cannot tell the two apart either.
  db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "payment", .ref_id = 7, .credit = 100000});
  db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "payment", .ref_id = 7, .credit = 50000});
  db.add_till_entry(TillRow{.direction = "in", .amount = 100000, .ref_type = "sale", .ref_id = 7});
  db.add_till_entry(TillRow{.direction = "in", .amount = 50000, .ref_type = "sale", .ref_id = 7});
  return ids;
}

// A phone bought 20 days ago, sold 10 days ago and bought back yesterday, now in stock with the
// grade, battery and checks the buy-back gave it.
struct BuyBack {
  // Row ids: the phone, its first purchase, the sale of that purchase, and the second purchase.
  std::int64_t phone = 0, first = 0, sale = 0, buy_back = 0;
};

// The first purchase is held by a sale and the second is not, so the two ids give a purchase that
// must be refused and one that can be deleted.
BuyBack bought_sold_and_bought_back(ShopDb& db) {
  BuyBack ids;
  ids.phone = db.add_phone(PhoneRow{.imei1 = "350000000000100"});
  ids.first = db.add_acquisition(AcquisitionRow{.phone_id = ids.phone, .price = 100000, .date = db.local_time("-20 days")});
  ids.sale = db.add_sale(
      SaleRow{.phone_id = ids.phone, .acquisition_id = ids.first, .price = 150000, .date = db.local_time("-10 days")});
  ids.buy_back =
      db.add_acquisition(AcquisitionRow{.phone_id = ids.phone, .price = 120000, .date = db.local_time("-1 days")});
  // The odd values serve as marks: a rollback that reset one of these columns would show. The
  // updated_at of the year 2000 lets a test tell whether the phone row was written to at all.
  db.exec(
      "UPDATE phones SET status='in_stock', cosmetic_grade='Normal', battery_health=81, region='import', "
      "notes='geri alındı', warranty_until='2030-01-01', etiket_numarasi='A-154', "
      "updated_at='2000-01-01 00:00:00' WHERE id=" +
      std::to_string(ids.phone));
  add_check(db, ids.phone, "face_id");
  add_check(db, ids.phone, "true_tone");
  // The expense and the till row below hang on the buy-back, not on the first purchase, so they
  // are expected to go when the buy-back goes.
  db.add_expense(ExpenseRow{.phone_id = ids.phone, .acquisition_id = ids.buy_back, .amount = 5000});
  db.add_till_entry(TillRow{.direction = "out", .amount = 120000, .ref_type = "acquisition", .ref_id = ids.buy_back});
  return ids;
}

enum class Helper { Sale, Acquisition };

struct Outcome {
  std::string error;  // empty: succeeded
  Counts inside;      // counts on the helper's own transaction, right after it returned
};

// Runs one helper the way a caller should: the helper works inside a transaction it does not own,
// and the caller commits only on success. After an error the commit is skipped, and the tests
// expect the counts to be as before.
Outcome run_helper(ShopDb& db, Helper helper, std::int64_t id) {
  auto lease = db.connection();
  db::Transaction tx(*lease);
  auto done = helper == Helper::Sale ? shopdb::purge_sale_rows(tx, id) : shopdb::purge_acquisition_rows(tx, id);
  // The counts must be taken before the commit. They show whether a refusing helper had already
  // deleted something, which the counts after a rollback would hide.
  Outcome outcome{done.ok() ? "" : done.error(), counts_on(*lease)};
  if (done) tx.commit();
  return outcome;
}

// One row of the table test. The build function fills a fresh database and picks the record, and
// the check function looks at the result once the counts have been compared.
struct Scenario {
  const char* name;
  Helper helper;
  std::function<std::int64_t(ShopDb&)> build;  // answers the id to delete
  std::string error;                           // empty: the helper succeeds
  Counts removed;                              // rows fewer afterwards, per table; others unchanged
  // Does nothing by default, so that scenarios fully described by their error and counts can leave
  // it out.
  std::function<void(ShopDb&)> check = [](ShopDb&) {};
};

TEST(PurgeHelpers, DeletionScenarios) {
  // The lambdas capture these by reference: a build step writes them and the same scenario's check
  // reads them later. They are not reset between scenarios, so a build must set each one its check
  // uses.
  std::int64_t phone = 0, other = 0;  // ids a scenario's checks refer to
  const Scenario scenarios[] = {
      {"sale 7 goes, the payment row of purchase 7 stays",
       Helper::Sale,
       [&](ShopDb& db) {
         auto ids = sale_seven_beside_purchase_seven(db);
         phone = ids.sold_phone;
         return std::int64_t{7};
       },
       "",
       {{"sales", 1}, {"ledger_entries", 3}, {"till_entries", 2}},
       [&](ShopDb& db) {
         // Of the five ledger rows numbered 7, the sale takes three: its 150000 debit and the
         // credits of 100000 and 50000. The purchase's own two must remain, among them this debit
         // payment.
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ledger_entries WHERE ref_id=7 AND ref_type='payment' AND debit=100000"),
                   1);
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type='acquisition' AND ref_id=7"), 1);
         // Deleting a sale does not put the phone back in stock; it stays sold and on the same
         // purchase.
         EXPECT_EQ(phone_text(db, phone, "status"), "sold");
         EXPECT_EQ(phone_integer(db, phone, "current_acquisition_id"), 3);
       }},
      {"purchase 7 goes, the collection rows of sale 7 stay",
       Helper::Acquisition,
       [&](ShopDb& db) {
         auto ids = sale_seven_beside_purchase_seven(db);
         phone = ids.bought_phone;
         other = ids.sold_phone;
         return std::int64_t{7};
       },
       "",
       {{"acquisitions", 1}, {"ledger_entries", 2}, {"till_entries", 1}, {"phones", 1}},
       [&](ShopDb& db) {
         // The mirror case: the purchase takes its 100000 credit and its debit payment, which
         // leaves the sale's three rows, two of them credit payments.
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ledger_entries WHERE ref_id=7 AND ref_type='payment' AND credit>0"), 2);
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ledger_entries WHERE ref_id=7 AND ref_type='sale'"), 1);
         // This was the phone's only purchase, so the phone goes with it.
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM phones WHERE id=" + std::to_string(phone)), 0);
         EXPECT_EQ(phone_text(db, other, "status"), "sold");
       }},
      {"deleting the buy-back rolls the phone back to its sold cycle",
       Helper::Acquisition,
       [&](ShopDb& db) {
         auto ids = bought_sold_and_bought_back(db);
         phone = ids.phone;
         other = ids.first;
         return ids.buy_back;
       },
       "",
       {{"acquisitions", 1}, {"expenses", 1}, {"till_entries", 1}},
       [&](ShopDb& db) {
         // With the buy-back gone, the first purchase is the latest one left. It has a sale, so
         // the phone becomes sold and points to that purchase again.
         EXPECT_EQ(phone_text(db, phone, "status"), "sold");
         EXPECT_EQ(phone_integer(db, phone, "current_acquisition_id"), other);
         // The rollback must stamp the phone row, so the old mark may not survive.
         EXPECT_NE(phone_text(db, phone, "updated_at"), "2000-01-01 00:00:00");
         // What the buy-back set stays: only the cycle moves back.
         EXPECT_EQ(phone_text(db, phone, "cosmetic_grade"), "Normal");
         EXPECT_EQ(phone_integer(db, phone, "battery_health"), 81);
         EXPECT_EQ(phone_text(db, phone, "region"), "import");
         EXPECT_EQ(phone_text(db, phone, "notes"), "geri alındı");
         EXPECT_EQ(phone_text(db, phone, "warranty_until"), "2030-01-01");
         EXPECT_EQ(phone_text(db, phone, "etiket_numarasi"), "A-154");
         // The checks belong to the phone and not to a purchase, so both stay as long as the phone
         // does.
         EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM phone_checks WHERE phone_id=" + std::to_string(phone)), 2);
       }},
      {"a purchase that a sale uses is refused",
       Helper::Acquisition,
       [&](ShopDb& db) { return bought_sold_and_bought_back(db).first; },
       "Bu alışa bağlı satış var; önce satışı silin.",
       {}},
      {"a sale marked deleted still counts",
       Helper::Acquisition,
       [&](ShopDb& db) {
         auto ids = bought_sold_and_bought_back(db);
         // Marking sets only a column. The row still refers to the purchase, so the answer must be
         // the same as for a live sale.
         db.exec("UPDATE sales SET deleted_at='2024-01-01 00:00:00' WHERE id=" + std::to_string(ids.sale));
         return ids.first;
       },
       "Bu alışa bağlı satış var; önce satışı silin.",
       {}},
      {"the only purchase takes the phone with everything of it",
       Helper::Acquisition,
       [&](ShopDb& db) {
         // Gives the phone a row in each kind of table that hangs on a phone or on a purchase, so
         // that one left behind shows up in the counts or in the foreign key check.
         auto contact = add_contact(db);
         auto bought = db.buy(PhoneRow{.imei1 = "350000000000200"}, 80000, contact);
         phone = bought.phone_id;
         auto p = std::to_string(phone), a = std::to_string(bought.acquisition_id);
         add_check(db, phone, "face_id");
         add_check(db, phone, "battery_original");
         db.exec("INSERT INTO reservations(phone_id, contact_id) VALUES (" + p + ", " + std::to_string(contact) + ")");
         db.exec("INSERT INTO attachments(entity, entity_id, path) VALUES ('phone', " + p + ", '/x.jpg')");
         // A contact's attachment with the same number is not the phone's.
         db.exec("INSERT INTO attachments(entity, entity_id, path) VALUES ('contact', " + p + ", '/y.jpg')");
         db.add_expense(ExpenseRow{.phone_id = phone, .acquisition_id = bought.acquisition_id, .amount = 1000});
         // An expense already marked deleted must go as well, which is why two expenses are
         // expected to disappear and not one.
         db.add_expense(ExpenseRow{.phone_id = phone,
                                   .acquisition_id = bought.acquisition_id,
                                   .amount = 2000,
                                   .deleted_at = "2024-05-05 10:00:00"});
         db.exec("INSERT INTO part_replacements(phone_id, acquisition_id, part_type, quality, cost) VALUES (" + p + ", " +
                 a + ", 'screen', 'original', 3000)");
         db.exec("INSERT INTO hardware_tests(phone_id, acquisition_id, test_type, result) VALUES (" + p + ", " + a +
                 ", 'wifi', 'ok')");
         db.add_till_entry(
             TillRow{.direction = "out", .amount = 80000, .ref_type = "acquisition", .ref_id = bought.acquisition_id});
         db.add_ledger_entry(
             LedgerRow{.contact_id = contact, .ref_type = "acquisition", .ref_id = bought.acquisition_id, .credit = 80000});
         db.add_ledger_entry(
             LedgerRow{.contact_id = contact, .ref_type = "payment", .ref_id = bought.acquisition_id, .debit = 80000});
         return bought.acquisition_id;
       },
       "",
       {{"phones", 1},
        {"acquisitions", 1},
        {"expenses", 2},
        {"part_replacements", 1},
        {"hardware_tests", 1},
        {"till_entries", 1},
        {"ledger_entries", 2},
        {"phone_checks", 2},
        {"reservations", 1},
        {"attachments", 1}},
       [&](ShopDb& db) { EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attachments WHERE entity='contact'"), 1); }},
      {"deleting an earlier cycle leaves the phone in stock as it is",
       Helper::Acquisition,
       [&](ShopDb& db) {
         phone = db.add_phone(PhoneRow{.imei1 = "350000000000300"});
         auto first =
             db.add_acquisition(AcquisitionRow{.phone_id = phone, .price = 100000, .date = db.local_time("-20 days")});
         // The newer purchase is the phone's current one. Deleting the older must leave the phone
         // row alone, and the unchanged updated_at proves that it was not even rewritten with the
         // same values.
         other = db.add_acquisition(AcquisitionRow{.phone_id = phone, .price = 110000, .date = db.local_time("-2 days")});
         db.exec("UPDATE phones SET status='in_stock', updated_at='2000-01-01 00:00:00' WHERE id=" + std::to_string(phone));
         db.add_till_entry(TillRow{.direction = "out", .amount = 100000, .ref_type = "acquisition", .ref_id = first});
         db.add_till_entry(TillRow{.direction = "out", .amount = 110000, .ref_type = "acquisition", .ref_id = other});
         return first;
       },
       "",
       {{"acquisitions", 1}, {"till_entries", 1}},
       [&](ShopDb& db) {
         EXPECT_EQ(phone_text(db, phone, "status"), "in_stock");
         EXPECT_EQ(phone_integer(db, phone, "current_acquisition_id"), other);
         EXPECT_EQ(phone_text(db, phone, "updated_at"), "2000-01-01 00:00:00");
       }},
      {"purchases on the same date: the later id is the latest",
       Helper::Acquisition,
       [&](ShopDb& db) {
         phone = db.add_phone(PhoneRow{.imei1 = "350000000000400"});
         // Computed once and used twice, because two calls could straddle a second and the dates
         // would no longer be equal.
         auto same_day = db.local_time("-5 days");
         auto first = db.add_acquisition(AcquisitionRow{.phone_id = phone, .price = 1, .date = same_day});
         other = db.add_acquisition(AcquisitionRow{.phone_id = phone, .price = 2, .date = same_day});
         // Both older purchases get a sale, so the phone ends up sold whichever is chosen; only
         // current_acquisition_id shows how the tie was broken.
         db.add_sale(SaleRow{.phone_id = phone, .acquisition_id = first, .price = 3});
         db.add_sale(SaleRow{.phone_id = phone, .acquisition_id = other, .price = 3});
         // The record to delete has no sale, otherwise it would be refused and no earlier purchase
         // would be chosen.
         auto current = db.add_acquisition(AcquisitionRow{.phone_id = phone, .price = 4});
         db.exec("UPDATE phones SET status='in_stock' WHERE id=" + std::to_string(phone));
         return current;
       },
       "",
       {{"acquisitions", 1}},
       [&](ShopDb& db) {
         EXPECT_EQ(phone_integer(db, phone, "current_acquisition_id"), other);
         EXPECT_EQ(phone_text(db, phone, "status"), "sold");
       }},
      {"a purchase that does not exist",
       Helper::Acquisition,
       [&](ShopDb& db) {
         // The table holds a real purchase, so the error is about the id asked for and not about
         // an empty table.
         db.buy(PhoneRow{.imei1 = "350000000000500"}, 1000);
         return std::int64_t{999};
       },
       "Alış kaydı bulunamadı.",
       {}},
      {"a sale that does not exist deletes nothing",
       Helper::Sale,
       [&](ShopDb& db) {
         // Unlike a missing purchase, a missing sale is no error. The records numbered 7 are there
         // to show that asking for 8 touches none of them.
         sale_seven_beside_purchase_seven(db);
         return std::int64_t{8};
       },
       "",
       {}},
      {"a sale takes its warranty, claims, plan and instalments",
       Helper::Sale,
       [&](ShopDb& db) {
         // Builds two chains below the sale: a warranty with its claim, and a plan with its
         // instalments. The claim and the instalments do not name the sale, so they can be found
         // only through the warranty and the plan.
         auto contact = add_contact(db);
         auto bought = db.buy(PhoneRow{.imei1 = "350000000000600"}, 1000);
         phone = bought.phone_id;
         auto sale = db.add_sale(
             SaleRow{.phone_id = phone, .acquisition_id = bought.acquisition_id, .price = 2000, .contact_id = contact});
         auto s = std::to_string(sale), p = std::to_string(phone);
         db.exec("INSERT INTO warranties(sale_id, start_date, end_date) VALUES (" + s + ", '2024-01-01', '2025-01-01')");
         db.exec("INSERT INTO warranty_returns(warranty_id, phone_id, issue) VALUES (" +
                 std::to_string(last_id(db, "warranties")) + ", " + p + ", 'ekran')");
         db.exec("INSERT INTO installment_plans(sale_id, total, installment_count) VALUES (" + s + ", 2000, 2)");
         auto plan = std::to_string(last_id(db, "installment_plans"));
         // Two instalments of 1000 make up the plan's total of 2000; both have to go with the
         // plan.
         db.exec("INSERT INTO installments(plan_id, seq, due_date, amount) VALUES (" + plan +
                 ", 1, '2024-02-01', 1000), (" + plan + ", 2, '2024-03-01', 1000)");
         db.add_till_entry(TillRow{.direction = "in", .amount = 2000, .ref_type = "sale", .ref_id = sale});
         db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "sale", .ref_id = sale, .debit = 2000});
         db.add_ledger_entry(LedgerRow{.contact_id = contact, .ref_type = "payment", .ref_id = sale, .credit = 2000});
         return sale;
       },
       "",
       {{"sales", 1},
        {"warranties", 1},
        {"warranty_returns", 1},
        {"installment_plans", 1},
        {"installments", 2},
        {"till_entries", 1},
        {"ledger_entries", 2}},
       [&](ShopDb& db) {
         // The purchase and the phone are not part of the sale, so they stay, and the phone
         // remains sold.
         EXPECT_EQ(phone_text(db, phone, "status"), "sold");
         EXPECT_EQ(db.count("acquisitions"), 1);
       }},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A new database for each scenario keeps ids and counts independent of the order of the table.
    ShopDb db;
    auto id = scenario.build(db);
    // Counted after the build, so that only what the helper does enters the difference.
    auto before = counts_of(db);
    auto outcome = run_helper(db, scenario.helper, id);
    auto after = counts_of(db);
    EXPECT_EQ(outcome.error, scenario.error);
    for (const auto& table : kTrackedTables) {
      // A table missing from the list must lose nothing. The comparison is exact, so one row too
      // many fails just as one too few does.
      auto it = scenario.removed.find(table);
      std::int64_t removed = it == scenario.removed.end() ? 0 : it->second;
      EXPECT_EQ(before[table] - after[table], removed) << table;
      // A refusal comes before the first delete, not only before the commit.
      if (!scenario.error.empty()) {
        EXPECT_EQ(outcome.inside[table], before[table]) << table;
      }
    }
    if (scenario.error.empty()) {
      auto lease = db.connection();
      // SQLite answers one row for each broken reference, so a first step without a row means that
      // there is none.
      auto problems = lease->prepare("PRAGMA foreign_key_check");
      EXPECT_FALSE(problems.step()) << "a row still refers to a deleted one";
    }
    scenario.check(db);
  }
}

// The first call also removes the phone, as this is its only purchase. The second must report the
// purchase as missing and not pass quietly.
TEST(PurgeHelpers, DeletingThePurchaseTwiceFindsNothingTheSecondTime) {
  ShopDb db;
  auto bought = db.buy(PhoneRow{.imei1 = "350000000000700"}, 1000);
  EXPECT_EQ(run_helper(db, Helper::Acquisition, bought.acquisition_id).error, "");
  EXPECT_EQ(run_helper(db, Helper::Acquisition, bought.acquisition_id).error, "Alış kaydı bulunamadı.");
}

// Rows in the returns table refer to the sale and are not deleted with it, so the database itself
// stops the delete. The helper must hand that text on as its error.
TEST(PurgeHelpers, ADatabaseRefusalIsPassedOnAndTheCallerRollsBack) {
  ShopDb db;
  auto bought = db.buy(PhoneRow{.imei1 = "350000000000800"}, 1000);
  auto sale = db.add_sale(SaleRow{.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 2000});
  // Gives the sale a dependent row, so that a partial deletion surviving the rollback would show
  // in the counts.
  db.add_till_entry(TillRow{.direction = "in", .amount = 2000, .ref_type = "sale", .ref_id = sale});
  db.exec("INSERT INTO returns(kind, sale_id, phone_id) VALUES ('sale_return', " + std::to_string(sale) + ", " +
          std::to_string(bought.phone_id) + ")");
  auto before = counts_of(db);
  auto outcome = run_helper(db, Helper::Sale, sale);
  EXPECT_NE(outcome.error.find("FOREIGN KEY constraint failed"), std::string::npos) << outcome.error;
  EXPECT_EQ(counts_of(db), before);
}

// ---------------------------------------------------------------------------------------------
// The bulk purge.

TEST(SqlitePool, FindsOnlyTheMainDatabase) {
  ShopDb db;
  auto found = shopdb::pool(db.registry());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, db.pool());

  db::PoolRegistry empty;
  auto missing = shopdb::pool(empty);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Veritabanı yüklü değil");

  // The same pool is stored under two other keys, one of them differing in capitals. Neither may
  // be found: the key decides, and it is compared exactly.
  db::PoolRegistry elsewhere;
  elsewhere.insert("sqlite:other.db", db.pool());
  elsewhere.insert("sqlite:KIVO.db", db.pool());
  EXPECT_EQ(shopdb::pool(elsewhere).error(), "Veritabanı yüklü değil");
}

// With a database loaded, the last two kinds would be refused as invalid. Here they must get the
// same answer as the valid ones, which fixes the order of the checks.
TEST(PurgeRecords, AnswersNotLoadedBeforeAnyOtherCheck) {
  db::PoolRegistry empty;
  for (const char* kind : {"sales", "purchases", "bogus", ""}) {
    SCOPED_TRACE(kind);
    auto purged = store::purge_records(empty, kind, std::nullopt);
    ASSERT_FALSE(purged.ok());
    EXPECT_EQ(purged.error(), "Veritabanı yüklü değil");
  }
}

// A phone bought and sold, the sale dated by `modifier` from now.
std::int64_t sale_dated(ShopDb& db, const std::string& modifier, int n) {
  auto bought = db.buy(PhoneRow{.imei1 = "35111100000" + std::to_string(1000 + n)}, 1000);
  auto sale = db.add_sale(SaleRow{.phone_id = bought.phone_id,
                                  .acquisition_id = bought.acquisition_id,
                                  .price = 2000,
                                  .date = db.local_time(modifier)});
  db.add_till_entry(TillRow{.direction = "in", .amount = 2000, .ref_type = "sale", .ref_id = sale});
  return sale;
}

TEST(PurgeRecords, RefusesAnotherKindAndChangesNothing) {
  ShopDb db;
  // One sale and one unsold purchase that a purge could take, so a kind matched too loosely would
  // change the counts.
  sale_dated(db, "-40 days", 1);
  db.buy(PhoneRow{.imei1 = "351111000009999"}, 1000);
  auto before = counts_of(db);
  // Other capitals, spaces at either end, the singular and the empty text: the kind has to match
  // exactly.
  for (const char* kind : {"Sales", "SALES", "sales ", " purchases", "purchase", "sale", ""}) {
    SCOPED_TRACE(kind);
    auto purged = store::purge_records(db.registry(), kind, std::nullopt);
    ASSERT_FALSE(purged.ok());
    EXPECT_EQ(purged.error(), "Geçersiz kayıt türü.");
    EXPECT_EQ(counts_of(db), before);
  }
}

// Waits for the start of a local second, so that a short test and the cut-off it computes fall in
// the same second; the caller still checks that they did.
void wait_for_fresh_second() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto into_second = now % std::chrono::seconds(1);
  // Up to 300 ms into a second there is enough of it left to go on at once. Later than that it
  // sleeps past the next boundary: at 640 ms it waits 360 + 5 ms and wakes about 5 ms into the new
  // second.
  if (into_second > std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(std::chrono::seconds(1) - into_second + std::chrono::milliseconds(5));
  }
}

// Runs `attempt` on a fresh database until the local clock stayed within one second during it.
void within_one_second(const std::function<void(ShopDb&)>& attempt) {
  for (int tries = 0; tries < 5; ++tries) {
    // Each try needs its own database, since the attempt before has already purged records. It is
    // created before the wait, so that its set-up does not use up the second.
    ShopDb db;
    wait_for_fresh_second();
    auto started = db.local_time();
    attempt(db);
    // Same second before and after: the dates written and the cut-off computed in between belong
    // together, so the result counts.
    if (db.local_time() == started) return;
    // A recorded failure cannot be taken back by another try, so there is no point in going on.
    if (::testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << "the clock never stayed within one second";
}

TEST(PurgeRecords, SalesByAge) {
  // 30 days and one second, written in seconds: Istanbul keeps no daylight saving time.
  const std::vector<std::string> ages = {"+0 seconds", "-1 seconds",       "-29 days",
                                         "-30 days",   "-2592001 seconds", "-400 days"};
  struct Case {
    std::optional<std::int64_t> older_than_days;
    std::vector<std::string> purged;  // the ages that go
  };
  // The cut-off is strict: with a limit of 30 days a sale exactly 30 days old stays and one a
  // second older goes. With 0 the sale made in this very second stays. Without a limit even that
  // one goes, and a negative limit selects nothing.
  const Case cases[] = {
      {std::nullopt, ages},
      {0, {"-1 seconds", "-29 days", "-30 days", "-2592001 seconds", "-400 days"}},
      {30, {"-2592001 seconds", "-400 days"}},
      {365, {"-400 days"}},
      {-5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.older_than_days ? std::to_string(*c.older_than_days) : "no limit");
    within_one_second([&](ShopDb& db) {
      std::map<std::string, std::int64_t> sale_of;
      int n = 0;
      // Each age becomes a sale of its own phone, and the ids are kept by age to look them up
      // after the purge.
      for (const auto& age : ages) sale_of[age] = sale_dated(db, age, n++);
      auto phones = db.count("phones");
      auto purged = store::purge_records(db.registry(), "sales", c.older_than_days);
      ASSERT_TRUE(purged.ok()) << purged.error();
      // The answer is the number of sales, not of rows: each sale here also has a till entry,
      // which is not counted.
      EXPECT_EQ(*purged, static_cast<std::int64_t>(c.purged.size()));
      for (const auto& age : ages) {
        bool goes = std::find(c.purged.begin(), c.purged.end(), age) != c.purged.end();
        auto id = std::to_string(sale_of[age]);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sales WHERE id=" + id), goes ? 0 : 1) << age;
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type='sale' AND ref_id=" + id), goes ? 0 : 1)
            << age;
      }
      // Sold phones stay sold, on their purchases.
      EXPECT_EQ(db.count("phones"), phones);
      EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM phones WHERE status<>'sold'"), 0);
      // One purchase was made for each age, and a sales purge must not take any of them.
      EXPECT_EQ(db.count("acquisitions"), static_cast<std::int64_t>(ages.size()));
    });
  }
}

TEST(PurgeRecords, PurchasesByAge) {
  struct Case {
    std::optional<std::int64_t> older_than_days;
    std::int64_t purged;
    std::vector<const char*> phones_left;  // by name
  };
  // Five purchases exist, and the one with a sale is passed over without an error, so at most 4
  // go. With 0 the one made now stays as well, leaving 3. With 30 only the purchases of 40 and 60
  // days ago go, which makes 2.
  const Case cases[] = {
      {std::nullopt, 4, {"sold"}},
      {0, 3, {"new", "sold"}},
      {30, 2, {"new", "sold", "bought back"}},
      {-1, 0, {"new", "old", "sold", "bought back"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.older_than_days ? std::to_string(*c.older_than_days) : "no limit");
    within_one_second([&](ShopDb& db) {
      std::map<std::string, std::int64_t> phone_of;
      phone_of["new"] = db.buy(PhoneRow{.imei1 = "352000000000001"}, 1000).phone_id;
      phone_of["old"] = db.add_phone(PhoneRow{.imei1 = "352000000000002"});
      db.add_acquisition(AcquisitionRow{.phone_id = phone_of["old"], .price = 1000, .date = db.local_time("-40 days")});
      phone_of["sold"] = db.add_phone(PhoneRow{.imei1 = "352000000000003"});
      // As old as the purchase of the phone named old, so the sale added below is the only thing
      // that can keep it.
      auto sold = db.add_acquisition(
          AcquisitionRow{.phone_id = phone_of["sold"], .price = 1000, .date = db.local_time("-40 days")});
      db.add_sale(SaleRow{.phone_id = phone_of["sold"], .acquisition_id = sold, .price = 2000});
      // Bought 60 days ago, its sale deleted since, bought back five days ago and in stock.
      phone_of["bought back"] = db.add_phone(PhoneRow{.imei1 = "352000000000004"});
      db.add_acquisition(
          AcquisitionRow{.phone_id = phone_of["bought back"], .price = 1000, .date = db.local_time("-60 days")});
      auto buy_back = db.add_acquisition(
          AcquisitionRow{.phone_id = phone_of["bought back"], .price = 1200, .date = db.local_time("-5 days")});

      auto purged = store::purge_records(db.registry(), "purchases", c.older_than_days);
      ASSERT_TRUE(purged.ok()) << purged.error();
      EXPECT_EQ(*purged, c.purged);
      for (const auto& [name, id] : phone_of) {
        // The comparison is between a string and a C string, so it goes by text and not by
        // address.
        bool left = std::find_if(c.phones_left.begin(), c.phones_left.end(), [&](const char* n) { return name == n; }) !=
                    c.phones_left.end();
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM phones WHERE id=" + std::to_string(id)), left ? 1 : 0) << name;
      }
      // Looks for the name as a string_view for the same reason: two plain C strings would be
      // compared by address.
      if (std::find(c.phones_left.begin(), c.phones_left.end(), std::string_view("bought back")) != c.phones_left.end()) {
        EXPECT_EQ(phone_text(db, phone_of["bought back"], "status"), "in_stock");
        // When only the purchase of 60 days ago is purged, the phone must stay in stock on the
        // newer one.
        EXPECT_EQ(phone_integer(db, phone_of["bought back"], "current_acquisition_id"), buy_back);
      }
      EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sales"), 1);
    });
  }
}

// An empty selection is a success with the answer 0, for both kinds.
TEST(PurgeRecords, NothingSelectedAnswersZero) {
  ShopDb db;
  auto before = counts_of(db);
  for (const char* kind : {"sales", "purchases"}) {
    auto purged = store::purge_records(db.registry(), kind, std::nullopt);
    ASSERT_TRUE(purged.ok()) << purged.error();
    EXPECT_EQ(*purged, 0);
  }
  EXPECT_EQ(counts_of(db), before);
}

// Purchases held by a sale cannot be purged, so the order matters: once the sales are gone nothing
// holds the purchases. One phone has two sold cycles and the other has one, which makes three
// sales and three purchases on two phones.
TEST(PurgeRecords, ASalesPurgeLetsALaterPurchasesPurgeTakeThePhones) {
  ShopDb db;
  auto twice = db.add_phone(PhoneRow{.imei1 = "353000000000001"});
  auto first = db.add_acquisition(AcquisitionRow{.phone_id = twice, .price = 1000, .date = db.local_time("-30 days")});
  db.add_sale(SaleRow{.phone_id = twice, .acquisition_id = first, .price = 2000, .date = db.local_time("-20 days")});
  auto second = db.add_acquisition(AcquisitionRow{.phone_id = twice, .price = 1500, .date = db.local_time("-10 days")});
  db.add_sale(SaleRow{.phone_id = twice, .acquisition_id = second, .price = 2500});
  auto once = db.buy(PhoneRow{.imei1 = "353000000000002"}, 1000);
  db.add_sale(SaleRow{.phone_id = once.phone_id, .acquisition_id = once.acquisition_id, .price = 1800});

  auto sales = store::purge_records(db.registry(), "sales", std::nullopt);
  ASSERT_TRUE(sales.ok()) << sales.error();
  EXPECT_EQ(*sales, 3);
  // The first purge takes sales only; phones and purchases are all still there for the second.
  EXPECT_EQ(db.count("phones"), 2);
  EXPECT_EQ(db.count("acquisitions"), 3);

  auto purchases = store::purge_records(db.registry(), "purchases", std::nullopt);
  ASSERT_TRUE(purchases.ok()) << purchases.error();
  EXPECT_EQ(*purchases, 3);
  // A phone goes with its last purchase, so the one bought twice must disappear only when both of
  // its purchases have gone.
  EXPECT_EQ(db.count("phones"), 0);
  EXPECT_EQ(db.count("acquisitions"), 0);
}

TEST(PurgeRecords, AFailureMidwayRemovesNothing) {
  struct Case {
    const char* kind;
    const char* blocker;  // a returns row that keeps the second record from being deleted
  };
  // The ids follow from the set-up below in a new database: three sold phones give purchases 1 to
  // 3 and sales 1 to 3, then three unsold ones give purchases 4 to 6. Sale 2 and purchase 5 are
  // therefore the middle ones of what each purge may delete.
  const Case cases[] = {
      {"sales", "INSERT INTO returns(kind, sale_id, phone_id) SELECT 'sale_return', id, phone_id FROM sales WHERE id=2"},
      {"purchases",
       "INSERT INTO returns(kind, acquisition_id, phone_id) SELECT 'purchase_return', id, phone_id FROM acquisitions "
       "WHERE id=5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ShopDb db;
    for (int i = 0; i < 3; ++i) sale_dated(db, "-100 days", i);
    for (int i = 0; i < 3; ++i) db.buy(PhoneRow{.imei1 = "35400000000000" + std::to_string(i)}, 1000);
    db.exec(c.blocker);
    // The blocker copies from an existing row and would insert nothing if the id did not exist.
    // This makes sure that it is in place before the purge runs.
    ASSERT_EQ(db.count("returns"), 1);
    auto before = counts_of(db);
    auto purged = store::purge_records(db.registry(), c.kind, std::nullopt);
    ASSERT_FALSE(purged.ok());
    EXPECT_NE(purged.error().find("FOREIGN KEY constraint failed"), std::string::npos) << purged.error();
    // The records that nothing blocks must still be there too: a bulk purge takes all that it
    // selected or nothing.
    EXPECT_EQ(counts_of(db), before);
  }
}

}  // namespace
