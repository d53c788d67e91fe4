// Keeps the work of a request whose client has gone from being booked: set around a handler by
// the server, seen by every connection's commit.
#pragma once

#include <atomic>

namespace db {

// While a guard lives on a thread, every commit made on that thread (of a transaction or of a
// single statement) fails once `abandoned` is set, and SQLite rolls its transaction back: the
// work of a request whose client can no longer be told the outcome is not booked behind its back.
// Guards do not nest; the guard must end on the thread that made it.
class CommitGuard {
 public:
  explicit CommitGuard(const std::atomic<bool>& abandoned);
  ~CommitGuard();
  CommitGuard(const CommitGuard&) = delete;
  CommitGuard& operator=(const CommitGuard&) = delete;
};

}  // namespace db
