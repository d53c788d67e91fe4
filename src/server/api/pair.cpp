#include "server/api/handlers.h"

namespace server::api {

Reply pair(const ApiState&, const ApiRequest&) { return not_yet_supported(); }

}  // namespace server::api
