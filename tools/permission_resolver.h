// Resolving the application's grant against the permission catalogue into the list that the bridge
// enforces. Runs when the application is built; see config/permissions/.
//
// The catalogue is a JSON object keyed by module ("core:app", "dialog", ...). A module may hold:
//   "commands":    its command names; each command c gets the permissions "allow-c" and "deny-c"
//                  (underscores written as hyphens), allowing or denying exactly that command;
//   "default":     the set named "default", a list of permission identifiers;
//   "permissions": further permissions by name, each either a set {"permissions": [ids]} or
//                  {"allow": [commands], "deny": [commands], "scope": {"allow": [..], "deny": [..]}}.
// An identifier inside a module may be bare ("allow-open", that module's) or qualified
// ("core:path:default": module, then name after the last ":").
//
// The grant is one JSON object: "identifier", optional "description", "local" (pages of the
// application itself), "windows" (window-label patterns), "webviews" (must be empty) and
// "permissions" (qualified identifiers).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace gen {

// The bridge's name of a module's command: "plugin:" + module (without a "core:" prefix) + "|" +
// command, as in "plugin:window|title" or "plugin:sql|select".
std::string full_command(std::string_view module, std::string_view command);

struct ResolvedEntry {
  std::string command;  // the full name
  bool local = true;
  std::vector<std::string> windows;
};

// A module-wide scope: the scope values of the granted permissions that name no command.
struct ModuleScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct ResolvedPermissions {
  // Sorted by command in byte order; a command allowed through two grant items has two entries.
  // Commands that a granted permission denies are left out: a deny always wins.
  std::vector<ResolvedEntry> entries;
  std::vector<std::string> denied;            // sorted full names
  std::map<std::string, ModuleScope> scopes;  // keyed by module as the bridge names it ("opener")

  // The distinct commands of `entries`, sorted.
  std::vector<std::string> commands() const;
};

// Fails with a message naming the offending module, permission or grant item: an unknown
// identifier, a set that contains itself, a permission naming a command its module lacks, a name
// defined twice, an unknown key, or a scope tied to commands (the shell enforces module-wide
// scopes only).
util::Result<ResolvedPermissions> resolve_permissions(const nlohmann::json& catalogue, const nlohmann::json& grant);

}  // namespace gen
