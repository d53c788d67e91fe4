/*
 * Runs the trade commands by name, with the JSON a caller would send, and checks the reply or the
 * exact refusal text. A call goes from the entry list through an argument reader into the entry's
 * body, which finds the database through the registry managed by the application. The tests hold
 * that same registry, so they can fill or empty it between calls, and they read the tables
 * directly to confirm what a command did. The entry list is checked first, then the refusals, then
 * one long sequence in which each step needs the rows left by the earlier ones.
 */
#include <algorithm>
#include <memory>

#include "app/command_table.h"
#include "shell/plugins/sql/sql.h"
#include "trade/trade_fixture.h"

namespace trade_test {
namespace {

using shell::Json;

// The trade's command bodies as the table runs them, over an application whose registry either
// holds the shop's pool (loaded) or is still empty (the interface has not loaded the database).
class Commands : public TradeDb {
 protected:
  Commands() {
    // The application and the fixture share one registry object, so a later `load()` or `clear()`
    // changes what the bodies see without building the application again.
    app.manage(registry);
    for (auto& entry : app::trade_entries()) entries.push_back(std::move(entry));
  }

  // Runs again when two loaded cases follow each other, so inserting under a URL that is already
  // present has to be harmless here.
  void load() { registry->insert(std::string(test_support::kShopUrl), pool()); }

  // Runs the body directly on the test's own thread, whatever the entry's `runs` says. An unknown
  // name comes back as a failed result, so a mistyped command shows up as a wrong error text and
  // not as a crash.
  util::Result<Json> call(const std::string& command, const Json& payload) {
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const app::Entry& e) { return e.name == command; });
    if (entry == entries.end()) return util::fail("no entry " + command);
    // The reader takes the command name as well as the payload because the argument messages quote
    // it.
    app::ArgReader reader(command, payload);
    return entry->body(app, reader);
  }

  std::shared_ptr<db::PoolRegistry> registry = std::make_shared<db::PoolRegistry>();
  shell::App app;
  std::vector<app::Entry> entries;
};

// A purchase that is accepted as it stands; the refusal cases each spoil one field of it, so that
// field alone explains the answer.
Json purchase_json() {
  return Json::parse(R"({"brandName":"Apple","model":"iPhone 13","cosmeticGrade":"İyi","region":"domestic",
                         "price":1500000,"paymentMethod":"cash","paymentLabel":"Nakit"})");
}

// Paid in full by default: `amountPaid` equals `price`. Tests that need a debt or a bad value
// overwrite the field.
Json sale_json(std::int64_t phone_id) {
  return Json{
      {"phoneId", phone_id}, {"price", 20000}, {"amountPaid", 20000}, {"paymentMethod", "cash"}, {"paymentLabel", "Nakit"}};
}

TEST_F(Commands, TheNineEntriesAllRunAsync) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.runs, app::Runs::Async) << entry.name;
  }
  // Sorting leaves the table free to list its entries in any order, while the comparison still
  // catches a missing, extra or repeated name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"delete_purchase", "delete_sale", "record_payment", "save_purchase",
                                             "save_sale", "update_contact_info", "update_phone_imei",
                                             "update_phone_quality", "update_phone_tag"}));
}

