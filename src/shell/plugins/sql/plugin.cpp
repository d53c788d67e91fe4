#include "shell/plugin_args.h"
#include "shell/plugins/sql/sql.h"

namespace shell::sql {

namespace {

// "values" is optional; when given it must be the list of statement parameters.
util::Result<Json> values_arg(const args::Reader& reader) {
  const Json* values = reader.find("values");
  if (values == nullptr) return Json::array();
  if (!values->is_array()) {
    return util::fail(reader.invalid("values", "invalid type: " + std::string(values->type_name()) + ", expected a sequence"));
  }
  return *values;
}

// The bridge's reply value. Row objects lose their column order here because the reply type keeps
// its keys sorted; every value is carried unchanged.
Json to_reply(const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::object: {
      Json object = Json::object();
      for (const auto& [key, item] : value.items()) object[key] = to_reply(item);
      return object;
    }
    case OrderedJson::value_t::array: {
      Json array = Json::array();
      for (const auto& item : value) array.push_back(to_reply(item));
      return array;
    }
    case OrderedJson::value_t::string: return value.get<std::string>();
    case OrderedJson::value_t::boolean: return value.get<bool>();
    case OrderedJson::value_t::number_integer: return value.get<std::int64_t>();
    case OrderedJson::value_t::number_unsigned: return value.get<std::uint64_t>();
    case OrderedJson::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

class SqlPlugin final : public shell::Plugin {
 public:
  SqlPlugin(std::string url, std::vector<Migration> migrations) : url_(std::move(url)), migrations_(std::move(migrations)) {}

  std::string_view name() const override { return "sql"; }

  util::Status initialize(App& app) override {
    app.manage(std::make_shared<Registry>());
    registry_ = app.state<Registry>();
    return util::ok();
  }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command == "load") return run(app, call, [this, &app](const Json& args) -> util::Result<Json> {
      auto db = args::Reader("load", args).text("db");
      if (!db) return util::fail(db.error());
      LoadPlan plan{app.app_config_dir(), *db == url_ ? &migrations_ : nullptr};
      auto loaded = load(*registry_, *db, plan);
      if (!loaded) return util::fail(loaded.error());
      return Json(*loaded);
    });
    if (command == "select" || command == "execute") {
      const bool is_select = command == "select";
      return run(app, call, [this, is_select](const Json& args) -> util::Result<Json> {
        const args::Reader reader(is_select ? "select" : "execute", args);
        auto db = reader.text("db");
        if (!db) return util::fail(db.error());
        auto query = reader.text("query");
        if (!query) return util::fail(query.error());
        auto values = values_arg(reader);
        if (!values) return util::fail(values.error());
        auto reply = is_select ? select(*registry_, *db, *query, *values) : execute(*registry_, *db, *query, *values);
        if (!reply) return util::fail(reply.error());
        return to_reply(*reply);
      });
    }
    if (command == "close") return run(app, call, [this](const Json& args) -> util::Result<Json> {
      auto db = args::Reader("close", args).optional_text("db");
      if (!db) return util::fail(db.error());
      return Json(close(*registry_, *db));
    });
    return false;
  }

 private:
  // Database work never runs on the main thread: the window must not wait for a migration or a
  // long statement.
  template <class Work>
  bool run(App& app, Call& call, Work work) {
    if (!registry_) {
      call.respond.reject("the sql plugin is not initialized");
      return true;
    }
    app.spawn([args = call.args, respond = call.respond, work = std::move(work)] { respond(work(args)); });
    return true;
  }

  std::string url_;
  std::vector<Migration> migrations_;
  std::shared_ptr<Registry> registry_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_plugin(std::string url, std::vector<Migration> migrations) {
  return std::make_unique<SqlPlugin>(std::move(url), std::move(migrations));
}

}  // namespace shell::sql
