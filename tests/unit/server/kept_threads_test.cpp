// Threads that could not be joined where they ended (the last owner of their loop or pool let go
// of it on the thread itself) are joined when the process exits, before OpenSSL's exit handler:
// one that ended after it would leave the state a handshake gave it unfreed, and one still running
// could use what the handler has freed.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "server/http/kept_threads.h"

namespace {

using namespace std::chrono_literals;

// Static: a kept thread may outlive the test that kept it.
std::atomic<bool> first_ended{false};
std::atomic<bool> earlier_ended{false};
std::atomic<bool> later_ended{false};

std::thread uses_openssl_then_sleeps(std::atomic<bool>& ended) {
  return std::thread([&ended] {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);  // gives this thread a random generator of its own
    std::this_thread::sleep_for(300ms);
    ended = true;
  });
}

TEST(KeptThreads, AreJoinedAtExitBeforeOpenSslCleansUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OPENSSL_init_ssl(0, nullptr);
        OPENSSL_atexit([] {
          if (!first_ended) {
            std::fputs("OpenSSL cleaned up while a kept thread still ran\n", stderr);
            std::_Exit(3);
          }
        });
        server::http::keep_until_it_ends(uses_openssl_then_sleeps(first_ended));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(KeptThreads, KeepingAnotherJoinsTheOneKeptBefore) {
  server::http::keep_until_it_ends(uses_openssl_then_sleeps(earlier_ended));
  server::http::keep_until_it_ends(uses_openssl_then_sleeps(later_ended));
  EXPECT_TRUE(earlier_ended);
}

}  // namespace
