// The shell's core modules, answering "plugin:app|...", "plugin:window|...", "plugin:webview|...",
// "plugin:event|..." and "plugin:resources|...". Every App has them from construction on; the other
// core modules of the permission list (image, menu, path, tray) are not implemented.
#pragma once

#include <memory>
#include <vector>

#include "shell/shell.h"

namespace shell::core {

// app: version, name, identifier (from the configuration), supports_multiple_windows.
std::unique_ptr<Plugin> make_app_module();
// window: the read-only queries of the one window "main" and internal_toggle_maximize.
std::unique_ptr<Plugin> make_window_module();
// webview: print, get_all_webviews, webview_position, webview_size.
std::unique_ptr<Plugin> make_webview_module();
// event: listen, unlisten, emit, emit_to, over the page's channels.
std::unique_ptr<Plugin> make_event_module();
// resources: close, over the application's resource table.
std::unique_ptr<Plugin> make_resources_module();

// All five, in the order above.
std::vector<std::unique_ptr<Plugin>> make_modules();

}  // namespace shell::core
