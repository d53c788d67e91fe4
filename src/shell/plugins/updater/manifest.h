// The release manifest that each update endpoint serves, and what it offers this installation.
//
//   {"version": "2.0.7", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}, ...}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace shell::updater {

// An update offered to this installation.
struct Release {
  std::string version;               // as the manifest writes it ("v" prefix kept)
  std::optional<std::string> notes;  // null or missing in the manifest: none
  std::optional<std::string> date;   // the manifest's pub_date, as written
  std::string url;                   // the archive of this platform, always https
  std::string signature;             // base64 of the archive's minisign signature file
};

// The platform key of this build, from the compiler's target: "<os>-<arch>", e.g. "linux-x86_64",
// "darwin-aarch64".
std::string_view running_platform();

// What `manifest` offers an installation of `running_version` on `platform`:
// - nothing when the manifest's version is not newer (semantic-version precedence);
// - the release when it is newer and the platform's entry has an https `url` and a `signature`.
// Fails with a message when `version` or `platforms` is missing or not what it should be, when an
// optional field has the wrong type, when a newer release has no entry for `platform`, or when its
// URL is not https.
util::Result<std::optional<Release>> read_release(const nlohmann::json& manifest, std::string_view running_version,
                                                  std::string_view platform);

}  // namespace shell::updater
