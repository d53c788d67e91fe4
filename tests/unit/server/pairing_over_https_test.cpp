// Pairing, revocation and the audit log with the real server: the PIN comes from the desktop's
// command, the phone's side is libcurl over HTTPS on loopback.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "server/real_server_fixture.h"
#include "support/log_capture.h"

namespace server_test {
namespace {

// The refusal bodies below are compared byte for byte with what the server sends, so a change of
// wording there has to be made here too.
constexpr std::string_view kJson = "Content-Type: application/json";
constexpr std::string_view kNoInvite = R"({"error":"Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin."})";
constexpr std::string_view kExpired = R"({"error":"PIN suresi doldu. Bilgisayardan yeni PIN uretin."})";
constexpr std::string_view kWrongPin = R"({"error":"PIN hatali."})";
constexpr std::string_view kTooMany = R"({"error":"Cok fazla hatali deneme. PIN iptal edildi, yenisini uretin."})";
constexpr std::string_view kRevoked = R"({"error":"Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin."})";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";

// Recomputes on the test's side what the database should hold for a token. Two digits per byte
// keep leading zeros, so a SHA-256 digest always gives 64 lowercase characters.
std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The default name has a letter outside ASCII, so a plain pairing also checks that UTF-8 reaches
// the database unchanged.
std::string pair_body(std::string_view pin, std::string_view name = "Ayşe iPhone") {
  return nlohmann::json{{"pin", pin}, {"deviceName", name}, {"platform", "ios"}}.dump();
}

// Whether the PIN stands in the text as a number of its own (not inside a longer run of digits).
bool mentions_pin(const std::string& text, const std::string& pin) {
  // For 012659 this matches "PIN 012659." but not "10126590". The PIN goes into the pattern
  // unescaped, which works because it is made of digits only.
  return std::regex_search(text, std::regex("(^|[^0-9])" + pin + "([^0-9]|$)"));
}

class PairingOverHttps : public RealServerTest {
 protected:
  void SetUp() override { start(); }

  // A new PIN, as the desktop's "Yeni cihaz ekle" asks for it.
  std::string new_pin() {
    // A fatal ASSERT cannot be used in a function that returns a value. A failed command is
    // therefore recorded with EXPECT and answered with an empty PIN, and the caller's own status
    // check fails next.
    const auto invite = command("server_new_pairing");
    EXPECT_TRUE(invite.ok()) << invite.error();
    return invite.ok() ? (*invite)["pin"].get<std::string>() : std::string();
  }

  // Sends the body as it is given, so broken JSON can be sent too. With an empty content_type, no
  // Content-Type header is added to the options.
  Fetched pair(const std::string& body, bool http2 = false, std::optional<std::string_view> content_type = kJson) {
    FetchOptions options{.http2 = http2, .method = "POST", .body = body};
    if (content_type) options.headers.emplace_back(*content_type);
    return fetch(port_, "/api/v1/pair", options);
  }

