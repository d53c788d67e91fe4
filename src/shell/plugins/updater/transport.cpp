/*
 * Downloads over https into memory with libcurl, under a size limit and several time limits. fetch
 * sets up one transfer and blocks until it ends, while curl hands each piece of the body to a
 * Receiver on fetch's stack, which judges the status and size, stores the bytes and reports
 * progress. When the Receiver stops a transfer, curl sees only a failed write, so fetch looks for
 * the real reason before curl's own error. fetch_manifest tries the endpoints in order on top of
 * this and returns the first answer that parses as JSON.
 */
#include "shell/plugins/updater/transport.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace shell::updater {

namespace {

// The global setup must come before the first easy handle; call_once makes concurrent first
// downloads wait for it.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// A progress report per chunk of the network would flood the page on a fast line: reports are
// gathered until this many bytes or this much time have passed since the last one.
constexpr std::uint64_t kReportBytes = 64 * 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(100);

// The state of one transfer. `easy` and `events` are borrowed and must outlive it, and `body`
// never grows beyond `limit`.
struct Receiver {
  CURL* easy = nullptr;
  std::size_t limit = 0;
  const DownloadEvents* events = nullptr;
  std::string body;
  bool started = false;
  std::optional<std::string> refusal;  // why the write side stopped the transfer
  std::uint64_t unreported = 0;
  std::chrono::steady_clock::time_point last_report{};

  // Runs once per transfer, at the first accepted piece of body or after an empty one. A length of
  // -1 means that none was announced; the started event then carries no length. An announced
  // length over the limit is refused before that event is sent.
  void start() {
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > limit) {
      refusal =
          "the answer announces " + std::to_string(length) + " bytes, more than the " + std::to_string(limit) + " allowed";
      return;
    }
    if (events && events->started) {
      events->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    last_report = std::chrono::steady_clock::now();
  }

  // Reports the bytes since the last report, not a total, so the reports of a completed transfer
  // add up to the body's size. Pieces of 16 KiB arriving quickly are reported at the fourth, as
  // 65536; `force` sends the remainder at the end.
  void report(bool force) {
    if (unreported == 0 || !events || !events->progress) return;
    auto now = std::chrono::steady_clock::now();
    if (force || unreported >= kReportBytes || now - last_report >= kReportInterval) {
      events->progress(unreported);
      unreported = 0;
      last_report = now;
    }
  }

  bool take(const char* data, std::size_t size) {
    if (!started) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) return false;  // the status is reported after the transfer
      start();
      if (refusal) return false;
    }
    // Written as a subtraction so that no sum can overflow; it cannot wrap, since the body never
    // exceeds the limit. With a limit of 100 and 90 bytes held, a piece of 11 is refused and one
    // of 10 fits. This also bounds answers that announced no length.
    if (size > limit - body.size()) {
      refusal = "the answer is longer than the " + std::to_string(limit) + " bytes allowed";
      return false;
    }
    body.append(data, size);
    unreported += size;
    report(false);
    return true;
  }
};

// curl takes a return value other than the size it passed as a failed write and ends the transfer,
// so 0 stops it on a refusal.
std::size_t write_body(char* data, std::size_t one, std::size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  std::size_t size = one * count;
  return receiver->take(data, size) ? size : 0;
}

}  // namespace

util::Result<std::string> fetch(const std::string& url, const Transport& transport, std::size_t limit, long timeout_ms,
                                const DownloadEvents* events) {
  ensure_curl();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return util::fail(url + ": the HTTP client could not be started");
  Receiver receiver;
  receiver.easy = easy.get();
  receiver.limit = limit;
  receiver.events = events;
  char error_buffer[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have their own protocol list; this one keeps a followed redirect from leaving https.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.extra_ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, transport.extra_ca_file.c_str());
  // Keeps curl from using signals for its timeouts, which would be process-wide in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, transport.connect_timeout_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Less than one byte per second for `stall_seconds` ends the transfer, so a dead connection need
  // not wait for the overall timeout.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, transport.stall_seconds);
  curl_easy_setopt(e, CURLOPT_USERAGENT, transport.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &receiver);

  CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // The order matters: a refusal or a bad status also makes curl report a write error, which would
  // hide the cause. A status of 0 means no HTTP answer came, and curl's error then explains why.
  if (receiver.refusal) return util::fail(url + ": " + *receiver.refusal);
  if (status != 0 && (status < 200 || status > 299)) {
    return util::fail(url + " answered with HTTP status " + std::to_string(status));
  }
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return util::fail(url + ": " + detail);
  }
  if (!receiver.started) {
    receiver.start();  // an empty body: no write ever came
    if (receiver.refusal) return util::fail(url + ": " + *receiver.refusal);
  }
  receiver.report(true);
  if (events && events->finished) events->finished();
  // The explicit move is needed because a member of a local object is not moved implicitly;
  // without it the whole body would be copied.
  return std::move(receiver.body);
}

util::Result<nlohmann::json> fetch_manifest(const std::vector<std::string>& endpoints, const Transport& transport) {
  if (endpoints.empty()) return util::fail("no update endpoint is configured");
  std::string reasons;
  for (const auto& endpoint : endpoints) {
    auto body = fetch(endpoint, transport, kManifestLimit, transport.manifest_timeout_ms, nullptr);
    std::string reason;
    if (body) {
      // With exceptions turned off, bad JSON gives a discarded value and the next endpoint is
      // tried. Only the syntax is judged here: valid JSON with unsuitable fields is returned and
      // ends the search.
      auto manifest = nlohmann::json::parse(*body, nullptr, false);
      if (!manifest.is_discarded()) return manifest;
      reason = endpoint + ": the manifest is not valid JSON";
    } else {
      reason = body.error();
    }
    reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  return util::fail("no update endpoint answered with a manifest: " + reasons);
}

}  // namespace shell::updater
