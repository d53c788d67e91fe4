// Paired devices: the token a pairing hands out, the row it leaves, and the desktop's view of the
// devices and of what they wrote through the API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "util/result.h"

namespace server::auth {

// The stored name of a device that sent none (or only white space).
inline constexpr std::string_view kUnnamedDevice = "Isimsiz cihaz";

// Fills the bytes with secure random ones; false when the source has failed.
using RandomFill = std::function<bool(unsigned char* bytes, std::size_t size)>;
// The operating system's generator (through the TLS library).
bool os_random_fill(unsigned char* bytes, std::size_t size);

// A bearer token: 32 bytes from the generator in unpadded base64url, 43 characters. Fails only
// when the generator does, with an ASCII Turkish text that the pairing route answers with 500.
util::Result<std::string> new_device_token(const RandomFill& fill = os_random_fill);

// Stores a new device and gives its token. Only the token's SHA-256 hex reaches the table. The
// name is trimmed (white space only: "Isimsiz cihaz"); the platform is stored exactly as sent.
// A failed insert gives "Cihaz kaydedilemedi: {}" with the database's text and no token.
util::Result<std::string> register_device(const db::PoolHandle& pool, std::string_view device_name,
                                          const std::optional<std::string>& platform,
                                          const RandomFill& fill = os_random_fill);

// The active devices, newest pairing first, as rows with sorted keys.
util::Result<nlohmann::json> list_devices(const db::PoolHandle& pool);

// Marks a device revoked. An unknown or already revoked id is not an error.
util::Status revoke_device(const db::PoolHandle& pool, std::int64_t device_id);

// The audit log's row limit: 100 when none is asked for, else the asked number within 1..500.
std::int64_t audit_limit(std::optional<std::int64_t> asked);

// The newest audit rows first, each with its device's name (null once the device row is gone).
util::Result<nlohmann::json> audit_log(const db::PoolHandle& pool, std::optional<std::int64_t> limit);

}  // namespace server::auth
