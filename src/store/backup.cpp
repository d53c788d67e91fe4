#include <system_error>

#include "shopdb/shopdb.h"
#include "store/store.h"
#include "store/target_path.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace store {

namespace fs = std::filesystem;

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  auto left = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  auto right = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && left == right;
}

// Writing a backup over the live database or one of its side files would destroy the very data
// it means to keep; a link or a second name for those files counts the same.
bool is_live_database_file(const fs::path& target, const fs::path& database) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path live = database;
    live += suffix;
    if (same_file(target, live)) return true;
  }
  return false;
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path side = file;
    side += suffix;
    fs::remove(side, ec);
  }
}

bool vacuum_into(db::Pool& pool, const fs::path& file, std::string& error) {
  try {
    auto lease = pool.acquire();
    auto statement = lease->prepare("VACUUM INTO ?1");
    statement.bind(1, file.string());
    statement.run();
    return true;
  } catch (const db::Error& e) {
    error = e.what();
    return false;
  }
}

bool holds_data(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return !ec && size > 0;
}

}  // namespace

util::Status backup_database(const db::PoolRegistry& instances, const fs::path& target) {
  if (!util::reaches_the_system_whole(target.native())) return util::fail(std::string(util::kPathHoldsNul));
  auto pool = shopdb::pool(instances);
  if (!pool) return util::fail(pool.error());
  if (!names_a_file(target) || is_live_database_file(target, (*pool)->path())) {
    return util::fail("Geçersiz yedek dosyası konumu.");
  }

  std::error_code ec;
  bool replaces = fs::exists(fs::status(target, ec));
  if (replaces && fs::is_directory(fs::status(target, ec))) {
    return util::fail("Mevcut dosyanın üzerine yazılamadı: " + std::make_error_code(std::errc::is_a_directory).message());
  }

  // SQLite writes the copy with a journal beside it, under a name, so it is made in the data
  // folder, where the next start removes what a run cut short left. Only the finished copy goes to
  // the user's folder, as a file that takes the target's name once it is complete: until then an
  // earlier backup at the target stays whole and nothing else appears there.
  auto fresh = util::sibling_temp_path(folder_of((*pool)->path()) / shopdb::kBackupTempName);
  if (!fresh) return util::fail("Yedek oluşturulamadı: " + fresh.error());
  std::string error;
  if (!vacuum_into(**pool, *fresh, error)) {
    remove_quietly(*fresh);
    return util::fail("Yedek oluşturulamadı: " + error);
  }
  if (!holds_data(*fresh)) {
    remove_quietly(*fresh);
    return util::fail("Yedek dosyası doğrulanamadı.");
  }
  auto published = util::replace_file_with_copy(*fresh, target);
  remove_quietly(*fresh);
  if (!published) {
    return util::fail((replaces ? "Mevcut dosyanın üzerine yazılamadı: " : "Yedek oluşturulamadı: ") + published.error());
  }
  return util::ok();
}

}  // namespace store
