/*
 * Builds the handler that finds a call's entry by name and has answer() run its body, at once or
 * in a spawned task.
 */
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/command_table.h"

namespace app {

namespace {

using shell::Json;

// Runs one body and sends its reply. A body that throws still answers, with the exception's text.
void answer(shell::App& app, const Body& body, shell::Call& call) {
  // Only a starting value: the body's reply or the exception's text replaces it.
  util::Result<Json> reply = util::fail("");
  try {
    const ArgReader reader(call.cmd, call.args);
    reply = body(app, reader);
  } catch (const std::exception& failure) {
    reply = util::fail(failure.what());
  }
  call.respond(std::move(reply));
}

}  // namespace

shell::CommandHandler command_table(std::vector<Entry> entries) {
  auto table = std::make_shared<std::unordered_map<std::string, Entry>>();
  for (auto& entry : entries) {
    std::string name = entry.name;
    // try_emplace leaves an existing entry alone, so the first one stays.
    table->try_emplace(std::move(name), std::move(entry));
  }
  return [table](shell::App& app, shell::Call& call) {
    const auto found = table->find(call.cmd);
    // Declining comes before the call is moved from, so the caller still holds it whole.
    if (found == table->end()) return false;
    const Entry& entry = found->second;
    if (entry.runs == Runs::Sync) {
      answer(app, entry.body, call);
      return true;
    }
    // The task may outlast this handler, so it shares ownership of the call and copies the body;
    // `app` is only referenced and must outlive it.
    auto owned = std::make_shared<shell::Call>(std::move(call));
    app.spawn([&app, body = entry.body, owned] { answer(app, body, *owned); });
    return true;
  };
}

}  // namespace app
