// Start-up repair of migration checksums that differ from the shipped texts only by line ends.
#pragma once

#include <filesystem>

namespace store {

// For each shipped migration recorded in `db_file`'s bookkeeping table, replaces a checksum that is
// the digest of the same text with CR LF (or bare LF) line ends by the digest of the shipped text.
// Any other difference is left for the migrator to refuse. Opens one connection of its own, never
// creates the file, never changes its journal mode, and never fails: every error is swallowed.
void reconcile_migration_checksums(const std::filesystem::path& db_file);

}  // namespace store
