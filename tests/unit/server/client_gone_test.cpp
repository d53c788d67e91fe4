// A client that closes its connection while its write waits on the database (the desk holds the
// write lock, as another program may) is told nothing, so nothing of it is booked: the write that
// was running is rolled back when it commits, and those still waiting behind it (pipelined in the
// same write, HTTP/1.1) never start. Every connection goes to loopback.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "server/h2_client.h"
#include "server/raw_http1.h"
#include "server/real_server_fixture.h"
#include "support/log_capture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

std::string till_entry(int n) {
  return R"({"direction":"out","method":"cash","amount":100,"category":"Giden-)" + std::to_string(n) + R"("})";
}

class ClientGone : public RealServerTest {};

TEST_F(ClientGone, WritesOfAClientThatClosedBeforeItsAnswerAreNotBooked) {
  struct Case {
    std::string name;
    bool h2;
    int writes;  // in one write of the client's, one after another (HTTP/1.1 pipelining)
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1, one write", false, 1},
      {"HTTP/1.1, three writes pipelined", false, 3},
      {"HTTP/2, one write", true, 1},
  };
  const test_support::LogCapture log(db_.home());
  start();
  const auto auth = token_for_new_device();
  auto server = listener();
  const auto post = [&](int n) {
    const auto body = till_entry(n);
    return "POST /api/v1/till/manual HTTP/1.1\r\nHost: x\r\n" + auth +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  {
    // A client that stays is answered, and its write booked.
    RawHttp1 stays(port_);
    ASSERT_FALSE(stays.handshake());
    stays.send(post(0));
    const auto reply = stays.reply();
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 2")) << reply;
    ASSERT_EQ(db_.count("till_entries"), 1);
    db_.exec("DELETE FROM till_entries");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      // The phone was seen a moment ago (it polls), so its admissions have nothing to record and
      // its writes reach their handlers, which wait on the desk.
      db_.exec("UPDATE paired_devices SET last_seen_at = datetime('now','localtime'), last_ip = '127.0.0.1'");
      auto desk = db::Connection::open(db_.db_file());
      desk.exec("BEGIN IMMEDIATE");
      const auto started = server->handlers_started();
      std::unique_ptr<RawHttp1> h1;
      std::unique_ptr<H2Connection> h2;
      if (c.h2) {
        h2 = std::make_unique<H2Connection>(port_);
        h2->request("POST", "/api/v1/till/manual", {header_field(auth)}, till_entry(0));
        ASSERT_TRUE(h2->pump([&] { return server->handlers_started() > started; }, 5s));
      } else {
        h1 = std::make_unique<RawHttp1>(port_);
        ASSERT_FALSE(h1->handshake());
        std::string requests;
        for (int n = 0; n < c.writes; ++n) requests += post(n);
        h1->send(requests);
        ASSERT_TRUE(wait_for([&] { return server->handlers_started() > started; }, 5s));
      }
      // The first write's handler holds a thread and waits on the desk; its client goes, and the
      // server closes the connection once it sees that.
      bool closed = false;
      if (h2) {
        h2->half_close();
        closed = h2->pump([&] { return h2->ended(); }, 2s);
      } else {
        h1->stream.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_send);
        pollfd readable{h1->stream.next_layer().native_handle(), POLLIN, 0};
        closed = ::poll(&readable, 1, 2000) > 0 && h1->until_closed().empty();
      }
      EXPECT_TRUE(closed) << "the close was not seen";
      desk.exec("COMMIT");
      EXPECT_TRUE(wait_for([&] { return server->handlers_ended() == server->handlers_started(); }, 6s))
          << "a handler never ended";
      EXPECT_EQ(db_.count("till_entries"), 0);
      db_.exec("DELETE FROM till_entries");
    }
  }
  // The requests of a closed client keep its address: none is taken for an outsider's.
  EXPECT_EQ(log.lines().find("Yerel ag disindan erisim reddedildi"), std::string::npos) << log.lines();
}

}  // namespace
}  // namespace server_test
