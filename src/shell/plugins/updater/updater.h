// The updater plug-in: "plugin:updater|check", "download", "install" and "download_and_install".
//
// `check` {} asks the configured endpoints for the release manifest and answers null when no newer
// version is offered for this platform, or the pending update:
//   {rid, currentVersion, version, date: pub_date|null, body: notes|null}
// where `rid` is a resource id ("plugin:resources|close" {rid} drops it).
// `download` {rid, onEvent?} fetches the update's archive and verifies its signature against the
// configured public key, keeping it with the resource; `install` {rid} installs a downloaded
// archive; `download_and_install` {rid, onEvent?} does both. Each answers null once done, or
// rejects with one message; a read-only installation's message ends in
// "Read-only file system (os error 30)".
// `onEvent` is the page's channel id; a download sends it, in order:
//   {"event": "Started", "data": {"contentLength": n}}   (no contentLength when none is announced)
//   {"event": "Progress", "data": {"chunkLength": n}}    (any number; they add up to the size)
//   {"event": "Finished"}                                 (the archive has arrived)
// Network and file work runs on the shell's runtime, never on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell::updater {

// What the plug-in takes besides the configuration. Every empty field falls back to the running
// application's: the configuration's endpoints and key, the system's CA store, the folder and
// file name of the running executable, and App::emit.
struct Options {
  std::optional<std::vector<std::string>> endpoints;
  std::optional<std::string> pubkey;
  std::string extra_ca_file;
  std::filesystem::path install_dir;
  std::string executable_name;
  std::function<void(std::uint32_t channel, const Json& payload)> emit;
};

// The plug-in of the application. It reads `app.config().updater` (endpoints, pubkey) when it is
// initialised and fails the start when the public key cannot be read. A test build also takes
// KIVO_UPDATE_ENDPOINTS (";"-separated), KIVO_UPDATE_PUBKEY and KIVO_UPDATE_CA_FILE from the
// environment; a release build never reads them.
std::unique_ptr<Plugin> make_plugin();
std::unique_ptr<Plugin> make_plugin(Options options);

}  // namespace shell::updater
