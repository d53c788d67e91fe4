#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <span>

#include "shell/plugin_args.h"
#include "shell/plugins/updater/install.h"
#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/transport.h"
#include "shell/plugins/updater/updater.h"

namespace shell::updater {

namespace fs = std::filesystem;

namespace {

// The update a check found, held in the application's resource table under the id the page got.
struct PendingUpdate {
  Release release;
  std::string current_version;
  std::atomic<bool> busy{false};
  std::mutex mutex;
  std::optional<std::string> archive;  // downloaded and verified
};

// Everything a task on the runtime needs, shared so that no task depends on the plug-in object.
struct Settings {
  std::vector<std::string> endpoints;
  PublicKey key;
  Transport transport;
  InstallPlan plan;
  std::function<void(std::uint32_t, const Json&)> emit;
  std::mutex install_mutex;  // one installation at a time, whatever the resource
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Json handle_of(std::uint32_t rid, const PendingUpdate& update) {
  auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  return Json{{"rid", rid},
              {"currentVersion", update.current_version},
              {"version", update.release.version},
              {"date", text_or_null(update.release.date)},
              {"body", text_or_null(update.release.notes)}};
}

// Events of one download, sent to the page's channel when it gave one.
DownloadEvents events_for(const std::shared_ptr<Settings>& settings, std::optional<std::uint32_t> channel) {
  if (!channel) return {};
  auto send = [settings, id = *channel](const Json& payload) { settings->emit(id, payload); };
  DownloadEvents events;
  events.started = [send](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    send(Json{{"event", "Started"}, {"data", data}});
  };
  events.progress = [send](std::uint64_t chunk) { send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
  events.finished = [send] { send(Json{{"event", "Finished"}}); };
  return events;
}

util::Status download(Settings& settings, PendingUpdate& update, const DownloadEvents& events) {
  auto archive =
      fetch(update.release.url, settings.transport, kArchiveLimit, settings.transport.archive_timeout_ms, &events);
  if (!archive) return util::fail(archive.error());
  // Nothing of an archive is kept, let alone unpacked, before its signature has been checked.
  if (auto verified = verify_signature(bytes_of(*archive), update.release.signature, settings.key); !verified) {
    return verified;
  }
  std::lock_guard lock(update.mutex);
  update.archive = std::move(*archive);
  return util::ok();
}

util::Status install(Settings& settings, PendingUpdate& update) {
  std::lock_guard lock(update.mutex);
  if (!update.archive) return util::fail("the update has not been downloaded yet");
  std::lock_guard installing(settings.install_mutex);
  auto installed = install_archive(bytes_of(*update.archive), settings.plan);
  if (installed) update.archive.reset();  // installed once; a second install would undo nothing
  return installed;
}

#ifdef KIVO_TEST_BUILD
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}
#endif

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(Options options) : options_(std::move(options)) {}

  std::string_view name() const override { return "updater"; }

  util::Status initialize(App& app) override {
    const auto& config = app.config().updater;
    auto key = read_public_key(options_.pubkey.value_or(config.pubkey));
    if (!key) return util::fail("updater: " + key.error());
    auto settings = std::make_shared<Settings>();
    settings->endpoints = options_.endpoints.value_or(config.endpoints);
    settings->key = *key;
    settings->transport.extra_ca_file = options_.extra_ca_file;
    settings->transport.user_agent = "kivo-zaduva/" + app.config().version;
    settings->plan.install_dir = options_.install_dir;
    settings->plan.executable_name = options_.executable_name;
    if (settings->plan.install_dir.empty() || settings->plan.executable_name.empty()) {
      // Read now, before any update: once the program is replaced this link names a deleted file.
      std::error_code error;
      fs::path executable = fs::read_symlink("/proc/self/exe", error);
      if (error) return util::fail("updater: cannot find the running program: " + error.message());
      if (settings->plan.install_dir.empty()) settings->plan.install_dir = executable.parent_path();
      if (settings->plan.executable_name.empty()) settings->plan.executable_name = executable.filename().string();
    }
    // An install that a process ended midway is finished (or taken away) before anything else, so
    // that this run and the next one run a whole installation. What fails is tried again at the
    // next start.
    (void)finish_cut_short_installs(settings->plan.install_dir, settings->plan.executable_name);
    if (options_.emit) {
      settings->emit = options_.emit;
    } else {
      settings->emit = [&app](std::uint32_t channel, const Json& payload) { app.emit(channel, payload); };
    }
    settings_ = std::move(settings);
    return util::ok();
  }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command == "check") {
      check(app, call);
    } else if (command == "download") {
      run_on_update(app, command, call, /*fetch=*/true, /*put_in_place=*/false);
    } else if (command == "install") {
      run_on_update(app, command, call, false, true);
    } else if (command == "download_and_install") {
      run_on_update(app, command, call, true, true);
    } else {
      return false;
    }
    return true;
  }

