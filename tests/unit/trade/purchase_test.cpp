/*
 * Checks what saving a purchase accepts, what it refuses and in which order, and which rows it
 * leaves in phones, contacts, till and ledger. Tests start from the valid arguments of purchase(),
 * change a few fields and pass them to save_purchase_impl, which gives the phone's id or an error
 * text. Accepted purchases are read back by query or measured by the growth of tables through
 * counts() and written(). Refused ones are compared by snapshot(), which also covers rows written
 * before the failure inside the same transaction. Phones already known by IMEI take the buy-back
 * path, which updates the stored phone instead of adding one.
 */
#include <functional>

#include "trade_fixture.h"

namespace trade_test {
namespace {

using Map = std::map<std::string, std::int64_t>;
using test_support::PhoneRow;
using trade::PurchaseArgs;
using trade::save_purchase_impl;

class Purchase : public TradeDb {};

// The refusals of the record itself, in their order: each case breaks one rule and every rule
// after it, so only the first may answer. Nothing may be written for any of them.
TEST_F(Purchase, ValidationOrderFirstFailureWins) {
  struct Case {
    std::string name;
    std::function<void(PurchaseArgs&)> change;
    std::string message;
  };
  // Breaks battery, region, check key, warranty date, brand and price at once. The two cases that
  // use it add a bad grade, so the grade message proves that the grade is looked at before the
  // other six.
  auto break_all_after_grade = [](PurchaseArgs& a) {
    a.battery_health = 0;
    a.region = "Domestic";
    a.checks = {{"Face_ID", false}};
    a.warranty_until = "2025-1-5";
    a.brand_name = "  ";
    a.price = -1;
  };
  const std::string forty_one(41, 'a');
  // "ş" takes two bytes in UTF-8, so this is 41 letters in 82 bytes. The brand limit counts
  // letters: the accepted edge of 40 such letters already has 80 bytes.
  std::string forty_one_letters;
  for (int i = 0; i < 41; ++i) forty_one_letters += "ş";
  const Case cases[] = {
      {"lower-case grade",
       [&](PurchaseArgs& a) {
         break_all_after_grade(a);
         a.cosmetic_grade = "iyi";
       },
       "Kozmetik kademesi zorunludur."},
      {"grade with a blank",
       [&](PurchaseArgs& a) {
         break_all_after_grade(a);
         a.cosmetic_grade = " İyi";
       },
       "Kozmetik kademesi zorunludur."},
      {"grade with dotless i folded", [](PurchaseArgs& a) { a.cosmetic_grade = "Sifir"; }, "Kozmetik kademesi zorunludur."},
      {"battery 0",
       [](PurchaseArgs& a) {
         // With the region broken as well, the battery message shows which of the two is tested
         // first.
         a.battery_health = 0;
         a.region = "x";
       },
       "Pil sağlığı 1-100 arasında olmalıdır."},
      {"battery 101", [](PurchaseArgs& a) { a.battery_health = 101; }, "Pil sağlığı 1-100 arasında olmalıdır."},
      {"battery negative", [](PurchaseArgs& a) { a.battery_health = -5; }, "Pil sağlığı 1-100 arasında olmalıdır."},
      {"region capitalised",
       [](PurchaseArgs& a) {
         a.region = "Domestic";
         a.checks = {{"", true}};
       },
       "Menşei seçimi zorunludur (yurt içi / yurt dışı)."},
      {"region empty", [](PurchaseArgs& a) { a.region = ""; }, "Menşei seçimi zorunludur (yurt içi / yurt dışı)."},
      {"unticked key with a capital",
       [](PurchaseArgs& a) {
         // The bad key is unticked and would not be stored, yet it is still refused: keys are
         // checked before the unticked ones are dropped.
         a.checks = {{"face_id_ok", true}, {"Face_ID", false}};
         a.warranty_until = "x";
       },
       "Geçersiz kontrol anahtarı."},
      {"key of 41 letters",
       [&](PurchaseArgs& a) {
         a.checks = {{forty_one, false}};
       },
       "Geçersiz kontrol anahtarı."},
      {"empty key",
       [](PurchaseArgs& a) {
         a.checks = {{"", false}};
       },
       "Geçersiz kontrol anahtarı."},
      {"key with a hyphen",
       [](PurchaseArgs& a) {
         a.checks = {{"face-id", true}};
       },
       "Geçersiz kontrol anahtarı."},
      {"key with a digit",
       [](PurchaseArgs& a) {
         // Digits are outside the allowed key characters, just like capitals and hyphens.
         a.checks = {{"sim2", true}};
       },
       "Geçersiz kontrol anahtarı."},
      {"warranty of 8 bytes",
       [](PurchaseArgs& a) {
         // The date must have the full ten-character form, so a month or day without its leading
         // zero is refused. The missing brand shows that the date is checked before the brand.
         a.warranty_until = "2025-1-5";
         a.brand_name.reset();
       },
       "Geçersiz garanti bitiş tarihi."},
      {"warranty with slashes", [](PurchaseArgs& a) { a.warranty_until = "2025/01/05"; }, "Geçersiz garanti bitiş tarihi."},
      {"warranty with a letter", [](PurchaseArgs& a) { a.warranty_until = "2025-0a-05"; },
       "Geçersiz garanti bitiş tarihi."},
      {"no brand",
       [](PurchaseArgs& a) {
         a.brand_name.reset();
         a.price = -1;
       },
       "Marka zorunludur."},
      {"blank brand", [](PurchaseArgs& a) { a.brand_name = " \t\u00A0"; }, "Marka zorunludur."},
      {"brand of 41 letters beside a brand id",
       [&](PurchaseArgs& a) {
         // The length of the name is checked even when a brand id is sent along with it.
         a.brand_id = 1;
         a.brand_name = forty_one_letters;
         a.price = -1;
       },
       "Marka adı en fazla 40 karakter olabilir."},
      {"negative price, with a brand the transaction had created",
       [](PurchaseArgs& a) {
         // The price is refused late, after the brand step, so the snapshot below also has to show
         // that "Yeni Marka" did not stay behind.
         a.price = -1;
         a.brand_name = "Yeni Marka";
       },
       "Alış fiyatı negatif olamaz."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    // Starts again from valid arguments, so nothing broken by an earlier case carries over.
    auto args = purchase();
    c.change(args);
    auto result = save_purchase_impl(pool(), args);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
  // Compared once for the whole table of cases, as none of them may leave a row.
  EXPECT_EQ(snapshot(), before);
}

// Values at the edge of each rule that must pass.
TEST_F(Purchase, AcceptedEdges) {
  struct Case {
    std::string name;
    std::function<void(PurchaseArgs&)> change;
  };
  std::string forty_two_byte_letters;
  for (int i = 0; i < 40; ++i) forty_two_byte_letters += "ğ";
  // The date 2025-13-45 passes because only its shape is checked, digits and hyphens in their
  // places, not whether the day exists. A battery left out is accepted, while 0 is not. A price of
  // 0 is accepted, as only negative ones are refused.
  const Case cases[] = {
      {"battery 1", [](PurchaseArgs& a) { a.battery_health = 1; }},
      {"battery 100", [](PurchaseArgs& a) { a.battery_health = 100; }},
      {"no battery", [](PurchaseArgs& a) { a.battery_health.reset(); }},
      {"every grade", [](PurchaseArgs& a) { a.cosmetic_grade = "Temiz Kullanılmış"; }},
      {"grade Sıfır Gibi", [](PurchaseArgs& a) { a.cosmetic_grade = "Sıfır Gibi"; }},
      {"region import", [](PurchaseArgs& a) { a.region = "import"; }},
      {"key of 40 letters",
       [](PurchaseArgs& a) {
         a.checks = {{std::string(40, 'z'), true}};
       }},
      {"calendar nonsense date", [](PurchaseArgs& a) { a.warranty_until = "2025-13-45"; }},
      {"brand of 40 two-byte letters", [&](PurchaseArgs& a) { a.brand_name = forty_two_byte_letters; }},
      {"brand id alone",
       [](PurchaseArgs& a) {
         // A brand id is enough without a name. It has to refer to an existing brand, since an
         // unknown id fails on the foreign key.
         a.brand_id = 2;
         a.brand_name.reset();
       }},
      {"price 0", [](PurchaseArgs& a) { a.price = 0; }},
  };
  for (const auto& c : cases) {
    auto args = purchase();
    c.change(args);
    auto result = save_purchase_impl(pool(), args);
    EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error());
  }
}

// The smallest purchase writes one phone, one acquisition and one till entry. With no seller there
// is nobody to hold an account for, so no ledger rows appear.
TEST_F(Purchase, NewPhoneWithoutImeiOrSeller) {
  const auto before = counts();
  auto id = save_purchase_impl(pool(), purchase());
  ASSERT_TRUE(id.ok()) << id.error();
  // The map names only tables that gained rows, so an unexpected write to another table fails the
  // comparison as well.
  EXPECT_EQ(written(before, counts()), (Map{{"acquisitions", 1}, {"phones", 1}, {"till_entries", 1}}));

  // The last column is a comparison made in SQL. Its "1" means that the phone points at the newest
  // acquisition; it is not an id.
  auto phone =
      row("SELECT imei1, brand_id, model, cosmetic_grade, region, status, ownership, etiket_numarasi, "
          "current_acquisition_id = (SELECT MAX(id) FROM acquisitions) FROM phones WHERE id = " +
          std::to_string(*id));
  EXPECT_EQ(phone, (Row{std::nullopt, "1", "iPhone 13", "İyi", "domestic", "in_stock", "stock", std::nullopt, "1"}));
  auto acquisition =
      row("SELECT phone_id, contact_id, contact_name, contact_phone, price, payment_method, source "
          "FROM acquisitions");
  EXPECT_EQ(acquisition,
            (Row{std::to_string(*id), std::nullopt, std::nullopt, std::nullopt, "1500000", "cash", "walk_in"}));
  // The money leaves the till: direction "out", for the full price, tied to the acquisition
  // through ref_type and ref_id.
  auto till =
      row("SELECT direction, method, amount, ref_type, ref_id = (SELECT id FROM acquisitions), note "
          "FROM till_entries");
  EXPECT_EQ(till, (Row{"out", "cash", "1500000", "acquisition", "1", "Telefon alışı"}));
}

// Fills in the optional details and follows them into the tables. IMEI, tag, seller name and
// seller phone are trimmed, while notes keep their blanks, as " kutulu " shows.
TEST_F(Purchase, NewPhoneWithImeiTagAndNewSeller) {
  auto args = purchase();
  args.imei = " 356938035643809 ";
  args.etiket_numarasi = "\tA-154 ";
  args.color = "Mavi";
  args.storage_gb = 128;
  args.battery_health = 87;
  args.notes = " kutulu ";
  args.warranty_until = "2026-03-01";
  args.contact_name = "  Ali ";
  args.contact_phone = " 0532 123 45 67 ";
  args.payment_method = "transfer";
  args.payment_label = "Havale";
  // Three checks are sent and one is unticked, so two rows are expected in phone_checks.
  args.checks = {{"face_id_ok", true}, {"camera_ok", false}, {"battery_ok", true}};
  const auto before = counts();
  auto id = save_purchase_impl(pool(), args);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(written(before, counts()), (Map{{"acquisitions", 1},
                                            {"contacts", 1},
                                            {"ledger_entries", 2},
                                            {"phone_checks", 2},
                                            {"phones", 1},
                                            {"till_entries", 1}}));
  const auto pid = std::to_string(*id);
  EXPECT_EQ(row("SELECT imei1, etiket_numarasi, color, storage_gb, battery_health, notes, warranty_until FROM phones "
                "WHERE id = " +
                pid),
            (Row{"356938035643809", "A-154", "Mavi", "128", "87", " kutulu ", "2026-03-01"}));
  EXPECT_EQ(rows("SELECT check_key, value FROM phone_checks WHERE phone_id = " + pid + " ORDER BY id"),
            (std::vector<Row>{{"face_id_ok", "1"}, {"battery_ok", "1"}}));
  // A seller who is not known yet becomes a contact of type supplier. Descending id puts that
  // newest contact first.
  EXPECT_EQ(row("SELECT type, full_name, phone_number FROM contacts ORDER BY id DESC"),
            (Row{"supplier", "Ali", "0532 123 45 67"}));
  EXPECT_EQ(row("SELECT contact_id = (SELECT MAX(id) FROM contacts), contact_name, contact_phone FROM acquisitions"),
            (Row{"1", "Ali", "0532 123 45 67"}));
  // The purchase credits the seller with 1500000 and the payment debits the same amount, so the
  // account ends at zero. The payment note carries the label "Havale", while the till below stores
  // the method "transfer".
  EXPECT_EQ(rows("SELECT contact_id = (SELECT MAX(id) FROM contacts), ref_type, ref_id = (SELECT id FROM acquisitions), "
                 "debit, credit, note FROM ledger_entries ORDER BY id"),
            (std::vector<Row>{{"1", "acquisition", "1", "0", "1500000", "Telefon alışı"},
                              {"1", "payment", "1", "1500000", "0", "Alış ödemesi (Havale)"}}));
  EXPECT_EQ(row("SELECT method FROM till_entries"), (Row{"transfer"}));
}

// Separates three effects of the seller fields: creating a contact, booking the ledger and storing
// the name and phone on the purchase. The last happens even when no contact is made.
TEST_F(Purchase, SellerRules) {
  const auto known = shop.add_contact({.type = "supplier", .full_name = "Kayıtlı Satıcı", .phone_number = "0500"});
  struct Case {
    std::string name;
    std::optional<std::int64_t> contact_id;
    std::optional<std::string> contact_name;
    std::optional<std::string> contact_phone;
    bool creates_contact;
    bool ledger;
    Row snapshot;  // contact_name, contact_phone of the purchase
  };
  // A new contact needs a trimmed name of at least two bytes, not two letters: "A" is too short,
  // but the single letter "Ş" has two bytes and is enough. A phone number alone creates none. For
  // the known contact the purchase stores what was sent, so its phone stays empty instead of
  // taking the contact's 0500.
  const Case cases[] = {
      {"one-byte name", std::nullopt, " A ", "0532", false, false, {"A", "0532"}},
      {"two-byte letter", std::nullopt, "Ş", std::nullopt, true, true, {"Ş", std::nullopt}},
      {"blank name and phone", std::nullopt, "   ", " ", false, false, {std::nullopt, std::nullopt}},
      {"phone only", std::nullopt, std::nullopt, "0532", false, false, {std::nullopt, "0532"}},
      {"known contact, snapshot as sent", known, " Başka Ad ", std::nullopt, false, true, {"Başka Ad", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto args = purchase();
    args.contact_id = c.contact_id;
    args.contact_name = c.contact_name;
    args.contact_phone = c.contact_phone;
    const auto before = counts();
    auto id = save_purchase_impl(pool(), args);
    ASSERT_TRUE(id.ok()) << c.name << ": " << id.error();
    // Tables that did not grow are absent from this map, so a missing key is read as zero new
    // rows.
    auto changed = written(before, counts());
    EXPECT_EQ(changed.count("contacts"), c.creates_contact ? 1u : 0u) << c.name;
    EXPECT_EQ(changed.count("ledger_entries") ? changed["ledger_entries"] : 0, c.ledger ? 2 : 0) << c.name;
    EXPECT_EQ(row("SELECT contact_name, contact_phone FROM acquisitions ORDER BY id DESC"), c.snapshot) << c.name;
    if (c.contact_id) {
      // Counts only rows of this contact for the newest purchase. The expected two are the
      // purchase and its payment, booked on the contact that was passed in.
      EXPECT_EQ(row("SELECT COUNT(*) FROM ledger_entries WHERE contact_id = " + std::to_string(*c.contact_id) +
                    " AND ref_id = (SELECT MAX(id) FROM acquisitions)"),
                (Row{"2"}))
          << c.name;
      EXPECT_EQ(row("SELECT contact_id FROM acquisitions ORDER BY id DESC"), (Row{std::to_string(*c.contact_id)}));
    }
  }
}

// A brand name is trimmed and then matched without regard to ASCII case, and a match gives the
// phone the existing brand with its stored spelling. Otherwise a brand is created behind the
// highest sort order.
TEST_F(Purchase, BrandFoundByAsciiCaseOrCreatedWithTheNextSortOrder) {
  // This brand is a near match for "İPHONE". Lowering A-Z leaves the dotted capital İ unchanged,
  // so the two names differ and a new brand is created.
  shop.add_brand("iphone", 40);
  const auto max_order = shop.scalar("SELECT MAX(sort_order) FROM brands");
  struct Case {
    std::string brand_name;
    std::string expected_brand;  // name of the brand the phone gets
    bool created;
  };
  // The order matters: "nokia" finds the brand that the case before it created as "Nokia".
  const Case cases[] = {
      {" apple ", "Apple", false}, {"SAMSUNG", "Samsung", false}, {"İPHONE", "İPHONE", true},  // lower() folds only A-Z
      {"Nokia", "Nokia", true},    {"nokia", "Nokia", false},
  };
  std::int64_t next_order = max_order + 1;
  for (const auto& c : cases) {
    auto args = purchase();
    args.brand_name = c.brand_name;
    const auto brands_before = shop.count("brands");
    auto id = save_purchase_impl(pool(), args);
    ASSERT_TRUE(id.ok()) << c.brand_name << ": " << id.error();
    EXPECT_EQ(shop.count("brands") - brands_before, c.created ? 1 : 0) << c.brand_name;
    EXPECT_EQ(row("SELECT b.name FROM phones p JOIN brands b ON b.id = p.brand_id WHERE p.id = " + std::to_string(*id)),
              (Row{c.expected_brand}))
        << c.brand_name;
    if (c.created) {
      // Only created brands use up a number. If the highest order was 40, "İPHONE" gets 41 and
      // "Nokia" gets 42.
      EXPECT_EQ(shop.scalar("SELECT sort_order FROM brands WHERE name = '" + c.expected_brand + "'"), next_order++);
    }
  }
}

// MAX over an empty table is NULL in SQL, so the next sort order cannot simply be that value plus
// one; it has to start at 1.
TEST_F(Purchase, FirstBrandOfAnEmptyTableGetsSortOrderOne) {
  shop.exec("DELETE FROM models; DELETE FROM brands;");
  auto id = save_purchase_impl(pool(), purchase());
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(row("SELECT name, sort_order FROM brands"), (Row{"Apple", "1"}));
}

// Buying back a sold phone reuses its row. Model, grade and region are overwritten, while brand,
// imei2, colour, storage, battery and notes stay. Warranty date and tag are the exception among
// the fields not sent: they are cleared, not kept.
TEST_F(Purchase, BuyBackByImei1KeepsIdentityAndUnsentDetails) {
  const auto brand = shop.add_brand("Eski Marka");
  auto first = shop.buy({.imei1 = "111",
                         .imei2 = "222",
                         .brand_id = brand,
                         .color = "Siyah",
                         .storage_gb = 256,
                         .battery_health = 80,
                         .status = "sold",
                         .region = "import",
                         .warranty_until = "2025-01-01",
                         .etiket_numarasi = "T-1",
                         .notes = "çizik"},
                        900000);
  // A check from the earlier purchase. Only "screen_ok" may remain afterwards, so the old list is
  // replaced, not extended.
  shop.exec("INSERT INTO phone_checks (phone_id, check_key) VALUES (" + std::to_string(first.phone_id) + ", 'old_check')");
  auto args = purchase();
  args.imei = "111";
  args.model = "iPhone 13 Pro";
  args.cosmetic_grade = "Normal";
  args.checks = {{"screen_ok", true}};
  auto id = save_purchase_impl(pool(), args);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, first.phone_id);
  // The last three columns are conditions: the phone points at the newest acquisition, that is not
  // the first one, and updated_at is set. The brand stays "Eski Marka" although the arguments name
  // another.
  EXPECT_EQ(row("SELECT imei1, imei2, brand_id, model, cosmetic_grade, region, color, storage_gb, battery_health, notes, "
                "warranty_until, etiket_numarasi, status, ownership, current_acquisition_id = (SELECT MAX(id) FROM "
                "acquisitions), current_acquisition_id <> " +
                std::to_string(first.acquisition_id) +
                ", updated_at IS NOT NULL FROM phones WHERE id = " + std::to_string(first.phone_id)),
            (Row{"111", "222", std::to_string(brand), "iPhone 13 Pro", "Normal", "domestic", "Siyah", "256", "80", "çizik",
                 std::nullopt, std::nullopt, "in_stock", "stock", "1", "1", "1"}));
  EXPECT_EQ(rows("SELECT check_key FROM phone_checks WHERE phone_id = " + std::to_string(first.phone_id)),
            (std::vector<Row>{{"screen_ok"}}));
  EXPECT_EQ(shop.count("phones"), 1);
}

// The other half of the buy-back rule: colour, storage, battery and notes do change when they are
// sent, and a tag and warranty date that are sent are stored instead of cleared.
TEST_F(Purchase, BuyBackReplacesTheDetailsThatAreSent) {
  auto first = shop.buy({.imei1 = "111",
                         .color = "Siyah",
                         .storage_gb = 256,
                         .battery_health = 80,
                         .status = "returned",
                         .etiket_numarasi = "T-1",
                         .notes = "çizik"},
                        900000);
  auto args = purchase();
  args.imei = "111";
  args.color = "Beyaz";
  args.storage_gb = 64;
  args.battery_health = 99;
  args.notes = "yeni not";
  args.etiket_numarasi = "T-1";  // its own tag: the tag check leaves the phone itself out
  args.warranty_until = "2027-02-02";
  auto id = save_purchase_impl(pool(), args);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(row("SELECT color, storage_gb, battery_health, notes, etiket_numarasi, warranty_until FROM phones WHERE id = " +
                std::to_string(first.phone_id)),
            (Row{"Beyaz", "64", "99", "yeni not", "T-1", "2027-02-02"}));
}

// A known phone is found by its second IMEI too. The number sent must not be copied into imei1,
// which would lose 111 and leave 222 in both columns.
TEST_F(Purchase, BuyBackByImei2LeavesImei1) {
  auto first = shop.buy({.imei1 = "111", .imei2 = "222", .status = "scrap"}, 900000);
  auto args = purchase();
  args.imei = "222";
  auto id = save_purchase_impl(pool(), args);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, first.phone_id);
  EXPECT_EQ(row("SELECT imei1, imei2, status FROM phones WHERE id = " + std::to_string(*id)),
            (Row{"111", "222", "in_stock"}));
}

// A known IMEI: who may be bought back and who is still in the shop.
TEST_F(Purchase, PhoneStateDecidesBetweenBuyBackAndRefusal) {
  struct Case {
    std::string status;
    bool bought_back;
  };
  const Case cases[] = {{"sold", true},      {"returned", true},  {"scrap", true},
                        {"in_stock", false}, {"reserved", false}, {"consigned", false}};
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own IMEI, so a purchase cannot match the phone of an earlier
    // case.
    const std::string imei = "35000000000000" + std::to_string(n++);
    auto known = shop.buy({.imei1 = imei, .status = c.status}, 900000);
    auto args = purchase();
    args.imei = imei;
    // Taken anew for each case, because the buy-backs before it have changed the database.
    const auto before = snapshot();
    auto id = save_purchase_impl(pool(), args);
    if (c.bought_back) {
      ASSERT_TRUE(id.ok()) << c.status << ": " << id.error();
      EXPECT_EQ(*id, known.phone_id);
    } else {
      ASSERT_FALSE(id.ok()) << c.status;
      EXPECT_EQ(id.error(), "Bu telefon zaten dükkânda görünüyor; yeni alış açılamaz.") << c.status;
      EXPECT_EQ(snapshot(), before) << c.status;
    }
  }
}

// Fixes the place of the tag check: before the refusal of a phone still in the shop and before the
// price. It also shows that soft-deleted phones keep their tag occupied.
TEST_F(Purchase, TagRefusals) {
  shop.buy({.etiket_numarasi = "A-154"}, 900000);
  auto deleted = shop.buy({.etiket_numarasi = "D-1"}, 900000);
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted.phone_id));
  // This reserved phone would be refused as still in the shop. The case sending 999 together with
  // a taken tag must get the tag message instead.
  shop.buy({.imei1 = "999", .status = "reserved"}, 900000);
  struct Case {
    std::string name;
    std::optional<std::string> imei;
    std::string tag;
    std::string message;
  };
  const Case cases[] = {
      {"tag of another phone", std::nullopt, " A-154 ", "Etiket numarası \"A-154\" başka bir telefonda kullanılıyor."},
      {"tag of a soft-deleted phone", std::nullopt, "D-1", "Etiket numarası \"D-1\" başka bir telefonda kullanılıyor."},
      {"tag refusal comes before the in-shop refusal", "999", "A-154",
       "Etiket numarası \"A-154\" başka bir telefonda kullanılıyor."},
      {"negative price comes after the tag", std::nullopt, "A-154",
       "Etiket numarası \"A-154\" başka bir telefonda kullanılıyor."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    auto args = purchase();
    args.imei = c.imei;
    args.etiket_numarasi = c.tag;
    // The price is made negative by the start of the case's name, so renaming that case would
    // silently turn it into a copy of the first.
    if (c.name.starts_with("negative")) args.price = -5;
    args.brand_name = "Yepyeni Marka";  // created in the transaction, so a refusal must roll it back
    auto id = save_purchase_impl(pool(), args);
    ASSERT_FALSE(id.ok()) << c.name;
    EXPECT_EQ(id.error(), c.message) << c.name;
  }
  EXPECT_EQ(snapshot(), before);

  // Has to follow the snapshot comparison, since this purchase is accepted and writes rows.
  auto args = purchase();
  args.etiket_numarasi = "a-154";  // exact comparison: another case is another tag
  EXPECT_TRUE(save_purchase_impl(pool(), args).ok());
}

// Completes the order of the late checks: tag, then phone still in the shop, then price. The
// arguments break the last two and the price message must not appear.
TEST_F(Purchase, NegativePriceOfAKnownPhoneInTheShopGetsTheInShopMessageFirst) {
  shop.buy({.imei1 = "777", .status = "in_stock"}, 900000);
  auto args = purchase();
  args.imei = "777";
  args.price = -1;
  auto id = save_purchase_impl(pool(), args);
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "Bu telefon zaten dükkânda görünüyor; yeni alış açılamaz.");
}

