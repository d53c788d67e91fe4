// The writes over a migrated shop: what each commits, its audit row (after the commit, never for
// a refusal), the Info lines of sales and purchases, and every refusal with its text unchanged.
#include <functional>

#include "server/api_fixture.h"
#include "support/log_capture.h"
#include "trade/trade_fixture.h"

namespace api_test {
namespace {

using namespace server::api;

std::string str(std::int64_t n) { return std::to_string(n); }

// The 400 a check answers with `message`, or none.
std::optional<ApiError> expected(const std::optional<std::string>& message) {
  if (!message) return std::nullopt;
  return ApiError{*message, 400};
}

using trade_test::cash_sale;

// A purchase of a known brand by name, at `price`.
trade::PurchaseArgs purchase(std::int64_t price) {
  // Only the price varies: the same arguments at price 0 are accepted further down, so a refusal
  // of purchase(-1) can only come from the price.
  auto args = trade_test::purchase();
  args.price = price;
  return args;
}

// GoogleTest makes a new fixture object for each test. Tests of the pure checks use plain TEST
// instead, because they need no shop.
class Writes : public ApiShop {
 protected:
  // Buys straight through the shop fixture and not through create_purchase, so the setup adds no
  // audit row and no log line. The tests that expect exactly one of either rely on this.
  test_support::Purchase stocked() { return shop.buy({}, 1000000); }

