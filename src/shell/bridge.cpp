#include "shell/bridge.h"

#include <string>

namespace shell::bridge {

util::Result<Message> read_message(std::string_view json_text) {
  Json posted = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (posted.is_discarded()) return util::fail("invalid bridge message: not JSON");
  if (!posted.is_object()) return util::fail("invalid bridge message: expected an object {cmd, args}");
  auto cmd = posted.find("cmd");
  if (cmd == posted.end() || !cmd->is_string()) return util::fail("invalid bridge message: `cmd` must be a text");
  Message message;
  message.cmd = cmd->get<std::string>();
  if (message.cmd.empty()) return util::fail("invalid bridge message: `cmd` is empty");
  auto args = posted.find("args");
  if (args != posted.end() && !args->is_null()) {
    if (!args->is_object()) return util::fail("invalid bridge message: `args` must be an object");
    message.args = std::move(*args);
  }
  return message;
}

std::string_view page_script() {
  // The wrapper and the channel functions live on the handler object itself, so nothing new is
  // named on window. That object is a script wrapper that WebKit recreates, bare, once the collector
  // has taken it; a symbol-keyed hidden property of window (a root) keeps this one alive.
  static constexpr std::string_view script = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const ipc = handlers && handlers.ipc;
  if (!ipc || Object.prototype.hasOwnProperty.call(ipc, "channel")) return;
  const post = ipc.postMessage.bind(ipc);
  const callbacks = new Map();
  let nextId = 1;
  const reason = (e) => (e !== null && typeof e === "object" && typeof e.message === "string") ? e.message : String(e);
  const hidden = (value) => ({ value, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, Symbol("bridge"), hidden(ipc));
  Object.defineProperties(ipc, {
    postMessage: hidden((message) => {
      try {
        return post(message).catch((e) => { throw reason(e); });
      } catch (e) {
        return Promise.reject(reason(e));
      }
    }),
    channel: hidden((callback) => {
      if (typeof callback !== "function") throw new TypeError("channel needs a function");
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    }),
    unchannel: hidden((id) => { callbacks.delete(id); }),
    __deliver: hidden((id, payload) => {
      const callback = callbacks.get(id);
      if (callback) callback(payload);
    }),
  });
})();)js";
  return script;
}

std::string delivery_script(std::uint32_t channel_id, const Json& payload) {
  // ASCII-only JSON is a valid script literal whatever the payload holds; text that is not UTF-8
  // is replaced rather than aborting the delivery.
  std::string literal = payload.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
  return "window.webkit.messageHandlers.ipc.__deliver(" + std::to_string(channel_id) + "," + literal + ");";
}

}  // namespace shell::bridge
