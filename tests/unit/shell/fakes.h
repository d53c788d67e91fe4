// Test doubles for the shell: a window that records what the modules ask of it, and a call whose
// reply is kept for the test to read.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_impl.h"
#include "shell/window_port.h"

namespace shell::testing {

// What a Responder received, safe to read from the test thread.
struct ReplyBox {
  std::mutex mutex;
  std::vector<util::Result<Json>> replies;
  std::vector<std::thread::id> threads;

  std::size_t count() {
    std::lock_guard lock(mutex);
    return replies.size();
  }
  // The only reply; fails the test when there is none or several.
  util::Result<Json> only() {
    std::lock_guard lock(mutex);
    if (replies.size() != 1) return util::fail("<" + std::to_string(replies.size()) + " replies>");
    return replies.front();
  }
};

inline Responder responder_into(const std::shared_ptr<ReplyBox>& box) {
  return Responder([box](util::Result<Json> reply) {
    std::lock_guard lock(box->mutex);
    box->replies.push_back(std::move(reply));
    box->threads.push_back(std::this_thread::get_id());
  });
}

// Dispatches `cmd` with `args` and gives back the reply box.
inline std::shared_ptr<ReplyBox> call(App& app, std::string cmd, Json args = Json::object()) {
  auto box = std::make_shared<ReplyBox>();
  Call c;
  c.cmd = std::move(cmd);
  c.args = std::move(args);
  c.respond = responder_into(box);
  app.dispatch(std::move(c));
  return box;
}

// The rejection text of a reply, or a marker when it resolved.
inline std::string rejection(const util::Result<Json>& reply) {
  return reply.ok() ? "<resolved " + reply.value().dump() + ">" : reply.error();
}

// Turns the default main context until `done` holds or two seconds have passed.
inline bool pump_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs every task queued on the main loop so far.
inline void pump_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class FakeWindow final : public WindowPort {
 public:
  WindowFacts state;
  std::vector<Monitor> screens;
  Position cursor;
  int toggles = 0;
  int prints = 0;
  bool closed = false;
  std::vector<std::string> scripts;
  std::vector<FileDialogRequest> dialogs;
  FileDialogDone pending_dialog;

  FakeWindow() {
    state.label = "main";
    state.title = "KIVO ZADUVA";
  }

  WindowFacts facts() const override { return state; }
  std::vector<Monitor> monitors() const override { return screens; }
  Position cursor_position() const override { return cursor; }
  void toggle_maximize() override { ++toggles; }
  void print(std::function<void()> done) override {
    ++prints;
    done();
  }
  void run_script(const std::string& script) override { scripts.push_back(script); }
  void choose_files(const FileDialogRequest& request, FileDialogDone done) override {
    dialogs.push_back(request);
    pending_dialog = std::move(done);
  }
  void close() override { closed = true; }
};

// An App with a configuration and a fake window, as the running application would have them.
struct AppWithWindow {
  App app;
  FakeWindow window;
  AppWithWindow() {
    app.impl().config.product_name = "KIVO ZADUVA";
    app.impl().config.version = "2.0.6";
    app.impl().config.identifier = "riv.ovadadurav.azo";
    app.impl().window = &window;
  }
  ~AppWithWindow() {
    app.impl().window = nullptr;
    pump_pending();
  }
};

}  // namespace shell::testing
