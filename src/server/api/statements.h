// The statements the API shares with the desktop pages: the texts of queries/, embedded byte for
// byte at build time, so a figure the phone shows is computed by the very text the desk runs.
#pragma once

#include <cstddef>
#include <string_view>

namespace server::api {

// The text of queries/<name>.sql. An unknown name is a fault of the program, not of a request:
// it throws std::out_of_range naming it.
std::string_view statement(std::string_view name);

namespace detail {

struct NamedStatement {
  std::string_view name;
  std::string_view text;
};

// Sorted by name (generated).
extern const NamedStatement kStatements[];
extern const std::size_t kStatementCount;

}  // namespace detail

}  // namespace server::api
