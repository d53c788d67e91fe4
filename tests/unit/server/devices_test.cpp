// The paired devices as the desktop sees them: the token a pairing stores, the list, revocation
// and the audit log.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdio>
#include <set>

#include "server/auth/auth.h"
#include "server/auth/devices.h"
#include "support/log_capture.h"
#include "support/shop_db.h"

namespace server::auth {
namespace {

// SHA-256 hex computed here, independently of the code under test.
std::string sha256_hex(std::string_view text) {
  // A SHA-256 digest is 32 bytes, so the text returned is 64 hex characters long.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  // Two digits and the terminating zero that snprintf writes. The width in "%02x" matters: byte
  // 0x0a must give "0a", since a lone "a" would shorten the text and shift what follows.
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// GoogleTest builds a new fixture object for each test, so every test has a ShopDb member of its
// own. The tests lean on that: one expects an empty list at the start, others count the rows of a
// whole table.
class DevicesTest : public ::testing::Test {
 protected:
  // A device row as a pairing leaves it; answers its id.
  std::int64_t add_device(std::string_view name, bool revoked = false) {
    // The row comes from register_device itself and not from a handwritten INSERT, so these tests
    // see what a real pairing writes. The check is an EXPECT because ASSERT macros return without
    // a value, which a function answering an id cannot do.
    auto token = register_device(db_.pool(), name, std::string("ios"));
    EXPECT_TRUE(token.ok()) << token.error();
    // A registration answers the token and not the id, so the id is read back as the highest one.
    // That holds as long as nothing else inserts a device between the two calls.
    const auto id = db_.scalar("SELECT MAX(id) FROM paired_devices");
    // Set by SQL and not through revoke_device, so that a listing test does not depend on the
    // revocation code.
    if (revoked) db_.exec("UPDATE paired_devices SET revoked = 1 WHERE id = " + std::to_string(id));
    return id;
  }

  test_support::ShopDb db_;
};

// 43 is the length of 32 bytes in base64url without padding: ten groups of three bytes give 40
// characters, and the two bytes left over give 3.
TEST_F(DevicesTest, TokenIsFortyThreeBase64UrlCharactersAndOnlyItsHashIsStored) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = register_device(db_.pool(), "Telefon", std::nullopt);
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << *token;
    EXPECT_TRUE(seen.insert(*token).second) << "token repeated";
    const auto id = db_.scalar("SELECT MAX(id) FROM paired_devices");
    const auto stored = db_.text("SELECT token_hash FROM paired_devices WHERE id = " + std::to_string(id));
    // The hash is taken over the token's 43 characters as text, not over the bytes they encode. A
    // lookup has to hash the token in the same form or it finds no row.
    EXPECT_EQ(stored, sha256_hex(*token));
    // instr also catches a token stored as part of a longer value, which a plain comparison of the
    // column would miss.
    EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM paired_devices WHERE instr(token_hash, '" + *token + "') > 0 OR name = '" +
                         *token + "'"),
              0);
  }
}

TEST_F(DevicesTest, StoredNameAndPlatform) {
  struct Case {
    std::string sent_name;
    std::optional<std::string> platform;
    std::string stored_name;
    std::optional<std::string> stored_platform;
  };
  const Case cases[] = {
      {"Ayşe iPhone", std::string("ios"), "Ayşe iPhone", std::string("ios")},
      {"  Tezgah \u00a0", std::string(" web "), "Tezgah", std::string(" web ")},
      {"   ", std::nullopt, "Isimsiz cihaz", std::nullopt},
      {"", std::string(""), "Isimsiz cihaz", std::string("")},
      {"Ali\u3000Veli", std::nullopt, "Ali\u3000Veli", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent_name);
    ASSERT_TRUE(register_device(db_.pool(), c.sent_name, c.platform).ok());
    // The lease is declared before the statement prepared on it, so the statement is destroyed
    // first, and both are gone before the next case registers its device.
    auto lease = db_.connection();
    // All cases share one database, so the newest id picks the row this round has just added.
    auto row = lease->prepare(
        "SELECT name, platform, revoked, last_seen_at, last_ip, created_at FROM paired_devices ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), c.stored_name);
    EXPECT_EQ(row.column_optional_text(1), c.stored_platform);
    EXPECT_EQ(row.column_int64(2), 0);
    EXPECT_TRUE(row.is_null(3));
    EXPECT_TRUE(row.is_null(4));
    EXPECT_FALSE(row.is_null(5));
  }
}

TEST_F(DevicesTest, FailedInsertGivesNoToken) {
  // With the table gone the INSERT itself fails. The error is then a Turkish prefix followed by
  // SQLite's own message, and no token may be handed out for a row that does not exist.
  db_.exec("DROP TABLE paired_devices");
  auto token = register_device(db_.pool(), "Telefon", std::nullopt);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "Cihaz kaydedilemedi: no such table: paired_devices");
}

