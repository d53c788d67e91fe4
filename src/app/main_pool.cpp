#include "app/command_table.h"
#include "shell/plugins/sql/sql.h"
#include "store/store.h"

namespace app {

util::Result<db::PoolHandle> main_pool(shell::App& app) {
  auto instances = app.state<shell::sql::Registry>();
  if (!instances) return util::fail("Veritabanı yüklü değil");
  return store::sqlite_pool(*instances);
}

}  // namespace app
