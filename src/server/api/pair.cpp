// POST /api/v1/pair: a PIN, a device name and a platform in, a device token out.
#include <cctype>
#include <optional>
#include <string>

#include "logging/logging.h"
#include "server/api/handlers.h"
#include "server/auth/devices.h"
#include "server/auth/pairing.h"
#include "util/record.h"
#include "util/unicode.h"

namespace server::api {

struct PairBody {
  std::string pin;
  std::string deviceName;
  std::optional<std::string> platform;
};

}  // namespace server::api

template <>
struct util::record::Traits<server::api::PairBody> {
  static constexpr std::string_view name = "PairBody";
  static constexpr auto fields = std::make_tuple(required("pin", &server::api::PairBody::pin),
                                                 required("deviceName", &server::api::PairBody::deviceName),
                                                 optional("platform", &server::api::PairBody::platform));
};

namespace server::api {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// application/json, or any application/…+json, with or without parameters.
bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  const std::string type = lower(util::unicode::trim(value->substr(0, value->find(';'))));
  if (!type.starts_with("application/")) return false;
  const std::string_view subtype = std::string_view(type).substr(12);
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

}  // namespace

// The pairing route reads its own body and answers a malformed one in plain text, as phone
// clients of this route expect; only the PIN's refusal uses the API's error form.
Reply pair(const ApiState& state, const ApiRequest& request) {
  if (!is_json_content_type(request.http.header("content-type"))) {
    return http::plain_text(415, "Expected request with `Content-Type: application/json`");
  }
  // Parsed once: the body is public, so its cost comes before any PIN is looked at.
  auto tree = util::record::detail::parse(request.body());
  if (!tree) return http::plain_text(400, "Failed to parse the request body as JSON: " + tree.error());
  util::record::detail::Context context(request.body());
  auto body = std::make_optional<PairBody>();
  if (auto read = util::record::detail::decode_record(**tree, *body, context); !read) {
    return http::plain_text(422, "Failed to deserialize the JSON body into the target type: " + read.error());
  }
  tree->reset();

  const std::string peer = peer_of(request.http);
  // The PIN itself never reaches the log: only the peer and the kind of refusal.
  const auto refused = state.pairing ? state.pairing->consume(util::unicode::trim(body->pin))
                                     : std::optional(auth::PairError{auth::PairError::Kind::NoInvite});
  if (refused) {
    logging::warn(logging::kApiTarget, "Eslestirme reddedildi ({}): {}", peer, refused->kind_name());
    return ApiError{std::string(refused->message()), 403};
  }

  // From here on the PIN is spent, whatever happens.
  auto pool = pool_of(state);
  if (auto* error = std::get_if<ApiError>(&pool)) return *error;
  auto token = auth::register_device(std::get<db::PoolHandle>(pool), body->deviceName, body->platform);
  if (!token) return ApiError{token.error(), 500};

  logging::info(logging::kApiTarget, "Yeni cihaz eslesti: {} ({})", body->deviceName, peer);
  return Json{{"shopName", state.shop_name}, {"token", *token}, {"version", state.version}};
}

}  // namespace server::api
