// Which addresses the window may load, and which link clicks go to the system's browser instead.
#pragma once

#include <string_view>

namespace shell::navigation {

// True for an address of the application's own origin, kivo://localhost (any path, query or
// fragment; no port, no user). Only such a page may post bridge messages.
bool is_app_page(std::string_view uri);

// True for what a frame of the window may load: a page of our origin, a blob of our origin
// (downloads the page starts) and the empty documents "about:blank" and "about:srcdoc".
bool may_load(std::string_view uri);

// True for the addresses the opener hands to the system: http:, https:, mailto: and tel:.
bool opens_externally(std::string_view uri);

struct Request {
  std::string_view uri;
  bool new_window = false;  // the page asked for a new window (target="_blank", window.open)
  bool link_click = false;  // started by activating a link
  unsigned button = 0;      // 1 = primary; 0 = not a mouse event (a link activated by keyboard)
  bool control = false;
  bool shift = false;
  bool alt = false;    // Option
  bool super = false;  // Command
};

enum class Verdict { Load, OpenInBrowser, Refuse };

// A primary click on a link that targets a new window, or is made with Control or Shift (without
// Alt or Super), to a web, mail or telephone address opens it in the browser. Everything else loads
// only when `may_load` allows it; the window never opens a second window.
Verdict judge(const Request& request);

}  // namespace shell::navigation
