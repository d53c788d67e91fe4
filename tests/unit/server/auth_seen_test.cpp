// The last-seen write of device authentication: made when it changes the row, skipped when the
// row already holds this second and this address, and skipped while another writer holds the
// database, so a client's reads never queue for the write lock.
#include <gtest/gtest.h>

#include <chrono>

#include "frame_fixture.h"
#include "server/auth/auth.h"

namespace server_test {
namespace {

class AuthSeenTest : public FrameTest {
 protected:
  std::optional<std::string> column(std::string_view name, std::int64_t id) {
    return db_.text("SELECT " + std::string(name) + " FROM paired_devices WHERE id = " + std::to_string(id));
  }
};

// The same second from the same address needs no write, so it must not wait for the write lock:
// with a writer holding it, the request answers at once instead of after the 5 s busy timeout.
// Nor does a write that is due while another writer holds the lock: it is skipped, and the next
// request brings the row up to date. Every other request brings the row up to date.
TEST_F(AuthSeenTest, WritesOnlyWhatChangesTheRowAndNeverWaitsForTheLock) {
  const auto id = pair_device("Telefon", "tok");
  struct Case {
    std::string name;
    std::optional<std::string> stored_time;  // SQL for last_seen_at before the request; none: NULL
    std::optional<std::string> stored_ip;
    std::string ip;
    bool locked;  // another writer holds the database's write lock meanwhile
    bool writes;  // the row is brought up to date
  };
  const std::vector<Case> cases = {
      {"never seen", std::nullopt, std::nullopt, "10.0.0.5", false, true},
      {"seen this second from this address", "datetime('now','localtime')", "10.0.0.5", "10.0.0.5", true, false},
      {"seen this second from another address", "datetime('now','localtime')", "10.0.0.5", "10.0.0.6", false, true},
      {"seen earlier from this address", "datetime('now','localtime','-1 seconds')", "10.0.0.5", "10.0.0.5", false, true},
      {"seen this second, address unknown", "datetime('now','localtime')", std::nullopt, "10.0.0.5", false, true},
      {"never seen, the database locked for writing", std::nullopt, std::nullopt, "10.0.0.5", true, false},
      {"seen earlier, the database locked for writing", "datetime('now','localtime','-1 seconds')", "10.0.0.5", "10.0.0.6",
       true, false},
  };
  auto pool = db_.pool();
  auto writer = db::Connection::open(db_.db_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A second that turns between the setup and the request changes what "this second" is: try again.
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 5) << "the clock turned a second in every attempt, or every request waited for the lock";
      const auto second = db_.local_time();
      db_.exec("UPDATE paired_devices SET last_seen_at = " + c.stored_time.value_or("NULL") +
               ", last_ip = " + (c.stored_ip ? "'" + *c.stored_ip + "'" : "NULL") + " WHERE id = " + std::to_string(id));
      const auto time_before = column("last_seen_at", id);
      const auto ip_before = column("last_ip", id);
      if (c.locked) writer.exec("BEGIN IMMEDIATE");
      const auto began = std::chrono::steady_clock::now();
      const auto device = server::auth::authenticate(pool, "tok", c.ip);
      const auto waited = std::chrono::steady_clock::now() - began;
      if (c.locked) writer.exec("COMMIT");
      // Once the second has turned, the request rightly had something to write, and waited for it.
      if (db_.local_time() != second) continue;
      if (c.locked) {
        ASSERT_LT(waited, std::chrono::seconds(1)) << "waited for the write lock";
      }
      ASSERT_TRUE(device.has_value());
      EXPECT_EQ(*device, (server::api::Device{id, "Telefon"}));
      EXPECT_EQ(column("last_seen_at", id), c.writes ? std::optional<std::string>(second) : time_before);
      EXPECT_EQ(column("last_ip", id), c.writes ? std::optional<std::string>(c.ip) : ip_before);
      break;
    }
  }
  // The lock let go, the next request brings the row up to date.
  const auto second = db_.local_time();
  ASSERT_TRUE(server::auth::authenticate(pool, "tok", "10.0.0.7").has_value());
  EXPECT_EQ(column("last_ip", id), "10.0.0.7");
  EXPECT_GE(column("last_seen_at", id).value_or(""), second);
}

}  // namespace
}  // namespace server_test
