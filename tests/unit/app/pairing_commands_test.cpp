// The pairing and device commands as the command table runs them, over an application whose
// registry holds the shop's pool (loaded) or not yet (the interface has not loaded the database).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/command_table.h"
#include "paths/temp_home.h"
#include "server/net/net.h"
#include "server/server.h"
#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace {

using shell::Json;

// Runs the bodies of the pairing entries directly on the test's thread. The run mode is therefore
// only compared, never acted on, and an exception from a body would reach the test instead of
// becoming a reply.
class PairingCommands : public ::testing::Test {
 protected:
  // The test keeps its own pointers to the registry and the manager it hands to the application,
  // so it can prepare and inspect the state the commands work on.
  PairingCommands() {
    app.manage(registry);
    app.manage(manager);
    for (auto& entry : app::pairing_entries()) entries.push_back(std::move(entry));
  }

  // Until this is called the registry has no pool for the shop, and the device commands answer
  // that the database is not loaded.
  void load() { registry->insert(std::string(test_support::kShopUrl), db.pool()); }

  // The pointer leads into entries, which must not change while it is in use; the constructor
  // alone fills it.
  const app::Entry* entry(const std::string& command) const {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const app::Entry& e) { return e.name == command; });
    return found == entries.end() ? nullptr : &*found;
  }

  // The reply as text: its JSON, or "failure: " and the message.
  std::string call(const std::string& command, const Json& payload = Json::object()) {
    const auto* found = entry(command);
    // A missing command becomes a text that matches no expected reply, rather than a null pointer
    // used below.
    if (!found) return "no entry " + command;
    app::ArgReader reader(command, payload);
    auto reply = found->body(app, reader);
    return reply ? reply->dump() : "failure: " + reply.error();
  }

  // Declared first and so destroyed last, after the registry that was given its pool.
  test_support::ShopDb db;
  std::shared_ptr<db::PoolRegistry> registry = std::make_shared<db::PoolRegistry>();
  std::shared_ptr<server::ServerManager> manager = server::ServerManager::create();
  shell::App app;
  std::vector<app::Entry> entries;
};

TEST_F(PairingCommands, HowEachCommandRuns) {
  const std::pair<const char*, app::Runs> cases[] = {
      {"server_new_pairing", app::Runs::Sync},   {"server_cancel_pairing", app::Runs::Sync},
      {"server_list_devices", app::Runs::Async}, {"server_revoke_device", app::Runs::Async},
      {"server_audit_log", app::Runs::Async},
  };
  for (auto [name, runs] : cases) {
    const auto* found = entry(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->runs, runs) << name;
  }
}

TEST_F(PairingCommands, CancelDropsThePendingPinWithoutAServer) {
  // Issued straight from the manager, because the command would refuse without a running server.
  const auto pin = manager->pairing()->issue().code;
  EXPECT_EQ(call("server_cancel_pairing"), "null");
  EXPECT_FALSE(manager->pairing()->pending());
  EXPECT_EQ(call("server_cancel_pairing"), "null");  // nothing pending: still null
  // consume() gives a value when it refuses a PIN and none when it accepts it, so a value here
  // means the cancelled PIN no longer works.
  ASSERT_TRUE(manager->pairing()->consume(pin).has_value());
}

TEST_F(PairingCommands, NewPairingNeedsARunningServerAndIssuesNothingWithout) {
  EXPECT_EQ(call("server_new_pairing"), "failure: Önce mobil erişimi açın.");
  EXPECT_FALSE(manager->pairing()->pending());
}

