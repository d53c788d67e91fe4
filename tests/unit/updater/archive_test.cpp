/*
 * Unpacks archives built in memory with extract_archive and checks both the result and the folder
 * it leaves behind. One test compares the whole tree, contents and permissions of a well-formed
 * archive. The others feed input that has to be refused: entries that would land outside the
 * staging folder, then damaged, empty and oversized archives. Refusals are told apart by their
 * message text, which makes the wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/plugins/updater/archive.h"
#include "updater/tar_builder.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;

TEST(Extraction, UnpacksFilesFoldersAndInsideLinks) {
  TempDir dir;
  fs::path staging = dir.path() / "staging";
  fs::create_directory(staging);
  // No entry names share/icons, so the extractor has to create that parent itself. The target of
  // lib climbs with .. but stays inside the staging folder, which is allowed in a link. The hard
  // link comes after the file it names.
  std::string archive = make_tar_gz({
      file("kivo-zaduva", "program", 0755),
      folder("share"),
      file("share/icons/32x32.png", "png"),
      symbolic_link("share/current", "icons"),
      symbolic_link("lib", "./share/../share/icons/32x32.png"),
      hard_link("kivo-zaduva-copy", "kivo-zaduva"),
      file("./README", "oku beni"),
  });
  auto unpacked = extract_archive(bytes_of(archive), staging, 1 << 20);
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  // The leading ./ of README is gone from the tree, while link targets stay exactly as the archive
  // spelled them.
  EXPECT_EQ(tree_of(staging), (std::vector<std::string>{
                                  "README", "kivo-zaduva", "kivo-zaduva-copy", "lib -> ./share/../share/icons/32x32.png",
                                  "share/", "share/current -> icons", "share/icons/", "share/icons/32x32.png"}));
  EXPECT_EQ(read_file(staging / "kivo-zaduva"), "program");
  EXPECT_EQ(read_file(staging / "kivo-zaduva-copy"), "program");
  EXPECT_EQ(read_file(staging / "lib"), "png");
  EXPECT_EQ(fs::status(staging / "kivo-zaduva").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(staging / "share/icons/32x32.png").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(Extraction, RefusesEverythingThatLeavesTheFolder) {
  struct Case {
    std::string name;
    std::vector<TarEntry> entries;
    std::string error;
  };
  // Entry paths are judged more strictly than link targets: share/../kivo-zaduva would end inside
  // the folder and is still refused. For a link the starting point counts: from a/lib the first ..
  // reaches the staging folder and the second leaves it. here points to ., so here/.. reads like
  // the staging folder itself but, followed through the link, is its parent.
  const std::vector<Case> cases = {
      {"parent path",
       {file("kivo-zaduva", "x", 0755), file("../escaped", "bad")},
       "the update archive's entry ../escaped leads out of the installation folder"},
      {"parent inside the path",
       {file("share/../../escaped", "bad")},
       "the update archive's entry share/../../escaped leads out of the installation folder"},
      {"harmless-looking parent",
       {file("share/../kivo-zaduva", "bad")},
       "the update archive's entry share/../kivo-zaduva leads out of the installation folder"},
      {"absolute path",
       {file("/tmp/kivo-escaped", "bad")},
       "the update archive's entry /tmp/kivo-escaped leads out of the installation folder"},
      {"absolute link",
       {symbolic_link("lib", "/etc")},
       "the update archive's link lib leads out of the installation folder"},
      {"escaping link",
       {symbolic_link("lib", "../outside")},
       "the update archive's link lib leads out of the installation folder"},
      {"escaping link from a subfolder",
       {folder("a"), symbolic_link("a/lib", "../../outside")},
       "the update archive's link a/lib leads out of the installation folder"},
      {"empty link", {symbolic_link("lib", "")}, "the update archive's link lib leads out of the installation folder"},
      {"file written through a link",
       {symbolic_link("lib", "."), file("lib/../../escaped", "bad")},
       "the update archive's entry lib/../../escaped leads out of the installation folder"},
      {"link chained through a link",
       {symbolic_link("here", "."), symbolic_link("up", "here/..")},
       "the update archive's link up leads out of the installation folder"},
      {"hard link to outside",
       {hard_link("passwd", "../../etc/passwd")},
       "the update archive's link passwd leads out of the installation folder"},
      {"hard link to an absolute path",
       {hard_link("passwd", "/etc/passwd")},
       "the update archive's link passwd leads out of the installation folder"},
      {"fifo",
       {{TarEntry::kFifo, "pipe", "", "", 0644}},
       "the update archive's entry pipe is not a file, a folder or a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Two levels below the TempDir, so that a climb still lands where the checks can see it:
    // ../escaped would appear in install/, and lib/../../escaped, followed through the link,
    // beside install/.
    fs::path staging = dir.path() / "install" / "staging";
    fs::create_directories(staging);
    auto unpacked = extract_archive(bytes_of(make_tar_gz(c.entries)), staging, 1 << 20);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error(), c.error);
    // Nothing was written beside the staging folder, whatever got into it before the refusal.
    EXPECT_EQ(tree_of(dir.path()).front(), "install/");
    for (const auto& item : tree_of(dir.path())) {
      EXPECT_TRUE(item.starts_with("install/")) << item;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "install" / "escaped"));
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
  }
  // This path lies outside the TempDir, so the tree checks above cannot see it.
  EXPECT_FALSE(fs::exists("/tmp/kivo-escaped"));
}

TEST(Extraction, RefusesDamagedEmptyAndOversizedArchives) {
  std::string good = make_tar_gz({file("kivo-zaduva", std::string(5000, 'p'), 0755)});
  // Bytes that do not compress, so that cutting the archive cuts into the second file's data.
  std::string noise(200 * 1024, '\0');
  // The fixed seed gives the same noise on each run. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  std::uint32_t state = 12345;
  for (auto& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::string two = make_tar_gz({file("kivo-zaduva", "p", 0755), file("share.dat", noise)});
  struct Case {
    std::string name;
    std::string archive;
    std::uint64_t limit;
    std::string error_start;
  };
  // The 12 bytes of the second cut hardly pass the 10-byte gzip header, so no entry can be read.
  // The limit of 4999 is one byte less than the program's 5000.
  const std::vector<Case> cases = {
      {"not an archive", "this is not a tarball at all, merely text", 1 << 20, "the update archive cannot be read: "},
      {"cut in the middle of a file", two.substr(0, two.size() * 3 / 4), 1 << 20, "the update archive is damaged: "},
      {"cut before the first entry", good.substr(0, 12), 1 << 20, "the update archive cannot be read: "},
      {"empty tar", make_tar_gz({}), 1 << 20, "the update archive is empty"},
      {"over the unpack limit", good, 4999, "the update archive unpacks to more than 4999 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto unpacked = extract_archive(bytes_of(c.archive), dir.path(), c.limit);
    ASSERT_FALSE(unpacked.ok());
    EXPECT_TRUE(unpacked.error().starts_with(c.error_start)) << unpacked.error();
  }
  TempDir dir;
  // Only file data can count towards the limit here: with its header and padding the tar is longer
  // than 5000 bytes.
  EXPECT_TRUE(extract_archive(bytes_of(good), dir.path(), 5000).ok()) << "the limit itself is allowed";
}

}  // namespace
}  // namespace shell::updater
