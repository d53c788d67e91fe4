/*
 * Writes a block of bytes to a path the caller names; both path checks run before the write, so
 * replace_file is never handed a path they refuse.
 */
#include "store/store.h"
#include "store/target_path.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace store {

util::Status write_binary_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  if (!util::reaches_the_system_whole(target.native())) return util::fail(std::string(util::kPathHoldsNul));
  if (!names_a_file(target)) return util::fail("Geçersiz dosya konumu.");
  auto written = util::replace_file(target, bytes);
  if (!written) return util::fail("Dosya yazılamadı: " + written.error());
  return util::ok();
}

}  // namespace store
