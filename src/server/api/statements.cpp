/*
 * Finds a shared statement's text by binary search, which works only while the generated table is
 * sorted by name.
 */
#include "server/api/statements.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace server::api {

std::string_view statement(std::string_view name) {
  const auto* begin = detail::kStatements;
  const auto* end = detail::kStatements + detail::kStatementCount;
  const auto* found = std::lower_bound(
      begin, end, name, [](const detail::NamedStatement& entry, std::string_view key) { return entry.name < key; });
  // lower_bound gives the first name not less than the key, so equality must still be checked.
  if (found == end || found->name != name) throw std::out_of_range("no shared statement named " + std::string(name));
  return found->text;
}

}  // namespace server::api
