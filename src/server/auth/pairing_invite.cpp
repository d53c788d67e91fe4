/*
 * Builds the presentable forms of a pairing invite: the payload as compact JSON, a text as a QR
 * code in SVG, and the reply object that carries PIN, lifetime, drawing and payload together. The
 * functions share no state.
 */
#include "server/auth/pairing_invite.h"

#include <qrcodegen.hpp>

#include <fmt/format.h>
#include <algorithm>
#include <exception>

namespace server::auth {

std::string payload_text(const PairingPayload& payload) {
  // nlohmann::json keeps its keys sorted, which is the order the phone application expects.
  nlohmann::json object = {
      {"fp", payload.fingerprint}, {"hosts", payload.hosts}, {"mdns", payload.mdns},
      {"pin", payload.pin},        {"port", payload.port},   {"v", 1},
  };
  // The strings must be valid UTF-8, because dump throws on anything else.
  return object.dump();
}

// Adds a margin of four modules on each side, then rounds up so that the image is at least 240
// pixels wide. With 21 modules the side is 29, giving 268 / 29 = 9 pixels per module and 261 in
// all.
int module_pixels(int modules) {
  const int side = modules + 8;
  return std::max(1, (240 + side - 1) / side);
}

util::Result<std::string> qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  try {
    // makeSegments needs a NUL-terminated string, which a string_view does not promise.
    const std::string owned(text);
    const auto segments = QrSegment::makeSegments(owned.c_str());
    // boostEcl = false: the library would otherwise raise M to Q or H when the version has room.
    const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    const int n = code.getSize();
    const int s = module_pixels(n);
    const int side = (n + 8) * s;
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" "
        "shape-rendering=\"crispEdges\"><rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/><path fill=\"#000\" d=\"",
        side);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Each dark module becomes a closed square, shifted by the four-module margin. At 9 pixels
        // per module the top left one is "M36 36h9v9h-9z".
        if (code.getModule(x, y))
          fmt::format_to(std::back_inserter(svg), "M{} {}h{}v{}h-{}z", (x + 4) * s, (y + 4) * s, s, s, s);
      }
    }
    svg += "\"/></svg>";
    return svg;
  } catch (const std::exception& failure) {
    // Text too long for version 40 at level M ends here, since the encoder throws.
    return util::fail(failure.what());
  }
}

// ordered_json keeps the keys in the order they are assigned, unlike the sorted object in
// payload_text.
nlohmann::ordered_json invite_json(std::string_view pin, std::int64_t expires_in_secs, std::string_view svg,
                                   std::string_view payload) {
  nlohmann::ordered_json reply;
  reply["pin"] = pin;
  reply["expiresInSecs"] = expires_in_secs;
  reply["qrSvg"] = svg;
  reply["payload"] = payload;
  return reply;
}

}  // namespace server::auth
