/*
 * Decodes minisign key and signature files and checks an archive against them. Both files arrive
 * wrapped in an outer base64 layer; once that is removed, the text is split into lines and the
 * binary lines are decoded a second time, strictly. Verification settles layout, algorithm and key
 * id before any signature is computed, then checks the archive's signature and last the global
 * one. A key must have come through read_public_key for its id and bytes to be meaningful.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace shell::updater {

namespace {

// The trailing space belongs to the prefix: what follows it is the comment's text, and for the
// trusted comment exactly that text is signed.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// 42 bytes: algorithm, key id, public key. The fixed offsets 2 and 10 used below follow from this
// layout.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

void ensure_sodium() {
  static std::once_flag once;
  // sodium_init only fails when the system has no source of randomness, which verification does
  // not need; its return value is therefore not a reason to refuse.
  std::call_once(once, [] {
    if (sodium_init() < 0) return;
  });
}

// Splits a file's text into lines, accepting "\n" and "\r\n" and one missing final line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller's string must outlive them. "a\r\nb\n" gives two
  // lines, but a second final line feed adds an empty third one, which the callers' line counts
  // then refuse.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

bool decode_base64(std::string_view text, std::string& out, bool skip_whitespace) {
  ensure_sodium();
  // Four characters carry at most three bytes; the extra 3 covers what the integer division drops.
  // A 56-character line gets 45 bytes of room for its 42.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, sodium reports where it stopped instead of failing on leftover
  // text, so success also requires that it stopped at the very end.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        skip_whitespace ? " \t\r\n" : nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(length);
  return true;
}

util::Result<PublicKey> read_public_key(std::string_view base64_file) {
  std::string file;
  if (!decode_base64(base64_file, file, true)) return util::fail("the update public key is not base64");
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return util::fail("the update public key is not a two-line minisign public-key file");
  }
  std::string raw;
  // The exact length is tested before any byte is read, which keeps the copies below within `raw`.
  if (!decode_base64(lines[1], raw) || raw.size() != kKeyLineBytes || raw.compare(0, 2, "Ed") != 0) {
    return util::fail("the update public key's key line is not a minisign Ed25519 key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

util::Status verify_signature(std::span<const std::uint8_t> archive, std::string_view signature_base64,
                              const PublicKey& key) {
  ensure_sodium();
  std::string file;
  if (!decode_base64(signature_base64, file, true)) return util::fail("the update signature is not base64");
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return util::fail("the update signature is not a minisign signature file");
  }
  std::string raw;
  std::string global;
  if (!decode_base64(lines[1], raw) || raw.size() != kSignatureLineBytes) {
    return util::fail("the update signature's signature line is malformed");
  }
  if (!decode_base64(lines[3], global) || global.size() != crypto_sign_BYTES) {
    return util::fail("the update signature's global signature is malformed");
  }
  std::string_view algorithm(raw.data(), 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return util::fail("the update signature uses an unknown algorithm");
  }
  // The key id only tells which key was used and gives a clearer message on a mismatch; it proves
  // nothing about the archive. That is left to the signature checks below.
  if (std::memcmp(raw.data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return util::fail("the update was signed with another key than the configured one");
  }
  // Points into `raw`, which must stay unchanged until the last check. The 74 bytes less the 10
  // before it leave the 64 of the signature.
  const auto* signature = reinterpret_cast<const unsigned char*>(raw.data() + 10);

  bool valid = false;
  if (algorithm == "ED") {
    // The digest must have the full 64 bytes: BLAKE2b mixes the output length into the hash, so a
    // shorter digest would not be a prefix of this one.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), archive.data(), archive.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(signature, archive.data(), archive.size(), key.key.data()) == 0;
  }
  if (!valid) return util::fail("the update archive's signature does not verify");

  std::string_view comment = lines[2].substr(kTrusted.size());
  // Rebuilds the signed message as signature bytes, then comment text. "trusted comment: abc"
  // gives 64 + 3 = 67 bytes; the prefix and the line ending are not part of it.
  std::vector<unsigned char> covered(signature, signature + crypto_sign_BYTES);
  covered.insert(covered.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return util::fail("the update signature's trusted comment does not verify");
  }
  return util::ok();
}

}  // namespace shell::updater
