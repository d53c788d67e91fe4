/*
 * Turns bytes into C++ literal text and writes generated files. Both string_literal overloads
 * share one byte loop, and write_if_changed compares the file with the new contents before it
 * opens it for writing.
 */
#include "cpp_literal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace gen {

namespace {

void append_byte(std::string& out, std::uint8_t b) {
  bool plain = b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?';
  if (plain) {
    out.push_back(static_cast<char>(b));
    return;
  }
  out.push_back('\\');
  // Two, three and three bits from the top: byte 233 becomes \351.
  out.push_back(static_cast<char>('0' + ((b >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (b & 7)));
}

}  // namespace

std::string string_literal(std::span<const std::uint8_t> bytes, std::string_view indent, std::size_t line_width) {
  if (bytes.empty()) return "\"\"";
  std::string out;
  // This divides by line_width, so it must not be zero.
  out.reserve(bytes.size() * 3 + bytes.size() / line_width * (indent.size() + 4));
  std::size_t line_start = 0;
  out.push_back('"');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Tested between bytes, so an escape is not split across lines; a line may therefore run a few
    // characters past the width.
    if (out.size() - line_start >= line_width) {
      out += "\"\n";
      out += indent;
      line_start = out.size();
      out.push_back('"');
    }
    append_byte(out, bytes[i]);
  }
  out.push_back('"');
  return out;
}

std::string string_literal(std::string_view text, std::string_view indent, std::size_t line_width) {
  return string_literal(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), indent, line_width);
}

util::Status write_if_changed(const std::string& path, std::string_view contents) {
  {
    // The inner scope closes the reader before the same path is truncated.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == contents) return util::ok();
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so a write that fails late is still seen by the test below.
  if (out) out.close();
  if (!out) return util::fail(path + ": " + std::strerror(errno));
  return util::ok();
}

}  // namespace gen
