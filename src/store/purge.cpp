/*
 * Bulk-deletes sales or purchases, either all of them or just those past an age in days. The kind
 * picks a query, its ids are gathered, and each id goes to the matching shopdb helper on one
 * shared transaction. The first refusal returns before the commit, so deletions made for earlier
 * ids are rolled back too.
 */
#include <string>
#include <vector>

#include "shopdb/shopdb.h"
#include "store/store.h"

namespace store {

namespace {

enum class PurgeKind { Sales, Purchases };

std::optional<PurgeKind> purge_kind(std::string_view kind) {
  if (kind == "sales") return PurgeKind::Sales;
  if (kind == "purchases") return PurgeKind::Purchases;
  return std::nullopt;
}

// The limited form alone has ?1, so a cutoff must be bound exactly when limited is true.
std::string_view selection_sql(PurgeKind kind, bool limited) {
  if (kind == PurgeKind::Sales) {
    return limited ? "SELECT id FROM sales WHERE date < datetime('now','localtime',?1)" : "SELECT id FROM sales";
  }
  // Purchases that a sale still uses are skipped here, because purge_acquisition_rows refuses them
  // and one refusal ends the whole run.
  return limited ? "SELECT a.id FROM acquisitions a WHERE a.date < datetime('now','localtime',?1) "
                   "AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.acquisition_id = a.id)"
                 : "SELECT a.id FROM acquisitions a "
                   "WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.acquisition_id = a.id)";
}

// Every id is read before the first delete, so the deletes cannot disturb the selection.
std::vector<std::int64_t> selected_ids(db::Connection& connection, PurgeKind kind,
                                       const std::optional<std::string>& cutoff) {
  auto statement = connection.prepare(selection_sql(kind, cutoff.has_value()));
  if (cutoff) statement.bind(1, *cutoff);
  std::vector<std::int64_t> ids;
  while (statement.step()) ids.push_back(statement.column_int64(0));
  return ids;
}

}  // namespace

util::Result<std::int64_t> purge_records(const db::PoolRegistry& instances, std::string_view kind,
                                         std::optional<std::int64_t> older_than_days) {
  auto pool = shopdb::pool(instances);
  if (!pool) return util::fail(pool.error());
  try {
    auto lease = (*pool)->acquire();
    db::Transaction tx(*lease);
    // Formatted as given: a negative count makes "--N days", which the date function answers
    // with NULL, so nothing is selected.
    std::optional<std::string> cutoff;
    // 30 becomes "-30 days", which selects rows dated before this moment thirty days ago; without
    // a count, age is not tested.
    if (older_than_days) cutoff = "-" + std::to_string(*older_than_days) + " days";
    auto which = purge_kind(kind);
    if (!which) return util::fail("Geçersiz kayıt türü.");

    // Counts sales or purchases, not the dependent rows deleted with them.
    std::int64_t purged = 0;
    for (std::int64_t id : selected_ids(*lease, *which, cutoff)) {
      auto done = *which == PurgeKind::Sales ? shopdb::purge_sale_rows(tx, id) : shopdb::purge_acquisition_rows(tx, id);
      if (!done) return util::fail(done.error());
      ++purged;
    }
    tx.commit();
    return purged;
  } catch (const db::Error& e) {
    return util::fail(e.what());
  }
}

}  // namespace store
