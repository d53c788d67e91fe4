/*
 * Finds the kUrl pool in the registry, or fails with kNotLoaded.
 */
#include "shopdb/shopdb.h"

namespace shopdb {

util::Result<db::PoolHandle> pool(const db::PoolRegistry& pools) {
  auto found = pools.find(kUrl);
  if (!found) return util::fail(std::string(kNotLoaded));
  return found;
}

}  // namespace shopdb
