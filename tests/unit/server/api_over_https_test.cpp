// Two things a phone on the shop's network can do to the real server at once: sell the same phone
// as everyone else (and as the desk), and send bodies that are not what any endpoint reads.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <random>
#include <thread>

#include "server/api_fixture.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

constexpr std::string_view kJson = "Content-Type: application/json";

class ApiOverHttps : public RealServerTest {
 protected:
  void SetUp() override {
    start();
    auth_ = token_for_new_device();
  }

  std::string auth_;
};

// Twenty API clients, each on its own connection and half of them over HTTP/2, and the desk's own
// command sell one phone at the same moment: one sale lands, everyone else hears that the phone is
// no longer in stock, and the till and the ledger carry that one sale only.
TEST_F(ApiOverHttps, OnePhoneSoldByTwentyClientsAndTheDeskSellsOnce) {
  const std::int64_t customer_rows_per_sale = 2;  // the debit of the price and the credit of the payment
  const auto phone = db_.buy({}, 1000000);
  const std::string body = R"({"phoneId":)" + std::to_string(phone.phone_id) +
                           R"(,"price":1500000,"amountPaid":1500000,"paymentMethod":"cash","paymentLabel":"Nakit",)"
                           R"("customerName":"Ayşe Yılmaz"})";
  const auto desk = command_entry("save_sale");

  constexpr int kClients = 20;
  std::vector<std::unique_ptr<HttpsClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<HttpsClient>(port_));
    // Connected and authenticated before the start, so that at the barrier only the sale is left.
    const auto ping = clients.back()->fetch("/api/v1/ping", {.http2 = i % 2 == 0, .headers = {auth_}});
    ASSERT_EQ(ping.status, 200) << ping.body;
  }
  std::vector<Fetched> replies(kClients);
  util::Result<shell::Json> desk_reply = util::fail("not run");
  std::barrier start(kClients + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = clients[i]->fetch(
          "/api/v1/sales", {.http2 = i % 2 == 0, .method = "POST", .headers = {auth_, std::string(kJson)}, .body = body});
    });
  }
  threads.emplace_back([&] {
    const shell::Json payload{{"args", shell::Json::parse(body)}};
    const app::ArgReader args("save_sale", payload);
    start.arrive_and_wait();
    desk_reply = desk.body(app_, args);
  });
  for (auto& t : threads) t.join();

  const auto sale_id = db_.scalar("SELECT COALESCE(MAX(id), 0) FROM sales");
  int sold = 0;
  if (desk_reply.ok()) {
    ++sold;
    EXPECT_EQ(*desk_reply, shell::Json(sale_id));
  } else {
    EXPECT_EQ(desk_reply.error(), "Bu telefon stokta değil; satılamaz.");
  }
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const auto& reply = replies[i];
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.version, i % 2 == 0 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
    EXPECT_EQ(reply.content_type, "application/json");
    if (reply.status == 200) {
      ++sold;
      EXPECT_EQ(reply.body, R"({"saleId":)" + std::to_string(sale_id) + "}");
      continue;
    }
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":"Bu telefon stokta değil; satılamaz."})");
  }
  EXPECT_EQ(sold, 1);
  EXPECT_EQ(db_.count("sales"), 1);
  EXPECT_EQ(db_.text("SELECT status FROM phones WHERE id = " + std::to_string(phone.phone_id)), "sold");
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type = 'sale'"), 1);
  EXPECT_EQ(db_.scalar("SELECT COALESCE(SUM(amount), 0) FROM till_entries WHERE ref_type = 'sale'"), 1500000);
  EXPECT_EQ(db_.count("ledger_entries"), customer_rows_per_sale);
  EXPECT_EQ(db_.count("contacts"), 1);
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM vuredo_audit WHERE action = 'sale'"), desk_reply.ok() ? 0 : 1);
}

