// The panel's files, compiled in from panel/ byte for byte (generated at build time), each named
// after its path under panel/.
#pragma once

#include <string_view>

namespace server::panel::files {

extern const std::string_view index_html;
extern const std::string_view panel_css;
extern const std::string_view panel_js;
extern const std::string_view manifest_webmanifest;
extern const std::string_view panel_icon_svg;
extern const std::string_view js_api_js;
extern const std::string_view js_checks_js;
extern const std::string_view js_dom_js;
extern const std::string_view js_format_js;
extern const std::string_view js_sheet_js;
extern const std::string_view js_shell_js;
extern const std::string_view js_views_dashboard_js;
extern const std::string_view js_views_pending_js;
extern const std::string_view js_views_phones_js;
extern const std::string_view js_views_purchase_js;
extern const std::string_view js_views_settings_js;
extern const std::string_view js_views_till_js;
extern const std::string_view js_views_warranty_js;

}  // namespace server::panel::files
