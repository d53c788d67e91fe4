/*
 * Checks how a log record becomes a line and where that line goes. format_line() and enabled() are
 * tested on their own first, as tables of cases; then a Facility writes into temporary files, with
 * the time passed in so that lines can be compared byte by byte. A record passes the filter, is
 * formatted once and is handed to four outputs: standard output twice, the platform file and the
 * data file. The size tests cover the two moments at which a file is started afresh, at opening
 * and before a write. The last tests use the process-wide facility that logging::log() and
 * logging::info() write to.
 */
#include "logging/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "logging/facility.h"
#include "paths/temp_home.h"

namespace {

using logging::Level;
namespace fs = std::filesystem;

// 2024-03-05 07:08:09 UTC, which is 10:08:09 in Istanbul (the tests run with TZ=Europe/Istanbul).
const auto kMorning = std::chrono::system_clock::from_time_t(1709622489);

struct LineCase {
  const char* name;
  Level level;
  std::string target;
  std::string message;
  std::string line;
};

class LineFormat : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFormat, DateTimeLevelTargetMessage) {
  const LineCase& c = GetParam();
  EXPECT_EQ(logging::format_line(c.level, c.target, c.message, kMorning), c.line);
}

// An empty message keeps the space after the target. Control characters are escaped in the target
// as well as in the message, so one record cannot look like two. The last message gives its
// length, 11, because it contains a NUL at which a plain literal would be cut.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineFormat,
    ::testing::Values(
        LineCase{"info", Level::Info, "app_lib", "KIVO ZADUVA 2.0.6 açılıyor.",
                 "[2024-03-05][10:08:09][INFO][app_lib] KIVO ZADUVA 2.0.6 açılıyor.\n"},
        LineCase{"error", Level::Error, "app_lib::server", "x", "[2024-03-05][10:08:09][ERROR][app_lib::server] x\n"},
        LineCase{"warn", Level::Warn, "db", "", "[2024-03-05][10:08:09][WARN][db] \n"},
        LineCase{"debug", Level::Debug, "t", "m", "[2024-03-05][10:08:09][DEBUG][t] m\n"},
        LineCase{"trace", Level::Trace, "t", "m", "[2024-03-05][10:08:09][TRACE][t] m\n"},
        LineCase{"line_breaks_escaped", Level::Info, "app_lib", "Ali\n[2024-01-01][00:00:00][ERROR][app_lib] sahte\r",
                 "[2024-03-05][10:08:09][INFO][app_lib] Ali\\n[2024-01-01][00:00:00][ERROR][app_lib] sahte\\r\n"},
        LineCase{"other_controls_escaped", Level::Info, "web\nview", std::string("a\tb\x1b[31m\x7f\0z", 11),
                 "[2024-03-05][10:08:09][INFO][web\\nview] a\\tb\\x1b[31m\\x7f\\x00z\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineFormat, PadsSingleDigitsAndUsesTheLocalDate) {
  // 2024-12-31 22:05:03 UTC is already 2025-01-01 01:05:03 in Istanbul.
  const auto new_year = std::chrono::system_clock::from_time_t(1735682703);
  EXPECT_EQ(logging::format_line(Level::Info, "app_lib", "m", new_year), "[2025-01-01][01:05:03][INFO][app_lib] m\n");
}

struct FilterCase {
  Level level;
  const char* target;
  bool passes;
};

class LevelFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LevelFilter, InfoEverywhereWarnForTheSqlLayer) {
  EXPECT_EQ(logging::enabled(GetParam().level, GetParam().target), GetParam().passes)
      << logging::level_name(GetParam().level) << " " << GetParam().target;
}

