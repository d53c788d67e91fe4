// The operating system as the shell sees it. This folder is the only code that knows GTK, WebKit,
// GLib's main loop, process creation and the desktop's file opener.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "util/result.h"

namespace shell::platform {

// Opens a file, a folder or a URL in the desktop's default application (xdg-open, no shell).
// Returns once the opener has been started, without waiting for it. The failure message is the
// system's error text ("No such file or directory"); callers frame it.
util::Status open_with_default_app(const std::string& target);

// Starts `program` (looked up in PATH) with `args`, detached, no shell. Only the standard streams
// are inherited. The failure message is the system's error text.
util::Status launch(const std::string& program, const std::vector<std::string>& args);

// Replaces the running process with a fresh start of the same executable, with the same arguments
// and environment. Every descriptor but the standard streams is closed on the way. Returns only
// when the executable could not be started again, with the system's error text.
util::Status restart_process();

// Queues `task` on the main thread's event loop (GLib's default context). Never runs it inline,
// even when called from the main thread. Callable from any thread.
void post_to_main(std::function<void()> task);

// The page's end of one bridge call: takes the answer as JSON text (or the failure message), and is
// dropped once it is no longer needed. Both happen on the main thread only, because the web view's
// objects may be touched nowhere else.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void send(const util::Result<std::string>& json_text) = 0;
};

// The responder handed to a command for a call from the page: whichever thread answers (an
// asynchronous command answers from a worker of the runtime), the answer is written as JSON text on
// that thread, so a large reply never stalls the window, and the text and the reply's end are
// carried over to the main thread with post_to_main.
Responder main_thread_responder(std::unique_ptr<PageReply> reply);

// The user's home folder: HOME when it is set, else the account's entry.
std::filesystem::path home_dir();

// The user's download folder: the desktop's configured one, else HOME/Downloads.
std::filesystem::path downloads_dir();

// Starts GTK, makes the main window when the loop is ready, calls the setup hook, loads the page
// and runs the loop until the window closes. Returns the process's exit status.
int run_application(App& app);

}  // namespace shell::platform
