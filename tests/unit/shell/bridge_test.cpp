/*
 * Tests both directions of the bridge between page and shell. The C++ side parses a posted text
 * into a command and its arguments, checked against a table of strings. The page side runs in a
 * real JavaScriptCore context: a fake message handler is installed first, the page script is
 * evaluated over it, and callbacks push what they receive into the global `seen` array. The tests
 * then read that array back as JSON, so the two languages meet only in text.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>

#include "shell/bridge.h"

namespace shell {
namespace {

TEST(BridgeMessage, ReadsCmdAndArgs) {
  struct Case {
    std::string posted;
    std::string expected;  // "cmd <args>" or the failure
  };
  // Missing and null `args` both become an empty object, while an array or a text is refused.
  // Unknown members such as `extra` are dropped without an error.
  const std::vector<Case> cases = {
      {R"({"cmd":"save_sale","args":{"args":{"phoneId":1}}})", R"(save_sale {"args":{"phoneId":1}})"},
      {R"({"cmd":"data_folder_path"})", "data_folder_path {}"},
      {R"({"cmd":"data_folder_path","args":null})", "data_folder_path {}"},
      {R"({"cmd":"plugin:sql|select","args":{"db":"sqlite:kivo.db","values":[1,"a"]},"extra":true})",
       R"(plugin:sql|select {"db":"sqlite:kivo.db","values":[1,"a"]})"},
      {R"({"cmd":"x","args":[1,2]})", "invalid bridge message: `args` must be an object"},
      {R"({"cmd":"x","args":"a"})", "invalid bridge message: `args` must be an object"},
      {R"({"args":{}})", "invalid bridge message: `cmd` must be a text"},
      {R"({"cmd":7})", "invalid bridge message: `cmd` must be a text"},
      {R"({"cmd":""})", "invalid bridge message: `cmd` is empty"},
      {R"("save_sale")", "invalid bridge message: expected an object {cmd, args}"},
      {"", "invalid bridge message: not JSON"},
      {"{\"cmd\":", "invalid bridge message: not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.posted);
    auto message = bridge::read_message(c.posted);
    // Success and failure are flattened into one string so a single table covers both. `dump()`
    // without an indent writes no spaces, so the expected arguments must be compact too.
    EXPECT_EQ(message.ok() ? message->cmd + " " + message->args.dump() : message.error(), c.expected);
  }
}

// One engine for the whole test program, never torn down: the engine's own shutdown calls into
// library code that the sanitizer build's copies interpose, which it then misreports.
JSCVirtualMachine* shared_engine() {
  // Built on the first call, so a run that filters out the page tests starts no engine.
  static JSCVirtualMachine* engine = jsc_virtual_machine_new();
  return engine;
}

// The page script run in a bare JavaScript engine, over a stand-in for WebKit's handler object.
class PageScript : public ::testing::Test {
 protected:
  PageScript() : context_(jsc_context_new_with_virtual_machine(shared_engine())) {
    // The fake picks its outcome by `cmd`: a rejected Error, a rejected plain string, a
    // synchronous throw, or an echo. `before` is computed before the assignment creates it, so the
    // list of global names lacks `before` itself.
    run(R"js(
      globalThis.window = globalThis;
      globalThis.seen = [];
      window.webkit = { messageHandlers: { ipc: { postMessage(message) {
        if (message.cmd === "refused") return Promise.reject(new Error("Command plugin:dialog|message not allowed by ACL"));
        if (message.cmd === "text") return Promise.reject("bare text");
        if (message.cmd === "uncloneable") throw new TypeError("The object can not be cloned.");
        return Promise.resolve({ echoed: message });
      } } } };
      globalThis.before = Object.getOwnPropertyNames(globalThis).sort().join(",");
    )js");
    // Must follow the snapshot above, or globals added by the page script would already be counted
    // as old ones.
    run(std::string(bridge::page_script()));
  }
  // Dropping the context discards its globals, so `seen` starts empty in the next test although
  // the engine is shared.
  ~PageScript() override { g_object_unref(context_); }

  // Runs `code`; the engine settles promises before it returns. Gives the value as JSON text.
  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      std::string text = jsc_exception_report(exception);
      // An exception stays pending on the context until cleared; left there, the next `run` would
      // report it again.
      jsc_context_clear_exception(context_);
      g_object_unref(value);
      return "<exception " + text + ">";
    }
    // A value without a JSON form, such as undefined, gives null here, and `g_free` accepts null.
    gchar* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
    return text;
  }
  // Two layers of JSON have to come off: for `[1]`, `run` gives the quoted text `"[1]"`, the inner
  // parse yields the string `[1]`, and the outer parse yields the array.
  Json seen_list() { return Json::parse(Json::parse(run("JSON.stringify(seen)")).get<std::string>()); }

  JSCContext* context_;
};

// "uncloneable" throws instead of returning a promise, yet `.then` is called on the result, so the
// wrapper must turn the throw into a rejection.
TEST_F(PageScript, RejectsWithTheBareMessageString) {
  run(R"js(
    const ipc = window.webkit.messageHandlers.ipc;
    for (const cmd of ["refused", "text", "uncloneable", "ok"]) {
      ipc.postMessage({ cmd, args: { a: 1 } }).then((v) => seen.push([cmd, "resolved", v]),
                                                    (e) => seen.push([cmd, typeof e, e]));
    }
  )js");
  // The promises settle in no fixed order.
  Json settled = seen_list();
  // Arrays compare element by element, so the command name in front decides the order: ok,
  // refused, text, uncloneable.
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled, Json::parse(R"([
    ["ok", "resolved", {"echoed": {"cmd": "ok", "args": {"a": 1}}}],
    ["refused", "string", "Command plugin:dialog|message not allowed by ACL"],
    ["text", "string", "bare text"],
    ["uncloneable", "string", "The object can not be cloned."]
  ])"));
}

TEST_F(PageScript, DeliversChannelPayloadsUntilUnregistered) {
  std::string first = run("window.webkit.messageHandlers.ipc.channel((p) => seen.push(['first', p]))");
  std::string second = run("window.webkit.messageHandlers.ipc.channel((p) => seen.push(['second', p]))");
  ASSERT_NE(first, second);
  auto id = [](const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text)); };
  run(bridge::delivery_script(id(first), Json{{"event", "Started"}, {"data", {{"contentLength", 2048}}}}));
  run(bridge::delivery_script(id(second), Json{{"event", "Progress"}, {"data", {{"chunkLength", 1024}}}}));
  // U+2028 and a closing script tag must arrive unchanged. C++ converts the escape here; in the
  // raw literal below it stays a JSON escape and the parser decodes it.
  run(bridge::delivery_script(id(first), Json("şğü \u2028 </script>")));
  run("window.webkit.messageHandlers.ipc.unchannel(" + first + ")");
  // A removed id and an id that was never handed out must both leave `seen` untouched.
  run(bridge::delivery_script(id(first), Json("after unchannel")));
  run(bridge::delivery_script(999, Json("never registered")));
  EXPECT_EQ(seen_list(), Json::parse(R"([
    ["first", {"event": "Started", "data": {"contentLength": 2048}}],
    ["second", {"event": "Progress", "data": {"chunkLength": 1024}}],
    ["first", "şğü \u2028 </script>"]
  ])"));
}

TEST_F(PageScript, PublishesNothingNewAndHidesItsHelpers) {
  EXPECT_EQ(run("Object.getOwnPropertyNames(globalThis).filter((n) => n !== 'before').sort().join(',') === before"),
            "true");
  // `postMessage` was enumerable on the fake, so the empty list shows that the wrapper is hidden
  // as well.
  EXPECT_EQ(run("Object.keys(window.webkit.messageHandlers.ipc)"), "[]") << "a helper is enumerable";
  EXPECT_EQ(run("typeof window.webkit.messageHandlers.ipc.channel"), "\"function\"");
  // `rfind` with position 0 is a prefix test: a callback that is not a function must throw.
  EXPECT_EQ(run("window.webkit.messageHandlers.ipc.channel(5)").rfind("<exception", 0), 0u);
}

TEST_F(PageScript, RunningTwiceWrapsOnce) {
  run(std::string(bridge::page_script()));
  run(R"js(window.webkit.messageHandlers.ipc.postMessage({ cmd: "refused" }).catch((e) => seen.push(e));)js");
  EXPECT_EQ(seen_list(), Json::parse(R"(["Command plugin:dialog|message not allowed by ACL"])"));
}

TEST(DeliveryScript, CarriesAnyPayloadAsAnAsciiLiteral) {
  // The byte 0xff is not valid UTF-8, and `dump()` throws on it by default, so the script builder
  // has to cope with such text.
  std::string script = bridge::delivery_script(12, Json{{"t", "ç\xff"}});
  EXPECT_EQ(script.rfind("window.webkit.messageHandlers.ipc.__deliver(12,", 0), 0u);
  // `unsigned char` matters: where plain char is signed, a byte above 0x7f would be negative and
  // pass the check.
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << script;
}

}  // namespace
}  // namespace shell
