// The constants that the build generates from config/: the application's identity and window, its
// updater settings and icon, and the resolved permission list. build_config() and
// shell::permissions read them; nothing else should.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell::generated {

struct Identity {
  std::string_view product_name;
  std::string_view version;       // checked as a semantic version when generated
  std::string_view identifier;    // checked equal to util::kIdentifier when compiled
  std::string_view package_name;  // the package information's internal name
};

struct Window {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool center;
};

struct Updater {
  std::span<const std::string_view> endpoints;  // HTTPS, tried in this order
  std::string_view pubkey;                      // base64 of the two-line minisign public-key file
  std::string_view windows_install_mode;
};

// The window's default icon: the first bundle PNG, decoded to straight RGBA rows.
struct Icon {
  int width;
  int height;
  std::span<const std::uint8_t> rgba;
};

extern const Identity kIdentity;
extern const Window kWindow;
extern const Updater kUpdater;
extern const Icon kIcon;

// One entry of the resolved list: a granted permission that allows `command` (the full
// "plugin:<module>|<name>"), for windows whose label matches one of `windows` and, when `local`,
// for pages of the application itself. A command allowed twice by the grant has two entries.
struct GrantEntry {
  std::string_view command;
  bool local;
  std::span<const std::string_view> windows;
};

// Sorted by command in byte order; the entries of one command are adjacent.
extern const std::span<const GrantEntry> kGrantEntries;
// The distinct commands of kGrantEntries, in the same order.
extern const std::span<const std::string_view> kGrantedCommands;

// The opener's module-wide URL scope: glob patterns where "*" matches any remainder.
extern const std::span<const std::string_view> kOpenerAllowUrls;
extern const std::span<const std::string_view> kOpenerDenyUrls;

}  // namespace shell::generated