  // Pairs a device with a fresh PIN; answers its token.
  std::string paired_token(std::string_view name = "Ayşe iPhone") {
    // Each call asks for its own PIN, because a successful pairing uses up the invite.
    const auto reply = pair(pair_body(new_pin(), name), true);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? nlohmann::json::parse(reply.body)["token"].get<std::string>() : std::string();
  }
};

TEST_F(PairingOverHttps, RightPinGivesATokenWhoseHashIsStoredAndWhichReadsThePhones) {
  // The only phone in stock, so the list read with the token must have exactly one entry with this
  // id.
  const auto phone = db_.buy({}, 1000000);
  const auto pin = new_pin();
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    // The PIN issued before the loop serves the HTTP/1.1 round. That round spends it, so the
    // HTTP/2 round has to ask for another.
    const auto pin_for_this = http2 ? new_pin() : pin;
    const auto reply = pair(pair_body(pin_for_this), http2);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.content_type, "application/json");
    const auto body = shell::Json::parse(reply.body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    // The whole key list is compared, so an extra field in the reply fails as well as a missing
    // one.
    EXPECT_EQ(keys, (std::vector<std::string>{"shopName", "token", "version"}));
    EXPECT_EQ(body["shopName"], "KIVO ZADUVA");
    EXPECT_EQ(body["version"], app_.config().version);
    const std::string token = body["token"];
    // 43 characters is the length of 32 bytes in unpadded URL-safe base64: 256 bits ÷ 6 is 42.7,
    // rounded up.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;

    // The highest id is the device paired in this round. The row must hold the hash of the token,
    // not the token the phone received.
    auto stored = db_.connection()->prepare(
        "SELECT token_hash, name, platform, revoked FROM paired_devices ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.column_text(0), sha256_hex(token));
    EXPECT_EQ(stored.column_text(1), "Ayşe iPhone");
    EXPECT_EQ(stored.column_text(2), "ios");
    EXPECT_EQ(stored.column_int64(3), 0);

    const auto phones = fetch(port_, "/api/v1/phones", {.http2 = http2, .headers = {bearer(token)}});
    ASSERT_EQ(phones.status, 200) << phones.body;
    const auto list = nlohmann::json::parse(phones.body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], phone.phone_id);
    // No token at all and a token with one character too many are both refused, so a matching
    // beginning is not enough.
    EXPECT_EQ(fetch(port_, "/api/v1/phones", {.http2 = http2}).status, 401);
    EXPECT_EQ(fetch(port_, "/api/v1/phones", {.http2 = http2, .headers = {bearer(token + "x")}}).status, 401);

    // The PIN was good once.
    const auto again = pair(pair_body(pin_for_this), http2);
    // Success removes the invite altogether. The same PIN therefore meets "no active pairing" and
    // not "wrong PIN".
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.body, kNoInvite);
  }
  // One device per round; the repeated PINs added none.
  EXPECT_EQ(db_.count("paired_devices"), 2);
}

