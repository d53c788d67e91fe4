/*
 * Runs the program's start-up from the first file clean-up to the shell's main loop. Work on the
 * database file comes first, while no App exists: leftovers go, a pending restore is swapped in
 * and migration checksums are repaired. Then plug-ins, shared state and commands are registered
 * and the configuration is built on a separate thread. What the swap found is kept in
 * `swap_outcome` until on_ready can log it, and is also given to the page through StartNotices.
 */
#include "app/startup.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "app/app.h"
#include "app/command_table.h"
#include "app/restore_swap.h"
#include "app/server_host.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "server/server.h"
#include "shell/plugins/dialog/dialog.h"
#include "shell/plugins/log/log.h"
#include "shell/plugins/opener/opener.h"
#include "shell/plugins/process/process.h"
#include "shell/plugins/sql/plugin.h"
#include "shell/plugins/updater/updater.h"
#include "shopdb/shopdb.h"
#include "store/checksums.h"
#include "store/store.h"
#include "util/replace_file.h"

namespace app {

namespace {

// 8 * 1024 * 1024 is 8388608 bytes, or 8 MiB; the failure text in build_config_on_large_stack
// names the size too, so change both together.
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
constexpr int kPanicStatus = 101;

[[noreturn]] void panic(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kPanicStatus);
}

// Lives on the waiting thread's stack: the worker writes it, and it is read only after the join,
// so it needs no lock.
struct ConfigJob {
  std::optional<shell::Config> config;
  bool threw = false;
};

void* build_config_job(void* raw) {
  auto* job = static_cast<ConfigJob*>(raw);
  pthread_setname_np(pthread_self(), "build-context");
  // An exception leaving a thread's start function would terminate the process at once; the flag
  // carries the failure back to the waiting thread instead.
  try {
    job->config = shell::build_config();
  } catch (...) {
    job->threw = true;
  }
  return nullptr;
}

void repair_migration_checksums(const std::filesystem::path& data_dir) {
  const auto database = data_dir / shopdb::kFileName;
  std::error_code error;
  // With an error code, exists answers false instead of throwing, so a first start without a
  // database, or a folder that cannot be read, skips the repair.
  if (std::filesystem::exists(database, error)) store::reconcile_migration_checksums(database);
}

// What the swap did beyond the swap itself; told in the log once the log exists.
SwapOutcome swap_outcome;

int run() {
  const auto data_dir = paths::app_data_dir();
  remove_abandoned_work_files(data_dir);
  util::set_pending_name_folder(data_dir);
  // Swapping before the checksum repair means the repair sees the database this start will use, a
  // restored one included.
  swap_outcome = swap_pending_restore(data_dir);
  auto notices = std::make_shared<StartNotices>();
  if (swap_outcome.waits_for_room) notices->texts.push_back(restore_waits_for_room_notice());
  repair_migration_checksums(data_dir);

  shell::App app;
  app.add_plugin(shell::log::make_plugin());
  app.add_plugin(shell::opener::make_plugin());
  app.add_plugin(shell::process::make_plugin());
  app.add_plugin(shell::dialog::make_plugin());
  app.add_plugin(shell::updater::make_plugin());
  app.add_plugin(shell::sql::make_plugin(std::string(shopdb::kUrl), shopdb::schema()));

  app.manage(server::ServerManager::create());
  // Moves the list away, so every notice must be added above this line.
  app.manage(std::move(notices));
  app.set_setup(on_ready);
  app.set_command_handler(command_table());

  return app.run(build_config_on_large_stack());
}

}  // namespace

void remove_abandoned_work_files(const std::filesystem::path& data_dir) {
  util::remove_abandoned_temp_files(data_dir, {"firma.json", shopdb::kPendingRestoreName, shopdb::kBackupTempName});
  std::error_code error;
  const auto temporary = std::filesystem::temp_directory_path(error);
  // Without a known temporary folder this part is skipped and the start goes on.
  if (!error) util::remove_abandoned_temp_files(temporary, {shopdb::kRestoreCheckName});
}

void on_ready(shell::App& app) {
  const auto data_dir = paths::app_data_dir();
  registry::other::publish_data_dir(data_dir);
  logging::log(logging::Level::Info, logging::kAppTarget, startup_line(app.config().version, data_dir));
  if (swap_outcome.damaged_kept) {
    logging::log(logging::Level::Warn, logging::kAppTarget, damaged_database_kept_line(*swap_outcome.damaged_kept));
  }
  if (swap_outcome.waits_for_room) {
    logging::log(logging::Level::Warn, logging::kAppTarget, restore_waits_for_room_notice());
  }
  // Loads OpenSSL's default provider for the whole process; a second call changes nothing.
  OPENSSL_init_ssl(0, nullptr);
  // Comes last, so that the TLS library is initialised and the manager registered in run() before
  // the server may start.
  server::autostart(server_host(app));
}

shell::Config build_config_on_large_stack() {
  ConfigJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failure = pthread_attr_setstacksize(&attributes, kConfigStackBytes);
  pthread_t thread{};
  // pthread calls return their error number rather than setting errno. A refused stack size skips
  // the creation, and the first failure is the one reported.
  if (failure == 0) failure = pthread_create(&thread, &attributes, build_config_job, &job);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    panic(fmt::format("unable to create thread with 8MiB stack: {}",
                      std::error_code(failure, std::generic_category()).message()));
  }
  pthread_join(thread, nullptr);
  // Reached only after the join, so both fields are final; an empty config counts as a failure
  // just like a throw.
  if (job.threw || !job.config) panic("the generated context panicked during creation");
  return std::move(*job.config);
}

int main() { return run(); }

}  // namespace app
