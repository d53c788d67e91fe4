// A stand-in web view used only while developing the end-to-end harness: one window, a page under
// kivo://localhost/, an "ipc" message handler with reply, and WebDriver automation when
// KIVO_AUTOMATION=1. The suite never depends on it; it drives whatever binary it is given.
#define _GNU_SOURCE
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

// Title of the native window. Nothing copies the page's own shorter title onto the window, so this
// one stays.
static const char *kTitle = "KIVO ZADUVA \u2022 Telefon Al\u0131m Sat\u0131m Y\u00f6netim Sistemi";
static const char *kPage =
    "<!doctype html><html lang=\"tr\"><head><meta charset=\"UTF-8\"><title>KIVO ZADUVA</title>"
    "<script type=\"module\" crossorigin src=\"/assets/app.js\"></script></head>"
    "<body><div id=\"root\"></div></body></html>";
// Fills the empty root element of the page. It is served as a separate module, so the form appears
// only if the script request is answered too.
static const char *kScript =
    "document.getElementById('root').innerHTML = "
    "'<form><h1>Ho\u015f geldiniz</h1><input id=\"firma\"></form>';";

// Set in main before the main loop runs, and global so that the automation callback can hand out
// the view.
static GtkWidget *main_view;
// The arguments of this process, kept for the restart command, which starts the same binary again
// with them.
static char **self_argv;

// One start-up line to standard output twice and to both log files, as the application logs it.
static void log_start(void) {
  const char *home = g_get_home_dir();
  char *data = g_build_filename(home, "Library", "Application Support", "riv.ovadadurav.azo", NULL);
  char *logs = g_build_filename(data, "logs", NULL);
  char *platform = g_build_filename(home, "Library", "Logs", "riv.ovadadurav.azo", NULL);
  GDateTime *now = g_date_time_new_now_local();
  char *stamp = g_date_time_format(now, "[%Y-%m-%d][%H:%M:%S]");
  char *line = g_strdup_printf("%s[INFO][app_lib] KIVO ZADUVA 2.0.6 a\u00e7\u0131l\u0131yor. Kurulum: "
                               "kay\u0131ts\u0131z (kay\u0131tl\u0131 s\u00fcr\u00fcm: kay\u0131ts\u0131z). "
                               "Veri klas\u00f6r\u00fc: %s\n", stamp, data);
  // Both folders must exist before the fopen calls below; missing parents are created and existing
  // folders are left as they are.
  g_mkdir_with_parents(logs, 0777);
  g_mkdir_with_parents(platform, 0777);
  const char *files[] = {"kivo.log", "KIVO ZADUVA.log"};
  const char *dirs[] = {logs, platform};
  // Folders and file names pair up by index: kivo.log goes into the data folder's logs, KIVO
  // ZADUVA.log into the platform folder. Append mode keeps the lines of earlier runs, and a file
  // that cannot be opened is skipped.
  for (int i = 0; i < 2; i++) {
    char *file = g_build_filename(dirs[i], files[i], NULL);
    FILE *out = fopen(file, "a");
    if (out) fputs(line, out), fclose(out);
    g_free(file);
  }
  fputs(line, stdout);
  fputs(line, stdout);
  // Output to a pipe is buffered, and the main loop follows, so without the flush a reader would
  // not see the lines until exit.
  fflush(stdout);
  g_free(line), g_free(stamp), g_date_time_unref(now), g_free(platform), g_free(logs), g_free(data);
}

// Every path answers with the page, except the one script it loads.
static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  gboolean script = strcmp(webkit_uri_scheme_request_get_path(request), "/assets/app.js") == 0;
  const char *body = script ? kScript : kPage;
  // The bodies are static strings, so the stream needs no function to free them. The length is in
  // bytes, which matters because the Turkish letters take more than one byte each in UTF-8.
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(body),
                                   script ? "text/javascript" : "text/html");
  // The request holds its own reference to the stream while reading; this drops ours.
  g_object_unref(stream);
}

// Answers {cmd, args}: data_folder_path resolves with the data folder, every other name is refused
// the way the shell refuses an unknown command.
static gboolean on_ipc(WebKitUserContentManager *manager, JSCValue *message,
                       WebKitScriptMessageReply *reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue *cmd_value = jsc_value_object_get_property(message, "cmd");
  char *cmd = jsc_value_to_string(cmd_value);
  if (strcmp(cmd, "plugin:process|restart") == 0) {
    // Nothing of this run may survive into the next one: its X connection would keep the old window.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The descriptors from 3 up were marked to close at this exec, while standard input, output
    // and error carry over. The environment carries over as well, so automation stays on if it
    // was. A successful exec does not return; after a failed one, control goes on to the refusal
    // below.
    execv("/proc/self/exe", self_argv);
  }
  // The folder is built from the same parts as in log_start, so the page and the log line name the
  // same path. Change both together.
  if (strcmp(cmd, "data_folder_path") == 0) {
    char *path = g_build_filename(g_get_home_dir(), "Library", "Application Support",
                                  "riv.ovadadurav.azo", NULL);
    JSCValue *answer = jsc_value_new_string(jsc_value_get_context(message), path);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(path);
  } else {
    char *text = g_strdup_printf("Command %s not found", cmd);
    webkit_script_message_reply_return_error_message(reply, text);
    g_free(text);
  }
  g_free(cmd);
  g_object_unref(cmd_value);
  // TRUE tells WebKit that the message was handled here and its reply given.
  return TRUE;
}

// A session asking for a view gets the existing one, not a new window, so WebDriver drives the
// page that main loaded.
static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  return WEBKIT_WEB_VIEW(main_view);
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session,
                                  gpointer data) {
  (void)context;
  (void)data;
  // These values describe the browser to the WebDriver client, which can match them against the
  // capabilities it asked for. The session keeps its own reference, hence the unref.
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kivo-zaduva");
  webkit_application_info_set_version(info, 2, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

// Runs when the page closes itself. Destroying the window fires its destroy signal, which ends the
// main loop and lets main return.
static void on_close(WebKitWebView *view, gpointer window) {
  (void)view;
  gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char **argv) {
  self_argv = argv;
  gtk_init(&argc, &argv);
  const char *flag = g_getenv("KIVO_AUTOMATION");
  // Just the exact value 1 turns automation on; an unset variable, 0 or true leaves it off.
  gboolean automation = flag && strcmp(flag, "1") == 0;

  WebKitWebContext *context = webkit_web_context_get_default();
  // Registered before the load below, which needs a handler for the scheme.
  webkit_web_context_register_uri_scheme(context, "kivo", serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  // Pages under the scheme count as a secure context, as under https, and the page's crossorigin
  // module script can be fetched in CORS mode.
  webkit_security_manager_register_uri_scheme_as_secure(security, "kivo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kivo");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  // Page scripts reach this as window.webkit.messageHandlers.ipc, and the reply comes back to them
  // as a promise.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", NULL);
  g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(on_ipc), NULL);

  // These properties can be set only while the view is being constructed, so they are passed here
  // and not through setters later. The automation flag must be true for a session to be given this
  // view.
  main_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation", automation, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  // The window opens at 1440 by 900 and can be shrunk to 1200 by 720.
  GdkGeometry limits = {.min_width = 1200, .min_height = 720};
  gtk_window_set_geometry_hints(GTK_WINDOW(window), NULL, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), main_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(main_view, "close", G_CALLBACK(on_close), window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), "kivo://localhost/index.html");
  gtk_widget_show_all(window);
  log_start();
  gtk_main();
  return 0;
}
