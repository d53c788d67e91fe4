#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "server/tls/tls.h"
#include "server_tls/cert_reader.h"

namespace {

using server::net::Ipv4;
using server::tls::alt_names;
using server::tls::AltName;
using server::tls::certificate_names;
using server::tls::generate_material;

using Names = std::vector<std::string>;

struct NamesCase {
  const char* name;
  std::optional<std::string> computer_name;
  std::vector<Ipv4> addresses;
  Names expected;
};

class CertificateNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(CertificateNames, FollowTheFixedOrder) {
  const NamesCase& c = GetParam();
  EXPECT_EQ(certificate_names(c.computer_name, c.addresses), c.expected);
}

const Ipv4 kTen = boost::asio::ip::make_address_v4("10.0.0.5");
const Ipv4 kHome = boost::asio::ip::make_address_v4("192.168.1.20");

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateNames,
    ::testing::Values(
        NamesCase{"no_computer_name", std::nullopt, {}, {"localhost", "127.0.0.1"}},
        NamesCase{"empty_computer_name_is_unset", "", {kTen}, {"localhost", "127.0.0.1", "10.0.0.5"}},
        NamesCase{"case_kept",
                  "Dukkan-PC",
                  {kTen, kHome},
                  {"localhost", "127.0.0.1", "Dukkan-PC", "Dukkan-PC.local", "10.0.0.5", "192.168.1.20"}},
        NamesCase{"upper_case_kept", "DUKKAN", {}, {"localhost", "127.0.0.1", "DUKKAN", "DUKKAN.local"}},
        NamesCase{"adjacent_duplicate_collapses", "127.0.0.1", {}, {"localhost", "127.0.0.1", "127.0.0.1.local"}},
        NamesCase{"distant_duplicate_stays", "localhost", {}, {"localhost", "127.0.0.1", "localhost", "localhost.local"}},
        NamesCase{"duplicate_address_collapses",
                  "X",
                  {kTen, kTen, kHome},
                  {"localhost", "127.0.0.1", "X", "X.local", "10.0.0.5", "192.168.1.20"}}),
    [](const auto& info) { return info.param.name; });

AltName dns(const std::string& name) { return {AltName::Kind::Dns, name}; }
AltName ip(const char* text) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text, bytes) == 1) return {AltName::Kind::Ip, std::string(reinterpret_cast<char*>(bytes), 4)};
  if (inet_pton(AF_INET6, text, bytes) != 1) throw std::runtime_error("not an address in the test table");
  return {AltName::Kind::Ip, std::string(reinterpret_cast<char*>(bytes), 16)};
}

TEST(AltNames, AddressesBecomeIpEntriesAndTheRestDnsNames) {
  struct Case {
    std::string name;
    AltName entry;
  };
  const std::vector<Case> cases = {
      {"localhost", dns("localhost")},
      {"127.0.0.1", ip("127.0.0.1")},
      {"192.168.77.1", ip("192.168.77.1")},
      {"::1", ip("::1")},
      {"fe80::1", ip("fe80::1")},
      {"Dukkan-PC", dns("Dukkan-PC")},
      {"Dukkan-PC.local", dns("Dukkan-PC.local")},
      {"10.0.0.256", dns("10.0.0.256")},
      {"10.0.0", dns("10.0.0")},
      {"127.0.0.1.local", dns("127.0.0.1.local")},
  };
  for (const auto& c : cases) {
    auto entries = alt_names({c.name});
    ASSERT_TRUE(entries.ok()) << c.name << ": " << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front(), c.entry) << c.name;
  }
}

TEST(AltNames, RefuseADnsNameOutsideAscii) {
  for (const std::string name : {"İSTANBUL-PC", "dükkan", "dükkan.local"}) {
    EXPECT_FALSE(alt_names({"localhost", name}).ok()) << name;
  }
}

TEST(GeneratedCertificate, RefusesANonAsciiNameBeforeMakingAnything) {
  auto material = generate_material({"localhost", "127.0.0.1", "İSTANBUL-PC", "İSTANBUL-PC.local"});
  ASSERT_FALSE(material.ok());
  EXPECT_TRUE(material.error().starts_with("Sertifika parametreleri olusturulamadi: ")) << material.error();
  EXPECT_GT(material.error().size(), std::string("Sertifika parametreleri olusturulamadi: ").size());
}

