// The opener plug-in: "plugin:opener|open_url" and "plugin:opener|reveal_item_in_dir".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"
#include "util/result.h"

namespace shell::opener {

// Hands `target` to `program`, or to the desktop's default application when there is none.
// Answers the system's error text on failure.
using Launch = std::function<util::Status(const std::string& target, const std::optional<std::string>& program)>;

// The plug-in over the system's launcher (xdg-open, or the named program), started without a shell.
std::unique_ptr<Plugin> make_plugin();
// The same plug-in over another launcher (tests).
std::unique_ptr<Plugin> make_plugin(Launch launch);

// `open_url` {url, with?}: the URL must pass the opener's scope, else "Not allowed to open url
// {url}" (with " with {program}" appended when one was named). A named program must be a bare
// name found in PATH; a path or an option-like name is refused with the same text.
// `reveal_item_in_dir` {path} or {paths: [..]}: opens the folder that holds the (first) item.

}  // namespace shell::opener
