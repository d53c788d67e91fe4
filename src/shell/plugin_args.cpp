/*
 * Turns a command's JSON arguments into typed values, or into the text to reject the call with.
 * The typed getters all look a key up through find, which gives one answer, a null pointer, for a
 * missing key, a JSON null and a payload that is not an object. The optional getters pass that on
 * as an empty optional, and the required ones build on them and turn it into the missing-key
 * message. A Reader copies the command name but holds the payload by reference, so the Json has to
 * outlive it.
 */
#include "shell/plugin_args.h"

namespace shell::args {

namespace {
std::string type_error(const Json& value, std::string_view expected) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}
}  // namespace

const Json* Reader::find(std::string_view key) const {
  if (!payload_.is_object()) return nullptr;
  auto it = payload_.find(key);
  // A null counts as absent, so {"title": null} reads the same as {}.
  if (it == payload_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Reader::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// The reason names command and key again: text("event") under listen gives "invalid args `event`
// for command `listen`: command listen missing required key event".
std::string Reader::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

util::Result<std::optional<std::string>> Reader::optional_text(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return util::fail(invalid(key, type_error(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

util::Result<std::string> Reader::text(std::string_view key) const {
  auto value = optional_text(key);
  if (!value) return util::fail(value.error());
  if (!*value) return util::fail(missing(key));
  return std::move(**value);
}

util::Result<std::optional<std::int64_t>> Reader::optional_integer(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return std::optional<std::int64_t>();
  if (value->is_number_integer()) {
    // Values above INT64_MAX are held as unsigned, and get<std::int64_t> would wrap them:
    // 9223372036854775808 would come out negative. A number such as 3.0 is a float here and falls
    // through to the type error.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      return util::fail(invalid(key, "integer out of range"));
    }
    return std::optional<std::int64_t>(value->get<std::int64_t>());
  }
  return util::fail(invalid(key, type_error(*value, "an integer")));
}

util::Result<std::int64_t> Reader::integer(std::string_view key) const {
  auto value = optional_integer(key);
  if (!value) return util::fail(value.error());
  if (!*value) return util::fail(missing(key));
  return **value;
}

util::Result<bool> Reader::flag(std::string_view key, bool fallback) const {
  const Json* value = find(key);
  if (!value) return fallback;
  if (!value->is_boolean()) return util::fail(invalid(key, type_error(*value, "a boolean")));
  return value->get<bool>();
}

}  // namespace shell::args
