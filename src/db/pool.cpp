#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "db/db.h"

namespace db {

struct Pool::Impl {
  std::filesystem::path path;
  std::size_t max_connections = 1;
  std::mutex mutex;
  std::condition_variable freed;
  std::vector<std::unique_ptr<Connection>> idle;
  std::size_t opened = 0;  // connections that exist, idle or leased

  // contents_mark's own connection. SQLite's data_version counts the commits of other connections
  // only, so it must be one that never writes, and one connection, since each keeps its own count.
  const std::uint64_t serial = next_serial++;
  std::mutex watch_mutex;
  std::unique_ptr<Connection> watch;

  static inline std::atomic<std::uint64_t> next_serial{1};
};

Pool::Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

Pool::Lease::~Lease() {
  if (pool_ && connection_) pool_->give_back(std::move(connection_));
}

Pool::Lease& Pool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Pool::~Pool() = default;

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& path, std::size_t max_connections) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->max_connections = max_connections == 0 ? 1 : max_connections;
  // The first connection is opened now so that a file that cannot be opened fails the open, not
  // some later statement.
  impl->idle.push_back(std::make_unique<Connection>(Connection::open(path)));
  impl->opened = 1;
  return std::shared_ptr<Pool>(new Pool(std::move(impl)));
}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(impl_->mutex);
  impl_->freed.wait(lock, [&] { return !impl_->idle.empty() || impl_->opened < impl_->max_connections; });
  if (!impl_->idle.empty()) {
    auto connection = std::move(impl_->idle.back());
    impl_->idle.pop_back();
    return Lease(shared_from_this(), std::move(connection));
  }
  ++impl_->opened;
  lock.unlock();
  try {
    return Lease(shared_from_this(), std::make_unique<Connection>(Connection::open(impl_->path)));
  } catch (...) {
    lock.lock();
    --impl_->opened;
    impl_->freed.notify_one();
    throw;
  }
}

const std::filesystem::path& Pool::path() const { return impl_->path; }

std::string Pool::contents_mark() {
  std::lock_guard lock(impl_->watch_mutex);
  if (!impl_->watch) {
    impl_->watch = std::make_unique<Connection>(Connection::open(impl_->path, OpenMode::ReadWrite, Journal::Keep));
  }
  auto version = impl_->watch->cached("PRAGMA data_version");
  if (!version.step()) throw Error(SQLITE_ERROR, "data_version gave no row");
  return std::to_string(impl_->serial) + "." + std::to_string(version.column_int64(0));
}

void Pool::give_back(std::unique_ptr<Connection> connection) {
  // A connection must come back clean: a transaction left open by a caller would hold the write
  // lock for whoever gets the connection next.
  bool usable = true;
  if (connection->in_transaction()) {
    usable = sqlite3_exec(connection->handle(), "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  std::lock_guard lock(impl_->mutex);
  if (usable) {
    impl_->idle.push_back(std::move(connection));
  } else {
    --impl_->opened;
  }
  impl_->freed.notify_one();
}

}  // namespace db