 private:
  void check(App& app, Call& call) {
    if (!settings_) return call.respond.reject("the updater is not initialised");
    auto version = app.config().version;
    app.spawn([&app, settings = settings_, version, respond = call.respond] {
      auto manifest = fetch_manifest(settings->endpoints, settings->transport);
      if (!manifest) return respond.reject(manifest.error());
      auto release = read_release(*manifest, version, running_platform());
      if (!release) return respond.reject(release.error());
      if (!*release) return respond.resolve(nullptr);
      auto update = std::make_shared<PendingUpdate>();
      update->release = std::move(**release);
      update->current_version = version;
      std::uint32_t rid = app.add_resource(update);
      respond.resolve(handle_of(rid, *update));
    });
  }

  void run_on_update(App& app, std::string_view command, Call& call, bool fetch, bool put_in_place) {
    if (!settings_) return call.respond.reject("the updater is not initialised");
    args::Reader reader(command, call.args);
    auto rid = reader.integer("rid");
    if (!rid) return call.respond.reject(rid.error());
    std::optional<std::uint32_t> channel;
    if (fetch) {
      auto given = reader.optional_integer("onEvent");
      if (!given) return call.respond.reject(given.error());
      if (*given && (**given < 1 || **given > UINT32_MAX)) {
        return call.respond.reject(reader.invalid("onEvent", "not a channel id"));
      }
      if (*given) channel = static_cast<std::uint32_t>(**given);
    }
    std::shared_ptr<PendingUpdate> update;
    if (*rid >= 1 && *rid <= UINT32_MAX) update = app.resource<PendingUpdate>(static_cast<std::uint32_t>(*rid));
    if (!update) return call.respond.reject("resource id " + std::to_string(*rid) + " is invalid");
    if (update->busy.exchange(true)) {
      return call.respond.reject("this update is already being downloaded or installed");
    }
    app.spawn([settings = settings_, update, channel, fetch, put_in_place, respond = call.respond] {
      util::Status outcome = util::ok();
      if (fetch) outcome = download(*settings, *update, events_for(settings, channel));
      if (outcome && put_in_place) outcome = install(*settings, *update);
      update->busy = false;
      if (outcome) {
        respond.resolve(nullptr);
      } else {
        respond.reject(outcome.error());
      }
    });
  }

  Options options_;
  std::shared_ptr<Settings> settings_;
};

}  // namespace

std::unique_ptr<Plugin> make_plugin() {
  Options options;
#ifdef KIVO_TEST_BUILD
  // Lets the end-to-end tests point a test build at a loopback server with a certificate and a
  // signing key of their own.
  if (const char* endpoints = std::getenv("KIVO_UPDATE_ENDPOINTS")) options.endpoints = split_list(endpoints);
  if (const char* pubkey = std::getenv("KIVO_UPDATE_PUBKEY")) options.pubkey = pubkey;
  if (const char* ca_file = std::getenv("KIVO_UPDATE_CA_FILE")) options.extra_ca_file = ca_file;
  // Lets them kill the program as a power cut would, just before the install renames a file to
  // the name given, to see what the next start makes of it.
  if (const char* name = std::getenv("KIVO_TEST_KILL_BEFORE_RENAME_TO")) {
    set_install_step_hook([name = std::string(name)](InstallStep step, const fs::path&, const fs::path& to) {
      if (step == InstallStep::Rename && to.filename() == name) ::kill(::getpid(), SIGKILL);
      return std::error_code();
    });
  }
#endif
  return make_plugin(std::move(options));
}

std::unique_ptr<Plugin> make_plugin(Options options) { return std::make_unique<UpdaterPlugin>(std::move(options)); }

}  // namespace shell::updater