// First the bridge's argument message, then the database that is not loaded, then the record's own
// rules: each case names the state and the answer, and nothing is ever written by a refusal.
TEST_F(Commands, OrderOfRefusals) {
  auto bad_grade = purchase_json();
  // Still a string, so it passes the argument reading and is refused only by the record's rules:
  // the accepted grade is spelled "İyi", and the match is exact.
  bad_grade["cosmeticGrade"] = "iyi";
  auto fractional = purchase_json();
  // Not an integer, so it fails while the arguments are read and gives the same answer with no
  // database loaded.
  fractional["price"] = 1500.5;
  auto free_sale = sale_json(1);
  free_sale["price"] = 0;
  auto fractional_sale = sale_json(1);
  fractional_sale["amountPaid"] = 1.5;
  struct Case {
    std::string name;
    bool loaded;
    std::string command;
    Json payload;
    std::string answer;  // exact, or the start of a bridge message ending in "..."
  };
  // Pairs that send one payload first unloaded, then loaded, prove the order: the missing database
  // hides the record's own error. A payload under `arg` counts as a missing `args`, and a null tag
  // is readable where the number 5 is not. Column 3 is the length of "x" with its quotes; longer
  // payloads end in "..." so that the column is not pinned.
  const Case cases[] = {
      {"purchase without args", false, "save_purchase", Json::object(),
       "invalid args `args` for command `save_purchase`: command save_purchase missing required key args"},
      {"unreadable purchase before the database", false, "save_purchase", Json{{"args", fractional}},
       "invalid args `args` for command `save_purchase`: invalid type: floating point `1500.5`, expected i64 in field "
       "`price` at line 1 column ..."},
      {"args of the wrong kind", false, "save_purchase", Json{{"args", "x"}},
       "invalid args `args` for command `save_purchase`: invalid type: string \"x\", expected struct PurchaseArgs at "
       "line 1 column 3"},
      {"invalid grade while not loaded", false, "save_purchase", Json{{"args", bad_grade}}, "Veritabanı yüklü değil"},
      {"invalid grade once loaded", true, "save_purchase", Json{{"args", bad_grade}}, "Kozmetik kademesi zorunludur."},
      {"sale without args", false, "save_sale", Json{{"arg", sale_json(1)}},
       "invalid args `args` for command `save_sale`: command save_sale missing required key args"},
      {"unreadable sale", false, "save_sale", Json{{"args", fractional_sale}},
       "invalid args `args` for command `save_sale`: invalid type: floating point `1.5`, expected i64 in field "
       "`amountPaid` at line 1 column ..."},
      {"price 0 while not loaded", false, "save_sale", Json{{"args", free_sale}}, "Veritabanı yüklü değil"},
      {"price 0 once loaded", true, "save_sale", Json{{"args", free_sale}}, "Satış fiyatı sıfırdan büyük olmalıdır."},
      {"payment without amount", true, "record_payment", Json{{"saleId", 1}},
       "invalid args `amount` for command `record_payment`: command record_payment missing required key amount"},
      {"payment amount 0 while not loaded", false, "record_payment", Json{{"saleId", 1}, {"amount", 0}},
       "Veritabanı yüklü değil"},
      {"payment amount 0 once loaded", true, "record_payment", Json{{"saleId", 1}, {"amount", 0}},
       "Ödeme tutarı sıfırdan büyük olmalıdır."},
      {"delete sale id as text", false, "delete_sale", Json{{"saleId", "7"}},
       "invalid args `saleId` for command `delete_sale`: invalid type: string \"7\", expected i64"},
      {"delete sale while not loaded", false, "delete_sale", Json{{"saleId", 7}}, "Veritabanı yüklü değil"},
      {"delete purchase while not loaded", false, "delete_purchase", Json{{"acquisitionId", 7}}, "Veritabanı yüklü değil"},
      {"delete purchase once loaded", true, "delete_purchase", Json{{"acquisitionId", 7}}, "Alış kaydı bulunamadı."},
      {"quality with a bad grade while not loaded", false, "update_phone_quality",
       Json{{"args", {{"phoneId", 1}, {"cosmeticGrade", "x"}, {"region", "y"}}}}, "Veritabanı yüklü değil"},
      {"quality without phone id", false, "update_phone_quality", Json{{"args", {{"cosmeticGrade", "x"}, {"region", "y"}}}},
       "invalid args `args` for command `update_phone_quality`: missing field `phoneId` at line 1 column ..."},
      {"tag while not loaded", false, "update_phone_tag", Json{{"phoneId", 1}, {"etiketNumarasi", nullptr}},
       "Veritabanı yüklü değil"},
      {"tag without phone id", false, "update_phone_tag", Json{{"etiketNumarasi", "A"}},
       "invalid args `phoneId` for command `update_phone_tag`: command update_phone_tag missing required key phoneId"},
      {"tag as a number", false, "update_phone_tag", Json{{"phoneId", 1}, {"etiketNumarasi", 5}},
       "invalid args `etiketNumarasi` for command `update_phone_tag`: invalid type: integer `5`, expected a string"},
      {"imei while not loaded", false, "update_phone_imei", Json{{"phoneId", 1}}, "Veritabanı yüklü değil"},
      {"contact of another kind while not loaded", false, "update_contact_info", Json{{"args", {{"kind", "x"}, {"id", 1}}}},
       "Veritabanı yüklü değil"},
      {"contact of another kind once loaded", true, "update_contact_info", Json{{"args", {{"kind", "x"}, {"id", 1}}}},
       "Geçersiz kayıt türü."},
  };
  // Taken while the registry is still empty: the snapshot reads through the fixture, not through
  // the commands.
  const auto before = snapshot();
  for (const auto& c : cases) {
    // The state is set afresh for each case, since a pool loaded for an earlier one would
    // otherwise remain; cases can therefore be added or moved freely.
    if (c.loaded) load();
    else registry->clear();
    auto reply = call(c.command, c.payload);
    ASSERT_FALSE(reply.ok()) << c.name;
    if (c.answer.ends_with("...")) {
      // Drops the three dots and compares only the start of the message.
      EXPECT_TRUE(reply.error().starts_with(c.answer.substr(0, c.answer.size() - 3))) << c.name << ": " << reply.error();
    } else {
      EXPECT_EQ(reply.error(), c.answer) << c.name;
    }
  }
  EXPECT_EQ(snapshot(), before);
}

