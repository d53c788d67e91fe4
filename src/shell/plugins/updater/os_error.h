// Operating-system failures in the form the interface recognises: the system's text followed by
// "(os error N)", e.g. "Read-only file system (os error 30)". The update dialog looks for that
// form to tell a read-only installation from other failures.
#pragma once

#include <string>
#include <system_error>

namespace shell::updater {

// "{system text} (os error {number})".
inline std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace shell::updater
