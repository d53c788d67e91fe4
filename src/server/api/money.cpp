#include "server/api/handlers.h"

namespace server::api {

Reply dashboard(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply monthly_profit(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply daily_profit(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply recent_activity(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply till_summary(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply daily_report(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply till_entries(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply warranty(const ApiState&, const ApiRequest&) { return not_yet_supported(); }
Reply pending_payments(const ApiState&, const ApiRequest&) { return not_yet_supported(); }

}  // namespace server::api
