/*
 * Runs edits of stored phones, contacts and purchases through the trade functions and checks both
 * the returned result and the rows left in the database. A test seeds rows with stocked_phone() or
 * shop, calls a trade function on pool(), then reads columns back or compares snapshot() taken
 * before and after. Equal snapshots are the proof that a refused call, or an edit of a missing
 * row, wrote nothing. The tag and IMEI tables run their cases on one phone in sequence, so a case
 * starts from what the case before it stored.
 */
#include <functional>

#include "trade_fixture.h"

namespace trade_test {
namespace {

using test_support::PhoneRow;
using trade::PhoneQualityArgs;

class PhoneEdits : public TradeDb {
 protected:
  // Folds a missing row and an SQL NULL into the text "NULL", so callers can compare plain
  // strings. The column name is pasted into the statement, so it has to be a literal chosen by the
  // test.
  std::string phone_column(std::int64_t id, std::string_view column) {
    auto r = row("SELECT " + std::string(column) + " FROM phones WHERE id = " + std::to_string(id));
    // The emptiness check has to come first, because r[0] may not be read when the query returned
    // no row.
    return r.empty() || !r[0] ? "NULL" : *r[0];
  }
};

// Builds arguments that pass every rule, so a refusal in a test can come only from the field that
// test changes afterwards.
PhoneQualityArgs quality(std::int64_t phone_id) {
  PhoneQualityArgs args;
  args.phone_id = phone_id;
  args.cosmetic_grade = "Normal";
  args.battery_health = 77;
  args.region = "import";
  args.checks = {"face_id_ok", "camera_ok"};
  return args;
}

// Pins the order of the checks: grade, battery, region, then check keys. Where a case breaks
// several fields, the expected message belongs to the earliest of them, so swapping two checks in
// the function fails here.
TEST_F(PhoneEdits, QualityRefusalsInOrder) {
  auto phone = stocked_phone().phone_id;
  struct Case {
    std::string name;
    std::function<void(PhoneQualityArgs&)> change;
    std::string message;
  };
  // The first case breaks all four fields and must still get the grade message. Its leading blank
  // also shows that a grade is compared as sent, without trimming. The battery values 0 and 101
  // sit just outside the range 1-100.
  const Case cases[] = {
      {"grade with a leading blank, everything else wrong too",
       [](PhoneQualityArgs& a) {
         a.cosmetic_grade = " İyi";
         a.battery_health = 0;
         a.region = "Domestic";
         a.checks = {"X"};
       },
       "Kozmetik kademesi zorunludur."},
      {"lower-case grade", [](PhoneQualityArgs& a) { a.cosmetic_grade = "iyi"; }, "Kozmetik kademesi zorunludur."},
      {"battery 0 before region",
       [](PhoneQualityArgs& a) {
         a.battery_health = 0;
         a.region = "x";
       },
       "Pil sağlığı 1-100 arasında olmalıdır."},
      {"battery 101", [](PhoneQualityArgs& a) { a.battery_health = 101; }, "Pil sağlığı 1-100 arasında olmalıdır."},
      {"region Domestic before keys",
       [](PhoneQualityArgs& a) {
         a.region = "Domestic";
         a.checks = {"Face_ID"};
       },
       "Menşei seçimi zorunludur (yurt içi / yurt dışı)."},
      {"key with capitals", [](PhoneQualityArgs& a) { a.checks = {"Face_ID"}; }, "Geçersiz kontrol anahtarı."},
      {"key with a hyphen", [](PhoneQualityArgs& a) { a.checks = {"face-id"}; }, "Geçersiz kontrol anahtarı."},
      {"key of 41 letters", [](PhoneQualityArgs& a) { a.checks = {std::string(41, 'k')}; }, "Geçersiz kontrol anahtarı."},
      {"empty key", [](PhoneQualityArgs& a) { a.checks = {""}; }, "Geçersiz kontrol anahtarı."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    // Fresh arguments for each case keep one case's broken field from deciding the next one's
    // message.
    auto args = quality(phone);
    c.change(args);
    auto result = trade::update_phone_quality(pool(), args);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
  // One comparison after the loop is enough, since no case may write and a stray row from an
  // earlier one would still show.
  EXPECT_EQ(snapshot(), before);
}

// The check list is replaced as a whole, not merged. The seeded key 'old_one' is not among the
// keys sent, so it has to be gone after the first call.
TEST_F(PhoneEdits, QualityReplacesGradeBatteryRegionAndTheWholeCheckSet) {
  auto phone = stocked_phone().phone_id;
  shop.exec("INSERT INTO phone_checks (phone_id, check_key) VALUES (" + std::to_string(phone) + ", 'old_one')");
  auto args = quality(phone);
  // Forty letters is the longest key accepted; the refusal table uses 41.
  args.checks.push_back(std::string(40, 'z'));
  ASSERT_TRUE(trade::update_phone_quality(pool(), args).ok());
  EXPECT_EQ(row("SELECT cosmetic_grade, battery_health, region, updated_at IS NOT NULL FROM phones WHERE id = " +
                std::to_string(phone)),
            (Row{"Normal", "77", "import", "1"}));
  // Ordering by id shows that the keys were inserted in the order they were sent, each with the
  // value 1.
  EXPECT_EQ(rows("SELECT check_key, value FROM phone_checks WHERE phone_id = " + std::to_string(phone) + " ORDER BY id"),
            (std::vector<Row>{{"face_id_ok", "1"}, {"camera_ok", "1"}, {std::string(40, 'z'), "1"}}));

  // An absent battery value is an instruction to clear, not to keep: 77 becomes NULL. An empty
  // list likewise removes the three keys stored by the first call. The count covers the whole
  // table, which works because this test has one phone.
  args.battery_health.reset();
  args.checks.clear();
  ASSERT_TRUE(trade::update_phone_quality(pool(), args).ok());
  EXPECT_EQ(phone_column(phone, "battery_health"), "NULL");
  EXPECT_EQ(shop.count("phone_checks"), 0);
}

// An update that matches no phone counts as success as long as there are no checks to store. With
// checks, the inserted rows would point at phone 4242, and the foreign key turns the call into an
// error.
TEST_F(PhoneEdits, QualityOfAPhoneThatDoesNotExist) {
  const auto before = snapshot();
  auto without_checks = quality(4242);
  without_checks.checks.clear();
  EXPECT_TRUE(trade::update_phone_quality(pool(), without_checks).ok());
  EXPECT_EQ(snapshot(), before);

  auto with_checks = quality(4242);
  auto refused = trade::update_phone_quality(pool(), with_checks);
  ASSERT_FALSE(refused.ok());
  // The text comes from the database, so only the stable fragment is matched and the full message
  // is printed on failure.
  EXPECT_NE(refused.error().find("FOREIGN KEY constraint failed"), std::string::npos) << refused.error();
  EXPECT_EQ(snapshot(), before);
}

// A repeated key passes the format check and fails only when its second row hits the unique
// constraint. By then other writes may have been made, so the equal snapshots show that the edit
// is undone as a unit.
TEST_F(PhoneEdits, QualityWithAKeyTwiceChangesNothing) {
  auto phone = stocked_phone().phone_id;
  const auto before = snapshot();
  auto args = quality(phone);
  args.checks = {"face_id_ok", "face_id_ok"};
  auto refused = trade::update_phone_quality(pool(), args);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("UNIQUE constraint failed"), std::string::npos) << refused.error();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PhoneEdits, TagTable) {
  auto phone = stocked_phone({.etiket_numarasi = "OWN-1"}).phone_id;
  stocked_phone({.etiket_numarasi = "A-154"});
  auto deleted = stocked_phone({.etiket_numarasi = "GONE-1"}).phone_id;
  // Soft deletion only sets deleted_at; the row and its tag stay, and the tag still counts as
  // taken.
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  struct Case {
    std::string name;
    std::optional<std::string> tag;
    std::optional<std::string> stored;  // the phone's tag afterwards; unused when refused
    std::string message;                // empty: accepted
  };
  const Case cases[] = {
      {"blanks around", "  A-155\t", "A-155", ""},
      {"own tag again", "A-155", "A-155", ""},
      {"another case of another phone's tag", "a-154", "a-154", ""},
      {"another phone's tag", " A-154 ", std::nullopt, "Etiket numarası \"A-154\" başka bir telefonda kullanılıyor."},
      {"a soft-deleted phone's tag", "GONE-1", std::nullopt,
       "Etiket numarası \"GONE-1\" başka bir telefonda kullanılıyor."},
      {"only blanks clear it", " \u3000 ", std::nullopt, ""},
      {"set again", "B-1", "B-1", ""},
      {"null clears it", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Taken inside the loop because accepted cases change the database; a snapshot from before the
    // loop would no longer match at the first refusal.
    const auto before = snapshot();
    auto result = trade::update_phone_tag_impl(pool(), phone, c.tag);
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      // An absent expected tag becomes "NULL", the same text phone_column() gives for an empty
      // column.
      EXPECT_EQ(phone_column(phone, "etiket_numarasi"), c.stored.value_or("NULL")) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.message) << c.name;
      EXPECT_EQ(snapshot(), before) << c.name;
    }
  }
}

// The seeded phone is there to be harmed: an update that lost its id condition would change A-1
// and break the comparison.
TEST_F(PhoneEdits, TagOfAPhoneThatDoesNotExistChangesNothing) {
  stocked_phone({.etiket_numarasi = "A-1"});
  const auto before = snapshot();
  EXPECT_TRUE(trade::update_phone_tag_impl(pool(), 9999, std::string("Z-9")).ok());
  EXPECT_EQ(snapshot(), before);
}

// Edits imei1 only, while the search for another holder looks at both imei1 and imei2 of phones
// that are not soft-deleted. A number it misses can still be stopped by the unique column.
TEST_F(PhoneEdits, ImeiTable) {
  auto phone = stocked_phone({.imei1 = "100", .imei2 = "101"}).phone_id;
  stocked_phone({.imei1 = "200", .imei2 = "201"});
  auto deleted = stocked_phone({.imei1 = "300", .imei2 = "301"}).phone_id;
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted));
  struct Case {
    std::string name;
    std::optional<std::string> imei;
    std::string stored;   // imei1 afterwards ("NULL" for none)
    std::string message;  // empty: accepted; "db:" prefix: a database text containing the rest
  };
  // Refused cases expect the value left by the case before. "301" belongs to a deleted phone's
  // imei2 and is stored; "300" is also missed by the search but collides with that phone's imei1,
  // so the database refuses it and 301 stays.
  const Case cases[] = {
      {"another phone's imei1", "200", "100", "IMEI \"200\" başka bir telefonda kayıtlı."},
      {"another phone's imei2, trimmed", " 201 ", "100", "IMEI \"201\" başka bir telefonda kayıtlı."},
      {"its own imei2", "101", "101", ""},
      {"no format check", " abc ", "abc", ""},
      {"a soft-deleted phone's imei2", "301", "301", ""},
      {"a soft-deleted phone's imei1 still breaks the unique column", "300", "301", "db:UNIQUE constraint failed"},
      {"blank makes it a phone without IMEI", "   ", "NULL", ""},
      {"null too", std::nullopt, "NULL", ""},
  };
  for (const auto& c : cases) {
    const auto before = snapshot();
    auto result = trade::update_phone_imei_impl(pool(), phone, c.imei);
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    } else if (c.message.starts_with("db:")) {
      ASSERT_FALSE(result.ok()) << c.name;
      // substr(3) drops the "db:" marker and leaves the fragment to look for.
      EXPECT_NE(result.error().find(c.message.substr(3)), std::string::npos) << c.name << ": " << result.error();
      EXPECT_EQ(snapshot(), before) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.message) << c.name;
      EXPECT_EQ(snapshot(), before) << c.name;
    }
    // Checked after refusals too, so every case confirms the stored imei1 and that imei2 was not
    // touched.
    EXPECT_EQ(phone_column(phone, "imei1"), c.stored) << c.name;
    EXPECT_EQ(phone_column(phone, "imei2"), "101") << c.name;
  }
}

