#include <openssl/evp.h>

#include <fmt/format.h>
#include <array>

#include "server/tls/tls.h"
#include "util/unicode.h"

namespace server::tls {

namespace {

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

// The six-bit value of a base64 symbol, or -1.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

util::Failure base64_error(std::string_view kind, std::size_t position) {
  return util::fail(fmt::format("{} at position {}", kind, position));
}

}  // namespace

util::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Fill may only end the text; any symbol after the first "=" is out of place.
  std::size_t fill_start = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (fill_start == text.size()) fill_start = i;
    } else if (symbol_value(text[i]) < 0 || fill_start != text.size()) {
      return base64_error("invalid symbol", i);
    }
  }
  if (text.size() % 4 != 0) return base64_error("invalid length", text.size());
  if (text.size() - fill_start > 2) return base64_error("invalid padding length", fill_start);

  std::vector<std::uint8_t> bytes;
  bytes.reserve(fill_start / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < fill_start; ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(symbol_value(text[i]));
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // What is left are the last symbol's low bits beyond the final byte: a canonical encoder writes
  // them as zero, so anything else is a different text for the same bytes.
  if (bits != 0) return base64_error("non-zero trailing bits", fill_start - 1);
  return bytes;
}

util::Result<std::vector<std::uint8_t>> first_cert_der(std::string_view pem) {
  const auto begin = pem.find(kBeginMarker);
  if (begin == std::string_view::npos) return util::fail("Sertifika dosyasinda BEGIN CERTIFICATE blogu yok.");
  const auto body_start = begin + kBeginMarker.size();
  const auto end = pem.find(kEndMarker, body_start);
  if (end == std::string_view::npos) return util::fail("Sertifika dosyasinda END CERTIFICATE blogu yok.");
  auto der = decode_base64(util::unicode::remove_white_space(pem.substr(body_start, end - body_start)));
  if (!der) return util::fail("Sertifika base64 cozulemedi: " + der.error());
  return der;
}

std::string fingerprint_of(std::span<const std::uint8_t> der) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // SHA-256 over memory cannot fail short of an allocation failure inside OpenSSL.
  EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string text;
  text.reserve(95);
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += fmt::format("{:02X}", digest[i]);
  }
  return text;
}

}  // namespace server::tls
