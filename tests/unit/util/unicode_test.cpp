#include "util/unicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using util::unicode::code_point_count;
using util::unicode::remove_white_space;
using util::unicode::to_lower;
using util::unicode::trim;
using util::unicode::trim_or_absent;

std::string utf8(char32_t c) {
  std::string out;
  util::unicode::append_utf8(out, c);
  return out;
}

// The encoding's own table: the first and last scalar value of each length, and one inside each,
// written out byte by byte. Every other test here builds its texts with append_utf8, so a wrong
// bound would shift their inputs and expectations alike.
TEST(AppendUtf8, WritesEachLengthUpToItsBound) {
  const struct {
    char32_t c;
    const char* bytes;
  } cases[] = {
      {0x00, "\x00"},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE7, "\xC3\xA7"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20BA, "\xE2\x82\xBA"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F4F1, "\xF0\x9F\x93\xB1"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.c == 0 ? std::string(1, '\0') : std::string(c.bytes);
    EXPECT_EQ(utf8(c.c), expected) << "U+" << std::hex << static_cast<unsigned>(c.c);
  }
  // Appended, not replaced.
  std::string text = "a";
  util::unicode::append_utf8(text, 0x131);
  EXPECT_EQ(text, "a\xC4\xB1");
}

// The White_Space property as the Unicode Character Database lists it (PropList.txt).
const std::set<char32_t> kWhiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                        0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Every scalar value is tried on both ends: exactly the White_Space ones are removed, so look-alikes
// such as U+200B (zero width space) and U+FEFF (byte order mark) stay.
TEST(Trim, RemovesExactlyTheWhiteSpaceCodePointsAtBothEnds) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string around = utf8(c) + "x" + utf8(c);
    const std::string expected = kWhiteSpace.count(c) ? "x" : around;
    ASSERT_EQ(trim(around), expected) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Trim, Cases) {
  struct Case {
    std::string input;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" A-154 ", "A-154"},
      {"\t\n Apple\r\n", "Apple"},
      {"\u00A0\u3000Ali Veli\u2003", "Ali Veli"},
      {"a b\u00A0c", "a b\u00A0c"},        // inner white space stays
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // not White_Space
      {"\xE2\x80 x", "\xE2\x80 x"},        // a broken sequence is not taken for a space
      {" \xC2", "\xC2"},
      {"Ş", "Ş"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.trimmed) << c.input;
  }
}

TEST(TrimOrAbsent, BlankCountsAsNotGiven) {
  EXPECT_EQ(trim_or_absent(std::string_view(" \u2028 ")), std::nullopt);
  EXPECT_EQ(trim_or_absent(std::string_view("")), std::nullopt);
  EXPECT_EQ(trim_or_absent(std::string_view(" 0532 123 ")), std::optional<std::string>("0532 123"));
  EXPECT_EQ(trim_or_absent(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(trim_or_absent(std::optional<std::string>("\t")), std::nullopt);
  EXPECT_EQ(trim_or_absent(std::optional<std::string>(" A ")), std::optional<std::string>("A"));
}

TEST(CodePointCount, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t code_points;
  };
  const Case cases[] = {
      {"", 0}, {"Apple", 5}, {"Ş", 1}, {"İPHONE", 6}, {"€", 1}, {"😀a", 2}, {std::string(40, 'a'), 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_point_count(c.text), c.code_points) << c.text;
  }
  std::string forty_two_byte_letters;
  for (int i = 0; i < 40; ++i) forty_two_byte_letters += "ğ";
  EXPECT_EQ(code_point_count(forty_two_byte_letters), 40u);
  EXPECT_EQ(code_point_count(forty_two_byte_letters + "ğ"), 41u);
}

// Every White_Space code point goes wherever it stands; everything else, look-alikes included, stays.
TEST(RemoveWhiteSpace, TakesOutExactlyTheWhiteSpaceCodePoints) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "a" + utf8(c) + "b" + utf8(c) + utf8(c);
    const std::string expected = kWhiteSpace.count(c) ? "ab" : text;
    ASSERT_EQ(remove_white_space(text), expected) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // An invalid sequence is never taken for the space it resembles.
  EXPECT_EQ(remove_white_space("a\xC2 b\xE2\x80"),
            "a\xC2"
            "b\xE2\x80");
}

TEST(ToLower, MapsTheFullUnicodeCase) {
  struct Case {
    std::string text;
    std::optional<std::string> lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"DUKKAN", "dukkan"},
      {"Dukkan-PC", "dukkan-pc"},
      // No Turkish locale: dotted capital I keeps its dot as a combining mark, dotless I folds to i.
      {"İSTANBUL-PC", "i\xCC\x87stanbul-pc"},
      {"IŞIK", "işik"},
      {"ÇĞÖŞÜ", "çğöşü"},
      {"ΣΟΦΟΣ", "σοφος"},  // the final sigma rule
      {"ǅ", "ǆ"},
      {"😀A", "😀a"},
      {"\xFF", std::nullopt},
      {"AB\xC3", std::nullopt},        // cut short
      {"\xED\xA0\x80", std::nullopt},  // an encoded surrogate
      {"\xC0\xAF", std::nullopt},      // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.lowered) << c.text;
}

}  // namespace

namespace {

TEST(IsUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii path", "/home/ayse/yedek.kivobackup", true},
      {"turkish folder", "/root/Masaüstü/Yedekler/Dükkân yedeği.kivobackup", true},
      {"three-byte and four-byte", "€😀", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"latin-1 ü", "/home/Masa\xFCst\xFC", false},
      {"stray continuation", "a\x80", false},
      {"cut-off sequence at the end", "yedek\xC4", false},
      {"cut-off four-byte sequence", "\xF0\x9F\x98", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate half", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"second byte not a continuation", "\xC3\x28", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::unicode::is_utf8(c.bytes), c.valid) << c.what;
  }
}

}  // namespace