  // Runs `write` and checks that it was refused with `expected` and that no table changed.
  void expect_refused_without_trace(const std::function<Answer()>& write, const ApiError& expected) {
    // Both snapshots are taken after the test's setup, so rows committed earlier do not matter;
    // only what this one call of `write` changes can fail the comparison.
    const auto before = counts();
    // The audit rows are kept with their whole text, so a rewritten row would show as well as an
    // added one.
    const auto audit_before = audit_rows();
    EXPECT_EQ(error_of(write()), expected);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(audit_rows(), audit_before);
  }
};

TEST_F(Writes, ASaleCommitsThenAuditsThenLogs) {
  // The capture must exist before the write whose line it is to collect.
  const test_support::LogCapture log(shop.home());
  const auto phone = stocked();
  const Json reply = body_of(create_sale(pool(), caller, cash_sale(phone.phone_id, 1500000)));
  // The id is read from the table and not from the reply, so the reply, the audit row and the log
  // line are all checked against what was really stored.
  const std::int64_t sale_id = shop.scalar("SELECT MAX(id) FROM sales");
  // Comparing the dumped text fixes the field's name and number type, and fails if the reply gains
  // another field.
  EXPECT_EQ(reply.dump(), "{\"saleId\":" + str(sale_id) + "}");
  EXPECT_EQ(shop.text("SELECT status FROM phones WHERE id = " + str(phone.phone_id)), "sold");
  // An audit row reads action, id, detail (NULL when there is none), then two fields that stay the
  // same for the fixture's caller. Comparing the whole list also proves that the sale wrote just
  // one row.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"sale|" + str(sale_id) + "|NULL|7|192.168.1.20"}));
  const auto lines = log.line_list();
  // ASSERT stops the test here when the count is wrong; lines[0] below would otherwise read past
  // an empty list.
  ASSERT_EQ(lines.size(), 1u);
  // Only this part of the line is matched, so what stands before the level or after the sale
  // number may change freely.
  EXPECT_NE(lines[0].find("[INFO][app_lib::server::api] [Telefonum] satis kaydi: satis #" + str(sale_id)),
            std::string::npos)
      << lines[0];
}

TEST_F(Writes, SaleRefusalsKeepTheOperationsTextAndLeaveNoTrace) {
  const test_support::LogCapture log(shop.home());
  const auto phone = stocked();
  // Two phones are needed: `phone` stays in stock through all refusals, while `sold` is used up by
  // the sale below so that selling it again can be refused.
  const auto sold = stocked();
  ASSERT_TRUE(body_of(create_sale(pool(), caller, cash_sale(sold.phone_id, 1000))).is_object());
  struct Case {
    const char* name;
    trade::SaleArgs sale;
    std::string message;
  };
  // Takes the sale by value, changes the copy and returns it, so each case can state its one
  // deviation in place.
  auto with = [](trade::SaleArgs sale, const std::function<void(trade::SaleArgs&)>& change) {
    change(sale);
    return sale;
  };
  // The cases after the first use a price of 1000, so the overpaid case with 1001 is the smallest
  // payment above the price.
  const Case cases[] = {
      {"price 0", with(cash_sale(phone.phone_id, 0), [](auto&) {}), "Satış fiyatı sıfırdan büyük olmalıdır."},
      {"sold already", cash_sale(sold.phone_id, 1000), "Bu telefon stokta değil; satılamaz."},
      {"no such phone", cash_sale(987654, 1000), "Telefon bulunamadı."},
      {"card", with(cash_sale(phone.phone_id, 1000), [](auto& s) { s.payment_method = "card"; }), "Geçersiz ödeme türü."},
      {"overpaid", with(cash_sale(phone.phone_id, 1000), [](auto& s) { s.amount_paid = 1001; }),
       "Alınan ödeme sıfırdan büyük ve satış tutarını aşmamalıdır."},
  };
  // The setup sale has already logged its own line, so the refusals are measured against this
  // count and not against zero.
  const auto lines_before = log.line_list().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused_without_trace([&] { return create_sale(pool(), caller, c.sale); }, ApiError{c.message, 400});
  }
  EXPECT_EQ(log.line_list().size(), lines_before);
}

TEST_F(Writes, APurchaseAnswersThePhoneAndAFreePurchaseIsAllowed) {
  const test_support::LogCapture log(shop.home());
  // Price 0 is the lowest accepted purchase price and -1 below is the first refused one. A sale
  // differs: there 0 is already refused.
  const Json reply = body_of(create_purchase(pool(), caller, purchase(0)));
  const std::int64_t phone_id = shop.scalar("SELECT MAX(id) FROM phones");
  EXPECT_EQ(reply, Json({{"phoneId", phone_id}}));
  EXPECT_EQ(shop.scalar("SELECT price FROM acquisitions WHERE phone_id = " + str(phone_id)), 0);
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"purchase|" + str(phone_id) + "|NULL|7|192.168.1.20"}));
  ASSERT_EQ(log.line_list().size(), 1u);
  EXPECT_NE(log.line_list()[0].find("[Telefonum] alis kaydi: telefon #" + str(phone_id)), std::string::npos);

  // The grade is filled in, yet the expected answer is the text saying that a grade is required: a
  // value that is not accepted gets that message too.
  auto grade = purchase(1000);
  grade.cosmetic_grade = "Harika";
  expect_refused_without_trace([&] { return create_purchase(pool(), caller, purchase(-1)); },
                               ApiError{"Alış fiyatı negatif olamaz.", 400});
  expect_refused_without_trace([&] { return create_purchase(pool(), caller, grade); },
                               ApiError{"Kozmetik kademesi zorunludur.", 400});
}

TEST_F(Writes, ControlCharactersOfADeviceNameAreEscapedInTheLogLine) {
  const test_support::LogCapture log(shop.home());
  // A copy, so the odd name stays with this one call and the fixture's caller keeps its own.
  Caller odd = caller;
  odd.device_name = "Tel\nefon\x1b";
  ASSERT_TRUE(body_of(create_purchase(pool(), odd, purchase(1000))).is_object());
  const auto lines = log.line_list();
  // A raw newline in the name would spread the entry over two lines, so this count checks the
  // escaping as well.
  ASSERT_EQ(lines.size(), 1u);
  // The doubled backslashes make the expected text contain a backslash and an n, then a backslash
  // and x1b, as visible characters in place of the control bytes.
  EXPECT_NE(lines[0].find("[Tel\\nefon\\x1b] alis kaydi"), std::string::npos) << lines[0];
}

