/*
 * Checks what an App keeps for its commands: shared state found by type, resources found by id and
 * type, hooks run at exit, and the folders derived from its identifier. Weak pointers show when
 * the application really lets go of an object.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace shell {
namespace {

using testing::call;
using testing::rejection;

struct ServerState {
  int port = 0;
};
struct OtherState {};

TEST(ManagedState, IsFoundByTypeAndTheFirstRegistrationStays) {
  App app;
  EXPECT_EQ(app.state<ServerState>(), nullptr);
  auto first = std::make_shared<ServerState>(ServerState{8443});
  app.manage(first);
  // Ignored, as the type is already registered: the lookup below must still give the first object.
  app.manage(std::make_shared<ServerState>(ServerState{9000}));
  ASSERT_NE(app.state<ServerState>(), nullptr);
  EXPECT_EQ(app.state<ServerState>().get(), first.get());
  EXPECT_EQ(app.state<OtherState>(), nullptr);
}

TEST(Resources, AreTypedAndClosedOnce) {
  App app;
  auto update = std::make_shared<ServerState>(ServerState{1});
  std::weak_ptr<ServerState> watch = update;
  // Moved in, so the application holds the only strong reference and `watch` can tell whether
  // closing frees the object.
  std::uint32_t a = app.add_resource(std::move(update));
  std::uint32_t b = app.add_resource(std::make_shared<OtherState>());
  EXPECT_GE(a, 1u);
  EXPECT_NE(a, b);
  ASSERT_NE(app.resource<ServerState>(a), nullptr);
  EXPECT_EQ(app.resource<ServerState>(a)->port, 1);
  EXPECT_EQ(app.resource<OtherState>(a), nullptr) << "a resource was handed out as another type";
  EXPECT_EQ(app.resource<ServerState>(999), nullptr);
  EXPECT_TRUE(app.close_resource(a));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(app.close_resource(a));
  // Ids are not reused, so a stale id held by a caller cannot reach a newer resource.
  std::uint32_t c = app.add_resource(std::make_shared<ServerState>());
  EXPECT_NE(c, a) << "a closed id was handed out again";
}

TEST(Resources, TheCloseCommandReadsItsId) {
  App app;
  std::uint32_t rid = app.add_resource(std::make_shared<ServerState>());
  struct Case {
    Json args;
    std::string expected;
  };
  // The order matters: the first case closes the resource, and the second relies on that to find
  // the same id invalid.
  const std::vector<Case> cases = {
      {Json{{"rid", rid}}, "resolved"},
      {Json{{"rid", rid}}, "resource id " + std::to_string(rid) + " is invalid"},  // already closed
      {Json{{"rid", 0}}, "resource id 0 is invalid"},
      {Json{{"rid", -4}}, "resource id -4 is invalid"},
      {Json::object(), "invalid args `rid` for command `close`: command close missing required key rid"},
      {Json{{"rid", "7"}}, "invalid args `rid` for command `close`: invalid type: string, expected an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = call(app, "plugin:resources|close", c.args)->only();
    EXPECT_EQ(reply.ok() ? "resolved" : reply.error(), c.expected);
  }
}

TEST(ExitHooks, RunOnceInOrder) {
  App app;
  std::vector<int> order;
  app.on_exit([&] { order.push_back(1); });
  // A hook that throws must not keep the later ones from running.
  app.on_exit([&] { throw std::runtime_error("a hook failed"); });
  app.on_exit([&] { order.push_back(3); });
  app.run_exit_hooks();
  // A second run adds nothing; if the hooks ran again the list would be 1, 3, 1, 3.
  app.run_exit_hooks();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(Folders, ComeFromHomeAndTheIdentifier) {
  // GLib caches the home folder on first use, so this test checks the layout under whatever it is.
  App app;
  app.impl().config.identifier = "riv.ovadadurav.azo";
  auto home = std::filesystem::path(g_get_home_dir());
  EXPECT_EQ(app.app_config_dir(), home / "Library" / "Application Support" / "riv.ovadadurav.azo");
  EXPECT_EQ(app.app_log_dir(), home / "Library" / "Logs" / "riv.ovadadurav.azo");
}

}  // namespace
}  // namespace shell