TEST_F(DevicesTest, ListsActiveDevicesNewestFirstWithSortedKeys) {
  auto empty = list_devices(db_.pool());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->dump(), "[]");

  // The revoked device sits between two active ones, so the expected answer is the third and then
  // the first. That shows the filter and the descending order at once.
  const auto first = add_device("Birinci");
  add_device("İkinci", true);
  const auto third = add_device("Üçüncü");
  db_.exec("UPDATE paired_devices SET last_seen_at = '2026-12-16 12:00:00', last_ip = '192.168.1.7' WHERE id = " +
           std::to_string(first));
  auto listed = list_devices(db_.pool());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["id"], third);
  EXPECT_EQ((*listed)[0]["name"], "Üçüncü");
  EXPECT_TRUE((*listed)[0]["last_seen_at"].is_null());
  EXPECT_TRUE((*listed)[0]["last_ip"].is_null());
  EXPECT_EQ((*listed)[1]["id"], first);
  EXPECT_EQ((*listed)[1]["last_ip"], "192.168.1.7");
  // The keys are compared in the order the object yields them. The test therefore fails on a
  // changed order and also when a further column, such as the token's hash, slips into the answer.
  std::vector<std::string> keys;
  for (auto it = (*listed)[1].begin(); it != (*listed)[1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "id", "last_ip", "last_seen_at", "name", "platform"}));
}

TEST_F(DevicesTest, RevokingAnyIdSucceedsAndLogsEachTime) {
  const test_support::LogCapture log(db_.home());

  const auto id = add_device("Telefon");
  // The same id twice and then 42, which has no row: revoking succeeds whether or not there was
  // something left to change.
  for (std::int64_t target : {id, id, std::int64_t{42}}) EXPECT_TRUE(revoke_device(db_.pool(), target).ok());
  EXPECT_EQ(db_.scalar("SELECT revoked FROM paired_devices WHERE id = " + std::to_string(id)), 1);
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM paired_devices"), 1);  // the row stays
  auto listed = list_devices(db_.pool());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());

  const auto text = log.lines();
  const std::string line = "[INFO][app_lib::server] Cihaz erişimi iptal edildi: #" + std::to_string(id) + "\n";
  const auto at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  // The search resumes one character past the first match, so it has to find another line and
  // cannot meet the same one again.
  EXPECT_NE(text.find(line, at + 1), std::string::npos) << "the second revocation logs again";
  EXPECT_NE(text.find("Cihaz erişimi iptal edildi: #42\n"), std::string::npos);
}

TEST_F(DevicesTest, AuditLimit) {
  // A missing limit means 100; a given one is clamped to 1 through 500. The values 500 and 501 sit
  // on both sides of the upper bound, and the two extremes of the type show that nothing overflows
  // on the way.
  const std::pair<std::optional<std::int64_t>, std::int64_t> cases[] = {
      {std::nullopt, 100}, {0, 1},     {-5, 1},     {1, 1},         {7, 7},
      {500, 500},          {501, 500}, {1000, 500}, {INT64_MIN, 1}, {INT64_MAX, 500},
  };
  // In a failure message -999 stands for a missing limit, as it is not among the cases.
  for (auto [asked, effective] : cases) EXPECT_EQ(audit_limit(asked), effective) << (asked ? *asked : -999);
}

