// Unicode text rules of the shop's operations: trimming by the White_Space property, the two ways
// lengths are counted (bytes of UTF-8 and code points), and full case mapping where a rule asks
// for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util::unicode {

// The text without its leading and trailing code points of the Unicode White_Space property
// (U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000); inner ones stay. Bytes that are not valid UTF-8 are never taken for white space.
std::string_view trim(std::string_view text);

// The trimmed text, or nullopt when nothing remains: the shop's rule for optional texts, where a
// blank field counts as not given.
std::optional<std::string> trim_or_absent(std::string_view text);
std::optional<std::string> trim_or_absent(const std::optional<std::string>& text);

// True when the bytes are well-formed UTF-8: no stray continuation byte, no cut-off sequence, no
// overlong form, no surrogate, nothing above U+10FFFF. Paths come as bytes; text that is not
// UTF-8 cannot travel as JSON without being changed into another text.
bool is_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// Number of code points in valid UTF-8 (every byte that does not continue a sequence starts one).
std::size_t code_point_count(std::string_view utf8);

// The text without any of the White_Space code points of trim(), wherever they stand. Bytes that
// are not valid UTF-8 stay as they are.
std::string remove_white_space(std::string_view text);

// Full Unicode lower-casing, independent of any locale: "İ" becomes "i" with a combining dot above
// and final rules apply, unlike an ASCII or per-character fold. Nullopt when the text is not valid
// UTF-8.
std::optional<std::string> to_lower(std::string_view utf8);

}  // namespace util::unicode
