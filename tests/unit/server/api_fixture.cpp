/*
 * Unwraps an endpoint's answer into the side a test expects, and reads back what writes left in
 * the audit table.
 */
#include "server/api_fixture.h"

namespace api_test {

Json body_of(const Answer& answer) {
  if (const auto* error = std::get_if<ApiError>(&answer)) {
    // ADD_FAILURE does not stop the test, so a null body is returned and the caller's later checks
    // still run.
    ADD_FAILURE() << "refused with " << error->status << " " << error->message;
    return nullptr;
  }
  return std::get<Json>(answer);
}

ApiError error_of(const Answer& answer) {
  if (const auto* body = std::get_if<Json>(&answer)) {
    ADD_FAILURE() << "answered " << body->dump();
    return {};
  }
  return std::get<ApiError>(answer);
}

std::vector<std::string> ApiShop::audit_rows() {
  auto connection = shop.connection();
  // In SQL, joining NULL with || makes the whole text NULL, so a missing entity_id is spelled out,
  // as in "sale|NULL|...".
  auto query = connection->prepare(
      "SELECT action || '|' || COALESCE(entity_id, 'NULL') || '|' || COALESCE(detail, 'NULL') || '|' || "
      "device_id || '|' || ip FROM vuredo_audit ORDER BY id");
  std::vector<std::string> rows;
  while (query.step()) rows.push_back(query.column_text(0));
  return rows;
}

// The header's extern declaration gives this const external linkage; without it the other test
// files could not link to it.
const std::vector<std::string> kApiWriteTables = {"brands",   "phones",       "contacts",       "acquisitions",
                                                  "sales",    "phone_checks", "ledger_entries", "till_entries",
                                                  "expenses", "vuredo_audit"};

}  // namespace api_test
