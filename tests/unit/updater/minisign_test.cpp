/*
 * Exercises read_public_key and verify_signature with keys and signatures made by SigningKey. A
 * valid signature file is produced, one line or bit of it is changed by a helper, the result is
 * encoded as base64 again and the verifier's failure text is compared. Because the texts differ
 * for the key id, the archive signature and the trusted comment, each case also shows which check
 * rejected it. The last test exchanges files with the minisign program, so that the test's own
 * signer and the verifier cannot merely agree with each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/plugins/updater/minisign.h"
#include "updater/signing.h"
#include "updater/tar_builder.h"

namespace shell::updater {
namespace {

using updater_test::bytes_of;
using updater_test::from_base64;
using updater_test::SigningKey;
using updater_test::to_base64;

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  // Expects a file whose last line ends in a line feed, as signature_file writes it. The file is
  // split, one entry is swapped and a line feed is put after each line again, so the untouched
  // lines come back byte for byte. An `index` past the last line throws from at().
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Flips one bit of the decoded bytes of base64 line `index`.
std::string with_flipped_bit(const std::string& file, std::size_t index, std::size_t byte) {
  // Walks past `index` line feeds to reach the start of the wanted line.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  std::string raw = from_base64(file.substr(start, file.find('\n', start) - start));
  // `byte` counts in the decoded data, not in the base64 text. On the signature line, bytes 0-1
  // are the algorithm, 2-9 the key id and 10-73 the signature, so byte 20 damages the signature
  // while byte 0 turns "ED" into "DD".
  raw.at(byte) ^= 0x01;
  return with_line(file, index, to_base64(raw));
}

// Rewrites the algorithm of a signature file's signature line.
std::string with_algorithm(const std::string& file, const std::string& algorithm) {
  std::size_t start = file.find('\n') + 1;
  std::string raw = from_base64(file.substr(start, file.find('\n', start) - start));
  // Swaps the two leading bytes alone, so the key id and the signature stay as they were made.
  raw.replace(0, 2, algorithm);
  return with_line(file, 1, to_base64(raw));
}

// Each test gets new random key pairs, so nothing here may depend on particular key or signature
// bytes. `key` plays the configured key and `stranger` one that the configuration does not know.
class Signatures : public ::testing::Test {
 protected:
  SigningKey key = SigningKey::generate();
  SigningKey stranger = SigningKey::generate();
  std::string archive = updater_test::make_tar_gz({updater_test::file("kivo-zaduva", "new program", 0755)});

  PublicKey configured() {
    auto read = read_public_key(key.public_base64());
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. The caller then goes on with an empty key.
    if (!read) ADD_FAILURE() << read.error();
    return read ? *read : PublicKey{};
  }
};

TEST_F(Signatures, AcceptOnlyAnUntouchedSignatureByTheConfiguredKey) {
  std::string tampered_archive = archive;
  // XOR with a non-zero mask always changes the byte, whatever the compressed archive holds at
  // that place.
  tampered_archive[tampered_archive.size() / 2] ^= 0x20;
  std::string valid = key.signature_file(archive, "ED");
  // Carrying the configured id gets this key past the comparison of ids, so its case reaches the
  // signature check itself and fails there.
  SigningKey same_id_other_key = stranger;
  same_id_other_key.id = key.id;

  struct Case {
    std::string name;
    std::string archive;
    std::string signature_base64;
    std::string expected;  // "ok" or the failure
  };
  // "ED signature presented as Ed" fails because the signature covers the archive's digest,
  // whereas "Ed" makes the verifier check it against the archive itself. For "three lines only",
  // the search starts before the final line feed and so finds the end of the third line, which
  // cuts off the global signature. The "short signature line" case has 10 bytes, enough for the
  // algorithm and key id but with no signature after them.
  const std::vector<Case> cases = {
      {"valid prehashed ED", archive, to_base64(valid), "ok"},
      {"valid legacy Ed", archive, key.signature_base64(archive, "Ed"), "ok"},
      {"valid, CRLF line ends", archive, to_base64([&] {
         // The global signature was made over the trusted comment without a carriage return, so
         // this case passes only if the reader strips it before verifying.
         std::string crlf;
         for (char c : valid) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }()),
       "ok"},
      {"valid, base64 wrapped by lines", archive,
       [&] {
         std::string wrapped = to_base64(valid);
         // The step is 77 because each inserted line feed takes a place too: breaks land at 76,
         // 153 and so on, leaving lines of 76 characters.
         for (std::size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
         return wrapped;
       }(),
       "ok"},
      {"another key id", archive, stranger.signature_base64(archive),
       "the update was signed with another key than the configured one"},
      {"same key id, another key", archive, same_id_other_key.signature_base64(archive),
       "the update archive's signature does not verify"},
      {"tampered archive", tampered_archive, to_base64(valid), "the update archive's signature does not verify"},
      {"tampered archive, legacy Ed", tampered_archive, key.signature_base64(archive, "Ed"),
       "the update archive's signature does not verify"},
      {"truncated archive", archive.substr(0, archive.size() - 1), to_base64(valid),
       "the update archive's signature does not verify"},
      {"ED signature presented as Ed", archive, to_base64(with_algorithm(valid, "Ed")),
       "the update archive's signature does not verify"},
      {"tampered trusted comment", archive,
       to_base64(with_line(valid, 2, "trusted comment: timestamp:1767225600\tfile:kivo-zaduva-3.0.0.tar.gz")),
       "the update signature's trusted comment does not verify"},
      {"tampered global signature", archive, to_base64(with_flipped_bit(valid, 3, 10)),
       "the update signature's trusted comment does not verify"},
      {"tampered signature bytes", archive, to_base64(with_flipped_bit(valid, 1, 20)),
       "the update archive's signature does not verify"},
      {"unknown algorithm", archive, to_base64(with_flipped_bit(valid, 1, 0)),
       "the update signature uses an unknown algorithm"},
      {"missing trusted comment", archive, to_base64(with_line(valid, 2, "untrusted comment: x")),
       "the update signature is not a minisign signature file"},
      {"three lines only", archive, to_base64(valid.substr(0, valid.rfind('\n', valid.size() - 2) + 1)),
       "the update signature is not a minisign signature file"},
      {"bad base64", archive, "bm90IGJhc2U2NC*=", "the update signature is not base64"},
      {"bad base64 inside", archive, to_base64(with_line(valid, 1, "RUQ$$$$")),
       "the update signature's signature line is malformed"},
      {"short signature line", archive, to_base64(with_line(valid, 1, to_base64("ED12345678"))),
       "the update signature's signature line is malformed"},
      {"short global signature", archive, to_base64(with_line(valid, 3, to_base64("short"))),
       "the update signature's global signature is malformed"},
      {"empty", archive, "", "the update signature is not a minisign signature file"},
  };
  PublicKey public_key = configured();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_signature(bytes_of(c.archive), c.signature_base64, public_key);
    // Folding success into "ok" lets one comparison cover accepted and rejected signatures alike;
    // an unexpected failure prints its reason.
    EXPECT_EQ(verified.ok() ? "ok" : verified.error(), c.expected);
  }
}

TEST_F(Signatures, ReadTheConfiguredKeyFileOnly) {
  std::string file = key.public_file();
  std::size_t second = file.find('\n') + 1;
  // Takes the second line without its final line feed, hence the extra 1 taken off the length.
  std::string key_line = file.substr(second, file.size() - second - 1);
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. Cutting to 41 therefore
  // makes a key that is one byte short, and substr(2) keeps the id and key behind a foreign
  // algorithm.
  std::string raw = from_base64(key_line);
  struct Case {
    std::string name;
    std::string base64;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the two-line file", key.public_base64(), "ok"},
      {"no final line feed", to_base64(file.substr(0, file.size() - 1)), "ok"},
      {"not base64", "###", "the update public key is not base64"},
      {"key line alone", to_base64(key_line + "\n"), "the update public key is not a two-line minisign public-key file"},
      {"no comment prefix", to_base64("comment\n" + key_line + "\n"),
       "the update public key is not a two-line minisign public-key file"},
      {"short key", to_base64("untrusted comment: x\n" + to_base64(raw.substr(0, 41)) + "\n"),
       "the update public key's key line is not a minisign Ed25519 key"},
      {"other algorithm", to_base64("untrusted comment: x\n" + to_base64("EX" + raw.substr(2)) + "\n"),
       "the update public key's key line is not a minisign Ed25519 key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_public_key(c.base64);
    EXPECT_EQ(read.ok() ? "ok" : read.error(), c.expected);
    // For accepted files the parsed parts are compared as well, since "ok" alone would not reveal
    // an id and key read from the wrong offsets.
    if (read) {
      EXPECT_TRUE(std::equal(read->key.begin(), read->key.end(), key.public_key.begin()));
      EXPECT_TRUE(std::equal(read->key_id.begin(), read->key_id.end(), key.id.begin()));
    }
  }
}

// Returns 0 when the command succeeded. Output is discarded, so a failing assertion shows the
// status but not what the tool printed.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The formats above are checked against the minisign tool itself, both ways: what it signs we
// accept, and what we produce in the test (the key file and an "ED" signature) it verifies.
TEST_F(Signatures, AgreeWithTheMinisignTool) {
  // GTEST_SKIP leaves the test at once, so the tool is not a requirement for running the suite.
  if (run("command -v minisign") != 0) GTEST_SKIP() << "minisign is not installed";
  updater_test::TempDir dir;
  auto at = [&](const char* name) { return (dir.path() / name).string(); };
  updater_test::write_file(at("kivo.tar.gz"), archive);

  // -W creates the secret key without a password; otherwise the tool would ask for one and the
  // test could not run unattended.
  ASSERT_EQ(run("minisign -G -W -p " + at("tool.pub") + " -s " + at("tool.key")), 0);
  ASSERT_EQ(run("minisign -S -s " + at("tool.key") + " -m " + at("kivo.tar.gz") + " -x " + at("tool.minisig") +
                " -t 'kivo-zaduva 2.0.7'"),
            0);
  auto tool_key = read_public_key(to_base64(updater_test::read_file(at("tool.pub"))));
  ASSERT_TRUE(tool_key.ok()) << tool_key.error();
  std::string tool_signature = to_base64(updater_test::read_file(at("tool.minisig")));
  auto verified = verify_signature(bytes_of(archive), tool_signature, *tool_key);
  EXPECT_TRUE(verified.ok()) << verified.error();
  // One appended byte has to be enough for a refusal, which shows that the acceptance above
  // depends on the archive's content.
  std::string other = archive + "x";
  EXPECT_FALSE(verify_signature(bytes_of(other), tool_signature, *tool_key).ok());

  updater_test::write_file(at("ours.pub"), key.public_file());
  updater_test::write_file(at("ours.minisig"), key.signature_file(archive, "ED"));
  EXPECT_EQ(run("minisign -V -p " + at("ours.pub") + " -m " + at("kivo.tar.gz") + " -x " + at("ours.minisig")), 0);
  updater_test::write_file(at("ours-tampered.minisig"),
                           with_line(key.signature_file(archive, "ED"), 2, "trusted comment: changed"));
  EXPECT_NE(run("minisign -V -p " + at("ours.pub") + " -m " + at("kivo.tar.gz") + " -x " + at("ours-tampered.minisig")), 0);
}

}  // namespace
}  // namespace shell::updater
