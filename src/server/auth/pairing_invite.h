// What the desktop shows for a new pairing: the QR payload a phone scans, and its picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace server::auth {

// Everything a companion phone needs to find and trust the running server, and the PIN.
struct PairingPayload {
  std::string fingerprint;         // of the certificate being served
  std::vector<std::string> hosts;  // dotted decimal, in the order of the local address list
  std::string mdns;                // "kivo-….local", no trailing dot
  std::string pin;
  std::uint16_t port = 0;
};

// Compact JSON, keys sorted: {"fp","hosts","mdns","pin","port","v":1}.
std::string payload_text(const PairingPayload& payload);

// The QR code of `text` at error-correction level M exactly (never raised), in the smallest
// version that holds it, drawn as SVG: black modules on white, a quiet zone of four modules, and
// square modules of max(1, ⌈240 ÷ (n + 8)⌉) pixels for n modules a side. The markup is made only
// from those numbers and the two colours. Fails with the encoder's own text.
util::Result<std::string> qr_svg(std::string_view text);

// Side of one module in pixels for a code of `modules` modules a side.
int module_pixels(int modules);

// The reply of the new-pairing command, keys in this order: pin, expiresInSecs, qrSvg, payload.
nlohmann::ordered_json invite_json(std::string_view pin, std::int64_t expires_in_secs, std::string_view svg,
                                   std::string_view payload);

}  // namespace server::auth
