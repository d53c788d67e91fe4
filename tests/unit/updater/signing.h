// Minisign keys and signatures made in the test with libsodium, in the same file formats that the
// minisign tool writes, so that the verifier can be fed valid and deliberately broken ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater_test {

std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);  // throws on bad input

struct SigningKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  // A fresh random key pair with a random key id.
  static SigningKey generate();

  // The two-line public-key file, and the base64 of it (the configuration's form).
  std::string public_file() const;
  std::string public_base64() const;

  // The four-line signature file of `data`. "ED" signs the BLAKE2b-512 digest, "Ed" the data.
  std::string signature_file(std::string_view data, std::string_view algorithm = "ED",
                             std::string_view trusted_comment = "timestamp:1767225600\tfile:kivo-zaduva.tar.gz") const;
  std::string signature_base64(std::string_view data, std::string_view algorithm = "ED") const {
    return to_base64(signature_file(data, algorithm));
  }
};

}  // namespace updater_test
