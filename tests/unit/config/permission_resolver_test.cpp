// Resolving a grant against a catalogue, on small catalogues that show each rule and each refusal.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "permission_resolver.h"

namespace {

using nlohmann::json;

// Two modules in the shape of the real catalogue: a core module with a default set, a plug-in
// with an extra permission that maps to another command, a scope-only permission and a set.
const json kCatalogue = json::parse(R"({
  "core": {"default": ["core:window:default"]},
  "core:window": {
    "commands": ["title", "inner_size", "set_title"],
    "default": ["allow-title", "allow-inner-size"]
  },
  "files": {
    "commands": ["read_file", "write_file", "message"],
    "default": ["allow-read-file", "allow-home"],
    "permissions": {
      "allow-ask": {"allow": ["message"]},
      "allow-home": {"scope": {"allow": [{"url": "home:*"}], "deny": [{"url": "home:secret*"}]}},
      "everything": {"permissions": ["default", "allow-write-file", "allow-ask"]}
    }
  }
})");

// Wraps a permission list in a grant for the local window "main"; resolved() and the refusal tests
// pass the result to the resolver. The JSON library reads a braced list of pairs that start with a
// text as an object, and {"main"} as an array of one item.
json grant_of(json permissions) {
  return {{"identifier", "test"}, {"local", true}, {"windows", {"main"}}, {"permissions", permissions}};
}

// EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
// caller gets an empty value, so its own checks fail too instead of reading a result that is not
// there.
gen::ResolvedPermissions resolved(json permissions) {
  auto r = gen::resolve_permissions(kCatalogue, grant_of(std::move(permissions)));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : gen::ResolvedPermissions{};
}

// commands() gives each allowed command once, whereas entries keeps one record for each grant item
// that allows it; the tests below compare the two.
std::vector<std::string> names(const gen::ResolvedPermissions& r) { return r.commands(); }

TEST(PermissionResolver, FullCommandNames) {
  // The "core:" prefix is dropped from the module name, but a module called just "core" keeps its
  // name.
  EXPECT_EQ(gen::full_command("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(gen::full_command("sql", "select"), "plugin:sql|select");
  EXPECT_EQ(gen::full_command("core", "x"), "plugin:core|x");
}

TEST(PermissionResolver, SetsOpenAcrossModulesAndHyphensNameUnderscores) {
  // core:default leads to core:window:default, and from there to allow-title and allow-inner-size,
  // which stands for the command inner_size. The names come back sorted, not in the order of the
  // set.
  auto r = resolved({"core:default"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"plugin:window|inner_size", "plugin:window|title"}));
  for (const auto& e : r.entries) {
    EXPECT_TRUE(e.local);
    EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
  }
}

TEST(PermissionResolver, ACommandAllowedByTwoGrantItemsHasTwoEntries) {
  // read_file is allowed by the first item, through the default set, and again by the second; with
  // write_file that makes three entries but two names. allow-home, also in the default set,
  // carries only a scope and adds no entry.
  auto r = resolved({"files:default", "files:allow-read-file", "files:allow-write-file"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"plugin:files|read_file", "plugin:files|write_file"}));
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].command, "plugin:files|read_file");
  EXPECT_EQ(r.entries[1].command, "plugin:files|read_file");
}

TEST(PermissionResolver, APermissionMetTwiceInsideOneItemCountsOnce) {
  // "everything" holds "default" (which allows read_file) and nothing else allows read_file twice.
  auto r = resolved({"files:everything"});
  EXPECT_EQ(names(r),
            (std::vector<std::string>{"plugin:files|message", "plugin:files|read_file", "plugin:files|write_file"}));
  EXPECT_EQ(r.entries.size(), 3u);
}

TEST(PermissionResolver, ADenyWinsOverEveryAllow) {
  // The catalogue defines no deny-write-file: the allow- and deny- names follow from the module's
  // command list. The denied command leaves the allowed names and is listed in denied.
  auto r = resolved({"files:everything", "files:deny-write-file"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"plugin:files|message", "plugin:files|read_file"}));
  EXPECT_EQ(r.denied, std::vector<std::string>{"plugin:files|write_file"});
}