TEST_F(Writes, APaymentAuditsItsAmountAndRefusesWhatTheOperationRefuses) {
  const auto phone = stocked();
  auto sale = cash_sale(phone.phone_id, 1000000);
  // Paying 400000 of 1000000 leaves 600000 open, so the later payments have a debt to count
  // against.
  sale.amount_paid = 400000;
  const std::int64_t sale_id = body_of(create_sale(pool(), caller, sale))["saleId"];
  const Json reply = body_of(create_payment(pool(), caller, {sale_id, 5000}));
  EXPECT_EQ(reply.dump(), R"({"ok":true})");
  // The payment is added to what was paid before: 400000 + 5000 = 405000.
  EXPECT_EQ(shop.scalar("SELECT amount_paid FROM sales WHERE id = " + str(sale_id)), 405000);
  // The sale above has its own audit row, so only the last one belongs to the payment. Its detail
  // field holds the amount, where a sale has NULL.
  EXPECT_EQ(audit_rows().back(), "payment|" + str(sale_id) + "|5000|7|192.168.1.20");

  // After 405000 of 1000000 the open debt is 595000, so 595001 is the smallest payment that
  // exceeds it.
  const std::pair<PaymentBody, std::string> refused[] = {
      {{sale_id, 0}, "Ödeme tutarı sıfırdan büyük olmalıdır."},
      {{sale_id, 595001}, "Ödeme tutarı kalan alacaktan fazla olamaz."},
      {{424242, 10}, "Satış bulunamadı."},
  };
  for (const auto& [body, message] : refused) {
    expect_refused_without_trace([&] { return create_payment(pool(), caller, body); }, ApiError{message, 400});
  }
}

TEST_F(Writes, AMissingAuditTableDoesNotUndoOrRefuseTheWrite) {
  // With the table gone the audit insert cannot succeed, while the sale, till and expense tables
  // still work. From here on the test must not call audit_rows(), which reads that table.
  shop.exec("DROP TABLE vuredo_audit");
  const auto phone = stocked();
  const Json reply = body_of(create_sale(pool(), caller, cash_sale(phone.phone_id, 1000)));
  EXPECT_EQ(reply["saleId"], shop.scalar("SELECT MAX(id) FROM sales"));
  // Exactly one sale: the failed audit neither rolled it back nor led to a second attempt.
  EXPECT_EQ(shop.count("sales"), 1);
  const Json till = body_of(create_till_entry(pool(), caller, {"in", "cash", 100, "Kira", std::nullopt}));
  EXPECT_EQ(till["id"], shop.scalar("SELECT MAX(id) FROM till_entries"));
  // Nothing in this test adds an expense, so this also shows a delete answering ok when it may
  // find no row.
  EXPECT_EQ(body_of(delete_expense(pool(), caller, 5)).dump(), R"({"ok":true})");
}

// ---- phone edits ----

TEST_F(Writes, TagEditsTrimClearAndRefuseATagInUse) {
  const auto phone = stocked().phone_id;
  const auto other = shop.buy({.etiket_numarasi = "B-7"}, 1000).phone_id;
  struct Case {
    std::optional<std::string> tag;
    std::optional<std::string> stored;
  };
  // The cases run in order on one phone, and each one that clears follows one that sets. A stored
  // NULL is therefore the work of that edit: "" clears A-154, blanks clear A-155 and null clears
  // A-156.
  const Case cases[] = {
      {"  A-154 \t", "A-154"}, {"", std::nullopt}, {"A-155", "A-155"},
      {"   ", std::nullopt},   {"A-156", "A-156"}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_of(update_tag(pool(), caller, phone, {c.tag})).dump(), R"({"ok":true})");
    EXPECT_EQ(shop.text("SELECT etiket_numarasi FROM phones WHERE id = " + str(phone)), c.stored)
        << c.tag.value_or("(null)");
  }
  // Clearing is audited like setting, so six edits give six rows.
  EXPECT_EQ(audit_rows().size(), std::size(cases));
  EXPECT_EQ(audit_rows().back(), "tag|" + str(phone) + "|NULL|7|192.168.1.20");
  // The tag is trimmed before it is looked up: " B-7 " collides with the stored B-7, and the
  // message quotes the trimmed form.
  expect_refused_without_trace([&] { return update_tag(pool(), caller, phone, {" B-7 "}); },
                               ApiError{"Etiket numarası \"B-7\" başka bir telefonda kullanılıyor.", 400});
  // An id without a phone changes nothing, answers ok and is audited all the same.
  EXPECT_EQ(body_of(update_tag(pool(), caller, 777777, {"C-1"})).dump(), R"({"ok":true})");
  EXPECT_EQ(audit_rows().back(), "tag|777777|NULL|7|192.168.1.20");
  // The edit of the unknown id must not have created a phone carrying the tag.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM phones WHERE etiket_numarasi = 'C-1'"), 0);
  EXPECT_EQ(shop.text("SELECT etiket_numarasi FROM phones WHERE id = " + str(other)), "B-7");
}

