/*
 * Takes the mobile access server through start, stop, certificate renewal and status, for the
 * desktop's commands and at launch. A start binds the port, loads the certificate, builds the TLS
 * context and the router, begins serving and advertises last; its RunningServer record is then
 * kept in the manager's slot. start_inner and stop_inner do not touch that slot or its lock:
 * storing and clearing the record is their callers' work. start_command and stop_command also
 * store the preferences that autostart reads at launch.
 */
#include "server/server.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include "db/pool_registry.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "server/api/api.h"
#include "server/http/listener.h"
#include "server/tls/tls.h"
#include "setup/setup.h"
#include "shopdb/shopdb.h"

namespace server {

namespace {

// Guards the process-wide factory below, which each start reads afresh; a replacement therefore
// affects later starts, not an advertiser already made.
std::mutex factory_mutex;
net::AdvertiserFactory advertiser_factory = net::make_avahi_advertiser;

// Returns a copy, so the factory itself runs after the lock is released.
net::AdvertiserFactory current_factory() {
  std::lock_guard lock(factory_mutex);
  return advertiser_factory;
}

std::string port_taken(std::uint16_t port) {
  return fmt::format("{} portu başka bir program tarafından kullanılıyor. Ayarlardan farklı bir port seçin.", port);
}

// start_inner copies this into the API state, so a changed company name reaches that state at the
// next start.
std::string shop_name() {
  auto name = setup::load().companyName;
  return name.empty() ? std::string("KIVO ZADUVA") : name;
}

// Counts the paired devices that are not revoked. A missing pool or a database error counts as 0,
// which keeps the status reply working without a database.
std::int64_t device_count(const Host& host) {
  if (!host.pools) return 0;
  auto pool = shopdb::pool(*host.pools);
  if (!pool) return 0;
  try {
    auto connection = (*pool)->acquire();
    auto count = connection->prepare("SELECT COUNT(*) FROM paired_devices WHERE revoked = 0");
    return count.step() ? count.column_int64(0) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

const std::shared_ptr<ServerManager>& manager_of(const Host& host) {
  if (!host.manager) throw std::logic_error("ServerManager is not registered");
  return host.manager;
}

}  // namespace

std::shared_ptr<ServerManager> ServerManager::create() { return std::shared_ptr<ServerManager>(new ServerManager()); }

std::shared_ptr<ServerManager> ServerManager::create(std::shared_ptr<auth::PairingState> pairing) {
  auto manager = create();
  manager->pairing_ = std::move(pairing);
  return manager;
}

void ServerManager::set_limits(const http::Limits& limits) {
  std::lock_guard lock(limits_mutex_);
  limits_ = std::make_shared<const http::Limits>(limits);
}

// A null pointer stands for the defaults. The copy returned is unaffected by a later set_limits().
http::Limits ServerManager::limits() const {
  std::lock_guard lock(limits_mutex_);
  return limits_ ? *limits_ : http::Limits{};
}

void set_advertiser_factory(net::AdvertiserFactory factory) {
  std::lock_guard lock(factory_mutex);
  advertiser_factory = std::move(factory);
}

util::Result<std::shared_ptr<RunningServer>> start_inner(const Host& host, std::uint16_t port) {
  // The real listener is bound here, on the caller's thread, and handed to the serve task: a taken
  // port is reported by this start, and nothing claims to run while nothing listens.
  auto listener = http::Listener::bind(port, manager_of(host)->limits());
  if (!listener) return util::fail(port_taken(port));

  // Repeated calls do nothing more, so a restart may pass here again.
  OPENSSL_init_ssl(0, nullptr);
  auto material = tls::load_or_generate();
  if (!material) return util::fail(material.error());
  auto context = http::make_tls_context(material->cert_pem, material->key_pem);
  if (!context) return util::fail(fmt::format("TLS yapılandırması yüklenemedi: {}", context.error()));

  api::ApiState state;
  state.pools = host.pools;
  state.pairing = manager_of(host)->pairing();
  state.version = host.version;
  state.shop_name = shop_name();
  auto router = std::make_shared<const http::Router>(std::move(state));

  auto record = std::make_shared<RunningServer>();
  record->port = port;
  record->fingerprint = material->fingerprint;
  record->listener = *listener;
  logging::info(logging::kServerTarget, "Mobil erişim sunucusu dinlemeye başladı: 0.0.0.0:{}", port);
  // The callback captures nothing, so it does not depend on the record still existing when the
  // listener ends. An empty error text means a normal close.
  record->listener->start(std::move(*context), std::move(router), [](std::string error) {
    if (error.empty()) {
      logging::info(logging::kServerTarget, "Mobil erişim sunucusu kapandı.");
    } else {
      logging::error(logging::kServerTarget, "Mobil erişim sunucusu hatayla durdu: {}", error);
    }
  });
  // Comes last, so that phones are not pointed at a port before it is served. A null advertiser is
  // accepted and does not fail the start.
  record->advertiser = net::start_advertisement(port, current_factory());
  return record;
}

void stop_inner(RunningServer& record) {
  if (record.listener) record.listener->shutdown();
  // The move leaves the record without an advertiser, so nothing is left for its destructor to
  // release.
  net::withdraw(std::move(record.advertiser));
  logging::info(logging::kServerTarget, "Mobil erişim sunucusu durduruldu (port {}).", record.port);
}

util::Status start_command(const Host& host, std::optional<std::uint16_t> given) {
  const std::uint16_t port = given ? *given : registry::other::server_port();
  // Checked before the old server is touched: asking for port 443 is refused and a running server
  // carries on.
  if (port < 1024) return util::fail("Port 1024 veya üzeri olmalıdır.");
  auto manager = manager_of(host);
  std::lock_guard lock(manager->running_mutex());
  // The old server must release its port before the new one binds, since both may use the same
  // number. Emptying the slot first also means that a failed start leaves it empty, with the
  // stored preferences unchanged.
  if (auto old = std::exchange(manager->running(), nullptr)) stop_inner(*old);
  auto started = start_inner(host, port);
  if (!started) return util::fail(started.error());
  manager->running() = std::move(*started);
  (void)registry::other::store("ServerEnabled", 1);
  (void)registry::other::store("ServerPort", port);
  return util::ok();
}

void stop_command(const Host& host) {
  auto manager = manager_of(host);
  std::lock_guard lock(manager->running_mutex());
  if (auto old = std::exchange(manager->running(), nullptr)) stop_inner(*old);
  // Runs even when no server was up. The running lock is still held here, which follows the
  // manager's lock order: running first, then pairing.
  manager->pairing()->clear();
  (void)registry::other::store("ServerEnabled", 0);
}

util::Result<std::string> regenerate_certificate_command(const Host& host) {
  // The new pair is made in temporary files and swapped in only once it is complete, so a failed
  // renewal keeps the old certificate and every phone that pinned it.
  auto folder = tls::create_certs_dir();
  if (!folder) return util::fail(folder.error());
  auto staged = tls::StagedMaterial::create(paths::certs_dir());
  if (!staged) return util::fail(staged.error());
  auto committed = staged->commit();
  if (!committed) return util::fail(committed.error());
  // Callers get the new fingerprint whether or not a server is running.
  const std::string fingerprint = staged->material().fingerprint;

  auto manager = manager_of(host);
  std::optional<std::uint16_t> port;
  {
    std::lock_guard lock(manager->running_mutex());
    if (manager->running()) port = manager->running()->port;
  }
  // A running server keeps the TLS context it started with, so it is restarted on its own port to
  // present the new certificate. With no server running, only the files change.
  if (port) {
    std::lock_guard lock(manager->running_mutex());
    if (auto old = std::exchange(manager->running(), nullptr)) stop_inner(*old);
    auto started = start_inner(host, *port);
    // The new pair is already committed by now, so a failed restart returns an error with the new
    // certificate in place and no server running.
    if (!started) return util::fail(started.error());
    manager->running() = std::move(*started);
  }
  return fingerprint;
}

nlohmann::ordered_json status_command(const Host& host) {
  // Queried before the lock is taken, so a slow database does not hold up a start or stop.
  const auto devices = device_count(host);
  auto manager = manager_of(host);
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  std::lock_guard lock(manager->running_mutex());
  // A reference into the manager's slot, valid to read only because the lock is held until the
  // return.
  const auto& running = manager->running();
  reply["running"] = running != nullptr;
  // When stopped, this is the stored port, the one a start without a given port would use.
  reply["port"] = running ? running->port : registry::other::server_port();
  reply["urls"] = nlohmann::ordered_json::array();
  if (running) {
    for (const auto& address : net::local_ipv4_addresses()) {
      reply["urls"].push_back(fmt::format("https://{}:{}", address.to_string(), running->port));
    }
  }
  // The key stays in the reply with null when stopped, so its shape is the same in both states.
  reply["fingerprint"] = running ? nlohmann::ordered_json(running->fingerprint) : nlohmann::ordered_json(nullptr);
  reply["deviceCount"] = devices;
  reply["mdnsHost"] = running ? nlohmann::ordered_json(net::mdns_host(net::label())) : nlohmann::ordered_json(nullptr);
  return reply;
}

void autostart(const Host& host) {
  const auto preferences = registry::other::load();
  const auto enabled = preferences.find("ServerEnabled");
  if (enabled == preferences.end()) return;
  // Exactly the integer 1: 1.0, "1" and true start nothing.
  const auto& value = enabled->second;
  // The type is tested first because get would throw on text and turn 1.0 into 1.
  if (!value.is_number_integer() || value.get<std::int64_t>() != 1) return;
  const auto port = registry::other::server_port();
  auto started = start_inner(host, port);
  if (!started) {
    // The preference is left as it was, so the next launch tries again.
    logging::error(logging::kServerTarget, "Mobil erişim sunucusu otomatik başlatılamadı: {}", started.error());
    return;
  }
  auto manager = manager_of(host);
  std::lock_guard lock(manager->running_mutex());
  manager->running() = std::move(*started);
}

}  // namespace server
