/*
 * Reads and checks the settings document for the generator, and decodes PNG files to RGBA pixels.
 * Small helpers fetch one member each and throw Invalid with the place and key when it does not
 * fit; read_app_settings calls them section by section, stops at the first fault and turns the
 * exception into a failed result. The checks for versions, update endpoints and the update public
 * key stand on their own and return a Status.
 */
#include "app_settings.h"
#include "strict_json.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <png.h>

#include <boost/url/parse.hpp>
#include <regex>
#include <set>

namespace gen {

using nlohmann::json;

namespace {

// The object test comes first because contains() is false for anything else, which would be
// reported as a missing key. The result refers into `object`, which must outlive it.
const json& member(const json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw Invalid{where + " must be an object"};
  if (!object.contains(key)) throw Invalid{where + ": \"" + key + "\" is missing"};
  return object.at(key);
}

std::string text(const json& object, const char* key, const std::string& where) {
  const json& v = member(object, key, where);
  // The type is tested before get, which would otherwise throw the JSON library's own exception,
  // and read_app_settings does not catch that one.
  if (!v.is_string() || v.get<std::string>().empty())
    throw Invalid{where + ": \"" + key + "\" must be a text that is not empty"};
  return v.get<std::string>();
}

int pixels(const json& object, const char* key, const std::string& where) {
  const json& v = member(object, key, where);
  // 800.0 is refused, being a floating-point number. An unsigned value too large for long long
  // turns negative and fails the first bound; the upper bound keeps the result within int.
  if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 100000)
    throw Invalid{where + ": \"" + key + "\" must be a positive whole number of pixels"};
  return v.get<int>();
}

bool flag(const json& object, const char* key, const std::string& where) {
  const json& v = member(object, key, where);
  if (!v.is_boolean()) throw Invalid{where + ": \"" + key + "\" must be true or false"};
  return v.get<bool>();
}

// Gives an empty vector for empty input as well as for a failure, so callers check the shape with
// is_base64 first and the decoded content afterwards.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  // For "QQ==" the decoder reports 3 bytes; taking off 2 for the padding leaves the single byte
  // "A".
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Takes groups of four characters, the last of which may end in one or two "=". Empty text passes
// too.
bool is_base64(std::string_view text) {
  static const std::regex shape("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$");
  return std::regex_match(text.begin(), text.end(), shape);
}

}  // namespace

// The three pieces join into one pattern: numbers, pre-release, build. Numeric identifiers may not
// start with zero, so "1.0.0-01" fails while "1.0.0-0a" and "1.0.0+01" pass. Unlike the updater's
// parse_version, it refuses a leading v.
util::Status check_semver(std::string_view version) {
  static const std::regex shape(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
      R"((?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)");
  if (!std::regex_match(version.begin(), version.end(), shape))
    return util::fail(fmt::format("\"{}\" is not a semantic version", version));
  return util::ok();
}

util::Status check_update_endpoints(std::span<const std::string> endpoints) {
  if (endpoints.size() != 2)
    return util::fail(fmt::format("the updater needs exactly two endpoints, got {}", endpoints.size()));
  std::set<std::string> hosts;
  for (const auto& endpoint : endpoints) {
    auto url = boost::urls::parse_absolute_uri(endpoint);
    if (!url) return util::fail("update endpoint \"" + endpoint + "\" is not a URL");
    if (url->scheme() != "https") return util::fail("update endpoint \"" + endpoint + "\" is not HTTPS");
    if (url->encoded_host().empty()) return util::fail("update endpoint \"" + endpoint + "\" has no host");
    if (url->encoded_path() != "/surum/latest.json" || url->has_query() || url->has_fragment())
      return util::fail("update endpoint \"" + endpoint + "\" must have the path /surum/latest.json");
    hosts.insert(std::string(url->encoded_host_and_port()));
  }
  // Equal host and port texts collapse into one entry of the set, so two endpoints on the same one
  // give 1 against 2.
  if (hosts.size() != endpoints.size()) return util::fail("the two update endpoints must be on different hosts");
  return util::ok();
}

