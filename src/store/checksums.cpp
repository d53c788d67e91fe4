#include "store/checksums.h"

#include <fmt/format.h>

#include <system_error>

#include "db/db.h"
#include "db/migrations.h"
#include "shopdb/shopdb.h"

namespace store {

namespace {

// The text with every CR LF pair turned into LF, scanning left to right without overlaps; a lone CR
// stays.
std::string lf_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string crlf_form(std::string_view lf) {
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool has_bookkeeping(db::Connection& connection) {
  auto probe = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  probe.bind(1, db::kBookkeepingTable);
  return probe.step();
}

// The stored checksum of `version`, or nothing when the row is missing or unreadable.
std::optional<db::Blob> stored_checksum(db::Connection& connection, std::int64_t version) {
  try {
    auto read = connection.prepare(fmt::format("SELECT checksum FROM {} WHERE version = ?1", db::kBookkeepingTable));
    read.bind(1, version);
    if (!read.step()) return std::nullopt;
    const auto kind = read.column_kind(0);
    if (kind != db::Kind::Blob && kind != db::Kind::Text) return std::nullopt;
    return read.column_blob(0);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

void store_checksum(db::Connection& connection, std::int64_t version, const db::Blob& digest) {
  try {
    auto write = connection.prepare(fmt::format("UPDATE {} SET checksum = ?1 WHERE version = ?2", db::kBookkeepingTable));
    write.bind_blob(1, digest.data(), digest.size()).bind(2, version);
    write.run();
  } catch (const db::Error&) {
    // A read-only file keeps its rows; the migrator decides about them later.
  }
}

void repair(db::Connection& connection, const db::Migration& migration) {
  auto stored = stored_checksum(connection, migration.version);
  if (!stored) return;
  const auto shipped = db::checksum(migration.sql);
  if (*stored == shipped) return;
  const auto lf = lf_form(migration.sql);
  if (*stored == db::checksum(lf) || *stored == db::checksum(crlf_form(lf))) {
    store_checksum(connection, migration.version, shipped);
  }
}

}  // namespace

void reconcile_migration_checksums(const std::filesystem::path& db_file) {
  std::error_code error;
  if (!std::filesystem::exists(db_file, error) || error) return;
  try {
    auto connection = db::Connection::open(db_file, db::OpenMode::ReadWrite, db::Journal::Keep);
    if (!has_bookkeeping(connection)) return;
    for (const auto& migration : shopdb::migrations()) repair(connection, migration);
  } catch (const db::Error&) {
    // Not a database, locked past the busy timeout, unreadable: start-up goes on regardless.
  } catch (const std::exception&) {
  }
}

}  // namespace store
