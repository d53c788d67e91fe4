/*
 * Puts the application's single GTK window around its web view and answers the shell's questions
 * about window, monitors and pointer. The constructor makes the web view first, then the window
 * that takes it as its child; once GTK destroys the window, on_destroy clears both pointers, and a
 * null pointer then means "gone" to the calls that arrive later. GTK reports sizes and positions
 * in logical units, which are multiplied by the scale factor before they leave. Printing and file
 * dialogs return early and give their outcome later through the callback they were handed.
 */
#include "shell/platform/main_window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "shell/platform/platform.h"

namespace shell::platform {

namespace {

// GTK matches patterns case-sensitively; "*.[kK][iI]..." lets "YEDEK.KIVOBACKUP" through as well.
std::string pattern_ignoring_case(const std::string& extension) {
  // Kept out of the loop, which would bracket the star: "*.[*]" matches only names that end in a
  // literal star.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // isalpha and its relatives are undefined for negative values, which the bytes of a non-ASCII
    // letter are where char is signed.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      // Brackets make a pattern character literal: "a*b" becomes "*.[aA][*][bB]".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The chooser takes ownership of each filter added, so none is released here.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string name = filter.name;
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, pattern_ignoring_case(extension).c_str());
      // A filter without a name is labelled by its patterns: {"png", "jpg"} gives "*.png", then
      // "*.png, *.jpg".
      if (filter.name.empty()) name += (name.empty() ? "*." : ", *.") + extension;
    }
    gtk_file_filter_set_name(gtk_filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Chooses where the dialog starts. No path means home and a directory is opened itself; other
// paths are split into folder and file name. The checks use the error_code overloads, so an
// unreadable path counts as absent instead of throwing.
void apply_default_path(GtkFileChooser* chooser, const FileDialogRequest& request) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!request.default_path || request.default_path->empty()) {
    gtk_file_chooser_set_current_folder(chooser, home_dir().c_str());
    return;
  }
  fs::path path(*request.default_path);
  if (fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // A bare name such as "out.csv" has no parent and starts in home.
  fs::path folder = path.has_parent_path() ? path.parent_path() : home_dir();
  if (fs::is_directory(folder, error)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  } else {
    gtk_file_chooser_set_current_folder(chooser, home_dir().c_str());
  }
  // A save proposes the name even if the file or its folder does not exist: "/missing/out.csv"
  // opens home with "out.csv" filled in. An open dialog can only select what is there.
  if (request.kind == FileDialogRequest::Kind::Save) {
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (fs::exists(path, error)) {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
}

// Carries the callback through the signal's untyped data pointer; allocated in choose_files, freed
// in on_dialog_response.
struct PendingDialog {
  FileDialogDone done;
};

// Ends what choose_files began: takes back the callback, copies the names out, drops the dialog's
// reference and only then calls the callback. An empty optional tells the caller that nothing was
// accepted, whichever way the dialog was closed.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) {
      chosen->emplace_back(static_cast<const char*>(item->data));
    }
    // Both the list and its strings belong to the caller.
    g_slist_free_full(names, g_free);
  }
  g_object_unref(dialog);
  pending->done(std::move(chosen));
}

// Logical units to device pixels: 800 x 600 at scale 2 is 1600 x 1200.
Size physical(int width, int height, int scale) { return Size{width * scale, height * scale}; }

}  // namespace

// The order matters: make_window adds view_ to the window, so the view must exist by then.
MainWindow::MainWindow(App& app, bool automation) : app_(app) {
  make_web_view(automation);
  make_window();
}

// Destroying the widget emits "destroy", so on_destroy still runs here, with the members intact.
// The window owns the view as its child; content_ and context_ are references of our own and are
// dropped separately.
MainWindow::~MainWindow() {
  *alive_ = false;
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

void MainWindow::make_window() {
  const Config& config = app_.config();
  const WindowConfig& settings = config.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  // Width and height fall back separately: 1200 x 0 opens at 1200 x 600.
  gtk_window_set_default_size(window_, settings.width > 0 ? settings.width : 800,
                              settings.height > 0 ? settings.height : 600);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, settings.resizable);
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // Four bytes a pixel, widened before multiplying so that large sides cannot overflow an int; 32
  // x 32 needs 4096. The pixbuf reads that many bytes whatever the buffer holds, so an icon of
  // another length is skipped.
  std::size_t icon_bytes = static_cast<std::size_t>(config.icon_width) * config.icon_height * 4;
  if (config.icon_width > 0 && config.icon_height > 0 && config.icon_rgba.size() == icon_bytes) {
    GBytes* bytes = g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, config.icon_width, config.icon_height,
                                                config.icon_width * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }
  // The container takes over the view's floating reference, so the view is destroyed along with
  // the window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// Needs the window alive. The focus goes to the view so that the keyboard reaches the page without
// a click first.
void MainWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// GTK is taking the widgets apart, so the pointers are cleared before anything else can use them.
// The MainWindow object itself stays until its owner drops it after the loop has ended.
void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->app_.impl().window == self) self->app_.impl().window = nullptr;
  gtk_main_quit();
}

