// The SQL plug-in's own function: lower_contains ignores case exactly as the page's lower-casing
// does, ICU's full, locale-independent mapping, character for character and in context.
#include <gtest/gtest.h>

#include <string>

#include "db/text_functions.h"
#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"
#include "util/unicode.h"

namespace {

using db::lower_case;
using shell::sql::Json;
using test_support::kShopUrl;
using test_support::ShopDb;

std::string utf8(char32_t c) {
  std::string out;
  util::unicode::append_utf8(out, c);
  return out;
}

// Every scalar value alone, and between letters (where a capital sigma is not final), agrees with
// ICU's lower-casing of the whole text.
TEST(LowerCase, EveryCharacterAsIcuLowerCasesTheWholeText) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    for (const std::string& text : {utf8(c), "A" + utf8(c) + "b"}) {
      ASSERT_EQ(lower_case(text), *util::unicode::to_lower(text)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(LowerCase, Cases) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"Apple iPhone 13", "apple iphone 13"},
      {"İADE",
       "i\xCC\x87"
       "ade"},
      {"IŞIK ışık", "işik ışık"},
      {"ÇĞÖÜ", "çğöü"},
      {"ΟΔΟΣ ΣΑ", "οδος σα"},                                    // final where a word ends, not before a letter
      {"\xE2\x84\xAA", "k"},                                     // the Kelvin sign
      {"a\xC4z", "a\xEF\xBF\xBDz"},                              // a lead byte with no continuation
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate's bytes, one U+FFFD each
      {"\xCE\xA3\xFF", "\xCF\x83\xEF\xBF\xBD"},                  // a sigma beside a stray byte
      {std::string("a\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.text), c.lowered) << c.text;
}

TEST(LowerContains, AnswersAsTheSearchReadsIt) {
  ShopDb shop;
  struct Case {
    Json text;
    Json part;
    Json found;
  };
  const Case cases[] = {
      {"Apple İPHONE 13", "i\xCC\x87phone", 1},
      {"Apple İPHONE 13", "iphone", 0},
      {"Apple İPHONE 13", "i", 1},
      {"[Kargo] IŞIK", "işik", 1},
      {"[Kargo] IŞIK", "ışık", 0},
      {"[Kargo] ışık", "ış", 1},
      {"Kargo", "KARGO", 0},  // the part is taken as it is, already lower-cased
      {"Kargo", "", 1},
      {nullptr, "a", nullptr},
      {"a", nullptr, nullptr},
      {356789012345678, "6789", 1},  // a number is read as its text
      {"İPHONE", "iphone", 0},       // the dot stands between "i" and "phone"
      {"İx", "ix", 0},
      {"xİ", "xi", 1},
      {"\xE2\x84\xAA"
       "ARGO",
       "kargo", 1},                  // the Kelvin sign
      {"\xE2\xE2\x84\xAA", "k", 1},  // a stray lead byte before it
      {"\xE2\x84"
       "K",
       "k", 1},             // a cut sequence, then a letter
      {"a\xC4z", "az", 0},  // a stray byte reads as U+FFFD
      {"a\xC4\xC4\xB0z", "iz", 0},
      {"ΟΔΟΣ SATIŞ", "os s", 0},
      {"ΟΔΟΣ SATIŞ", "ς sat", 1},  // a final sigma, then the rest
      {"ΣA", "σa", 1},
      {"ΣA", "a", 1},
      {"SATIŞ #12", "satış #12", 0},  // a capital I is a dotted i
      {"SATIŞ #12", "satiş #12", 1},
      {"Satış #120", "satış #12", 1},
      {"satış #1 2", "satış #12", 0},
      {"Işık", "işık", 1},
      {"Çağrı ÇAĞRI", "çağri", 1},
      {"\xE2\x84\xAA"
       "ARGO ış",
       "kargo ış", 1},  // the ASCII of the part made by the Kelvin sign
      {"İŞ", "i\xCC\x87ş", 1},
      {"İŞ", "iş", 0},
  };
  for (const auto& c : cases) {
    auto rows = shell::sql::select(shop.registry(), kShopUrl, "SELECT lower_contains($1, $2) AS found",
                                   Json::array({c.text, c.part}));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ((*rows)[0]["found"].dump(), c.found.dump()) << c.text << " / " << c.part;
    if (c.text.is_string() && c.part.is_string()) {
      const bool held = lower_case(c.text.get<std::string>()).find(c.part.get<std::string>()) != std::string::npos;
      EXPECT_EQ(c.found, held ? 1 : 0) << "the case disagrees with lower_case: " << c.text << " / " << c.part;
    }
  }
  // SQLite's own lower() keeps to ASCII.
  auto plain = shell::sql::select(shop.registry(), kShopUrl, "SELECT lower('İŞ') AS lowered", Json::array());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)[0]["lowered"], "İŞ");
}

}  // namespace
