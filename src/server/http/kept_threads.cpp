#include "server/http/kept_threads.h"

#include <openssl/ssl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace server::http {
namespace {

class KeptThreads {
 public:
  // OpenSSL registers its exit handler when its TLS library is first initialised. Initialising it
  // here, before this object is complete, registers this object's end after it, so that it runs first.
  KeptThreads() { OPENSSL_init_ssl(0, nullptr); }
  ~KeptThreads() { join(take_all()); }
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  void keep(std::thread thread) {
    // A thread kept earlier has long had nothing left to do, so joining it here is brief, and the
    // kept threads never pile up over a day of the server stopping and starting.
    auto earlier = take_all();
    {
      std::lock_guard lock(mutex_);
      threads_.push_back(std::move(thread));
    }
    join(std::move(earlier));
  }

 private:
  std::vector<std::thread> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(threads_, {});
  }
  static void join(std::vector<std::thread> threads) {
    for (auto& thread : threads) {
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
      if (thread.joinable()) thread.detach();  // only ever the thread running this very exit
    }
  }

  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace

void keep_until_it_ends(std::thread thread) {
  static KeptThreads kept;
  kept.keep(std::move(thread));
}

}  // namespace server::http