TEST_F(PairingOverHttps, RefusedPairings) {
  // One invite at a time goes through each script; "@" sends the PIN issued for it.
  struct Step {
    std::string name;
    std::string body;  // with "@" for the PIN
    std::optional<std::string_view> content_type;
    // Moves the pairing clock before the request is sent. The moves add up within a script, and
    // the clock is never set back.
    std::chrono::milliseconds advance;
    long status;
    std::string reply;  // the whole reply, or its beginning where it ends with the parser's words
    bool whole;
    std::string_view reply_type;
  };
  using namespace std::chrono_literals;
  // The placeholder is replaced just before sending, since the PIN is not known until the script
  // starts.
  const std::string good = pair_body("@");
  const std::string parse = "Failed to parse the request body as JSON: ";
  // The column in the expected text depends on the PIN's length: with six digits, the closing
  // brace of {"pin":"012659"} is character 16.
  const std::string fields = "Failed to deserialize the JSON body into the target type: ";
  const std::string wrong_type = "Expected request with `Content-Type: application/json`";
  // The wrong PINs are too short or end in a letter, so none can equal the six digits drawn at
  // random. The second and third scripts stand on the two sides of the time limit: 300 s is
  // refused as expired, 299 s still pairs. In the last script the fifth wrong PIN gets the
  // cancelling answer at once, and from then on even the right PIN finds no invite.
  const std::vector<std::vector<Step>> scripts = {
      {
          // Malformed requests consume nothing: the PIN still pairs afterwards.
          {"text/plain", good, "Content-Type: text/plain", 0ms, 415, wrong_type, true, kPlain},
          {"no content type", good, std::nullopt, 0ms, 415, wrong_type, true, kPlain},
          {"broken JSON", R"({"pin":"@","deviceName":)", kJson, 0ms, 400, parse, false, kPlain},
          {"no deviceName", R"({"pin":"@"})", kJson, 0ms, 422, fields + "missing field `deviceName` at line 1 column 16",
           true, kPlain},
          {"right PIN", good, kJson, 0ms, 200, "", false, "application/json"},
          {"spent PIN", good, kJson, 0ms, 403, std::string(kNoInvite), true, "application/json"},
      },
      {
          {"wrong PIN", pair_body("000000x"), kJson, 0ms, 403, std::string(kWrongPin), true, "application/json"},
          {"right PIN after 300 s", good, kJson, 300s, 403, std::string(kExpired), true, "application/json"},
          {"the expired PIN again", good, kJson, 0ms, 403, std::string(kNoInvite), true, "application/json"},
      },
      {
          {"right PIN at 299 s", good, kJson, 299s, 200, "", false, "application/json"},
      },
      {
          {"wrong 1", pair_body("1"), kJson, 0ms, 403, std::string(kWrongPin), true, "application/json"},
          {"wrong 2", pair_body("2"), kJson, 0ms, 403, std::string(kWrongPin), true, "application/json"},
          {"wrong 3", pair_body("3"), kJson, 0ms, 403, std::string(kWrongPin), true, "application/json"},
          {"wrong 4", pair_body("4"), kJson, 0ms, 403, std::string(kWrongPin), true, "application/json"},
          {"wrong 5", pair_body("5"), kJson, 0ms, 403, std::string(kTooMany), true, "application/json"},
          {"right PIN after five wrong", good, kJson, 0ms, 403, std::string(kNoInvite), true, "application/json"},
      },
  };
  int request = 0;
  for (const auto& script : scripts) {
    // A fresh invite for each script, so neither the failed attempts nor the elapsed time of the
    // script before count against it.
    const auto pin = new_pin();
    for (const auto& step : script) {
      // The counter runs on across scripts, so odd requests use HTTP/1.1 and even ones HTTP/2
      // throughout. The invite has to be shared by both protocols: the first script pairs over
      // HTTP/1.1 and finds its PIN spent over HTTP/2.
      const bool http2 = ++request % 2 == 0;
      SCOPED_TRACE(step.name + (http2 ? " over HTTP/2" : " over HTTP/1.1"));
      advance_pairing_clock(step.advance);
      const auto body = std::regex_replace(step.body, std::regex("@"), pin);
      const auto reply = pair(body, http2, step.content_type);
      EXPECT_EQ(reply.status, step.status) << reply.body;
      EXPECT_EQ(reply.content_type, step.reply_type);
      if (step.whole) {
        EXPECT_EQ(reply.body, step.reply);
      } else {
        EXPECT_TRUE(reply.body.starts_with(step.reply)) << reply.body;
      }
      // A refusal must not repeat the PIN, even where the request carried the right one, as the
      // malformed requests do.
      if (reply.status != 200) {
        EXPECT_FALSE(mentions_pin(reply.body, pin)) << "the PIN is echoed: " << reply.body;
      }
    }
  }
  // The two successes are "right PIN" in the first script and "right PIN at 299 s"; no refused
  // request left a device behind.
  EXPECT_EQ(db_.count("paired_devices"), 2);
}

TEST_F(PairingOverHttps, ARevokedDeviceIsRefusedAtItsNextRequest) {
  const auto token = paired_token();
  // A second device that stays paired, to show that revoking touches only the device named in the
  // command.
  const auto kept = paired_token("Kasa tableti");
  // The name is the default of paired_token, so this finds the first device and not the tablet.
  const auto device = db_.scalar("SELECT id FROM paired_devices WHERE name = 'Ayşe iPhone'");
  for (bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.1");
    // The same connection before and after: the revocation is seen at the very next request.
    HttpsClient phone(port_);
    ASSERT_EQ(phone.fetch("/api/v1/phones", {.http2 = http2, .headers = {bearer(token)}}).status, 200);
    const auto revoked = command("server_revoke_device", {{"deviceId", device}});
    ASSERT_TRUE(revoked.ok()) << revoked.error();
    // The command succeeds with a JSON null, as it has nothing to report.
    EXPECT_EQ(*revoked, nullptr);
    const auto refused = phone.fetch("/api/v1/phones", {.http2 = http2, .headers = {bearer(token)}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, kRevoked);
    EXPECT_EQ(refused.content_type, "application/json");
    EXPECT_EQ(phone.fetch("/api/v1/phones", {.http2 = http2, .headers = {bearer(kept)}}).status, 200);
    // Written straight to the table. The next round begins by expecting 200 for the same token, so
    // the server has to follow the stored flag and not remember the earlier refusal.
    db_.exec("UPDATE paired_devices SET revoked = 0");  // for the other protocol's round
  }
  // The loop ends with the flag reset, so the device is revoked once more before the list is read.
  // The list must then leave it out, although its row still exists.
  ASSERT_TRUE(command("server_revoke_device", {{"deviceId", device}}).ok());
  const auto listed = command("server_list_devices");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["name"], "Kasa tableti");
}

