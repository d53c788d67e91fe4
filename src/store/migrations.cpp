#include "store/migrations.h"

#include "store/migration_texts.h"

namespace store {

namespace {

// Migrations 10 and 16 rebuild `phones` outside the migrator's transaction; naming the table lets the
// migrator restore it if an earlier attempt was interrupted between its drop and its rename.
std::string rebuilt_table(std::int64_t version) { return version == 10 || version == 16 ? "phones" : ""; }

std::vector<shell::sql::Migration> build() {
  std::vector<shell::sql::Migration> list;
  for (std::size_t i = 0; i < detail::kEmbeddedMigrationCount; ++i) {
    const auto& text = detail::kEmbeddedMigrations[i];
    list.push_back({text.version, text.description,
                    std::string(reinterpret_cast<const char*>(text.bytes), text.size), rebuilt_table(text.version)});
  }
  return list;
}

}  // namespace

const std::vector<shell::sql::Migration>& shop_migrations() {
  static const std::vector<shell::sql::Migration> list = build();
  return list;
}

}  // namespace store
