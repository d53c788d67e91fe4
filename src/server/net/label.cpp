/*
 * Derives the server's network name from the COMPUTERNAME environment variable. A value that is
 * unset, empty or not UTF-8 becomes none, which the label turns into a fixed fallback.
 */
#include <cstdlib>

#include "paths/paths.h"
#include "server/net/net.h"
#include "util/unicode.h"

namespace server::net {

namespace {

constexpr std::string_view kLabelPrefix = "kivo-";
constexpr std::string_view kFallbackName = "kivo";

}  // namespace

std::optional<std::string> computer_name() {
  const char* value = std::getenv("COMPUTERNAME");
  // The null test must come first because the other two read the string.
  if (value == nullptr || *value == '\0' || !paths::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string label_for(const std::optional<std::string>& computer_name) {
  std::optional<std::string> lowered;
  if (computer_name && !computer_name->empty()) lowered = util::unicode::to_lower(*computer_name);
  // The prefix goes before the fallback too; "SHOP-PC" gives "kivo-shop-pc".
  return std::string(kLabelPrefix) + (lowered ? *lowered : std::string(kFallbackName));
}

std::string label() { return label_for(computer_name()); }

std::string mdns_host(std::string_view label) { return std::string(label) + ".local"; }

}  // namespace server::net
