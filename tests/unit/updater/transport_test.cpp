/*
 * Runs the updater's fetching against a local HTTPS server whose answers are set by path.
 * fetch_manifest gets a list of endpoints and must return the first usable manifest, or one error
 * that gives the reason for each endpoint passed over. fetch gets a size limit and callbacks, and
 * both its result and the order of its events are checked. The fixture builds a new server, and a
 * Transport that trusts it, for each test, so hit counts start at zero. An answer must be set
 * before the fetch that asks for it.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater/transport.h"
#include "updater/https_server.h"

namespace shell::updater {
namespace {

using updater_test::Answer;
using updater_test::HttpsServer;

const std::string kGood = R"({"version": "2.0.7", "platforms": {}})";

class Endpoints : public ::testing::Test {
 protected:
  // Must stay above `transport`: members are initialised in the order they are declared, and the
  // lambda below reads the server's CA file.
  HttpsServer server;
  Transport transport = [this] {
    Transport t;
    t.extra_ca_file = server.ca_file();
    t.connect_timeout_ms = 3000;
    t.manifest_timeout_ms = 5000;
    return t;
  }();
};

TEST_F(Endpoints, FallBackToTheNextOnAnyUnusableAnswer) {
  server.answer("/good/surum/latest.json", {200, kGood});
  // Sends the good manifest under a 500, so a fetch that looked at the body alone would accept it.
  server.answer("/e500/surum/latest.json", {500, kGood});
  server.answer("/e404/surum/latest.json", {404, "{}"});
  server.answer("/garbage/surum/latest.json", {200, "<html>bakımdayız</html>"});
  server.answer("/truncated/surum/latest.json", {200, R"({"version": "2.0.7", )"});
  server.answer("/empty/surum/latest.json", {200, ""});
  // Two brackets around kManifestLimit spaces are valid JSON of 1048578 bytes, two over the limit,
  // so only the size can get them refused. This answer announces its length; the next one does
  // not, and is found too long only while it is read.
  server.answer("/big/surum/latest.json", {200, "[" + std::string(kManifestLimit, ' ') + "]"});
  server.answer("/bigchunks/surum/latest.json", {200, "[" + std::string(kManifestLimit, ' ') + "]", false});
  const std::string refused = updater_test::closed_port_url("/surum/latest.json");
  // Drops the five letters of "https" and puts "http" in front of the rest: same host, port and
  // path, without TLS.
  const std::string plain = "http" + server.url("/good/surum/latest.json").substr(5);

  struct Case {
    std::string first;
    std::string first_reason;  // a part of the reason it was passed over
  };
  // For the last two cases only the URL and the colon after it are compared; the wording that
  // follows is left open.
  const std::vector<Case> cases = {
      {server.url("/e500/surum/latest.json"), "answered with HTTP status 500"},
      {server.url("/e404/surum/latest.json"), "answered with HTTP status 404"},
      {server.url("/garbage/surum/latest.json"), "the manifest is not valid JSON"},
      {server.url("/truncated/surum/latest.json"), "the manifest is not valid JSON"},
      {server.url("/empty/surum/latest.json"), "the manifest is not valid JSON"},
      {server.url("/big/surum/latest.json"), "more than the 1048576 allowed"},
      {server.url("/bigchunks/surum/latest.json"), "longer than the 1048576 bytes allowed"},
      {refused, refused + ": "},
      {plain, plain + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The count grows from case to case, so each case compares with its own starting value.
    int before = server.hits("/good/surum/latest.json");
    auto manifest = fetch_manifest({c.first, server.url("/good/surum/latest.json")}, transport);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(*manifest, nlohmann::json::parse(kGood));
    EXPECT_EQ(server.hits("/good/surum/latest.json"), before + 1);

    // Asking the first endpoint alone brings out its reason, which the good second one hides. It
    // also decides the plain HTTP case: that URL has the good path, so serving it would have given
    // the same manifest and the same hit count above.
    auto alone = fetch_manifest({c.first}, transport);
    ASSERT_FALSE(alone.ok());
    EXPECT_NE(alone.error().find(c.first_reason), std::string::npos) << alone.error();
    EXPECT_TRUE(alone.error().starts_with("no update endpoint answered with a manifest: ")) << alone.error();
  }
}

TEST_F(Endpoints, StopAtTheFirstGoodOneAndReportEveryFailure) {
  server.answer("/a/surum/latest.json", {200, kGood});
  server.answer("/b/surum/latest.json", {200, kGood});
  auto manifest = fetch_manifest({server.url("/a/surum/latest.json"), server.url("/b/surum/latest.json")}, transport);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(server.hits("/a/surum/latest.json"), 1);
  EXPECT_EQ(server.hits("/b/surum/latest.json"), 0);

  server.answer("/c/surum/latest.json", {500, ""});
  auto none = fetch_manifest({server.url("/c/surum/latest.json"), server.url("/d/surum/latest.json")}, transport);
  // No answer was set for /d, and the server gives 404 for such a path. The reasons stand in the
  // order of the endpoints, joined by "; ".
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no update endpoint answered with a manifest: " + server.url("/c/surum/latest.json") +
                              " answered with HTTP status 500; " + server.url("/d/surum/latest.json") +
                              " answered with HTTP status 404");

  auto unconfigured = fetch_manifest({}, transport);
  ASSERT_FALSE(unconfigured.ok());
  EXPECT_EQ(unconfigured.error(), "no update endpoint is configured");
}

TEST_F(Endpoints, RefuseACertificateNobodyTrusts) {
  server.answer("/a/surum/latest.json", {200, kGood});
  // Differs from the fixture's transport only in the CA file, so the refusal comes from the
  // missing trust.
  Transport untrusting = transport;
  untrusting.extra_ca_file.clear();
  auto manifest = fetch_manifest({server.url("/a/surum/latest.json")}, untrusting);
  ASSERT_FALSE(manifest.ok());
  EXPECT_NE(manifest.error().find("certificate"), std::string::npos) << manifest.error();
}

struct Recorded {
  std::vector<std::string> events;  // "started 123", "started -", "progress", "finished"
  std::uint64_t received = 0;
  // The callbacks keep a pointer to this object, so it must outlive them and must not be moved
  // while a fetch runs.
  DownloadEvents sink() {
    DownloadEvents e;
    e.started = [this](std::optional<std::uint64_t> length) {
      events.push_back("started " + (length ? std::to_string(*length) : std::string("-")));
    };
    e.progress = [this](std::uint64_t chunk) {
      EXPECT_GT(chunk, 0u);
      // Neighbouring progress calls are stored as one event, because the number of chunks is not
      // fixed; `received` still adds up every chunk.
      if (events.empty() || events.back() != "progress") events.push_back("progress");
      received += chunk;
    };
    e.finished = [this] { events.push_back("finished"); };
    return e;
  }
};

TEST_F(Endpoints, ReportADownloadWithAndWithoutItsLength) {
  std::string archive(300 * 1024 + 7, '\0');
  // The bytes repeat only after 251 positions, so a lost or swapped chunk shows up in the
  // comparison unless it shifts the data by a multiple of 251.
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 31 % 251);
  server.answer("/with-length.tar.gz", {200, archive, true});
  server.answer("/chunked.tar.gz", {200, archive, false, 5000});
  server.answer("/empty.tar.gz", {200, "", true});
  server.answer("/empty-chunked.tar.gz", {200, "", false});

  struct Case {
    std::string path;
    std::string started;
    std::uint64_t size;
  };
  const std::vector<Case> cases = {
      {"/with-length.tar.gz", "started " + std::to_string(archive.size()), archive.size()},
      {"/chunked.tar.gz", "started -", archive.size()},
      {"/empty.tar.gz", "started 0", 0},
      {"/empty-chunked.tar.gz", "started -", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Recorded recorded;
    auto events = recorded.sink();
    auto body = fetch(server.url(c.path), transport, kArchiveLimit, 10'000, &events);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->size(), c.size);
    EXPECT_TRUE(*body == archive.substr(0, c.size));
    EXPECT_EQ(recorded.received, c.size) << "the chunk lengths do not add up to the body";
    std::vector<std::string> expected = {c.started};
    // An empty body must bring no progress call at all, whether or not its length was announced.
    if (c.size > 0) expected.push_back("progress");
    expected.push_back("finished");
    EXPECT_EQ(recorded.events, expected);
  }
}

TEST_F(Endpoints, RefuseAnArchiveOverTheLimitOrAFailedAnswer) {
  std::string archive(200 * 1024, 'k');
  server.answer("/big.tar.gz", {200, archive, true});
  server.answer("/big-chunked.tar.gz", {200, archive, false});
  server.answer("/gone.tar.gz", {404, "yok"});
  struct Case {
    std::string path;
    std::string error;
    bool started;
  };
  // With a limit of 100000, the announced 204800 bytes are refused before any start is reported.
  // Without a length the download starts as "started -" and fails once the limit is passed.
  const std::vector<Case> cases = {
      {"/big.tar.gz", server.url("/big.tar.gz") + ": the answer announces 204800 bytes, more than the 100000 allowed",
       false},
      {"/big-chunked.tar.gz", server.url("/big-chunked.tar.gz") + ": the answer is longer than the 100000 bytes allowed",
       true},
      {"/gone.tar.gz", server.url("/gone.tar.gz") + " answered with HTTP status 404", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Recorded recorded;
    auto events = recorded.sink();
    auto body = fetch(server.url(c.path), transport, 100'000, 10'000, &events);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), c.error);
    EXPECT_EQ(!recorded.events.empty() && recorded.events.front() == "started -", c.started);
    EXPECT_TRUE(std::find(recorded.events.begin(), recorded.events.end(), "finished") == recorded.events.end())
        << "a failed download reported its end";
  }
}

}  // namespace
}  // namespace shell::updater