TEST_F(Writes, ImeiEditsSetClearAndRefuseAnImeiOfAnotherLivePhone) {
  const auto phone = stocked().phone_id;
  // One live phone holds a number in each of its two IMEI columns; a new imei1 has to be refused
  // against both.
  shop.buy({.imei1 = "111111111111111", .imei2 = "222222222222222"}, 1000);
  const auto gone = shop.buy({.imei1 = "333333333333333"}, 1000).phone_id;
  // The deleted phone still holds the number, now in imei2 only. When the edit below is accepted,
  // it is because of deleted_at and not because the number is gone from the table.
  shop.exec(
      "UPDATE phones SET deleted_at = datetime('now','localtime'), imei1 = NULL, imei2 = '333333333333333' "
      "WHERE id = " +
      str(gone));
  // Blanks around the number are trimmed before it is stored.
  EXPECT_EQ(body_of(update_imei(pool(), caller, phone, {" 356789012345678 "})).dump(), R"({"ok":true})");
  EXPECT_EQ(shop.text("SELECT imei1 FROM phones WHERE id = " + str(phone)), "356789012345678");
  // Accepted although a row still carries this number, since that row is marked deleted.
  EXPECT_EQ(body_of(update_imei(pool(), caller, phone, {"333333333333333"})).dump(), R"({"ok":true})");
  EXPECT_EQ(body_of(update_imei(pool(), caller, phone, {std::nullopt})).dump(), R"({"ok":true})");
  EXPECT_EQ(shop.text("SELECT imei1 FROM phones WHERE id = " + str(phone)), std::nullopt);
  for (const char* taken : {"111111111111111", "222222222222222"}) {
    expect_refused_without_trace([&] { return update_imei(pool(), caller, phone, {taken}); },
                                 ApiError{std::string("IMEI \"") + taken + "\" başka bir telefonda kayıtlı.", 400});
  }
  // The parenthesised form builds three equal strings, one for each accepted edit; the two refused
  // numbers add nothing.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>(3, "imei|" + str(phone) + "|NULL|7|192.168.1.20")));
}

// ---- expenses ----

TEST(ExpenseChecks, CategoryFirstThenAmount) {
  struct Case {
    std::string category;
    std::int64_t amount;
    std::optional<std::string> message;
  };
  // The first row breaks both rules and must get the category's message. The no-break and
  // ideographic spaces count as blank, so the category check knows more than ASCII spaces. For the
  // amount, 1 is the lowest accepted value and INT64_MAX shows that there is no upper limit.
  const Case cases[] = {
      {"", 0, "Masraf adi zorunludur."},
      {"   ", 250000, "Masraf adi zorunludur."},
      {"\u00a0\u3000\t", 250000, "Masraf adi zorunludur."},
      {"Ekran", 0, "Tutar sifirdan buyuk olmalidir."},
      {"Ekran", -5, "Tutar sifirdan buyuk olmalidir."},
      {"Ekran", INT64_MIN, "Tutar sifirdan buyuk olmalidir."},
      {" Ekran ", 1, std::nullopt},
      {"x", INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_expense(c.category, c.amount), expected(c.message)) << c.category << " " << c.amount;
  }
}