// One walk through the shop by the commands, checking each reply's JSON value.
TEST_F(Commands, RepliesOfAPurchaseEditsASaleACollectionAndTheDeletions) {
  load();
  auto phone = call("save_purchase", Json{{"args", purchase_json()}});
  ASSERT_TRUE(phone.ok()) << phone.error();
  ASSERT_TRUE(phone->is_number_integer());
  const auto phone_id = phone->get<std::int64_t>();
  // Reads without a WHERE clause, here and below, which works because the walk keeps a single
  // phone, purchase and sale.
  EXPECT_EQ(shop.scalar("SELECT id FROM phones"), phone_id);

  auto quality = call("update_phone_quality", Json{{"args",
                                                    {{"phoneId", phone_id},
                                                     {"cosmeticGrade", "Normal"},
                                                     {"batteryHealth", nullptr},
                                                     {"region", "import"},
                                                     {"checks", {"face_id_ok"}}}}});
  ASSERT_TRUE(quality.ok()) << quality.error();
  EXPECT_TRUE(quality->is_null());
  EXPECT_EQ(row("SELECT cosmetic_grade, region FROM phones"), (Row{"Normal", "import"}));

  // The blanks around the tag are sent on purpose: " R-7 " must be stored as "R-7".
  auto tag = call("update_phone_tag", Json{{"phoneId", phone_id}, {"etiketNumarasi", " R-7 "}});
  ASSERT_TRUE(tag.ok()) << tag.error();
  EXPECT_TRUE(tag->is_null());
  auto imei = call("update_phone_imei", Json{{"phoneId", phone_id}, {"imei1", "356938035643809"}});
  ASSERT_TRUE(imei.ok()) << imei.error();
  // Read after both edits, so it also shows that setting the IMEI left the tag alone.
  EXPECT_EQ(row("SELECT etiket_numarasi, imei1 FROM phones"), (Row{"R-7", "356938035643809"}));

  auto sale_args = sale_json(phone_id);
  // A part payment: 5000 of 20000 leaves 15000 owing, exactly what `record_payment` collects
  // below.
  sale_args["amountPaid"] = 5000;
  sale_args["customerName"] = "Ayşe";
  auto sale = call("save_sale", Json{{"args", sale_args}});
  ASSERT_TRUE(sale.ok()) << sale.error();
  ASSERT_TRUE(sale->is_number_integer());
  const auto sale_id = sale->get<std::int64_t>();

  auto contact = call("update_contact_info", Json{{"args", {{"kind", "sale"}, {"id", sale_id}, {"name", "Ayşe Kaya"}}}});
  ASSERT_TRUE(contact.ok()) << contact.error();
  EXPECT_EQ(row("SELECT contact_name FROM sales"), (Row{"Ayşe Kaya"}));

  auto payment = call("record_payment", Json{{"saleId", sale_id}, {"amount", 15000}});
  ASSERT_TRUE(payment.ok()) << payment.error();
  EXPECT_TRUE(payment->is_null());
  // The payment is added to the sum already paid, 5000 + 15000 = 20000, and does not replace it.
  EXPECT_EQ(row("SELECT amount_paid FROM sales"), (Row{"20000"}));

  // `save_purchase` answered with the phone's id, so the purchase's own id has to come from its
  // table.
  auto purchase_id = shop.scalar("SELECT id FROM acquisitions");
  // Refused while the sale exists; the same call succeeds below once the sale is deleted, so the
  // order of the two deletions matters.
  auto refused = call("delete_purchase", Json{{"acquisitionId", purchase_id}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bu alışa bağlı satış var; önce satışı silin.");

  auto deleted_sale = call("delete_sale", Json{{"saleId", sale_id}});
  ASSERT_TRUE(deleted_sale.ok()) << deleted_sale.error();
  EXPECT_TRUE(deleted_sale->is_null());
  auto deleted_purchase = call("delete_purchase", Json{{"acquisitionId", purchase_id}});
  ASSERT_TRUE(deleted_purchase.ok()) << deleted_purchase.error();
  // Deleting the purchase takes its phone with it.
  EXPECT_EQ(shop.count("phones"), 0);
}

}  // namespace
}  // namespace trade_test