TEST_F(PairingCommands, NewPairingGivesThePinItsQrCodeAndThePayload) {
  core_test::ScopedVariable computer("COMPUTERNAME", std::string("DUKKAN"));
  // Only the port and fingerprint are filled in; the test starts no server.
  auto running = std::make_shared<server::RunningServer>();
  running->port = 9443;
  running->fingerprint = "AB:CD:EF";
  manager->running() = running;

  const auto first = Json::parse(call("server_new_pairing"));
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // The order counts too: this is not alphabetical, so the reply has to keep the order in which
  // its keys were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"pin", "expiresInSecs", "qrSvg", "payload"}));
  const std::string pin = first["pin"];
  EXPECT_EQ(pin.size(), 6u);
  EXPECT_EQ(first["expiresInSecs"], 300);
  EXPECT_EQ(std::string(first["qrSvg"]).rfind("<svg ", 0), 0u);

  // Built from this machine's own addresses, so the test holds for any number of them: two give
  // "A","B" and none leaves the list empty.
  std::string hosts;
  for (const auto& address : server::net::local_ipv4_addresses()) {
    hosts += (hosts.empty() ? "\"" : ",\"") + address.to_string() + "\"";
  }
  // The payload is a string holding JSON, not a nested object, and is compared character by
  // character, its keys in alphabetical order. The computer name DUKKAN appears in it in lower
  // case, as kivo-dukkan.local.
  EXPECT_EQ(first["payload"], "{\"fp\":\"AB:CD:EF\",\"hosts\":[" + hosts + "],\"mdns\":\"kivo-dukkan.local\",\"pin\":\"" +
                                  pin + "\",\"port\":9443,\"v\":1}");

  // A second invite replaces the first PIN.
  const auto second = Json::parse(call("server_new_pairing"));
  const std::string second_pin = second["pin"];
  // Two PINs can come out the same by chance, and then trying the first would use up the valid
  // one.
  if (second_pin != pin) {
    ASSERT_TRUE(manager->pairing()->consume(pin).has_value());
  }
  // Accepted even after the refused attempt above, so one wrong PIN does not spend the pending
  // one.
  EXPECT_FALSE(manager->pairing()->consume(second_pin).has_value());
  manager->running() = nullptr;
}

TEST_F(PairingCommands, DeviceCommandsBeforeTheDatabaseIsLoaded) {
  // The device id is a valid one, so the unloaded database is the only thing left to fail on.
  for (const auto& [command, payload] :
       std::vector<std::pair<std::string, Json>>{{"server_list_devices", Json::object()},
                                                 {"server_revoke_device", Json{{"deviceId", 1}}},
                                                 {"server_audit_log", Json::object()}}) {
    EXPECT_EQ(call(command, payload), "failure: Veritabanı yüklü değil") << command;
  }
}

TEST_F(PairingCommands, ArgumentsOfTheWrongType) {
  // Loaded so that a missing database cannot be what the replies complain about.
  load();
  struct Case {
    std::string command;
    Json payload;
    std::string reply;
  };
  // Nothing is converted: the string "7" is not taken as 7, nor is 2.5 cut down to 2.
  const Case cases[] = {
      {"server_revoke_device", Json::object(),
       "failure: invalid args `deviceId` for command `server_revoke_device`: command server_revoke_device missing "
       "required key deviceId"},
      {"server_revoke_device", Json{{"deviceId", "7"}},
       "failure: invalid args `deviceId` for command `server_revoke_device`: invalid type: string \"7\", expected i64"},
      {"server_audit_log", Json{{"limit", 2.5}},
       "failure: invalid args `limit` for command `server_audit_log`: invalid type: floating point `2.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.reply) << c.payload.dump();
}

TEST_F(PairingCommands, ListRevokeAndAuditThroughTheCommands) {
  load();
  EXPECT_EQ(call("server_list_devices"), "[]");
  // In a fresh table the rows get the ids 1 and 2, which the audit rows and the revocation below
  // rely on.
  db.exec(
      "INSERT INTO paired_devices (name, token_hash, platform) VALUES ('Ayşe iPhone', 'aa', 'ios'), ('Tablet', 'bb', NULL)");
  db.exec(
      "INSERT INTO vuredo_audit (device_id, action, entity_id, detail, ip) VALUES (1, 'sale', 5, NULL, '192.168.1.20'),"
      " (2, 'payment', 5, '1500', '192.168.1.21')");
  const auto listed = Json::parse(call("server_list_devices"));
  ASSERT_EQ(listed.size(), 2u);
  // The device inserted last is listed first.
  EXPECT_EQ(listed[0]["name"], "Tablet");
  EXPECT_TRUE(listed[0]["platform"].is_null());
  EXPECT_EQ(listed[0].begin().key(), "created_at");

  EXPECT_EQ(call("server_revoke_device", Json{{"deviceId", 2}}), "null");
  // No device has the id 42, and revoking it still answers null rather than an error.
  EXPECT_EQ(call("server_revoke_device", Json{{"deviceId", 42}}), "null");
  const auto after = Json::parse(call("server_list_devices"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["name"], "Ayşe iPhone");

  // With room for one row the later entry, the payment, is the one returned.
  const auto audit = Json::parse(call("server_audit_log", Json{{"limit", 1}}));
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "payment");
  EXPECT_EQ(audit[0]["device_name"], "Tablet");  // revoked devices keep their names
  // A null limit is accepted, unlike 2.5, and here both rows come back.
  EXPECT_EQ(Json::parse(call("server_audit_log", Json{{"limit", nullptr}})).size(), 2u);
}

}  // namespace
