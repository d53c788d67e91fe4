// Two collections of one open balance at the same moment: the desk's collection command, as the
// window dispatches it onto the shell's runtime, and two phones posting to /api/v1/payments over
// their own HTTP/2 connections. Whatever order the three meet the database in, the sale is never
// paid beyond its price and the till holds exactly the collections that were answered as done.
#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <random>
#include <thread>

#include "app/command_table.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

constexpr std::int64_t kPrice = 10000;

class PaymentRace : public RealServerTest {
 protected:
  PaymentRace() { app_.set_command_handler(app::command_table()); }

  // A sold phone whose buyer has paid `paid` of kPrice at the till; the sale's id.
  std::int64_t open_sale(std::int64_t paid, std::int64_t buyer) {
    const auto phone = db_.buy({}, 7000);
    return db_.add_sale({.phone_id = phone.phone_id,
                         .acquisition_id = phone.acquisition_id,
                         .price = kPrice,
                         .amount_paid = paid,
                         .contact_id = buyer});
  }

  // The desk's collection through the bridge's dispatch; the future holds whether it was done.
  std::future<bool> collect_at_the_desk(std::int64_t sale, std::int64_t amount) {
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    app_.dispatch({"record_payment", shell::Json{{"saleId", sale}, {"amount", amount}},
                   shell::Responder([done](util::Result<shell::Json> reply) { done->set_value(reply.ok()); })});
    return answer;
  }
};

TEST_F(PaymentRace, DeskAndTwoPhonesNeverCollectMoreThanIsOwed) {
  start();
  const auto auth = token_for_new_device();
  const auto buyer = db_.add_contact({.type = "customer", .full_name = "Ayşe"});
  HttpsClient phone_a(port_), phone_b(port_);
  for (auto* phone : {&phone_a, &phone_b}) {
    ASSERT_EQ(phone->fetch("/api/v1/ping", {.http2 = true, .headers = {auth}}).status, 200);
  }
  const auto collect_by_phone = [&](HttpsClient& phone, std::int64_t sale, std::int64_t amount) {
    const auto reply = phone.fetch("/api/v1/payments", {.http2 = true,
                                                        .method = "POST",
                                                        .headers = {auth, "Content-Type: application/json"},
                                                        .body = R"({"saleId":)" + std::to_string(sale) + R"(,"amount":)" +
                                                                std::to_string(amount) + "}"});
    EXPECT_TRUE(reply.status == 200 || reply.status == 400) << reply.status << " " << reply.body;
    return reply.status == 200;
  };

  std::mt19937 random(20);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Owed: 1 to 6 000 kuruş; each asks for a share of it, so one, two or all three fit.
    const std::int64_t paid = kPrice - std::uniform_int_distribution<std::int64_t>(1, 6000)(random);
    const std::int64_t owed = kPrice - paid;
    std::uniform_int_distribution<std::int64_t> share(1, owed);
    const std::int64_t amounts[3] = {share(random), share(random), share(random)};
    const auto sale = open_sale(paid, buyer);
    const auto id = std::to_string(sale);

    std::barrier together(3);
    bool done[3] = {false, false, false};
    std::thread a([&] {
      together.arrive_and_wait();
      done[1] = collect_by_phone(phone_a, sale, amounts[1]);
    });
    std::thread b([&] {
      together.arrive_and_wait();
      done[2] = collect_by_phone(phone_b, sale, amounts[2]);
    });
    together.arrive_and_wait();
    auto desk = collect_at_the_desk(sale, amounts[0]);
    ASSERT_EQ(desk.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    done[0] = desk.get();
    a.join();
    b.join();

    std::int64_t collected = 0;
    std::int64_t collections = 0;
    for (int i = 0; i < 3; ++i) {
      if (!done[i]) continue;
      collected += amounts[i];
      ++collections;
    }
    EXPECT_GE(collections, 1) << "the first to arrive always fits";
    EXPECT_LE(paid + collected, kPrice);
    EXPECT_EQ(db_.scalar("SELECT amount_paid FROM sales WHERE id = " + id), paid + collected);
    EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM till_entries WHERE ref_type = 'sale' AND ref_id = " + id), collections);
    EXPECT_EQ(db_.scalar("SELECT COALESCE(SUM(amount), 0) FROM till_entries WHERE ref_type = 'sale' AND ref_id = " + id),
              collected);
    EXPECT_EQ(
        db_.scalar("SELECT COALESCE(SUM(credit), 0) FROM ledger_entries WHERE ref_type = 'payment' AND ref_id = " + id),
        collected);
    EXPECT_EQ(db_.scalar("SELECT COUNT(*) FROM vuredo_audit WHERE action = 'payment' AND entity_id = " + id),
              (done[1] ? 1 : 0) + (done[2] ? 1 : 0));
  }
}

}  // namespace
}  // namespace server_test
