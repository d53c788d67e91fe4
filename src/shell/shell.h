// Our desktop shell: one window with a web view, a bridge of named commands, plug-ins, managed state.
// Nothing here knows the shop; the command table in src/app is where the two meet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace boost::asio {
class io_context;
}

namespace shell {

// Insertion-ordered: a reply keeps the key order its writer chose (rows in column order, records in
// field order).
using Json = nlohmann::ordered_json;

// The one way a bridge call is answered. Callable from any thread, exactly once; later calls are
// ignored. The reply travels back to the page through the main thread.
class Responder {
 public:
  using Sink = std::function<void(util::Result<Json>)>;
  // Takes a reply that is already JSON text. The page's responder has one, so a reply written
  // straight as text (the rows of a large select) is never built as a value first.
  using TextSink = std::function<void(util::Result<std::string>)>;
  Responder() = default;
  explicit Responder(Sink sink, TextSink text_sink = nullptr);

  void resolve(Json value) const;
  // Answers with `json_text`, which must be one well-formed JSON value. Without a text sink the
  // text is read back into a value for the value sink.
  void resolve_text(std::string json_text) const;
  void reject(std::string message) const;
  void operator()(util::Result<Json> reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A call from the page: the full command name ("save_sale", "plugin:sql|load"), its payload object
// and the channel its reply goes back on.
struct Call {
  std::string cmd;
  Json args = Json::object();
  Responder respond;
};

class App;

// A plug-in answers the calls "plugin:<name>|<command>" that the permission list lets through.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // "log", "opener", "process", "dialog", "updater", "sql", and the core modules.
  virtual std::string_view name() const = 0;
  // Runs once, in registration order, before the window exists. A failure stops the build of the
  // application with the returned message.
  virtual util::Status initialize(App&) { return util::ok(); }
  // Returns false when the plug-in has no such command; the bridge then answers for it.
  virtual bool handle(App& app, std::string_view command, Call& call) = 0;
};

// Declines (returns false) a name it does not know; the shell answers "Command {} not found".
using CommandHandler = std::function<bool(App&, Call&)>;
using SetupHook = std::function<void(App&)>;

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool resizable = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;                // base64 of the two-line minisign public-key file
  std::string windows_install_mode;  // "passive"; read by installs on Windows only
};

// The fixed configuration value, built once before the window exists (config/, compiled in).
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::vector<std::uint8_t> icon_rgba;  // 32x32 RGBA
  int icon_width = 0;
  int icon_height = 0;
  UpdaterConfig updater;
  std::vector<std::string> permissions;  // the resolved "plugin:<name>|<command>" list
};

// Builds the application's configuration (generated from config/ at build time).
Config build_config();

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void add_plugin(std::unique_ptr<Plugin> plugin);
  void set_command_handler(CommandHandler handler);
  void set_setup(SetupHook hook);

  // Managed state, looked up by type. Registering a type twice keeps the first.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Initialises the plug-ins, runs the event loop, makes the window when the loop is ready, then
  // calls the setup hook. Returns the process's exit status when the window has closed.
  int run(Config config);

  const Config& config() const;

  // The shell's multi-thread async runtime: asynchronous command bodies run here.
  boost::asio::io_context& runtime();
  // Runs `task` on the runtime's worker threads.
  void spawn(std::function<void()> task);
  // Runs `task` on the main thread, in the event loop.
  void run_on_main(std::function<void()> task);

  // Per-application folders derived from the identifier: HOME/Library/Application Support/<id>
  // and HOME/Library/Logs/<id>.
  std::filesystem::path app_config_dir() const;
  std::filesystem::path app_log_dir() const;

  // Native-to-page events: calls the page's callback registered under `channel_id`. Callable from
  // any thread; the call reaches the page through the main thread, in the order of the emits. A
  // payload for a channel the page does not hold (or before the page exists) is dropped.
  void emit(std::uint32_t channel_id, const Json& payload);

  // Native resources that the page refers to by an integer id (an update found by a check, ...).
  // Ids start at 1 and are never reused while the process lives. Thread-safe.
  template <class T>
  std::uint32_t add_resource(std::shared_ptr<T> resource) {
    return add_resource_of(std::type_index(typeid(T)), std::move(resource));
  }
  // The resource under `id`, or null when there is none or it is of another type.
  template <class T>
  std::shared_ptr<T> resource(std::uint32_t id) const {
    auto found = resource_of(id, std::type_index(typeid(T)));
    return std::static_pointer_cast<T>(std::move(found));
  }
  // Drops the table's hold on the resource. False when no resource has this id.
  bool close_resource(std::uint32_t id);

  // Ends the event loop: the window closes and run() returns `exit_code`. Callable from any thread.
  void quit(int exit_code);
  // Runs `hook` once when the process is about to end: after the event loop, and before an exit or
  // a restart asked for by the page (buffered log lines are flushed here). Hooks run in the order
  // they were added, on the thread that ends the process.
  void on_exit(std::function<void()> hook);
  // Runs the exit hooks added so far, once; later calls do nothing.
  void run_exit_hooks();

  // Answers one bridge call: "plugin:" names go through the permission list to their plug-in, every
  // other name to the command handler. Used by the web view's message handler and by tests.
  void dispatch(Call call);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::uint32_t add_resource_of(std::type_index type, std::shared_ptr<void> resource);
  std::shared_ptr<void> resource_of(std::uint32_t id, std::type_index type) const;

  std::unique_ptr<Impl> impl_;
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace shell
