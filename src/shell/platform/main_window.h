// The GTK window "main" with its one web view: the WindowPort of the running application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app_impl.h"
#include "shell/window_port.h"

namespace shell::platform {

// True in a test build when KIVO_AUTOMATION=1 is set; a release build never allows automation.
bool automation_allowed();

class MainWindow final : public WindowPort {
 public:
  // Makes the window from the configuration, not yet shown and with no page loaded. With
  // `automation` the web context lets WebKit's WebDriver drive the window.
  MainWindow(App& app, bool automation);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  // Loads the configured page; called once the setup hook has run, so no bridge message can come
  // before it.
  void load_page();

  WindowFacts facts() const override;
  std::vector<Monitor> monitors() const override;
  Position cursor_position() const override;
  void toggle_maximize() override;
  void print(std::function<void()> done) override;
  void run_script(const std::string& script) override;
  void choose_files(const FileDialogRequest& request, FileDialogDone done) override;
  void close() override;

 private:
  // Built in web_view.cpp: the web context with our scheme, data folder, downloads and automation,
  // and the web view with the bridge's message handler.
  void make_web_view(bool automation);
  void make_window();

  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_close_request(WebKitWebView*, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  App& app_;
  GtkWindow* window_ = nullptr;  // null once destroyed
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Tasks queued on the loop hold this weakly, so none touches the window after it is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell::platform
