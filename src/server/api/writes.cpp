#include "server/api/handlers.h"

namespace server::api {

Reply update_tag(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply update_imei(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply create_purchase(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply create_sale(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply create_payment(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply create_expense(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply update_expense(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply delete_expense(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply create_till_entry(const ApiState&, const ApiRequest&) { return not_yet_supported(); }

}  // namespace server::api