// One write route and a body it accepts, as members, so that a fault can be put into exactly one
// place of an otherwise good body.
struct WriteRoute {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> members;  // key and its JSON text, in order
  std::string key;   // the member the type faults are aimed at: an integer one where there is one
  std::string text;  // a string member, or "" where the record has none
};

std::string object_text(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) out += (out.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
  return out + "}";
}

// What the fuzzer puts into a body, one kind of fault at a time.
enum class Fault { Random, Truncated, DuplicateKey, Fraction, Beyond64Bits, DeepNesting, InvalidUtf8, Digits, OverLimit };
constexpr Fault kFaults[] = {Fault::Random,      Fault::Truncated,    Fault::DuplicateKey,
                             Fault::Fraction,    Fault::Beyond64Bits, Fault::DeepNesting,
                             Fault::InvalidUtf8, Fault::Digits,       Fault::OverLimit};

std::string_view name_of(Fault fault) {
  switch (fault) {
    case Fault::Random: return "random JSON";
    case Fault::Truncated: return "cut short";
    case Fault::DuplicateKey: return "duplicate key";
    case Fault::Fraction: return "fraction for an integer";
    case Fault::Beyond64Bits: return "beyond 64 bits";
    case Fault::DeepNesting: return "deep nesting";
    case Fault::InvalidUtf8: return "invalid UTF-8";
    case Fault::Digits: return "262 144 digits";
    case Fault::OverLimit: return "declared over the limit";
  }
  return "?";
}

class BadBodies {
 public:
  explicit BadBodies(std::uint32_t seed) : random_(seed) {}

  std::string make(Fault fault, const WriteRoute& route) {
    auto members = route.members;
    auto at = [&](const std::string& key) -> std::string& {
      for (auto& [k, v] : members) {
        if (k == key) return v;
      }
      throw std::logic_error("no member " + key);
    };
    switch (fault) {
      case Fault::Random: return poisoned_random(route);
      case Fault::Truncated: {
        const auto whole = object_text(members);
        return whole.substr(0, 1 + pick(whole.size() - 1));
      }
      case Fault::DuplicateKey: {
        const auto value = at(route.key);
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)), {route.key, value});
        return object_text(members);
      }
      case Fault::Fraction: {
        static const char* written[] = {".5", ".0", "e3", "E+2", ".25e1"};
        at(route.key) = std::to_string(1 + pick(5000)) + written[pick(std::size(written))];
        return object_text(members);
      }
      case Fault::Beyond64Bits: {
        static const char* written[] = {"9223372036854775808", "-9223372036854775809", "18446744073709551616",
                                        "99999999999999999999999"};
        at(route.key) = written[pick(std::size(written))];
        return object_text(members);
      }
      case Fault::DeepNesting: {
        // Past the reader's 128 levels, under a key no record has: only the depth is wrong.
        std::string open, close;
        for (std::size_t i = 0, depth = 129 + pick(400); i < depth; ++i) {
          if (pick(2)) {
            open += "[";
            close = "]" + close;
          } else {
            open += R"({"a":)";
            close = "}" + close;
          }
        }
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)),
                       {"derin", open + "1" + close});
        return object_text(members);
      }
      case Fault::InvalidUtf8: {
        static const char* bytes[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf5\x80\x80\x80", "\xe2\x82"};
        const std::string bad = bytes[pick(std::size(bytes))];
        if (route.text.empty() || pick(3) == 0) {
          members.emplace_back("not" + bad, R"("a")");  // in a key the record does not read
        } else {
          auto& value = at(route.text);
          value.insert(1 + pick(value.size() - 1), bad);
        }
        return object_text(members);
      }
      case Fault::Digits: {
        std::string digits(http_limit, '0');
        digits[0] = static_cast<char>('1' + pick(9));
        for (std::size_t i = 1; i < digits.size(); i += 1 + pick(4096)) digits[i] = static_cast<char>('0' + pick(10));
        return digits;
      }
      case Fault::OverLimit: {
        // A good body, only longer than the limit by white space after it.
        auto body = object_text(members);
        return body + std::string(http_limit + 1 + pick(1000) - body.size(), ' ');
      }
    }
    return {};
  }

  static constexpr std::size_t http_limit = 262144;

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Random JSON that no route accepts: a value of another type than an object, an array whose
  // first element is a container (no record's first field is one), or an object that gives the
  // route's own key a container among random members.
  std::string poisoned_random(const WriteRoute& route) {
    switch (pick(3)) {
      case 0: return random_value(5);  // a scalar at that depth
      case 1: {
        std::string out = "[" + container(1);
        for (std::size_t i = 0, n = pick(6); i < n; ++i) out += "," + random_value(1);
        return out + "]";
      }
      default: {
        std::vector<std::pair<std::string, std::string>> members;
        for (std::size_t i = 0, n = pick(5); i < n; ++i) members.emplace_back(random_key(), random_value(1));
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(pick(members.size() + 1)), {route.key, container(1)});
        return object_text(members);
      }
    }
  }

  std::string random_key() {
    static const char* keys[] = {"phoneId", "saleId", "price",   "direction", "method", "model",
                                 "x",       "",       "\\u0000", "çeşit",     "tag ",   "IMEI1"};
    return keys[pick(std::size(keys))];
  }

  std::string container(int depth) {
    std::string out;
    if (pick(2)) {
      out = "[";
      for (std::size_t i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + random_value(depth + 1);
      return out + "]";
    }
    out = "{";
    for (std::size_t i = 0, n = pick(4); i < n; ++i) {
      out += (i ? ",\"" : "\"") + random_key() + "\":" + random_value(depth + 1);
    }
    return out + "}";
  }

  std::string random_value(int depth) {
    switch (depth > 4 ? pick(5) : pick(7)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return std::to_string(static_cast<std::int64_t>(random_()) - 2147483648LL);
      case 3: return std::to_string(pick(100000)) + "." + std::to_string(1 + pick(9));
      case 4: return "\"" + std::string(pick(12), static_cast<char>('a' + pick(26))) + "\"";
      default: return container(depth);
    }
  }

  std::mt19937 random_;
};

