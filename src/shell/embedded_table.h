// The layout of the generated file table behind shell::assets, shared by the build-time generator
// (which places every key) and the run-time lookup (which finds it again).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets.h"

namespace shell::assets::table {

// The key hash of both levels of the perfect hash: FNV-1a over the key, started from a state that
// the seed perturbs, then a final avalanche so that the low bits used by `%` depend on every byte.
// Two keys that collide under one seed almost never collide under another, which is what lets the
// generator displace a bucket by trying seeds.
constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Hash and displace: a key goes to bucket key_hash(key, 0) % seeds.size(), and that bucket's seed
// picks its slot, key_hash(key, seeds[bucket]) % slots.size(). A slot holds an index into `files`,
// or -1 when empty. Exactly one slot can hold a given key, so a lookup is two hashes and one key
// comparison whatever the table's size.
struct Layout {
  std::span<const Asset> files;
  std::span<const std::uint32_t> seeds;
  std::span<const std::int32_t> slots;
};

// The slot that `key` would occupy, or -1 for an empty table.
constexpr std::int64_t slot_of(std::string_view key, std::span<const std::uint32_t> seeds, std::size_t slot_count) {
  if (seeds.empty() || slot_count == 0) return -1;
  std::uint32_t seed = seeds[key_hash(key, 0) % seeds.size()];
  return static_cast<std::int64_t>(key_hash(key, seed) % slot_count);
}

// The table of this build (generated from the interface's build output).
const Layout& layout();

}  // namespace shell::assets::table
