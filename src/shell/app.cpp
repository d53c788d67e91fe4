/*
 * Carries the application from plug-in registration to its exit hooks. run() stores the
 * configuration, initializes the plug-ins in the order they were added, stays in the platform's
 * loop, then runs the hooks. Resources and exit hooks each have their own mutex, while the window
 * and the loop's stopper are touched only in tasks posted to the main thread.
 */
#include <cstdio>
#include <exception>
#include <utility>

#include "shell/app_impl.h"
#include "shell/platform/platform.h"
#include "shell/plugins/core/core.h"

namespace shell {

// The first match wins, and the constructor adds the core modules first, so a later plug-in cannot
// take over one of their names.
Plugin* App::Impl::plugin(std::string_view name) const {
  for (const auto& plugin : plugins) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

App::App() : impl_(std::make_unique<Impl>()) {
  for (auto& module : core::make_modules()) impl_->plugins.push_back(std::move(module));
}

App::~App() {
  // Async tasks may still be using the managed state, the resources and the plug-ins.
  impl_->runtime.reset();
}

// Call before run(): only its loop initializes plug-ins, and growing the vector during that loop
// would invalidate its iterators.
void App::add_plugin(std::unique_ptr<Plugin> plugin) { impl_->plugins.push_back(std::move(plugin)); }

void App::set_command_handler(CommandHandler handler) { impl_->handler = std::move(handler); }

void App::set_setup(SetupHook hook) { impl_->setup = std::move(hook); }

const Config& App::config() const { return impl_->config; }

int App::run(Config config) {
  // Stored before any plug-in starts, because initialize() gets the App and can read config().
  impl_->config = std::move(config);
  for (const auto& plugin : impl_->plugins) {
    auto status = plugin->initialize(*this);
    if (!status) {
      std::fprintf(stderr, "error while running application: %s\n", status.error().c_str());
      run_exit_hooks();
      return 101;
    }
  }
  int status = platform::run_application(*this);
  run_exit_hooks();
  return status;
}

boost::asio::io_context& App::runtime() { return impl_->runtime->context(); }

void App::spawn(std::function<void()> task) { impl_->runtime->post(std::move(task)); }

void App::run_on_main(std::function<void()> task) { platform::post_to_main(std::move(task)); }

std::filesystem::path App::app_config_dir() const {
  return platform::home_dir() / "Library" / "Application Support" / impl_->config.identifier;
}

std::filesystem::path App::app_log_dir() const {
  return platform::home_dir() / "Library" / "Logs" / impl_->config.identifier;
}

// shared_ptr<void> forgets its type, so the type is kept beside it for resource_of() to compare.
std::uint32_t App::add_resource_of(std::type_index type, std::shared_ptr<void> resource) {
  std::lock_guard lock(impl_->resources_mutex);
  std::uint32_t id = impl_->next_resource_id++;
  impl_->resources.emplace(id, Impl::Resource{type, std::move(resource)});
  return id;
}

std::shared_ptr<void> App::resource_of(std::uint32_t id, std::type_index type) const {
  std::lock_guard lock(impl_->resources_mutex);
  auto it = impl_->resources.find(id);
  if (it == impl_->resources.end() || it->second.type != type) return nullptr;
  return it->second.value;
}

bool App::close_resource(std::uint32_t id) {
  std::shared_ptr<void> closing;  // released outside the lock: its destructor may take locks of its own
  {
    std::lock_guard lock(impl_->resources_mutex);
    auto it = impl_->resources.find(id);
    if (it == impl_->resources.end()) return false;
    closing = std::move(it->second.value);
    impl_->resources.erase(it);
  }
  return true;
}

// The code is stored before the flag, so a thread that sees the request also sees its code.
// Without a window, the loop is stopped directly.
void App::quit(int exit_code) {
  impl_->exit_code = exit_code;
  impl_->quit_requested = true;
  run_on_main([this] {
    if (impl_->window) {
      impl_->window->close();
    } else if (impl_->stop_loop) {
      impl_->stop_loop();
    }
  });
}

void App::on_exit(std::function<void()> hook) {
  std::lock_guard lock(impl_->exit_mutex);
  impl_->exit_hooks.push_back(std::move(hook));
}

void App::run_exit_hooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(impl_->exit_mutex);
    if (impl_->exit_hooks_ran) return;
    impl_->exit_hooks_ran = true;
    // Copied so that hooks run unlocked; one that calls on_exit() would otherwise deadlock on this
    // mutex.
    hooks = impl_->exit_hooks;
  }
  for (auto& hook : hooks) {
    // Caught per hook, so one failure does not keep the later ones from running.
    try {
      hook();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "exit hook failed: %s\n", e.what());
    }
  }
}

}  // namespace shell