// One contact is the seller of one phone and the buyer of another. An edit reaches the named
// record's own copy of the name and phone and the shared contact, but not the copy held by the
// other record.
TEST_F(PhoneEdits, ContactEditRenamesTheSharedContactButNoOtherSnapshot) {
  const auto person = shop.add_contact({.type = "both", .full_name = "Eski Ad", .phone_number = "0500"});
  auto bought = shop.buy({}, 100000, person);
  // Writes the old name into the purchase's own columns, so the later check sees a real change
  // from "Eski Ad" to "Yeni Ad".
  shop.exec("UPDATE acquisitions SET contact_name = 'Eski Ad', contact_phone = '0500' WHERE id = " +
            std::to_string(bought.acquisition_id));
  auto other = shop.buy({}, 100000);
  const auto sale = shop.add_sale({.phone_id = other.phone_id,
                                   .acquisition_id = other.acquisition_id,
                                   .price = 150000,
                                   .contact_id = person,
                                   .contact_name = "Eski Ad",
                                   .contact_phone = "0500"});

  ASSERT_TRUE(trade::update_contact_info(pool(), {"acquisition", bought.acquisition_id, " Yeni Ad ", " 0555 "}).ok());
  EXPECT_EQ(row("SELECT contact_name, contact_phone FROM acquisitions WHERE id = " + std::to_string(bought.acquisition_id)),
            (Row{"Yeni Ad", "0555"}));
  EXPECT_EQ(
      row("SELECT full_name, phone_number, updated_at IS NOT NULL FROM contacts WHERE id = " + std::to_string(person)),
      (Row{"Yeni Ad", "0555", "1"}));
  EXPECT_EQ(row("SELECT contact_name, contact_phone FROM sales WHERE id = " + std::to_string(sale)),
            (Row{"Eski Ad", "0500"}));

  // A blank name keeps the contact's name but empties the snapshot; an empty phone clears both.
  ASSERT_TRUE(trade::update_contact_info(pool(), {"sale", sale, "  ", ""}).ok());
  EXPECT_EQ(row("SELECT contact_name, contact_phone FROM sales WHERE id = " + std::to_string(sale)),
            (Row{std::nullopt, std::nullopt}));
  EXPECT_EQ(row("SELECT full_name, phone_number FROM contacts WHERE id = " + std::to_string(person)),
            (Row{"Yeni Ad", std::nullopt}));
  // The second edit went through the sale, so the purchase keeps the name it got from the first
  // one.
  EXPECT_EQ(row("SELECT contact_name FROM acquisitions WHERE id = " + std::to_string(bought.acquisition_id)),
            (Row{"Yeni Ad"}));
}

