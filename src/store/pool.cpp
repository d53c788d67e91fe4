/*
 * Looks up the main database's pool on each call, turning a miss into an error.
 */
#include "shell/plugins/sql/sql.h"
#include "store/store.h"

namespace store {

util::Result<db::PoolHandle> sqlite_pool(const shell::sql::Registry& instances) {
  auto pool = instances.find(kMainDatabaseUrl);
  if (!pool) return util::fail("Veritabanı yüklü değil");
  return pool;
}

}  // namespace store
