// The two gates in front of the handlers: the peer guard (local network only) and the device
// authentication of protected routes; plus the token digest and the audit row of API writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "server/api/api.h"
#include "server/http/message.h"

namespace server::auth {

// SHA-256 of the token's bytes as 64 lowercase hexadecimal digits.
std::string hash_token(std::string_view token);

// The active (not revoked) device whose token digest matches, with its last-seen time and address
// brought up to date (a failed update is ignored). None for no row, a failing statement or a row
// of the wrong shape.
std::optional<api::Device> authenticate(const db::PoolHandle& pool, std::string_view token, std::string_view ip);

// One row in vuredo_audit, outside any transaction. Every failure is dropped silently: an audit
// row never changes the caller's reply.
void audit(const db::PoolHandle& pool, std::int64_t device_id, std::string_view action,
           std::optional<std::int64_t> entity_id, std::optional<std::string_view> detail, std::string_view ip);

// The device authentication of a protected route: the device, or the 401/503 to answer. The
// header is checked before the pool is looked up, so a request without a token gets 401 even
// while the database is not loaded. A request the router admitted on its headers carries the
// device found then, which is given back without a second lookup.
api::Outcome<api::Device> require_auth(const api::ApiState& state, const http::Request& request);

// Bounds the guard's warnings: at most `per_window` lines in each window; the first line after a
// window in which lines were held back is preceded by one line that counts them. An outside host
// can thus neither flood nor rotate the logs away.
class WarnLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit WarnLimiter(Clock clock = std::chrono::steady_clock::now, int per_window = 10,
                       std::chrono::seconds window = std::chrono::seconds(60));

  // What to log now for one refusal: none, or the line(s) in order.
  struct Decision {
    std::optional<std::int64_t> suppressed_before;  // the count line to write first
    bool write = false;                             // the refusal's own line
  };
  Decision next();

 private:
  Clock clock_;
  int per_window_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point window_start_{};
  bool started_ = false;
  int written_ = 0;
  std::int64_t suppressed_ = 0;
};

// The peer guard: none for an allowed peer (the request goes on), else the 403 to answer, with a
// rate-limited Warn line naming the peer and the path. A request without a peer is refused.
std::optional<http::Response> guard_peer(const http::Request& request, std::string_view path);

// Gives the guard a fresh limiter on this clock (tests drive the minute themselves).
void set_guard_limiter_clock(WarnLimiter::Clock clock);

}  // namespace server::auth
