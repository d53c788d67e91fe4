/*
 * Issues six-digit PINs and checks received ones against the single pending invite. A PIN is drawn
 * by rejection sampling and stored with its issue time; a received PIN then meets three tests in
 * order: is there an invite, is it still young enough, does the text match. Success, expiry and
 * one wrong PIN too many each remove the invite, after which further attempts get NoInvite until a
 * new one is issued.
 */
#include "server/auth/pairing.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace server::auth {

namespace {

// OpenSSL keeps a generator per thread and reseeds it from the operating system by itself.
std::uint32_t os_random_u32() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Thrown through draw_pin and issue before the invite is replaced, so an earlier pending
    // invite survives the failure.
    throw std::runtime_error("Güvenli rastgele sayı üretilemedi; PIN oluşturulamadı.");
  }
  // Each byte is widened before its shift; otherwise it would be promoted to signed int, and a
  // high byte of 0x80 or more shifted by 24 would not fit.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The largest low half of v × 1 000 000 that keeps the draw: 4 096 × 10^6 − 1. Under every high
// half the kept low halves then span exactly 4 096 steps of 10^6, so each of the 10^6 PINs comes
// from exactly 4 096 values of v.
constexpr std::uint32_t kLastFairLowHalf = 4'095'999'999u;

}  // namespace

std::string_view PairError::kind_name() const {
  switch (kind) {
    case Kind::NoInvite: return "NoInvite";
    case Kind::Expired: return "Expired";
    case Kind::WrongPin: return "WrongPin";
    case Kind::TooManyAttempts: return "TooManyAttempts";
  }
  return "Unknown";
}

std::string_view PairError::message() const {
  switch (kind) {
    case Kind::NoInvite: return "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin.";
    case Kind::Expired: return "PIN suresi doldu. Bilgisayardan yeni PIN uretin.";
    case Kind::WrongPin: return "PIN hatali.";
    case Kind::TooManyAttempts: return "Cok fazla hatali deneme. PIN iptal edildi, yenisini uretin.";
  }
  return "PIN hatali.";
}

// The cast keeps the low 32 bits. For v = 4295 the product is 4 295 000 000, whose low half is 32
// 704: kept, and the high half gives PIN 000001. For v = 4294 the low half is 4 294 000 000:
// refused.
bool keeps_draw(std::uint64_t product) { return static_cast<std::uint32_t>(product) <= kLastFairLowHalf; }

std::string draw_pin(const std::function<std::uint32_t()>& next_u32) {
  std::uint64_t product = 0;
  do {
    // Widening first keeps the full product; a 32-bit multiplication would lose the high half that
    // becomes the PIN.
    product = static_cast<std::uint64_t>(next_u32()) * 1'000'000u;
  } while (!keeps_draw(product));
  char digits[8];
  // As v is below 2^32, the high half is at most 999 999, so six digits and the NUL fit the
  // buffer.
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(product >> 32));
  return digits;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PairingState::PairingState() : PairingState(std::chrono::steady_clock::now, os_random_u32) {}

PairingState::PairingState(Clock clock, RandomSource random) : clock_(std::move(clock)), random_(std::move(random)) {}

IssuedPin PairingState::issue() {
  // The draw may loop on rejections; keep it outside the lock.
  std::string code = draw_pin(random_);
  {
    const std::lock_guard lock(mutex_);
    // The code is copied because the return below moves the local string out. Reading it back from
    // invite_ there would happen without the lock.
    invite_ = Invite{code, clock_(), 0};
  }
  return IssuedPin{std::move(code), kInviteLifetime};
}

std::optional<PairError> PairingState::consume(std::string_view pin) {
  const std::lock_guard lock(mutex_);
  if (!invite_) return PairError{PairError::Kind::NoInvite};
  // The cast drops fractions: an age of 299.9 s counts as 299 and still passes, while 300 s is
  // expired.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_() - invite_->issued_at);
  if (age >= kInviteLifetime) {
    invite_.reset();
    return PairError{PairError::Kind::Expired};
  }
  // The mutex is held from the first test to this reset, so two simultaneous requests with the
  // right PIN cannot both succeed.
  if (same_secret(pin, invite_->code)) {
    invite_.reset();
    return std::nullopt;
  }
  // Wrong PINs one to four leave the count at 4 or less and get WrongPin; the fifth makes it 5 and
  // cancels the invite.
  if (++invite_->attempts > kWrongPinsTolerated) {
    invite_.reset();
    return PairError{PairError::Kind::TooManyAttempts};
  }
  return PairError{PairError::Kind::WrongPin};
}

void PairingState::clear() {
  const std::lock_guard lock(mutex_);
  invite_.reset();
}

bool PairingState::pending() const {
  const std::lock_guard lock(mutex_);
  return invite_.has_value();
}

}  // namespace server::auth