// The argument is base64 of a whole two-line key file, whose second line is base64 again; hence
// the two rounds of decoding.
util::Status check_minisign_pubkey(std::string_view base64) {
  auto bad = [](std::string why) { return util::fail("the update public key is not usable: " + why); };
  if (!is_base64(base64)) return bad("not base64 text");
  auto file = base64_decode(base64);
  std::string content(file.begin(), file.end());
  // Guarantees a final newline, which the length computed for the key line relies on.
  if (!content.ends_with('\n')) content.push_back('\n');
  auto first_end = content.find('\n');
  if (!content.starts_with("untrusted comment:") || first_end == std::string::npos)
    return bad("its first line is not an \"untrusted comment:\" line");
  // Takes what lies between the first newline and the last. With "untrusted comment: k", "ABCD"
  // and their newlines, size is 26 and first_end 20, so 4 characters from 21 are taken. With no
  // second line the count wraps around, but the start is the end of the text, so the result is
  // empty and fails the size test below.
  std::string key_line = content.substr(first_end + 1, content.size() - first_end - 2);
  if (key_line.find('\n') != std::string::npos) return bad("it holds more than two lines");
  if (!is_base64(key_line)) return bad("its key line is not base64");
  auto key = base64_decode(key_line);
  // A minisign key is two algorithm letters, 8 bytes of key id and 32 bytes of key: 42 in all. The
  // size is tested before the letters are indexed.
  if (key.size() != 42 || key[0] != 'E' || key[1] != 'd') return bad("its key line is not a minisign Ed25519 public key");
  return util::ok();
}

util::Result<AppSettings> read_app_settings(const json& doc) {
  try {
    only_keys(doc, {"identity", "window", "bundle", "updater"}, "app.json");
    AppSettings s;
    const json& id = member(doc, "identity", "app.json");
    only_keys(id, {"productName", "version", "identifier", "packageName"}, "identity");
    s.product_name = text(id, "productName", "identity");
    s.version = text(id, "version", "identity");
    s.identifier = text(id, "identifier", "identity");
    s.package_name = text(id, "packageName", "identity");
    if (auto v = check_semver(s.version); !v) throw Invalid{"identity: " + v.error()};
    // Needs at least two parts joined by dots: "com.example" passes, "example" does not.
    static const std::regex reverse_dns(R"(^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)");
    if (!std::regex_match(s.identifier, reverse_dns))
      throw Invalid{"identity: \"" + s.identifier + "\" is not a reverse-DNS identifier"};

    const json& w = member(doc, "window", "app.json");
    only_keys(w, {"label", "create", "url", "title", "width", "height", "minWidth", "minHeight", "center"}, "window");
    s.window_label = text(w, "label", "window");
    s.window_create = flag(w, "create", "window");
    s.window_url = text(w, "url", "window");
    s.window_title = text(w, "title", "window");
    s.width = pixels(w, "width", "window");
    s.height = pixels(w, "height", "window");
    s.min_width = pixels(w, "minWidth", "window");
    s.min_height = pixels(w, "minHeight", "window");
    s.center = flag(w, "center", "window");
    // A minimum equal to the size is accepted.
    if (s.min_width > s.width || s.min_height > s.height) throw Invalid{"window: the minimum size is larger than the size"};
    static const std::regex label_shape(R"(^[A-Za-z0-9_/:-]+$)");
    if (!std::regex_match(s.window_label, label_shape))
      throw Invalid{"window: \"" + s.window_label + "\" is not a window label"};

    const json& bundle = member(doc, "bundle", "app.json");
    only_keys(bundle, {"icons"}, "bundle");
    const json& icons = member(bundle, "icons", "bundle");
    if (!icons.is_array() || icons.empty()) throw Invalid{"bundle: \"icons\" must be a list of files"};
    for (const json& icon : icons) {
      if (!icon.is_string()) throw Invalid{"bundle: \"icons\" must be a list of files"};
      s.icons.push_back(icon.get<std::string>());
    }

    const json& updater = member(doc, "updater", "app.json");
    only_keys(updater, {"windows"}, "updater");
    const json& windows = member(updater, "windows", "updater");
    only_keys(windows, {"installMode"}, "updater.windows");
    s.windows_install_mode = text(windows, "installMode", "updater.windows");
    return s;
  } catch (const Invalid& invalid) {
    return util::fail(invalid.message);
  }
}

util::Result<Rgba> decode_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return util::fail(path.string() + ": " + image.message);
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format: four bytes per
  // pixel here, so 16 by 16 takes 1024.
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 packs the rows without gaps, so pixel (x, y) starts at 4 * (y * width + x).
  // No background is needed because the format keeps alpha. On success this call releases libpng's
  // read state itself.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = path.string() + ": " + image.message;
    png_image_free(&image);
    return util::fail(message);
  }
  return out;
}

}  // namespace gen