// Info is the threshold in general and Warn the one for "db" and the targets below it, such as
// "db::pool". The match goes by whole parts and from the start: "dbx", "database" and
// "app_lib::db" follow the general rule, and so does "db::" with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Records, LevelFilter,
    ::testing::Values(FilterCase{Level::Error, "app_lib", true}, FilterCase{Level::Warn, "app_lib", true},
                      FilterCase{Level::Info, "app_lib", true}, FilterCase{Level::Debug, "app_lib", false},
                      FilterCase{Level::Trace, "app_lib::server", false},
                      FilterCase{Level::Info, "app_lib::server::tls", true}, FilterCase{Level::Info, "some_library", true},
                      FilterCase{Level::Debug, "some_library", false}, FilterCase{Level::Error, "db", true},
                      FilterCase{Level::Warn, "db", true}, FilterCase{Level::Info, "db", false},
                      FilterCase{Level::Warn, "db::pool", true}, FilterCase{Level::Info, "db::pool", false},
                      FilterCase{Level::Info, "db::", true}, FilterCase{Level::Info, "dbx", true},
                      FilterCase{Level::Info, "database", true}, FilterCase{Level::Info, "app_lib::db", true},
                      FilterCase{Level::Debug, "db", false}));

// Everything a Facility writes, gathered in one temporary folder.
class Outputs {
 public:
  // Both streams are temporary files, so what the facility prints can be read back. The folders of
  // the two log files are not created here; the facility has to do that when it opens.
  Outputs() : standard_output_(std::tmpfile()), diagnostics_(std::tmpfile()) {
    settings_.platform_log_file = folder_.path() / "Library" / "Logs" / "riv.ovadadurav.azo" / "KIVO ZADUVA.log";
    settings_.data_log_file = folder_.path() / "data" / "logs" / "kivo.log";
    settings_.standard_output = standard_output_;
    settings_.diagnostics = diagnostics_;
  }
  // The facilities obtained through open() are declared after their Outputs in the tests, so those
  // handles are gone before the streams are closed.
  ~Outputs() {
    std::fclose(standard_output_);
    std::fclose(diagnostics_);
  }

  const logging::Settings& settings() const { return settings_; }
  const fs::path& platform_file() const { return settings_.platform_log_file; }
  const fs::path& data_file() const { return settings_.data_log_file; }
  std::string standard_output() const { return contents(standard_output_); }
  std::string diagnostics() const { return contents(diagnostics_); }

  std::shared_ptr<logging::Facility> open() const {
    auto facility = logging::Facility::open(settings_);
    // Turns a failed opening into an exception, which ends the test with the facility's own
    // message. Tests that expect the failure call Facility::open() themselves.
    if (!facility) throw std::runtime_error(facility.error());
    return *facility;
  }

 private:
  // Reads the stream from its start. Flushing first brings out what is still buffered. Reading on
  // to the end of the file leaves the position there, so a facility that writes after this call
  // appends and does not overwrite; one test below reads between two writes.
  static std::string contents(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    return text;
  }

  core_test::TempFolder folder_;
  std::FILE* standard_output_;
  std::FILE* diagnostics_;
  logging::Settings settings_;
};

TEST(Facility, WritesEachLineTwiceToStandardOutputAndOnceToEachFile) {
  Outputs outputs;
  auto facility = outputs.open();
  facility->write(Level::Info, "app_lib", "bir", kMorning);
  facility->write(Level::Warn, "app_lib::server", "iki", kMorning);
  const std::string one = "[2024-03-05][10:08:09][INFO][app_lib] bir\n";
  const std::string two = "[2024-03-05][10:08:09][WARN][app_lib::server] iki\n";
  // Both copies of a line come out before the next line begins.
  EXPECT_EQ(outputs.standard_output(), one + one + two + two);
  EXPECT_EQ(core_test::read_bytes(outputs.platform_file()), one + two);
  EXPECT_EQ(core_test::read_bytes(outputs.data_file()), one + two);
  EXPECT_EQ(outputs.diagnostics(), "");
}

TEST(Facility, DropsWhatTheFilterRefuses) {
  Outputs outputs;
  auto facility = outputs.open();
  // Info is too low for the SQL target and Debug too low for the application's, so only the third
  // record is left. The filter works ahead of all outputs: neither the file nor standard output
  // has the other two.
  facility->write(Level::Info, "db", "sorgu", kMorning);
  facility->write(Level::Debug, "app_lib", "ayrıntı", kMorning);
  facility->write(Level::Warn, "db", "yavaş sorgu", kMorning);
  const std::string warn = "[2024-03-05][10:08:09][WARN][db] yavaş sorgu\n";
  EXPECT_EQ(core_test::read_bytes(outputs.data_file()), warn);
  EXPECT_EQ(outputs.standard_output(), warn + warn);
}

