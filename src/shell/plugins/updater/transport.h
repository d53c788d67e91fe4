// HTTPS requests of the updater: the manifest from the endpoints, the archive from its URL.
// Certificates are always verified, only https is spoken (redirects included), and every request
// has bounded connect and total times and a bounded answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace shell::updater {

struct Transport {
  // A CA certificate file trusted beside the system's (tests serve from a certificate of their
  // own); empty for the system's store alone.
  std::string extra_ca_file;
  std::string user_agent = "kivo-zaduva-updater";
  long connect_timeout_ms = 15'000;
  long manifest_timeout_ms = 30'000;
  // The archive may be large on a slow shop line: bounded in total, and dropped when it stalls.
  long archive_timeout_ms = 30 * 60'000;
  long stall_seconds = 60;
};

inline constexpr std::size_t kManifestLimit = 1 << 20;      // 1 MiB
inline constexpr std::size_t kArchiveLimit = 512ull << 20;  // 512 MiB

// What a download reports while it runs, on the downloading thread.
struct DownloadEvents {
  // Once, when the answer's body begins (or when an empty body is complete): the announced total
  // size, or nothing when the server sends none.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // The bytes received since the last report; the reports add up to the body's size.
  std::function<void(std::uint64_t chunk_length)> progress;
  // Once, after the whole body has arrived.
  std::function<void()> finished;
};

// The body of a successful (2xx) answer to a GET of `url`, at most `limit` bytes. Fails with a
// message naming the URL for a transport error, a non-2xx answer or a body over the limit.
// `events` may be null.
util::Result<std::string> fetch(const std::string& url, const Transport& transport, std::size_t limit, long timeout_ms,
                                const DownloadEvents* events);

// The first manifest that one of `endpoints`, tried in order, answers: an endpoint that fails to
// answer, answers with a non-2xx status, sends more than kManifestLimit bytes or sends something
// that is not JSON is passed over for the next. Fails with every endpoint's reason when none
// answered.
util::Result<nlohmann::json> fetch_manifest(const std::vector<std::string>& endpoints, const Transport& transport);

}  // namespace shell::updater
