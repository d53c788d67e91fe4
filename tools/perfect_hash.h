// Placing keys in a hash-and-displace table (see shell/embedded_table.h for the lookup).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"

namespace gen {

struct PerfectHash {
  std::vector<std::uint32_t> seeds;  // one per bucket
  std::vector<std::int32_t> slots;   // index into the key list, or -1
};

// A table in which every key of `keys` has a slot of its own, found by shell::assets::table::slot_of.
// Fails for duplicate keys, or when no seed separates some keys (practically never: the search
// tries millions of seeds per bucket).
util::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

}  // namespace gen