TEST(Facility, CreatesMissingFoldersAndAppendsToExistingFiles) {
  Outputs outputs;
  core_test::write_bytes(outputs.platform_file(), "eski satır\n");
  auto facility = outputs.open();
  EXPECT_TRUE(fs::is_directory(outputs.data_file().parent_path()));
  facility->write(Level::Info, "app_lib", "yeni", kMorning);
  EXPECT_EQ(core_test::read_bytes(outputs.platform_file()), "eski satır\n[2024-03-05][10:08:09][INFO][app_lib] yeni\n");
}

TEST(Facility, FailsWhenALogFolderIsAPlainFile) {
  Outputs outputs;
  // The plain file takes the place of the folder that should hold the data file, so creating that
  // folder fails.
  core_test::write_bytes(outputs.data_file().parent_path(), "not a folder");
  auto facility = logging::Facility::open(outputs.settings());
  ASSERT_FALSE(facility.ok());
  EXPECT_EQ(facility.error(), "Not a directory");
}

// A file of `size` bytes (sparse, so the real limit costs nothing).
void file_of_size(const fs::path& path, std::uintmax_t size) {
  core_test::write_bytes(path, "");
  fs::resize_file(path, size);
}

struct OpeningCase {
  const char* name;
  std::uintmax_t size;
  bool restarted;
};

class SizeAtOpening : public ::testing::TestWithParam<OpeningCase> {};

