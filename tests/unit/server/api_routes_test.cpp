// The endpoints through the router, as a paired phone reaches them: the reply shapes, the query
// rules after form decoding, the body rules, the order of the steps around each write, and the
// audit rows a request leaves.
#include <gtest/gtest.h>

#include <functional>

#include "server/api/handlers.h"
#include "server/api_fixture.h"
#include "server/frame_fixture.h"

namespace server_test {
namespace {

using server::api::ApiError;
using server::api::ApiRequest;
using server::api::Json;
using server::http::Response;

// Pairing and the requests have to use the same token, or the requests are not recognised as
// coming from the paired device.
constexpr std::string_view kToken = "telefonun-anahtari";

// Pairs a device before each test and sends requests through the whole server path, so
// authorization, routing and query decoding run as they do for a real client. A few tests below
// call the handlers directly to control what those earlier steps supply.
class ApiRoutes : public FrameTest {
 protected:
  void SetUp() override { device_ = pair_device("Telefonum", kToken); }

  Response get(const std::string& target) { return serve(authorized("GET", "/api/v1" + target, kToken)); }
  Response send(std::string method, const std::string& target, std::string body) {
    auto r = authorized(std::move(method), "/api/v1" + target, kToken);
    // The length has to be taken before the body is moved on the next line; after the move the
    // size of the old string is unspecified.
    r.content_length = body.size();
    r.body = std::move(body);
    return serve(r);
  }
  // The body parsed; fails the test unless it is JSON written compact with its keys sorted.
  Json json_of(const Response& response) {
    EXPECT_EQ(response.header("Content-Type").value_or(""), "application/json");
    const std::string body(response.body_view());
    // Parsing without exceptions gives a discarded value for bad JSON, so the failure message can
    // show the body.
    const Json parsed = Json::parse(body, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << body;
    // Writing the parsed value again gives compact text with sorted keys, so equality proves that
    // the reply already had that form. A body of {"b":1,"a":2} would come back as {"a":2,"b":1}
    // and fail.
    EXPECT_EQ(parsed.dump(), body) << "not compact or not sorted";
    return parsed;
  }
  std::int64_t audits() { return db_.count("vuredo_audit"); }

  // The purchase is written straight to the database, not through the API, so it leaves no audit
  // row to upset the counts.
  test_support::Purchase stocked() { return db_.buy({}, 1000000); }

  // The id of the paired device, needed where a test calls a handler itself and has to supply the
  // device that authorization would have found.
  std::int64_t device_ = 0;
};

// The sale and the till entry are there so that the lists have something to send. The shape is
// checked by JSON type alone, which is enough to catch an object sent where clients loop over an
// array.
TEST_F(ApiRoutes, EveryReadAnswersSortedCompactJson) {
  const auto phone = stocked();
  db_.add_sale(
      {.phone_id = phone.phone_id, .acquisition_id = phone.acquisition_id, .price = 1500000, .amount_paid = 500000});
  db_.add_till_entry({.direction = "in", .amount = 500000, .ref_type = "sale", .ref_id = 1});
  struct Case {
    std::string target;
    Json::value_t shape;
  };
  const Case cases[] = {
      {"/brands", Json::value_t::array},
      {"/phones", Json::value_t::array},
      {"/phones/status-counts", Json::value_t::array},
      {"/phones/" + std::to_string(phone.phone_id), Json::value_t::object},
      {"/expenses", Json::value_t::array},
      {"/dashboard", Json::value_t::object},
      {"/insights/monthly-profit", Json::value_t::object},
      {"/insights/daily-profit", Json::value_t::array},
      {"/insights/recent-activity", Json::value_t::array},
      {"/till/summary", Json::value_t::object},
      {"/till/daily-report", Json::value_t::object},
      {"/till/entries", Json::value_t::array},
      {"/warranty", Json::value_t::array},
      {"/pending-payments", Json::value_t::array},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = get(c.target);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json_of(response).type(), c.shape);
  }
  // A read writes nothing but the device's last-seen time.
  EXPECT_EQ(audits(), 0);
  // 1500000 - 500000 is still owed. The cash balance below is the one till entry added by hand.
  EXPECT_EQ(json_of(get("/pending-payments"))[0]["remaining"], 1000000);
  EXPECT_EQ(json_of(get("/till/summary"))["cash_balance"], 500000);
}

// A raw "+" in a query is a blank and "%2B" is a plus sign, and the rules treat the results
// differently. Searches trim the blank away, so "+siyah+" still finds the phone. Numbers do not,
// so "+1" arrives as " 1" and is ignored, while "%2B1" arrives as "+1" and is read.
TEST_F(ApiRoutes, QueryRulesApplyToTheDecodedValues) {
  const auto tagged = db_.buy({.color = "Siyah", .etiket_numarasi = "A12B"}, 1000).phone_id;
  const auto consigned = db_.buy({.status = "consigned"}, 1000).phone_id;
  const auto soon = db_.add_phone({.warranty_until = db_.local_time("+5 days").substr(0, 10)});
  const auto later = db_.add_phone({.warranty_until = db_.local_time("+90 days").substr(0, 10)});
  // The acquisition ids 1 and 2 in these two expenses rely on the purchases above being the first
  // in a fresh database. Another purchase placed before them would shift the numbers.
  const auto e7 = db_.add_expense({.phone_id = tagged, .acquisition_id = 1, .amount = 10});
  db_.add_expense({.phone_id = consigned, .acquisition_id = 2, .amount = 20});
  // Reads through json_of, so the content type and the form of each reply are checked along the
  // way.
  auto ids = [&](const std::string& target, const char* key = "id") {
    std::vector<std::int64_t> out;
    for (const auto& row : json_of(get(target))) out.push_back(row[key]);
    return out;
  };
  const std::string t = std::to_string(tagged);
  EXPECT_EQ(ids("/phones?tab=consigned"), (std::vector<std::int64_t>{consigned}));
  EXPECT_EQ(ids("/phones?search=%20siyah%20"), (std::vector<std::int64_t>{tagged}));
  EXPECT_EQ(ids("/phones?search=+siyah+"), (std::vector<std::int64_t>{tagged}));
  EXPECT_EQ(ids("/phones?tag=12"), (std::vector<std::int64_t>{tagged}));
  EXPECT_EQ(ids("/expenses?phoneId=%2B" + t), (std::vector<std::int64_t>{e7}));
  EXPECT_EQ(ids("/expenses?phoneId=+" + t).size(), 2u);  // "+" decodes to a blank: not a number, ignored
  EXPECT_EQ(ids("/warranty?soonOnly=true", "phone_id"), (std::vector<std::int64_t>{soon}));
  EXPECT_EQ(ids("/warranty?soonOnly=TRUE", "phone_id"), (std::vector<std::int64_t>{soon, later}));
  EXPECT_EQ(json_of(get("/insights/recent-activity?limit=%2B1")).size(), 1u);
  // All the events there are: two purchases and two expenses. The phones added without a purchase
  // produce none.
  EXPECT_EQ(json_of(get("/insights/recent-activity?limit=+1")).size(), 4u);  // " 1": unreadable, so 40

  // Unlike the search text, the tab is not trimmed: "%20all" and "+all" both decode to " all" and
  // are refused. An empty value is refused too, and does not mean "all".
  for (const char* bad : {"/phones?tab=IN_STOCK", "/phones?tab=", "/phones?tab=%20all", "/phones?tab=+all"}) {
    const auto response = get(bad);
    EXPECT_EQ(response.status, 400) << bad;
    EXPECT_EQ(response.body, R"({"error":"Gecersiz sekme."})") << bad;
  }
  const auto missing = get("/phones/999999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"Telefon bulunamadi."})");
}

// The cases run in order against one shop and build on each other. The payment needs sale 1 from
// the case before it, and the last two change and then delete expense 1, created by the third
// case. Moving or removing a case can break a later one.
TEST_F(ApiRoutes, WritesAnswerTheirShapesAndAuditOnlyWhatCommitted) {
  const auto phone = stocked();
  const std::string p = std::to_string(phone.phone_id);
  const std::string a = std::to_string(phone.acquisition_id);
  struct Case {
    std::string method, target, body;
    int status;
    std::string reply;  // "*" = the new id's object, checked by key only
    std::string key;
  };
  // Some bodies test what the reader tolerates: unknown keys such as "extra" are ignored, and a
  // payment may be an array with the values in order, here 5000 towards sale 1, which has 500000
  // open. A purchase price of 0 is accepted, although a sale price of 0 is refused.
  const std::vector<Case> cases = {
      {"PATCH", "/phones/" + p + "/tag", R"({"tag":" A-154 "})", 200, R"({"ok":true})", ""},
      {"PATCH", "/phones/" + p + "/imei", R"({"imei1":"356789012345678"})", 200, R"({"ok":true})", ""},
      {"POST", "/expenses", R"({"phoneId":)" + p + R"(,"acquisitionId":)" + a + R"(,"category":" Ekran ","amount":250000})",
       200, "*", "id"},
      {"POST", "/till/manual", R"({"direction":"out","method":"other","amount":100,"category":"Kira","description":null})",
       200, "*", "id"},
      {"POST", "/sales",
       R"({"phoneId":)" + p +
           R"(,"price":1500000,"amountPaid":1000000,"paymentMethod":"cash",)"
           R"("paymentLabel":"Nakit","extra":[1,{"x":2}]})",
       200, "*", "saleId"},
      {"POST", "/payments", "[" + std::string("1") + ", 5000]", 200, R"({"ok":true})", ""},
      {"POST", "/purchases",
       R"({"brandName":"Apple","model":"iPhone 15","cosmeticGrade":"İyi","region":"import",)"
       R"("price":0,"paymentMethod":"cash","paymentLabel":"Nakit"})",
       200, "*", "phoneId"},
      {"PATCH", "/expenses/1", R"({"category":"Batarya","amount":7000})", 200, R"({"ok":true})", ""},
      {"DELETE", "/expenses/1", "", 200, R"({"ok":true})", ""},
  };
  std::int64_t audited = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto response = send(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status) << response.body;
    const Json reply = json_of(response);
    if (c.reply == "*") {
      // The new id cannot be known in advance, so the check is that the object has exactly one
      // member and that it is an integer under the expected key.
      EXPECT_EQ(reply.size(), 1u);
      EXPECT_TRUE(reply[c.key].is_number_integer()) << response.body;
    } else {
      EXPECT_EQ(response.body, c.reply);
    }
    // Checked after every request, so a write that leaves no audit row, or two, is reported at its
    // own case and not in the total.
    EXPECT_EQ(audits(), ++audited);
  }
  // One entry per write in the order of the cases, each with the action, the device id and the
  // peer's address. The device is 1 because it is the first one paired in this database.
  EXPECT_EQ(db_.text("SELECT group_concat(action || ':' || device_id || ':' || ip, ' ') FROM vuredo_audit"),
            "tag:1:192.168.1.20 imei:1:192.168.1.20 expense_add:1:192.168.1.20 till_manual:1:192.168.1.20 "
            "sale:1:192.168.1.20 payment:1:192.168.1.20 purchase:1:192.168.1.20 expense_update:1:192.168.1.20 "
            "expense_delete:1:192.168.1.20");
}

// A rule that is broken is answered with its exact text; a body that cannot be read gets a fixed
// prefix followed by the reader's own description. Either way the request leaves no trace, not
// even an audit row.
TEST_F(ApiRoutes, RefusedWritesAnswer400WithTheirTextAndLeaveNoRow) {
  const auto phone = stocked();
  const auto sold = stocked();
  db_.add_sale({.phone_id = sold.phone_id, .acquisition_id = sold.acquisition_id, .price = 100});
  const std::string p = std::to_string(phone.phone_id);
  // The tail of a sale body, starting with the comma, so that a case can put one or two phoneId
  // members in front of it.
  const std::string sale = R"(,"price":1000,"amountPaid":1000,"paymentMethod":"cash","paymentLabel":"Nakit"})";
  struct Case {
    std::string method, target, body;
    std::string message;  // exact, or a prefix ending in ": "
  };
  // Where a body breaks several rules the expected text fixes which one answers. Acquisition 99
  // does not belong to the phone, yet a blank category or a zero amount is named first. The update
  // of expense 1, which does not exist here, answers for its empty category too. An array has to
  // hold all its values: four of the five for a till entry are refused, even though the fifth may
  // be null.
  const std::vector<Case> cases = {
      {"POST", "/sales", R"({"phoneId":)" + std::to_string(sold.phone_id) + sale, "Bu telefon stokta değil; satılamaz."},
      {"POST", "/sales", R"({"phoneId":)" + p + R"(,"price":0,"amountPaid":1,"paymentMethod":"cash","paymentLabel":"N"})",
       "Satış fiyatı sıfırdan büyük olmalıdır."},
      {"POST", "/sales",
       R"({"phoneId":)" + p + R"(,"price":1500.5,"amountPaid":1,"paymentMethod":"cash","paymentLabel":"N"})",
       "Istek bicimi gecersiz: "},
      {"POST", "/sales", R"({"phoneId":)" + p + R"(,"phoneId":)" + p + sale, "Istek bicimi gecersiz: "},
      {"POST", "/payments", R"({"saleId": 7})", "Istek bicimi gecersiz: "},
      {"POST", "/payments", R"({"saleId": 1, "amount": 0})", "Ödeme tutarı sıfırdan büyük olmalıdır."},
      {"POST", "/payments", R"("saleId")", "Istek bicimi gecersiz: "},
      {"POST", "/expenses", R"({"phoneId":)" + p + R"(,"category":"Ekran","amount":1})", "Istek bicimi gecersiz: "},
      {"POST", "/expenses", R"({"phoneId":)" + p + R"(,"acquisitionId":99,"category":"  ","amount":1})",
       "Masraf adi zorunludur."},
      {"POST", "/expenses", R"({"phoneId":)" + p + R"(,"acquisitionId":99,"category":"Ekran","amount":0})",
       "Tutar sifirdan buyuk olmalidir."},
      {"POST", "/expenses", R"({"phoneId":)" + p + R"(,"acquisitionId":99,"category":"Ekran","amount":5})",
       "Alis kaydi bu telefona ait degil."},
      {"PATCH", "/expenses/1", R"({"category":"","amount":5})", "Masraf adi zorunludur."},
      {"POST", "/till/manual", R"({"direction":"IN","method":"cash","amount":1,"category":"K"})", "Gecersiz hareket yonu."},
      {"POST", "/till/manual", R"(["in","credit_card",1,"K",null])", "Gecersiz odeme yontemi."},
      {"POST", "/till/manual", R"(["in","cash",1,"K"])", "Istek bicimi gecersiz: "},
      {"POST", "/till/manual", "{\"direction\":\"in\",\"method\":\"cash\",\"amount\":1,\"category\":\"\xff\"}",
       "Istek bicimi gecersiz: "},
      {"PATCH", "/phones/" + p + "/tag", R"({"tag":5})", "Istek bicimi gecersiz: "},
      {"PATCH", "/phones/" + p + "/tag", "", "Istek bicimi gecersiz: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    // The sum of the four row counts stands for the state before the request. It is read again for
    // each case, so that a case which did write does not make the following ones fail as well.
    const auto before = db_.scalar(
        "SELECT (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM till_entries) + "
        "(SELECT COUNT(*) FROM expenses) + (SELECT COUNT(*) FROM vuredo_audit)");
    const auto response = send(c.method, c.target, c.body);
    EXPECT_EQ(response.status, 400);
    const std::string message = json_of(response).value("error", "");
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      // The prefix alone would not tell the client what was wrong with the body, so something has
      // to follow it.
      EXPECT_GT(message.size(), c.message.size()) << "the reader's description is missing";
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(db_.scalar("SELECT (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM till_entries) + "
                         "(SELECT COUNT(*) FROM expenses) + (SELECT COUNT(*) FROM vuredo_audit)"),
              before);
  }
  // The row counts cannot show a changed column, so the tag is read directly. It is still NULL
  // after both refused updates.
  EXPECT_EQ(db_.text("SELECT etiket_numarasi FROM phones WHERE id = " + p), std::nullopt);
}

// The steps around a write come in a fixed order; each case breaks one step and everything after
// it, so only that step may answer.
TEST_F(ApiRoutes, WriteStepsDeviceThenBodyThenChecksThenPoolThenWork) {
  // The handlers are called directly here. Through the router a request without a device would not
  // reach them, and the first step could not be tested.
  const auto& http = request("POST", "/api/v1/x");
  auto with_body = [&](std::string body) {
    auto r = http;
    r.body = std::move(body);
    return r;
  };
  shell::App bare;
  // An empty registry stands for an app that has not opened its database yet. The handler's state
  // is copied and only its pools are replaced, so nothing else differs between the two states.
  bare.manage(std::make_shared<db::PoolRegistry>());
  auto unloaded = state_;
  unloaded.pools = bare.state<db::PoolRegistry>();
  const server::api::Device device{device_, "Telefonum"};
  using Handler = server::api::Handler;
  struct Case {
    const char* name;
    Handler handler;
    std::string body;
    bool with_device;
    const server::api::ApiState* state;
    int status;
    std::string message;
  };
  const std::string k503 = "Uygulama henuz hazir degil, birkac saniye sonra tekrar deneyin.";
  // In the first case the device, the body and the pool are all wrong, and the missing device
  // answers. Two kinds of checks sit on either side of the pool: those of the handler, such as a
  // blank category, answer 400 even without a database, while those of the operation, such as a
  // zero payment, come after it. That is why the same payment body gives 503 with the unloaded
  // state and 400 with the loaded one.
  const std::vector<Case> cases = {
      {"no device before a broken body", server::api::create_sale, "{", false, &unloaded, 500, "Cihaz baglami yok."},
      {"no device on a delete", server::api::delete_expense, "", false, &state_, 500, "Cihaz baglami yok."},
      {"no device on a tag", server::api::update_tag, "{}", false, &state_, 500, "Cihaz baglami yok."},
      {"broken body before the pool", server::api::create_payment, "[1", true, &unloaded, 400, "Istek bicimi gecersiz: *"},
      {"own check before the pool", server::api::create_expense,
       R"({"phoneId":1,"acquisitionId":1,"category":" ","amount":1})", true, &unloaded, 400, "Masraf adi zorunludur."},
      {"till check before the pool", server::api::create_till_entry,
       R"({"direction":"in","method":"card","amount":1,"category":""})", true, &unloaded, 400, "Gecersiz odeme yontemi."},
      {"pool before the operation's own check", server::api::create_payment, R"({"saleId":7,"amount":0})", true, &unloaded,
       503, k503},
      {"pool before the tag operation", server::api::update_tag, R"({"tag":null})", true, &unloaded, 503, k503},
      {"pool before a delete", server::api::delete_expense, "", true, &unloaded, 503, k503},
      {"the operation last", server::api::create_payment, R"({"saleId":7,"amount":0})", true, &state_, 400,
       "Ödeme tutarı sıfırdan büyük olmalıdır."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = with_body(c.body);
    ApiRequest api_request{r, std::int64_t{1}, {}, std::nullopt};
    if (c.with_device) api_request.device = device;
    auto reply = c.handler(*c.state, api_request);
    ASSERT_TRUE(reply.is_error());
    EXPECT_EQ(reply.error()->status, c.status);
    // A trailing "*" marks a prefix, used where the rest of the message is the JSON reader's own
    // text. It is cut off before the comparison.
    if (c.message.ends_with("*")) {
      EXPECT_TRUE(reply.error()->message.starts_with(c.message.substr(0, c.message.size() - 1))) << reply.error()->message;
    } else {
      EXPECT_EQ(reply.error()->message, c.message);
    }
  }
  // This body is also broken JSON, so the separate text shows that the flag for a partly received
  // body is looked at before parsing. Otherwise a dropped connection would be reported as a
  // mistake in the request.
  auto cut = with_body("{\"saleId\":1,");
  cut.body_incomplete = true;
  ApiRequest cut_request{cut, std::nullopt, {}, device};
  auto reply = server::api::create_payment(state_, cut_request);
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.error()->message, "Istek govdesi okunamadi.");
  EXPECT_EQ(audits(), 0);
}

// Reads look for the database first, the reverse of the writes, which read their body before it.
// The tab "NOPE" would be a 400 in a loaded shop, so a 503 here proves that the query has not been
// judged yet. The client is told to come back later and not that its request is wrong.
TEST_F(ApiRoutes, ReadsAnswer503BeforeAnyQueryRule) {
  shell::App bare;
  bare.manage(std::make_shared<db::PoolRegistry>());
  auto unloaded = state_;
  unloaded.pools = bare.state<db::PoolRegistry>();
  const auto r = request("GET", "/api/v1/phones");
  const server::api::Handler reads[] = {server::api::list_phones, server::api::recent_activity, server::api::warranty,
                                        server::api::dashboard,   server::api::get_phone,       server::api::list_brands};
  for (const auto handler : reads) {
    ApiRequest api_request{r, std::int64_t{1}, {{"tab", "NOPE"}, {"limit", "x"}}, server::api::Device{1, "T"}};
    auto reply = handler(unloaded, api_request);
    ASSERT_TRUE(reply.is_error());
    EXPECT_EQ(reply.error()->status, 503);
  }
}

// The address is kept as the server saw it, including the IPv6 form. A request without a peer
// address is still carried out and audited, with a fixed word in place of the address.
TEST_F(ApiRoutes, AuditRowsNameThePeerOrBilinmiyor) {
  const auto phone = stocked();
  auto r = authorized("PATCH", "/api/v1/phones/" + std::to_string(phone.phone_id) + "/tag", kToken, "fd12::1");
  r.body = R"({"tag":"Z"})";
  EXPECT_EQ(serve(r).status, 200);
  const server::api::Device device{device_, "Telefonum"};
  // The empty third argument leaves out the peer. The handler is called directly because this
  // request carries no token and would not get past authorization.
  auto bare = request("PATCH", "/x", "");
  bare.body = R"({"tag":"Y"})";
  ApiRequest no_peer{bare, phone.phone_id, {}, device};
  EXPECT_FALSE(server::api::update_tag(state_, no_peer).is_error());
  EXPECT_EQ(db_.text("SELECT group_concat(ip, ' ') FROM vuredo_audit"), "fd12::1 bilinmiyor");
}

}  // namespace
}  // namespace server_test
