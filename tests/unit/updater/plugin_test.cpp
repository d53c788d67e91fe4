/*
 * Runs the updater plugin inside an App against a test HTTPS server and a temporary install
 * folder. Commands go through App::dispatch as bridge calls: check reads a manifest and hands out
 * a `rid`, and download, install or download_and_install then use that id. The tests compare the
 * reply, the events emitted on the given channel and the files left in the folder. The fixture
 * publishes manifests and archives on the server, and a mutex guards the list of events that the
 * plugin's callback fills.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>

#include "shell/app_impl.h"
#include "shell/plugins/updater/updater.h"
#include "updater/https_server.h"
#include "updater/signing.h"
#include "updater/tar_builder.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using namespace updater_test;

struct Event {
  std::uint32_t channel;
  Json payload;
};

// Starts each test with version 2.0.6 configured and an old program and data file in the folder.
// Since no file is added by the archive, a clean install leaves exactly the same two names with
// new content.
class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(install.path() / "kivo-zaduva", "old program", 0755);
    write_file(install.path() / "data.txt", "old data");
    archive = make_tar_gz({file("kivo-zaduva", std::string(150 * 1024, 'n'), 0755), file("data.txt", "new data")});

    app.impl().config.version = "2.0.6";
    // Two endpoints are configured so that falling back from one to the next is part of each
    // check; publish() makes the first one fail.
    app.impl().config.updater.endpoints = {server.url("/bir/surum/latest.json"), server.url("/iki/surum/latest.json")};
    app.impl().config.updater.pubkey = key.public_base64();
    Options options;
    // Hands the plugin the test server's CA file, so that the https connection to it can be
    // verified.
    options.extra_ca_file = server.ca_file();
    options.install_dir = install.path();
    options.executable_name = "kivo-zaduva";
    options.emit = [this](std::uint32_t channel, const Json& payload) {
      // The callback and the test body share `events`, so both sides take the lock before touching
      // it.
      std::lock_guard lock(mutex);
      events.push_back({channel, payload});
    };
    // The plugin is initialized before it is handed over, because add_plugin takes it by move and
    // `plugin` is empty afterwards. A failed assertion here ends SetUp, and the test body does not
    // run.
    auto plugin = make_plugin(options);
    auto initialized = plugin->initialize(app);
    ASSERT_TRUE(initialized.ok()) << initialized.error();
    app.add_plugin(std::move(plugin));
  }

  // The signature is passed in rather than computed, so a test can announce one that does not fit
  // the archive. The archive is served as it stands in the fixture; a test that wants other bytes
  // must replace that answer after this call.
  void publish(const std::string& version, const std::string& signature, bool send_length = true) {
    Json manifest = {{"version", version},
                     {"notes", "Yeni kasa raporu."},
                     {"pub_date", "2026-01-05T10:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server.url("/dosya/kivo.tar.gz")}, {"signature", signature}}},
                       {"darwin-aarch64", {{"url", "https://example.invalid/mac.tar.gz"}, {"signature", "x"}}}}}};
    // The first endpoint always answers with an error here, so a check can succeed only by moving
    // on to the second.
    server.answer("/bir/surum/latest.json", {500, "bakım"});
    server.answer("/iki/surum/latest.json", {200, manifest.dump()});
    server.answer("/dosya/kivo.tar.gz", {200, archive, send_length});
  }

  // The reply to one bridge call, waiting for the runtime to answer.
  util::Result<Json> call(const std::string& cmd, Json args = Json::object()) {
    // The promise is shared with the responder, so an answer that comes after the timeout still
    // finds it alive although this function has returned.
    auto promise = std::make_shared<std::promise<util::Result<Json>>>();
    auto reply = promise->get_future();
    Call c;
    c.cmd = cmd;
    c.args = std::move(args);
    c.respond = Responder([promise](util::Result<Json> value) { promise->set_value(std::move(value)); });
    app.dispatch(std::move(c));
    // A command that never answers becomes an ordinary failure after 20 seconds instead of hanging
    // the test run.
    if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return util::fail("<no reply>");
    return reply.get();
  }

  // A reply that unexpectedly succeeds becomes "<resolved ...>" with its value, so it cannot match
  // an expected error and the mismatch shows what came back.
  std::string failure_of(const util::Result<Json>& reply) {
    return reply.ok() ? "<resolved " + reply.value().dump() + ">" : reply.error();
  }

  // Returns the `rid` of the offered update. A null reply, meaning nothing newer, is no object and
  // counts as a failure too; 0 is then returned, an id that the plugin rejects as invalid.
  std::uint32_t check_finds_update() {
    auto handle = call("plugin:updater|check");
    if (!handle.ok() || !handle->is_object()) {
      ADD_FAILURE() << failure_of(handle);
      return 0;
    }
    return handle->at("rid").get<std::uint32_t>();
  }

  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<Event> events_so_far() {
    std::lock_guard lock(mutex);
    return events;
  }

  HttpsServer server;
  SigningKey key = SigningKey::generate();
  TempDir install;
  App app;
  std::string archive;
  std::mutex mutex;
  std::vector<Event> events;
};

// The first two versions equal the running 2.0.6 and the last two rank below it. The signature is
// valid each time, so the null reply comes from the version alone.
TEST_F(UpdaterPlugin, CheckAnswersNothingForTheRunningOrAnOlderVersion) {
  for (std::string version : {"2.0.6", "v2.0.6", "2.0.5", "2.0.6-rc.2"}) {
    SCOPED_TRACE(version);
    publish(version, key.signature_base64(archive));
    auto reply = call("plugin:updater|check");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply->is_null()) << reply->dump();
  }
}

TEST_F(UpdaterPlugin, CheckAnswersTheHandleOfANewerVersion) {
  publish("2.0.7", key.signature_base64(archive));
  auto reply = call("plugin:updater|check");
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_TRUE(reply->is_object()) << reply->dump();
  EXPECT_EQ(reply->at("currentVersion"), "2.0.6");
  EXPECT_EQ(reply->at("version"), "2.0.7");
  EXPECT_EQ(reply->at("body"), "Yeni kasa raporu.");
  EXPECT_EQ(reply->at("date"), "2026-01-05T10:00:00Z");
  EXPECT_GE(reply->at("rid").get<std::int64_t>(), 1);
  EXPECT_EQ(server.hits("/bir/surum/latest.json"), 1) << "the first endpoint was not tried first";

  // Replaces just the second endpoint's answer; the first still returns 500 from publish(). The
  // manifest is readable but lacks this platform, and its own error is reported rather than the
  // general one about endpoints.
  server.answer("/iki/surum/latest.json", {200, Json{{"version", "2.0.8"}, {"platforms", Json::object()}}.dump()});
  auto missing = call("plugin:updater|check");
  EXPECT_EQ(failure_of(missing), "the manifest offers 2.0.8 for no `linux-x86_64` platform");

  server.answer("/iki/surum/latest.json", {503, ""});
  auto down = call("plugin:updater|check");
  // Only the start of the message is compared, since the rest depends on how the endpoints failed.
  EXPECT_TRUE(failure_of(down).starts_with("no update endpoint answered with a manifest: ")) << failure_of(down);
}

TEST_F(UpdaterPlugin, DownloadAndInstallReportsProgressAndReplacesTheFiles) {
  // The second round leaves out the length, as a server may do, and the download still has to
  // succeed.
  for (bool send_length : {true, false}) {
    SCOPED_TRACE(send_length ? "with a length" : "without a length");
    // Puts the old program back, since the first round has already replaced it and the second
    // could not otherwise show that it installs anything.
    write_file(install.path() / "kivo-zaduva", "old program", 0755);
    publish("2.0.7", key.signature_base64(archive), send_length);
    std::uint32_t rid = check_finds_update();
    {
      // Drops the events of the previous round, so that front() below is the "Started" of this
      // download.
      std::lock_guard lock(mutex);
      events.clear();
    }
    auto reply = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 42}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply->is_null());
    EXPECT_EQ(read_file(install.path() / "kivo-zaduva"), std::string(150 * 1024, 'n'));
    EXPECT_EQ(read_file(install.path() / "data.txt"), "new data");
    // Compares the complete listing, so a staging folder, backup or archive left behind would fail
    // the test.
    EXPECT_EQ(tree_of(install.path()), (std::vector<std::string>{"data.txt", "kivo-zaduva"}));

    auto seen = events_so_far();
    // The least possible sequence is "Started", one "Progress" and "Finished".
    ASSERT_GE(seen.size(), 3u);
    std::uint64_t received = 0;
    for (const auto& event : seen) EXPECT_EQ(event.channel, 42u);
    Json started_data = Json::object();
    // The length is that of the compressed archive as sent, not of the unpacked files. Without a
    // length from the server the key is absent, leaving `data` an empty object.
    if (send_length) started_data["contentLength"] = archive.size();
    EXPECT_EQ(seen.front().payload, (Json{{"event", "Started"}, {"data", started_data}}));
    EXPECT_EQ(seen.back().payload, (Json{{"event", "Finished"}}));
    // Skips the first and last event, which were checked above. Everything between must be
    // "Progress", and the chunk lengths have to add up to the whole archive however it was split.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
      ASSERT_EQ(seen[i].payload.at("event"), "Progress") << seen[i].payload.dump();
      received += seen[i].payload.at("data").at("chunkLength").get<std::uint64_t>();
    }
    EXPECT_EQ(received, archive.size());
  }
}

TEST_F(UpdaterPlugin, AnUnverifiedArchiveChangesNothing) {
  SigningKey stranger = SigningKey::generate();
  std::string tampered = archive;
  tampered[tampered.size() / 3] ^= 0x10;
  struct Case {
    std::string name;
    std::string signature;
    std::string served;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered archive", key.signature_base64(archive), tampered, "the update archive's signature does not verify"},
      {"other key", stranger.signature_base64(archive), archive,
       "the update was signed with another key than the configured one"},
      {"not base64", "%%%", archive, "the update signature is not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("2.0.7", c.signature);
    // Has to follow publish(), which sets the intact archive for the same path and would otherwise
    // overwrite the tampered one.
    server.answer("/dosya/kivo.tar.gz", {200, c.served});
    std::uint32_t rid = check_finds_update();
    auto reply = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}});
    EXPECT_EQ(failure_of(reply), c.error);
    EXPECT_EQ(read_file(install.path() / "kivo-zaduva"), "old program");
    EXPECT_EQ(tree_of(install.path()), (std::vector<std::string>{"data.txt", "kivo-zaduva"}));
    // Installing on the same handle must still report that nothing was downloaded. This shows that
    // the rejected bytes were not kept, where a later install could have picked them up.
    auto retry = call("plugin:updater|install", {{"rid", rid}});
    EXPECT_EQ(failure_of(retry), "the update has not been downloaded yet") << "an unverified archive was kept";
  }
}

// Follows one handle through its life: install is refused before a download, download alone leaves
// the files untouched, and install then uses the stored archive. With no `onEvent` argument no
// events are sent.
TEST_F(UpdaterPlugin, DownloadThenInstallAndTheHandleAsAResource) {
  publish("2.0.7", key.signature_base64(archive));
  std::uint32_t rid = check_finds_update();
  EXPECT_EQ(failure_of(call("plugin:updater|install", {{"rid", rid}})), "the update has not been downloaded yet");
  auto downloaded = call("plugin:updater|download", {{"rid", rid}});
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(read_file(install.path() / "kivo-zaduva"), "old program") << "download alone installed";
  EXPECT_TRUE(events_so_far().empty()) << "events without a channel";
  auto installed = call("plugin:updater|install", {{"rid", rid}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(install.path() / "data.txt"), "new data");

  // The update handle is closed through the general resources command, not one of the updater's
  // own. After that both plugins report the id as invalid, including a second close.
  auto closed = call("plugin:resources|close", {{"rid", rid}});
  ASSERT_TRUE(closed.ok()) << closed.error();
  std::string gone = "resource id " + std::to_string(rid) + " is invalid";
  EXPECT_EQ(failure_of(call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 1}})), gone);
  EXPECT_EQ(failure_of(call("plugin:resources|close", {{"rid", rid}})), gone);
}

TEST_F(UpdaterPlugin, RefusesArgumentsItCannotUse) {
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  // No check runs in this test, so `rid` 1 was never handed out as an update. The two cases that
  // use it still complain about `onEvent`, which shows that arguments are validated before the id
  // is looked up.
  const std::vector<Case> cases = {
      {"plugin:updater|download_and_install", Json::object(),
       "invalid args `rid` for command `download_and_install`: command download_and_install missing required key rid"},
      {"plugin:updater|download",
       {{"rid", "1"}},
       "invalid args `rid` for command `download`: invalid type: string, expected an integer"},
      {"plugin:updater|download_and_install", {{"rid", 999}, {"onEvent", 1}}, "resource id 999 is invalid"},
      {"plugin:updater|install", {{"rid", 0}}, "resource id 0 is invalid"},
      {"plugin:updater|download_and_install",
       {{"rid", 1}, {"onEvent", -3}},
       "invalid args `onEvent` for command `download_and_install`: not a channel id"},
      {"plugin:updater|download_and_install",
       {{"rid", 1}, {"onEvent", "kanal"}},
       "invalid args `onEvent` for command `download_and_install`: invalid type: string, expected an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    EXPECT_EQ(failure_of(call(c.cmd, c.args)), c.error);
  }
}

// Stands outside the fixture, whose SetUp requires initialize to succeed. The bad key is reported
// at start-up, with the plugin's name in front, rather than at the first download.
TEST(UpdaterPluginStart, FailsWithAnUnreadableKey) {
  App app;
  app.impl().config.version = "2.0.6";
  app.impl().config.updater.pubkey = "not a key";
  Options options;
  options.install_dir = "/nonexistent";
  options.executable_name = "kivo-zaduva";
  auto plugin = make_plugin(options);
  auto initialized = plugin->initialize(app);
  ASSERT_FALSE(initialized.ok());
  EXPECT_EQ(initialized.error(), "updater: the update public key is not base64");
}

}  // namespace
}  // namespace shell::updater
