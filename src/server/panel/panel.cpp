/*
 * Serves the panel's compiled-in files from a fixed table that maps each URL path to a body, a
 * content type and a cache rule. A request's path is looked up first and its method checked
 * second; a match is then turned into a response carrying the shared security headers.
 */
#include "server/panel/panel.h"

#include <cstdlib>

#include "server/panel/files.h"

namespace server::panel {

namespace {

// With 'self' and no 'unsafe-inline', browsers refuse inline scripts and styles, so the panel must
// keep both in files of their own. Images may also come from data: URLs.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void set_constant(http::Response& response, std::string_view name, std::string_view value) {
  for (unsigned char c : value) {
    // A header constant outside visible ASCII and tab is a programming error, never input.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) std::abort();
  }
  response.set_header(name, std::string(value));
}

// The nosniff header makes browsers reject a script whose type is not a JavaScript one, so every
// script row needs this value.
constexpr std::string_view kScript = "text/javascript; charset=utf-8";

}  // namespace

// The page, its style and its scripts are revalidated on every load, so the panel a phone runs is
// always the one of the program it talks to.
const std::vector<Asset>& router() {
  // Built on the first call and shared afterwards. A file added to the panel needs a row here as
  // well as its declaration in files.h, or its path finds no match.
  static const std::vector<Asset> table = {
      {"/", files::index_html, "text/html; charset=utf-8", "no-cache"},
      {"/panel.css", files::panel_css, "text/css; charset=utf-8", "no-cache"},
      {"/panel.js", files::panel_js, kScript, "no-cache"},
      {"/manifest.webmanifest", files::manifest_webmanifest, "application/manifest+json; charset=utf-8", "max-age=3600"},
      {"/panel-icon.svg", files::panel_icon_svg, "image/svg+xml; charset=utf-8", "max-age=86400"},
      {"/js/api.js", files::js_api_js, kScript, "no-cache"},
      {"/js/checks.js", files::js_checks_js, kScript, "no-cache"},
      {"/js/dom.js", files::js_dom_js, kScript, "no-cache"},
      {"/js/format.js", files::js_format_js, kScript, "no-cache"},
      {"/js/sheet.js", files::js_sheet_js, kScript, "no-cache"},
      {"/js/shell.js", files::js_shell_js, kScript, "no-cache"},
      {"/js/views/dashboard.js", files::js_views_dashboard_js, kScript, "no-cache"},
      {"/js/views/pending.js", files::js_views_pending_js, kScript, "no-cache"},
      {"/js/views/phones.js", files::js_views_phones_js, kScript, "no-cache"},
      {"/js/views/purchase.js", files::js_views_purchase_js, kScript, "no-cache"},
      {"/js/views/settings.js", files::js_views_settings_js, kScript, "no-cache"},
      {"/js/views/till.js", files::js_views_till_js, kScript, "no-cache"},
      {"/js/views/warranty.js", files::js_views_warranty_js, kScript, "no-cache"},
  };
  return table;
}

http::Response asset(std::string_view body, std::string_view content_type, std::string_view cache_control) {
  http::Response response;
  response.status = 200;
  // The body is not copied, so its bytes must outlive the response; the compiled-in files do.
  response.static_body = body;
  set_constant(response, "Content-Type", content_type);
  set_constant(response, "Cache-Control", cache_control);
  set_constant(response, "Content-Security-Policy", kPolicy);
  set_constant(response, "X-Content-Type-Options", "nosniff");
  set_constant(response, "X-Frame-Options", "DENY");
  set_constant(response, "Referrer-Policy", "no-referrer");
  return response;
}

std::optional<http::Response> serve(const http::Request& request, std::string_view path) {
  for (const auto& file : router()) {
    // The match is exact: "/panel.css/" or a path with a query string attached finds nothing.
    if (file.path != path) continue;
    // HEAD gets the same response as GET, body included. The test sits after the path match, so a
    // POST to an unknown path yields none instead of 405.
    if (request.method != "GET" && request.method != "HEAD") {
      auto refused = http::empty(405);
      refused.headers.push_back({"Allow", "GET, HEAD"});
      return refused;
    }
    return asset(file.body, file.content_type, file.cache_control);
  }
  return std::nullopt;
}

}  // namespace server::panel
