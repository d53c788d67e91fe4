// Texts that the page hands over as the name of a file, a folder or a program.
#pragma once

#include <string_view>

namespace util {

// The refusal of a path that the operating system would read as another one.
inline constexpr std::string_view kPathHoldsNul = "Geçersiz dosya konumu: yolda NUL karakteri var.";

// True when `text` reaches the operating system as it stands. Its calls take C strings, which end
// at the first NUL: "rapor\0-yeni.pdf" would name the file "rapor".
constexpr bool reaches_the_system_whole(std::string_view text) { return text.find('\0') == std::string_view::npos; }

}  // namespace util
