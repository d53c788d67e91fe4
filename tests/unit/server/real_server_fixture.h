// The real server on a free loopback port over a loaded shop database, with the pieces its tests
// share: a paired device, the desktop's commands by name, and a pairing clock a test can move.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "server/auth/pairing.h"
#include "server/http/listener.h"
#include "server/https_client.h"
#include "shell/shell.h"
#include "support/shop_db.h"

namespace server_test {

// Waits until `done` holds, looking every 5 ms; false when `limit` passes first.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit);

class RealServerTest : public ::testing::Test {
 protected:
  RealServerTest();
  ~RealServerTest() override;

  // Starts the server on a free port, as the desktop's start command does.
  void start();
  // The same with limits of the test's own (short times, small caps).
  void start(const server::http::Limits& limits);
  // The running server's listener; fails the test when none runs.
  std::shared_ptr<server::http::Listener> listener();
  // A paired device "Deneme" with a token of the test's own; answers its Authorization header line.
  std::string token_for_new_device();

  // The desktop command of that name (trade, server and pairing commands); fails the test if none.
  static app::Entry command_entry(std::string_view name);
  // Runs the desktop command `name` with this payload, as the bridge hands it over.
  util::Result<shell::Json> command(std::string_view name, const shell::Json& payload = shell::Json::object());

  // Moves the pairing state's clock forward (it otherwise runs with the steady clock).
  void advance_pairing_clock(std::chrono::milliseconds by) { clock_offset_ms_ += by.count(); }

  test_support::ShopDb db_;
  shell::App app_;
  std::uint16_t port_ = 0;

 private:
  std::atomic<std::int64_t> clock_offset_ms_{0};  // read by the server's threads
};

}  // namespace server_test