// A file that has reached the limit is emptied when it is opened: at the limit less one byte it
// keeps its size, at the limit itself it drops to 0. Both files follow the same rule.
TEST_P(SizeAtOpening, RestartsAFileAtTheLimit) {
  Outputs outputs;
  file_of_size(outputs.data_file(), GetParam().size);
  file_of_size(outputs.platform_file(), GetParam().size);
  auto facility = outputs.open();
  const auto expected = GetParam().restarted ? 0 : GetParam().size;
  EXPECT_EQ(fs::file_size(outputs.data_file()), expected);
  EXPECT_EQ(fs::file_size(outputs.platform_file()), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeAtOpening,
                         ::testing::Values(OpeningCase{"empty", 0, false},
                                           OpeningCase{"one_byte_under", logging::kFileSizeLimit - 1, false},
                                           OpeningCase{"exactly_the_limit", logging::kFileSizeLimit, true},
                                           OpeningCase{"over_the_limit", logging::kFileSizeLimit + 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message whose whole line is `length` bytes long.
std::string message_for_line(std::size_t length) {
  // The frame is what an empty message leaves, line break included: 39 bytes for this time, level
  // and target. A line of 100 bytes therefore needs 61 letters. `length` must not be below the
  // frame, or the unsigned subtraction wraps round.
  const std::size_t frame = logging::format_line(Level::Info, "app_lib", "", kMorning).size();
  return std::string(length - frame, 'x');
}

struct GrowthCase {
  const char* name;
  std::uintmax_t size_before;  // of the data file when the facility opens it
  std::size_t line_length;
  bool rotated;
};

class SizeBeforeAWrite : public ::testing::TestWithParam<GrowthCase> {};

// The file is started afresh when its size and the new line together exceed the limit. 80 bytes of
// room for a line of 100 is too little; 100 bytes of room is just enough, as reaching the limit is
// allowed; 99 is one short. An empty file is the exception: starting it afresh would gain nothing,
// so an oversized line goes in whole.
TEST_P(SizeBeforeAWrite, RotatesBeforeALineThatWouldPassTheLimit) {
  const GrowthCase& c = GetParam();
  Outputs outputs;
  file_of_size(outputs.data_file(), c.size_before);
  auto facility = outputs.open();
  const std::string message = message_for_line(c.line_length);
  facility->write(Level::Info, "app_lib", message, kMorning);
  const std::string line = logging::format_line(Level::Info, "app_lib", message, kMorning);
  // Makes sure that the message helper hit the wanted length; otherwise the cases at the edge
  // would test another size than they name.
  ASSERT_EQ(line.size(), c.line_length);
  if (c.rotated) {
    // After a rotation the file holds the new line and nothing of what was there before.
    EXPECT_EQ(core_test::read_bytes(outputs.data_file()), line);
  } else {
    EXPECT_EQ(fs::file_size(outputs.data_file()), c.size_before + c.line_length);
  }
}

constexpr auto kLimit = logging::kFileSizeLimit;

INSTANTIATE_TEST_SUITE_P(Lines, SizeBeforeAWrite,
                         ::testing::Values(GrowthCase{"eighty_short_hundred_long", kLimit - 80, 100, true},
                                           GrowthCase{"fills_exactly_to_the_limit", kLimit - 100, 100, false},
                                           GrowthCase{"one_byte_over", kLimit - 99, 100, true},
                                           GrowthCase{"empty_file_huge_line", 0, kLimit + 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SizeBeforeAWrite, AnOversizedLineIsWrittenWholeAndTheNextOneRotates) {
  Outputs outputs;
  auto facility = outputs.open();
  const std::string huge = message_for_line(kLimit + 10);
  facility->write(Level::Info, "app_lib", huge, kMorning);
  EXPECT_EQ(fs::file_size(outputs.data_file()), kLimit + 10);
  // The file now stands 10 bytes above the limit, so even this short line has to start it afresh.
  facility->write(Level::Info, "app_lib", "sonraki", kMorning);
  EXPECT_EQ(core_test::read_bytes(outputs.data_file()), "[2024-03-05][10:08:09][INFO][app_lib] sonraki\n");
}

TEST(SizeBeforeAWrite, CountsTheLinesItWrote) {
  // Size known only from the bytes this facility wrote: twenty lines must trigger the rotation
  // at exactly the line that passes the limit.
  Outputs outputs;
  const std::size_t line_length = 1000;
  file_of_size(outputs.data_file(), kLimit - 20 * line_length);
  auto facility = outputs.open();
  const std::string message = message_for_line(line_length);
  // Twenty lines of 1000 bytes fill the room exactly and the file stands at the limit, which is
  // still allowed. The next line would pass it, so afterwards the file holds that one line of 1000
  // bytes.
  for (int i = 0; i < 20; ++i) facility->write(Level::Info, "app_lib", message, kMorning);
  EXPECT_EQ(fs::file_size(outputs.data_file()), kLimit);
  facility->write(Level::Info, "app_lib", message, kMorning);
  EXPECT_EQ(fs::file_size(outputs.data_file()), line_length);
}

TEST(Facility, AFailedOutputLosesOnlyItsOwnCopyOfTheLine) {
  Outputs outputs;
  // Only 10 bytes of room are left, less than any line's frame, so the very next write needs a
  // rotation.
  file_of_size(outputs.data_file(), kLimit - 10);
  auto facility = outputs.open();
  // The rotation that the next line needs cannot delete a non-empty folder in the file's place.
  fs::rename(outputs.data_file(), outputs.data_file().string() + ".moved");
  // The entry inside makes the folder non-empty, and it is this that keeps it from being deleted.
  fs::create_directories(outputs.data_file() / "blocker");
  facility->write(Level::Error, "app_lib", "kayıp", kMorning);
  const std::string line = "[2024-03-05][10:08:09][ERROR][app_lib] kayıp\n";
  EXPECT_EQ(outputs.standard_output(), line + line);
  EXPECT_EQ(core_test::read_bytes(outputs.platform_file()), line);
  // The data file is the only output broken here, so the number in the message stands for it. The
  // lost line itself must be in the diagnostics too, so its text can still be found.
  EXPECT_NE(outputs.diagnostics().find("log output 3 lost a line"), std::string::npos) << outputs.diagnostics();
  EXPECT_NE(outputs.diagnostics().find(line), std::string::npos);

  // The next line is tried afresh and fails the same way, without carrying the lost one along.
  facility->write(Level::Info, "app_lib", "sonraki", kMorning);
  EXPECT_EQ(core_test::read_bytes(outputs.platform_file()), line + "[2024-03-05][10:08:09][INFO][app_lib] sonraki\n");
}

TEST(Facility, LinesFromManyThreadsNeverInterleave) {
  Outputs outputs;
  auto facility = outputs.open();
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  {
    // The vector of jthreads joins them all when its scope ends, so the files are read only after
    // the last write.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread repeats a letter of its own 300 times, which makes a piece of another
        // thread's line inside this one visible.
        const std::string message = fmt::format("thread {} {}", t, std::string(300, static_cast<char>('a' + t)));
        for (int i = 0; i < kLines; ++i) facility->write(Level::Info, "app_lib", message, kMorning);
      });
    }
  }
  // The second group catches one letter and the back reference asks for 299 more of the same, 300
  // in all. A line with letters from two threads cannot match.
  const std::regex line(R"(\[2024-03-05\]\[10:08:09\]\[INFO\]\[app_lib\] thread (\d) ([a-h])\2{299})");
  for (const auto& [name, text, copies] : {std::tuple{"data", core_test::read_bytes(outputs.data_file()), 1},
                                           std::tuple{"stdout", outputs.standard_output(), 2}}) {
    std::istringstream lines(text);
    std::string each;
    int count = 0;
    while (std::getline(lines, each)) {
      ASSERT_TRUE(std::regex_match(each, line)) << name << ": " << each.substr(0, 80);
      ++count;
    }
    // 8 threads with 200 lines each make 1600 lines in the data file, and 3200 on standard output,
    // where each line is written twice.
    EXPECT_EQ(count, kThreads * kLines * copies) << name;
  }
}

TEST(ProcessFacility, DropsRecordsUntilSetUpThenWritesThem) {
  Outputs outputs;
  // Logged before these outputs are set up, so it must not turn up in them later.
  logging::log(Level::Info, "app_lib", "erken");
  ASSERT_TRUE(logging::set_up(outputs.settings()).ok());
  logging::info(logging::kAppTarget, "KIVO ZADUVA {} açılıyor.", "2.0.6");
  logging::info(logging::kSqlTarget, "{}", "süzülür");
  const std::string text = core_test::read_bytes(outputs.data_file());
  const std::regex expected(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[app_lib\] KIVO ZADUVA 2\.0\.6 açılıyor\.\n)");
  // regex_match has to cover the whole text, so this one check also proves that neither the early
  // record nor the Info record of the SQL target reached the file.
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_EQ(core_test::read_bytes(outputs.platform_file()), text);
}

TEST(ProcessFacility, AFailedSetUpKeepsTheEarlierFacility) {
  Outputs working;
  ASSERT_TRUE(logging::set_up(working.settings()).ok());
  Outputs broken;
  // A plain file stands where the platform log's folder should be, so the second set-up fails. The
  // facility in use must be replaced only after the new one has opened; the warning below still
  // has to arrive in the first one's file.
  core_test::write_bytes(broken.platform_file().parent_path(), "file");
  EXPECT_FALSE(logging::set_up(broken.settings()).ok());
  logging::log(Level::Warn, "app_lib", "hâlâ burada");
  EXPECT_NE(core_test::read_bytes(working.data_file()).find("hâlâ burada"), std::string::npos);
}

TEST(Settings, NameTheTwoFilesOfTheApplication) {
  // The first argument is the folder of the platform log, the second gives that file its name, and
  // the third is the data folder, which gets a "logs" folder of its own. The size limit is 5 *
  // 1024 * 1024 bytes.
  const auto settings = logging::application_settings("/h/Library/Logs/riv.ovadadurav.azo", "KIVO ZADUVA",
                                                      "/h/Library/Application Support/riv.ovadadurav.azo");
  EXPECT_EQ(settings.platform_log_file, "/h/Library/Logs/riv.ovadadurav.azo/KIVO ZADUVA.log");
  EXPECT_EQ(settings.data_log_file, "/h/Library/Application Support/riv.ovadadurav.azo/logs/kivo.log");
  EXPECT_EQ(settings.file_size_limit, 5242880u);
}

}  // namespace
