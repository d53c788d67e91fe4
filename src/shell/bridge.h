// The page side of the bridge: the message the page posts, the script that wraps WebKit's handler
// for it, and the script that delivers a channel payload. See README.md in this folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "util/result.h"

namespace shell::bridge {

// The name of the script message handler: the page posts to window.webkit.messageHandlers.ipc.
inline constexpr std::string_view kHandlerName = "ipc";

// The origin every page of the application is served from.
inline constexpr std::string_view kScheme = "kivo";
inline constexpr std::string_view kHost = "localhost";

struct Message {
  std::string cmd;
  Json args = Json::object();
};

// Reads what the page posted: an object with a text `cmd` and an optional object `args` (missing
// or null give {}). Anything else fails with "invalid bridge message: {reason}".
util::Result<Message> read_message(std::string_view json_text);

// Runs at document start in the top frame, before any page script: makes postMessage reject with
// the bare message string and adds the non-enumerable `channel`/`unchannel` pair.
std::string_view page_script();

// A script that hands `payload` to the page's callback registered under `channel_id`.
std::string delivery_script(std::uint32_t channel_id, const Json& payload);

}  // namespace shell::bridge