TEST_F(PairingOverHttps, TheAuditLogListsTheApiWritesNewestFirstWithoutPinOrToken) {
  // Created before the first pairing request, so that the lines of the refused and the accepted
  // pairing are both captured.
  const test_support::LogCapture log(db_.home());
  const auto pin = new_pin();
  // Six digits that differ from the real PIN whatever was drawn. It is a plain number, so
  // mentions_pin can look for it later just as for the right one.
  const std::string wrong = pin == "000000" ? "000001" : "000000";
  // One wrong attempt leaves the invite standing, so the right PIN still pairs in the next
  // request.
  ASSERT_EQ(pair(pair_body(wrong, "Tezgah"), true).status, 403);
  const auto paired = pair(pair_body(pin, "Tezgah"), true);
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string token = nlohmann::json::parse(paired.body)["token"];
  const auto device = db_.scalar("SELECT id FROM paired_devices");

  HttpsClient phone(port_);
  // Sends an authorised write and returns the parsed reply. After a refusal it returns an empty
  // object; reading a number out of that throws, so the test stops instead of going on with a
  // made-up id.
  auto write = [&](std::string method, const std::string& path, const std::string& body, bool http2) {
    const auto reply = phone.fetch(
        "/api/v1" + path,
        {.http2 = http2, .method = std::move(method), .headers = {bearer(token), std::string(kJson)}, .body = body});
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json::object();
  };
  const auto phone_id = write("POST", "/purchases",
                              R"({"brandName":"Apple","model":"iPhone 13","cosmeticGrade":"İyi","region":"domestic",)"
                              R"("price":900000,"paymentMethod":"cash","paymentLabel":"Nakit"})",
                              false)["phoneId"]
                            .get<std::int64_t>();
  // This body is sent twice: the first time it is accepted, the second time the same sale is
  // answered with 400.
  const std::string sale = R"({"phoneId":)" + std::to_string(phone_id) +
                           R"(,"price":1500000,"amountPaid":1500000,"paymentMethod":"cash","paymentLabel":"Nakit"})";
  const auto sale_id = write("POST", "/sales", sale, true)["saleId"].get<std::int64_t>();
  // A refused write leaves no audit row.
  EXPECT_EQ(
      phone.fetch("/api/v1/sales", {.http2 = true, .method = "POST", .headers = {bearer(token)}, .body = sale}).status,
      400);
  // The expense names both the phone and its acquisition, and the purchase reply was read only for
  // the phone's id, so the other is taken from the database.
  const auto acquisition = db_.scalar("SELECT current_acquisition_id FROM phones WHERE id = " + std::to_string(phone_id));
  const auto expense_id = write("POST", "/expenses",
                                R"({"phoneId":)" + std::to_string(phone_id) + R"(,"acquisitionId":)" +
                                    std::to_string(acquisition) + R"(,"category":"  Ekran ","amount":25000})",
                                false)["id"]
                              .get<std::int64_t>();
  // The detail of this row is put together from two fields: the category in brackets, then the
  // description without its outer spaces, giving "[Çay] öğle". The expense's category "  Ekran "
  // is trimmed in the same way.
  const auto till_id = write("POST", "/till/manual",
                             R"({"direction":"out","method":"cash","amount":3000,"category":"Çay",)"
                             R"("description":"  öğle "})",
                             true)["id"]
                           .get<std::int64_t>();

  const auto all = command("server_audit_log");
  ASSERT_TRUE(all.ok()) << all.error();
  // action, entity_id, detail and device name of each row, newest first.
  auto rows_of = [](const shell::Json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      // dump keeps a JSON null apart from text: a missing detail reads null, while a present one
      // stands in quotes.
      out.push_back(row["action"].get<std::string>() + "|" + row["entity_id"].dump() + "|" + row["detail"].dump() + "|" +
                    row["device_name"].dump() + "|" + row["ip"].get<std::string>());
    }
    return out;
  };
  // The reverse of the order in which the writes were sent. A purchase is listed under the phone's
  // id. Neither the two pairing requests nor the refused sale has a row here.
  const std::vector<std::string> expected = {
      "till_manual|" + std::to_string(till_id) + R"(|"[Çay] öğle"|"Tezgah"|127.0.0.1)",
      "expense_add|" + std::to_string(expense_id) + R"(|"Ekran"|"Tezgah"|127.0.0.1)",
      "sale|" + std::to_string(sale_id) + R"(|null|"Tezgah"|127.0.0.1)",
      "purchase|" + std::to_string(phone_id) + R"(|null|"Tezgah"|127.0.0.1)",
  };
  EXPECT_EQ(rows_of(*all), expected);
  for (const auto& row : *all) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "created_at", "detail", "device_name", "entity_id", "id", "ip"}));
    EXPECT_TRUE(row["created_at"].is_string());
  }
  // Counted in the table itself and by device id, so all four rows are tied to the paired phone
  // and not just to its name.
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM vuredo_audit WHERE device_id = " + std::to_string(device)), 4);

  // The limit: below 1 gives one row, a number in range that many, above 500 (or none) all four.
  struct Case {
    shell::Json payload;
    std::size_t rows;
  };
  const std::vector<Case> cases = {{{{"limit", 0}}, 1},    {{{"limit", -5}}, 1},      {{{"limit", 2}}, 2},
                                   {{{"limit", 1000}}, 4}, {{{"limit", nullptr}}, 4}, {shell::Json::object(), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto limited = command("server_audit_log", c.payload);
    ASSERT_TRUE(limited.ok()) << limited.error();
    const auto got = rows_of(*limited);
    // A limit keeps the newest rows: with 2, the till entry and the expense remain.
    EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(c.rows)));
  }

  // Neither the PIN, the refused PIN nor the token reached the audit table or a log line; the
  // lines themselves were captured, so their absence means something.
  const auto audit_text = db_.snapshot({"vuredo_audit"});
  const auto lines = log.lines();
  // The trailing newline pins the end of the line, so nothing may follow the reason for the
  // refusal.
  EXPECT_NE(lines.find("[WARN][app_lib::server::api] Eslestirme reddedildi (127.0.0.1): WrongPin\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[INFO][app_lib::server::api] Yeni cihaz eslesti: Tezgah (127.0.0.1)\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[INFO][app_lib::server::api] [Tezgah] satis kaydi: satis #" + std::to_string(sale_id) + "\n"),
            std::string::npos)
      << lines;
  // PINs are searched for as whole numbers, because their six digits could also occur inside a
  // longer number such as an amount. The token is long enough for a plain search.
  for (const auto& [name, secret] : {std::pair{"PIN", pin}, std::pair{"refused PIN", wrong}}) {
    EXPECT_FALSE(mentions_pin(lines, secret)) << name << " in the log:\n" << lines;
    EXPECT_FALSE(mentions_pin(audit_text, secret)) << name << " in the audit table:\n" << audit_text;
  }
  EXPECT_EQ(lines.find(token), std::string::npos) << "token in the log";
  EXPECT_EQ(audit_text.find(token), std::string::npos) << "token in the audit table";
  // The hash belongs in paired_devices, where the first test finds it, and must not be copied into
  // the audit rows.
  EXPECT_EQ(audit_text.find(sha256_hex(token)), std::string::npos) << "token hash in the audit table";
}

}  // namespace
}  // namespace server_test
