// The panel's five files, compiled in from panel/ byte for byte (generated at build time).
#pragma once

#include <string_view>

namespace server::panel::files {

extern const std::string_view index_html;
extern const std::string_view panel_css;
extern const std::string_view panel_js;
extern const std::string_view manifest_webmanifest;
extern const std::string_view panel_icon_svg;

}  // namespace server::panel::files
