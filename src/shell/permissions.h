// The bridge's permission list: which "plugin:<module>|<command>" names the page may call.
// Resolved from the grant in config/permissions when the application is built; fixed for the
// process's life, so it needs no lock.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "util/result.h"

namespace shell::permissions {

// True when the resolved list holds the full command name ("plugin:opener|open_url") with an entry
// for pages of the application itself whose window pattern matches `window_label`. The one-argument
// form asks for the configured window ("main"). Names without the "plugin:" prefix are the
// application's own commands, which the list does not govern: the bridge must not ask for them,
// and gets false if it does.
bool allowed(std::string_view full_command);
bool allowed(std::string_view full_command, std::string_view window_label);

// How many grant entries allow the full command name: 0 when refused, 2 for a command that the
// grant allows twice (the SQL plug-in's load and select, through its default set and by name).
std::size_t grant_entries(std::string_view full_command);

// The resolved list of allowed full command names, sorted in byte order.
std::span<const std::string_view> granted();

// The opener's module-wide URL scope: "mailto:*", "tel:*", "http://*", "https://*", where "*" matches
// any remainder (so "https://" alone passes too). A URL that a deny pattern matches, or that no
// allow pattern matches, fails with "Not allowed to open url {url}", followed by " with {program}"
// when the call named a program to open it with.
util::Status opener_url_allowed(std::string_view url);
util::Status opener_url_allowed(std::string_view url, std::string_view with_program);

}  // namespace shell::permissions