std::uint32_t fuzz_seed() {
  if (const char* given = std::getenv("KIVO_FUZZ_SEED")) return static_cast<std::uint32_t>(std::stoul(given));
  return std::random_device{}();
}

// Every write route gets bodies with one fault each, over both protocols: each is refused with
// 400 (413 for the one declared over the limit), never 500; the server keeps answering; and not a
// row of the database changes. At the end the same bodies without their fault are accepted, so it
// was the fault that each refusal was for.
TEST_F(ApiOverHttps, BadBodiesAreRefusedAndChangeNothing) {
  const auto seed = fuzz_seed();
  SCOPED_TRACE("fuzz seed " + std::to_string(seed) + " (rerun with KIVO_FUZZ_SEED=" + std::to_string(seed) + ")");

  const auto stocked = db_.buy({}, 1000000);
  const auto sold = db_.buy({.imei1 = "356938035643801"}, 1000000);
  const auto sale = db_.add_sale(
      {.phone_id = sold.phone_id, .acquisition_id = sold.acquisition_id, .price = 2000000, .amount_paid = 1000000});
  const auto expense =
      db_.add_expense({.phone_id = stocked.phone_id, .acquisition_id = stocked.acquisition_id, .amount = 5});
  const auto id = [](std::int64_t n) { return std::to_string(n); };
  const std::vector<WriteRoute> routes = {
      {"POST",
       "/api/v1/sales",
       {{"phoneId", id(stocked.phone_id)},
        {"price", "1500000"},
        {"amountPaid", "1500000"},
        {"paymentMethod", R"("cash")"},
        {"paymentLabel", R"("Nakit")"},
        {"customerName", R"("Ayşe Yılmaz")"}},
       "price",
       "customerName"},
      {"POST",
       "/api/v1/purchases",
       {{"brandName", R"("Apple")"},
        {"model", R"("iPhone 13")"},
        {"cosmeticGrade", R"("İyi")"},
        {"region", R"("domestic")"},
        {"price", "900000"},
        {"paymentMethod", R"("cash")"},
        {"paymentLabel", R"("Nakit")"}},
       "price",
       "model"},
      {"POST", "/api/v1/payments", {{"saleId", id(sale)}, {"amount", "5000"}}, "amount", ""},
      {"POST",
       "/api/v1/expenses",
       {{"phoneId", id(stocked.phone_id)},
        {"acquisitionId", id(stocked.acquisition_id)},
        {"category", R"("Ekran")"},
        {"amount", "25000"}},
       "amount",
       "category"},
      {"POST",
       "/api/v1/till/manual",
       {{"direction", R"("out")"},
        {"method", R"("cash")"},
        {"amount", "3000"},
        {"category", R"("Çay")"},
        {"description", R"("öğle")"}},
       "amount",
       "category"},
      {"PATCH", "/api/v1/phones/" + id(stocked.phone_id) + "/tag", {{"tag", R"("A-17")"}}, "tag", "tag"},
      {"PATCH", "/api/v1/phones/" + id(stocked.phone_id) + "/imei", {{"imei1", R"("356938035643809")"}}, "imei1", "imei1"},
      {"PATCH",
       "/api/v1/expenses/" + id(expense),
       {{"category", R"("Batarya")"}, {"amount", "7000"}},
       "amount",
       "category"},
  };

  const auto before_counts = db_.counts(api_test::kApiWriteTables);
  const auto before = db_.snapshot(api_test::kApiWriteTables);
  HttpsClient h1(port_);
  HttpsClient h2(port_);
  BadBodies bodies(seed);
  constexpr int kSamples = 2;  // per fault and route, one over each protocol
  for (const auto fault : kFaults) {
    for (const auto& route : routes) {
      for (int sample = 0; sample < kSamples; ++sample) {
        const bool http2 = sample % 2 == 1;
        const auto body = bodies.make(fault, route);
        SCOPED_TRACE(std::string(name_of(fault)) + ": " + route.method + " " + route.path +
                     (http2 ? " over HTTP/2" : " over HTTP/1.1") + " <- " + body.substr(0, 160));
        const auto got =
            (http2 ? h2 : h1)
                .fetch(route.path,
                       {.http2 = http2, .method = route.method, .headers = {auth_, std::string(kJson)}, .body = body});
        ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
        if (fault == Fault::OverLimit) {
          EXPECT_EQ(got.status, 413) << got.body;
        } else {
          EXPECT_EQ(got.status, 400) << got.body;
          EXPECT_EQ(got.content_type, "application/json");
          EXPECT_TRUE(got.body.starts_with(R"({"error":"Istek bicimi gecersiz: )")) << got.body;
        }
        ASSERT_EQ(db_.counts(api_test::kApiWriteTables), before_counts);
        ASSERT_TRUE(db_.snapshot(api_test::kApiWriteTables) == before) << "a refused write changed a row";
      }
    }
    SCOPED_TRACE(std::string("after the batch of ") + std::string(name_of(fault)));
    for (bool http2 : {false, true}) {
      EXPECT_EQ((http2 ? h2 : h1).fetch("/api/v1/ping", {.http2 = http2, .headers = {auth_}}).status, 200);
    }
  }

  for (const auto& route : routes) {
    SCOPED_TRACE("the good body of " + route.method + " " + route.path);
    const auto got = h1.fetch(route.path, {.method = route.method, .headers = {auth_}, .body = object_text(route.members)});
    EXPECT_EQ(got.status, 200) << got.body;
  }
  EXPECT_EQ(db_.count("vuredo_audit"), static_cast<std::int64_t>(routes.size()));
}

}  // namespace
}  // namespace server_test