std::vector<std::pair<std::string, std::string>> name_entries(X509_NAME* name) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    entries.emplace_back(OBJ_nid2sn(nid), std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                                      static_cast<std::size_t>(ASN1_STRING_length(value))));
  }
  return entries;
}

std::vector<AltName> subject_alt_names(X509* cert) {
  std::vector<AltName> found;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(entry, &type));
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
    if (type == GEN_DNS) found.push_back(dns(text));
    if (type == GEN_IPADD) found.push_back({AltName::Kind::Ip, text});
  }
  GENERAL_NAMES_free(names);
  return found;
}

std::time_t seconds_of(const ASN1_TIME* time) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(time, &parts) != 1) return -1;
  return timegm(&parts);
}

TEST(GeneratedCertificate, HasTheFixedContents) {
  const Names names = {"localhost", "127.0.0.1", "Dukkan-PC", "Dukkan-PC.local", "10.0.0.5", "192.168.1.20"};
  auto material = generate_material(names);
  ASSERT_TRUE(material.ok()) << material.error();
  auto cert = tls_test::read_cert(material->cert_pem);
  ASSERT_TRUE(cert);

  const std::vector<std::pair<std::string, std::string>> subject = {{"CN", "KIVO ZADUVA Local Server"},
                                                                    {"O", "KIVO ZADUVA"}};
  EXPECT_EQ(name_entries(X509_get_subject_name(cert.get())), subject);
  EXPECT_EQ(name_entries(X509_get_issuer_name(cert.get())), subject);
  EXPECT_EQ(seconds_of(X509_get0_notBefore(cert.get())), 1704067200);  // 2024-01-01 00:00:00 UTC
  EXPECT_EQ(seconds_of(X509_get0_notAfter(cert.get())), 2335219200);   // 2044-01-01 00:00:00 UTC

  EXPECT_EQ(subject_alt_names(cert.get()),
            (std::vector<AltName>{dns("localhost"), ip("127.0.0.1"), dns("Dukkan-PC"), dns("Dukkan-PC.local"),
                                  ip("10.0.0.5"), ip("192.168.1.20")}));
  // The names are the only extension: no CA flag, no key usage.
  EXPECT_EQ(X509_get_ext_count(cert.get()), 1);
  EXPECT_EQ(X509_check_ca(cert.get()), 0);
  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);

  EVP_PKEY* public_key = X509_get0_pubkey(cert.get());
  ASSERT_NE(public_key, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(public_key, "EC"));
  char curve[64] = {};
  ASSERT_EQ(EVP_PKEY_get_utf8_string_param(public_key, "group", curve, sizeof curve, nullptr), 1);
  EXPECT_STREQ(curve, "prime256v1");
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_verify(cert.get(), public_key), 1) << "self-signed with its own key";

  EXPECT_TRUE(material->key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << "PKCS#8";
  auto key = tls_test::read_key(material->key_pem);
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);

  EXPECT_EQ(material->fingerprint, tls_test::openssl_fingerprint(cert.get()));
  EXPECT_TRUE(material->cert_pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(material->cert_pem.ends_with("-----END CERTIFICATE-----\n"));
}

TEST(GeneratedCertificate, EveryGenerationIsNew) {
  auto first = generate_material({"localhost"});
  auto second = generate_material({"localhost"});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->key_pem, second->key_pem);
  EXPECT_NE(first->fingerprint, second->fingerprint);
  auto a = tls_test::read_cert(first->cert_pem);
  auto b = tls_test::read_cert(second->cert_pem);
  ASSERT_TRUE(a && b);
  const ASN1_INTEGER* serial_a = X509_get0_serialNumber(a.get());
  EXPECT_NE(ASN1_INTEGER_cmp(serial_a, X509_get0_serialNumber(b.get())), 0);
  BIGNUM* number = ASN1_INTEGER_to_BN(serial_a, nullptr);
  EXPECT_FALSE(BN_is_negative(number));
  EXPECT_FALSE(BN_is_zero(number));
  BN_free(number);
}

}  // namespace
