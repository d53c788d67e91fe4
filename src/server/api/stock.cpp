#include "server/api/handlers.h"

namespace server::api {

Reply info(const ApiState& state, const ApiRequest&) {
  return Json{{"apiVersion", 1}, {"product", "KIVO ZADUVA"}, {"shopName", state.shop_name}, {"version", state.version}};
}

Reply ping(const ApiState& state, const ApiRequest& request) {
  if (!request.device) return no_device();
  return Json{{"deviceName", request.device->name}, {"ok", true}, {"version", state.version}};
}

Reply list_brands(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply list_phones(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply status_counts(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply get_phone(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply list_expenses(const ApiState&, const ApiRequest&) { return not_yet_supported(); }

}  // namespace server::api
