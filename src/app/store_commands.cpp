/*
 * Carries the page's record purge, backup, restore and file writing over to the store. Each
 * handler reads its arguments in order and returns the first error before any store call. Purge
 * and backup also need the open pools, which with_registry supplies; restore and file writing work
 * from their arguments alone.
 */
#include <filesystem>

#include "app/command_table.h"
#include "db/pool_registry.h"
#include "store/store.h"

namespace app {

namespace {

using Reply = util::Result<shell::Json>;

// The SQL plug-in registers its registry before the window opens, so a missing one only happens
// in an application built without it; an empty registry answers for it, holding no database.
template <class Work>
Reply with_registry(shell::App& app, Work&& work) {
  auto registry = app.state<db::PoolRegistry>();
  if (!registry) {
    // Static because `work` takes a reference; it is built once, on the first call that finds no
    // registry, and shared by later ones.
    static const db::PoolRegistry none;
    return work(none);
  }
  return work(*registry);
}

// For store calls that yield no value: success becomes a JSON null, failure keeps its error.
Reply null_or(const util::Status& status) {
  if (!status) return util::fail(status.error());
  return shell::Json(nullptr);
}

Reply purge_records(shell::App& app, const ArgReader& args) {
  auto kind = args.text("kind");
  if (!kind) return util::fail(kind.error());
  auto older_than_days = args.optional_integer("olderThanDays");
  if (!older_than_days) return util::fail(older_than_days.error());
  // Capturing by reference is sound because with_registry runs the lambda before it returns. The
  // dereference of `older_than_days` unwraps only the Result, so the optional inside reaches the
  // store as it is.
  return with_registry(app, [&](const db::PoolRegistry& instances) -> Reply {
    auto purged = store::purge_records(instances, *kind, *older_than_days);
    if (!purged) return util::fail(purged.error());
    return shell::Json(*purged);
  });
}

Reply backup_database(shell::App& app, const ArgReader& args) {
  auto target = args.text("targetPath");
  if (!target) return util::fail(target.error());
  return with_registry(app, [&](const db::PoolRegistry& instances) {
    return null_or(store::backup_database(instances, std::filesystem::path(*target)));
  });
}

Reply restore_database(shell::App&, const ArgReader& args) {
  auto source = args.text("sourcePath");
  if (!source) return util::fail(source.error());
  return null_or(store::restore_database(std::filesystem::path(*source)));
}

// Both arguments are read before the store is called, so malformed bytes leave the target
// untouched.
Reply write_binary_file(shell::App&, const ArgReader& args) {
  auto target = args.text("targetPath");
  if (!target) return util::fail(target.error());
  auto bytes = args.bytes("bytes");
  if (!bytes) return util::fail(bytes.error());
  return null_or(store::write_binary_file(std::filesystem::path(*target), *bytes));
}

}  // namespace

std::vector<Entry> store_entries() {
  return {
      {"purge_records", Runs::Async, purge_records},
      {"backup_database", Runs::Async, backup_database},
      {"restore_database", Runs::Async, restore_database},
      {"write_binary_file", Runs::Async, write_binary_file},
  };
}

}  // namespace app