// The purchase keeps the payment method as sent, but the till gets a single cash entry for the
// full 1500000; the amount is not split.
TEST_F(Purchase, MixedIsStoredOnThePurchaseAndBookedAsCash) {
  auto args = purchase();
  args.payment_method = "mixed";
  args.payment_label = "Karma";
  ASSERT_TRUE(save_purchase_impl(pool(), args).ok());
  EXPECT_EQ(row("SELECT payment_method FROM acquisitions"), (Row{"mixed"}));
  EXPECT_EQ(row("SELECT method, amount FROM till_entries"), (Row{"cash", "1500000"}));
}

// Faults that only the schema catches come back as the database's own text and leave nothing,
// not even a brand created earlier in the same transaction.
TEST_F(Purchase, DatabaseRefusalsRollEverythingBack) {
  // The search for a known phone skips this one once it is deleted, but its IMEI still occupies
  // the unique column. A purchase with 555 is therefore treated as a new phone and fails when it
  // is inserted.
  auto deleted = shop.buy({.imei1 = "555"}, 900000);
  shop.exec("UPDATE phones SET deleted_at = datetime('now','localtime') WHERE id = " + std::to_string(deleted.phone_id));
  struct Case {
    std::string name;
    std::function<void(PurchaseArgs&)> change;
    std::string fragment;  // part of SQLite's message
  };
  // These values pass the function's own checks. The repeated key is well formed, "card" is
  // refused by a CHECK constraint, and the unknown brand and contact ids fail as foreign keys.
  const Case cases[] = {
      {"duplicate ticked check",
       [](PurchaseArgs& a) {
         a.checks = {{"face_id_ok", true}, {"face_id_ok", true}};
       },
       "UNIQUE constraint failed"},
      {"unknown payment method", [](PurchaseArgs& a) { a.payment_method = "card"; }, "CHECK constraint failed"},
      {"brand id that does not exist",
       [](PurchaseArgs& a) {
         a.brand_id = 9999;
         a.brand_name.reset();
       },
       "FOREIGN KEY constraint failed"},
      {"contact id that does not exist", [](PurchaseArgs& a) { a.contact_id = 9999; }, "FOREIGN KEY constraint failed"},
      {"IMEI held by a soft-deleted phone", [](PurchaseArgs& a) { a.imei = "555"; }, "UNIQUE constraint failed"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    auto args = purchase();
    // Set before the case's change runs, so that the case with an unknown brand id can remove the
    // name again and rely on the id alone.
    args.brand_name = "Geçici Marka";
    c.change(args);
    auto id = save_purchase_impl(pool(), args);
    ASSERT_FALSE(id.ok()) << c.name;
    // Only a fragment is compared, because the rest of the message is worded by SQLite.
    EXPECT_NE(id.error().find(c.fragment), std::string::npos) << c.name << ": " << id.error();
  }
  EXPECT_EQ(snapshot(), before);
}

// Two stored checks and a list with one unticked entry end in an empty table: the old rows are
// deleted and the unticked key is not inserted.
TEST_F(Purchase, UntickedChecksAreNotStoredAndAnEmptyListClearsABoughtBackPhone) {
  auto first = shop.buy({.imei1 = "123", .status = "sold"}, 900000);
  shop.exec("INSERT INTO phone_checks (phone_id, check_key) VALUES (" + std::to_string(first.phone_id) + ", 'a'), (" +
            std::to_string(first.phone_id) + ", 'b')");
  auto args = purchase();
  args.imei = "123";
  args.checks = {{"face_id_ok", false}};
  ASSERT_TRUE(save_purchase_impl(pool(), args).ok());
  EXPECT_EQ(shop.count("phone_checks"), 0);
}

// A null pool gives an error result instead of being dereferenced. The arguments are valid, so the
// message can come only from the missing pool.
TEST_F(Purchase, NoPoolIsNotLoaded) {
  auto id = save_purchase_impl(nullptr, purchase());
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error(), "Veritabanı yüklü değil");
}

}  // namespace
}  // namespace trade_test