TEST_F(Writes, AnExpenseIsBookedTrimmedOnALivePurchaseOfItsOwnPhone) {
  const auto phone = stocked();
  const Json reply = body_of(create_expense(pool(), caller, {phone.phone_id, phone.acquisition_id, "  Ekran ", 250000}));
  const std::int64_t id = shop.scalar("SELECT MAX(id) FROM expenses");
  EXPECT_EQ(reply, Json({{"id", id}}));
  // The row is joined into one string to compare it at once. In SQL, joining with a NULL makes the
  // whole result NULL, so the nullable description goes through COALESCE.
  EXPECT_EQ(shop.text("SELECT category || '|' || amount || '|' || phone_id || '|' || acquisition_id || '|' || "
                      "is_warranty_cost || '|' || COALESCE(description, 'NULL') FROM expenses WHERE id = " +
                      str(id)),
            "Ekran|250000|" + str(phone.phone_id) + "|" + str(phone.acquisition_id) + "|0|NULL");
  // The audit detail is the trimmed category, the same text that was stored.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"expense_add|" + str(id) + "|Ekran|7|192.168.1.20"}));
}

TEST_F(Writes, AnExpenseOnAnotherPhonesOrADeletedPurchaseIsRefused) {
  const auto phone = stocked();
  const auto other = stocked();
  // A second purchase of the same phone, so that its deletion is the only possible reason for
  // refusing it.
  const auto old = shop.add_acquisition({.phone_id = phone.phone_id, .price = 1, .make_current = false});
  shop.exec("UPDATE acquisitions SET deleted_at = datetime('now','localtime') WHERE id = " + str(old));
  // All four cases share one text; the reply does not tell a foreign purchase from a deleted or
  // unknown one.
  const ApiError refused{"Alis kaydi bu telefona ait degil.", 400};
  const std::pair<const char*, ExpenseBody> cases[] = {
      {"another phone's purchase", {phone.phone_id, other.acquisition_id, "Ekran", 100}},
      {"a deleted purchase of this phone", {phone.phone_id, old, "Ekran", 100}},
      {"no such purchase", {phone.phone_id, 999999, "Ekran", 100}},
      {"no such phone", {999999, phone.acquisition_id, "Ekran", 100}},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    expect_refused_without_trace([&] { return create_expense(pool(), caller, body); }, refused);
  }
}

TEST_F(Writes, AnExpenseUpdateTouchesDeletedAndMissingRowsAlike) {
  const auto phone = stocked();
  const auto live = shop.add_expense({.phone_id = phone.phone_id, .acquisition_id = phone.acquisition_id, .amount = 1});
  const auto gone = shop.add_expense({.phone_id = phone.phone_id,
                                      .acquisition_id = phone.acquisition_id,
                                      .amount = 2,
                                      .deleted_at = "2026-01-01 00:00:00"});
  // 424242 is written as int64_t because a braced list in a loop needs a single element type. It
  // stands for an id without a row, which answers ok and is audited like the others.
  for (auto id : {live, gone, std::int64_t{424242}}) {
    EXPECT_EQ(body_of(update_expense(pool(), caller, id, {" Batarya\t", 7000})).dump(), R"({"ok":true})");
    EXPECT_EQ(audit_rows().back(), "expense_update|" + str(id) + "|Batarya|7|192.168.1.20");
  }
  // Two and not three: the live and the deleted row were changed, and no row was inserted for the
  // unknown id.
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM expenses WHERE category = 'Batarya' AND amount = 7000"), 2);
  // Editing a deleted expense leaves its deletion time alone, so the edit does not bring it back.
  EXPECT_EQ(shop.text("SELECT deleted_at FROM expenses WHERE id = " + str(gone)), "2026-01-01 00:00:00");
}

TEST_F(Writes, DeletingAnExpenseTwiceMovesItsTimeAndAuditsBoth) {
  const auto phone = stocked();
  const auto id = shop.add_expense({.phone_id = phone.phone_id, .acquisition_id = phone.acquisition_id, .amount = 1});
  EXPECT_EQ(body_of(delete_expense(pool(), caller, id)).dump(), R"({"ok":true})");
  // Moves the first deletion into the past. Both deletes could otherwise fall into the same
  // second, and a new time could not be told from the old one.
  shop.exec("UPDATE expenses SET deleted_at = '2026-01-01 00:00:00' WHERE id = " + str(id));
  EXPECT_EQ(body_of(delete_expense(pool(), caller, id)).dump(), R"({"ok":true})");
  // Times in this format sort as text in time order, so plain comparison works. The second half
  // allows five seconds between the delete and this query.
  EXPECT_EQ(shop.scalar("SELECT deleted_at > '2026-01-01 00:00:00' AND deleted_at >= datetime('now','localtime','-5 "
                        "seconds') FROM expenses WHERE id = " +
                        str(id)),
            1);
  EXPECT_EQ(audit_rows(), (std::vector<std::string>(2, "expense_delete|" + str(id) + "|NULL|7|192.168.1.20")));
}

