/*
 * Keeps the open pools by URL and, for each lane, the stop flag of its latest entrant, each map
 * guarded by its own mutex.
 */
#include "shell/plugins/sql/sql.h"

namespace shell::sql {

db::PoolHandle Registry::find(std::string_view url) const {
  std::shared_lock lock(mutex_);
  auto it = pools_.find(url);
  return it == pools_.end() ? nullptr : it->second;
}

void Registry::insert(std::string url, db::PoolHandle pool) {
  std::unique_lock lock(mutex_);
  // A URL that is already registered keeps its first pool.
  pools_.try_emplace(std::move(url), std::move(pool));
}

db::PoolHandle Registry::remove(std::string_view url) {
  std::unique_lock lock(mutex_);
  auto it = pools_.find(url);
  if (it == pools_.end()) return nullptr;
  auto pool = std::move(it->second);
  pools_.erase(it);
  return pool;
}

void Registry::clear() {
  std::map<std::string, db::PoolHandle, std::less<>> closing;
  {
    std::unique_lock lock(mutex_);
    closing.swap(pools_);
  }
  // The pools close here, outside the lock.
}

Lanes::Stop Lanes::enter(std::string_view lane) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  auto [it, fresh] = running_.try_emplace(std::string(lane), stop);
  if (!fresh) {
    // The earlier holder is told to stop, then its flag is replaced by the new one.
    it->second->store(true, std::memory_order_relaxed);
    it->second = stop;
  }
  return stop;
}

void Lanes::leave(std::string_view lane, const Stop& stop) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(lane);
  // Flags are compared by identity: if B entered after A, A's late leave finds B's flag and must
  // keep it, or the next entrant could not stop B.
  if (it != running_.end() && it->second == stop) running_.erase(it);
}

}  // namespace shell::sql
