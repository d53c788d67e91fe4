// The migration texts as embedded by the build (generated from migrations/*.sql).
#pragma once

#include <cstddef>
#include <cstdint>

namespace shopdb::detail {

struct EmbeddedMigration {
  std::int64_t version;
  const char* description;
  const unsigned char* bytes;  // the file's exact bytes (followed by one NUL not counted in size)
  std::size_t size;
};

extern const EmbeddedMigration kEmbeddedMigrations[];
extern const std::size_t kEmbeddedMigrationCount;

}  // namespace shopdb::detail
