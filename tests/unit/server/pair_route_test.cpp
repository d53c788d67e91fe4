// POST /api/v1/pair through the router, as a phone sends it.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "frame_fixture.h"
#include "server/auth/auth.h"
#include "server/auth/pairing.h"
#include "support/log_capture.h"

// Every byte this test binary allocates, counted (see BodyIsParsedOnce). The compiler cannot see
// that the replaced operator new below is malloc as well.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Sends hand-built pairing requests through a router in process and compares the reply, the
// paired_devices table and the invite state with what is expected. The fixture owns the clock and
// the draws that the pairing state reads, so a test moves time by adding to a member and never
// waits. A PIN has to be issued before a request can succeed, and that success spends it. This
// counter only grows, over the whole binary, so only the difference between two readings means
// anything.
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace

// The size is added before the allocation, and nothing is subtracted on delete, so the count is
// bytes requested, not bytes in use. malloc may return null for a size of zero without being out
// of memory, hence the 1: null then always means failure and becomes bad_alloc.
void* operator new(std::size_t size) {
  allocated_bytes += size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// The block came from malloc, so both forms of delete have to hand it back to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace server_test {
namespace {

using server::auth::PairingState;
using server::http::Header;

constexpr std::string_view kNoInvite = R"({"error":"Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin."})";
constexpr std::string_view kExpired = R"({"error":"PIN suresi doldu. Bilgisayardan yeni PIN uretin."})";
constexpr std::string_view kWrongPin = R"({"error":"PIN hatali."})";
// The answer to the fifth wrong PIN itself; the request after it gets kNoInvite, even with the
// right PIN.
constexpr std::string_view kTooMany = R"({"error":"Cok fazla hatali deneme. PIN iptal edildi, yenisini uretin."})";

// A content type of nullopt leaves the header out altogether, which is how the missing header is
// tested apart from a wrong one.
server::http::Request pair_request(std::string body, std::optional<std::string> content_type = "application/json",
                                   std::string_view peer = kLanPeer) {
  std::vector<Header> headers;
  if (content_type) headers.push_back({"content-type", *content_type});
  auto r = request("POST", "/api/v1/pair", peer, headers);
  // The length is read before the body is moved from; in the other order it would no longer be
  // reliable.
  r.content_length = body.size();
  r.body = std::move(body);
  return r;
}

// dump() escapes quotes, line breaks and control bytes, so a name holding them still makes valid
// JSON.
std::string pair_body(std::string_view pin, std::string_view name = "Ayşe iPhone") {
  return nlohmann::json{{"pin", pin}, {"deviceName", name}, {"platform", "ios"}}.dump();
}

class PairRouteTest : public FrameTest {
 protected:
  PairRouteTest() {
    // Both lambdas read the fixture's members at each call, so a change to now_ counts from the
    // next request on. The first draw is 123456789 + 100000007 = 223456796; the fixed step makes
    // every run draw the same sequence, and unsigned overflow just wraps.
    pairing_ = std::make_shared<PairingState>([this] { return now_; }, [this] { return next_draw_ += 100'000'007u; });
    state_.pairing = pairing_;
    // The router built before this line has no knowledge of pairing_, so it is replaced after the
    // state is changed, not before.
    router_ = server::http::Router(state_);  // the router keeps its own copy of the state
  }

  std::string issue() { return pairing_->issue().code; }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(10)};
  std::uint32_t next_draw_ = 123456789;
  std::shared_ptr<PairingState> pairing_;
};

TEST_F(PairRouteTest, RightPinGivesATokenThatAuthenticates) {
  const auto pin = issue();
  const auto response = serve(pair_request(pair_body(pin)));
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.header("content-type"), "application/json");
  // ordered_json keeps the keys in the order they were sent. Plain json would sort them, and the
  // check below would then pass for any order.
  const auto reply = nlohmann::ordered_json::parse(response.body);
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"shopName", "token", "version"}));
  EXPECT_EQ(reply["shopName"], "Kadıköy Telefon");
  EXPECT_EQ(reply["version"], "2.0.6");
  const std::string token = reply["token"];
  EXPECT_EQ(token.size(), 43u);

  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  std::string hex;
  // Two digits for each byte, with the leading zero kept: 5 becomes "05". Without it the text
  // would be shorter than the 64 digits stored.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(db_.text("SELECT token_hash FROM paired_devices"), hex);
  EXPECT_EQ(db_.text("SELECT name FROM paired_devices"), "Ayşe iPhone");

  EXPECT_EQ(serve(authorized("GET", "/api/v1/ping", token)).status, 200);
  EXPECT_FALSE(pairing_->pending());
  // The same PIN was right a moment ago: success has spent the invite, so the answer is that there
  // is none, not that the PIN is wrong.
  EXPECT_EQ(serve(pair_request(pair_body(pin))).body, kNoInvite);
}

