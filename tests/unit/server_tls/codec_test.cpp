#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <regex>
#include <string>
#include <vector>

#include "server/tls/tls.h"

namespace {

using server::tls::decode_base64;
using server::tls::fingerprint_of;
using server::tls::first_cert_der;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Checks a decoding outcome: the bytes when no error is expected, else exactly that error.
void expect_outcome(const util::Result<std::vector<std::uint8_t>>& result, const std::string& bytes,
                    const std::string& error) {
  if (error.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(as_text(*result), bytes);
  } else {
    ASSERT_FALSE(result.ok()) << "decoded to " << as_text(*result);
    EXPECT_EQ(result.error(), error);
  }
}

struct Base64Case {
  const char* name;
  std::string text;
  std::string decoded;  // when error is empty
  std::string error;
};

class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOrNamesTheFaultAndWhere) {
  const Base64Case& c = GetParam();
  expect_outcome(decode_base64(c.text), c.decoded, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrictBase64,
    ::testing::Values(Base64Case{"empty", "", "", ""}, Base64Case{"two_fill", "Zg==", "f", ""},
                      Base64Case{"one_fill", "Zm8=", "fo", ""}, Base64Case{"no_fill", "Zm9v", "foo", ""},
                      Base64Case{"two_groups", "Zm9vYmFy", "foobar", ""},
                      Base64Case{"plus_and_slash", "+/+/", std::string("\xFB\xFF\xBF", 3), ""},
                      Base64Case{"stray_character", "Zm9v!mFy", "", "invalid symbol at position 4"},
                      Base64Case{"url_safe_alphabet", "Zm9v-_==", "", "invalid symbol at position 4"},
                      Base64Case{"white_space_is_not_skipped", "Zm9v\nYmFy", "", "invalid symbol at position 4"},
                      Base64Case{"non_ascii_byte", "Zm9\xC3\xA7", "", "invalid symbol at position 3"},
                      Base64Case{"symbol_after_fill", "Zg=a", "", "invalid symbol at position 3"},
                      Base64Case{"fill_inside", "Zg==Zm9v", "", "invalid symbol at position 4"},
                      Base64Case{"one_symbol_short", "Zm9", "", "invalid length at position 3"},
                      Base64Case{"fill_short", "Zg=", "", "invalid length at position 3"},
                      Base64Case{"one_symbol_over", "Zm9vY", "", "invalid length at position 5"},
                      Base64Case{"fill_over", "Zg===", "", "invalid length at position 5"},
                      Base64Case{"three_fill", "Zm9vZ===", "", "invalid padding length at position 5"},
                      Base64Case{"only_fill", "====", "", "invalid padding length at position 0"},
                      Base64Case{"trailing_bits_two_fill", "Zh==", "", "non-zero trailing bits at position 1"},
                      Base64Case{"trailing_bits_one_fill", "Zm9=", "", "non-zero trailing bits at position 2"},
                      Base64Case{"trailing_bits_later_group", "Zm9vYmE=YQ", "", "invalid symbol at position 8"}),
    [](const auto& info) { return info.param.name; });

// Whatever a standard encoder writes decodes back to the same bytes, for every length remainder.
TEST(StrictBase64, ReadsBackWhatAStandardEncoderWrites) {
  for (int length = 0; length < 200; ++length) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (length > 0) {
      ASSERT_EQ(RAND_bytes(bytes.data(), length), 1);
    }
    std::string encoded(static_cast<std::size_t>(4 * ((length + 2) / 3)) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(), length);
    encoded.resize(static_cast<std::size_t>(written));
    auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << encoded;
  }
}

const std::string kBegin = "-----BEGIN CERTIFICATE-----";
const std::string kEnd = "-----END CERTIFICATE-----";

struct PemCase {
  const char* name;
  std::string pem;
  std::string der;  // when error is empty
  std::string error;
};

class FirstCertificateBlock : public ::testing::TestWithParam<PemCase> {};

TEST_P(FirstCertificateBlock, GivesTheBytesOrTheReason) {
  const PemCase& c = GetParam();
  expect_outcome(first_cert_der(c.pem), c.der, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirstCertificateBlock,
    ::testing::Values(
        PemCase{"lines", kBegin + "\nZm9v\nYmFy\n" + kEnd + "\n", "foobar", ""},
        PemCase{"crlf_and_trailing_spaces", kBegin + "\r\nZm9v  \r\nYmFy\t\r\n" + kEnd + "\r\n", "foobar", ""},
        // U+0085, U+00A0, U+2028 and U+3000 are white space too.
        PemCase{"unicode_white_space",
                kBegin +
                    "\xC2\x85Zm\xC2\xA0"
                    "9v\xE2\x80\xA8YmFy\xE3\x80\x80" +
                    kEnd,
                "foobar", ""},
        PemCase{"text_around_the_block", "Subject: x\n" + kBegin + "\nZm9v\n" + kEnd + "\ntrailer", "foo", ""},
        PemCase{"second_block_ignored", kBegin + "\nZm9v\n" + kEnd + "\n" + kBegin + "\n!!!!\n" + kEnd + "\n", "foo", ""},
        PemCase{"empty_block", kBegin + "\n" + kEnd, "", ""},
        PemCase{"no_begin", "Zm9v\n" + kEnd + "\n", "", "Sertifika dosyasinda BEGIN CERTIFICATE blogu yok."},
        PemCase{"empty_text", "", "", "Sertifika dosyasinda BEGIN CERTIFICATE blogu yok."},
        PemCase{"key_block_only", "-----BEGIN PRIVATE KEY-----\nZm9v\n-----END PRIVATE KEY-----\n", "",
                "Sertifika dosyasinda BEGIN CERTIFICATE blogu yok."},
        PemCase{"no_end", kBegin + "\nZm9v\n", "", "Sertifika dosyasinda END CERTIFICATE blogu yok."},
        PemCase{"end_only_before_begin", kEnd + "\n" + kBegin + "\nZm9v\n", "",
                "Sertifika dosyasinda END CERTIFICATE blogu yok."},
        PemCase{"bad_base64", kBegin + "\nZm9v\nYm*y\n" + kEnd, "",
                "Sertifika base64 cozulemedi: invalid symbol at position 6"},
        PemCase{"cut_base64", kBegin + "\nZm9v\nYmF\n" + kEnd, "",
                "Sertifika base64 cozulemedi: invalid length at position 7"}),
    [](const auto& info) { return info.param.name; });

// The published SHA-256 test vectors, written the way phones compare them.
TEST(Fingerprint, IsTheDigestAsColonSeparatedUpperCasePairs) {
  const std::regex form("^([0-9A-F]{2}:){31}[0-9A-F]{2}$");
  struct Vector {
    std::string input;
    std::string fingerprint;
  };
  const std::vector<Vector> vectors = {
      {"", "E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:E4:64:9B:93:4C:A4:95:99:1B:78:52:B8:55"},
      {"abc", "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD"},
  };
  for (const auto& v : vectors) {
    const std::string fingerprint = fingerprint_of(bytes_of(v.input));
    EXPECT_EQ(fingerprint, v.fingerprint);
    EXPECT_EQ(fingerprint.size(), 95u);
    EXPECT_TRUE(std::regex_match(fingerprint, form)) << fingerprint;
  }
}

}  // namespace
