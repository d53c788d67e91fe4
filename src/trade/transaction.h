// How every trade operation meets the database: one BEGIN IMMEDIATE transaction on a pooled
// connection, committed only when the work succeeded, with the database's own text as the answer
// when SQLite refuses anything.
#pragma once

#include <utility>

#include "db/db.h"
#include "shopdb/shopdb.h"
#include "util/result.h"

namespace trade::detail {

// Runs `work(db::Transaction&)`, which answers util::Result<T>, inside one transaction. No pool at
// all is answered as the shop database not loaded yet. A refusal
// from `work` or any db::Error (begin, statements, commit) leaves nothing behind: the transaction
// is dropped and SQLite rolls every statement back.
template <class T, class Work>
util::Result<T> in_transaction(const db::PoolHandle& pool, Work&& work) {
  if (!pool) return util::fail(std::string(shopdb::kNotLoaded));
  try {
    auto lease = pool->acquire();
    db::Transaction tx(*lease);
    util::Result<T> result = std::forward<Work>(work)(tx);
    if (result) tx.commit();
    return result;
  } catch (const db::Error& error) {
    return util::fail(error.what());
  }
}

}  // namespace trade::detail
