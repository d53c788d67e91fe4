/*
 * Builds minisign key and signature files in memory with libsodium for the tests to verify or
 * damage. generate() supplies a random key pair and id, public_file() and signature_file() join
 * the raw parts and write them as base64 lines, and the base64 forms encode such a file once more
 * as a whole. generate() also initializes libsodium, so it comes before any signing.
 */
#include "updater/signing.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace updater_test {

std::string to_base64(std::string_view bytes) {
  // The length macro counts the terminating NUL: 3 bytes need 4 characters plus 1. Base64 text
  // contains no NUL, so the first one found marks the end, and the resize drops it.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // The output buffer is as long as the text, which is ample because decoding shrinks it. No
  // characters are set to be ignored, so a line feed inside the text makes this throw.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64: " + std::string(text));
  }
  out.resize(length);
  return out;
}

SigningKey SigningKey::generate() {
  // sodium_init returns 1 when it has already run, so a repeated call is fine and just negative
  // values are failures.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  SigningKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

// The key line encodes 42 bytes: "Ed", the 8-byte id and the 32-byte key. The algorithm reads "Ed"
// here even when the key is used for "ED" signatures.
std::string SigningKey::public_file() const {
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(id.data()), id.size());
  line.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  return "untrusted comment: minisign public key test\n" + to_base64(line) + "\n";
}

std::string SigningKey::public_base64() const { return to_base64(public_file()); }

std::string SigningKey::signature_file(std::string_view data, std::string_view algorithm,
                                       std::string_view trusted_comment) const {
  std::vector<unsigned char> message(data.begin(), data.end());
  if (algorithm == "ED") {
    // For "ED" the message becomes the 64-byte digest. Any other algorithm text signs the data
    // directly and is written to the file unchanged.
    message.assign(crypto_generichash_BYTES_MAX, 0);
    crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
  }
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret_key.data());

  // The global signature covers the 64 signature bytes followed by the trusted comment, without
  // the "trusted comment: " label or the line feed. Changing either part therefore breaks it.
  std::vector<unsigned char> covered(signature, signature + sizeof signature);
  covered.insert(covered.end(), trusted_comment.begin(), trusted_comment.end());
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, covered.data(), covered.size(), secret_key.data());

  // The signature line encodes 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature.
  std::string line(algorithm);
  line.append(reinterpret_cast<const char*>(id.data()), id.size());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);
  return "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         to_base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

}  // namespace updater_test
