// Two things a phone on the shop's network can do to the API at once: sell the same phone as
// everyone else (and as the desk), and send bodies that are not what any endpoint reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <random>
#include <thread>

#include "app/command_table.h"
#include "server/frame_fixture.h"

namespace server_test {
namespace {

using server::http::Response;

constexpr std::string_view kToken = "yarisan-telefon";

class ApiUnderLoad : public FrameTest {
 protected:
  void SetUp() override { pair_device("Telefon", kToken); }

  Response send(std::string method, const std::string& target, std::string body) const {
    auto r = authorized(std::move(method), "/api/v1" + target, kToken);
    r.content_length = body.size();
    r.body = std::move(body);
    return serve(r);
  }

  // Rows of every table a write can touch, to show that a refused write left nothing.
  std::map<std::string, std::int64_t> counts() {
    std::map<std::string, std::int64_t> out;
    for (const char* table : {"brands", "phones", "contacts", "acquisitions", "sales", "phone_checks",
                              "ledger_entries", "till_entries", "expenses", "vuredo_audit"}) {
      out[table] = db_.count(table);
    }
    return out;
  }
};

// Twenty API clients and the desk's own command sell one phone at the same moment: one sale
// lands, everyone else hears that the phone is no longer in stock, and the till and the ledger
// carry that one sale only.
TEST_F(ApiUnderLoad, OnePhoneSoldByTwentyClientsAndTheDeskSellsOnce) {
  const std::int64_t customer_rows_per_sale = 2;
  const auto phone = db_.buy({}, 1000000);
  const std::string body = R"({"phoneId":)" + std::to_string(phone.phone_id) +
                           R"(,"price":1500000,"amountPaid":1500000,"paymentMethod":"cash","paymentLabel":"Nakit",)"
                           R"("customerName":"Ayşe Yılmaz"})";
  const auto desk = [&] {
    for (auto& entry : app::trade_entries()) {
      if (entry.name == "save_sale") return entry;
    }
    throw std::logic_error("no save_sale command");
  }();

  constexpr int kClients = 20;
  std::vector<Response> replies(kClients);
  util::Result<shell::Json> desk_reply = util::fail("not run");
  std::barrier start(kClients + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = send("POST", "/sales", body);
    });
  }
  threads.emplace_back([&] {
    const shell::Json payload{{"args", shell::Json::parse(body)}};
    const app::ArgReader args("save_sale", payload);
    start.arrive_and_wait();
    desk_reply = desk.body(app_, args);
  });
  for (auto& t : threads) t.join();

  int sold = desk_reply.ok() ? 1 : 0;
  if (!desk_reply.ok()) {
    EXPECT_EQ(desk_reply.error(), "Bu telefon stokta değil; satılamaz.");
  }
  for (const auto& reply : replies) {
    if (reply.status == 200) {
      ++sold;
      continue;
    }
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":"Bu telefon stokta değil; satılamaz."})");
  }
  EXPECT_EQ(sold, 1);
  EXPECT_EQ(db_.count("sales"), 1);
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type = 'sale'"), 1);
  EXPECT_EQ(db_.count("ledger_entries"), customer_rows_per_sale);
  EXPECT_EQ(db_.count("contacts"), 1);
  EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM vuredo_audit WHERE action = 'sale'"), desk_reply.ok() ? 0 : 1);
}

// A small generator of bodies that no endpoint accepts, each kind of fault a client could send.
class BadBodies {
 public:
  explicit BadBodies(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    switch (pick(9)) {
      case 0: return random_value(0);
      case 1: return duplicate_keys();
      case 2: return R"({"phoneId":1,"saleId":1,"price":)" + fraction() + R"(,"amount":)" + fraction() + "}";
      case 3: return R"({"saleId":9223372036854775808,"amount":1,"phoneId":9223372036854775808})";
      case 4: return std::string(200 + pick(300), '[') + std::string(200, ']');
      case 5: return invalid_utf8();
      case 6: return std::string(262144, static_cast<char>('0' + pick(10)));
      case 7: return truncated();
      default: return R"({"saleId":-9223372036854775809,"amount":1e3,"direction":"in","category":null})";
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string key() {
    // "category" is left out: with it a random object could become a valid expense edit.
    static const char* keys[] = {"phoneId", "saleId", "amount", "price", "direction",
                                 "method", "model", "tag", "x", "", "\\u0000"};
    return keys[pick(std::size(keys))];
  }

  std::string random_value(int depth) {
    switch (depth > 4 ? pick(5) : pick(7)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return std::to_string(static_cast<std::int64_t>(random_()) - 2147483648LL);
      case 3: return fraction();
      case 4: return "\"" + std::string(pick(12), static_cast<char>('a' + pick(26))) + "\"";
      case 5: {
        std::string out = "[";
        for (std::size_t i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + random_value(depth + 1);
        return out + "]";
      }
      default: {
        std::string out = "{";
        for (std::size_t i = 0, n = pick(4); i < n; ++i) {
          out += (i ? ",\"" : "\"") + key() + "\":" + random_value(depth + 1);
        }
        return out + "}";
      }
    }
  }

  std::string fraction() { return std::to_string(pick(100000)) + "." + std::to_string(1 + pick(9)); }

  std::string duplicate_keys() {
    const std::string k = key();
    return "{\"" + k + "\":" + random_value(3) + ",\"" + k + "\":" + random_value(3) + "}";
  }

  std::string invalid_utf8() {
    static const char* bytes[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf5\x80\x80\x80"};
    return std::string(R"({"direction":"in","method":"cash","amount":1,"category":")") + bytes[pick(std::size(bytes))] +
           R"(","phoneId":1,"acquisitionId":1,"saleId":1})";
  }

  std::string truncated() {
    std::string whole = random_value(0) + random_value(0);
    return whole.substr(0, whole.size() / 2) + "{";
  }

  std::mt19937 random_;
};

TEST_F(ApiUnderLoad, BadBodiesAreRefusedAndChangeNothing) {
  const auto phone = db_.buy({}, 1000000);
  db_.add_sale({.phone_id = phone.phone_id, .acquisition_id = phone.acquisition_id, .price = 2000000,
                .amount_paid = 1000000});
  db_.add_expense({.phone_id = phone.phone_id, .acquisition_id = phone.acquisition_id, .amount = 5});
  const std::pair<std::string, std::string> writes[] = {
      {"POST", "/sales"},    {"POST", "/purchases"},  {"POST", "/payments"},
      {"POST", "/expenses"}, {"PATCH", "/expenses/1"}, {"POST", "/till/manual"},
  };
  const auto before = counts();
  BadBodies bodies(20261216);
  for (int round = 0; round < 60; ++round) {
    for (const auto& [method, target] : writes) {
      const std::string body = bodies.next();
      const auto response = send(method, target, body);
      EXPECT_TRUE(response.status == 400 || response.status == 413)
          << method << " " << target << " " << response.status << " " << response.body << " <- " << body.substr(0, 200);
    }
  }
  // Past the limit by its declared length: refused before any handler.
  auto over = authorized("POST", "/api/v1/sales", kToken);
  over.content_length = 262145;
  EXPECT_EQ(serve(over).status, 413);
  EXPECT_EQ(counts(), before);
}

}  // namespace
}  // namespace server_test
