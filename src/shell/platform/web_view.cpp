// The web side of the main window: our scheme, the page's data folder, navigation policy, downloads,
// the bridge's message handler and WebDriver automation.
#include <libsoup/soup.h>

#include <cstdio>
#include <set>
#include <string>
#include <system_error>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/downloads.h"
#include "shell/navigation.h"
#include "shell/platform/main_window.h"
#include "shell/platform/platform.h"

namespace shell::platform {

namespace {

// Answers one request for our scheme from the assets. WebKit reads the body after this returns, so
// ownership is chained: the response holds the stream, the stream the bytes, and the bytes the
// vector. The unrefs at the end drop only our own shares.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const assets::Asset* asset = assets::lookup(path ? path : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the interface files are missing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // On the heap so that GBytes can wrap it without a copy; the free function deletes it when the
  // last reader is done.
  auto* body = new std::vector<std::uint8_t>(assets::decompress(*asset));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  std::string mime(asset->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // The type above steers the load; the header makes it visible to fetch() as well. Nothing else is
  // sent: no policy header, no caching rules.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  // The response takes ownership of the headers, so they are not released below with the rest.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Downloads still being written, by destination: their files may not exist yet, and a second
// download of the same name must not pick the same file. Main thread only.
std::set<std::filesystem::path>& downloads_in_flight() {
  // Made on first use and shared by on_decide_destination, which adds to it, and forget_download,
  // which removes.
  static std::set<std::filesystem::path> in_flight;
  return in_flight;
}

// A download that ended before it was given a destination has nothing stored. A second call for
// the same download erases nothing, so "failed" followed by "finished" does no harm.
void forget_download(WebKitDownload* download) {
  auto* target = static_cast<std::filesystem::path*>(g_object_get_data(G_OBJECT(download), "kivo-destination"));
  if (target) downloads_in_flight().erase(*target);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  std::fprintf(stderr, "download failed: %s\n", error ? error->message : "unknown error");
  forget_download(download);
}

void on_download_finished(WebKitDownload* download, gpointer) { forget_download(download); }

// Picks the file for a download. The chosen path is entered in the set before this returns, so the
// next download already sees it as taken, and it is also attached to the download so that
// forget_download can find it at the end.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::filesystem::path folder = downloads_dir();
  std::error_code error;
  // The error_code overload keeps a failure from throwing through GLib's C code.
  std::filesystem::create_directories(folder, error);
  auto* target =
      new std::filesystem::path(downloads::destination(folder, suggested ? suggested : "", downloads_in_flight()));
  downloads_in_flight().insert(*target);
  // The path lives as long as the download object and is deleted with it.
  g_object_set_data_full(G_OBJECT(download), "kivo-destination", target,
                         [](gpointer data) { delete static_cast<std::filesystem::path*>(data); });
  gchar* uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
  // Should a file of that name appear after the choice was made, the download fails rather than
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  // The conversion gives null for a path that is not absolute; no destination is set then.
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  // TRUE stops the emission, so WebKit's default handler does not decide again.
  return TRUE;
}

// Connected for each download as it starts. The handlers need no data of their own: what they
// share is on the download object or in the set.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

// One page call waiting for its answer. Lives on the main thread only (main_thread_responder sees
// to its answer and its end). The answer crosses as one JSON text that the page parses itself:
// handing WebKit a value instead costs several times as much per row and loses the key order.
class WebReply : public PageReply {
 public:
  // Takes references of its own, because the message handler returns long before an asynchronous
  // command answers. The command's name is kept for the destructor's message.
  WebReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string cmd)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        cmd_(std::move(cmd)) {}
  // The fallback answer must go out before the references it uses are dropped. Called from a
  // destructor, send is this class's own version.
  ~WebReply() override {
    // A command that dropped its responder without answering would leave the page waiting forever.
    if (!sent_) send(util::fail("Command " + cmd_ + " returned no reply"));
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  WebReply(const WebReply&) = delete;
  WebReply& operator=(const WebReply&) = delete;

  // The first answer wins and later ones are ignored. A failure rejects the page's promise with
  // the message; a success resolves it with a string.
  void send(const util::Result<std::string>& json_text) override {
    if (sent_) return;
    sent_ = true;
    if (!json_text) {
      webkit_script_message_reply_return_error_message(reply_, json_text.error().c_str());
      return;
    }
    // The value has to belong to the page's own JavaScript context. Returning it does not use up
    // our reference, so that is dropped afterwards.
    JSCValue* value = jsc_value_new_string(context_, json_text->c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string cmd_;
  // Set by the first send; tells the destructor whether the page is still waiting.
  bool sent_ = false;
};

Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& cmd) {
  return main_thread_responder(std::make_unique<WebReply>(reply, context, cmd));
}

}  // namespace

bool automation_allowed() {
#ifdef KIVO_TEST_BUILD
  const char* flag = g_getenv("KIVO_AUTOMATION");
  // The null test comes first because a string_view cannot be made from null. Other values, such
  // as "true", do not count.
  return flag && std::string_view(flag) == "1";
#else
  return false;
#endif
}

// Builds in the order of dependence: the context with its scheme, the content manager with its
// handler and script, the settings, and last the view that takes all three. The view accepts its
// context and content manager only while it is being constructed, so neither can be added
// afterwards.
void MainWindow::make_web_view(bool automation) {
  const Config& config = app_.config();
  // Data and cache share one folder: the identifier "org.example.app" gives
  // Library/WebKit/org.example.app under home. The page's stored data lives there, so a changed
  // identifier or path starts the page with empty storage.
  std::string data = (home_dir() / "Library" / "WebKit" / config.identifier).string();
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", data.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  std::string scheme(bridge::kScheme);
  // Has to precede the first load, or WebKit would not know the scheme. serve_asset takes no data
  // because it does not need the window.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Browser features reserved for secure contexts are then open to the page, as they would be over
  // https.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Lets requests to the scheme take part in CORS, which fetch() and module scripts rely on.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  std::string handler(bridge::kHandlerName);
  std::string signal = "script-message-with-reply-received::" + handler;
  // Connected before the handler is registered, so that no message can arrive without a listener.
  // The part after "::" limits the signal to our handler's name.
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  std::string page_script(bridge::page_script());
  // Injected at document start, so the bridge is in place before the page's own scripts run, and
  // in the top frame only, so embedded frames do not get this script.
  WebKitUserScript* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
#ifdef KIVO_TEST_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Diagnostics for the end-to-end suites: the page's console on standard output.
  if (const char* console = g_getenv("KIVO_PAGE_CONSOLE"); console && std::string_view(console) == "1") {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
#endif
  // The view keeps references of its own. Ours to the settings is dropped next, while those in
  // context_ and content_ stay until the destructor.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close_request), this);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
}

// Turns the configured address into a full one. An empty url means "index.html", and one leading
// slash is removed because the join adds its own: "/sales.html" and "sales.html" load the same
// page. An address that is already an application page is loaded as it stands.
void MainWindow::load_page() {
  std::string url = app_.config().window.url;
  if (url.empty()) url = "index.html";
  if (!navigation::is_app_page(url)) {
    url = std::string(bridge::kScheme) + "://" + std::string(bridge::kHost) + "/" +
          (url.starts_with('/') ? url.substr(1) : url);
  }
  webkit_web_view_load_uri(view_, url.c_str());
}

// Collects what WebKit knows about a navigation or new window, lets navigation::judge decide and
// carries out the verdict. The rules themselves belong in judge, not here.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own: download what it cannot show
  // The cast holds only for navigation and new-window decisions; responses, which are another
  // type, have already left above.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  navigation::Request request;
  request.uri = uri ? uri : "";
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.button = webkit_navigation_action_get_mouse_button(action);
  request.control = modifiers & GDK_CONTROL_MASK;
  request.shift = modifiers & GDK_SHIFT_MASK;
  request.alt = modifiers & GDK_MOD1_MASK;
  // Keyboards and display servers differ in which of the two they report for that key, so either
  // counts.
  request.super = modifiers & (GDK_SUPER_MASK | GDK_META_MASK);
  switch (navigation::judge(request)) {
    case navigation::Verdict::Load: webkit_policy_decision_use(decision); break;
    case navigation::Verdict::OpenInBrowser: {
      // The view stays on its current page, and the address goes to the desktop instead. If no
      // opener starts, that is only logged.
      webkit_policy_decision_ignore(decision);
      auto opened = open_with_default_app(std::string(request.uri));
      if (!opened) std::fprintf(stderr, "could not open %s: %s\n", uri, opened.error().c_str());
      break;
    }
    case navigation::Verdict::Refuse: webkit_policy_decision_ignore(decision); break;
  }
  // The decision has been made above, so WebKit's default handler must not make another.
  return TRUE;
}

// One call from the page: check where it comes from, read it, then dispatch it with a responder
// tied to this reply. Early failures are answered on the spot. TRUE tells WebKit that the reply is
// taken care of, now or later.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Judged by the address the view shows when the message arrives, so a page from elsewhere is
  // turned away before its message is parsed.
  const char* page = webkit_web_view_get_uri(self->view_);
  if (!page || !navigation::is_app_page(page)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message: not from the application's page");
    return TRUE;
  }
  // The text is a fresh allocation, or null when the value has no JSON form; read_message then
  // gets an empty text.
  gchar* json = jsc_value_to_json(value, 0);
  auto message = bridge::read_message(json ? json : "");
  g_free(json);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return TRUE;
  }
  Call call;
  call.cmd = std::move(message->cmd);
  call.args = std::move(message->args);
  // Reads the name from call.cmd, since message->cmd has been moved from, and must come before
  // call itself is moved into dispatch. From here on the responder answers the page, even if the
  // command drops it unused.
  call.respond = responder_for(reply, jsc_value_get_context(value), call.cmd);
  self->app_.dispatch(std::move(call));
  return TRUE;
}

// A window.close() in the page takes the same path as a close asked for by the shell.
void MainWindow::on_close_request(WebKitWebView*, gpointer data) { static_cast<MainWindow*>(data)->close(); }

// Handles the page's own window.print(). The dialog runs right here, and TRUE keeps WebKit from
// showing a second one. MainWindow::print is the separate route for callers that wait for the end
// of the printing.
gboolean MainWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  webkit_print_operation_run_dialog(operation, self->window_);
  return TRUE;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const Config& config = self->app_.config();
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that are missing stay zero: "2.5" gives 2, 5, 0, and text without a leading number gives
  // 0, 0, 0.
  std::sscanf(config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// Hands the driver the existing view instead of opening another, so tests act on the real window.
// WebKit requires such a view to have been constructed as controlled by automation, which
// make_web_view does.
WebKitWebView* MainWindow::on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<MainWindow*>(data)->view_;
}

}  // namespace shell::platform
