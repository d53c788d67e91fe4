#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "paths/paths.h"
#include "shell/plugins/sql/sql.h"
#include "store/checksums.h"
#include "store/migrations.h"
#include "store/store.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace store {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kSmallestBackup = 1024;
constexpr std::array<char, 16> kSqliteHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The size that decides whether the file can be a backup at all. A folder goes on to the read,
// which is where it fails; pipes and devices report no content and stop here.
std::optional<std::uintmax_t> source_size(const fs::path& source) {
  std::error_code ec;
  auto status = fs::status(source, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (fs::is_directory(status)) return kSmallestBackup;
  if (!fs::is_regular_file(status)) return 0;
  auto size = fs::file_size(source, ec);
  if (ec) return std::nullopt;
  return size;
}

util::Status check_header(const fs::path& source) {
  std::FILE* file = std::fopen(source.c_str(), "rb");
  if (file == nullptr) {
    return util::fail("Dosya açılamadı: " + std::error_code(errno, std::generic_category()).message());
  }
  std::array<char, 16> header{};
  bool read = std::fread(header.data(), 1, header.size(), file) == header.size();
  std::fclose(file);
  if (!read) return util::fail("Dosya okunamadı.");
  if (header != kSqliteHeader) return util::fail("Bu dosya geçerli bir KIVO yedeği değil (SQLite formatında değil).");
  return util::ok();
}

}  // namespace

util::Status check_shop_database(const fs::path& source) {
  std::optional<db::Connection> check;
  try {
    check.emplace(db::Connection::open(source, db::OpenMode::ReadOnly));
  } catch (const db::Error&) {
    return util::fail("Yedek dosyası açılamadı — bozuk olabilir.");
  }

  std::string verdict;
  try {
    auto integrity = check->prepare("PRAGMA integrity_check");
    if (!integrity.step()) return util::fail("Yedek bütünlük kontrolünden geçemedi.");
    verdict = integrity.column_text(0);
  } catch (const db::Error&) {
    return util::fail("Yedek bütünlük kontrolünden geçemedi.");
  }
  if (verdict != "ok") return util::fail("Yedek dosyası hasarlı (bütünlük kontrolü başarısız).");

  std::int64_t tables = 0;
  try {
    auto count = check->prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('settings','phones','sales')");
    if (!count.step()) return util::fail("Yedek içeriği okunamadı.");
    tables = count.column_int64(0);
  } catch (const db::Error&) {
    return util::fail("Yedek içeriği okunamadı.");
  }
  check.reset();
  if (tables < 3) return util::fail("Bu dosya bir KIVO ZADUVA yedeği değil (beklenen tablolar yok).");
  return util::ok();
}

void remove_database_files(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path side = file;
    side += suffix;
    fs::remove(side, ec);
  }
}

namespace {

// A staged backup that our migrator refuses would lock the shop out after the restart. Whether it
// would is answered by doing on a scratch copy exactly what the next start does to the staged
// file: the line-end checksum repair, then the migrator.
util::Status check_opens_with_this_version(const fs::path& source) {
  std::error_code ec;
  auto folder = fs::temp_directory_path(ec);
  if (ec) return util::fail("Yedek kopyalanamadı: " + ec.message());
  auto named = util::sibling_temp_path(folder / kRestoreCheckName);
  if (!named) return util::fail("Yedek kopyalanamadı: " + named.error());
  const fs::path scratch = *named;
  fs::copy_file(source, scratch, fs::copy_options::none, ec);
  if (ec) {
    remove_database_files(scratch);
    return util::fail("Yedek kopyalanamadı: " + ec.message());
  }
  fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);

  reconcile_migration_checksums(scratch);
  bool opens = false;
  try {
    auto connection = db::Connection::open(scratch, db::OpenMode::ReadWrite);
    opens = shell::sql::migrate(connection, shop_migrations()).ok();
  } catch (const db::Error&) {
    opens = false;
  }
  remove_database_files(scratch);
  if (!opens) return util::fail("Bu yedek bu sürümle açılamıyor (uyumsuz veritabanı sürümü).");
  return util::ok();
}

}  // namespace

util::Status restore_database(const fs::path& source) {
  if (!util::reaches_the_system_whole(source.native())) return util::fail(std::string(util::kPathHoldsNul));
  auto size = source_size(source);
  if (!size) return util::fail("Yedek dosyası okunamadı.");
  if (*size < kSmallestBackup) return util::fail("Bu dosya geçerli bir KIVO yedeği değil (boş veya eksik).");
  if (auto header = check_header(source); !header) return header;
  if (auto contents = check_shop_database(source); !contents) return contents;
  if (auto version = check_opens_with_this_version(source); !version) return version;

  auto folder = paths::app_data_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return util::fail("Veri klasörü oluşturulamadı: " + ec.message());

  auto staged = util::replace_file_with_copy(source, folder / kPendingRestoreName);
  if (!staged) return util::fail("Yedek kopyalanamadı: " + staged.error());
  return util::ok();
}

}  // namespace store
