// The trade's desktop commands. Each one reads its arguments first (a malformed call is refused
// with the bridge's message before anything else), then looks the main pool up (so a database the
// interface has not loaded yet wins over every check of the record), then runs the operation.
#include <utility>

#include "app/command_table.h"
#include "trade/trade.h"
#include "util/record.h"

namespace app {

namespace {

using shell::Json;

// A command that only acts answers null.
Json as_json(util::Unit) { return Json(nullptr); }
Json as_json(std::int64_t id) { return Json(id); }

// Runs `operation(pool)` on the main pool and turns its answer into the reply.
template <class Operation>
util::Result<Json> on_main_pool(shell::App& app, Operation&& operation) {
  auto pool = main_pool(app);
  if (!pool) return util::fail(pool.error());
  auto answer = std::forward<Operation>(operation)(*pool);
  if (!answer) return util::fail(answer.error());
  return as_json(*answer);
}

template <class T>
util::Result<T> record_arg(const ArgReader& args) {
  return args.record<T>("args", &util::record::read<T>);
}

util::Result<Json> save_purchase(shell::App& app, const ArgReader& args) {
  auto record = record_arg<trade::PurchaseArgs>(args);
  if (!record) return util::fail(record.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::save_purchase_impl(pool, *record); });
}

util::Result<Json> delete_purchase(shell::App& app, const ArgReader& args) {
  auto acquisition_id = args.integer("acquisitionId");
  if (!acquisition_id) return util::fail(acquisition_id.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::delete_purchase(pool, *acquisition_id); });
}

util::Result<Json> update_phone_quality(shell::App& app, const ArgReader& args) {
  auto record = record_arg<trade::PhoneQualityArgs>(args);
  if (!record) return util::fail(record.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::update_phone_quality(pool, *record); });
}

// The tag and IMEI edits take a phone id and one optional text under `key`.
template <class Edit>
util::Result<Json> phone_text_edit(shell::App& app, const ArgReader& args, std::string_view key, Edit edit) {
  auto phone_id = args.integer("phoneId");
  if (!phone_id) return util::fail(phone_id.error());
  auto text = args.optional_text(key);
  if (!text) return util::fail(text.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return edit(pool, *phone_id, *text); });
}

util::Result<Json> update_phone_tag(shell::App& app, const ArgReader& args) {
  return phone_text_edit(app, args, "etiketNumarasi", trade::update_phone_tag_impl);
}

util::Result<Json> update_phone_imei(shell::App& app, const ArgReader& args) {
  return phone_text_edit(app, args, "imei1", trade::update_phone_imei_impl);
}

util::Result<Json> update_contact_info(shell::App& app, const ArgReader& args) {
  auto record = record_arg<trade::ContactInfoArgs>(args);
  if (!record) return util::fail(record.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::update_contact_info(pool, *record); });
}

util::Result<Json> save_sale(shell::App& app, const ArgReader& args) {
  auto record = record_arg<trade::SaleArgs>(args);
  if (!record) return util::fail(record.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::save_sale_impl(pool, *record); });
}

util::Result<Json> record_payment(shell::App& app, const ArgReader& args) {
  auto sale_id = args.integer("saleId");
  if (!sale_id) return util::fail(sale_id.error());
  auto amount = args.integer("amount");
  if (!amount) return util::fail(amount.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::record_payment_impl(pool, *sale_id, *amount); });
}

util::Result<Json> delete_sale(shell::App& app, const ArgReader& args) {
  auto sale_id = args.integer("saleId");
  if (!sale_id) return util::fail(sale_id.error());
  return on_main_pool(app, [&](const db::PoolHandle& pool) { return trade::delete_sale(pool, *sale_id); });
}

}  // namespace

std::vector<Entry> trade_entries() {
  return {
      {"save_purchase", Runs::Async, save_purchase},
      {"delete_purchase", Runs::Async, delete_purchase},
      {"update_phone_quality", Runs::Async, update_phone_quality},
      {"update_phone_tag", Runs::Async, update_phone_tag},
      {"update_phone_imei", Runs::Async, update_phone_imei},
      {"update_contact_info", Runs::Async, update_contact_info},
      {"save_sale", Runs::Async, save_sale},
      {"record_payment", Runs::Async, record_payment},
      {"delete_sale", Runs::Async, delete_sale},
  };
}

}  // namespace app
