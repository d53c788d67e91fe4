// Reading the configuration's JSON strictly: an unknown key is refused, so a misspelt setting
// fails the build instead of silently taking its default.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace gen {

// Thrown inside a reader and turned into a util::Result failure at its boundary.
struct Invalid {
  std::string message;
};

// Throws Invalid "<where>: unknown key "<key>"" for the first key of `object` not in `keys`.
inline void only_keys(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                      const std::string& where) {
  for (const auto& [key, value] : object.items())
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) throw Invalid{where + ": unknown key \"" + key + "\""};
}

}  // namespace gen
