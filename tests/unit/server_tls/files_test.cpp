/*
 * Exercises the life of a TLS certificate and key on disk: first creation, silent reuse,
 * replacement of files that cannot be read, and renewal that survives a crash or a refused disk
 * step. The tests run against real files in a temporary home and compare returned material, file
 * bytes, permission bits, folder contents and the log text. Most start from first_pair(), disturb
 * the state, call into server::tls again and then look at both "certs" and its ".certs"
 * neighbours. The renewal tests steer the code through set_swap_hook, which lets a test stop or
 * refuse one chosen step. That hook outlives the call it was set for, so it has to be cleared
 * before other work.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "paths/temp_home.h"
#include "server/tls/tls.h"
#include "server_tls/cert_reader.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;
using core_test::read_bytes;
using core_test::write_bytes;
using server::tls::TlsMaterial;

// A temporary HOME with the log facility writing into it, and no COMPUTERNAME unless a test sets it.
class CertsFolder : public ::testing::Test {
 protected:
  fs::path certs() const { return home_.data_dir() / "certs"; }
  fs::path cert_file() const { return certs() / "server.crt"; }
  fs::path key_file() const { return certs() / "server.key"; }

  std::string log() const { return log_.lines(); }
  // Tests compare the whole log with this text, so a changed word, prefix or line end in the
  // logged message fails them.
  static std::string info_line(const std::string& fingerprint) {
    return "[INFO][app_lib::server::tls] Yeni TLS sertifikasi uretildi. Parmak izi: " + fingerprint + "\n";
  }

  // Every file name in the folder, so a stray temporary file shows.
  std::vector<std::string> entries() const {
    // The directory iterator gives names in no fixed order, so they are sorted before a comparison
    // with kPair. The iterator throws when "certs" does not exist, so a test calls this only once
    // the folder has been made.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(certs())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // What renewals left beside "certs" in the data folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.data_dir())) {
      const auto name = entry.path().filename().string();
      // The prefix keeps unrelated data such as the log out of the result. ".certs.new" and
      // ".certs.old" pass the filter, "certs" itself does not.
      if (name != "certs" && name.starts_with(".certs")) names.push_back(name);
    }
    return names;
  }

  // Whether the key in "server.key" is the one the certificate in "server.crt" was made for.
  bool stored_pair_matches() const {
    // Both files are read afresh from disk, so the answer is about what a next start would find
    // and not about material held in memory. The null checks come first because the key comparison
    // needs two parsed objects.
    auto cert = tls_test::read_cert(read_bytes(cert_file()));
    auto key = tls_test::read_key(read_bytes(key_file()));
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
  }

  // Gives a test its starting pair. A failure is thrown, since the ASSERT macros cannot be used in
  // a function that returns a value; the exception then ends the test with the error text.
  TlsMaterial first_pair() {
    auto material = server::tls::load_or_generate();
    if (!material) throw std::runtime_error(material.error());
    return *material;
  }

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits:
    // a folder with st_mode 040700 gives 0700.
    return info.st_mode & 07777;
  }

  // The order of these members matters: log_ is built from home_.path(), so home_ must be
  // constructed before it. Destruction runs the other way, which ends the log capture while the
  // home object still exists.
  core_test::TempHome home_;
  core_test::ScopedVariable no_computer_name_{"COMPUTERNAME", std::nullopt};
  test_support::LogCapture log_{home_.path()};
};

// In the sorted order that entries() returns; comparing with it also proves that no third file is
// in the folder.
const std::vector<std::string> kPair = {"server.crt", "server.key"};

TEST_F(CertsFolder, FirstStartMakesAPrivatePairAndSaysSo) {
  auto material = server::tls::load_or_generate();
  ASSERT_TRUE(material.ok()) << material.error();
  EXPECT_EQ(mode_of(certs()), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  // Equal only if group and others have no write or execute bit. Mode 0644 gives 044 on both sides
  // and passes; 0664 gives 064 against 044 and fails.
  EXPECT_EQ(mode_of(cert_file()) & 0077u, mode_of(cert_file()) & 0044u) << "nobody else may write it";
  EXPECT_EQ(entries(), kPair);
  EXPECT_EQ(read_bytes(cert_file()), material->cert_pem);
  EXPECT_EQ(read_bytes(key_file()), material->key_pem);
  auto cert = tls_test::read_cert(material->cert_pem);
  ASSERT_TRUE(cert);
  // The expected fingerprint is worked out from the parsed certificate, so the one in the material
  // is checked against the certificate and not against itself.
  EXPECT_EQ(material->fingerprint, tls_test::openssl_fingerprint(cert.get()));
  EXPECT_EQ(log(), info_line(material->fingerprint));
}

TEST_F(CertsFolder, SecondStartReusesThePairSilently) {
  const TlsMaterial first = first_pair();
  const auto written = log();
  // Equal bytes alone would not show a rewrite with the same content; the modification time does.
  const auto modified = fs::last_write_time(cert_file());
  auto second = server::tls::load_or_generate();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->cert_pem, first.cert_pem);
  EXPECT_EQ(second->key_pem, first.key_pem);
  EXPECT_EQ(second->fingerprint, first.fingerprint);
  EXPECT_EQ(fs::last_write_time(cert_file()), modified);
  EXPECT_EQ(log(), written);
}

// The certificate carries the computer's name as given, and the current private addresses.
TEST_F(CertsFolder, NewCertificateNamesTheComputer) {
  // Overrides the fixture's unset variable for this test. It must be set before first_pair(),
  // because the names go into the certificate when it is generated.
  core_test::ScopedVariable name("COMPUTERNAME", "Dukkan-PC");
  const TlsMaterial material = first_pair();
  auto cert = tls_test::read_cert(material.cert_pem);
  ASSERT_TRUE(cert);
  std::vector<std::string> dns_names;
  // OpenSSL hands back a newly allocated list that the caller must free, or null if the
  // certificate has no such extension.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(names, nullptr);
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    int type = 0;
    // The value still belongs to the list, so each DNS name is copied into a std::string before
    // the list is freed.
    const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names, i), &type));
    if (type == GEN_DNS) dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)));
  }
  // Taken before the free below, since the list may not be touched afterwards.
  const int count = sk_GENERAL_NAME_num(names);
  GENERAL_NAMES_free(names);
  EXPECT_EQ(dns_names, (std::vector<std::string>{"localhost", "Dukkan-PC", "Dukkan-PC.local"}));
  // The 4 covers the three DNS names above and one more entry that is not a DNS name; each local
  // IPv4 address adds one. A machine with two such addresses gives 6.
  EXPECT_EQ(static_cast<std::size_t>(count), 4 + server::net::local_ipv4_addresses().size());
}

TEST_F(CertsFolder, NonAsciiComputerNameFailsWithoutWritingAnything) {
  // The first letter is outside ASCII and takes two bytes in UTF-8. The failure comes after the
  // folder is made but before either file is written, which is why "certs" exists and is empty
  // below.
  core_test::ScopedVariable name("COMPUTERNAME", "İSTANBUL-PC");
  auto material = server::tls::load_or_generate();
  ASSERT_FALSE(material.ok());
  EXPECT_TRUE(material.error().starts_with("Sertifika parametreleri olusturulamadi: ")) << material.error();
  EXPECT_TRUE(fs::is_directory(certs()));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(CertsFolder, FolderThatCannotBeMadeFailsTheStart) {
  // A plain file takes the path of the data folder, so "certs" cannot be created beneath it.
  write_bytes(home_.data_dir(), "a file where the data folder belongs");
  auto material = server::tls::load_or_generate();
  ASSERT_FALSE(material.ok());
  EXPECT_TRUE(material.error().starts_with("Sertifika klasoru olusturulamadi: ")) << material.error();
  // Something must follow the fixed prefix, so the cause of the failure reaches the reader of the
  // error.
  EXPECT_GT(material.error().size(), std::string("Sertifika klasoru olusturulamadi: ").size());
}

// What a later start does with a pair that was changed on disk.
struct StoredPairCase {
  const char* name;
  // Gets both paths and the material of the first start, so a row can delete a file, overwrite it
  // or build a damaged version from the old text.
  std::function<void(const fs::path& cert, const fs::path& key, const TlsMaterial& old)> change;
  bool regenerated;
  std::string warning;  // the reason inside the Warn line; empty for none
};

class StoredPair : public CertsFolder, public ::testing::WithParamInterface<StoredPairCase> {};

// Makes a pair, lets the row change it on disk, starts again and checks which of the two outcomes
// followed. In both the folder must end up with exactly the two files.
TEST_P(StoredPair, IsKeptOrReplacedByTheRule) {
  const StoredPairCase& c = GetParam();
  const TlsMaterial old = first_pair();
  c.change(cert_file(), key_file(), old);
  // Read after the change, because a kept pair must come back exactly as it now stands on disk,
  // altered line ends included.
  const std::string cert_before = read_bytes(cert_file());
  const std::string key_before = read_bytes(key_file());
  const std::string log_before = log();

  auto material = server::tls::load_or_generate();
  ASSERT_TRUE(material.ok()) << material.error();
  EXPECT_EQ(entries(), kPair);
  std::string expected_log = log_before;
  // The warning is expected before the line about the new certificate. Rows with a deleted file
  // have no warning: a missing file leads to a new pair without one, an unreadable file is
  // reported.
  if (!c.warning.empty()) {
    expected_log += "[WARN][app_lib::server::tls] Mevcut sertifika okunamadi (" + c.warning + ") - yeniden uretiliyor.\n";
  }
  if (c.regenerated) {
    // Both halves must be new. Keeping the old key under a new certificate would fail here even
    // when only the certificate file was damaged.
    EXPECT_NE(material->fingerprint, old.fingerprint);
    EXPECT_NE(material->key_pem, old.key_pem);
    EXPECT_EQ(read_bytes(cert_file()), material->cert_pem);
    EXPECT_EQ(read_bytes(key_file()), material->key_pem);
    expected_log += info_line(material->fingerprint);
  } else {
    // The fingerprint stays the same even where the text differs, as in the row with changed line
    // ends: it depends on the encoded certificate, not on the white space around it.
    EXPECT_EQ(material->fingerprint, old.fingerprint);
    EXPECT_EQ(material->cert_pem, cert_before);
    EXPECT_EQ(material->key_pem, key_before);
    EXPECT_EQ(read_bytes(cert_file()), cert_before);
    EXPECT_EQ(read_bytes(key_file()), key_before);
  }
  EXPECT_EQ(log(), expected_log);
}

// Replaces each line feed with two spaces, a carriage return and a line feed, so "AB\n" becomes
// "AB  \r\n". Both branches build a std::string because the conditional needs one common type.
std::string crlf_with_trailing_spaces(const std::string& pem) {
  std::string out;
  for (char ch : pem) out += ch == '\n' ? std::string("  \r\n") : std::string(1, ch);
  return out;
}

// Each row is run as a test of its own under its name, which may hold only letters, digits and
// underscores. In "cut_short" the first 100 characters keep the BEGIN marker and lose the END
// marker, so the second check is the one that answers.
INSTANTIATE_TEST_SUITE_P(
    Changes, StoredPair,
    ::testing::Values(
        StoredPairCase{"key_deleted", [](auto&, auto& key, auto&) { fs::remove(key); }, true, ""},
        StoredPairCase{"certificate_deleted", [](auto& cert, auto&, auto&) { fs::remove(cert); }, true, ""},
        StoredPairCase{"no_begin_marker", [](auto& cert, auto&, auto&) { write_bytes(cert, "not a certificate\n"); }, true,
                       "Sertifika dosyasinda BEGIN CERTIFICATE blogu yok."},
        StoredPairCase{"cut_short", [](auto& cert, auto&, auto& old) { write_bytes(cert, old.cert_pem.substr(0, 100)); },
                       true, "Sertifika dosyasinda END CERTIFICATE blogu yok."},
        StoredPairCase{"certificate_not_utf8",
                       [](auto& cert, auto&, auto& old) { write_bytes(cert, old.cert_pem + "\xFF"); }, true,
                       "Sertifika okunamadi: the file is not valid UTF-8 text"},
        StoredPairCase{"key_not_utf8", [](auto&, auto& key, auto&) { write_bytes(key, "\xC3\x28"); }, true,
                       "Anahtar okunamadi: the file is not valid UTF-8 text"},
        StoredPairCase{"crlf_and_trailing_spaces",
                       [](auto& cert, auto&, auto& old) { write_bytes(cert, crlf_with_trailing_spaces(old.cert_pem)); },
                       false, ""},
        StoredPairCase{"wrong_key_is_not_checked_here",
                       [](auto&, auto& key, auto&) {
                         // A second generated pair supplies a readable key that belongs to another
                         // certificate; the row expects both files to be kept without a warning.
                         auto other = server::tls::generate_material({"localhost"});
                         write_bytes(key, other->key_pem);
                       },
                       false, ""}),
    [](const auto& info) { return info.param.name; });

// A renewal puts a new pair in place only when all of it is ready; otherwise the old pair stays
// and so does every phone that pinned it.
TEST_F(CertsFolder, StagedPairReplacesTheOldOneOnlyWhenCommitted) {
  const TlsMaterial old = first_pair();
  {
    // The inner scope ends without a commit, so the destructor of the staged pair has to remove
    // ".certs.new". Until then the live files must be untouched.
    auto staged = server::tls::stage_new_material();
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_NE(staged->material().fingerprint, old.fingerprint);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".certs.new"}) << "the new pair waits in a folder of its own";
    EXPECT_EQ(mode_of(home_.data_dir() / ".certs.new"), 0700u);
    EXPECT_EQ(entries(), kPair);
    EXPECT_EQ(read_bytes(cert_file()), old.cert_pem);
    EXPECT_EQ(read_bytes(key_file()), old.key_pem);
  }
  EXPECT_TRUE(leftovers().empty()) << "a dropped renewal leaves nothing behind";
  EXPECT_EQ(read_bytes(key_file()), old.key_pem);

  auto staged = server::tls::stage_new_material();
  ASSERT_TRUE(staged.ok()) << staged.error();
  // The swap happens here. The material stays readable through the staged object afterwards, and
  // the checks below rely on that.
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(entries(), kPair);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(read_bytes(cert_file()), staged->material().cert_pem);
  EXPECT_EQ(read_bytes(key_file()), staged->material().key_pem);
  EXPECT_EQ(mode_of(certs()), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  // Only two lines are expected although three pairs were generated: the dropped renewal must not
  // announce a certificate that never went live.
  EXPECT_EQ(log(), info_line(old.fingerprint) + info_line(staged->material().fingerprint));
  EXPECT_FALSE(staged->commit().ok()) << "a second commit has nothing to put in place";

  // A start after the commit must accept the new pair as it is, which shows that what was swapped
  // in can be read back.
  auto reloaded = server::tls::load_or_generate();
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->fingerprint, staged->material().fingerprint);
}

TEST_F(CertsFolder, RegenerationReplacesAWorkingPair) {
  const TlsMaterial old = first_pair();
  // Unlike load_or_generate, this makes a new pair even though the stored one is sound.
  auto renewed = server::tls::generate_and_save();
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  EXPECT_NE(renewed->fingerprint, old.fingerprint);
  EXPECT_EQ(read_bytes(cert_file()), renewed->cert_pem);
  EXPECT_EQ(read_bytes(key_file()), renewed->key_pem);
  EXPECT_EQ(entries(), kPair);
}

using server::tls::SwapStep;

// One step at which a renewal is interrupted. The hook is asked before the step is carried out, so
// stopping at PutNewPairInPlace still means the old pair, and only RemoveOldPair comes after the
// change.
struct SwapStepCase {
  const char* name;
  SwapStep step;
  bool new_pair_in_place;  // the step comes after the new pair went live
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwapStepCase. It makes failure messages show the step's name instead of raw bytes.
void PrintTo(const SwapStepCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SwapStepCase> kSwapSteps = {
    {"making_the_folder", SwapStep::MakeFolder, false},
    {"writing_the_key", SwapStep::WriteKey, false},
    {"writing_the_certificate", SwapStep::WriteCertificate, false},
    {"setting_the_old_pair_aside", SwapStep::SetOldPairAside, false},
    {"putting_the_new_pair_in_place", SwapStep::PutNewPairInPlace, false},
    {"removing_the_old_pair", SwapStep::RemoveOldPair, true},
};

class RenewalStep : public CertsFolder, public ::testing::WithParamInterface<SwapStepCase> {
 protected:
  // Clears the hook even when an ASSERT leaves a test early; otherwise the next test would run
  // with a step that still refuses.
  void TearDown() override { server::tls::set_swap_hook({}); }
};

// The program ends at a step of a renewal (power cut, kill): the next start finds a matching pair,
// old or new, and serves it without making a third one.
TEST_P(RenewalStep, EndOfTheProgramLeavesAMatchingPair) {
  const SwapStepCase& c = GetParam();
  const TlsMaterial old = first_pair();
  // The renewal runs in a child process so that it can truly die midway while the parent goes on
  // to play the next start. Both work on the same temporary home.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so it exists only in the child's memory and the parent's later calls run
    // without it.
    server::tls::set_swap_hook([step = c.step](SwapStep now) -> util::Status {
      // _exit skips destructors, so a staged folder stays on disk. Status 0 tells the parent that
      // the step was reached; a renewal that runs to its end leaves with 1 instead.
      if (now == step) ::_exit(0);  // nothing is cleaned up, as after a crash
      return util::ok();
    });
    (void)server::tls::generate_and_save();
    ::_exit(1);
  }
  int status = 0;
  // The parent must wait before it reads any file, or it would race with the child's writes.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the renewal never reached the step";
  // Taken after the child has ended, so anything it logged counts as earlier text and only lines
  // from the next start would show up.
  const std::string log_before = log();

  auto next_start = server::tls::load_or_generate();
  ASSERT_TRUE(next_start.ok()) << next_start.error();
  EXPECT_TRUE(stored_pair_matches());
  // Two booleans compared: a stop at WriteKey needs the old fingerprint (true == !false), a stop
  // at RemoveOldPair needs a different one (false == !true). A stop at PutNewPairInPlace comes
  // once the old pair has been set aside, so the next start must bring it back.
  EXPECT_EQ(next_start->fingerprint == old.fingerprint, !c.new_pair_in_place);
  EXPECT_EQ(read_bytes(cert_file()), next_start->cert_pem);
  EXPECT_EQ(read_bytes(key_file()), next_start->key_pem);
  EXPECT_EQ(log(), log_before) << "the pair found was used as it is";
  EXPECT_EQ(entries(), kPair);
  EXPECT_EQ(mode_of(certs()), 0700u);
  EXPECT_TRUE(leftovers().empty());
}

// A step the disk refuses fails the renewal and keeps the old pair, with nothing left beside it;
// only the removal of the replaced pair comes too late to matter.
TEST_P(RenewalStep, RefusedStepKeepsTheOldPair) {
  const SwapStepCase& c = GetParam();
  const TlsMaterial old = first_pair();
  server::tls::set_swap_hook([step = c.step](SwapStep now) -> util::Status {
    return now == step ? util::fail("No space left on device") : util::ok();
  });
  auto renewed = server::tls::generate_and_save();
  // Cleared before the checks so that the load_or_generate below runs without the refusal.
  server::tls::set_swap_hook({});
  EXPECT_TRUE(stored_pair_matches());
  EXPECT_EQ(entries(), kPair);
  // The new pair is already live when the removal is refused, so the renewal counts as a success
  // and the old folder remains until the next start.
  if (c.new_pair_in_place) {
    ASSERT_TRUE(renewed.ok()) << renewed.error();
    EXPECT_EQ(read_bytes(cert_file()), renewed->cert_pem);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".certs.old"});
    ASSERT_TRUE(server::tls::load_or_generate().ok());
    EXPECT_TRUE(leftovers().empty()) << "the next start removes it";
    return;
  }
  ASSERT_FALSE(renewed.ok());
  // Folder and key failures are reported under the key's wording. The other three steps that can
  // fail a renewal, writing the certificate and the two moves, use the certificate's.
  const bool key_step = c.step == SwapStep::MakeFolder || c.step == SwapStep::WriteKey;
  EXPECT_EQ(renewed.error(), std::string(key_step ? "Anahtar" : "Sertifika") + " yazilamadi: No space left on device");
  EXPECT_EQ(read_bytes(cert_file()), old.cert_pem);
  EXPECT_EQ(read_bytes(key_file()), old.key_pem);
  EXPECT_TRUE(leftovers().empty());
}

// Runs both RenewalStep tests once for each of the six steps, twelve tests in all.
INSTANTIATE_TEST_SUITE_P(Steps, RenewalStep, ::testing::ValuesIn(kSwapSteps),
                         [](const auto& info) { return info.param.name; });

// What is in the way of a pair is replaced with the folder: the renewal never depends on it.
TEST_F(CertsFolder, RenewalReplacesAFolderWhereAFileBelongs) {
  first_pair();
  fs::remove(cert_file());
  // Puts a non-empty folder at the path of the certificate file, which a plain write or a rename
  // of a file onto it could not replace. The renewal succeeds because it swaps the whole "certs"
  // folder.
  fs::create_directories(cert_file() / "blocker");
  auto renewed = server::tls::generate_and_save();
  ASSERT_TRUE(renewed.ok()) << renewed.error();
  EXPECT_EQ(read_bytes(cert_file()), renewed->cert_pem);
  EXPECT_TRUE(stored_pair_matches());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(CertsFolder, GenerationDoesNotMakeTheFolder) {
  // No start has come before, so "certs" does not exist. Creating it is left to load_or_generate;
  // a direct renewal fails with the key's error and logs nothing.
  auto material = server::tls::generate_and_save();
  ASSERT_FALSE(material.ok());
  EXPECT_TRUE(material.error().starts_with("Anahtar yazilamadi: ")) << material.error();
  EXPECT_FALSE(fs::exists(certs()));
  EXPECT_EQ(log(), "");
}

}  // namespace
