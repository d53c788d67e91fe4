// The application's insides, shared by the shell's own files and its platform layer. Not for
// plug-ins outside src/shell.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/runtime.h"
#include "shell/shell.h"
#include "shell/window_port.h"

namespace shell {

struct App::Impl {
  Config config;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler handler;
  SetupHook setup;
  // Reset first when the application goes, so no task outlives what it may touch.
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(Runtime::default_thread_count());

  // Main thread only. Set by the platform while the window exists; null before, after and in tests.
  WindowPort* window = nullptr;
  // Set by the platform while its loop runs: ends the loop. Main thread only.
  std::function<void()> stop_loop;
  std::atomic<int> exit_code{0};
  std::atomic<bool> quit_requested{false};

  struct Resource {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex resources_mutex;
  std::unordered_map<std::uint32_t, Resource> resources;
  std::uint32_t next_resource_id = 1;

  std::mutex exit_mutex;
  std::vector<std::function<void()>> exit_hooks;
  bool exit_hooks_ran = false;

  Plugin* plugin(std::string_view name) const;
};

}  // namespace shell
