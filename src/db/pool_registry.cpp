/*
 * Keeps two lock-guarded maps, one from URL to pool and one from key to the cancel flag of the
 * select running under it. Cancelling only sets a flag: the superseded select has to look at it
 * itself.
 */
#include "db/pool_registry.h"

namespace db {

PoolHandle PoolRegistry::find(std::string_view url) const {
  std::shared_lock lock(mutex_);
  auto it = pools_.find(url);
  return it == pools_.end() ? nullptr : it->second;
}

void PoolRegistry::insert(std::string url, PoolHandle pool) {
  std::unique_lock lock(mutex_);
  pools_.try_emplace(std::move(url), std::move(pool));
}

PoolHandle PoolRegistry::remove(std::string_view url) {
  std::unique_lock lock(mutex_);
  auto it = pools_.find(url);
  if (it == pools_.end()) return nullptr;
  auto pool = std::move(it->second);
  pools_.erase(it);
  return pool;
}

void PoolRegistry::clear() {
  std::map<std::string, PoolHandle, std::less<>> closing;
  {
    std::unique_lock lock(mutex_);
    closing.swap(pools_);
  }
  // The pools close here, outside the lock.
}

InFlightSelects::CancelFlag InFlightSelects::begin(std::string_view key) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  auto [it, fresh] = in_flight_.try_emplace(std::string(key), cancel);
  if (!fresh) {
    it->second->store(true, std::memory_order_relaxed);
    it->second = cancel;
  }
  return cancel;
}

void InFlightSelects::end(std::string_view key, const CancelFlag& cancel) {
  std::lock_guard lock(mutex_);
  auto it = in_flight_.find(key);
  // Compares the flag, not just the key: if B began under A's key, A's end() finds B's flag and
  // leaves it, so a third select can still cancel B.
  if (it != in_flight_.end() && it->second == cancel) in_flight_.erase(it);
}

}  // namespace db
