// The build-time placement of keys and the run-time slot function must agree for any key set.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "perfect_hash.h"
#include "shell/embedded_table.h"

namespace {

using shell::assets::table::slot_of;

// Builds sets of distinct paths, has gen::build_perfect_hash place them, and looks each key up
// again with slot_of. The lookup needs the seeds and the slot count of the same table, and the
// slot it gives must hold the key's index in the list that was passed in. The random paths come
// from a seeded generator, so a failing set comes back on the next run.
std::vector<std::string> random_paths(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./";
  std::set<std::string> keys;
  while (keys.size() < n) {
    std::string key = "/assets/";
    for (std::size_t len = 1 + rng() % 40; len > 0; --len) key.push_back(alphabet[rng() % alphabet.size()]);
    keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

// Keys that differ in one character only, as content-hashed file names do.
std::vector<std::string> near_twins(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/index-" + std::to_string(i) + ".js");
  return keys;
}

void expect_every_key_has_its_own_slot(const std::vector<std::string>& keys) {
  auto table = gen::build_perfect_hash(keys);
  ASSERT_TRUE(table.ok()) << table.error();
  ASSERT_GE(table->slots.size(), keys.size());
  std::set<std::int64_t> used;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::int64_t slot = slot_of(keys[i], table->seeds, table->slots.size());
    // Must stop here on -1, the answer for no slot: cast to size_t it would index far outside the
    // table.
    ASSERT_GE(slot, 0) << keys[i];
    EXPECT_EQ(table->slots[static_cast<std::size_t>(slot)], static_cast<std::int32_t>(i)) << keys[i];
    used.insert(slot);
  }
  EXPECT_EQ(used.size(), keys.size());
  // A negative entry marks a free slot. Counting the others shows that no slot is filled beyond
  // those the keys use.
  auto filled = std::count_if(table->slots.begin(), table->slots.end(), [](std::int32_t s) { return s >= 0; });
  EXPECT_EQ(static_cast<std::size_t>(filled), keys.size());
}

TEST(PerfectHash, PlacesEveryKeyOfSetsOfManySizes) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 77u, 300u, 5000u}) {
    SCOPED_TRACE(n);
    expect_every_key_has_its_own_slot(random_paths(n, static_cast<unsigned>(n)));
    expect_every_key_has_its_own_slot(near_twins(n));
  }
}

TEST(PerfectHash, EmptySetAndDuplicates) {
  auto empty = gen::build_perfect_hash({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(slot_of("/index.html", empty->seeds, empty->slots.size()), -1);

  // The repeated key is not adjacent to its twin, so comparing neighbours in the given order would
  // miss it.
  std::vector<std::string> twice = {"/a", "/b", "/a"};
  auto dup = gen::build_perfect_hash(twice);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate key");
}

}  // namespace
