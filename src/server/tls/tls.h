// The server's self-signed certificate. Phones cannot check it against any authority; they pin its
// SHA-256 fingerprint at pairing, so the pair is made once, kept in the data folder's "certs", and
// replaced only when a file is missing or unreadable or the user renews it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/net/net.h"
#include "util/result.h"

namespace server::tls {

// What loading or generation gives: both files' texts and the fingerprint of the first certificate.
struct TlsMaterial {
  std::string cert_pem;     // "server.crt": the certificate, PEM
  std::string key_pem;      // "server.key": its private key, PKCS#8 PEM
  std::string fingerprint;  // fingerprint_of(first_cert_der(cert_pem))
};

inline constexpr std::string_view kCertFile = "server.crt";
inline constexpr std::string_view kKeyFile = "server.key";

// Creates the data folder's "certs" (missing parents with default permissions, "certs" itself
// readable by its owner only, since it holds the private key). A renewal that the program's end
// cut short is finished first: its old pair is put back if no pair is in place, and what it left
// beside "certs" is removed. Fails with "Sertifika klasoru olusturulamadi: {system error}".
util::Status create_certs_dir();

// The stored pair when both files can be read and the certificate decodes; otherwise new material
// from generate_and_save(). An unreadable existing pair is logged at Warn before it is replaced; a
// missing file is not. Fails when the folder cannot be made or generation fails. The key is only
// read here: a key that does not belong to the certificate shows when TLS is configured.
util::Result<TlsMaterial> load_or_generate();

// Makes new material and puts both files in place, replacing the old pair, as a StagedMaterial
// that is committed at once. Does not create the folder.
util::Result<TlsMaterial> generate_and_save();

// A new pair written into a folder of its own beside "certs", waiting to replace it. Until
// commit() succeeds the old pair stays untouched and in use; a staged pair that is dropped
// uncommitted removes its folder. This is how a renewal keeps the old certificate (and every phone
// that pinned it) when anything on the way fails, and why a pair is only ever replaced whole. One
// staged pair at a time.
class StagedMaterial {
 public:
  // Generates new material and writes both files into the new folder (the key first, owner
  // read/write only). Fails with the generation message, "Anahtar yazilamadi: {}" (also when
  // `certs_dir` does not exist) or "Sertifika yazilamadi: {}"; nothing is left behind then.
  static util::Result<StagedMaterial> create(const std::filesystem::path& certs_dir);

  StagedMaterial(StagedMaterial&& other) noexcept;
  StagedMaterial& operator=(StagedMaterial&&) = delete;
  StagedMaterial(const StagedMaterial&) = delete;
  ~StagedMaterial();

  const TlsMaterial& material() const { return material_; }

  // Sets the old "certs" aside and renames the new folder into its place, then removes the old one
  // and logs the new fingerprint at Info. When the second rename fails the old folder is put back,
  // so "certs" holds the old pair or the new one, never one file of each; if the program ends
  // between the two renames, create_certs_dir() puts the old pair back. Fails with
  // "Sertifika yazilamadi: {}". Call it once.
  util::Status commit();

 private:
  StagedMaterial(std::filesystem::path certs_dir, TlsMaterial material);

  std::filesystem::path certs_dir_;
  TlsMaterial material_;
  bool staged_ = false;  // the new folder exists and is this object's to remove
};

// The file-system steps of a renewal, in their order, for tests that stop one midway.
enum class SwapStep { MakeFolder, WriteKey, WriteCertificate, SetOldPairAside, PutNewPairInPlace, RemoveOldPair };

// Test seam: runs before each step; a failure it gives fails that step as the disk would. An empty
// hook (the default) lets every step run.
using SwapHook = std::function<util::Status(SwapStep)>;
void set_swap_hook(SwapHook hook);

// StagedMaterial::create in paths::certs_dir(); the folder must exist (create_certs_dir()).
util::Result<StagedMaterial> stage_new_material();

// The DER bytes of the first "-----BEGIN CERTIFICATE-----" block of `pem`; every Unicode white
// space inside the block is ignored. Later blocks are not looked at.
util::Result<std::vector<std::uint8_t>> first_cert_der(std::string_view pem);

// SHA-256 of `der` as 32 upper-case hexadecimal pairs joined by ":" (95 characters).
std::string fingerprint_of(std::span<const std::uint8_t> der);

// Standard base64 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", "=" fill), decoded strictly: the length
// must be a multiple of four, fill only at the end and at most two, and the bits the last symbol
// carries beyond the data must be zero. The failure text names the kind and the position (0-based,
// in `text`): "invalid symbol at position 5", "invalid length at position 7",
// "invalid padding length at position 4", "non-zero trailing bits at position 2".
util::Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The names the certificate is valid for, in order: "localhost", "127.0.0.1", the computer's name
// as given and with ".local", then each address in dotted decimal form; adjacent equal names are
// kept once.
std::vector<std::string> certificate_names(const std::optional<std::string>& computer_name,
                                           const std::vector<net::Ipv4>& addresses);

// One subject alternative name: an IP address (4 or 16 bytes) or a DNS name.
struct AltName {
  enum class Kind { Dns, Ip };
  Kind kind;
  std::string value;  // the DNS name, or the address bytes in network order
  bool operator==(const AltName&) const = default;
};

// Each name that parses as an IPv4 or IPv6 address becomes an IP entry, every other one a DNS
// entry. Fails with the reason when a DNS name is not plain ASCII.
util::Result<std::vector<AltName>> alt_names(const std::vector<std::string>& names);

// New material for `names`: a fresh ECDSA P-256 key, and a certificate signed with it (ECDSA with
// SHA-256) with the subject CN "KIVO ZADUVA Local Server" then O "KIVO ZADUVA" as its issuer too,
// valid from 2024-01-01 00:00:00 UTC to 2044-01-01 00:00:00 UTC, the names as its subject
// alternative names, a random serial number and no other extension. Nothing is written. Fails
// with "Sertifika parametreleri olusturulamadi: {}", "Anahtar cifti uretilemedi: {}" or
// "Sertifika imzalanamadi: {}".
util::Result<TlsMaterial> generate_material(const std::vector<std::string>& names);

}  // namespace server::tls
