/*
 * Follows a call through `App::dispatch` to each place it can end. A bare name goes to the command
 * handler; a name of the form `plugin:name|command` must first pass the permission list and then
 * goes to a plug-in of that name. Refused, unknown, declined and throwing calls have different
 * rejection texts, which the page can tell apart. Recording plug-ins share their list of received
 * commands with the test, which shows how far a call got and not just how it was answered.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes.h"
#include "shell/permissions.h"

namespace shell {
namespace {

using testing::call;
using testing::rejection;

// A plug-in that answers one command, declines the rest, and remembers what reached it.
class RecordingPlugin final : public Plugin {
 public:
  RecordingPlugin(std::string name, std::string answers) : name_(std::move(name)), answers_(std::move(answers)) {}
  std::string_view name() const override { return name_; }
  // True means the call was answered through `respond`; false means nothing was sent and the
  // dispatcher still owes the reply.
  bool handle(App&, std::string_view command, Call& c) override {
    // Recorded before any decision, so a declined command shows up too.
    seen->push_back(std::string(command));
    if (command == "explode") throw std::runtime_error("boom");
    if (command != answers_) return false;
    c.respond.resolve(Json{{"from", name_}, {"args", c.args}});
    return true;
  }
  // Shared because the App takes ownership of the plug-in; a test copies this pointer first and
  // can read the list afterwards.
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();

 private:
  std::string name_;
  std::string answers_;
};

struct DispatchCase {
  std::string cmd;
  std::string expected;  // a rejection text, or "resolved"
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    auto log = std::make_unique<RecordingPlugin>("log", "log");
    // Has to come before the move, which leaves `log` null.
    log_seen = log->seen;
    app.add_plugin(std::move(log));
    // "message" is the command this plug-in could answer, and it is also one the permission list
    // refuses. A refusal therefore cannot be blamed on the plug-in.
    auto dialog = std::make_unique<RecordingPlugin>("dialog", "message");
    dialog_seen = dialog->seen;
    app.add_plugin(std::move(dialog));
    // Follows the same contract as a plug-in: true after replying, false for an unknown name,
    // which becomes "not found". An exception becomes a "failed" rejection carrying its `what()`
    // text.
    app.set_command_handler([](App&, Call& c) {
      if (c.cmd == "save_sale") {
        c.respond.resolve(42);
        return true;
      }
      if (c.cmd == "throws") throw std::runtime_error("disk gone");
      return false;
    });
  }
  App app;
  std::shared_ptr<std::vector<std::string>> log_seen;
  std::shared_ptr<std::vector<std::string>> dialog_seen;
};

TEST_F(DispatchTest, AnswersEveryKindOfNameWithItsOwnText) {
  // Permission is decided before existence: `plugin:nothing|here` gets the refusal, not "not
  // implemented". A name with the prefix but no bar, such as `plugin:log`, is refused as well and
  // does not fall through to the command handler.
  const std::vector<DispatchCase> cases = {
      {"save_sale", "resolved"},
      {"plugin:log|log", "resolved"},
      {"get_everything", "Command get_everything not found"},
      {"plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:nothing|here", "Command plugin:nothing|here not allowed by ACL"},
      {"plugin:log", "Command plugin:log not allowed by ACL"},
      {"plugin:", "Command plugin: not allowed by ACL"},
      // Granted, but no module of the shell implements them.
      {"plugin:menu|new", "Command plugin:menu|new not implemented"},
      {"plugin:tray|set_title", "Command plugin:tray|set_title not implemented"},
      {"plugin:window|scene_identifier", "Command plugin:window|scene_identifier not implemented"},
      {"plugin:sql|select", "Command plugin:sql|select not implemented"},
      {"throws", "Command throws failed: disk gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto box = call(app, c.cmd, Json{{"k", 1}});
    // Read straight after the call without turning the main loop, so the reply must already be
    // there. The count catches both a forgotten and a doubled answer.
    ASSERT_EQ(box->count(), 1u);
    auto reply = box->only();
    if (c.expected == "resolved") {
      EXPECT_TRUE(reply.ok()) << rejection(reply);
    } else {
      EXPECT_EQ(rejection(reply), c.expected);
    }
  }
}

TEST_F(DispatchTest, ThePermissionListIsAskedBeforeThePlugIn) {
  auto box = call(app, "plugin:dialog|message");
  EXPECT_EQ(rejection(box->only()), "Command plugin:dialog|message not allowed by ACL");
  // The text alone would not prove the order of the checks; the empty list does.
  EXPECT_TRUE(dialog_seen->empty()) << "a refused call reached the plug-in";
}

TEST_F(DispatchTest, AnAllowedCallReachesItsPlugInWithItsCommandAndArgs) {
  auto box = call(app, "plugin:log|log", Json{{"level", 3}, {"message", "x"}});
  auto reply = box->only();
  ASSERT_TRUE(reply.ok()) << rejection(reply);
  EXPECT_EQ(reply.value()["from"], "log");
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(reply.value()["args"], (Json{{"level", 3}, {"message", "x"}}));
  // The plug-in sees the part after the bar, so `plugin:log|log` arrives as "log".
  EXPECT_EQ(*log_seen, std::vector<std::string>{"log"});
}

TEST_F(DispatchTest, APlugInThatDeclinesGetsTheNotImplementedAnswer) {
  // "plugin:dialog|open" is granted; this dialog plug-in only knows "message".
  auto box = call(app, "plugin:dialog|open");
  EXPECT_EQ(rejection(box->only()), "Command plugin:dialog|open not implemented");
  // The command was passed on and declined, which separates this case from one where no plug-in
  // was asked.
  EXPECT_EQ(*dialog_seen, std::vector<std::string>{"open"});
}

// With no command handler set, a bare name must still get a reply and not a call into an empty
// function.
TEST(DispatchWithoutHandler, EveryBareNameIsNotFound) {
  App app;
  auto box = call(app, "data_folder_path");
  EXPECT_EQ(rejection(box->only()), "Command data_folder_path not found");
}

// Both plug-ins could answer "log", so the empty list of the second shows that dispatch stops at
// the first match.
TEST(DispatchPluginOrder, TheFirstPlugInOfANameAnswers) {
  App app;
  app.add_plugin(std::make_unique<RecordingPlugin>("log", "log"));
  auto second = std::make_unique<RecordingPlugin>("log", "log");
  auto second_seen = second->seen;
  app.add_plugin(std::move(second));
  auto box = call(app, "plugin:log|log");
  EXPECT_TRUE(box->only().ok());
  EXPECT_TRUE(second_seen->empty());
}

}  // namespace
}  // namespace shell