// A snapshot in device pixels. With the window gone, only the label is filled in and the rest
// keeps its defaults.
WindowFacts MainWindow::facts() const {
  WindowFacts facts;
  facts.label = app_.config().window.label.empty() ? "main" : app_.config().window.label;
  if (!window_) return facts;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  facts.scale_factor = scale;
  const char* title = gtk_window_get_title(window_);
  facts.title = title ? title : "";
  // Measured on the view, because the window's own allocation may include decorations that GTK
  // draws itself.
  facts.inner_size = physical(gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                              gtk_widget_get_allocated_height(GTK_WIDGET(view_)), scale);
  facts.outer_size = facts.inner_size;
  // The GdkWindow exists only once the widget is realized; before that, the outer size equals the
  // inner one and the positions keep their defaults.
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_))) {
    int x = 0, y = 0;
    gdk_window_get_origin(surface, &x, &y);
    facts.inner_position = Position{x * scale, y * scale};
    GdkRectangle frame{};
    // The frame includes the window manager's borders and title bar, whereas the origin above is
    // that of the window's own surface.
    gdk_window_get_frame_extents(surface, &frame);
    facts.outer_position = Position{frame.x * scale, frame.y * scale};
    facts.outer_size = physical(frame.width, frame.height, scale);
    GdkWindowState state = gdk_window_get_state(surface);
    facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    facts.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  }
  facts.maximized = gtk_window_is_maximized(window_);
  facts.focused = gtk_window_is_active(window_);
  facts.decorated = gtk_window_get_decorated(window_);
  facts.resizable = gtk_window_get_resizable(window_);
  // GTK has no separate property for this, so it follows resizable.
  facts.maximizable = facts.resizable;
  facts.minimizable = true;
  facts.closable = gtk_window_get_deletable(window_);
  facts.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  facts.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window_));
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  // The theme name comes back as a copy that must be freed, and the property list must end in a
  // null.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
               nullptr);
  // Either sign is enough: the dark preference, or a theme name such as "Adwaita-dark".
  bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
  g_free(theme_name);
  facts.theme = dark ? "dark" : "light";
  return facts;
}

std::vector<Monitor> MainWindow::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Without a realized window, no monitor is marked current.
  GdkWindow* surface = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkMonitor* current = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* gdk_monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_monitor, &area);
    int scale = gdk_monitor_get_scale_factor(gdk_monitor);
    const char* model = gdk_monitor_get_model(gdk_monitor);
    Monitor monitor;
    monitor.name = model ? model : "";
    // Each monitor is scaled by its own factor: x = 1920 at scale 2 becomes 3840.
    monitor.position = Position{area.x * scale, area.y * scale};
    monitor.size = physical(area.width, area.height, scale);
    monitor.scale_factor = scale;
    // Some displays name no primary monitor; the first one then stands in, so a list that is not
    // empty has one.
    monitor.primary = gdk_monitor == primary || (!primary && i == 0);
    monitor.current = gdk_monitor == current;
    list.push_back(std::move(monitor));
  }
  return list;
}

// Uses the window's scale, or 1 once it is gone, and gives the default position when there is no
// display or pointer.
Position MainWindow::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
  return Position{x * scale, y * scale};
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

namespace {

// One print of the page, from its dialog to the end of the printing. The dialog returns when the
// user answers it, but WebKit only then starts drawing the pages, and ends at the operation's
// "finished" (after "failed" when it fails): what the page prints must stay until then, so the
// caller hears of it only then, or when the dialog was cancelled.
struct PrintJob {
  std::function<void()> done;
  WebKitPrintOperation* operation = nullptr;  // our reference, held until the printing ends

  // Empties done before calling it, so that "finished" after "failed", or a call back into the
  // job, does not answer twice.
  void answer() {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    call();
  }
  // The unref may delete this job, so the member is cleared first and not touched afterwards.
  void release() {
    if (WebKitPrintOperation* held = std::exchange(operation, nullptr)) g_object_unref(held);
  }

  // Answers but keeps the reference, since "finished" still follows and releases it.
  static void on_failed(WebKitPrintOperation*, GError*, gpointer data) { static_cast<PrintJob*>(data)->answer(); }
  static void on_finished(WebKitPrintOperation*, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    job->answer();
    // The emission holds the operation, so the job outlives this line.
    job->release();
  }
};

}  // namespace

void MainWindow::print(std::function<void()> done) {
  // Out of the message handler first: the dialog runs a loop of its own.
  post_to_main([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
    auto still = alive.lock();
    if (!still || !*still || !view_) {
      // The window went away while the task was queued; the caller must still get its answer.
      done();
      return;
    }
    // The job owns the reference that the new operation comes with. With the one taken below there
    // are two: after a cancel both go here, which deletes the job; otherwise the job's own lasts
    // until "finished".
    auto* job = new PrintJob{std::move(done), webkit_print_operation_new(view_)};
    WebKitPrintOperation* operation = job->operation;
    // The job goes with the operation, whichever of WebKit and us lets it go last.
    g_object_set_data_full(G_OBJECT(operation), "kivo-print-job", job,
                           [](gpointer data) { delete static_cast<PrintJob*>(data); });
    g_signal_connect(operation, "failed", G_CALLBACK(PrintJob::on_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(PrintJob::on_finished), job);
    // Held across the dialog too, so that a "finished" emitted inside it cannot free the job here.
    g_object_ref(operation);
    if (webkit_print_operation_run_dialog(operation, window_) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      job->answer();
      job->release();
    }
    g_object_unref(operation);
  });
}

// Fire and forget: without a callback, neither the script's result nor its error is reported. The
// explicit length saves WebKit from looking for the terminator.
void MainWindow::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Returns as soon as the dialog is shown; on_dialog_response delivers the result. For a save, the
// request's directory and multiple flags have no effect.
void MainWindow::choose_files(const FileDialogRequest& request, FileDialogDone done) {
  bool save = request.kind == FileDialogRequest::Kind::Save;
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = !request.title.empty() ? request.title : (save ? "Kaydet" : "Aç");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The result is read as file names, which only local files have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  }
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Connected before the dialog is shown, so no response can be missed. The handler also drops the
  // dialog's reference, which is why none is dropped here.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new PendingDialog{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Asks for a close as the title bar's button would, so the usual path through on_destroy ends the
// loop.
void MainWindow::close() {
  if (window_) gtk_window_close(window_);
}

}  // namespace shell::platform