// ---- manual till entries ----

TEST(TillEntryChecks, DirectionThenMethodThenAmountExactly) {
  struct Case {
    TillManualBody body;
    std::optional<std::string> message;
  };
  // Rows with several faults fix the order: "IN" with credit_card and 0 gets the direction's
  // message, "out" with the same two the method's. "IN", " in" and "Cash" show that neither case
  // nor blanks are forgiven. Unlike an expense, a till entry may have an empty category.
  const Case cases[] = {
      {{"IN", "credit_card", 0, "Kira", {}}, "Gecersiz hareket yonu."},
      {{" in", "cash", 1, "Kira", {}}, "Gecersiz hareket yonu."},
      {{"", "cash", 1, "Kira", {}}, "Gecersiz hareket yonu."},
      {{"out", "credit_card", 0, "Kira", {}}, "Gecersiz odeme yontemi."},
      {{"out", "Cash", 1, "Kira", {}}, "Gecersiz odeme yontemi."},
      {{"out", "mixed", 1, "Kira", {}}, "Gecersiz odeme yontemi."},
      {{"out", "cash", 0, "Kira", {}}, "Tutar sifirdan buyuk olmalidir."},
      {{"in", "cash", -1, "", {}}, "Tutar sifirdan buyuk olmalidir."},
      {{"in", "cash", 1, "", {}}, std::nullopt},
      {{"out", "pos", 1, "Kira", {}}, std::nullopt},
      {{"in", "transfer", 1, "Kira", {}}, std::nullopt},
      {{"in", "other", 1, "Kira", {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_till_entry(c.body), expected(c.message)) << c.body.direction << " " << c.body.method;
  }
}

TEST(TillEntryNote, CategoryAsSentDescriptionTrimmed) {
  struct Case {
    std::string category;
    std::optional<std::string> description;
    std::string note;
  };
  // Only the ends of the description are trimmed: "a  b" keeps its two blanks. A blank description
  // also drops the space after the bracket, while the category keeps its blanks and even a
  // newline.
  const Case cases[] = {
      {"Kira", "  Temmuz \t", "[Kira] Temmuz"},
      {"Kira", std::nullopt, "[Kira]"},
      {"Kira", "", "[Kira]"},
      {"Kira", "   ", "[Kira]"},
      {"", std::nullopt, "[]"},
      {" Kira ", "a  b", "[ Kira ] a  b"},
      {"Ki\nra", "x\ty", "[Ki\nra] x\ty"},
  };
  for (const auto& c : cases) EXPECT_EQ(till_note({"in", "cash", 1, c.category, c.description}), c.note);
}

TEST_F(Writes, AManualTillEntryIsTheManualRowOfTheDesk) {
  const Json reply = body_of(create_till_entry(pool(), caller, {"out", "other", 150000, "Kira", " Temmuz "}));
  const std::int64_t id = shop.scalar("SELECT MAX(id) FROM till_entries");
  EXPECT_EQ(reply, Json({{"id", id}}));
  // COALESCE keeps the two NULL columns from turning the joined text into NULL. The final 1 is the
  // result of the date comparison, which accepts the last five seconds because the exact time
  // cannot be known.
  EXPECT_EQ(shop.text("SELECT direction || '|' || method || '|' || amount || '|' || ref_type || '|' || note || '|' || "
                      "COALESCE(ref_id, 'NULL') || '|' || COALESCE(created_by, 'NULL') || '|' || "
                      "(date >= datetime('now','localtime','-5 seconds')) FROM till_entries WHERE id = " +
                      str(id)),
            "out|other|150000|manual|[Kira] Temmuz|NULL|NULL|1");
  // The audit detail is the finished note, with the category in brackets, and not the category
  // alone.
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{"till_manual|" + str(id) + "|[Kira] Temmuz|7|192.168.1.20"}));
}

}  // namespace
}  // namespace api_test
