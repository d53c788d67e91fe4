/*
 * Answers whether a plug-in command or an opener URL is permitted, from tables fixed at build
 * time. Commands are found by binary search, then each entry's window patterns are tried; URLs go
 * through the deny and allow patterns. Both share one glob matcher, and whatever nothing matches
 * is refused.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <string>

#include "shell/config_tables.h"

namespace shell::permissions {

namespace {

// Glob matching where "*" stands for any run of characters, "/" included, and everything else
// for itself; the window patterns and the opener's URL scope use it.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // star is the last "*" seen and resume the text position where its run currently ends. On a
  // mismatch the run grows by one character and matching restarts after the star: "a*bc" on "abbc"
  // first tries "bc" at 1, fails at 2, then succeeds from 2. Earlier stars never need another try.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_matches(std::span<const std::string_view> patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return glob_matches(p, text); });
}

// The entries of one command: adjacent, because the list is sorted by command.
std::span<const generated::GrantEntry> entries_of(std::string_view full_command) {
  // Both searches rely on the table's byte order; an unsorted table would lose entries. An unknown
  // command gives an empty span.
  auto entries = generated::kGrantEntries;
  auto first = std::lower_bound(entries.begin(), entries.end(), full_command,
                                [](const generated::GrantEntry& e, std::string_view k) { return e.command < k; });
  auto last = std::upper_bound(first, entries.end(), full_command,
                               [](std::string_view k, const generated::GrantEntry& e) { return k < e.command; });
  return entries.subspan(static_cast<std::size_t>(first - entries.begin()), static_cast<std::size_t>(last - first));
}

}  // namespace

bool allowed(std::string_view full_command) { return allowed(full_command, generated::kWindow.label); }

bool allowed(std::string_view full_command, std::string_view window_label) {
  if (!full_command.starts_with("plugin:")) return false;
  auto entries = entries_of(full_command);
  // One entry must satisfy both conditions; a local entry and another with the right window do not
  // add up.
  return std::any_of(entries.begin(), entries.end(),
                     [&](const generated::GrantEntry& e) { return e.local && any_matches(e.windows, window_label); });
}

std::size_t grant_entries(std::string_view full_command) { return entries_of(full_command).size(); }

std::span<const std::string_view> granted() { return generated::kGrantedCommands; }

util::Status opener_url_allowed(std::string_view url) { return opener_url_allowed(url, {}); }

util::Status opener_url_allowed(std::string_view url, std::string_view with_program) {
  // A deny match wins over any allow match, and an empty allow list refuses every URL.
  bool ok = !any_matches(generated::kOpenerDenyUrls, url) && any_matches(generated::kOpenerAllowUrls, url);
  if (ok) return util::ok();
  std::string message = "Not allowed to open url " + std::string(url);
  if (!with_program.empty()) message += " with " + std::string(with_program);
  return util::fail(std::move(message));
}

}  // namespace shell::permissions
