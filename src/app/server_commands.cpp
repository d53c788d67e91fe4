#include "app/command_table.h"

namespace app {

std::vector<Entry> server_entries() { return {}; }

}  // namespace app
