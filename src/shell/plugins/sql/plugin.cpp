/*
 * Carries the page's SQL commands to the app's async runtime and answers them from there. handle
 * copies the arguments and the responder into a spawned task, which parses them, calls the
 * matching bridge function and replies. The commands share the registry that initialize obtains,
 * so one that comes earlier is rejected. load puts a pool into that registry under its URL, select
 * and execute look it up by the same URL, and close takes it out.
 */
#include "shell/plugins/sql/plugin.h"
#include "shell/plugin_args.h"
#include "shell/plugins/sql/sql.h"

namespace shell::sql {

namespace {

// "values" is optional; when given it must be the list of statement parameters.
util::Result<Json> values_arg(const args::Reader& reader) {
  const Json* values = reader.find("values");
  // An empty list binds nothing, and SQLite treats a parameter left unbound as NULL.
  if (values == nullptr) return Json::array();
  if (!values->is_array()) {
    return util::fail(
        reader.invalid("values", "invalid type: " + std::string(values->type_name()) + ", expected a sequence"));
  }
  return *values;
}

// What select and execute are called with: the database's URL, the statement and its values, and
// for a select the lane it runs in (empty: none).
struct StatementArgs {
  std::string db;
  std::string query;
  Json values;
  std::string lane;
};

util::Result<StatementArgs> statement_args(std::string_view command, const Json& args) {
  const args::Reader reader(command, args);
  auto db = reader.text("db");
  if (!db) return util::fail(db.error());
  auto query = reader.text("query");
  if (!query) return util::fail(query.error());
  auto values = values_arg(reader);
  if (!values) return util::fail(values.error());
  std::string lane;
  // The lane is read for select alone, so execute ignores one, even one of the wrong type.
  if (command == "select") {
    auto named = reader.optional_text("lane");
    if (!named) return util::fail(named.error());
    if (*named) lane = std::move(**named);
  }
  return StatementArgs{std::move(*db), std::move(*query), std::move(*values), std::move(lane)};
}

class SqlPlugin final : public shell::Plugin {
 public:
  SqlPlugin(std::string url, db::Schema schema) : url_(std::move(url)), schema_(std::move(schema)) {}

  std::string_view name() const override { return "sql"; }

  util::Status initialize(App& app) override {
    app.manage(std::make_shared<db::PoolRegistry>());
    // Read back from the app, so the plug-in works on the registry the app manages.
    registry_ = app.state<db::PoolRegistry>();
    return util::ok();
  }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command == "load")
      return run(app, call, [this, &app](const Json& args) -> util::Result<Json> {
        auto db = args::Reader("load", args).text("db");
        if (!db) return util::fail(db.error());
        // The plan only borrows schema_, and the task reaches the plug-in and the app without
        // owning them, so both must outlive it.
        LoadPlan plan{app.app_config_dir(), *db == url_ ? &schema_ : nullptr};
        auto loaded = load(*registry_, *db, plan);
        if (!loaded) return util::fail(loaded.error());
        return Json(*loaded);
      });
    if (command == "select") {
      // The rows go to the page as the text the statement wrote, never as a value first.
      if (!registry_) return not_initialized(call);
      // The arguments and the responder are copied because call is only a reference here and the
      // task may run after handle has returned.
      app.spawn([this, args = call.args, respond = call.respond] {
        auto statement = statement_args("select", args);
        if (!statement) return respond.reject(statement.error());
        // The lane is passed as a view that is used until the select ends, so statement must stay
        // alive for the whole call.
        auto rows = select_text(*registry_, statement->db, statement->query, statement->values, statement->lane);
        if (!rows) return respond.reject(rows.error());
        respond.resolve_text(std::move(*rows));
      });
      return true;
    }
    if (command == "execute")
      return run(app, call, [this](const Json& args) -> util::Result<Json> {
        auto statement = statement_args("execute", args);
        if (!statement) return util::fail(statement.error());
        auto reply = execute(*registry_, statement->db, statement->query, statement->values);
        if (!reply) return util::fail(reply.error());
        return std::move(*reply);
      });
    if (command == "close")
      return run(app, call, [this](const Json& args) -> util::Result<Json> {
        auto db = args::Reader("close", args).optional_text("db");
        if (!db) return util::fail(db.error());
        // An absent "db" arrives as an empty optional, which makes close clear the registry
        // instead of removing one URL.
        return Json(close(*registry_, *db));
      });
    return false;
  }

 private:
  // Database work never runs on the main thread: the window must not wait for a migration or a
  // long statement.
  template <class Work>
  bool run(App& app, Call& call, Work work) {
    // Tested before the task is spawned, so that the work can dereference registry_ without a test
    // of its own.
    if (!registry_) return not_initialized(call);
    app.spawn([args = call.args, respond = call.respond, work = std::move(work)] { respond(work(args)); });
    return true;
  }

  static bool not_initialized(Call& call) {
    call.respond.reject("the sql plugin is not initialized");
    // True because the command was recognised and has had its answer; false is kept for names the
    // plug-in does not know.
    return true;
  }

  std::string url_;
  db::Schema schema_;
  std::shared_ptr<db::PoolRegistry> registry_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_plugin(std::string url, db::Schema schema) {
  return std::make_unique<SqlPlugin>(std::move(url), std::move(schema));
}

}  // namespace shell::sql
