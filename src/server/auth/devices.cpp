/*
 * Creates, lists and revokes the rows of paired_devices and reads vuredo_audit back for display.
 * Registration draws a token, inserts its hash_token digest and returns the token itself, which
 * cannot be read back from the row afterwards. Authentication hashes the token a request carries
 * and looks for the same digest among rows that are not revoked, so both sides must hash identical
 * text. Standard exceptions raised during the database work are turned into failed results here.
 */
#include "server/auth/devices.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <exception>

#include "logging/logging.h"
#include "server/auth/auth.h"
#include "server/json/row.h"
#include "util/unicode.h"

namespace server::auth {

// RAND_bytes gives 1 on success and 0 or -1 on failure, so the comparison with 1 matters: a plain
// truth test would take -1 for success.
bool os_random_fill(unsigned char* bytes, std::size_t size) { return RAND_bytes(bytes, static_cast<int>(size)) == 1; }

util::Result<std::string> new_device_token(const RandomFill& fill) {
  std::array<unsigned char, 32> bytes{};
  if (!fill(bytes.data(), bytes.size())) {
    return util::fail("Guvenli rastgele sayi uretilemedi; cihaz anahtari olusturulamadi.");
  }
  // 32 bytes make 44 standard Base64 characters, the last one "=" padding.
  std::array<unsigned char, 45> encoded{};
  // EVP_EncodeBlock also writes a terminating NUL, hence the 45th byte, but leaves it out of the
  // count it returns.
  const int written = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
  std::string token(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(written));
  while (!token.empty() && token.back() == '=') token.pop_back();
  // These two characters are where base64url differs from standard Base64. The digest is taken
  // over the text after this step, so a client has to send the token in exactly this form.
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  return token;
}

util::Result<std::string> register_device(const db::PoolHandle& pool, std::string_view device_name,
                                          const std::optional<std::string>& platform, const RandomFill& fill) {
  auto token = new_device_token(fill);
  // A failed draw returns before the pool is touched, so no row is left behind.
  if (!token) return token;
  const std::string_view trimmed = util::unicode::trim(device_name);
  const std::string_view name = trimmed.empty() ? kUnnamedDevice : trimmed;
  try {
    auto lease = pool->acquire();
    auto insert = lease->prepare("INSERT INTO paired_devices (name, token_hash, platform) VALUES (?1, ?2, ?3)");
    insert.bind(1, name).bind(2, hash_token(*token)).bind(3, platform);
    insert.run();
  } catch (const std::exception& failure) {
    return util::fail(std::string("Cihaz kaydedilemedi: ") + failure.what());
  }
  return token;
}

util::Result<nlohmann::json> list_devices(const db::PoolHandle& pool) {
  try {
    auto lease = pool->acquire();
    auto select = lease->prepare(
        "SELECT id, name, platform, created_at, last_seen_at, last_ip FROM paired_devices "
        "WHERE revoked = 0 ORDER BY id DESC");
    return json::rows_to_json(select);
  } catch (const std::exception& failure) {
    return util::fail(std::string("Cihazlar okunamadı: ") + failure.what());
  }
}

util::Status revoke_device(const db::PoolHandle& pool, std::int64_t device_id) {
  try {
    auto lease = pool->acquire();
    // The row is kept rather than deleted: the audit log can still name the device, while
    // authenticate skips it because it asks for revoked = 0.
    lease->prepare("UPDATE paired_devices SET revoked = 1 WHERE id = ?1").bind(1, device_id).run();
  } catch (const std::exception& failure) {
    return util::fail(std::string("Cihaz iptal edilemedi: ") + failure.what());
  }
  // Reached also when the update matched no row, so the line alone does not show that such a
  // device existed.
  logging::write(logging::Level::Info, logging::kServerTarget, "Cihaz erişimi iptal edildi: #{}", device_id);
  return util::ok();
}

// Asking for 0 or -5 gives 1, and 10000 gives 500. The lower bound matters because SQLite reads a
// negative LIMIT as no limit at all.
std::int64_t audit_limit(std::optional<std::int64_t> asked) {
  return asked ? std::clamp<std::int64_t>(*asked, 1, 500) : 100;
}

util::Result<nlohmann::json> audit_log(const db::PoolHandle& pool, std::optional<std::int64_t> limit) {
  try {
    auto lease = pool->acquire();
    // The join does not filter on revoked, so entries of revoked devices still show their name.
    auto select = lease->prepare(
        "SELECT a.id, a.action, a.entity_id, a.detail, a.ip, a.created_at, d.name AS device_name "
        "FROM vuredo_audit a LEFT JOIN paired_devices d ON d.id = a.device_id ORDER BY a.id DESC LIMIT ?1");
    select.bind(1, audit_limit(limit));
    return json::rows_to_json(select);
  } catch (const std::exception& failure) {
    return util::fail(std::string("Günlük okunamadı: ") + failure.what());
  }
}

}  // namespace server::auth
