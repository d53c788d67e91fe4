// The SQL plug-in as the bridge reaches it: commands answered on the runtime, argument checks, and
// the registry it shares with the native commands as managed state.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "shell/plugins/sql/plugin.h"
#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "support/shop_db.h"

namespace {

using shell::Json;
using namespace std::chrono_literals;

// Every test gets its own App and plug-in, but the home folder is shared, so database files left
// by one test must be cleared before the next.
class Plugin : public ::testing::Test {
 protected:
  // One temporary HOME for the whole suite, since the shell reads the home folder once per process;
  // each test starts without database files in it.
  static inline std::unique_ptr<test_support::ShopDb> home;
  static void SetUpTestSuite() { home = std::make_unique<test_support::ShopDb>(0); }
  static void TearDownTestSuite() { home.reset(); }

  // Declared before the plug-in, so it is destroyed after it.
  shell::App app;
  std::unique_ptr<shell::Plugin> plugin = shell::sql::make_plugin("sqlite:kivo.db", shopdb::schema());

  void SetUp() override {
    const auto folder = app.app_config_dir();
    // `rfind(prefix, 0)` returns 0 only when the path starts with the temporary home. The ASSERT
    // leaves SetUp here if it does not, so the removals below can never touch files in a real home
    // folder.
    ASSERT_EQ(folder.string().rfind(home->home().string(), 0), 0u);
    // SQLite keeps `-wal` and `-shm` side files next to a database in WAL mode; they belong to one
    // database file and have to go with it. Removing a name that does not exist is not an error.
    for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm", "scratch.db", "scratch.db-wal", "scratch.db-shm"}) {
      std::filesystem::remove(folder / name);
    }
    ASSERT_TRUE(plugin->initialize(app).ok());
  }

  // Answers one call; the reply arrives from a worker of the runtime.
  util::Result<Json> call(const std::string& command, Json args) {
    // The promise turns the asynchronous reply into a return value: the responder fills it from
    // the worker and this thread waits on its future.
    std::promise<util::Result<Json>> reply;
    shell::Call message{"plugin:sql|" + command, std::move(args),
                        shell::Responder([&](util::Result<Json> answer) { reply.set_value(std::move(answer)); })};
    // A false return means the command was not taken, so no reply is waited for.
    if (!plugin->handle(app, command, message)) return util::fail("declined");
    auto future = reply.get_future();
    // The limit turns a lost reply into a failed test instead of a hanging run.
    if (future.wait_for(30s) != std::future_status::ready) return util::fail("no reply");
    return future.get();
  }
};

TEST_F(Plugin, LoadsMigratesAndSharesTheRegistry) {
  EXPECT_EQ(plugin->name(), "sql");
  auto registry = app.state<db::PoolRegistry>();
  ASSERT_NE(registry, nullptr);
  // Initializing publishes the registry but opens no database; only `load` adds an entry.
  EXPECT_EQ(registry->find("sqlite:kivo.db"), nullptr);

  auto loaded = call("load", {{"db", "sqlite:kivo.db"}});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, "sqlite:kivo.db");
  EXPECT_NE(registry->find("sqlite:kivo.db"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(app.app_config_dir() / "kivo.db"));

  auto rows = call("select", {{"db", "sqlite:kivo.db"}, {"query", "SELECT COUNT(*) AS n FROM kivo_migrations"}});
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The 18 rows show that `load` ran the migrations before it answered.
  EXPECT_EQ(rows->dump(), R"([{"n":18}])");

  auto inserted = call("execute", {{"db", "sqlite:kivo.db"},
                                   {"query", "INSERT INTO brands (name, sort_order) VALUES ($1, $2)"},
                                   {"values", Json::array({"Nokia", 10})}});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  // The reply is the number of changed rows, then the new row id: one row, and id 10 because the
  // seed brands take ids 1 to 9.
  EXPECT_EQ(inserted->dump(), "[1,10]");

  auto closed = call("close", {{"db", "sqlite:kivo.db"}});
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(*closed, true);
  EXPECT_EQ(registry->find("sqlite:kivo.db"), nullptr);
}

TEST_F(Plugin, MigrationsApplyOnlyToTheirOwnUrl) {
  auto loaded = call("load", {{"db", "sqlite:scratch.db"}});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Zero entries means that not even the `kivo_migrations` table was created for this URL.
  auto rows = call("select", {{"db", "sqlite:scratch.db"}, {"query", "SELECT COUNT(*) AS n FROM sqlite_master"}});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->dump(), R"([{"n":0}])");
}

TEST_F(Plugin, ArgumentsAreChecked) {
  struct Case {
    const char* command;
    Json args;
    const char* message;
  };
  // No database is loaded while these run. The `lane` case therefore also shows the order of
  // checks: a wrongly typed argument is reported ahead of "not loaded".
  const std::vector<Case> cases = {
      {"load", Json::object(), "invalid args `db` for command `load`: command load missing required key db"},
      {"load", {{"db", 5}}, "invalid args `db` for command `load`: invalid type: number, expected a string"},
      {"select",
       {{"db", "sqlite:kivo.db"}},
       "invalid args `query` for command `select`: command select missing required key query"},
      {"execute",
       {{"db", "sqlite:kivo.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string, expected a sequence"},
      {"select", {{"db", "sqlite:kivo.db"}, {"query", "SELECT 1"}}, "database sqlite:kivo.db not loaded"},
      {"close", {{"db", 1}}, "invalid args `db` for command `close`: invalid type: number, expected a string"},
      {"select",
       {{"db", "sqlite:kivo.db"}, {"query", "SELECT 1"}, {"lane", 3}},
       "invalid args `lane` for command `select`: invalid type: number, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.message);
  }
  // Values may be left out or null.
  ASSERT_TRUE(call("load", {{"db", "sqlite:kivo.db"}}).ok());
  EXPECT_TRUE(call("select", {{"db", "sqlite:kivo.db"}, {"query", "SELECT 1 AS one"}, {"values", nullptr}}).ok());
  EXPECT_TRUE(call("select", {{"db", "sqlite:kivo.db"}, {"query", "SELECT 1 AS one"}, {"lane", "till"}}).ok());
}

TEST_F(Plugin, DeclinesCommandsItDoesNotHave) {
  shell::Call message{"plugin:sql|vacuum", Json::object(), shell::Responder([](util::Result<Json>) {})};
  // Declining is told by the return value alone, so the responder can ignore its answer.
  EXPECT_FALSE(plugin->handle(app, "vacuum", message));
}

}  // namespace
