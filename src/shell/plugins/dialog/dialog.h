// The dialog plug-in: native open and save dialogs ("plugin:dialog|open", "plugin:dialog|save").
#pragma once

#include <memory>
#include <string_view>

#include "shell/shell.h"
#include "shell/window_port.h"
#include "util/result.h"

namespace shell::dialog {

// `open` and `save` read their options from args.options (or from args itself when there is no
// `options` object): title, defaultPath, filters [{name, extensions}], and for `open` multiple and
// directory. The reply is the chosen path, a list of paths for an open with `multiple`, or null when
// the user cancelled. A chosen path that is not valid UTF-8 is refused with kPathNotUtf8, never
// handed on altered. `message` (and everything else) is not implemented.
std::unique_ptr<Plugin> make_plugin();

inline constexpr std::string_view kPathNotUtf8 =
    "Seçilen dosyanın yolunda okunamayan karakterler var (UTF-8 değil). Dosyayı veya klasörü yeniden "
    "adlandırıp tekrar deneyin.";

// The dialog that `command` ("open" or "save") asks for with `args`, or the bridge's message for an
// option it cannot read.
util::Result<FileDialogRequest> read_request(std::string_view command, const Json& args);

}  // namespace shell::dialog
