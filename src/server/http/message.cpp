/*
 * Finds and replaces headers whatever the case of their names, and builds the two plainest
 * answers. Both lookups take the first match in stored order. They return a view into the message,
 * so it is valid only while that header stays in place.
 */
#include "server/http/message.h"

#include <algorithm>
#include <cctype>

namespace server::http {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view lower_name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, lower_name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

void Response::set_header(std::string_view name, std::string value) {
  // Erasing before adding means the new header ends up last, whatever position the old one had.
  std::erase_if(headers, [&](const Header& h) { return same_name(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

Response empty(std::uint16_t status) {
  Response response;
  response.status = status;
  return response;
}

Response plain_text(std::uint16_t status, std::string text) {
  Response response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  response.body = std::move(text);
  return response;
}

}  // namespace server::http
