#include "server/auth/auth.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

#include "logging/logging.h"
#include "server/net/allowed_peer.h"

namespace server::auth {

namespace {

constexpr std::string_view kNoSession = "Oturum yok. Cihazi yeniden eslestirin.";
constexpr std::string_view kInvalidSession = "Oturum gecersiz veya iptal edilmis. Cihazi yeniden eslestirin.";
constexpr std::string_view kLocalOnly = "Bu panele yalnizca yerel agdan erisilebilir.";
constexpr std::string_view kBearer = "Bearer ";

// Visible ASCII and tab only: anything else in the header is not a token we ever issued.
bool plain_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::mutex limiter_mutex;
std::unique_ptr<WarnLimiter> limiter;

}  // namespace

std::string hash_token(std::string_view token) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::optional<api::Device> authenticate(const db::PoolHandle& pool, std::string_view token, std::string_view ip) {
  const auto digest = hash_token(token);
  api::Device device;
  try {
    auto connection = pool->acquire();
    bool seen_already = false;
    {
      auto lookup = connection->cached(
          "SELECT id, name, last_seen_at IS datetime('now','localtime') AND last_ip IS ?2 "
          "FROM paired_devices WHERE token_hash = ?1 AND revoked = 0");
      lookup.bind(1, digest).bind(2, ip);
      if (!lookup.step()) return std::nullopt;
      if (lookup.column_kind(0) != db::Kind::Integer || lookup.column_kind(1) != db::Kind::Text) return std::nullopt;
      device.id = lookup.column_int64(0);
      device.name = lookup.column_text(1);
      seen_already = lookup.column_int64(2) == 1;
    }
    // Within one second from one address the update would store the values the row already holds.
    // SQLite writes no page for that, but the statement still takes the write lock: every read of
    // a busy device would queue behind every sale, and sleep in the busy handler while it waits.
    if (seen_already) return device;
    try {
      // While another writer holds the database (a long write of the desk's, another program)
      // the request is answered at once and its device's last-seen time is left as it was: the
      // next request after the write brings it up to date.
      const db::NoWait no_wait(*connection);
      auto seen = connection->cached(
          "UPDATE paired_devices SET last_seen_at = datetime('now','localtime'), last_ip = ?1 WHERE id = ?2");
      seen.bind(1, ip).bind(2, device.id).run();
    } catch (const db::Error&) {
      // A device that was found stays authenticated when its last-seen time cannot be written.
    }
  } catch (const db::Error&) {
    return std::nullopt;
  }
  return device;
}

void audit(const db::PoolHandle& pool, std::int64_t device_id, std::string_view action,
           std::optional<std::int64_t> entity_id, std::optional<std::string_view> detail, std::string_view ip) {
  try {
    auto connection = pool->acquire();
    auto insert = connection->cached(
        "INSERT INTO vuredo_audit (device_id, action, entity_id, detail, ip) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, device_id).bind(2, action).bind(3, entity_id);
    if (detail) {
      insert.bind(4, *detail);
    } else {
      insert.bind_null(4);
    }
    insert.bind(5, ip).run();
  } catch (const std::exception&) {
    // The write it records has committed; its reply must not change because the log row failed.
  }
}

api::Outcome<api::Device> require_auth(const api::ApiState& state, const http::Request& request) {
  // Admitted on its headers already: the lookup (and its last-seen write) is not made twice.
  if (request.authenticated) return api::Device{request.authenticated->id, request.authenticated->name};
  const auto header = request.header("authorization");
  if (!header || !plain_header_value(*header) || !header->starts_with(kBearer)) {
    return api::ApiError::unauthorized(std::string(kNoSession));
  }
  const auto token = header->substr(kBearer.size());
  auto pool = api::pool_of(state);
  if (auto* error = std::get_if<api::ApiError>(&pool)) return *error;
  auto device = authenticate(std::get<db::PoolHandle>(pool), token, api::peer_of(request));
  if (!device) return api::ApiError::unauthorized(std::string(kInvalidSession));
  return std::move(*device);
}

WarnLimiter::WarnLimiter(Clock clock, int per_window, std::chrono::seconds window)
    : clock_(std::move(clock)), per_window_(per_window), window_(window) {}

WarnLimiter::Decision WarnLimiter::next() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  Decision decision;
  if (!started_ || now - window_start_ >= window_) {
    if (suppressed_ > 0) decision.suppressed_before = suppressed_;
    started_ = true;
    window_start_ = now;
    written_ = 0;
    suppressed_ = 0;
  }
  if (written_ < per_window_) {
    ++written_;
    decision.write = true;
  } else {
    ++suppressed_;
  }
  return decision;
}

void set_guard_limiter_clock(WarnLimiter::Clock clock) {
  std::lock_guard lock(limiter_mutex);
  limiter = std::make_unique<WarnLimiter>(std::move(clock));
}

std::optional<http::Response> guard_peer(const http::Request& request, std::string_view path) {
  if (request.peer && net::is_allowed_peer(*request.peer)) return std::nullopt;
  if (logging::enabled(logging::Level::Warn, logging::kApiTarget)) {
    WarnLimiter::Decision decision;
    {
      std::lock_guard lock(limiter_mutex);
      if (!limiter) limiter = std::make_unique<WarnLimiter>();
      decision = limiter->next();
    }
    if (decision.suppressed_before) {
      logging::warn(logging::kApiTarget,
                    "Yerel ag disindan erisim reddedildi: {} satir daha yazilmadi (dakikada en fazla 10)",
                    *decision.suppressed_before);
    }
    if (decision.write) {
      // The logging facility escapes control characters, so a crafted path cannot split the line.
      logging::warn(logging::kApiTarget, "Yerel ag disindan erisim reddedildi: {} -> {}", api::peer_of(request),
                    path.empty() ? std::string_view("/") : path);
    }
  }
  return api::error_response({std::string(kLocalOnly), 403});
}

}  // namespace server::auth
