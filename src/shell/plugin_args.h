// Reading the arguments of the shell's own plug-in commands. Failures are the bridge's message
// "invalid args `{key}` for command `{command}`: {reason}", ready to reject with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "util/result.h"

namespace shell::args {

class Reader {
 public:
  // `command` is the plug-in's command name ("open_url"); the payload is the call's args object.
  Reader(std::string_view command, const Json& payload) : command_(command), payload_(payload) {}

  util::Result<std::string> text(std::string_view key) const;
  util::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  util::Result<std::int64_t> integer(std::string_view key) const;
  util::Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  // A missing or null key gives `fallback`.
  util::Result<bool> flag(std::string_view key, bool fallback) const;
  // The value under `key`, or nothing when it is missing or null.
  const Json* find(std::string_view key) const;

  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;

 private:
  std::string command_;
  const Json& payload_;
};

}  // namespace shell::args