TEST_F(DevicesTest, AuditLogNewestFirstWithDeviceNamesEvenWhenRevoked) {
  const auto phone = add_device("Ayşe iPhone");
  const auto tablet = add_device("Tezgah tableti");
  audit(db_.pool(), phone, "sale", 11, std::nullopt, "192.168.1.20");
  audit(db_.pool(), tablet, "payment", 11, "150000", "10.0.0.5");
  audit(db_.pool(), phone, "expense_add", 3, "Ekran", "192.168.1.20");
  audit(db_.pool(), 999, "tag", std::nullopt, std::nullopt, "bilinmiyor");  // no such device row
  // Revoked after its entries were written, so the log has to find the name of a device that the
  // list no longer shows.
  ASSERT_TRUE(revoke_device(db_.pool(), phone).ok());

  auto rows = audit_log(db_.pool(), std::nullopt);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  const auto& newest = (*rows)[0];
  EXPECT_EQ(newest["action"], "tag");
  // The entry of the unknown device 999 stays in the log with a null name. Dropping entries
  // without a matching device would leave three rows here, not four.
  EXPECT_TRUE(newest["device_name"].is_null());
  EXPECT_TRUE(newest["entity_id"].is_null());
  EXPECT_EQ((*rows)[1]["action"], "expense_add");
  EXPECT_EQ((*rows)[1]["device_name"], "Ayşe iPhone");
  EXPECT_EQ((*rows)[1]["detail"], "Ekran");
  EXPECT_EQ((*rows)[2]["device_name"], "Tezgah tableti");
  EXPECT_EQ((*rows)[2]["ip"], "10.0.0.5");
  EXPECT_EQ((*rows)[3]["action"], "sale");
  EXPECT_EQ((*rows)[3]["entity_id"], 11);
  std::vector<std::string> keys;
  for (auto it = newest.begin(); it != newest.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "created_at", "detail", "device_name", "entity_id", "id", "ip"}));
  for (std::size_t i = 1; i < rows->size(); ++i) EXPECT_GT((*rows)[i - 1]["id"], (*rows)[i]["id"]);
}

TEST_F(DevicesTest, AuditLogHonoursTheClampedLimit) {
  const auto phone = add_device("Telefon");
  // One recursive statement writes 600 entries with entity_id 1 to 600 in rising order, so the
  // newest entry is the one with 600.
  db_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO vuredo_audit (device_id, action, entity_id, detail, ip) SELECT " +
      std::to_string(phone) + ", 'sale', i, NULL, '192.168.1.20' FROM n");
  // There are more entries than the cap of 500. Asking for 1000 and getting 500 therefore shows
  // the clamp, not the end of the table.
  const std::pair<std::optional<std::int64_t>, std::size_t> cases[] = {
      {std::nullopt, 100}, {0, 1}, {-5, 1}, {1000, 500}, {250, 250},
  };
  for (auto [asked, count] : cases) {
    auto rows = audit_log(db_.pool(), asked);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), count);
    EXPECT_EQ((*rows)[0]["entity_id"], 600) << "newest first";
  }
}

TEST_F(DevicesTest, FailingStatementsAnswerTheirMessages) {
  // The audit table goes first while the devices table is still there, so that the error names
  // vuredo_audit and not the other table the log needs.
  db_.exec("DROP TABLE vuredo_audit");
  auto log = audit_log(db_.pool(), 10);
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.error(), "Günlük okunamadı: no such table: vuredo_audit");
  db_.exec("DROP TABLE paired_devices");
  auto listed = list_devices(db_.pool());
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Cihazlar okunamadı: no such table: paired_devices");
  // An unknown id counts as success, but a statement that fails must still come back as an error.
  auto revoked = revoke_device(db_.pool(), 1);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.error(), "Cihaz iptal edilemedi: no such table: paired_devices");
}

// A random source that fails gives no token and no row, and the text the pairing route answers
// with is ASCII Turkish like every API text.
TEST_F(DevicesTest, FailedRandomSourceGivesNoDeviceAndAnAsciiText) {
  const auto failing = [](unsigned char*, std::size_t) { return false; };
  auto token = register_device(db_.pool(), "Telefon", std::nullopt, failing);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "Guvenli rastgele sayi uretilemedi; cihaz anahtari olusturulamadi.");
  // The loop variable is unsigned because a signed char holds bytes from 0x80 up as negative
  // numbers, which would pass the comparison.
  for (unsigned char c : token.error()) EXPECT_LT(c, 0x80) << token.error();
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM paired_devices"), 0);
}

}  // namespace
}  // namespace server::auth
