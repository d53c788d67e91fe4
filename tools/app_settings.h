// Reading and checking the application's settings (config/app.json and the deployment settings
// given to CMake) before they are compiled in: a value that would not parse fails the build, not
// the start of the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace gen {

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;

  std::string window_label;
  bool window_create = true;
  std::string window_url;
  std::string window_title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = true;

  std::vector<std::string> icons;  // bundle icons, relative to config/, in bundle order
  std::string windows_install_mode;
};

// config/app.json with every key present, of its type, and nothing unknown; the version a semantic
// version; the window's minimum no larger than its size.
util::Result<AppSettings> read_app_settings(const nlohmann::json& doc);

// MAJOR.MINOR.PATCH with optional pre-release and build parts, no leading zeros.
util::Status check_semver(std::string_view version);

// Exactly two HTTPS URLs on two different hosts, each with the path "/surum/latest.json".
util::Status check_update_endpoints(std::span<const std::string> endpoints);

// The base64 text of a two-line minisign public-key file: an "untrusted comment:" line, then the
// key line, itself base64 of 42 bytes beginning with the Ed25519 signature algorithm "Ed".
util::Status check_minisign_pubkey(std::string_view base64);

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // straight (not premultiplied) RGBA rows, top first
};

// Decodes a PNG file of any colour type and depth into 8-bit RGBA.
util::Result<Rgba> decode_png(const std::filesystem::path& path);

}  // namespace gen
