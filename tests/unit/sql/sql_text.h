// Reading migration texts in tests: splitting a script into its statements as SQLite would.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql_text {

// The statements of `script` in order, each without its leading comments and blanks and without the
// final semicolon. Statement ends are found with sqlite3_complete, so semicolons inside strings,
// comments and CREATE TRIGGER bodies do not split.
inline std::vector<std::string> statements(std::string_view script) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < script.size(); ++at) {
    if (script[at] != ';') continue;
    std::string candidate(script.substr(start, at + 1 - start));
    if (sqlite3_complete(candidate.c_str()) == 0) continue;
    std::size_t from = 0;
    while (from < candidate.size()) {
      if (candidate[from] == ' ' || candidate[from] == '\n' || candidate[from] == '\t') {
        ++from;
      } else if (candidate.compare(from, 2, "--") == 0) {
        const auto end = candidate.find('\n', from);
        from = end == std::string::npos ? candidate.size() : end + 1;
      } else {
        break;
      }
    }
    candidate = candidate.substr(from);
    candidate.pop_back();  // the semicolon
    out.push_back(candidate);
    start = at + 1;
  }
  return out;
}

// The statement of `script` that creates `name` as `kind` ("INDEX", "VIEW", "TABLE"), or nothing.
// "CREATE UNIQUE INDEX" counts as an index.
inline std::optional<std::string> create_statement(std::string_view script, std::string_view kind, std::string_view name) {
  for (const auto& statement : statements(script)) {
    for (const std::string& prefix : {"CREATE " + std::string(kind) + " ", "CREATE UNIQUE " + std::string(kind) + " "}) {
      if (statement.rfind(prefix, 0) != 0) continue;
      std::string rest = statement.substr(prefix.size());
      if (rest.rfind("IF NOT EXISTS ", 0) == 0) rest = rest.substr(14);
      if (rest.rfind(std::string(name) + " ", 0) == 0 || rest.rfind(std::string(name) + "(", 0) == 0) return statement;
    }
  }
  return std::nullopt;
}

// The form SQLite keeps in sqlite_master: the "IF NOT EXISTS" clause is dropped.
inline std::string as_stored(std::string statement) {
  const auto at = statement.find(" IF NOT EXISTS ");
  if (at != std::string::npos && at < 24) statement.erase(at, 14);
  return statement;
}

}  // namespace sql_text
