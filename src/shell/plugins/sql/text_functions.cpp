#include <sqlite3.h>
#include <unicode/uchar.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/plugins/sql/sql.h"
#include "shell/plugins/sql/utf8.h"
#include "util/unicode.h"

namespace shell::sql {

namespace {

// The text with each byte outside a well-formed sequence replaced by U+FFFD.
std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8::sequence_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

// The simple lower case of each letter of the Latin blocks a shop's texts hold beside ASCII (the
// Turkish letters among them), asked of ICU once: a search lower-cases every field of every row.
char32_t latin_lower(char32_t c) {
  static const auto table = [] {
    std::array<char32_t, 0x250> lower{};
    for (char32_t k = 0; k < lower.size(); ++k) lower[k] = static_cast<char32_t>(u_tolower(static_cast<UChar32>(k)));
    return lower;
  }();
  return c < table.size() ? table[c] : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Lower-cases character by character; false when the text holds a capital sigma, whose lower case
// depends on the letters around it (a final one becomes "ς"), and which only the whole text tells.
bool lower_each(std::string_view text, std::string& out) {
  // Every other character lower-cases on its own, and, but for "İ", to its simple lower case: a
  // shop's texts are mostly ASCII with a few Turkish letters, and a search reads every one of them.
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++at;
      continue;
    }
    const std::size_t length = utf8::sequence_length(text, at);
    const char32_t c = length == 0 ? U'\uFFFD' : utf8::code_point(text, at, length);
    at += length == 0 ? 1 : length;
    if (c == U'\u03A3') return false;
    if (c == U'\u0130') {
      out += "i\xCC\x87";
    } else {
      util::unicode::append_utf8(out, latin_lower(c));
    }
  }
  return true;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the lower case of `text` holds `part`, a text of ASCII characters only. Such a part can
// only match ASCII bytes of the lower case, and the only characters beyond ASCII whose lower case
// holds one are "İ" ("i" and a combining dot) and the Kelvin sign ("k"); a capital sigma lower-cases
// to a Greek letter whichever it becomes. So every other byte beyond ASCII stands as one byte that
// matches no part, and the text need not be decoded, nor ICU asked.
bool ascii_part_in_lower(std::string_view text, std::string_view part) {
  constexpr char kNoMatch = '\x80';
  thread_local std::string lowered;
  lowered.resize(text.size());
  char* out = lowered.data();
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      *out++ = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    } else if (text.substr(at, 2) == "\xC4\xB0") {
      *out++ = 'i';
      *out++ = kNoMatch;
      ++at;
    } else if (text.substr(at, 3) == "\xE2\x84\xAA") {
      *out++ = 'k';
      at += 2;
    } else {
      *out++ = kNoMatch;
    }
  }
  return std::string_view(lowered.data(), static_cast<std::size_t>(out - lowered.data())).find(part) != std::string_view::npos;
}

std::string_view longest_ascii_run(std::string_view text) {
  std::string_view longest;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    if (end - at > longest.size()) longest = text.substr(at, end - at);
    at = end + 1;
  }
  return longest;
}

void lower_into(std::string_view text, std::string& out) {
  out.clear();
  if (!lower_each(text, out)) out = *util::unicode::to_lower(well_formed(text));
}

std::string_view text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

void lower_contains(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::string_view text = text_of(values[0]);
  const std::string_view part = text_of(values[1]);
  if (is_ascii(part)) {
    sqlite3_result_int(context, ascii_part_in_lower(text, part) ? 1 : 0);
    return;
  }
  // A lower case that holds the part holds its longest run of ASCII characters too: most fields of
  // a search lack it, and are told so without being lower-cased in full.
  const std::string_view run = longest_ascii_run(part);
  if (!run.empty() && !ascii_part_in_lower(text, run)) {
    sqlite3_result_int(context, 0);
    return;
  }
  // Each worker thread keeps one buffer: a search calls this for every field of every row.
  thread_local std::string lowered;
  lower_into(text, lowered);
  sqlite3_result_int(context, lowered.find(part) != std::string::npos ? 1 : 0);
}

int add_text_functions(sqlite3* db, const char**, const sqlite3_api_routines*) {
  return sqlite3_create_function_v2(db, "lower_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, lower_contains, nullptr, nullptr, nullptr);
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  lower_into(text, out);
  return out;
}

void register_text_functions() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(add_text_functions)); });
}

}  // namespace shell::sql