TEST_F(PairRouteTest, MalformedBodiesAreAnsweredInPlainTextAndConsumeNothing) {
  // One PIN serves all the cases. There are more of them than the five wrong tries an invite
  // survives, so a malformed body counted as a try would cancel it partway and fail the pending()
  // check.
  const auto pin = issue();
  struct Case {
    std::string name;
    std::optional<std::string> content_type;
    std::string body;
    int status;
    std::string body_prefix;
  };
  const std::string good = pair_body(pin);
  // The status tells how far a body got: 415 for its content type, even when the body is good, 400
  // when it is not JSON, 422 when it is JSON of the wrong shape. Only the start of the reply is
  // compared, as parser detail may follow it.
  const std::vector<Case> cases = {
      {"no content type", std::nullopt, good, 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain", "text/plain", good, 415, "Expected request with `Content-Type: application/json`"},
      {"json-ish", "application/jsonx", good, 415, "Expected request with `Content-Type: application/json`"},
      {"not JSON", "application/json", "{pin:", 400, "Failed to parse the request body as JSON: "},
      {"empty body", "application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"no deviceName", "application/json", R"({"pin":")" + pin + R"("})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `deviceName`"},
      {"no pin", "application/json", R"({"deviceName":"x"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `pin`"},
      {"pin as a number", "application/json", R"({"pin":123456,"deviceName":"x"})", 422,
       "Failed to deserialize the JSON body into the target type: invalid type"},
      {"platform as a number", "application/json", R"({"pin":")" + pin + R"(","deviceName":"x","platform":1})", 422,
       "Failed to deserialize the JSON body into the target type: invalid type"},
      {"array of two", "application/json", R"([")" + pin + R"(","x"])", 422,
       "Failed to deserialize the JSON body into the target type: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = serve(pair_request(c.body, c.content_type));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.substr(0, c.body_prefix.size()), c.body_prefix) << response.body;
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    // Several of these bodies carry the real PIN, so an error text that quoted its input would
    // show it here.
    EXPECT_EQ(response.body.find(pin), std::string::npos) << "the PIN is echoed";
    EXPECT_TRUE(pairing_->pending());
  }
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM paired_devices"), 0);
}

TEST_F(PairRouteTest, AcceptedBodyForms) {
  struct Case {
    std::string name;
    std::string content_type;
    // A function, not a string, because each case needs a PIN of its own, issued just before it is
    // sent.
    std::function<std::string(const std::string&)> body;
    std::string stored_name;
    std::optional<std::string> stored_platform;
  };
  // The content type is matched without regard to case, parameters after it are allowed, and so is
  // a +json suffix. The \t in a raw string is a JSON escape that becomes a tab once parsed. PIN
  // and name are trimmed, the platform is not.
  const std::vector<Case> cases = {
      {"array form", "application/json", [](auto& p) { return R"([")" + p + R"(","Tablet",null])"; }, "Tablet",
       std::nullopt},
      {"unknown keys ignored, no platform", "application/json; charset=utf-8",
       [](auto& p) { return R"({"extra":[1,{"a":2}],"pin":")" + p + R"(","deviceName":"Telefon"})"; }, "Telefon",
       std::nullopt},
      {"PIN with spaces, platform kept as sent", "Application/JSON",
       [](auto& p) { return R"({"pin":"  )" + p + R"(\t","deviceName":" Kasa ","platform":" web "})"; }, "Kasa",
       std::string(" web ")},
      {"name of spaces only", "application/vnd.kivo+json",
       [](auto& p) { return R"({"pin":")" + p + R"(","deviceName":"   ","platform":"web"})"; }, "Isimsiz cihaz",
       std::string("web")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = serve(pair_request(c.body(issue()), c.content_type));
    ASSERT_EQ(response.status, 200) << response.body;
    auto lease = db_.connection();
    // Rows of the earlier cases stay in the table, so the highest id picks the device just paired.
    auto row = lease->prepare("SELECT name, platform FROM paired_devices ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), c.stored_name);
    EXPECT_EQ(row.column_optional_text(1), c.stored_platform);
  }
}

TEST_F(PairRouteTest, RefusedPins) {
  // Each script step: the PIN sent ("@" for the one issued), clock advance, status and body.
  struct Step {
    std::string pin;
    std::chrono::milliseconds advance;
    int status;
    std::string_view body;  // empty: success
  };
  struct Script {
    std::string name;
    std::vector<Step> steps;
  };
  using namespace std::chrono_literals;
  // The lifetime ends at exactly 300 s: 299.9 s still pairs, 300 s does not. The expired answer is
  // given once; it drops the invite, so the next try finds none.
  const std::vector<Script> scripts = {
      {"four wrong, then right",
       {{"000000", 0ms, 403, kWrongPin},
        {"000001", 0ms, 403, kWrongPin},
        {"000002", 0ms, 403, kWrongPin},
        {"000003", 0ms, 403, kWrongPin},
        {"@", 0ms, 200, ""}}},
      {"five wrong, then none",
       {{"000000", 0ms, 403, kWrongPin},
        {"000001", 0ms, 403, kWrongPin},
        {"000002", 0ms, 403, kWrongPin},
        {"000003", 0ms, 403, kWrongPin},
        {"000004", 0ms, 403, kTooMany},
        {"@", 0ms, 403, kNoInvite}}},
      {"expired at 300 s", {{"@", 300s, 403, kExpired}, {"@", 0ms, 403, kNoInvite}}},
      {"still good at 299.9 s", {{"@", 299900ms, 200, ""}}},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    // A new invite for each script, with its own count of wrong tries and its own start of the
    // lifetime, so the clock can run on from one script to the next.
    const auto pin = issue();
    for (const auto& step : script.steps) {
      // The clock moves before the request, so a step's advance is the time waited before sending
      // it.
      now_ += step.advance;
      const auto response = serve(pair_request(pair_body(step.pin == "@" ? pin : step.pin)));
      EXPECT_EQ(response.status, step.status) << step.pin;
      if (!step.body.empty()) {
        EXPECT_EQ(response.body, step.body);
      }
    }
  }
  // A second issue replaces the first PIN.
  const auto first = issue();
  const auto second = issue();
  // Were the two equal, the refusal of the first below would prove nothing.
  ASSERT_NE(first, second);
  EXPECT_EQ(serve(pair_request(pair_body(first))).body, kWrongPin);
  EXPECT_EQ(serve(pair_request(pair_body(second))).status, 200);
}

TEST_F(PairRouteTest, RevokedDeviceIsRefusedAtItsNextRequest) {
  const auto response = serve(pair_request(pair_body(issue())));
  ASSERT_EQ(response.status, 200);
  const std::string token = nlohmann::json::parse(response.body)["token"];
  ASSERT_EQ(serve(authorized("GET", "/api/v1/ping", token)).status, 200);
  // The table is changed directly, after the token has already been accepted once. The 401 that
  // follows therefore shows that an earlier success is not remembered.
  db_.exec("UPDATE paired_devices SET revoked = 1");
  const auto refused = serve(authorized("GET", "/api/v1/ping", token));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin."})");
}

TEST_F(PairRouteTest, FailedInsertSpendsThePinAndGivesNoToken) {
  // The PIN check needs no table, so the request passes it and fails at the insert. The invite is
  // spent by then, and a retry needs a new PIN.
  db_.exec("DROP TABLE paired_devices");
  const auto pin = issue();
  const auto response = serve(pair_request(pair_body(pin)));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, R"({"error":"Cihaz kaydedilemedi: no such table: paired_devices"})");
  EXPECT_EQ(serve(pair_request(pair_body(pin))).body, kNoInvite);
}

TEST_F(PairRouteTest, LogsNeitherPinNorTokenAndEscapesTheName) {
  // Must exist before the requests whose lines it is to catch.
  const test_support::LogCapture log(db_.home());

  const auto pin = issue();
  EXPECT_EQ(serve(pair_request(pair_body("999999"), "application/json", "10.1.2.3")).status, 403);
  // The name holds a real line break and a real escape byte. Written as they are, they would start
  // a second log line that looks like a genuine error.
  const auto response = serve(pair_request(pair_body(pin, "Sahte\n[ERROR] satir\x1b"), "application/json", "10.1.2.3"));
  ASSERT_EQ(response.status, 200);
  const std::string token = nlohmann::json::parse(response.body)["token"];

  const auto text = log.lines();
  EXPECT_NE(text.find("[WARN][app_lib::server::api] Eslestirme reddedildi (10.1.2.3): WrongPin\n"), std::string::npos)
      << text;
  // The doubled backslashes stand for the visible text \n and \x1b, which keeps the whole name on
  // one line.
  EXPECT_NE(text.find("[INFO][app_lib::server::api] Yeni cihaz eslesti: Sahte\\n[ERROR] satir\\x1b (10.1.2.3)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(pin), std::string::npos) << "PIN in the log";
  EXPECT_EQ(text.find("999999"), std::string::npos) << "refused PIN in the log";
  EXPECT_EQ(text.find(token), std::string::npos) << "token in the log";
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM vuredo_audit"), 0) << "a pairing writes no audit row";
}

// Before the interface has loaded the database the pool is missing: 503, and the PIN is spent.
TEST(PairRouteWithoutDatabase, AnswersUnavailableAndSpendsThePin) {
  test_support::ShopDb db;  // a HOME, but its pool is not in the application's registry
  shell::App app;
  auto pairing = std::make_shared<PairingState>();
  server::api::ApiState state;
  // This registry belongs to a new application in which no pool was registered, so the route finds
  // no database.
  state.pools = app.state<db::PoolRegistry>();
  state.pairing = pairing;
  state.version = "2.0.6";
  state.shop_name = "KIVO ZADUVA";
  server::http::Router router(state);
  const auto pin = pairing->issue().code;
  const auto first = router.serve(pair_request(pair_body(pin)));
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, R"({"error":"Uygulama henuz hazir degil, birkac saniye sonra tekrar deneyin."})");
  // The 503 did not give the PIN back.
  EXPECT_EQ(router.serve(pair_request(pair_body(pin))).body, kNoInvite);
}

// The public route reads an unauthenticated body: it is parsed once, so a body as large as the
// limit allows costs one parse before the answer, not two.
TEST_F(PairRouteTest, BodyIsParsedOnce) {
  // Grows to the largest array of this form within the limit. With a limit of 10 the size goes 1,
  // 3, 5, 7 and stops, as 7 + 4 is over; the closing "0]" makes it 9.
  std::string array = "[";
  while (array.size() + 4 <= server::http::kBodyLimit) array += "0,";
  array += "0]";
  // Measures one parse of the very same text, so the bound below follows the parser's real cost
  // instead of a fixed number.
  const auto before_parse = allocated_bytes.load();
  ASSERT_TRUE(util::record::detail::parse(array).ok());
  const auto one_parse = allocated_bytes.load() - before_parse;

  // Issued before the first reading, so that its allocations are not counted as the request's.
  issue();
  const auto before = allocated_bytes.load();
  const auto response = serve(pair_request(array));
  const auto served = allocated_bytes.load() - before;
  // 422, not 400 or 413: the body was within the limit and was parsed to its end before its shape
  // was refused.
  EXPECT_EQ(response.status, 422) << response.body;
  // Room for half a parse more covers the copy of the body and the reply. If one parse takes 100
  // bytes, the request must stay under 150, while a second parse would bring it to at least 200.
  EXPECT_LT(served, one_parse + one_parse / 2) << "one parse allocates " << one_parse << " bytes";
}

}  // namespace
}  // namespace server_test
