/*
 * Keeps a table of the page's listeners and passes emitted events on to their channels. Listening
 * stores an event name with a channel and answers with a new id; emitting sends to the entries
 * with the same name; unlistening takes the entry out again by name and id. The table and the id
 * counter are shared by all calls and are touched only under the mutex.
 */
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "shell/plugin_args.h"
#include "shell/plugins/core/core.h"

namespace shell::core {

namespace {

struct Listener {
  std::string event;
  std::uint32_t id;
  std::uint32_t channel;
};

// Narrows a required integer to 32 bits. The range is checked before the cast because the cast
// would wrap: 4294967296 would turn into 0 and -1 into 4294967295, each a valid-looking id.
util::Result<std::uint32_t> read_id(const args::Reader& reader, std::string_view key) {
  auto value = reader.integer(key);
  if (!value) return util::fail(value.error());
  if (*value < 0 || *value > UINT32_MAX) return util::fail(reader.invalid(key, "out of range"));
  return static_cast<std::uint32_t>(*value);
}

// Events between the page and itself: listeners are the page's channels, keyed by event name.
class EventModule final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    args::Reader reader(command, call.args);
    if (command == "listen") {
      listen(reader, call.respond);
    } else if (command == "unlisten") {
      unlisten(reader, call.respond);
    } else if (command == "emit" || command == "emit_to") {
      emit(app, reader, call.args, call.respond);
    } else {
      return false;
    }
    return true;
  }

 private:
  void listen(const args::Reader& reader, const Responder& respond) {
    auto event = reader.text("event");
    if (!event) return respond.reject(event.error());
    auto channel = read_id(reader, "handler");
    if (!channel) return respond.reject(channel.error());
    std::lock_guard lock(mutex_);
    // The id is taken under the same lock as the insertion, so two concurrent calls cannot get the
    // same one. The first listener gets 1.
    std::uint32_t id = next_id_++;
    listeners_.push_back(Listener{*event, id, *channel});
    respond.resolve(id);
  }

  void unlisten(const args::Reader& reader, const Responder& respond) {
    auto event = reader.text("event");
    if (!event) return respond.reject(event.error());
    auto id = read_id(reader, "eventId");
    if (!id) return respond.reject(id.error());
    std::lock_guard lock(mutex_);
    // Name and id must both match: id 3 registered for "a" stays when the call names "b" with 3.
    // Finding nothing to erase still resolves with null, so a repeated unlisten succeeds.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
    respond.resolve(nullptr);
  }

  void emit(App& app, const args::Reader& reader, const Json& payload, const Responder& respond) {
    auto event = reader.text("event");
    if (!event) return respond.reject(event.error());
    // The const operator[] needs an existing key, hence the contains test. An event emitted
    // without a payload reaches its listeners with null.
    Json data = payload.contains("payload") ? payload["payload"] : Json(nullptr);
    // Matches are copied so that the lock is released before app.emit runs; the mutex is not
    // recursive, and sending under it could deadlock if delivery led back into this module. A
    // listener removed after the copy can still get this event.
    std::vector<Listener> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& listener : listeners_) {
        if (listener.event == *event) targets.push_back(listener);
      }
    }
    for (const auto& listener : targets) {
      app.emit(listener.channel, Json{{"event", listener.event}, {"id", listener.id}, {"payload", data}});
    }
    respond.resolve(nullptr);
  }

  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_event_module() { return std::make_unique<EventModule>(); }

}  // namespace shell::core
