/*
 * Tests the rules of a pairing PIN without a server: how it is drawn, how it is compared, and how
 * an invite ends. Fakes gives PairingState a clock and a generator under the test's control, so
 * expiry needs no waiting and the PINs are known beforehand. Most session rules are written as
 * scripts of steps, which play runs in order against one state, checking the outcome of each PIN
 * sent and whether an invite is pending after every step. The last test uses the real clock and
 * generator with several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/auth/pairing.h"

namespace server::auth {
namespace {

using namespace std::chrono_literals;
using Kind = PairError::Kind;

// A monotonic clock moved by hand and a generator that plays back given draws.
struct Fakes {
  // Only differences matter, since expiry is counted from the moment of issue; the scripts move it
  // forward from here.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  std::deque<std::uint32_t> draws;
  int draws_taken = 0;

  // Both functions hold a pointer to this object, so it must stay in place and outlive the state
  // it returns.
  std::unique_ptr<PairingState> state() {
    return std::make_unique<PairingState>([this] { return now; },
                                          [this] {
                                            if (draws.empty()) throw std::logic_error("no draw left");
                                            // Reading the front of an empty deque is undefined, so
                                            // a draw too many becomes an exception that fails the
                                            // test.
                                            ++draws_taken;
                                            auto v = draws.front();
                                            draws.pop_front();
                                            return v;
                                          });
  }
};

// Runs draw_pin alone, without a PairingState. The list must contain a draw that is kept, because
// rejected ones make draw_pin ask again; taken receives the number used.
std::string pin_of(std::vector<std::uint32_t> draws, int* taken = nullptr) {
  Fakes fakes;
  fakes.draws.assign(draws.begin(), draws.end());
  auto pin = draw_pin([&] {
    ++fakes.draws_taken;
    auto v = fakes.draws.front();
    fakes.draws.pop_front();
    return v;
  });
  if (taken) *taken = fakes.draws_taken;
  return pin;
}

TEST(PinDraw, BoundaryOfTheLowHalf) {
  struct Case {
    std::uint64_t high, low;
    bool kept;
  };
  // The high half of the product is the PIN, and the low half decides whether the draw counts.
  // Products are 1 000 000 apart, so any window of 4 096 000 000 holds exactly 4096 of them.
  // Keeping only low halves below that number therefore gives every PIN the same 4096 draws.
  const Case cases[] = {
      {0, 0, true},
      {12, 4'095'999'998u, true},
      {12, 4'095'999'999u, true},
      {12, 4'096'000'000u, false},
      {999'999, 4'096'000'001u, false},
      {0, 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) EXPECT_EQ(keeps_draw(c.high << 32 | c.low), c.kept) << c.high << ":" << c.low;
}

// Draw values and what v × 1 000 000 makes of them (worked out by hand: high and low 32 bits).
TEST(PinDraw, RejectsOnlyDrawsAboveTheFairBoundary) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> draws;
    std::string pin;
    // Shows that drawing stops at the first kept value: in the second case 4096 stays unused and
    // the count is 1.
    int taken;
  };
  const Case cases[] = {
      // 4096 × 10^6 = 0 × 2^32 + 4 096 000 000: the first rejected low half.
      {"low half 4 096 000 000 is rejected", {4096, 54374087}, "012659", 2},
      // 54 374 087 × 10^6 = 12 659 × 2^32 + 4 095 999 936, the largest low half a draw can make
      // that is not above 4 095 999 999 (every low half is a multiple of 64).
      {"low half 4 095 999 936 is kept", {54374087, 4096}, "012659", 1},
      {"same low half, other high half", {2738728647u}, "637659", 1},
      // 2^32 − 1 gives 999 999 with low half 4 293 967 296: rejected.
      {"largest draw is rejected", {0xFFFFFFFFu, 4294967097u}, "999999", 2},
      {"several rejections in a row", {4096, 0xFFFFFFFFu, 4096, 123456789}, "028744", 4},
  };
  for (const auto& c : cases) {
    int taken = 0;
    EXPECT_EQ(pin_of(c.draws, &taken), c.pin) << c.what;
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

TEST(PinDraw, KeepsLeadingZeros) {
  struct Case {
    std::uint32_t draw;
    std::string pin;
  };
  // 4295 × 10^6 is 32 704 above 2^32, so its high half is 1 and the PIN is 000001. 4 294 967 097
  // is 2^32 − 199, which gives 999 999 with low half 4 095 967 296, still just kept.
  const Case cases[] = {
      {0, "000000"},        {1, "000000"},         {4295, "000001"},        {429497, "000100"},
      {42949673, "010000"}, {123456789, "028744"}, {4294967097u, "999999"},
  };
  for (const auto& c : cases) {
    // A single draw is supplied, so each of these values has to be accepted at the first try.
    const auto pin = pin_of({c.draw});
    EXPECT_EQ(pin, c.pin) << c.draw;
    EXPECT_EQ(pin.size(), 6u) << c.draw;
  }
}

TEST(PinDraw, RealGeneratorGivesSixDigits) {
  // Built without arguments, so it uses its own clock and generator. The PINs are unpredictable
  // here, and only their form and lifetime can be checked.
  PairingState state;
  for (int i = 0; i < 200; ++i) {
    const auto issued = state.issue();
    ASSERT_EQ(issued.code.size(), 6u);
    for (char ch : issued.code) ASSERT_TRUE(ch >= '0' && ch <= '9') << issued.code;
    EXPECT_EQ(issued.lifetime, 300s);
  }
}

TEST(SameSecret, ComparesWholeTexts) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // The differences stand at the start, at the end and in the length, in both directions. The
  // literal with the zero byte is split because "\0345" would be read as the octal escape \034
  // followed by 5. That text differs from 012345 only in its third byte.
  const Case cases[] = {
      {"012345", "012345", true},
      {"012345", "012346", false},
      {"912345", "012345", false},
      {"012345", "01234", false},
      {"01234", "012345", false},
      {"012345", "0123456", false},
      {"", "", true},
      {"", "012345", false},
      {std::string("01\0"
                   "345",
                   6),
       "012345", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_secret(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// One step of a scripted session: optionally move the clock, then issue or send a PIN.
struct Step {
  enum { Issue, Send, Clear } action;
  std::string pin;  // for Send; "@" means the PIN last issued
  std::chrono::milliseconds advance{0};
  // Issue and Clear steps ignore this; they carry kOk only to fill the place.
  std::optional<Kind> expect;  // for Send: empty means success
  bool pending_after;
};

struct Script {
  const char* what;
  std::vector<std::uint32_t> draws;
  std::vector<Step> steps;
};

void play(const Script& script) {
  Fakes fakes;
  fakes.draws.assign(script.draws.begin(), script.draws.end());
  auto state = fakes.state();
  std::string last;
  int n = 0;
  for (const auto& step : script.steps) {
    ++n;
    // The clock moves before the action, so an advance of 300 s on a Send step means the PIN
    // arrives 300 s later.
    fakes.now += step.advance;
    if (step.action == Step::Issue) {
      last = state->issue().code;
    } else if (step.action == Step::Clear) {
      state->clear();
    } else {
      const auto outcome = state->consume(step.pin == "@" ? last : step.pin);
      if (step.expect) {
        // Leaves play but not the calling test: the rest of this script depends on the failed
        // step, while the other scripts still run.
        ASSERT_TRUE(outcome.has_value()) << script.what << ", step " << n << ": expected a refusal";
        EXPECT_EQ(outcome->kind, *step.expect) << script.what << ", step " << n << ": got " << outcome->kind_name();
      } else {
        EXPECT_FALSE(outcome.has_value()) << script.what << ", step " << n << ": refused with " << outcome->kind_name();
      }
    }
    // Checked after every step, because whether the invite survives a refusal is as much part of
    // the rules as the refusal itself.
    EXPECT_EQ(state->pending(), step.pending_after) << script.what << ", step " << n;
  }
}

constexpr auto kIssue = Step::Issue;
constexpr auto kSend = Step::Send;
constexpr auto kClear = Step::Clear;
constexpr std::optional<Kind> kOk = std::nullopt;

// Takes the first list by value, so the shared beginning can be used by several scripts without
// growing.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The PIN drawn from 123 456 789 is 028744, from 54 374 087 it is 012659.
TEST(PairingState, Sessions) {
  // One attempt short of the limit: the next PIN either succeeds or, as the fifth wrong one,
  // cancels the invite.
  const std::vector<Step> issued_and_four_wrong = {{kIssue, "", 0ms, kOk, true},
                                                   {kSend, "111111", 0ms, Kind::WrongPin, true},
                                                   {kSend, "222222", 0ms, Kind::WrongPin, true},
                                                   {kSend, "333333", 0ms, Kind::WrongPin, true},
                                                   {kSend, "444444", 0ms, Kind::WrongPin, true}};
  // Expiry is checked before the PIN: 100 s plus 200 s makes 300 s, and a wrong PIN then reads as
  // expired. PINs are compared as text, so 28744 without its zero is wrong. In the replacement
  // script the last PIN comes 549 s after the first issue but 299 s after the second, and follows
  // six wrong ones in all, so it succeeds only if both time and counter began anew.
  const Script scripts[] = {
      {"nothing issued", {}, {{kSend, "000000", 0ms, Kind::NoInvite, false}}},
      {"right PIN once, then spent",
       {123456789},
       {{kIssue, "", 0ms, kOk, true}, {kSend, "028744", 0ms, kOk, false}, {kSend, "028744", 0ms, Kind::NoInvite, false}}},
      {"four wrong then right", {123456789}, then(issued_and_four_wrong, {{kSend, "028744", 0ms, kOk, false}})},
      {"five wrong cancel the invite, a sixth finds none",
       {123456789},
       then(issued_and_four_wrong,
            {{kSend, "555555", 0ms, Kind::TooManyAttempts, false}, {kSend, "028744", 0ms, Kind::NoInvite, false}})},
      {"short, long, lettered and empty PINs use up attempts",
       {123456789},
       {{kIssue, "", 0ms, kOk, true},
        {kSend, "02874", 0ms, Kind::WrongPin, true},
        {kSend, "0287444", 0ms, Kind::WrongPin, true},
        {kSend, "02874a", 0ms, Kind::WrongPin, true},
        {kSend, "", 0ms, Kind::WrongPin, true},
        {kSend, "28744", 0ms, Kind::TooManyAttempts, false}}},
      {"299 s and a fraction still succeed",
       {123456789},
       {{kIssue, "", 0ms, kOk, true}, {kSend, "028744", 299999ms, kOk, false}}},
      {"at 300 s the invite expires and is removed",
       {123456789},
       {{kIssue, "", 0ms, kOk, true},
        {kSend, "028744", 300000ms, Kind::Expired, false},
        {kSend, "028744", 0ms, Kind::NoInvite, false}}},
      {"a wrong PIN after expiry still reads as expired",
       {123456789},
       {{kIssue, "", 0ms, kOk, true},
        {kSend, "111111", 100000ms, Kind::WrongPin, true},
        {kSend, "111111", 200000ms, Kind::Expired, false}}},
      {"a new issue replaces the PIN, the time and the counter",
       {123456789, 54374087},
       then(issued_and_four_wrong, {{kIssue, "", 250000ms, kOk, true},
                                    {kSend, "028744", 0ms, Kind::WrongPin, true},
                                    {kSend, "111111", 0ms, Kind::WrongPin, true},
                                    {kSend, "012659", 299000ms, kOk, false}})},
      {"clear drops the invite",
       {123456789},
       {{kIssue, "", 0ms, kOk, true}, {kClear, "", 0ms, kOk, false}, {kSend, "028744", 0ms, Kind::NoInvite, false}}},
      {"clear with nothing pending is harmless, issue works after it",
       {54374087},
       {{kClear, "", 0ms, kOk, false}, {kIssue, "", 0ms, kOk, true}, {kSend, "@", 0ms, kOk, false}}},
  };
  for (const auto& script : scripts) play(script);
}

TEST(PairingState, IssueGivesThePinAndItsLifetime) {
  Fakes fakes;
  // The first draw is rejected and the second kept, which shows that issue passes through the same
  // rejection rule as draw_pin and takes two draws for one PIN.
  fakes.draws = {4096, 54374087};
  auto state = fakes.state();
  const auto issued = state->issue();
  EXPECT_EQ(issued.code, "012659");
  EXPECT_EQ(issued.lifetime, std::chrono::seconds(300));
  EXPECT_EQ(fakes.draws_taken, 2);
}

TEST(PairError, KindsAndTexts) {
  struct Case {
    Kind kind;
    const char* name;
    const char* message;
  };
  // The messages are what the phone gets as the error text in its reply; the short names serve the
  // log and the failure messages of play.
  const Case cases[] = {
      {Kind::NoInvite, "NoInvite", "Aktif eslestirme yok. Bilgisayardan 'Yeni cihaz ekle' deyin."},
      {Kind::Expired, "Expired", "PIN suresi doldu. Bilgisayardan yeni PIN uretin."},
      {Kind::WrongPin, "WrongPin", "PIN hatali."},
      {Kind::TooManyAttempts, "TooManyAttempts", "Cok fazla hatali deneme. PIN iptal edildi, yenisini uretin."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairError{c.kind}.kind_name(), c.name);
    EXPECT_EQ(PairError{c.kind}.message(), c.message);
  }
}

// Racing right PINs: the invite is single-use, so exactly one wins.
TEST(PairingState, OnlyOneOfManySimultaneousRightPinsSucceeds) {
  PairingState state;
  // One state serves all rounds, and each issue brings a new invite after the last one was spent.
  for (int round = 0; round < 20; ++round) {
    const auto pin = state.issue().code;
    std::atomic<int> wins{0}, none{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        // All eight threads send the right PIN, so a loser must find the invite gone. Finding it
        // wrong or cancelled would be counted in neither total, and the sum would fall short of 8.
        const auto outcome = state.consume(pin);
        if (!outcome) ++wins;
        else if (outcome->kind == Kind::NoInvite) ++none;
      });
    }
    // The threads use variables of this round by reference, so they must end before the counts are
    // read and the round's variables go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(none.load(), 7);
  }
}

}  // namespace
}  // namespace server::auth
