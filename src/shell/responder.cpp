#include <atomic>

#include "shell/shell.h"

namespace shell {

struct Responder::State {
  std::atomic<bool> answered{false};
  Sink sink;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::operator()(util::Result<Json> reply) const {
  if (!state_ || state_->answered.exchange(true)) return;
  // Only the one thread that won the exchange gets here, so the sink can be taken without a lock;
  // taking it lets whatever it holds (the page's reply handle) go as soon as it has answered.
  Sink sink = std::move(state_->sink);
  state_->sink = nullptr;
  if (sink) sink(std::move(reply));
}

void Responder::resolve(Json value) const { (*this)(util::Result<Json>(std::move(value))); }

void Responder::reject(std::string message) const { (*this)(util::Result<Json>(util::fail(std::move(message)))); }

bool Responder::answered() const { return !state_ || state_->answered.load(); }

}  // namespace shell
