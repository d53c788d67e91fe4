// The mobile access server: its state object, the start and stop it goes through, the desktop's
// server commands and the autostart at launch.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/pool_registry.h"
#include "server/auth/pairing.h"
#include "server/net/net.h"
#include "util/result.h"

namespace server {

namespace http {
class Listener;
struct Limits;
}  // namespace http

// A server that started: what a stop needs to reach it and what the status reports.
struct RunningServer {
  std::uint16_t port = 0;
  std::string fingerprint;
  std::shared_ptr<http::Listener> listener;
  std::unique_ptr<net::MdnsAdvertiser> advertiser;  // none when the advertisement did not start
};

// Lives for the whole process, kept by the program that runs the server. Where both locks are needed, the
// running server's lock is taken first, then the pairing state's.
class ServerManager {
 public:
  // A manager with no invite pending and no server running. Does no I/O.
  static std::shared_ptr<ServerManager> create();
  // The same over a pairing state of the caller's (tests give one whose clock they move).
  static std::shared_ptr<ServerManager> create(std::shared_ptr<auth::PairingState> pairing);

  // Guards running().
  std::mutex& running_mutex() { return running_mutex_; }
  // The running server, or none. Read or replace it only while holding running_mutex().
  std::shared_ptr<RunningServer>& running() { return running_; }

  // The one pairing state of the process; the server's request handlers share it.
  const std::shared_ptr<auth::PairingState>& pairing() const { return pairing_; }

  // The limits every later start serves with (tests shorten the times); the defaults until set.
  void set_limits(const http::Limits& limits);
  http::Limits limits() const;

 private:
  ServerManager() = default;

  mutable std::mutex limits_mutex_;
  std::shared_ptr<const http::Limits> limits_;

  std::mutex running_mutex_;
  std::shared_ptr<RunningServer> running_;
  std::shared_ptr<auth::PairingState> pairing_ = std::make_shared<auth::PairingState>();
};

// What the server takes from the program that runs it, for each start, stop and status.
struct Host {
  std::shared_ptr<db::PoolRegistry> pools;  // the process's pools, or none; the shop's is found in it
  std::shared_ptr<ServerManager> manager;   // never null
  std::string version;                      // the program's version, as /info and /ping report it
};

// Starts a server on 0.0.0.0:port: binds the port on the calling thread (a taken port fails here
// with "{port} portu başka bir program tarafından kullanılıyor. Ayarlardan farklı bir port
// seçin."), loads or makes the certificate, builds the TLS configuration ("TLS yapılandırması
// yüklenemedi: {}"), the API state and the router, starts serving on the listener's own threads and
// starts the advertisement. A failure leaves nothing running; a certificate it generated stays.
util::Result<std::shared_ptr<RunningServer>> start_inner(const Host& host, std::uint16_t port);

// Stops accepting at once (the port is free on return), lets open connections finish within 5 s,
// withdraws the advertisement and logs the stop. Does not wait for the drain.
void stop_inner(RunningServer& record);

// The commands, as the command table calls them (the table reads the arguments).
util::Status start_command(const Host& host, std::optional<std::uint16_t> port);
void stop_command(const Host& host);
util::Result<std::string> regenerate_certificate_command(const Host& host);
// {"running","port","urls","fingerprint","deviceCount","mdnsHost"} in that order. Never fails.
nlohmann::ordered_json status_command(const Host& host);

// Starts the server at launch when the preferences hold "ServerEnabled" as exactly the JSON
// integer 1; a failure is only logged.
void autostart(const Host& host);

// Tests replace the mDNS backend with a fake of their own.
void set_advertiser_factory(net::AdvertiserFactory factory);

}  // namespace server
