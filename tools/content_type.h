// The content type that the window is told for an embedded file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace gen {

// By the path's extension (case-insensitive), else by the first bytes: HTML, script, style sheet,
// JSON, images, fonts and plain text get types that the web view accepts; anything unrecognised is
// "application/octet-stream".
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace gen
