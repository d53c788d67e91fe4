/*
 * Reads, cleans and writes the shop profile as JSON. Loading goes from the file's text through
 * read_profile, which picks a record layout by the shape of the JSON, and falls back to a default
 * profile on failure. Saving cleans the texts, checks the shop name, makes the folder, then
 * serialises and replaces the file. No profile is cached here, so a load after a save reads the
 * disk again.
 */
#include "setup/setup.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "paths/paths.h"
#include "util/replace_file.h"
#include "util/unicode.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

// Counted in Unicode scalar values, not bytes, so a text of two-byte letters may take 240 bytes.
constexpr std::size_t kMaxCharacters = 120;

// The array form may leave `completed` out; the record reader wants one value per field, so the
// four-text form is read as a record of its own.
struct ProfileTexts {
  std::string companyName, ownerName, phone, city;
};

}  // namespace

}  // namespace setup

// Specialised at global scope, and ahead of read_profile, which instantiates the reader for this
// type. All four fields are required.
template <>
struct util::record::Traits<setup::ProfileTexts> {
  static constexpr std::string_view name = "ShopProfile";
  static constexpr auto fields = std::make_tuple(
      required("companyName", &setup::ProfileTexts::companyName), required("ownerName", &setup::ProfileTexts::ownerName),
      required("phone", &setup::ProfileTexts::phone), required("city", &setup::ProfileTexts::city));
};

namespace setup {

namespace {

// True only for exactly four items. Text that does not parse gives false, so read_profile's
// ordinary reader meets it and reports the fault.
bool is_array_of_four(std::string_view json_text) {
  auto tree = util::record::detail::parse(json_text);
  return tree && (*tree)->type == util::record::detail::Node::Type::Array && (*tree)->items.size() == 4;
}

// The first `count` characters (Unicode scalar values) of valid UTF-8.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes look like 10xxxxxx; any other byte starts a character. With "aşb" (61 C5
    // 9F 62) and a count of 2, the third start is at index 3, so the cut keeps "aş" whole.
    bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Trimming comes first, so leading white space does not use up the limit.
std::string cleaned(std::string_view text) { return first_characters(util::unicode::trim(text), kMaxCharacters); }

}  // namespace

fs::path profile_path() { return paths::app_data_dir() / "firma.json"; }

util::Result<ShopProfile> read_profile(std::string_view json_text) {
  if (is_array_of_four(json_text)) {
    auto texts = util::record::read<ProfileTexts>(json_text);
    if (!texts) return util::fail(texts.error());
    // The four-item form carries no flag, so the profile counts as not completed.
    return ShopProfile{std::move(texts->companyName), std::move(texts->ownerName), std::move(texts->phone),
                       std::move(texts->city), false};
  }
  return util::record::read<ShopProfile>(json_text);
}

nlohmann::ordered_json to_json(const ShopProfile& profile) {
  // ordered_json keeps insertion order; these assignments fix the order of keys in the file.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["companyName"] = profile.companyName;
  object["ownerName"] = profile.ownerName;
  object["phone"] = profile.phone;
  object["city"] = profile.city;
  object["completed"] = profile.completed;
  return object;
}

std::string to_file_text(const ShopProfile& profile) { return to_json(profile).dump(2); }

namespace {

// The whole file, or nothing when it cannot be read (missing, a folder, no permission).
std::optional<std::string> read_whole_file(const fs::path& file_path) {
  std::FILE* file = std::fopen(file_path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // Tested before fclose, after which the stream may not be used. A folder can open successfully
  // on Linux and fail only at the read, which ends the loop like an end of file.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

ShopProfile load() {
  auto text = read_whole_file(profile_path());
  if (!text) return ShopProfile{};
  auto profile = read_profile(*text);
  return profile ? std::move(profile.value()) : ShopProfile{};
}

util::Result<ShopProfile> save(const ShopProfile& profile) {
  ShopProfile clean{cleaned(profile.companyName), cleaned(profile.ownerName), cleaned(profile.phone), cleaned(profile.city),
                    profile.completed};
  // Checked after cleaning, so a name of spaces alone is refused, and before anything on disk is
  // touched.
  if (clean.companyName.empty()) return util::fail("Firma adı boş olamaz.");

  std::error_code ec;
  fs::create_directories(paths::app_data_dir(), ec);
  if (ec) return util::fail("Klasör oluşturulamadı: " + ec.message());

  std::string text;
  // dump throws on text that is not valid UTF-8; catching it here turns that into an ordinary
  // failure before the old file is replaced.
  try {
    text = to_file_text(clean);
  } catch (const nlohmann::json::exception& e) {
    return util::fail(std::string("Kaydedilemedi: ") + e.what());
  }
  auto written = util::replace_file(profile_path(), std::string_view(text));
  if (!written) return util::fail("Kaydedilemedi: " + written.error());
  return clean;
}

}  // namespace setup
