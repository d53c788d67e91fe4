#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "shell/plugins/updater/install.h"
#include "updater/tar_builder.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;

// An installation as it stands before the update: the program, its version file, a resource
// folder, a file the update does not ship and a link.
void install_old(const fs::path& dir) {
  write_file(dir / "kivo-zaduva", "old program", 0755);
  write_file(dir / "SURUM", "2.0.6\n");
  write_file(dir / "share/ui.dat", "old ui");
  write_file(dir / "user-notes.txt", "kept");
  fs::create_symlink("share/ui.dat", dir / "ui-link");
}

const std::vector<std::string> kOldTree = {
    "SURUM", "kivo-zaduva", "share/", "share/ui.dat", "ui-link -> share/ui.dat", "user-notes.txt"};
const std::vector<std::string> kNewTree = {
    "SURUM", "kivo-zaduva", "share/", "share/fonts.dat", "share/ui.dat", "ui-link -> share/fonts.dat", "user-notes.txt"};

std::string new_archive() {
  return make_tar_gz({file("SURUM", "2.0.7\n"), file("kivo-zaduva", "new program", 0755), folder("share"),
                      file("share/ui.dat", "new ui"), file("share/fonts.dat", "fonts"),
                      symbolic_link("ui-link", "share/fonts.dat")});
}

enum class Installation { Old, New, Neither };

const char* name_of(Installation installation) {
  switch (installation) {
    case Installation::Old: return "the old installation";
    case Installation::New: return "the new installation";
    default: return "a part of each";
  }
}

// Which whole installation `dir` holds, file by file, with nothing else beside it.
Installation installation_in(const fs::path& dir) {
  const auto tree = tree_of(dir);
  if (tree == kOldTree && read_file(dir / "kivo-zaduva") == "old program" && read_file(dir / "SURUM") == "2.0.6\n" &&
      read_file(dir / "share/ui.dat") == "old ui") {
    return Installation::Old;
  }
  if (tree == kNewTree && read_file(dir / "kivo-zaduva") == "new program" && read_file(dir / "SURUM") == "2.0.7\n" &&
      read_file(dir / "share/ui.dat") == "new ui" && read_file(dir / "share/fonts.dat") == "fonts") {
    return Installation::New;
  }
  return Installation::Neither;
}

struct Step {
  InstallStep step;
  fs::path path;
  fs::path to;
};

std::string describe(const Step& s) {
  static const char* names[] = {"sync file", "sync folder", "keep", "rename", "remove"};
  return std::string(names[static_cast<int>(s.step)]) + " " + s.path.filename().string() +
         (s.to.empty() ? "" : " -> " + s.to.parent_path().filename().string() + "/" + s.to.filename().string());
}

class Install : public ::testing::Test {
 protected:
  void TearDown() override { set_install_step_hook({}); }
};

// The steps an install over the old installation takes, with `answer` deciding each.
std::vector<Step> steps_of_an_install(const std::function<std::error_code(const Step&)>& answer = [](const Step&) {
  return std::error_code();
}) {
  TempDir dir;
  install_old(dir.path());
  std::vector<Step> steps;
  set_install_step_hook([&](InstallStep step, const fs::path& path, const fs::path& to) {
    steps.push_back({step, path, to});
    return answer(steps.back());
  });
  (void)install_archive(bytes_of(new_archive()), {dir.path(), "kivo-zaduva"});
  set_install_step_hook({});
  return steps;
}

// Runs `work` in a child process that ends, as at a kill and with nothing cleaned up, just before
// step number `at` (0 the first), with `answer` deciding the steps before. True when it got there.
bool cut_short_at(
    std::size_t at, const std::function<void()>& work,
    const std::function<std::error_code(const Step&)>& answer = [](const Step&) { return std::error_code(); }) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::size_t step = 0;
    set_install_step_hook([&](InstallStep s, const fs::path& path, const fs::path& to) {
      if (step++ == at) ::_exit(0);
      return answer({s, path, to});
    });
    work();
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a kill must never leave: a program that does not start, or a new version file beside
// anything old.
std::string faults_at_the_kill(const fs::path& dir) {
  std::string faults;
  std::error_code error;
  auto program = fs::status(dir / "kivo-zaduva", error);
  if (error || !fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    faults += " no program to start;";
  } else if (auto text = read_file(dir / "kivo-zaduva"); text != "old program" && text != "new program") {
    faults += " the program is \"" + text + "\";";
  }
  if (read_file(dir / "SURUM") == "2.0.7\n" &&
      (read_file(dir / "share/ui.dat") != "new ui" || read_file(dir / "kivo-zaduva") != "new program" ||
       fs::read_symlink(dir / "ui-link", error) != "share/fonts.dat")) {
    faults += " the new version file stands beside old files;";
  }
  return faults;
}

// The installation the program in place at a kill ends with once it has started.
Installation what_the_program_there_finishes(const fs::path& dir) {
  return read_file(dir / "kivo-zaduva") == "new program" ? Installation::New : Installation::Old;
}

