// The open databases of the process by URL, and the selects that a newer one cancels.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "db/db.h"

namespace db {

// The selects in flight, each under a key the caller names. A page that reads one list again for
// each key stroke of a search no longer wants the answer of the read before, and at a shop's scale
// that read would go on for as long as the newer one takes: beginning a select under a key cancels
// the one still in flight under it (the latest request wins).
class InFlightSelects {
 public:
  // Set once the select that holds it has been superseded; it then ends at its next step.
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;
  // Cancels the select in flight under `key`, if any, and registers the caller's in its place.
  CancelFlag begin(std::string_view key);
  // Unregisters the caller's select, unless a newer one has taken the key since.
  void end(std::string_view key, const CancelFlag& cancel);

 private:
  std::mutex mutex_;
  std::map<std::string, CancelFlag, std::less<>> in_flight_;
};

// URL -> pool, behind a read/write lock. Callers hold the lock only to copy a handle.
class PoolRegistry {
 public:
  // The pool registered under `url`, or null.
  PoolHandle find(std::string_view url) const;
  // Registers `pool` under `url`, replacing nothing: an existing entry stays.
  void insert(std::string url, PoolHandle pool);
  // Unregisters and returns the pool under `url` (null when there was none).
  PoolHandle remove(std::string_view url);
  // Unregisters every pool.
  void clear();

  // Held by a load from its first check to its registration, so two loads of one URL never open
  // or migrate the same file at once.
  std::mutex& load_mutex() const { return load_mutex_; }

  // The selects in flight on every URL, by the key their callers gave.
  InFlightSelects& in_flight_selects() const { return in_flight_selects_; }

 private:
  mutable InFlightSelects in_flight_selects_;
  mutable std::shared_mutex mutex_;
  mutable std::mutex load_mutex_;
  std::map<std::string, PoolHandle, std::less<>> pools_;
};

}  // namespace db
