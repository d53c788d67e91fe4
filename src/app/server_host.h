// The mobile access server's host, as the shell's managed state holds it: the one place where the
// server meets the shell.
#pragma once

#include "server/server.h"
#include "shell/shell.h"

namespace app {

// The process's pools, the server manager and the program's version, read from `app`. The manager
// must have been registered (start-up does so before anything can start the server).
server::Host server_host(shell::App& app);

}  // namespace app
