// The statement texts as the interface imports them, read from the source tree.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace money_test {

using shell::Json;
using shell::sql::OrderedJson;

// `relative` below the repository root, e.g. "queries/dashboard-kpis.sql".
inline std::string statement(const std::string& relative) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("no statement at " + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statement with its clock stopped at `moment` (a local-time text): every "'now','localtime'"
// becomes that text, so SQLite computes the same modifiers from a fixed date.
inline std::string at_clock(const std::string& sql, const std::string& moment) {
  static const std::regex now(R"('now'\s*,\s*'localtime')");
  return std::regex_replace(sql, now, "'" + moment + "'");
}

}  // namespace money_test
