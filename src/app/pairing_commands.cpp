// The desktop's pairing and device commands: a new PIN with its QR code, withdrawing it, and the
// paired devices with their revocation and the audit log of what they wrote.
#include <mutex>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "server/auth/devices.h"
#include "server/auth/pairing.h"
#include "server/auth/pairing_invite.h"
#include "server/net/net.h"
#include "server/server.h"

namespace app {

namespace {

using shell::Json;

// The payload carries everything a companion phone needs to reach and trust this server.
server::auth::PairingPayload payload_for(const server::RunningServer& running, std::string pin) {
  server::auth::PairingPayload payload;
  payload.fingerprint = running.fingerprint;
  for (const auto& address : server::net::local_ipv4_addresses()) payload.hosts.push_back(address.to_string());
  payload.mdns = server::net::mdns_host(server::net::label());
  payload.pin = std::move(pin);
  payload.port = running.port;
  return payload;
}

util::Result<Json> server_new_pairing(shell::App& app, const ArgReader&) {
  auto manager = app.state<server::ServerManager>();
  if (!manager) return util::fail("Önce mobil erişimi açın.");
  // The running lock first, the pairing state's inside issue() second.
  const std::lock_guard running_lock(manager->running_mutex());
  const auto& running = manager->running();
  if (!running) return util::fail("Önce mobil erişimi açın.");
  auto issued = manager->pairing()->issue();
  const auto text = server::auth::payload_text(payload_for(*running, issued.code));
  // A failed picture leaves the new PIN pending: the next "Yeni cihaz ekle" replaces it.
  auto svg = server::auth::qr_svg(text);
  if (!svg) return util::fail("QR üretilemedi: " + svg.error());
  return server::auth::invite_json(issued.code, issued.lifetime.count(), *svg, text);
}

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
      {"server_new_pairing", Runs::Sync, server_new_pairing},
      {"server_cancel_pairing", Runs::Sync, server_cancel_pairing},
      {"server_list_devices", Runs::Async, server_list_devices},
      {"server_revoke_device", Runs::Async, server_revoke_device},
      {"server_audit_log", Runs::Async, server_audit_log},
  };
}

}  // namespace app
