/*
 * Prepares what a test needs to call the router in memory: requests with a chosen peer and
 * headers, and a fixture whose API state and application share one shop database. pair_device adds
 * the row that matches the token of an authorized request.
 */
#include "frame_fixture.h"

#include "server/auth/auth.h"

namespace server_test {

server::http::Request request(std::string method, std::string target, std::string_view peer,
                              std::vector<server::http::Header> headers) {
  server::http::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  // make_address throws on text that is no IP address; an empty peer leaves the field at its
  // default.
  if (!peer.empty()) r.peer = boost::asio::ip::make_address(peer);
  r.headers = std::move(headers);
  return r;
}

server::http::Request authorized(std::string method, std::string target, std::string_view token, std::string_view peer) {
  return request(std::move(method), std::move(target), peer, {{"authorization", "Bearer " + std::string(token)}});
}

namespace {

// The fixture owns the registry; the state only borrows it.
server::api::ApiState state_for(db::PoolRegistry& pools) {
  server::api::ApiState state;
  state.pools = std::shared_ptr<const db::PoolRegistry>(&pools, [](const db::PoolRegistry*) {});
  state.version = "2.0.6";
  state.shop_name = "Kadıköy Telefon";
  return state;
}

}  // namespace

// db_ is declared first, so it outlives the members that borrow its registry through pointers with
// an empty deleter.
FrameTest::FrameTest() : state_(state_for(db_.registry())), router_(state_) {
  // The fixture owns the registry; the application only borrows it.
  app_.manage(std::shared_ptr<db::PoolRegistry>(&db_.registry(), [](db::PoolRegistry*) {}));
}

std::int64_t FrameTest::pair_device(std::string_view name, std::string_view token, bool revoked) {
  auto connection = db_.connection();
  auto insert =
      connection->prepare("INSERT INTO paired_devices (name, token_hash, platform, revoked) VALUES (?1, ?2, 'ios', ?3)");
  // The row holds the token's hash; the caller keeps the plain token.
  insert.bind(1, name).bind(2, server::auth::hash_token(token)).bind(3, revoked ? 1 : 0).run();
  return connection->last_insert_rowid();
}

}  // namespace server_test