// Without a linked contact only the purchase's own columns change: no contact is created and the
// unrelated one stays as it was. A sale id that does not exist is accepted and writes nothing.
TEST_F(PhoneEdits, ContactEditWithoutAContactOrARow) {
  const auto bystander = shop.add_contact({.full_name = "Dokunulmaz"});
  auto bought = shop.buy({}, 100000);
  const auto contacts_before = rows("SELECT * FROM contacts ORDER BY id");
  ASSERT_TRUE(trade::update_contact_info(pool(), {"acquisition", bought.acquisition_id, "Ad", "0532"}).ok());
  EXPECT_EQ(row("SELECT contact_name, contact_phone FROM acquisitions WHERE id = " + std::to_string(bought.acquisition_id)),
            (Row{"Ad", "0532"}));
  EXPECT_EQ(rows("SELECT * FROM contacts ORDER BY id"), contacts_before);

  const auto before = snapshot();
  EXPECT_TRUE(trade::update_contact_info(pool(), {"sale", 777, "Ad", "0532"}).ok());
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(row("SELECT full_name FROM contacts WHERE id = " + std::to_string(bystander)), (Row{"Dokunulmaz"}));
}

// The kind is matched exactly, so another case, a plural or an empty text is refused. The id
// belongs to a stored purchase, so the refusal rests on the kind alone.
TEST_F(PhoneEdits, ContactEditOfAnotherKind) {
  auto bought = shop.buy({}, 100000);
  const auto before = snapshot();
  for (std::string kind : {"Sale", "acquisitions", "", "sales; DROP TABLE phones"}) {
    auto result = trade::update_contact_info(pool(), {kind, bought.acquisition_id, "Ad", "0532"});
    ASSERT_FALSE(result.ok()) << kind;
    EXPECT_EQ(result.error(), "Geçersiz kayıt türü.") << kind;
  }
  EXPECT_EQ(snapshot(), before);
}

// Deleting a purchase takes its phone and the phone's expenses with it. Unlike the edits above, a
// missing id is an error here, as the second call shows. A purchase with a sale attached is
// refused and left whole.
TEST_F(PhoneEdits, DeletePurchase) {
  auto only = shop.buy({}, 100000);
  shop.add_expense({.phone_id = only.phone_id, .acquisition_id = only.acquisition_id, .amount = 5000});
  ASSERT_TRUE(trade::delete_purchase(pool(), only.acquisition_id).ok());
  EXPECT_EQ(shop.count("phones"), 0);
  EXPECT_EQ(shop.count("expenses"), 0);

  auto again = trade::delete_purchase(pool(), only.acquisition_id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Alış kaydı bulunamadı.");

  auto sold = shop.buy({}, 100000);
  shop.add_sale({.phone_id = sold.phone_id, .acquisition_id = sold.acquisition_id, .price = 200000});
  const auto before = snapshot();
  auto refused = trade::delete_purchase(pool(), sold.acquisition_id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Bu alışa bağlı satış var; önce satışı silin.");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace trade_test