TEST(PermissionResolver, ScopesOfPermissionsWithoutCommandsBecomeModuleWide) {
  auto r = resolved({"files:default", "files:everything"});
  // Both items reach allow-home, because "everything" contains "default". The size is asserted
  // first, as at() throws for a module without a scope.
  ASSERT_EQ(r.scopes.size(), 1u);
  const auto& scope = r.scopes.at("files");
  EXPECT_EQ(scope.allow, (std::vector<json>{json{{"url", "home:*"}}}));  // granted twice, kept once
  EXPECT_EQ(scope.deny, (std::vector<json>{json{{"url", "home:secret*"}}}));
  EXPECT_TRUE(resolved({"core:default"}).scopes.empty());
}

TEST(PermissionResolver, GrantRefusals) {
  struct Case {
    json grant;
    std::string message;
  };
  // Errors name the grant once its identifier has been read. The unknown key "remote" is reported
  // with a plain "grant:" although an identifier is present, so the keys are checked before that.
  const Case cases[] = {
      {grant_of({"files:allow-nothing"}), "grant test: unknown permission \"files:allow-nothing\""},
      {grant_of({"default"}), "grant test: \"default\" is not qualified by its module"},
      {grant_of({"nomodule:default"}), "grant test: unknown permission \"nomodule:default\""},
      {json{{"identifier", "test"}, {"windows", json::array()}, {"permissions", {"files:default"}}},
       "grant test: it names no window"},
      {json{{"identifier", "test"}, {"windows", {"main"}}, {"webviews", {"x"}}, {"permissions", json::array()}},
       "grant test: web-view patterns are not supported by the shell"},
      {json{{"identifier", "test"}, {"windows", {"main"}}, {"remote", {"urls", {"https://x"}}}},
       "grant: unknown key \"remote\""},
      {json{{"windows", {"main"}}}, "grant: \"identifier\" must be a text"},
  };
  for (const auto& c : cases) {
    auto r = gen::resolve_permissions(kCatalogue, c.grant);
    ASSERT_FALSE(r.ok()) << c.grant.dump();
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(PermissionResolver, CatalogueRefusals) {
  struct Case {
    const char* catalogue;
    const char* granted;
    std::string message;
  };
  // Some catalogues are refused for a part that the grant does not use: "x:y" fails while allow-a
  // is granted, so a module is checked beyond what is asked of it. "allow-a" clashes with the name
  // that the command "a" already brings, and s reaches itself through t, a loop that has to be
  // detected for the resolving to end.
  const Case cases[] = {
      {R"({"m": {"commands": ["a"], "default": ["allow-b"]}})", "m:default", "m:default: unknown permission \"m:allow-b\""},
      {R"({"m": {"commands": ["a"], "permissions": {"x": {"allow": ["b"]}}}})", "m:x",
       "m:x: its module has no command \"b\""},
      {R"({"m": {"commands": ["a"], "permissions": {"allow-a": {"allow": ["a"]}}}})", "m:allow-a",
       "m:allow-a: defined twice"},
      {R"({"m": {"commands": ["a", "a"]}})", "m:allow-a", "m: a command is listed twice"},
      {R"({"m": {"commands": ["a"], "defaults": []}})", "m:allow-a", "m: unknown key \"defaults\""},
      {R"({"m": {"commands": ["a"], "permissions": {"s": {"permissions": ["t"]}, "t": {"permissions": ["s"]}}}})", "m:s",
       "m:s: the set contains itself"},
      {R"({"m": {"commands": ["a"], "permissions": {"s": {"permissions": ["allow-a"], "allow": ["a"]}}}})", "m:s",
       "m:s: a set cannot allow, deny or scope commands itself"},
      {R"({"m": {"commands": ["a"], "permissions": {"s": {"allow": ["a"], "scope": {"allow": []}}}}})", "m:s",
       "m:s: a scope tied to commands is not supported by the shell"},
      {R"({"m": {"commands": ["a"], "permissions": {"x:y": {"allow": ["a"]}}}})", "m:allow-a",
       "m: \"x:y\" is not a bare name"},
      {R"({"m": {"commands": "a"}})", "m:allow-a", "m: \"commands\" must be a list of texts"},
      {R"([])", "m:allow-a", "the catalogue must be an object keyed by module"},
  };
  for (const auto& c : cases) {
    // The braces turn the single name into a list of one permission, the form that a grant needs.
    auto r = gen::resolve_permissions(json::parse(c.catalogue), grant_of({c.granted}));
    ASSERT_FALSE(r.ok()) << c.catalogue;
    EXPECT_EQ(r.error(), c.message) << c.catalogue;
  }
}

}  // namespace
