/*
 * Keeps preferences in one JSON file and reads them back, giving an empty map or a default when
 * the content is unusable. Reading goes through load(); store() changes one key in the loaded map,
 * writes everything to a temporary file and renames that over the real one. server_port() and
 * publish_data_dir() are built on these two, and no state is held between calls.
 */
#include "registry/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "paths/paths.h"
#include "util/identity.h"

namespace registry::other {

namespace {

using Json = nlohmann::json;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string errno_text() { return std::strerror(errno); }

// One write call's worth of bytes into `path`, created or truncated.
util::Status write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return util::fail(errno_text());
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  if (written != bytes.size()) {
    // The text is taken before fclose, which may change errno.
    auto failure = util::fail(errno_text());
    std::fclose(file);
    return failure;
  }
  // Buffered bytes may be written out only at the close, so a full disk can first show here.
  if (std::fclose(file) != 0) return util::fail(errno_text());
  return util::ok();
}

std::filesystem::path temporary_file() {
  auto path = file();
  // Only the last extension is swapped: "x.json" becomes "x.json.tmp" in the same folder, so the
  // rename in store() does not have to cross file systems.
  path.replace_extension("json.tmp");
  return path;
}

}  // namespace

std::filesystem::path file() {
  return paths::home_dir() / "Library" / "Preferences" / (std::string(util::kIdentifier) + ".json");
}

Preferences decode(std::string_view text) {
  // A byte-order mark is not JSON; the parser below would quietly skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return {};
  // Without exceptions, malformed text yields a discarded value, which the next test turns into an
  // empty map.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return {};
  Preferences preferences;
  for (auto& [key, entry] : value.items()) preferences.emplace(key, std::move(entry));
  return preferences;
}

Preferences load() {
  auto bytes = read_file(file());
  if (!bytes) return {};
  return decode(*bytes);
}

std::string encode(const Preferences& preferences) {
  // Starting from an object makes an empty map come out as {} and not as null.
  Json object = Json::object();
  for (const auto& [key, value] : preferences) object[key] = value;
  return object.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

util::Status store(std::string_view key, nlohmann::json value) {
  Preferences preferences = load();
  preferences.insert_or_assign(std::string(key), std::move(value));

  const auto target = file();
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return util::fail(error.message());

  const auto temporary = temporary_file();
  auto written = write_file(temporary, encode(preferences));
  if (!written) return written;

  std::filesystem::rename(temporary, target, error);
  if (error) return util::fail(error.message());
  return util::ok();
}

std::uint16_t server_port() {
  const Preferences preferences = load();
  const auto found = preferences.find("ServerPort");
  if (found == preferences.end()) return kDefaultServerPort;
  const Json& value = found->second;
  // A number written with a fraction or an exponent parses as a float and is not a port.
  if (value.is_number_unsigned()) {
    const auto port = value.get<std::uint64_t>();
    // The range is tested on the full 64 bits; narrowed first, 73979 would wrap to 8443 and pass.
    if (port >= 1024 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return kDefaultServerPort;
}

void publish_data_dir(const std::filesystem::path& data_dir) { (void)store("DataDir", paths::to_text(data_dir)); }

}  // namespace registry::other
