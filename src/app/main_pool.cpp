#include "app/command_table.h"
#include "db/pool_registry.h"
#include "shopdb/shopdb.h"

namespace app {

util::Result<db::PoolHandle> main_pool(shell::App& app) {
  // The SQL plug-in registers the registry before the window opens; without one (an application
  // built without the plug-in) an empty registry answers, holding no database.
  static const db::PoolRegistry none;
  auto pools = app.state<db::PoolRegistry>();
  return shopdb::pool(pools ? *pools : none);
}

}  // namespace app
