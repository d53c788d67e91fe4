// The shop profile: the shop's name, owner, phone number and city, and whether the first-run setup
// is complete. It lives in "firma.json" in the data folder, outside the shop database, so it can
// be read before the database is loaded. Nothing keeps it in memory: every reader reads the file.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/record.h"
#include "util/result.h"

namespace setup {

struct ShopProfile {
  std::string companyName;
  std::string ownerName;
  std::string phone;
  std::string city;
  bool completed = false;

  bool operator==(const ShopProfile&) const = default;
};

// "firma.json" in the data folder.
std::filesystem::path profile_path();

// The profile as the file holds it, values untouched. Never fails: a missing, unreadable or
// malformed file gives the default profile (four empty texts, not completed).
ShopProfile load();

// Cleans the four texts (Unicode white space trimmed at both ends, then at most 120 characters
// kept), requires a shop name ("Firma adı boş olamaz."), creates the data folder ("Klasör
// oluşturulamadı: {}") and replaces "firma.json" with the pretty form ("Kaydedilemedi: {}").
// The new file is written beside the old one and renamed over it, so a failed save leaves the old
// profile readable. Answers the cleaned profile as written.
util::Result<ShopProfile> save(const ShopProfile& profile);

// Reads a profile from JSON text by the strict rules: an object whose four texts are present and
// are strings and whose `completed`, when present, is a boolean (unknown keys ignored, a key given
// twice refused), or an array of the four texts with an optional fifth boolean. Anything but white
// space after the value is refused. The refusal is the reader's description of the fault.
util::Result<ShopProfile> read_profile(std::string_view json_text);

// The profile as a JSON object with all five keys in field order.
nlohmann::ordered_json to_json(const ShopProfile& profile);

// The file form: two-space indent, one key per line, UTF-8 as it is, no line feed at the end.
std::string to_file_text(const ShopProfile& profile);

}  // namespace setup

template <>
struct util::record::Traits<setup::ShopProfile> {
  static constexpr std::string_view name = "ShopProfile";
  static constexpr auto fields =
      std::make_tuple(required("companyName", &setup::ShopProfile::companyName),
                      required("ownerName", &setup::ShopProfile::ownerName), required("phone", &setup::ShopProfile::phone),
                      required("city", &setup::ShopProfile::city), defaulted("completed", &setup::ShopProfile::completed));
};
