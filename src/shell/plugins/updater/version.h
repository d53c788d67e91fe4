// Release versions of the application and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace shell::updater {

// A semantic version: major.minor.patch, an optional pre-release ("-rc.1") and optional build
// metadata ("+5ad1"), which takes no part in the order.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;
};

// Reads a version text. One leading "v" is allowed ("v2.0.7"), as release tags are often written.
// Fails with a message naming the text when it is not a semantic version (leading zeros in a
// numeric part, empty identifiers, characters outside [0-9A-Za-z-], missing parts).
util::Result<Version> parse_version(std::string_view text);

// Precedence of two versions: negative when `a` comes before `b`, zero when they rank equal (the
// build metadata is ignored), positive when `a` is newer. A pre-release ranks below its release;
// pre-release identifiers compare numerically when both are numbers, numbers below words, words by
// their bytes, and a shorter list below a longer one that it begins.
int compare_versions(const Version& a, const Version& b);

}  // namespace shell::updater
