// The mobile panel's files, served from the server's own origin.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "server/http/message.h"

namespace server::panel {

struct Asset {
  std::string_view path;
  std::string_view body;
  std::string_view content_type;
  std::string_view cache_control;
};

// The routes in the order /, /panel.css, /panel.js, /manifest.webmanifest, /panel-icon.svg, then the
// scripts panel.js imports, each at its path under panel/.
const std::vector<Asset>& router();

// The response for one file: status 200, the body unchanged and uncopied, then Content-Type,
// Cache-Control and the four security headers, in that order. Every value is a constant of
// visible ASCII.
http::Response asset(std::string_view body, std::string_view content_type, std::string_view cache_control);

// The answer for `path` when it is one of the router's (405 for a method other than GET or HEAD),
// none otherwise. The peer guard has run already.
std::optional<http::Response> serve(const http::Request& request, std::string_view path);

}  // namespace server::panel
