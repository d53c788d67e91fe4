/*
 * Flattens a grant into a sorted list of allowed commands, the denied names and the scopes per
 * module. The catalogue is first read into a map in which each command already has its own allow
 * and deny permission. Each grant item is then expanded through nested sets down to plain
 * permissions, whose commands and scopes are gathered; denials are applied once all items are in.
 * Helpers report bad input by throwing Invalid, which resolve_permissions turns into a failed
 * result.
 */
#include "permission_resolver.h"
#include "strict_json.h"

#include <algorithm>
#include <set>

namespace gen {

using nlohmann::json;

namespace {

// Either a set, where only module and members are filled, or a plain permission holding commands,
// a scope or both. The is_set flag decides, so a set with no members is still a set.
struct Permission {
  std::string module;
  std::vector<std::string> allow;  // command names of `module`
  std::vector<std::string> deny;
  std::vector<std::string> members;  // qualified identifiers, when the permission is a set
  bool is_set = false;
  json scope;  // {"allow": [...], "deny": [...]} or null
};

using Catalogue = std::map<std::string, Permission>;  // by qualified identifier

std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// In module "dialog", "allow-open" becomes "dialog:allow-open", while "core:path:default" has a
// colon and is kept as it is.
std::string qualify(const std::string& module, const std::string& id) {
  return id.find(':') == std::string::npos ? module + ":" + id : id;
}

// A missing key and an empty list give the same result, so a caller that needs to tell them apart
// must test the key itself.
std::vector<std::string> strings(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key)) return {};
  const json& list = object.at(key);
  if (!list.is_array()) throw Invalid{where + ": \"" + key + "\" must be a list of texts"};
  std::vector<std::string> out;
  for (const json& item : list) {
    if (!item.is_string()) throw Invalid{where + ": \"" + key + "\" must be a list of texts"};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// emplace leaves an existing entry alone and reports it, so a repeated identifier is an error and
// not an overwrite. This also catches commands "a_b" and "a-b" in one module, which both yield
// "allow-a-b".
void add(Catalogue& catalogue, const std::string& id, Permission permission) {
  if (!catalogue.emplace(id, std::move(permission)).second) throw Invalid{id + ": defined twice"};
}

void check_commands(const std::vector<std::string>& named, const std::set<std::string>& commands, const std::string& id) {
  for (const auto& c : named)
    if (!commands.contains(c)) throw Invalid{id + ": its module has no command \"" + c + "\""};
}

Permission explicit_permission(const std::string& module, const std::string& id, const json& body,
                               const std::set<std::string>& commands) {
  if (!body.is_object()) throw Invalid{id + ": must be an object"};
  only_keys(body, {"allow", "deny", "scope", "permissions", "description"}, id);
  Permission p{.module = module};
  if (body.contains("permissions")) {
    if (body.contains("allow") || body.contains("deny") || body.contains("scope"))
      throw Invalid{id + ": a set cannot allow, deny or scope commands itself"};
    p.is_set = true;
    // Members are not looked up yet, since they may belong to a module that has not been read;
    // expand reports unknown ones, and then only for sets that the grant reaches.
    for (const auto& member : strings(body, "permissions", id)) p.members.push_back(qualify(module, member));
    return p;
  }
  p.allow = strings(body, "allow", id);
  p.deny = strings(body, "deny", id);
  check_commands(p.allow, commands, id);
  check_commands(p.deny, commands, id);
  if (body.contains("scope")) {
    const json& scope = body.at("scope");
    if (!scope.is_object()) throw Invalid{id + ": \"scope\" must be an object"};
    only_keys(scope, {"allow", "deny"}, id + " scope");
    // Both lists are filled in even when one is absent, because add_scope reads them with at(),
    // which throws on a missing key. An empty scope object thus becomes two empty lists, not null.
    p.scope = json{{"allow", scope.value("allow", json::array())}, {"deny", scope.value("deny", json::array())}};
    if (!p.scope["allow"].is_array() || !p.scope["deny"].is_array())
      throw Invalid{id + ": scope \"allow\" and \"deny\" must be lists"};
  }
  return p;
}

void read_module(Catalogue& catalogue, const std::string& module, const json& body) {
  // The empty test comes first because front() and back() need a character. Colons inside the name
  // are allowed, as in "core:app".
  if (module.empty() || module.back() == ':' || module.front() == ':')
    throw Invalid{"\"" + module + "\": not a module name"};
  if (!body.is_object()) throw Invalid{module + ": must be an object"};
  only_keys(body, {"commands", "default", "permissions", "description"}, module);
  auto command_list = strings(body, "commands", module);
  std::set<std::string> commands(command_list.begin(), command_list.end());
  if (commands.size() != command_list.size()) throw Invalid{module + ": a command is listed twice"};
  for (const auto& c : command_list) {
    // Only the identifier is hyphenated; the command keeps its spelling. For "read_text" in "fs",
    // "fs:allow-read-text" allows "read_text".
    add(catalogue, module + ":allow-" + hyphenated(c), Permission{.module = module, .allow = {c}});
    add(catalogue, module + ":deny-" + hyphenated(c), Permission{.module = module, .deny = {c}});
  }
  if (body.contains("default")) {
    Permission set{.module = module, .is_set = true};
    for (const auto& member : strings(body, "default", module)) set.members.push_back(qualify(module, member));
    add(catalogue, module + ":default", std::move(set));
  }
  if (body.contains("permissions")) {
    if (!body.at("permissions").is_object()) throw Invalid{module + ": \"permissions\" must be an object"};
    for (const auto& [name, permission] : body.at("permissions").items()) {
      // With a colon, qualify would take the name for an already qualified identifier and not add
      // the module.
      if (name.find(':') != std::string::npos) throw Invalid{module + ": \"" + name + "\" is not a bare name"};
      std::string id = module + ":" + name;
      add(catalogue, id, explicit_permission(module, id, permission, commands));
    }
  }
}

Catalogue read_catalogue(const json& doc) {
  if (!doc.is_object()) throw Invalid{"the catalogue must be an object keyed by module"};
  Catalogue catalogue;
  for (const auto& [module, body] : doc.items()) read_module(catalogue, module, body);
  return catalogue;
}

// The permissions that `id` stands for, sets opened, each once, in the order first met.
void expand(const Catalogue& catalogue, const std::string& id, const std::string& from, std::vector<std::string>& path,
            std::vector<const Permission*>& leaves) {
  auto it = catalogue.find(id);
  if (it == catalogue.end()) throw Invalid{from + ": unknown permission \"" + id + "\""};
  // The path holds just the sets now being opened, so a set reached twice by separate branches is
  // fine, while one reached from within itself would recurse without end.
  if (std::find(path.begin(), path.end(), id) != path.end()) throw Invalid{id + ": the set contains itself"};
  const Permission& p = it->second;
  if (!p.is_set) {
    // Comparing addresses is enough: map nodes do not move, and one identifier has one node. The
    // pointers are valid as long as the catalogue lives.
    if (std::find(leaves.begin(), leaves.end(), &p) == leaves.end()) leaves.push_back(&p);
    return;
  }
  path.push_back(id);
  for (const auto& member : p.members) expand(catalogue, member, id, path, leaves);
  path.pop_back();
}

std::string bridge_module(std::string_view module) {
  return std::string(module.starts_with("core:") ? module.substr(5) : module);
}

// Values are compared as whole JSON values, so one granted through several items is stored once,
// in the order first met.
void add_scope(ModuleScope& scope, const json& values) {
  for (const json& v : values.at("allow"))
    if (std::find(scope.allow.begin(), scope.allow.end(), v) == scope.allow.end()) scope.allow.push_back(v);
  for (const json& v : values.at("deny"))
    if (std::find(scope.deny.begin(), scope.deny.end(), v) == scope.deny.end()) scope.deny.push_back(v);
}

ResolvedPermissions resolve(const Catalogue& catalogue, const json& grant) {
  if (!grant.is_object()) throw Invalid{"the grant must be an object"};
  only_keys(grant, {"identifier", "description", "local", "windows", "webviews", "permissions"}, "grant");
  if (!grant.contains("identifier") || !grant.at("identifier").is_string())
    throw Invalid{"grant: \"identifier\" must be a text"};
  std::string where = "grant " + grant.at("identifier").get<std::string>();
  // A "local" that is not a boolean makes value() throw the JSON library's own exception, not
  // Invalid.
  bool local = grant.value("local", true);
  auto windows = strings(grant, "windows", where);
  if (windows.empty()) throw Invalid{where + ": it names no window"};
  if (!strings(grant, "webviews", where).empty())
    throw Invalid{where + ": web-view patterns are not supported by the shell"};

  ResolvedPermissions out;
  std::set<std::string> denied;
  for (const auto& item : strings(grant, "permissions", where)) {
    if (item.find(':') == std::string::npos) throw Invalid{where + ": \"" + item + "\" is not qualified by its module"};
    // Fresh for each item: duplicates are dropped within an item but kept across items.
    std::vector<std::string> path;
    std::vector<const Permission*> leaves;
    expand(catalogue, item, where, path, leaves);
    for (const Permission* p : leaves) {
      for (const auto& c : p->allow) out.entries.push_back({full_command(p->module, c), local, windows});
      for (const auto& c : p->deny) denied.insert(full_command(p->module, c));
      if (p->scope.is_null()) continue;
      if (!p->allow.empty() || !p->deny.empty())
        throw Invalid{item + ": a scope tied to commands is not supported by the shell"};
      add_scope(out.scopes[bridge_module(p->module)], p->scope);
    }
  }
  // This waits until all items are read, since a later one may deny what an earlier one allowed.
  // It removes every entry of the command, whatever its windows.
  std::erase_if(out.entries, [&](const ResolvedEntry& e) { return denied.contains(e.command); });
  // Stable, so entries for the same command stay in grant order.
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const ResolvedEntry& a, const ResolvedEntry& b) { return a.command < b.command; });
  // Includes denied commands that no item allowed; the set already has them sorted and distinct.
  out.denied.assign(denied.begin(), denied.end());
  return out;
}

}  // namespace

std::string full_command(std::string_view module, std::string_view command) {
  return "plugin:" + bridge_module(module) + "|" + std::string(command);
}

std::vector<std::string> ResolvedPermissions::commands() const {
  std::vector<std::string> names;
  // Comparing with the last name suffices because equal commands are adjacent after the sort in
  // resolve; reordering entries would bring repeats.
  for (const auto& e : entries)
    if (names.empty() || names.back() != e.command) names.push_back(e.command);
  return names;
}

util::Result<ResolvedPermissions> resolve_permissions(const json& catalogue, const json& grant) {
  try {
    return resolve(read_catalogue(catalogue), grant);
  } catch (const Invalid& invalid) {
    return util::fail(invalid.message);
  } catch (const json::exception& e) {
    return util::fail(e.what());
  }
}

}  // namespace gen
