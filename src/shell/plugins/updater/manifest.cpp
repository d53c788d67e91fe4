/*
 * Turns a parsed manifest into an answer for one installation: a release to take, nothing, or an
 * error. The shared fields are checked first, then the two versions are compared, and the
 * platform's own entry is read only when the offer is newer. No state is kept between calls, and
 * the release owns copies of its texts, so the JSON need not outlive it.
 */
#include "shell/plugins/updater/manifest.h"

#include <boost/url/parse.hpp>

#include "shell/plugins/updater/version.h"

namespace shell::updater {

namespace {

using nlohmann::json;

// Success has two forms here: an absent or null field gives an empty optional, while `"notes": ""`
// gives an optional holding an empty text. Only a value of another type fails.
util::Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return util::fail(std::string("the manifest's `") + key + "` is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

util::Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return util::fail(std::string(where) + " has no `" + key + "`");
  }
  // The type test has to come first, because get_ref throws when the value is not a string.
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    return util::fail(std::string(where) + "'s `" + key + "` is not a non-empty text");
  }
  return it->get<std::string>();
}

bool is_https_url(const std::string& text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https && parsed->has_authority() && !parsed->host().empty();
}

}  // namespace

std::string_view running_platform() {
#if defined(__linux__)
#define KIVO_OS "linux"
#elif defined(__APPLE__)
#define KIVO_OS "darwin"
#elif defined(_WIN32)
#define KIVO_OS "windows"
#else
#error "no update platform name for this operating system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define KIVO_ARCH "x86_64"
#elif defined(__aarch64__) || defined(_M_ARM64)
#define KIVO_ARCH "aarch64"
#elif defined(__i386__) || defined(_M_IX86)
#define KIVO_ARCH "i686"
#elif defined(__arm__)
#define KIVO_ARCH "armv7"
#elif defined(__riscv) && __riscv_xlen == 64
#define KIVO_ARCH "riscv64"
#else
#error "no update platform name for this processor"
#endif
  // Adjacent literals are joined at compile time, e.g. "linux" "-" "x86_64", so the view points at
  // static storage and stays valid.
  return KIVO_OS "-" KIVO_ARCH;
#undef KIVO_OS
#undef KIVO_ARCH
}

util::Result<std::optional<Release>> read_release(const json& manifest, std::string_view running_version,
                                                  std::string_view platform) {
  if (!manifest.is_object()) return util::fail("the manifest is not a JSON object");
  auto offered_text = required_text(manifest, "version", "the manifest");
  if (!offered_text) return util::fail(offered_text.error());
  auto offered = parse_version(*offered_text);
  if (!offered) return util::fail("the manifest's " + offered.error());
  auto running = parse_version(running_version);
  if (!running) return util::fail("the running " + running.error());

  auto notes = optional_text(manifest, "notes");
  if (!notes) return util::fail(notes.error());
  auto date = optional_text(manifest, "pub_date");
  if (!date) return util::fail(date.error());
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return util::fail("the manifest has no `platforms` object");
  }

  // An offer of 2.0.7 to a running 2.0.7 compares as 0 and ends here with success and no release.
  // A platform without an entry is therefore an error only when there is something newer to
  // install.
  if (compare_versions(*offered, *running) <= 0) return std::optional<Release>();

  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return util::fail("the manifest offers " + *offered_text + " for no `" + std::string(platform) + "` platform");
  }
  std::string where = "the `" + std::string(platform) + "` entry";
  auto url = required_text(*entry, "url", where);
  if (!url) return util::fail(url.error());
  if (!is_https_url(*url)) return util::fail(where + "'s url is not an https address: " + *url);
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return util::fail(signature.error());

  // The fields are filled by position. Notes and date share one type, and so do url and signature,
  // so a swapped pair would still compile.
  return std::optional<Release>(Release{*offered_text, *notes, *date, *url, *signature});
}

}  // namespace shell::updater
