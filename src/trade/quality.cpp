/*
 * Checks a phone's grade, battery health, region and check keys without touching the database;
 * purchases and quality edits both call it before they open a transaction. The first failing check
 * decides the message, so the order of the checks is part of the behaviour.
 */
#include <array>

#include "trade/trade.h"

namespace trade {

namespace {

// Compared byte for byte: the interface sends exactly these, Turkish capitals included.
constexpr std::array<std::string_view, 5> kGrades = {"Sıfır", "Sıfır Gibi", "İyi", "Normal", "Temiz Kullanılmış"};

// Only a-z and underscore pass, one byte each, so the limit of 40 bytes is also 40 characters. An
// uppercase letter, digit or space fails the key.
bool is_check_key(std::string_view key) {
  if (key.empty() || key.size() > 40) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

util::Status check_phone_quality(std::string_view cosmetic_grade, std::optional<std::int64_t> battery_health,
                                 std::string_view region, std::span<const std::string_view> check_keys) {
  bool known_grade = false;
  for (auto grade : kGrades) known_grade = known_grade || grade == cosmetic_grade;
  if (!known_grade) return util::fail("Kozmetik kademesi zorunludur.");
  // A missing value passes; when given, 1 and 100 are accepted while 0 and 101 are refused.
  if (battery_health && (*battery_health < 1 || *battery_health > 100)) {
    return util::fail("Pil sağlığı 1-100 arasında olmalıdır.");
  }
  if (region != "domestic" && region != "import") {
    return util::fail("Menşei seçimi zorunludur (yurt içi / yurt dışı).");
  }
  for (auto key : check_keys) {
    if (!is_check_key(key)) return util::fail("Geçersiz kontrol anahtarı.");
  }
  return util::ok();
}

}  // namespace trade
