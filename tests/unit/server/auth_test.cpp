// Device authentication, the token digest, the audit row and the guard's bounded warnings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame_fixture.h"
#include "logging/logging.h"
#include "server/auth/auth.h"

namespace server_test {
namespace {

using server::http::Header;

// The answer when no token can be read from the header at all: header missing, scheme not exactly
// "Bearer" plus a space, or a byte that the header check refuses.
constexpr std::string_view kNoSession = R"({"error":"Oturum yok. Cihazi yeniden eslestirin."})";
// The answer when a token was read but matches no active device. Unknown and revoked tokens get
// the same text, so the client cannot tell them apart.
constexpr std::string_view kInvalid = R"({"error":"Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin."})";

class AuthTest : public FrameTest {};

TEST_F(AuthTest, AuthorizationHeaderForms) {
  pair_device("Telefon", "abc123");
  // The third argument pairs the device as already revoked, so its row exists and its token is
  // known, yet the request must still be refused.
  pair_device("Eski", "revoked-token", true);
  struct Case {
    std::string name;
    std::vector<Header> headers;
    int status;
    std::string_view body;  // empty: the handler's answer
  };
  // The two bodies show how far parsing got. "Bearer" alone has no space and yields kNoSession,
  // while "Bearer " yields an empty token and kInvalid. Nothing is trimmed: a tab or an extra
  // space becomes part of the token, which then matches no row. The \x80 literal is split in two
  // because a hex escape would otherwise swallow the digits 123 after it.
  const std::vector<Case> cases = {
      {"valid token", {{"authorization", "Bearer abc123"}}, 200, ""},
      {"first header counts", {{"authorization", "Bearer abc123"}, {"authorization", "Bearer nope"}}, 200, ""},
      {"only a later header is valid",
       {{"authorization", "Bearer nope"}, {"authorization", "Bearer abc123"}},
       401,
       kInvalid},
      {"no header", {}, 401, kNoSession},
      {"scheme in lower case", {{"authorization", "bearer abc123"}}, 401, kNoSession},
      {"scheme alone", {{"authorization", "Bearer"}}, 401, kNoSession},
      {"other scheme", {{"authorization", "Basic abc123"}}, 401, kNoSession},
      {"byte outside visible ASCII",
       {{"authorization",
         "Bearer abc\x80"
         "123"}},
       401,
       kNoSession},
      {"control byte", {{"authorization", "Bearer abc\x01"}}, 401, kNoSession},
      {"tab is allowed but not part of the token", {{"authorization", "Bearer abc123\t"}}, 401, kInvalid},
      {"two spaces after the scheme", {{"authorization", "Bearer  abc123"}}, 401, kInvalid},
      {"trailing space", {{"authorization", "Bearer abc123 "}}, 401, kInvalid},
      {"empty token", {{"authorization", "Bearer "}}, 401, kInvalid},
      {"unknown token", {{"authorization", "Bearer xyz"}}, 401, kInvalid},
      {"revoked device", {{"authorization", "Bearer revoked-token"}}, 401, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = serve(request("GET", "/api/v1/ping", kLanPeer, c.headers));
    EXPECT_EQ(response.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(response.body, c.body);
    }
  }
}

TEST_F(AuthTest, RevocationRefusesTheNextRequestAndKeepsLastSeen) {
  const auto id = pair_device("Telefon", "tok");
  ASSERT_EQ(serve(authorized("GET", "/api/v1/ping", "tok", "10.0.0.5")).status, 200);
  const auto seen = db_.text("SELECT last_seen_at FROM paired_devices WHERE id = " + std::to_string(id));
  db_.exec("UPDATE paired_devices SET revoked = 1 WHERE id = " + std::to_string(id));
  const auto refused = serve(authorized("GET", "/api/v1/ping", "tok", "10.0.0.9"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, kInvalid);
  EXPECT_EQ(db_.text("SELECT last_ip FROM paired_devices WHERE id = " + std::to_string(id)), "10.0.0.5");
  EXPECT_EQ(db_.text("SELECT last_seen_at FROM paired_devices WHERE id = " + std::to_string(id)), seen);
}

TEST_F(AuthTest, AuthenticateRefusesRowsOfTheWrongShapeAndMissingTables) {
  auto pool = db_.pool();
  const auto id = pair_device("Telefon", "tok");
  auto device = server::auth::authenticate(pool, "tok", "127.0.0.1");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(*device, (server::api::Device{id, "Telefon"}));

  // A row whose token matches but whose name is NULL counts as no device. The dropped table below
  // turns the lookup itself into an error, which must also come back as an empty result and not as
  // an exception.
  db_.exec("UPDATE paired_devices SET name = NULL WHERE id = " + std::to_string(id));
  EXPECT_FALSE(server::auth::authenticate(pool, "tok", "127.0.0.1").has_value());
  db_.exec("DROP TABLE paired_devices");
  EXPECT_FALSE(server::auth::authenticate(pool, "tok", "127.0.0.1").has_value());
}

TEST_F(AuthTest, AuthenticateSurvivesAFailingLastSeenUpdate) {
  const auto id = pair_device("Telefon", "tok");
  // The trigger aborts every UPDATE of the table but leaves reads alone, so the lookup succeeds
  // while a last-seen write fails. That failure must not cost the device its login.
  db_.exec("CREATE TRIGGER no_touch BEFORE UPDATE ON paired_devices BEGIN SELECT RAISE(ABORT, 'salt okunur'); END;");
  auto device = server::auth::authenticate(db_.pool(), "tok", "127.0.0.1");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->id, id);
}

TEST(HashToken, Sha256InLowercaseHex) {
  // Published SHA-256 test vectors.
  EXPECT_EQ(server::auth::hash_token("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(server::auth::hash_token(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The digest covers the token's exact bytes, which is why a trailing space in the header ends in
  // a refusal.
  EXPECT_NE(server::auth::hash_token("abc "), server::auth::hash_token("abc"));
}

TEST_F(AuthTest, AuditWritesOneRowAndNeverFails) {
  auto pool = db_.pool();
  server::auth::audit(pool, 4, "payment", 17, "15000", "192.168.1.20");
  server::auth::audit(pool, 4, "expense_delete", std::nullopt, std::nullopt, "bilinmiyor");
  EXPECT_EQ(db_.count("vuredo_audit"), 2);
  // In SQL, || gives NULL as soon as one operand is NULL, so this joined form suits only the first
  // row, where every column is set. The second row is checked with IS NULL instead.
  EXPECT_EQ(
      db_.text(
          "SELECT device_id || '|' || action || '|' || entity_id || '|' || detail || '|' || ip FROM vuredo_audit WHERE id = 1"),
      "4|payment|17|15000|192.168.1.20");
  EXPECT_EQ(
      db_.scalar("SELECT entity_id IS NULL AND detail IS NULL AND created_at IS NOT NULL FROM vuredo_audit WHERE id = 2"),
      1);
  // Without the table the insert must fail, and audit has to swallow that error so the action
  // being recorded is not disturbed.
  db_.exec("DROP TABLE vuredo_audit");
  EXPECT_NO_THROW(server::auth::audit(pool, 4, "sale", 1, std::nullopt, "10.0.0.1"));
}

TEST(WarnLimiter, TenLinesAMinuteThenOneCountLine) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The clock lambda holds now by reference, so moving now forward moves the limiter's time
  // without any sleeping.
  server::auth::WarnLimiter limiter([&] { return now; });
  int written = 0;
  for (int i = 0; i < 25; ++i) {
    const auto d = limiter.next();
    EXPECT_FALSE(d.suppressed_before.has_value());
    written += d.write ? 1 : 0;
    now += std::chrono::seconds(2);  // 25 refusals within 50 s
  }
  EXPECT_EQ(written, 10);
  // The loop leaves now at 50 s, so this call comes 60 s after the first one and opens a new
  // window. It reports the 25 - 10 = 15 lines held back and may write again.
  now += std::chrono::seconds(10);  // past the minute
  auto d = limiter.next();
  EXPECT_EQ(d.suppressed_before, 15);
  EXPECT_TRUE(d.write);
  now += std::chrono::minutes(2);
  d = limiter.next();
  EXPECT_FALSE(d.suppressed_before.has_value());  // nothing was held back in that window
  EXPECT_TRUE(d.write);
}

// A file that cannot be opened yields an empty string, so the searches for expected lines then
// fail.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(AuthTest, GuardWarnsNamingPeerAndPathEscapedAndBounded) {
  const auto logs = db_.home() / "logs";
  logging::Settings settings;
  settings.platform_log_file = logs / "platform.log";
  settings.data_log_file = logs / "kivo.log";
  settings.standard_output = std::tmpfile();
  ASSERT_TRUE(logging::set_up(settings).ok());
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // This clock outlives the call and refers to the local now, so it has to be replaced before the
  // test returns.
  server::auth::set_guard_limiter_clock([&] { return now; });

  // An empty path is logged as "/". In the next request %0A stays encoded and the raw escape byte
  // is written out as the text \x1b, so neither can break up a log line.
  EXPECT_EQ(serve(request("GET", "", "8.8.8.8")).status, 403);
  EXPECT_EQ(serve(request("GET", "/x%0Ay\x1b", "8.8.8.8")).status, 403);
  for (int i = 0; i < 20; ++i) serve(request("GET", "/flood", "203.0.113.9"));
  // 22 refusals have been made by now, 10 written and 12 held back. The count line appears only
  // when a later refusal opens the next window, hence the extra request to /after.
  now += std::chrono::seconds(61);
  serve(request("GET", "/after", "2001:db8::1"));

  const auto text = read_file(settings.data_log_file);
  EXPECT_NE(text.find("[WARN][app_lib::server::api] Yerel ag disindan erisim reddedildi: 8.8.8.8 -> /\n"),
            std::string::npos);
  EXPECT_NE(text.find("Yerel ag disindan erisim reddedildi: 8.8.8.8 -> /x%0Ay\\x1b\n"), std::string::npos);
  std::size_t flood_lines = 0;
  for (auto at = text.find("-> /flood"); at != std::string::npos; at = text.find("-> /flood", at + 1)) ++flood_lines;
  EXPECT_EQ(flood_lines, 8u);  // 10 a minute, two of them taken by the first requests
  EXPECT_NE(text.find("12 satir daha yazilmadi"), std::string::npos);
  EXPECT_NE(text.find("2001:db8::1 -> /after"), std::string::npos);
  // Reached even when a check above fails, since EXPECT, unlike ASSERT, does not return from the
  // test.
  server::auth::set_guard_limiter_clock(std::chrono::steady_clock::now);
}

}  // namespace
}  // namespace server_test
