// The desktop's server commands: thin wrappers over the server's own start, stop, renewal and
// status, which run under the ServerManager's locks.
#include "app/command_table.h"
#include "app/server_host.h"
#include "db/pool_registry.h"
#include "server/server.h"

namespace app {

// Gathers the pools, the manager and the version anew on each call, for the commands below and for
// the autostart in on_ready alike.
server::Host server_host(shell::App& app) {
  return {.pools = app.state<db::PoolRegistry>(),
          .manager = app.state<server::ServerManager>(),
          .version = app.config().version};
}

namespace {

// A port that cannot be read is refused before the server is asked to start; a failed start passes
// the server's own error on, and success answers null.
util::Result<shell::Json> server_start(shell::App& app, const ArgReader& args) {
  auto port = args.optional_port("port");
  if (!port) return util::fail(port.error());
  auto started = server::start_command(server_host(app), *port);
  if (!started) return util::fail(started.error());
  return shell::Json(nullptr);
}

// Stopping has no failure to report here, so the answer is null whatever state the server was in.
util::Result<shell::Json> server_stop(shell::App& app, const ArgReader&) {
  server::stop_command(server_host(app));
  return shell::Json(nullptr);
}

util::Result<shell::Json> server_regenerate_certificate(shell::App& app, const ArgReader&) {
  auto fingerprint = server::regenerate_certificate_command(server_host(app));
  if (!fingerprint) return util::fail(fingerprint.error());
  return shell::Json(*fingerprint);
}

util::Result<shell::Json> server_status(shell::App& app, const ArgReader&) {
  return server::status_command(server_host(app));
}

}  // namespace

// Pairs each command name with its handler; the status is the one entry that runs Async.
std::vector<Entry> server_entries() {
  return {
      {"server_status", Runs::Async, server_status},
      {"server_start", Runs::Sync, server_start},
      {"server_stop", Runs::Sync, server_stop},
      {"server_regenerate_certificate", Runs::Sync, server_regenerate_certificate},
  };
}

}  // namespace app
