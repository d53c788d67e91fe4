// The log plug-in: sets the log facility up when the shell initialises its plug-ins (it is
// registered first, so every later plug-in can log), and answers the page's "plugin:log|log".
#pragma once

#include <memory>

#include "shell/shell.h"

namespace shell::log {

// "plugin:log|log" takes `level` (integer: 1 trace, 2 debug, 3 info, 4 warn, 5 error), `message`
// (text) and an optional `location` (text); the line goes under the target "webview", or
// "webview:<location>" when a location is given, and the reply is null.
std::unique_ptr<shell::Plugin> make_plugin();

}  // namespace shell::log
