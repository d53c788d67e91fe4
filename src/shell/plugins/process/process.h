// The process plug-in: "plugin:process|restart" and "plugin:process|exit".
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.h"
#include "util/result.h"

namespace shell::process {

// Starts the process again; returns only on failure, with the system's error text.
using Restart = std::function<util::Status()>;

// `restart`: runs the exit hooks, then replaces the process with a fresh start of the same
// executable, arguments and environment (no reply ever reaches the page). A failure rejects with
// "Failed to restart the application: {error}".
// `exit` {code?}: answers null, then closes the window; run() returns `code` (default 0).
std::unique_ptr<Plugin> make_plugin();
// The same plug-in over another restart (tests).
std::unique_ptr<Plugin> make_plugin(Restart restart);

}  // namespace shell::process
