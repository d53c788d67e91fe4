// The desktop's pairing and device commands: withdrawing a PIN, and the paired devices with their
// revocation and the audit log of what they wrote.
#include <mutex>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "server/auth/devices.h"
#include "server/auth/pairing.h"
#include "server/server.h"

namespace app {

namespace {

using shell::Json;

util::Result<Json> server_cancel_pairing(shell::App& app, const ArgReader&) {
  if (auto manager = app.state<server::ServerManager>()) manager->pairing()->clear();
  return Json(nullptr);
}

util::Result<Json> server_list_devices(shell::App& app, const ArgReader&) {
  auto pool = main_pool(app);
  if (!pool) return util::fail(pool.error());
  auto devices = server::auth::list_devices(*pool);
  if (!devices) return util::fail(devices.error());
  return Json(std::move(*devices));
}

util::Result<Json> server_revoke_device(shell::App& app, const ArgReader& args) {
  auto device_id = args.integer("deviceId");
  if (!device_id) return util::fail(device_id.error());
  auto pool = main_pool(app);
  if (!pool) return util::fail(pool.error());
  auto revoked = server::auth::revoke_device(*pool, *device_id);
  if (!revoked) return util::fail(revoked.error());
  return Json(nullptr);
}

util::Result<Json> server_audit_log(shell::App& app, const ArgReader& args) {
  auto limit = args.optional_integer("limit");
  if (!limit) return util::fail(limit.error());
  auto pool = main_pool(app);
  if (!pool) return util::fail(pool.error());
  auto rows = server::auth::audit_log(*pool, *limit);
  if (!rows) return util::fail(rows.error());
  return Json(std::move(*rows));
}

}  // namespace

std::vector<Entry> pairing_entries() {
  return {
      {"server_cancel_pairing", Runs::Sync, server_cancel_pairing},
      {"server_list_devices", Runs::Async, server_list_devices},
      {"server_revoke_device", Runs::Async, server_revoke_device},
      {"server_audit_log", Runs::Async, server_audit_log},
  };
}

}  // namespace app
