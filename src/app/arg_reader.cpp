/*
 * Turns the values in a call's JSON payload into typed arguments, or into a refusal naming the
 * key, the command and the reason. Each public reader looks its key up first, then checks the JSON
 * kind and, for numbers, the range, and returns the first problem it meets. Nothing is converted
 * between kinds: the text "5" is refused where an integer is wanted. Records are the exception, as
 * they leave here as JSON text and are judged by the reader function the caller passes in.
 */
#include "app/command_table.h"

#include <fmt/format.h>

#include <limits>

namespace app {

namespace {

using shell::Json;

// How a value reads in a refusal, in the words of the record reader (util/record.h), so that a
// bare argument and a record field are refused alike.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    // dump() keeps the fraction of a whole float, so 5.0 reads as `5.0` and not as an integer.
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    // With the default error handler dump() throws on text that is not valid UTF-8; replacing the
    // bad bytes lets the refusal be built.
    case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

// An integer kind: a JSON number without fraction or exponent, inside [low, high]. `name` is the
// kind as refusals name it ("i64", "u16", "u8").
util::Result<std::int64_t> whole_number(const Json& value, std::int64_t low, std::int64_t high, std::string_view name) {
  // This test must come first: is_number_integer() is also true for unsigned values, and reading a
  // large one as int64 would wrap. `low` is not compared here, which holds while callers pass a
  // `low` of zero or less.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // The first comparison guards the cast in the second: 9223372036854775808 would turn negative
    // and slip under `high`. For a port, 70000 passes the first and fails the second.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        static_cast<std::int64_t>(number) > high) {
      return util::fail(invalid_value(value, name));
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) return util::fail(invalid_value(value, name));
    return number;
  }
  // A float lands here even when it is whole, so 5.0 is refused by type and not by value.
  return util::fail(invalid_type(value, name));
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

}  // namespace

// The command name is copied but the payload is only referenced, so the payload must outlive the
// reader.
ArgReader::ArgReader(std::string_view command, const shell::Json& payload) : command_(command), payload_(payload) {}

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

namespace {

// The value under `key`, or null when the payload does not hold it.
const Json* find_key(const Json& payload, std::string_view key) {
  // A payload that is not an object counts as lacking every key. The pointer returned leads into
  // the payload itself.
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

}  // namespace

// An explicit null counts as present here, so it is refused as "invalid type: null, expected i64"
// and not as a missing key.
util::Result<std::int64_t> ArgReader::integer(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr) return util::fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  auto number = whole_number(*value, kInt64Min, kInt64Max, "i64");
  if (!number) return util::fail(invalid(key, number.error()));
  return number;
}

util::Result<std::optional<std::int64_t>> ArgReader::optional_integer(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  // A missing key and an explicit null both mean "not given"; a value of the wrong kind is still
  // an error.
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>();
  auto number = whole_number(*value, kInt64Min, kInt64Max, "i64");
  if (!number) return util::fail(invalid(key, number.error()));
  return std::optional<std::int64_t>(*number);
}

util::Result<std::string> ArgReader::text(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr) return util::fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_string()) return util::fail(invalid(key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

util::Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return util::fail(invalid(key, invalid_type(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

util::Result<std::optional<std::uint16_t>> ArgReader::optional_port(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint16_t>();
  auto number = whole_number(*value, 0, 65535, "u16");
  if (!number) return util::fail(invalid(key, number.error()));
  // The range check above makes this narrowing lossless.
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*number));
}

// One bad item refuses the whole array: [12, 256] fails with "invalid value: integer `256`,
// expected u8", naming the key but not the position. An empty array gives an empty vector.
util::Result<std::vector<std::uint8_t>> ArgReader::bytes(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr) return util::fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!value->is_array()) return util::fail(invalid(key, invalid_type(*value, "a sequence")));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const Json& item : *value) {
    auto byte = whole_number(item, 0, 255, "u8");
    if (!byte) return util::fail(invalid(key, byte.error()));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

// Checks only that the key is there. A null goes on as the text "null", for the record's own
// reader to accept or refuse.
util::Result<std::string> ArgReader::record_text(std::string_view key) const {
  const Json* value = find_key(payload_, key);
  if (value == nullptr) return util::fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace app
