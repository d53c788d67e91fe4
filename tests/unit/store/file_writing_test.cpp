/*
 * Checks how files are written to a place the user chose: which paths name a file at all, and that
 * a write or copy takes effect as a whole or not at all. The path rules are tested as a table of
 * plain strings, the writers against real files in a ScratchDir. Failures are forced with missing
 * folders, a folder as the target and a limit on file size. After them the tests look at the
 * earlier content and at the list of names, so that a leftover temporary file is noticed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>

#include "files.h"
#include "store/store.h"
#include "store/target_path.h"
#include "util/replace_file.h"

namespace {

using namespace store_test;

// A path that ends in ".." or consists of dots and slashes alone has no name to write to. A
// trailing "/" or "/." is dropped first, so "/tmp/a/" means the entry "a" in "/tmp". A bare name
// has "." as its folder, and "..." is an ordinary name.
TEST(TargetPath, NamesAFileOnlyWithANameAndAParent) {
  struct Case {
    const char* path;
    bool names_a_file;
    const char* folder;  // where siblings go, for the accepted ones
  };
  const Case cases[] = {
      {"", false, ""},
      {"/", false, ""},
      {"//", false, ""},
      {".", false, ""},
      {"./", false, ""},
      {"..", false, ""},
      {"/tmp/..", false, ""},
      {"a/b/..", false, ""},
      {"/.", false, ""},
      {"fis.pdf", true, "."},
      {"./fis.pdf", true, "."},
      {"../fis.pdf", true, ".."},
      {"/fis.pdf", true, "/"},
      {"/tmp/a/fis.pdf", true, "/tmp/a"},
      {"/tmp/a/", true, "/tmp"},
      {"/tmp/a/.", true, "/tmp"},
      {"/tmp/a/./", true, "/tmp"},
      {"/tmp/.hidden", true, "/tmp"},
      {"/tmp/...", true, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(store::names_a_file(c.path), c.names_a_file);
    // For a refused path there is no meaningful folder, so folder_of is not asked about it.
    if (c.names_a_file) {
      EXPECT_EQ(store::folder_of(c.path), fs::path(c.folder));
    }
  }
}

std::vector<std::uint8_t> every_byte_value() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// Built from the range and not from a pointer, so zero bytes are kept instead of ending the text.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The 256 values include zero, line feed and carriage return, which a write in text form could cut
// or convert.
TEST(WriteBinaryFile, RoundTripsEveryByteValue) {
  ScratchDir dir;
  auto bytes = every_byte_value();
  // Ends the data with a zero followed by 255, so a zero near the end of the file is covered as
  // well as the one at its start.
  bytes.push_back(0);
  bytes.push_back(255);
  auto target = dir / "fis.pdf";
  ASSERT_TRUE(store::write_binary_file(target, bytes).ok());
  EXPECT_EQ(read_file(target), as_text(bytes));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fis.pdf"});
}

// The new content is far shorter than the 5000 bytes before it, so a write that does not cut the
// file would leave a tail of "x". An empty write must then leave an empty file, not remove it.
TEST(WriteBinaryFile, ReplacesTheWholeContent) {
  ScratchDir dir;
  auto target = dir / "rapor.pdf";
  write_file(target, std::string(5000, 'x'));
  const std::vector<std::uint8_t> short_bytes = {'%', 'P', 'D', 'F'};
  ASSERT_TRUE(store::write_binary_file(target, short_bytes).ok());
  EXPECT_EQ(read_file(target), "%PDF");
  ASSERT_TRUE(store::write_binary_file(target, {}).ok());
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"rapor.pdf"});
}

TEST(WriteBinaryFile, AnEmptyArrayCreatesAnEmptyFile) {
  ScratchDir dir;
  ASSERT_TRUE(store::write_binary_file(dir / "bos.pdf", {}).ok());
  EXPECT_TRUE(fs::is_regular_file(dir / "bos.pdf"));
  EXPECT_EQ(fs::file_size(dir / "bos.pdf"), 0u);
}

TEST(WriteBinaryFile, RefusesTargetsThatNameNoFile) {
  ScratchDir dir;
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  // In the last target the folder "x" does not exist. It is refused for its form with the same
  // message, not with a system error about a missing folder.
  for (const fs::path& target : {fs::path(""), fs::path("/"), dir.path() / "..", dir.path() / "x" / ".."}) {
    SCOPED_TRACE(target.string());
    auto written = store::write_binary_file(target, bytes);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Geçersiz dosya konumu.");
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Both failures share one prefix, followed by the system's own reason. A missing folder is
// reported and not created.
TEST(WriteBinaryFile, ReportsWhatTheSystemRefuses) {
  ScratchDir dir;
  fs::create_directories(dir / "klasor" / "icinde");
  struct Case {
    const char* name;
    fs::path target;
  };
  const Case cases[] = {
      {"a folder that does not exist", dir / "yok" / "fis.pdf"},
      {"an existing folder", dir / "klasor"},
  };
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = store::write_binary_file(c.target, bytes);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(starts_with(written.error(), "Dosya yazılamadı: ")) << written.error();
    EXPECT_GT(written.error().size(), std::string("Dosya yazılamadı: ").size());
  }
  EXPECT_FALSE(fs::exists(dir / "yok")) << "no folder is created";
  EXPECT_TRUE(fs::is_directory(dir / "klasor" / "icinde"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"klasor"});
}

// The earlier file stays whole when the new content cannot be written in full.
TEST(WriteBinaryFile, AFailedWriteLeavesTheEarlierFile) {
  ScratchDir dir;
  auto target = dir / "fis.pdf";
  write_file(target, "eski fis");
  std::vector<std::uint8_t> big(64 * 1024, 7);
  // Starts as a success, so the assertion after the block fails if the write does not report its
  // error.
  util::Status written = util::ok();
  {
    // The 64 KiB do not fit in 1024 bytes, so the write fails after it has begun and not when the
    // file is opened.
    FileSizeLimit limit(1024);
    written = store::write_binary_file(target, big);
  }
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(starts_with(written.error(), "Dosya yazılamadı: ")) << written.error();
  EXPECT_EQ(read_file(target), "eski fis");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fis.pdf"});
}

// Replacing a file by renaming a new one over it would turn the link into a plain file and could
// lose the mode. The link must stay a link, and the file it points to must get the new bytes and
// keep its permissions.
TEST(WriteBinaryFile, WritesThroughALinkAndKeepsTheFileMode) {
  ScratchDir dir;
  auto real = dir / "gercek.pdf";
  write_file(real, "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, dir / "kisayol.pdf");
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  ASSERT_TRUE(store::write_binary_file(dir / "kisayol.pdf", bytes).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "kisayol.pdf"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteBinaryFile, ResolvesARelativePathAgainstTheCurrentFolder) {
  ScratchDir dir;
  auto before = fs::current_path();
  fs::current_path(dir.path());
  const std::vector<std::uint8_t> bytes = {0, 255};
  auto written = store::write_binary_file("gun-sonu.pdf", bytes);
  // The current folder belongs to the whole process, so it is put back before an ASSERT can leave
  // the test and before the scratch folder goes away.
  fs::current_path(before);
  ASSERT_TRUE(written.ok()) << written.error();
  // The length is given because the text starts with a zero byte and would otherwise be read as
  // empty.
  EXPECT_EQ(read_file(dir / "gun-sonu.pdf"), std::string("\x00\xFF", 2));
}

// A name the system reads only up to a NUL turns every candidate into the same hidden file: the
// search gives up instead of looking for ever.
TEST(SiblingTempPath, GivesUpWhenEveryNameIsTaken) {
  ScratchDir dir;
  write_file(dir / ".x", "");
  // The length 7 keeps the NUL and what follows it in the name. The system reads each candidate as
  // ".x", which the line above has already created.
  auto name = util::sibling_temp_path(dir / std::string("x\0y.csv", 7));
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error(), "File exists");
}

// The restore stages its copy this way: a copy that breaks off leaves the earlier file, and a
// finished one takes writes even when its source was read-only.
TEST(ReplaceFileWithCopy, IsAllOrNothing) {
  ScratchDir dir;
  auto source = dir / "source";
  write_file(source, std::string(64 * 1024, 's'));
  // The source may be read but not written. A copy that took over this mode would be read-only as
  // well, which the owner_write check at the end rules out.
  fs::permissions(source, fs::perms::owner_read);
  auto target = dir / "staged";
  write_file(target, "earlier");
  util::Status copied = util::ok();
  {
    // Half the size of the source, so the copy stops midway. Once the limit is gone the same call
    // succeeds, which shows that the failed try left nothing in its way.
    FileSizeLimit limit(32 * 1024);
    copied = util::replace_file_with_copy(source, target);
  }
  ASSERT_FALSE(copied.ok());
  EXPECT_FALSE(copied.error().empty());
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"source", "staged"}));

  ASSERT_TRUE(util::replace_file_with_copy(source, target).ok());
  EXPECT_EQ(read_file(target), read_file(source));
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"source", "staged"}));
}

}  // namespace
