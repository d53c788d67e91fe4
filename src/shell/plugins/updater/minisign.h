// Minisign signatures of update archives, checked with libsodium.
//
// Public-key file (two lines):      untrusted comment: ...
//                                    base64("Ed" | key id (8) | Ed25519 public key (32))
// Signature file (four lines):      untrusted comment: ...
//                                    base64(algorithm (2) | key id (8) | signature (64))
//                                    trusted comment: ...
//                                    base64(global signature (64))
// Algorithm "ED" signs the BLAKE2b-512 digest of the file, the older "Ed" signs the file itself.
// The global signature covers the signature bytes followed by the trusted comment's text, so the
// trusted comment cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace shell::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the configured key: base64 of the two-line public-key file. Fails with a message when the
// base64, the lines or the key line's layout are not as above.
util::Result<PublicKey> read_public_key(std::string_view base64_file);

// Checks `signature_base64` (base64 of the signature file) for `archive` against `key`. Every
// check must pass: the layout, the same key id, the archive's signature and the global signature
// over the trusted comment. Fails with a message saying which did not.
util::Status verify_signature(std::span<const std::uint8_t> archive, std::string_view signature_base64,
                              const PublicKey& key);

// Decodes standard base64 (padding required) into `out`; false when the text is not base64. With
// `skip_whitespace`, blanks and line breaks between the characters are passed over (a file's base64
// as `base64` wraps it).
bool decode_base64(std::string_view text, std::string& out, bool skip_whitespace = false);

}  // namespace shell::updater
