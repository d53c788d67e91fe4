/*
 * Builds the application's folder paths from HOME and checks or repairs UTF-8 text. Checking and
 * repairing both walk the bytes with sequence_length, so they agree on what is valid. The folder
 * paths start from home_dir(), which reads the environment anew, and no state is kept.
 */
#include "paths/paths.h"

#include <cstdlib>

namespace paths {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence starting at `at`, or the length of its maximal
// invalid subpart as a negative number (at least one byte is always consumed).
int sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  int continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    // Below F0 90 the value would be under U+10000 and fit in three bytes.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // A stray continuation byte (0x80-0xBF), 0xC0 or 0xC1, which could only start an overlong
    // form, or a byte above 0xF4.
    return -1;
  }
  int taken = 1;
  for (int i = 0; i < continuation; ++i) {
    const std::size_t next = at + static_cast<std::size_t>(taken);
    if (next >= bytes.size()) return -taken;
    const unsigned char b = byte(next);
    const unsigned char lo = i == 0 ? low : 0x80;
    const unsigned char hi = i == 0 ? high : 0xBF;
    // The offending byte is not counted, as it may start a sequence itself: E2 82 41 gives -2, and
    // 41 is then read as "A".
    if (b < lo || b > hi) return -taken;
    ++taken;
  }
  return taken;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequence_length(bytes, at);
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const int length = sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

std::string to_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  // The null test has to come first, as a string_view cannot be built from null. An empty HOME
  // counts as valid and makes the paths relative.
  if (home == nullptr || !is_valid_utf8(home)) return ".";
  return home;
}

std::filesystem::path app_data_dir() {
  return home_dir() / "Library" / "Application Support" / std::string(util::kIdentifier);
}

std::filesystem::path certs_dir() { return app_data_dir() / "certs"; }

std::filesystem::path logs_dir() { return app_data_dir() / "logs"; }

}  // namespace paths
