// The order of the layers a request passes and what the HTTP layer answers by itself.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "server/api/handlers.h"

namespace server_test {
namespace {

using server::http::Header;
using server::http::Request;

// Builds request objects, passes them to the router or straight to the API helpers, and compares
// status, headers and often the exact body. The tables pin one order: declared length (413), peer
// address (403), token (401), then method, id and query. SetUp pairs one device with this token in
// the fixture's database, so a request built by `authorized` with it passes the token check until
// a test revokes the device. `admit` judges the headers alone, and its result can be handed to
// `serve` with the same request. Later tests call route matching, query decoding, body reading and
// error building directly.
constexpr std::string_view kToken = "cihaz-anahtari-1";

class RouterTest : public FrameTest {
 protected:
  void SetUp() override { device_id_ = pair_device("Ayşe'nin telefonu", kToken); }
  std::int64_t device_id_ = 0;
};

// One request and the whole answer expected for it. An empty `content_length` means that no length
// is declared, which is different from declaring zero.
struct LayerCase {
  std::string name;
  std::string method;
  std::string target;
  std::string peer;
  bool with_token;
  std::optional<std::uint64_t> content_length;
  int status;
  std::string body;          // exact body; "*" = do not compare
  std::string content_type;  // "" = no Content-Type header at all
};

TEST_F(RouterTest, LayersAnswerInTheirOrder) {
  // Both texts are compared byte for byte, so a reworded message in the server has to be changed
  // here as well.
  const std::string k403 = R"({"error":"Bu panele yalnizca yerel agdan erisilebilir."})";
  const std::string k401 = R"({"error":"Oturum yok. Cihazi yeniden eslestirin."})";
  const std::vector<LayerCase> cases = {
      {"declared length over the limit beats the token check", "POST", "/api/v1/sales", "192.168.1.20", false, 300000, 413,
       "length limit exceeded", "text/plain; charset=utf-8"},
      {"declared length over the limit beats the guard", "POST", "/api/v1/sales", "8.8.8.8", false, 300000, 413,
       "length limit exceeded", "text/plain; charset=utf-8"},
      {"the limit itself is allowed", "POST", "/api/v1/sales", "8.8.8.8", false, 262144, 403, k403, "application/json"},
      {"guard on an unknown API path", "GET", "/api/v1/nosuch", "8.8.8.8", true, {}, 403, k403, "application/json"},
      {"guard on an unknown path outside the API",
       "GET",
       "/nosuch",
       "100.128.0.1",
       false,
       {},
       403,
       k403,
       "application/json"},
      {"guard on the panel", "GET", "/", "169.254.1.1", false, {}, 403, k403, "application/json"},
      {"guard on the public info route", "GET", "/api/v1/info", "172.32.0.1", false, {}, 403, k403, "application/json"},
      {"no token on a protected route", "GET", "/api/v1/ping", "10.1.2.3", false, {}, 401, k401, "application/json"},
      {"401 before 405 on a protected path",
       "PUT",
       "/api/v1/phones",
       "127.0.0.1",
       false,
       {},
       401,
       k401,
       "application/json"},
      {"405 once authenticated", "PUT", "/api/v1/phones", "127.0.0.1", true, {}, 405, "", ""},
      {"405 on a public path", "GET", "/api/v1/pair", "127.0.0.1", false, {}, 405, "", ""},
      {"unknown API path", "GET", "/api/v1/nosuch", "192.168.1.20", true, {}, 404, "", ""},
      {"the prefix alone", "GET", "/api/v1", "192.168.1.20", true, {}, 404, "", ""},
      {"a prefix that only starts alike", "GET", "/api/v1info", "192.168.1.20", false, {}, 404, "", ""},
      {"trailing slash is another path", "GET", "/api/v1/info/", "192.168.1.20", false, {}, 404, "", ""},
      {"panel file under another name", "GET", "/index.html", "192.168.1.20", false, {}, 404, "", ""},
      {"id that is not a number",
       "GET",
       "/api/v1/phones/abc",
       "192.168.1.20",
       true,
       {},
       400,
       "*",
       "text/plain; charset=utf-8"},
      {"id past the signed 64-bit range",
       "GET",
       "/api/v1/phones/9223372036854775808",
       "192.168.1.20",
       true,
       {},
       400,
       "*",
       "text/plain; charset=utf-8"},
      {"id checked only after authentication",
       "GET",
       "/api/v1/phones/abc",
       "192.168.1.20",
       false,
       {},
       401,
       k401,
       "application/json"},
      {"unreadable query on a route that reads one",
       "GET",
       "/api/v1/phones?tab=%zz",
       "192.168.1.20",
       true,
       {},
       400,
       "*",
       "text/plain; charset=utf-8"},
      {"query that decodes to invalid UTF-8",
       "GET",
       "/api/v1/warranty?soonOnly=%FF",
       "192.168.1.20",
       true,
       {},
       400,
       "*",
       "text/plain; charset=utf-8"},
      {"panel file refuses POST", "POST", "/", "192.168.1.20", false, {}, 405, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.with_token ? authorized(c.method, c.target, kToken, c.peer) : request(c.method, c.target, c.peer);
    // Only the declared number is set, with no body of that size behind it; the 413 rows therefore
    // show that the limit is judged from the declaration.
    r.content_length = c.content_length;
    const auto response = serve(r);
    EXPECT_EQ(response.status, c.status);
    if (c.body != "*") {
      EXPECT_EQ(response.body_view(), c.body);
    }
    EXPECT_EQ(response.header("Content-Type").value_or(""), c.content_type);
  }
}

// The gates on the headers alone, as the listener asks before reading a body: the same answers in
// the same order, a refused peer's connection is not kept, and the device found travels with the
// request, so a revocation between the headers and the body does not undo an admitted request.
TEST_F(RouterTest, AdmissionOnTheHeadersKeepsTheLayersOrder) {
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    std::string peer;
    std::optional<std::string> token;
    std::optional<std::uint64_t> content_length;
    int refused;  // 0: admitted
    bool close;
    bool device;
  };
  // `close` is true just for the guard's refusals. The first row has a foreign peer too, but the
  // length limit answers before the guard, so its connection is not marked for closing. An
  // admitted request need not carry a device: the public route and the unknown path both pass
  // without a token, and the 404 is left to `serve`.
  const std::vector<Case> cases = {
      {"over the limit before the guard", "POST", "/api/v1/sales", "8.8.8.8", std::nullopt, 300000, 413, false, false},
      {"guard before the token", "POST", "/api/v1/sales", "8.8.8.8", std::string(kToken), 10, 403, true, false},
      {"guard on the panel", "GET", "/", "169.254.1.1", std::nullopt, {}, 403, true, false},
      {"no token", "POST", "/api/v1/sales", "10.1.2.3", std::nullopt, 10, 401, false, false},
      {"unknown token", "POST", "/api/v1/sales", "10.1.2.3", std::string("yok"), 10, 401, false, false},
      {"good token", "POST", "/api/v1/sales", "10.1.2.3", std::string(kToken), 10, 0, false, true},
      {"public route", "POST", "/api/v1/pair", "10.1.2.3", std::nullopt, 10, 0, false, false},
      {"no route: the 404 needs no body either", "POST", "/api/v1/nosuch", "10.1.2.3", std::nullopt, 10, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.token ? authorized(c.method, c.target, *c.token, c.peer) : request(c.method, c.target, c.peer);
    r.content_length = c.content_length;
    const auto admission = router_.admit(r);
    // Zero stands for "not refused", so admitted and refused rows share one comparison.
    EXPECT_EQ(admission.refused ? admission.refused->status : 0, c.refused);
    EXPECT_EQ(admission.close, c.close);
    EXPECT_EQ(admission.device.has_value(), c.device);
    if (admission.refused) {
      // A refusal on the headers must read the same as the one the full pass gives, or a client
      // would see different texts depending on when it was turned away.
      EXPECT_EQ(admission.refused->body, serve(r).body);
    }
  }
  auto ping = authorized("GET", "/api/v1/ping", kToken);
  // Has to run before the UPDATE below, since it is this lookup that finds the device still valid.
  const auto admitted = router_.admit(ping);
  ASSERT_TRUE(admitted.device.has_value());
  EXPECT_EQ(admitted.device->id, device_id_);
  db_.exec("UPDATE paired_devices SET revoked = 1");
  // The same request gets two answers: with the earlier admission it is served for the device
  // already found, while the plain `serve` on the next line checks the token again and meets the
  // revoked row.
  EXPECT_EQ(router_.serve(ping, admitted).status, 200);
  EXPECT_EQ(serve(ping).status, 401);
}

TEST_F(RouterTest, RefusedMethodNamesTheAllowedOnes) {
  auto response = serve(authorized("PUT", "/api/v1/expenses", kToken));
  EXPECT_EQ(response.status, 405);
  // HEAD is listed beside GET, so the header shows what the router accepts for the path and not
  // just the method that was tried.
  EXPECT_EQ(response.header("Allow").value_or(""), "GET, HEAD, POST");
  // Sent without a token: a panel file names its methods to a peer that has not paired.
  response = serve(request("DELETE", "/panel.css"));
  EXPECT_EQ(response.header("Allow").value_or(""), "GET, HEAD");
}

TEST_F(RouterTest, InfoIsPublicWithSortedCompactKeys) {
  const auto response = serve(request("GET", "/api/v1/info"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type").value_or(""), "application/json");
  // Compared as one string, so an added key, a changed order or a single space fails here, and so
  // does a new version number.
  EXPECT_EQ(response.body, R"({"apiVersion":1,"product":"KIVO ZADUVA","shopName":"Kadıköy Telefon","version":"2.0.6"})");
}

TEST_F(RouterTest, PingNamesTheAuthenticatedDeviceAndRecordsWhereItWasSeen) {
  const auto response = serve(authorized("GET", "/api/v1/ping", kToken, "10.0.0.7"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"deviceName":"Ayşe'nin telefonu","ok":true,"version":"2.0.6"})");
  EXPECT_EQ(db_.text("SELECT last_ip FROM paired_devices WHERE id = " + std::to_string(device_id_)), "10.0.0.7");
  // SQLite's datetime text sorts in time order, so `>=` works on the strings and yields 1 or 0.
  // Both sides must be local time: in a zone ahead of UTC, a UTC value would fall hours short of
  // the five seconds allowed.
  EXPECT_EQ(db_.scalar("SELECT last_seen_at >= datetime('now','localtime','-5 seconds') FROM paired_devices WHERE id = " +
                       std::to_string(device_id_)),
            1);
}

TEST_F(RouterTest, HeadAnswersLikeGetOnEveryGetRoute) {
  for (const auto& route : server::api::routes()) {
    // Patterns with `{id}` are left out because the path is used literally as the target, and
    // "{id}" is not a number the route could read.
    if (route.method != "GET" || route.path.find("{id}") != std::string_view::npos) continue;
    const std::string target = "/api/v1" + std::string(route.path);
    SCOPED_TRACE(target);
    const auto get = serve(authorized("GET", target, kToken));
    const auto head = serve(authorized("HEAD", target, kToken));
    EXPECT_EQ(head.status, get.status);
    // Just the number of headers is compared, and Content-Type by value; another header could
    // differ in its value without failing here.
    EXPECT_EQ(head.headers.size(), get.headers.size());
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type"));
    EXPECT_EQ(head.body_view().size(), get.body_view().size());  // the adapter sends the length, not the bytes
  }
  // The token check holds for HEAD too; otherwise it would reveal the status and length of a
  // protected answer.
  EXPECT_EQ(serve(request("HEAD", "/api/v1/ping")).status, 401);
}

TEST_F(RouterTest, StaticSegmentWinsOverTheIdPattern) {
  struct Case {
    std::string rest;
    server::api::Handler handler;  // of the route for GET, or null when nothing fits
    std::optional<std::string> id;
  };
  // The paths are what follows "/api/v1". Matching binds the id as text and ignores the method:
  // "/phones/7/tag" yields the id "7" although no GET route exists there, and "-3" is bound
  // without being judged as a number. An empty segment, as in "/phones/", is no id.
  const std::vector<Case> cases = {
      {"/phones/status-counts", server::api::status_counts, std::nullopt},
      {"/phones/7", server::api::get_phone, "7"},
      {"/phones/-3", server::api::get_phone, "-3"},
      {"/phones", server::api::list_phones, std::nullopt},
      {"/phones/7/tag", nullptr, "7"},  // PATCH only
      {"/phones/", nullptr, std::nullopt},
      {"/phones/7/8", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    const auto found = server::api::match(c.rest);
    server::api::Handler get = nullptr;
    // A match returns the routes of every method on the path, so the GET one has to be picked out;
    // `get` stays null when there is none.
    for (const auto* route : found.routes) {
      if (route->method == "GET") get = route->handler;
    }
    EXPECT_EQ(get, c.handler);
    if (c.id) {
      EXPECT_EQ(found.id.value_or(""), *c.id);
    } else {
      EXPECT_FALSE(found.id.has_value());
    }
  }
  EXPECT_EQ(server::api::match("/phones/7/tag").routes.size(), 1u);
  EXPECT_EQ(server::api::match("/expenses/4").routes.size(), 2u);  // PATCH and DELETE
}

// What the id segment reads as: the stored phone (200), another number (404, no such phone), or
// nothing a signed 64-bit integer can be written as (400 in plain text).
TEST_F(RouterTest, IdSegmentIsOneOptionalSignAndDigits) {
  const std::string id = std::to_string(db_.add_phone());
  struct Case {
    std::string segment;
    int status;
  };
  // With a stored id of 1, "+1" and "0001" find the phone, "-1" is a valid number without a phone
  // (404), and "1-1" is no number (400). The bounds are those of a signed 64-bit integer, whose
  // negative side reaches one further: -9223372036854775808 is read, +9223372036854775808 is not.
  const std::vector<Case> cases = {
      {id, 200},
      {"+" + id, 200},
      {"000" + id, 200},
      {"-" + id, 404},
      {"0", 404},
      {"-0", 404},
      {"9223372036854775807", 404},
      {"-9223372036854775808", 404},
      {"+-" + id, 400},
      {"-+" + id, 400},
      {"++" + id, 400},
      {"--" + id, 400},
      {"+", 400},
      {"-", 400},
      {id + "+", 400},
      {id + "-1", 400},
      {" " + id, 400},
      {id + " ", 400},
      {"0x" + id, 400},
      {id + ".0", 400},
      {id + "e0", 400},
      {"\xD9\xA3", 400},  // an Arabic-Indic three: a digit, but not an ASCII one
      {"9223372036854775808", 400},
      {"-9223372036854775809", 400},
      {"+9223372036854775808", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("/phones/" + c.segment);
    const auto response = serve(authorized("GET", "/api/v1/phones/" + c.segment, kToken));
    EXPECT_EQ(response.status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(response.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    } else if (c.status == 200) {
      // The opening quote keeps a longer key that ends in "id" from matching, and the comma keeps
      // id 1 from matching 12.
      EXPECT_NE(response.body.find("\"id\":" + id + ","), std::string::npos) << response.body;
    }
  }
}

TEST_F(RouterTest, TheTableHoldsTwentySixRoutesOnlyInfoAndPairPublic) {
  const auto& table = server::api::routes();
  // Adding or removing a route means changing this count deliberately.
  EXPECT_EQ(table.size(), 26u);
  std::vector<std::string> open;
  for (const auto& route : table) {
    if (route.access == server::api::Access::Public)
      open.push_back(std::string(route.method) + " " + std::string(route.path));
  }
  // Listed in table order, so moving the two public routes past each other fails as well. A route
  // made public by mistake shows up here by name.
  EXPECT_EQ(open, (std::vector<std::string>{"GET /info", "POST /pair"}));
}

TEST_F(RouterTest, QueryStringIsFormDecodedLastValueWins) {
  struct Case {
    std::string text;
    bool readable;
    server::api::Query query;
  };
  // A plus sign becomes a space, while "%2B" stays a plus: "%41%2B" reads as "A+". A key without
  // "=" gets an empty value. A bad escape, a cut-off one ("%4") and bytes that are not UTF-8
  // (0xFF) each make the whole string unreadable.
  const std::vector<Case> cases = {
      {"", true, {}},
      {"tab=all", true, {{"tab", "all"}}},
      {"tab=sold&tab=in_stock", true, {{"tab", "in_stock"}}},
      {"search=iphone+13&tag=%41%2B", true, {{"search", "iphone 13"}, {"tag", "A+"}}},
      {"flag&x=", true, {{"flag", ""}, {"x", ""}}},
      {"search=%C4%B0stanbul", true, {{"search", "İstanbul"}}},
      {"tab=%zz", false, {}},
      {"tab=%4", false, {}},
      {"tab=%FF", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = server::api::read_query(c.text);
    ASSERT_EQ(std::holds_alternative<server::api::Query>(read), c.readable);
    if (c.readable) {
      EXPECT_EQ(std::get<server::api::Query>(read), c.query);
    }
  }
}

TEST_F(RouterTest, RoutesWithoutAQueryIgnoreAnUnreadableOne) {
  // The same "%zz" gives 400 on the phones list, which reads its query. Here the status is only
  // required not to be 400.
  EXPECT_NE(serve(authorized("GET", "/api/v1/brands?%zz", kToken)).status, 400);
  EXPECT_EQ(serve(request("GET", "/api/v1/info?%zz")).status, 200);
}

TEST_F(RouterTest, PairBodyPastTheLimitWithoutDeclaredLengthIsTheLimitsAnswer) {
  auto r = request("POST", "/api/v1/pair");
  // The body is filled exactly to the limit and marked incomplete, which is how a longer one looks
  // once reading has stopped. A short incomplete body is a different case: `body_json` answers it
  // with 400.
  r.body = std::string(server::http::kBodyLimit, 'x');
  r.body_incomplete = true;
  const auto response = serve(r);
  EXPECT_EQ(response.status, 413);
  EXPECT_EQ(response.body, "length limit exceeded");
}

TEST_F(RouterTest, DatabaseNotLoadedYet) {
  shell::App bare;
  bare.manage(std::make_shared<db::PoolRegistry>());
  // A copy of the fixture's state in which just the pools are replaced by an empty registry;
  // `state_` keeps its own pool, as the last check confirms.
  auto state = state_;
  state.pools = bare.state<db::PoolRegistry>();
  const server::http::Router router(state);
  const std::string k503 = R"({"error":"Uygulama henuz hazir degil, birkac saniye sonra tekrar deneyin."})";

  // A token that cannot be looked up yet gives 503, not 401, so the client is told to try again
  // rather than to pair anew. A request without any token needs no lookup and still gets 401.
  auto response = router.serve(authorized("GET", "/api/v1/brands", "any-token"));
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, k503);
  response = router.serve(request("GET", "/api/v1/brands"));
  EXPECT_EQ(response.status, 401);
  // The info route and the panel page need no database, so both answer while it is still loading.
  EXPECT_EQ(router.serve(request("GET", "/api/v1/info")).status, 200);
  EXPECT_EQ(router.serve(request("GET", "/")).status, 200);
  EXPECT_TRUE(std::holds_alternative<server::api::ApiError>(server::api::pool_of(state)));
  EXPECT_TRUE(std::holds_alternative<db::PoolHandle>(server::api::pool_of(state_)));
}

struct Probe {
  std::string text;
  bool operator==(const Probe&) const = default;
};

}  // namespace
}  // namespace server_test

// An explicit specialization must stand in a namespace that encloses the template's own, so both
// test namespaces are closed before it and reopened after.
template <>
struct util::record::Traits<server_test::Probe> {
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = std::make_tuple(required("text", &server_test::Probe::text));
};

namespace server_test {
namespace {

TEST_F(RouterTest, BodyJsonReadsTheRecordOrSaysWhy) {
  struct Case {
    std::string body;
    bool incomplete;
    std::optional<std::string> text;  // the record read
    std::string message_prefix;       // else the 400's message begins so
  };
  // The long row adds 9 bytes before the text and 2 after it: 262132 + 11 = 262143, one under
  // 262144. The third row holds valid JSON but is marked incomplete, and must be refused without
  // being read as a record.
  const std::vector<Case> cases = {
      {R"({"text":"merhaba"})", false, "merhaba", ""},
      {std::string(R"({"text":")") + std::string(262144 - 12, 'a') + "\"}", false, std::string(262144 - 12, 'a'), ""},
      {R"({"text":"merhaba"})", true, std::nullopt, "Istek govdesi okunamadi."},
      {"metin", false, std::nullopt, "Istek bicimi gecersiz: "},
      {R"({"text":5})", false, std::nullopt, "Istek bicimi gecersiz: invalid type"},
      {"", false, std::nullopt, "Istek bicimi gecersiz: "},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that a failure in the long row does not print a quarter of a
    // megabyte.
    SCOPED_TRACE(c.body.substr(0, 40));
    auto r = request("POST", "/api/v1/sales");
    r.body = c.body;
    r.body_incomplete = c.incomplete;
    const server::api::ApiRequest api{r, std::nullopt, {}, std::nullopt};
    auto read = server::api::body_json<Probe>(api);
    if (c.text) {
      ASSERT_TRUE(std::holds_alternative<Probe>(read));
      EXPECT_EQ(std::get<Probe>(read).text, *c.text);
    } else {
      ASSERT_TRUE(std::holds_alternative<server::api::ApiError>(read));
      const auto& error = std::get<server::api::ApiError>(read);
      EXPECT_EQ(error.status, 400);
      EXPECT_TRUE(error.message.starts_with(c.message_prefix)) << error.message;
      if (c.incomplete) {
        // This message has no parser detail after it, so it is compared in full; for the others
        // just the beginning is fixed.
        EXPECT_EQ(error.message, c.message_prefix);
      }
    }
  }
}

TEST_F(RouterTest, ErrorFormAndPeerText) {
  const auto response = server::api::error_response(server::api::ApiError::unauthorized("x \"y\""));
  EXPECT_EQ(response.status, 401);
  // Quotes inside the message must come out escaped, or the body would no longer be valid JSON.
  EXPECT_EQ(response.body, R"({"error":"x \"y\""})");
  EXPECT_EQ(server::api::ApiError::bad("b").status, 400);

  EXPECT_EQ(server::api::peer_of(request("GET", "/", "")), "bilinmiyor");
  EXPECT_EQ(server::api::peer_of(request("GET", "/", "192.168.1.20")), "192.168.1.20");
  // An IPv6 peer is rewritten in its short form, so one address has one spelling. An IPv4-mapped
  // one keeps its "::ffff:" prefix, and a missing peer becomes a fixed word.
  EXPECT_EQ(server::api::peer_of(request("GET", "/", "fe80:0:0:0:0:0:0:1")), "fe80::1");
  EXPECT_EQ(server::api::peer_of(request("GET", "/", "::ffff:192.168.0.5")), "::ffff:192.168.0.5");
}

// Info needs no token, so the 403 comes from the guard: an unknown address counts as one from
// outside the local network.
TEST_F(RouterTest, RequestWithoutPeerIsRefused) { EXPECT_EQ(serve(request("GET", "/api/v1/info", "")).status, 403); }

}  // namespace
}  // namespace server_test
