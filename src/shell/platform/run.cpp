#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "shell/platform/main_window.h"
#include "shell/platform/platform.h"

namespace shell::platform {

namespace {

struct Startup {
  App* app;
  std::unique_ptr<MainWindow>* window;
};

// The loop is ready: make the window, run the setup hook, then let the page load and talk.
gboolean on_loop_ready(gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  App& app = *startup->app;
  auto& impl = app.impl();
  if (impl.quit_requested) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  try {
    *startup->window = std::make_unique<MainWindow>(app, automation_allowed());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    impl.exit_code = 101;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  MainWindow& window = **startup->window;
  impl.window = &window;
  window.show();
  if (impl.setup) {
    try {
      impl.setup(app);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "setup hook failed: %s\n", e.what());
    }
  }
  if (impl.window) window.load_page();
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_application(App& app) {
  auto& impl = app.impl();
  // A peer that hangs up mid-transfer (an update download, a socket) must cost that transfer only,
  // never the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The page's script engine collects only its young objects unless its heap grows, and a page
  // left open all day that makes a few objects per sale never grows it enough: what older objects
  // leave behind stays resident. Every collection a whole one keeps the web process at what the page
  // really holds; the page's heap is small, so each costs little. The web process inherits this from
  // our environment, which is set here, before any thread that reads it starts. A value set by
  // whoever starts the program is kept.
  g_setenv("JSC_useGenerationalGC", "0", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Failed to setup app: cannot open the display\n");
    return 101;
  }
  const Config& config = app.config();
  if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());

  std::unique_ptr<MainWindow> window;
  Startup startup{&app, &window};
  impl.stop_loop = [] { gtk_main_quit(); };
  g_idle_add(on_loop_ready, &startup);
  gtk_main();
  impl.stop_loop = nullptr;
  impl.window = nullptr;
  window.reset();
  return impl.exit_code;
}

}  // namespace shell::platform