void install_in(const fs::path& dir) { (void)install_archive(bytes_of(new_archive()), {dir, "kivo-zaduva"}); }
void start_in(const fs::path& dir) { (void)finish_cut_short_installs(dir, "kivo-zaduva"); }

TEST_F(Install, SwapsTheNewFilesInAndKeepsTheRest) {
  TempDir dir;
  install_old(dir.path());
  auto installed = install_archive(bytes_of(new_archive()), {dir.path(), "kivo-zaduva"});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(tree_of(dir.path()), kNewTree) << "the work folder or the backup was left behind";
  EXPECT_EQ(installation_in(dir.path()), Installation::New);
  EXPECT_EQ(read_file(dir.path() / "user-notes.txt"), "kept");
}

// The entry a rename moves from the staging folder into the installation, or nothing for the
// other renames (the work folder's own, putting an old file back).
std::optional<std::string> swapped_entry(const Step& s) {
  if (s.step != InstallStep::Rename || s.to.string().find("/.kivo-update-") != std::string::npos) return std::nullopt;
  const std::string from = s.path.string();
  const auto staging = from.find("/staging/");
  if (staging == std::string::npos) return std::nullopt;
  return from.substr(staging + 9);
}

// Each new file takes the old one's name in one rename, the program first and the version file
// last, each followed by a sync of its folder, and every file is on the disk before the first.
TEST_F(Install, RenamesEachNewFileOverTheOldOneTheVersionFileLast) {
  const auto steps = steps_of_an_install();
  std::vector<std::string> into_place;
  std::size_t first_swap = steps.size(), last_file_sync = 0;
  std::string all;
  for (const auto& s : steps) all += "\n  " + describe(s);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == InstallStep::SyncFile) last_file_sync = i;
    auto entry = swapped_entry(steps[i]);
    if (!entry) continue;
    first_swap = std::min(first_swap, i);
    into_place.push_back(*entry);
    ASSERT_LT(i + 1, steps.size());
    EXPECT_EQ(steps[i + 1].step, InstallStep::SyncFolder) << *entry << " is not followed by a folder sync" << all;
    EXPECT_EQ(steps[i + 1].path, steps[i].to.parent_path()) << all;
  }
  EXPECT_LT(last_file_sync, first_swap) << all;
  EXPECT_EQ(into_place, (std::vector<std::string>{"kivo-zaduva", "share/fonts.dat", "share/ui.dat", "ui-link", "SURUM"}))
      << all;
  for (const auto& s : steps) {
    EXPECT_NE(s.step == InstallStep::Rename && s.path.string().find("/.kivo-update-") == std::string::npos, true)
        << "an installed file is moved aside: " << describe(s);
  }
}

// The process is killed at every step of the install: the folder always holds a program that
// starts, and its start ends with one whole installation and no hidden folder.
TEST_F(Install, AKillAtAnyStepLeavesAProgramWhoseStartEndsWithAWholeInstallation) {
  const auto steps = steps_of_an_install();
  ASSERT_GT(steps.size(), 10u);
  for (std::size_t at = 0; at < steps.size(); ++at) {
    SCOPED_TRACE("killed before step " + std::to_string(at) + ", " + describe(steps[at]));
    TempDir dir;
    install_old(dir.path());
    ASSERT_TRUE(cut_short_at(at, [&] { install_in(dir.path()); }));
    EXPECT_EQ(faults_at_the_kill(dir.path()), "");
    const Installation expected = what_the_program_there_finishes(dir.path());
    start_in(dir.path());
    EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(expected)))
        << ::testing::PrintToString(tree_of(dir.path()));
  }
}

// The start that finishes a cut-short install is killed too, at each of its own steps.
TEST_F(Install, TwoKillsInARowStillEndWithAWholeInstallation) {
  const auto steps = steps_of_an_install();
  for (std::size_t first = 0; first < steps.size(); ++first) {
    TempDir model;
    install_old(model.path());
    ASSERT_TRUE(cut_short_at(first, [&] { install_in(model.path()); }));
    const Installation expected = what_the_program_there_finishes(model.path());
    for (std::size_t second = 0;; ++second) {
      SCOPED_TRACE("killed before step " + std::to_string(first) + " of the install, then before step " +
                   std::to_string(second) + " of the start");
      TempDir dir;
      fs::copy(model.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      const bool reached = cut_short_at(second, [&] { start_in(dir.path()); });
      EXPECT_EQ(faults_at_the_kill(dir.path()), "");
      start_in(dir.path());
      EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(expected)));
      if (!reached) break;
    }
  }
}

