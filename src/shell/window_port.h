// What the shell's modules may ask of the one window and its web view. The GTK window implements
// it (src/shell/platform); tests put a fake in its place. Every call happens on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

// A display attached to the machine. Sizes and positions are in physical pixels.
struct Monitor {
  std::string name;
  Position position;
  Size size;
  double scale_factor = 1.0;
  bool primary = false;
  bool current = false;  // the one that holds the window
};

// The window's state as the read-only window commands report it. Sizes and positions are in
// physical pixels; `theme` is "light" or "dark" when the desktop says which.
struct WindowFacts {
  std::string label;
  std::string title;
  Size inner_size;
  Size outer_size;
  Position inner_position;
  Position outer_position;
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
  std::optional<std::string> theme;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

// A native open or save dialog, as the page asks for it.
struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only: pick folders instead of files
};

// The chosen paths, or nothing when the user cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>>)>;

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual WindowFacts facts() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual Position cursor_position() const = 0;
  virtual void toggle_maximize() = 0;
  // Shows the print dialog for the page; `done` runs once the printing has ended (finished or failed)
  // or the dialog was cancelled, not when the dialog closes: printing only starts then.
  virtual void print(std::function<void()> done) = 0;
  // Runs a script in the page's main world, without waiting for its result.
  virtual void run_script(const std::string& script) = 0;
  // Shows the dialog without blocking the event loop; `done` runs once, with the answer.
  virtual void choose_files(const FileDialogRequest& request, FileDialogDone done) = 0;
  // Closes the window, which ends the event loop.
  virtual void close() = 0;
};

}  // namespace shell
