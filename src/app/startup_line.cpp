/*
 * Builds the texts that start-up logs or shows to the user; nothing here logs or touches a file.
 */
#include <fmt/format.h>

#include "app/startup.h"
#include "paths/paths.h"

namespace app {

// Cuts at the first "-" or "+": in "2.0.6+7" that is index 5, giving "2.0.6". With neither,
// find_first_of gives npos and substr keeps the whole text; the parts themselves are not checked.
std::string version_triple(std::string_view version) {
  const auto end = version.find_first_of("-+");
  return std::string(version.substr(0, end));
}

std::string startup_line(std::string_view version, const std::filesystem::path& data_dir) {
  return fmt::format("KIVO ZADUVA {} açılıyor. Kurulum: {} (kayıtlı sürüm: {}). Veri klasörü: {}", version_triple(version),
                     "kayıtsız", "kayıtsız", paths::to_text(data_dir));
}

std::string damaged_database_kept_line(const std::filesystem::path& kept) {
  return fmt::format(
      "Yedek geri yüklendi. Eski veritabanı okunamadığından dosyaları olduğu gibi saklandı: {} (yanında -wal ve "
      "-shm dosyalarıyla)",
      paths::to_text(kept));
}

std::string restore_waits_for_room_notice() {
  return "Geri yükleme bekliyor: diskte, mevcut veritabanının geri yükleme öncesi kopyası için yer yok. Yer "
         "açtıktan sonra programı yeniden başlatın; geri yükleme o açılışta yapılır.";
}

}  // namespace app
