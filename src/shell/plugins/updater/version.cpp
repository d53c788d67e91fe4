/*
 * Reads semantic version texts and ranks them. parse_version peels the text from the outside in: a
 * leading "v", the build metadata, then the pre-release, and what remains must be exactly three
 * numbers. compare_versions works on the parsed result and relies on those checks, because numeric
 * identifiers are compared by length first. No state is shared between calls.
 */
#include "shell/plugins/updater/version.h"

#include <charconv>

namespace shell::updater {

namespace {

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '-') return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0", and within 64 bits.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// An empty text or a stray dot gives an empty part, not a missing one: "1..2" splits into "1", ""
// and "2", which the callers' checks then refuse. The parts are views into `text`, so its
// characters must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int compare_identifiers(std::string_view a, std::string_view b) {
  bool a_number = is_digits(a);
  bool b_number = is_digits(b);
  // Compared as text, so a number may exceed 64 bits. "9" ranks below "10" by length, where a byte
  // comparison would put "10" first.
  if (a_number && b_number) {
    // Both were checked to have no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_number != b_number) return a_number ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

util::Result<Version> parse_version(std::string_view text) {
  auto refuse = [&] { return util::fail("invalid version `" + std::string(text) + "`"); };
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);

  Version version;
  // Cut before the pre-release because build metadata may hold a dash: in "1.0.0+a-b", looking for
  // the dash first would take "b" for a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto identifier : split_dots(build)) {
      if (!is_identifier(identifier)) return refuse();
    }
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto identifier : split_dots(rest.substr(dash + 1))) {
      if (!is_identifier(identifier)) return refuse();
      // Keeps the rule compare_identifiers needs: "01" would otherwise outrank "1" by its length.
      if (is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0') return refuse();
      version.prerelease.emplace_back(identifier);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch)) {
    return refuse();
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  // The first difference decides. "rc.1" against "rc.1.1" finds none, so the shorter list ranks
  // lower.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    if (int order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  }
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace shell::updater