// A rename that fails, in each place in turn: the old installation comes back whole, or, past the
// swap, the new one stays; the message keeps the system's form.
TEST_F(Install, ARenameThatFailsLeavesTheOldFilesOrTheWholeNewOnes) {
  const auto steps = steps_of_an_install();
  std::size_t renames = 0;
  for (const auto& s : steps) renames += s.step == InstallStep::Rename;
  for (std::size_t fail_at = 0; fail_at < renames; ++fail_at) {
    SCOPED_TRACE("rename " + std::to_string(fail_at) + " fails");
    TempDir dir;
    install_old(dir.path());
    std::size_t seen = 0;
    set_install_step_hook([&](InstallStep step, const fs::path&, const fs::path&) {
      if (step == InstallStep::Rename && seen++ == fail_at) return std::make_error_code(std::errc::read_only_file_system);
      return std::error_code();
    });
    auto installed = install_archive(bytes_of(new_archive()), {dir.path(), "kivo-zaduva"});
    set_install_step_hook({});
    if (installed.ok()) {
      start_in(dir.path());  // the work folder it could not clear goes at the next start
      EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(Installation::New)));
      continue;
    }
    EXPECT_TRUE(installed.error().ends_with("Read-only file system (os error 30)")) << installed.error();
    EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(Installation::Old)))
        << ::testing::PrintToString(tree_of(dir.path()));
  }
}

// A rename fails and putting the old files back is killed at each of its steps.
TEST_F(Install, AKillWhileAFailedInstallIsUndoneStillEndsWithAWholeInstallation) {
  auto fail_the_link = [](const Step& s) {
    return swapped_entry(s) == "ui-link" ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  };
  const auto steps = steps_of_an_install(fail_the_link);
  std::size_t failed = 0;
  while (failed < steps.size() && !fail_the_link(steps[failed])) ++failed;
  ASSERT_LT(failed, steps.size());
  for (std::size_t at = failed + 1; at < steps.size(); ++at) {
    SCOPED_TRACE("killed before step " + std::to_string(at) + ", " + describe(steps[at]));
    TempDir dir;
    install_old(dir.path());
    ASSERT_TRUE(cut_short_at(
        at, [&] { install_in(dir.path()); }, fail_the_link));
    EXPECT_EQ(faults_at_the_kill(dir.path()), "");
    const Installation expected = what_the_program_there_finishes(dir.path());
    start_in(dir.path());
    EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(expected)));
  }
}

TEST_F(Install, AnUndoThatFailsKeepsTheNewProgramAndTheNextStartFinishesTheInstall) {
  TempDir dir;
  install_old(dir.path());
  // The link's rename fails; the undo then cannot put the old share/ui.dat back.
  set_install_step_hook([&](InstallStep step, const fs::path& path, const fs::path& to) {
    if (step != InstallStep::Rename) return std::error_code();
    if (to == dir.path() / "ui-link") return std::make_error_code(std::errc::no_space_on_device);
    if (to == dir.path() / "share/ui.dat" && path.parent_path().parent_path().filename() == "backup") {
      return std::make_error_code(std::errc::permission_denied);
    }
    return std::error_code();
  });
  auto installed = install_archive(bytes_of(new_archive()), {dir.path(), "kivo-zaduva"});
  set_install_step_hook({});
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("No space left on device (os error 28)"), std::string::npos) << installed.error();
  EXPECT_NE(installed.error().find("could not be put back: Permission denied (os error 13)"), std::string::npos)
      << installed.error();
  auto kept = installed.error().find("(the old files are kept in ");
  ASSERT_NE(kept, std::string::npos) << installed.error();
  fs::path backup = installed.error().substr(kept + 27, installed.error().size() - kept - 28);
  EXPECT_EQ(read_file(backup / "share/ui.dat"), "old ui");
  EXPECT_EQ(read_file(dir.path() / "kivo-zaduva"), "new program");
  start_in(dir.path());
  EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(Installation::New)));
}

// Another instance's install in progress is not a cut-short one: a start leaves its work alone.
TEST_F(Install, AStartLeavesAnInstallThatAnotherProcessIsMakingAlone) {
  TempDir dir;
  install_old(dir.path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_install_step_hook([&](InstallStep step, const fs::path&, const fs::path& to) {
      if (step == InstallStep::Rename && to.filename() == "SURUM" && to.parent_path() == dir.path()) {
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause();
      }
      return std::error_code();
    });
    install_in(dir.path());
    ::_exit(1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto during = tree_of(dir.path());
  start_in(dir.path());
  EXPECT_EQ(tree_of(dir.path()), during) << "the start took over the running install";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  start_in(dir.path());
  EXPECT_EQ(name_of(installation_in(dir.path())), std::string(name_of(Installation::New)));
}

TEST_F(Install, RefusesAnArchiveThatIsNotTheApplication) {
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
      {"a folder over an installed file",
       make_tar_gz({file("kivo-zaduva", "p", 0755), folder("user-notes.txt"), file("user-notes.txt/a", "x")}),
       "the update's user-notes.txt cannot take the place of the installed file"},
      {"a file over an installed folder", make_tar_gz({file("kivo-zaduva", "p", 0755), file("share", "x")}),
       "the update's share cannot take the place of the installed folder"},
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

TEST_F(Install, KeepsTheSystemsErrorFormWhenTheFolderCannotBeWritten) {
  TempDir dir;
  auto installed = install_archive(bytes_of(new_archive()), {dir.path() / "missing", "kivo-zaduva"});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "cannot prepare the update in " + (dir.path() / "missing").string() +
                                   ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace shell::updater
