// The application's identity: one copy of the identifier for the whole native side.
#pragma once

#include <string_view>

namespace util {

// Names the per-application folders of the shell and the shop's own data folder. The two must stay
// equal, or the page's SQL bridge and the native commands open two different databases.
inline constexpr std::string_view kIdentifier = "riv.ovadadurav.azo";

}  // namespace util
