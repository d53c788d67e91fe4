#include <gtest/gtest.h>

#include "shell/plugins/updater/install.h"
#include "updater/tar_builder.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;

// Renames for real, except that the rename numbered `fail_at` (0-based; undo renames count too)
// fails with `error`.
class FailingMoves final : public FileMoves {
 public:
  FailingMoves(int fail_at, std::errc error) : fail_at_(fail_at), error_(error) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (count_++ == fail_at_) return std::make_error_code(error_);
    return system_file_moves().rename(from, to);
  }
  int count() const { return count_; }

 private:
  int fail_at_;
  std::errc error_;
  int count_ = 0;
};

// An installation as it stands before the update: the program, a resource folder, a file the
// update does not ship and a link.
void install_old(const fs::path& dir) {
  write_file(dir / "kivo-zaduva", "old program", 0755);
  write_file(dir / "share/ui.dat", "old ui");
  write_file(dir / "user-notes.txt", "kept");
  fs::create_symlink("share/ui.dat", dir / "ui-link");
}

const std::vector<std::string> kOldTree = {"kivo-zaduva", "share/", "share/ui.dat", "ui-link -> share/ui.dat",
                                           "user-notes.txt"};

std::string new_archive() {
  return make_tar_gz({file("kivo-zaduva", "new program", 0755), folder("share"), file("share/ui.dat", "new ui"),
                      file("share/fonts.dat", "fonts"), symbolic_link("ui-link", "share/fonts.dat")});
}

TEST(Install, SwapsTheNewFilesInAndKeepsTheRest) {
  TempDir dir;
  install_old(dir.path());
  std::string archive = new_archive();
  auto installed = install_archive(bytes_of(archive), {dir.path(), "kivo-zaduva"});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"kivo-zaduva", "share/", "share/fonts.dat", "share/ui.dat",
                                                           "ui-link -> share/fonts.dat", "user-notes.txt"}))
      << "the work folder or the backup was left behind";
  EXPECT_EQ(read_file(dir.path() / "kivo-zaduva"), "new program");
  EXPECT_EQ(read_file(dir.path() / "share/ui.dat"), "new ui");
  EXPECT_EQ(read_file(dir.path() / "user-notes.txt"), "kept");
}

TEST(Install, ASwapThatFailsMidwayLeavesTheOldFiles) {
  // The swap renames, in name order: kivo-zaduva aside (0), new kivo-zaduva in (1), share aside
  // (2), new share in (3), ui-link aside (4), new ui-link in (5). Failing each one in turn must
  // always end with the old installation, byte for byte.
  for (int fail_at = 0; fail_at < 6; ++fail_at) {
    SCOPED_TRACE("rename " + std::to_string(fail_at) + " fails");
    TempDir dir;
    install_old(dir.path());
    FailingMoves moves(fail_at, std::errc::read_only_file_system);
    InstallPlan plan{dir.path(), "kivo-zaduva"};
    plan.moves = &moves;
    auto installed = install_archive(bytes_of(new_archive()), plan);
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().ends_with("Read-only file system (os error 30)")) << installed.error();
    EXPECT_EQ(tree_of(dir.path()), kOldTree);
    EXPECT_EQ(read_file(dir.path() / "kivo-zaduva"), "old program");
    EXPECT_EQ(read_file(dir.path() / "share/ui.dat"), "old ui");
    EXPECT_EQ(moves.count(), 2 * fail_at + 1) << "every move before the failure is undone, nothing more";
  }
}

TEST(Install, AnUndoThatFailsKeepsTheOldFilesInTheBackup) {
  TempDir dir;
  install_old(dir.path());
  // Rename 3 (the new share in) fails; the undo then starts with putting the old share back
  // (numbered 4), which fails too: the old share is only in the backup. The program is restored.
  class Moves final : public FileMoves {
   public:
    std::error_code rename(const fs::path& from, const fs::path& to) override {
      int n = count++;
      if (n == 3) return std::make_error_code(std::errc::no_space_on_device);
      if (n == 4) return std::make_error_code(std::errc::permission_denied);
      return system_file_moves().rename(from, to);
    }
    int count = 0;
  } moves;
  InstallPlan plan{dir.path(), "kivo-zaduva"};
  plan.moves = &moves;
  auto installed = install_archive(bytes_of(new_archive()), plan);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("No space left on device (os error 28)"), std::string::npos) << installed.error();
  EXPECT_NE(installed.error().find("could not be put back: Permission denied (os error 13)"), std::string::npos)
      << installed.error();
  auto kept = installed.error().find("(the old files are kept in ");
  ASSERT_NE(kept, std::string::npos) << installed.error();
  fs::path backup = installed.error().substr(kept + 27, installed.error().size() - kept - 28);
  EXPECT_EQ(read_file(backup / "share/ui.dat"), "old ui");
  EXPECT_EQ(read_file(dir.path() / "kivo-zaduva"), "old program");
}

TEST(Install, RefusesAnArchiveThatIsNotTheApplication) {
  struct Case {
    std::string name;
    std::string archive;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"program in a folder", make_tar_gz({folder("kivo-zaduva-2.0.7"), file("kivo-zaduva-2.0.7/kivo-zaduva", "p", 0755)}),
       "the update archive holds no program kivo-zaduva at its root"},
      {"program not executable", make_tar_gz({file("kivo-zaduva", "p", 0644)}),
       "the update archive's kivo-zaduva is not executable"},
      {"program is a link", make_tar_gz({file("bin", "p", 0755), symbolic_link("kivo-zaduva", "bin")}),
       "the update archive holds no program kivo-zaduva at its root"},
      {"escaping entry", make_tar_gz({file("kivo-zaduva", "p", 0755), file("../../x", "bad")}),
       "the update archive's entry ../../x leads out of the installation folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    install_old(dir.path());
    auto installed = install_archive(bytes_of(c.archive), {dir.path(), "kivo-zaduva"});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(tree_of(dir.path()), kOldTree) << "the installation changed, or the work folder stayed";
  }
}

TEST(Install, KeepsTheSystemsErrorFormWhenTheFolderCannotBeWritten) {
  TempDir dir;
  auto installed = install_archive(bytes_of(new_archive()), {dir.path() / "missing", "kivo-zaduva"});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "cannot prepare the update in " + (dir.path() / "missing").string() +
                                   ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace shell::updater
