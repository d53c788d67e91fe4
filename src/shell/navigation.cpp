/*
 * Sorts addresses into those the window loads, those handed to the system's browser and those
 * refused. judge() combines the click's details with the two address tests, which parse the URI
 * instead of comparing prefixes, so text that fails to parse is neither loaded nor opened.
 */
#include "shell/navigation.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <string>

#include "shell/bridge.h"

namespace shell::navigation {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool is_app_page(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return false;
  const boost::urls::url_view& url = *parsed;
  // The host is compared in its encoded form, so one spelled with percent-escapes does not match.
  return equals_ignoring_case(url.scheme(), bridge::kScheme) && url.has_authority() && !url.has_userinfo() &&
         !url.has_port() && equals_ignoring_case(url.encoded_host(), bridge::kHost);
}

bool may_load(std::string_view uri) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  if (starts_with_ignoring_case(uri, "blob:")) return is_app_page(uri.substr(5));
  return is_app_page(uri);
}

bool opens_externally(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return false;
  auto scheme = parsed->scheme();
  // Web addresses need an authority, so "http:x" is refused; mailto and tel have none.
  if (equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https")) return parsed->has_authority();
  return equals_ignoring_case(scheme, "mailto") || equals_ignoring_case(scheme, "tel");
}

Verdict judge(const Request& request) {
  bool primary = request.button == 0 || request.button == 1;
  bool opener_click = request.link_click && primary && !request.alt && !request.super &&
                      (request.new_window || request.control || request.shift);
  // Must come before the new-window refusal, or target="_blank" links would never reach the
  // browser. A plain click on an https link is no opener click and ends as Refuse.
  if (opener_click && opens_externally(request.uri)) return Verdict::OpenInBrowser;
  if (request.new_window) return Verdict::Refuse;
  return may_load(request.uri) ? Verdict::Load : Verdict::Refuse;
}

}  // namespace shell::navigation
