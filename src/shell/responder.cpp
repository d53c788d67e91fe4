#include <atomic>

#include "shell/shell.h"

namespace shell {

struct Responder::State {
  std::atomic<bool> answered{false};
  Sink sink;
  TextSink text_sink;
};

Responder::Responder(Sink sink, TextSink text_sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->text_sink = std::move(text_sink);
}

void Responder::operator()(util::Result<Json> reply) const {
  if (!state_ || state_->answered.exchange(true)) return;
  // Only the one thread that won the exchange gets here, so the sink can be taken without a lock;
  // taking it lets whatever it holds (the page's reply handle) go as soon as it has answered.
  Sink sink = std::move(state_->sink);
  state_->sink = nullptr;
  state_->text_sink = nullptr;
  if (sink) sink(std::move(reply));
}

void Responder::resolve_text(std::string json_text) const {
  if (!state_ || state_->answered.exchange(true)) return;
  TextSink text_sink = std::move(state_->text_sink);
  Sink sink = std::move(state_->sink);
  state_->text_sink = nullptr;
  state_->sink = nullptr;
  if (text_sink) {
    text_sink(std::move(json_text));
  } else if (sink) {
    Json value = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
      sink(util::fail("the reply is not JSON"));
    } else {
      sink(std::move(value));
    }
  }
}

void Responder::resolve(Json value) const { (*this)(util::Result<Json>(std::move(value))); }

void Responder::reject(std::string message) const { (*this)(util::Result<Json>(util::fail(std::move(message)))); }

bool Responder::answered() const { return !state_ || state_->answered.load(); }

}  // namespace shell
