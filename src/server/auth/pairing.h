// The one pending pairing invite: a six-digit PIN that a phone trades for a device token.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace server::auth {

// How long an invite stays good, counted on the monotonic clock.
inline constexpr std::chrono::seconds kInviteLifetime{300};

// Wrong PINs an invite survives; the next wrong one cancels it.
inline constexpr std::uint8_t kWrongPinsTolerated = 4;

struct Invite {
  std::string code;  // six decimal digits, leading zeros kept
  std::chrono::steady_clock::time_point issued_at;
  std::uint8_t attempts = 0;  // wrong PINs received for this invite
};

// Why a received PIN was refused. The kind's name goes to the log, the message to the phone.
struct PairError {
  enum class Kind { NoInvite, Expired, WrongPin, TooManyAttempts };
  Kind kind;

  // "NoInvite", "Expired", ...: safe for log lines, never carries the PIN.
  std::string_view kind_name() const;
  // The text the pairing route answers with.
  std::string_view message() const;

  bool operator==(const PairError&) const = default;
};

// What `issue` hands to the desktop: the PIN to show and how long it lives.
struct IssuedPin {
  std::string code;
  std::chrono::seconds lifetime;
};

// Whether a draw v is kept, given its product v × 1 000 000: only while the product's low 32 bits
// are at most 4 095 999 999, so that every number 0 to 999 999 is equally likely.
bool keeps_draw(std::uint64_t product);

// Draws a PIN from `next_u32`, skipping the draws `keeps_draw` refuses; the PIN is the high
// 32 bits of v × 1 000 000, written with six digits.
std::string draw_pin(const std::function<std::uint32_t()>& next_u32);

// At most one invite waits at a time. `issue`, `consume` and `clear` each hold the mutex only
// for their own work; where the server's running lock is needed as well, that one comes first.
class PairingState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using RandomSource = std::function<std::uint32_t()>;

  // The steady clock and the operating system's cryptographic generator.
  PairingState();
  // For tests: a clock to move by hand and a fixed sequence of draws.
  PairingState(Clock clock, RandomSource random);

  PairingState(const PairingState&) = delete;
  PairingState& operator=(const PairingState&) = delete;

  // Replaces any pending invite with a fresh PIN, issued now, with no wrong attempts.
  IssuedPin issue();

  // Tests a received PIN. Empty on success (the invite is spent); otherwise why it was refused.
  // Expiry is only noticed here: no timer removes an old invite.
  [[nodiscard]] std::optional<PairError> consume(std::string_view pin);

  // Drops the pending invite, if any.
  void clear();

  // Whether an invite is pending, expired or not.
  bool pending() const;

 private:
  Clock clock_;
  RandomSource random_;
  mutable std::mutex mutex_;
  std::optional<Invite> invite_;  // guarded by mutex_
};

// Equal-length texts are compared over every byte, so the time taken does not tell where they
// differ; texts of different length are simply different.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace server::auth
