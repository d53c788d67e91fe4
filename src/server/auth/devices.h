// Paired devices: the token a pairing hands out, the row it leaves, and the desktop's view of the
// devices and of what they wrote through the API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "util/result.h"

namespace server::auth {

// The stored name of a device that sent none (or only white space).
inline constexpr std::string_view kUnnamedDevice = "Isimsiz cihaz";

// A bearer token: 32 bytes from the operating system's generator in unpadded base64url, 43
// characters. Fails only when the generator does.
util::Result<std::string> new_device_token();

// Stores a new device and gives its token. Only the token's SHA-256 hex reaches the table. The
// name is trimmed (white space only: "Isimsiz cihaz"); the platform is stored exactly as sent.
// A failed insert gives "Cihaz kaydedilemedi: {}" with the database's text and no token.
util::Result<std::string> register_device(const db::PoolHandle& pool, std::string_view device_name,
                                          const std::optional<std::string>& platform);

// The active devices, newest pairing first, as rows with sorted keys.
util::Result<nlohmann::json> list_devices(const db::PoolHandle& pool);

// Marks a device revoked. An unknown or already revoked id is not an error.
util::Status revoke_device(const db::PoolHandle& pool, std::int64_t device_id);

// The audit log's row limit: 100 when none is asked for, else the asked number within 1..500.
std::int64_t audit_limit(std::optional<std::int64_t> asked);

// The newest audit rows first, each with its device's name (null once the device row is gone).
util::Result<nlohmann::json> audit_log(const db::PoolHandle& pool, std::optional<std::int64_t> limit);

}  // namespace server::auth
