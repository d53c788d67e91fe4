#include "perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "shell/embedded_table.h"

namespace gen {

using shell::assets::table::key_hash;

namespace {

constexpr std::uint32_t kMaxSeed = 1u << 24;

// Tries seeds for one bucket until its keys land in distinct free slots; marks them taken.
bool place_bucket(std::span<const std::string> keys, const std::vector<std::size_t>& members,
                  std::vector<std::int32_t>& slots, std::uint32_t& seed_out) {
  std::vector<std::size_t> chosen(members.size());
  for (std::uint32_t seed = 1; seed < kMaxSeed; ++seed) {
    bool fits = true;
    for (std::size_t i = 0; i < members.size() && fits; ++i) {
      chosen[i] = key_hash(keys[members[i]], seed) % slots.size();
      fits = slots[chosen[i]] < 0 && std::find(chosen.begin(), chosen.begin() + i, chosen[i]) == chosen.begin() + i;
    }
    if (!fits) continue;
    for (std::size_t i = 0; i < members.size(); ++i) slots[chosen[i]] = static_cast<std::int32_t>(members[i]);
    seed_out = seed;
    return true;
  }
  return false;
}

}  // namespace

util::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return util::fail("duplicate key");
  PerfectHash table;
  if (keys.empty()) return table;
  // About four keys per bucket and a quarter of the slots spare keep the seed search short.
  table.seeds.assign(std::max<std::size_t>(1, (keys.size() + 3) / 4), 0);
  table.slots.assign(keys.size() + keys.size() / 4 + 1, -1);

  std::vector<std::vector<std::size_t>> buckets(table.seeds.size());
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[key_hash(keys[i], 0) % buckets.size()].push_back(i);
  std::vector<std::size_t> order(buckets.size());
  std::iota(order.begin(), order.end(), 0);
  // The fullest buckets first, while most slots are still free.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  for (std::size_t b : order) {
    if (buckets[b].empty()) break;
    if (!place_bucket(keys, buckets[b], table.slots, table.seeds[b]))
      return util::fail("no seed separates the keys of bucket " + std::to_string(b) + ", first key " +
                        keys[buckets[b].front()]);
  }
  return table;
}

}  // namespace gen
