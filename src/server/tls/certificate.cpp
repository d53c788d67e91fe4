/*
 * Turns host names and addresses into a fresh key and a self-signed certificate, both as PEM text,
 * plus the fingerprint. certificate_names builds the list of names; generate_material passes such
 * a list through alt_names, fills the unsigned certificate, makes the key, signs, and writes both
 * out through memory BIOs. The certificate, key and BIOs sit in owning pointers, so an early
 * return frees them. The one state shared between steps is OpenSSL's per-thread error queue, which
 * openssl_error drains into the failure message.
 */
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>

#include "server/tls/tls.h"

namespace server::tls {

namespace {

constexpr const char* kCommonName = "KIVO ZADUVA Local Server";
constexpr const char* kOrganisation = "KIVO ZADUVA";
constexpr const char* kNotBefore = "20240101000000Z";
constexpr const char* kNotAfter = "20440101000000Z";

// The free function is a template argument rather than a stored pointer, so the deleter holds no
// state. unique_ptr skips it for null, so a failed allocation can be wrapped first and tested
// afterwards.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
// Frees the entries along with the list, so general_names can return early without releasing those
// already pushed.
void free_general_names(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, free_general_names>>;

// The most recent error of this thread's OpenSSL queue as text; the queue is left empty.
std::string openssl_error() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  // Code 0 means the failing call queued no error, so the message still gets some text.
  if (code == 0) return "unknown error";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

// The bytes are read as unsigned char: with a signed char, 0xC5 would be negative and pass the
// comparison with 0x80.
bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Builds OpenSSL's form of the list, or null on an allocation failure. Until it is pushed, an
// entry belongs to this function and must be freed by hand on each failure path.
GeneralNamesPtr general_names(const std::vector<AltName>& names) {
  GeneralNamesPtr list(sk_GENERAL_NAME_new_null());
  if (!list) return nullptr;
  for (const AltName& name : names) {
    GENERAL_NAME* entry = GENERAL_NAME_new();
    if (entry == nullptr) return nullptr;
    // The string type must match the entry kind: IA5String for a DNS name, raw octets for an
    // address.
    ASN1_STRING* value = name.kind == AltName::Kind::Dns ? ASN1_IA5STRING_new() : ASN1_OCTET_STRING_new();
    if (value == nullptr || ASN1_STRING_set(value, name.value.data(), static_cast<int>(name.value.size())) != 1) {
      ASN1_STRING_free(value);
      GENERAL_NAME_free(entry);
      return nullptr;
    }
    // The entry takes ownership of the value here, so from now on freeing the entry frees both;
    // freeing the value as well would be a double free.
    GENERAL_NAME_set0_value(entry, name.kind == AltName::Kind::Dns ? GEN_DNS : GEN_IPADD, value);
    if (sk_GENERAL_NAME_push(list.get(), entry) == 0) {
      GENERAL_NAME_free(entry);
      return nullptr;
    }
  }
  return list;
}

// The certificate's fields apart from the key and the signature; false on an allocation failure.
bool fill_certificate(X509* cert, const std::vector<AltName>& names) {
  // Extensions, and so the alternative names, are allowed only in version 3.
  if (X509_set_version(cert, X509_VERSION_3) != 1) return false;

  // 127 random bits with the top bit clear: positive, as the encoding demands, and unique enough
  // that no two renewals share a number.
  std::array<unsigned char, 16> serial{};
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) return false;
  // The mask keeps the number positive and the OR keeps the first byte non-zero, so the serial is
  // never zero and fills 16 bytes: 0x80 becomes 0x01, 0xFE becomes 0x7F.
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7F) | 0x01);
  BignumPtr number(BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
  // Writes into the certificate's own serial object; the returned pointer is not a new object to
  // free.
  if (!number || BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) == nullptr) return false;

  NamePtr subject(X509_NAME_new());
  if (!subject) return false;
  const auto add = [&](const char* field, const char* value) {
    // The first -1 takes the length from the terminator, the second appends at the end, and 0
    // starts a separate name component, so the call order is the order in the subject.
    return X509_NAME_add_entry_by_txt(subject.get(), field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value),
                                      -1, -1, 0) == 1;
  };
  if (!add("CN", kCommonName) || !add("O", kOrganisation)) return false;
  // Issuer equal to subject marks the certificate as self-issued. Both setters copy the name, so
  // `subject` may be freed on return.
  if (X509_set_subject_name(cert, subject.get()) != 1 || X509_set_issuer_name(cert, subject.get()) != 1) return false;

  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), kNotBefore) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), kNotAfter) != 1) {
    return false;
  }

  GeneralNamesPtr alt = general_names(names);
  // The list is encoded into the extension, so `alt` stays ours to free. The 0 marks the extension
  // as not critical.
  return alt && X509_add1_ext_i2d(cert, NID_subject_alt_name, alt.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// Runs a PEM writer against a memory BIO. The writer must return 1 for success; the text is copied
// out because the BIO owns the buffer and frees it on return.
std::optional<std::string> pem_text(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return std::nullopt;
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  if (size < 0) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::vector<std::string> certificate_names(const std::optional<std::string>& computer_name,
                                           const std::vector<net::Ipv4>& addresses) {
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  if (computer_name && !computer_name->empty()) {
    names.push_back(*computer_name);
    names.push_back(*computer_name + ".local");
  }
  for (const auto& address : addresses) names.push_back(address.to_string());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

util::Result<std::vector<AltName>> alt_names(const std::vector<std::string>& names) {
  std::vector<AltName> entries;
  for (const std::string& name : names) {
    std::array<unsigned char, 16> address{};
    if (::inet_pton(AF_INET, name.c_str(), address.data()) == 1) {
      entries.push_back({AltName::Kind::Ip, std::string(reinterpret_cast<const char*>(address.data()), 4)});
    } else if (::inet_pton(AF_INET6, name.c_str(), address.data()) == 1) {
      entries.push_back({AltName::Kind::Ip, std::string(reinterpret_cast<const char*>(address.data()), 16)});
    } else if (!is_ascii(name) || name.find('\0') != std::string::npos) {
      return util::fail("a DNS name must be plain ASCII text");
    } else {
      entries.push_back({AltName::Kind::Dns, name});
    }
  }
  return entries;
}

util::Result<TlsMaterial> generate_material(const std::vector<std::string>& names) {
  auto entries = alt_names(names);
  if (!entries) return util::fail("Sertifika parametreleri olusturulamadi: " + entries.error());
  CertPtr cert(X509_new());
  if (!cert || !fill_certificate(cert.get(), *entries)) {
    return util::fail("Sertifika parametreleri olusturulamadi: " + openssl_error());
  }

  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return util::fail("Anahtar cifti uretilemedi: " + openssl_error());

  // Signing comes last because the signature covers the public key and the other fields; a later
  // change would invalidate it. X509_sign returns the signature's length, hence the test for <= 0.
  if (X509_set_pubkey(cert.get(), key.get()) != 1 || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return util::fail("Sertifika imzalanamadi: " + openssl_error());
  }

  auto cert_pem = pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  // PEM_write_bio_PrivateKey writes the PKCS#8 form ("BEGIN PRIVATE KEY").
  auto key_pem =
      pem_text([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  if (!cert_pem || !key_pem) return util::fail("Sertifika imzalanamadi: " + openssl_error());

  // The fingerprint comes from the text as written, the way every later load computes it.
  auto der = first_cert_der(*cert_pem);
  if (!der) return util::fail("Sertifika imzalanamadi: " + der.error());
  return TlsMaterial{std::move(*cert_pem), std::move(*key_pem), fingerprint_of(*der)};
}

}  // namespace server::tls
