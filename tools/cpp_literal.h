// Writing bytes and texts into generated C++ sources.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace gen {

// `bytes` as one or more adjacent C++ string literals (with no prefix), broken into lines of about
// `line_width` characters after `indent`. Printable ASCII stays readable; every other byte, and the
// quote, backslash and question mark, becomes a three-digit octal escape, so no escape can swallow
// the character after it. An empty input gives "".
std::string string_literal(std::span<const std::uint8_t> bytes, std::string_view indent = "    ",
                           std::size_t line_width = 96);
std::string string_literal(std::string_view text, std::string_view indent = "    ", std::size_t line_width = 96);

// Writes `contents` to `path` unless the file already holds exactly these bytes, so that a
// generator run that changes nothing does not make the build recompile what depends on it.
// Fails with the file-system error.
util::Status write_if_changed(const std::string& path, std::string_view contents);

}  // namespace gen
