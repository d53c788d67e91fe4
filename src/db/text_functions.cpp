#include <sqlite3.h>
#include <unicode/uchar.h>

#include <mutex>
#include <string>
#include <string_view>

#include "db/text_functions.h"
#include "db/utf8.h"
#include "util/unicode.h"

namespace db {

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
      util::unicode::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
  return true;
}

void lower_into(std::string_view text, std::string& out) {
  out.clear();
  if (!lower_each(text, out)) out = *util::unicode::to_lower(well_formed(text));
}

std::string_view text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string_view()
                         : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

void lower_contains(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Each worker thread keeps one buffer: a search calls this for every field of every row.
  thread_local std::string lowered;
  lower_into(text_of(values[0]), lowered);
  sqlite3_result_int(context, lowered.find(text_of(values[1])) != std::string::npos ? 1 : 0);
}

int add_text_functions(sqlite3* db, const char**, const sqlite3_api_routines*) {
  return sqlite3_create_function_v2(db, "lower_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    lower_contains, nullptr, nullptr, nullptr);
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

}  // namespace db
