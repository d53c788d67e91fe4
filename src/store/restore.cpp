#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "db/migrations.h"
#include "db/text_functions.h"
#include "paths/paths.h"
#include "shopdb/shopdb.h"
#include "store/checksums.h"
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
    auto count =
        check->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('settings','phones','sales')");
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

// A file of the check's own in the temporary folder, taken away with its side files when the check
// is done with it.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (!path_.empty()) remove_database_files(path_);
  }

  // A new name that no file has; the system's text when the temporary folder cannot be found.
  util::Status make() {
    std::error_code ec;
    auto folder = fs::temp_directory_path(ec);
    if (ec) return util::fail(ec.message());
    auto named = util::sibling_temp_path(folder / shopdb::kRestoreCheckName);
    if (!named) return util::fail(named.error());
    path_ = *named;
    return util::ok();
  }

  // A byte-for-byte copy of the file `source` alone, which its owner can write.
  util::Status make_copy_of(const fs::path& source) {
    if (auto made = make(); !made) return util::fail("Yedek kopyalanamadı: " + made.error());
    std::error_code ec;
    fs::copy_file(source, path_, fs::copy_options::none, ec);
    if (ec) return util::fail("Yedek kopyalanamadı: " + ec.message());
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return util::ok();
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct SchemaObject {
  std::string type, name, table, sql;
  auto operator<=>(const SchemaObject&) const = default;
};

std::vector<SchemaObject> schema_objects(db::Connection& connection) {
  std::vector<SchemaObject> objects;
  auto rows = connection.prepare("SELECT type, name, tbl_name, sql FROM sqlite_schema");
  while (rows.step()) {
    objects.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2),
                       rows.is_null(3) ? std::string() : rows.column_text(3)});
  }
  return objects;
}

// The newest migration the backup records, applied or not, or 0 when it records none.
std::int64_t recorded_version(db::Connection& connection) {
  if (!connection.has_table(std::string(db::kBookkeepingTable))) return 0;
  auto newest = connection.prepare(fmt::format("SELECT max(version) FROM {}", db::kBookkeepingTable));
  if (!newest.step() || newest.is_null(0)) return 0;
  return newest.column_int64(0);
}

// Every object this program can have put into a shop database at `version`: what the migrations up
// to it create, the device tables, and those of its own indexes, current or of an earlier release,
// that the schema of that version can hold. A database that an earlier release last opened may lack
// some of them; none of them changes what a statement reads or writes.
util::Result<std::set<SchemaObject>> objects_this_program_makes(std::int64_t version) {
  Scratch fresh;
  if (auto made = fresh.make(); !made) return util::fail(made.error());
  std::vector<db::Migration> migrations;
  for (const auto& migration : shopdb::migrations()) {
    if (migration.version <= version) migrations.push_back(migration);
  }
  try {
    auto connection = db::Connection::open(fresh.path(), db::OpenMode::ReadWriteCreate, db::Journal::Keep);
    if (auto migrated = db::migrate(connection, migrations); !migrated) return util::fail(migrated.error());
    shopdb::ensure_device_tables(connection);
    for (const auto* list : {&shopdb::own_indexes(), &shopdb::former_own_indexes()}) {
      for (const auto& index : *list) {
        try {
          connection.exec(index.statement);
        } catch (const db::Error&) {
          // A column it covers comes with a later migration.
        }
      }
    }
    auto objects = schema_objects(connection);
    return std::set<SchemaObject>(objects.begin(), objects.end());
  } catch (const db::Error& failure) {
    return util::fail(failure.what());
  }
}

std::string_view object_kind(std::string_view type) {
  if (type == "table") return "tablo";
  if (type == "index") return "dizin";
  if (type == "view") return "görünüm";
  if (type == "trigger") return "tetikleyici";
  return type;
}

// A trigger, a view, or any other object in a backup runs inside every later statement of the
// shop once it is restored: a trigger on the till could multiply every amount booked. A backup
// passes only when each object in its schema, as it stands in the file, is one this program makes
// at the migration the backup records.
util::Status check_schema_objects(const fs::path& image) {
  std::vector<SchemaObject> found;
  std::int64_t version = 0;
  try {
    auto connection = db::Connection::open(image, db::OpenMode::ReadOnly);
    version = recorded_version(connection);
    found = schema_objects(connection);
  } catch (const db::Error&) {
    return util::fail("Yedek içeriği okunamadı.");
  }
  auto made = objects_this_program_makes(version);
  if (!made) return util::fail("Yedek şeması denetlenemedi: " + made.error());
  for (const auto& object : found) {
    if (made->contains(object)) continue;
    return util::fail(fmt::format(
        "Bu yedek, bu programın oluşturmadığı bir veritabanı nesnesi içeriyor: {} \"{}\". Geri yükleme yapılmadı.",
        object_kind(object.type), object.name));
  }
  return util::ok();
}

// A staged backup that the next start cannot open would lock the shop out after the restart.
// Whether it would is answered by doing on a scratch copy exactly what the next start does to the
// staged file: the line-end checksum repair, then the load's migrations, device tables and own
// indexes on a pool of the load's kind.
util::Status check_opens_as_at_start(const fs::path& image) {
  Scratch scratch;
  if (auto copied = scratch.make_copy_of(image); !copied) return copied;
  reconcile_migration_checksums(scratch.path());
  db::register_text_functions();
  bool opens = false;
  try {
    auto pool = db::Pool::open(scratch.path());
    auto connection = pool->acquire();
    opens = shopdb::open_schema(*connection).ok();
  } catch (const db::Error&) {
    opens = false;
  }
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

  // Every check reads a copy of the file alone, and that copy is what is staged: opened where it
  // stands, a backup in WAL mode would be read together with a "-wal" beside it, whose rows the
  // staged file would not have.
  Scratch image;
  if (auto copied = image.make_copy_of(source); !copied) return copied;
  if (auto contents = check_shop_database(image.path()); !contents) return contents;
  if (auto objects = check_schema_objects(image.path()); !objects) return objects;
  if (auto opens = check_opens_as_at_start(image.path()); !opens) return opens;

  auto folder = paths::app_data_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return util::fail("Veri klasörü oluşturulamadı: " + ec.message());

  auto staged = util::replace_file_with_copy(image.path(), folder / shopdb::kPendingRestoreName);
  if (!staged) return util::fail("Yedek kopyalanamadı: " + staged.error());
  return util::ok();
}

}  // namespace store
