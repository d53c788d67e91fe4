/*
 * Wires a database, an application and a server manager together in the test's own process.
 * Construction only prepares them; the server runs from start() until the destructor or a stop
 * command. Limits therefore have to be set before the start, and the port is known only after it.
 */
#include "server/real_server_fixture.h"

#include <random>
#include <thread>

#include "app/server_host.h"
#include "server/auth/auth.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"

namespace server_test {

RealServerTest::RealServerTest() {
  // The fixture owns the registry; the application only borrows it.
  app_.manage(std::shared_ptr<db::PoolRegistry>(&db_.registry(), [](db::PoolRegistry*) {}));
  // The offset is read at each call, so moving the clock also reaches a server that already runs.
  // The generator sits behind a shared_ptr, so copies of the lambda draw from one sequence.
  auto pairing = std::make_shared<server::auth::PairingState>(
      [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(clock_offset_ms_.load()); },
      [random = std::make_shared<std::mt19937>(std::random_device{}())] {
        return static_cast<std::uint32_t>((*random)());
      });
  app_.manage(server::ServerManager::create(std::move(pairing)));
  server::set_advertiser_factory([] { return std::unique_ptr<server::net::MdnsAdvertiser>(); });
}

// Runs before the members are destroyed: the pairing clock reads clock_offset_ms_ through `this`.
RealServerTest::~RealServerTest() { server::stop_command(app::server_host(app_)); }

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is looked at before the time, so one that already holds succeeds even with a
  // zero limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void RealServerTest::start() {
  port_ = free_port();
  auto started = server::start_command(app::server_host(app_), port_);
  // A failed ASSERT leaves only start(); the calling test goes on.
  ASSERT_TRUE(started.ok()) << started.error();
}

void RealServerTest::start(const server::http::Limits& limits) {
  app_.state<server::ServerManager>()->set_limits(limits);
  start();
}

std::shared_ptr<server::http::Listener> RealServerTest::listener() {
  auto manager = app_.state<server::ServerManager>();
  // Held until the returned shared_ptr is made, which then keeps the listener alive without the
  // lock.
  std::lock_guard lock(manager->running_mutex());
  EXPECT_TRUE(manager->running()) << "no server runs";
  return manager->running() ? manager->running()->listener : nullptr;
}

std::string RealServerTest::token_for_new_device() {
  auto connection = db_.connection();
  auto insert = connection->prepare("INSERT INTO paired_devices (name, token_hash) VALUES ('Deneme', ?1)");
  // The row gets the hash, the header line the plain token.
  insert.bind(1, server::auth::hash_token("gizli-anahtar")).run();
  return bearer("gizli-anahtar");
}

app::Entry RealServerTest::command_entry(std::string_view name) {
  for (auto entries : {app::trade_entries(), app::server_entries(), app::pairing_entries()}) {
    for (auto& entry : entries) {
      if (entry.name == name) return entry;
    }
  }
  ADD_FAILURE() << "no desktop command " << name;
  return {std::string(name), app::Runs::Sync,
          [](shell::App&, const app::ArgReader&) -> util::Result<shell::Json> { return util::fail("no such command"); }};
}

util::Result<shell::Json> RealServerTest::command(std::string_view name, const shell::Json& payload) {
  const auto entry = command_entry(name);
  const app::ArgReader args(name, payload);
  return entry.body(app_, args);
}

}  // namespace server_test
