/*
 * Trims and strips white space, checks, builds and counts UTF-8, and lower-cases text. One byte
 * table drives both trimming and stripping through two small matchers, so they agree on what
 * counts as blank. Lower-casing alone goes through ICU, from UTF-8 to UTF-16 and back, with each
 * buffer sized by a measuring call first. No function keeps state between calls.
 */
#include "util/unicode.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <array>
#include <vector>

namespace util::unicode {

namespace {

// The White_Space code points as UTF-8, so that trimming compares bytes and never has to decide
// what an invalid sequence would have meant.
constexpr std::array<std::string_view, 25> kWhiteSpaceUtf8 = {
    "\x09",         "\x0A",         "\x0B",         "\x0C",         "\x0D",         "\x20",         "\xC2\x85",
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Byte length of the white space at the front, or 0, which ends the loop in trim(). No table entry
// is a prefix of another, so the table's order does not matter.
std::size_t leading_space(std::string_view text) {
  for (auto space : kWhiteSpaceUtf8) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Every entry begins with an ASCII or lead byte, so in valid UTF-8 none can match just the tail of
// a longer character.
std::size_t trailing_space(std::string_view text) {
  for (auto space : kWhiteSpaceUtf8) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

// The result points into the caller's bytes and must not outlive them.
std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string> trim_or_absent(std::string_view text) {
  auto trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> trim_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The explicit view picks the other overload; a plain string would convert to either parameter
  // type and be ambiguous.
  return trim_or_absent(std::string_view(*text));
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range the second byte may take (RFC 3629, table 3-7
    // of the Unicode standard): that range is what excludes overlong forms and surrogates.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // E0 9F BF would be an overlong U+07FF, so the second byte starts at A0; below, ED A0 80
      // would be the surrogate U+D800 and F4 90 80 80 would be U+110000.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // `i` is below the size here, so the subtraction cannot wrap, and the reads below stay inside
    // the text.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// The caller must pass a scalar value, as nothing is checked here. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8) {
    // Continuation bytes have the form 10xxxxxx: "ışık" is seven bytes, three of them
    // continuations, so it counts 4.
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string remove_white_space(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    if (std::size_t n = leading_space(text)) {
      text.remove_prefix(n);
    } else {
      // Going on by a single byte is enough: no table entry starts with a continuation byte, so
      // none matches inside a kept character.
      kept += text.front();
      text.remove_prefix(1);
    }
  }
  return kept;
}

std::optional<std::string> to_lower(std::string_view utf8) {
  // Keeps the casts to int32_t and the `units + 1` below in range, since UTF-16 never needs more
  // units than UTF-8 has bytes.
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // The plain conversion refuses ill-formed input instead of substituting U+FFFD.
  u_strFromUTF8(nullptr, 0, &units, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // With no buffer, an overflow is the normal answer and `units` holds the size needed; only other
  // failures mean bad input.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> source(static_cast<std::size_t>(units) + 1);
  // ICU functions do nothing when handed a failed status, so the expected overflow must be cleared
  // before each next call.
  status = U_ZERO_ERROR;
  u_strFromUTF8(source.data(), units + 1, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Lower-casing can lengthen the text ("İ" takes two units); ask for the size first.
  status = U_ZERO_ERROR;
  int32_t lowered_units = u_strToLower(nullptr, 0, source.data(), units, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> lowered(static_cast<std::size_t>(lowered_units) + 1);
  status = U_ZERO_ERROR;
  u_strToLower(lowered.data(), lowered_units + 1, source.data(), units, "", &status);
  if (U_FAILURE(status)) return std::nullopt;

  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  // Measured anew because the byte length can change too: "İ" is two bytes, its lower case three.
  u_strToUTF8(nullptr, 0, &bytes, lowered.data(), lowered_units, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  // The extra one in the capacity is the string's own terminator slot.
  u_strToUTF8(out.data(), bytes + 1, nullptr, lowered.data(), lowered_units, &status);
  // Writing exactly `bytes` leaves no room for the terminator, which ICU reports as a warning only.
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace util::unicode
