// How the real server reads the framing of an HTTP/1.1 request (its Transfer-Encoding,
// Content-Length, Host and target) over TLS on loopback: what each shape is answered, whether the
// connection takes a further request after it, and that bytes smuggled inside a body whose end
// cannot be known are never read as a request of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/raw_http1.h"
#include "server/real_server_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// The status of every answer in `reply`, in order (each one framed by its Content-Length).
std::vector<int> statuses_of(const std::string& reply) {
  std::vector<int> statuses;
  std::size_t at = 0;
  while (reply.compare(at, 7, "HTTP/1.") == 0 && at + 12 <= reply.size()) {
    statuses.push_back(std::stoi(reply.substr(at + 9, 3)));
    const auto head_end = reply.find("\r\n\r\n", at);
    if (head_end == std::string::npos) break;
    const auto head = reply.substr(at, head_end - at);
    const auto length = head.find("Content-Length: ");
    at = head_end + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 16)));
  }
  return statuses;
}

TEST_F(RealServerTest, Http1FramingShapesAreAnsweredOrRefusedAndTheConnectionKeptOnlyWhenItsEndIsKnown) {
  server::http::Limits limits;
  limits.header = 5s;
  limits.idle = 5s;
  start(limits);
  // Would be answered 401 (it carries no token), were it ever read as a request.
  const std::string smuggled = "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  // Sent behind every case in the same write: answered only when the connection is kept.
  const std::string next = "GET /api/v1/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string get = "GET /api/v1/info HTTP/1.1\r\nHost: x\r\n";
  const std::string absolute = "https://127.0.0.1:" + std::to_string(port_) + "/api/v1/info";
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<int> statuses;  // every answer sent before the server closed
  };
  const std::vector<Case> cases = {
      {"chunked", get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {200, 200}},
      {"chunked not the last coding: xchunked", get + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled, {400}},
      {"chunked not the last coding: identity", get + "Transfer-Encoding: identity\r\n\r\n" + smuggled, {400}},
      {"chunked not the last coding: chunked, identity",
       get + "Transfer-Encoding: chunked, identity\r\n\r\n" + smuggled,
       {400}},
      {"chunked twice in one field", get + "Transfer-Encoding: chunked, chunked\r\n\r\n" + smuggled, {400}},
      {"chunked twice in two fields",
       get + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       {400}},
      {"a coding not implemented before chunked", get + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", {501}},
      {"a coding not implemented, in a field of its own",
       get + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       {501}},
      {"two lengths",
       get + "Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       {400}},
      {"a length and chunked", get + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, {400}},
      {"a bad chunk", get + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled, {400}},
      {"a chunk size that overflows",
       get + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(16, '0') + "\r\n" + smuggled,
       {400}},
      {"a chunk without its line end", get + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n" + smuggled, {400}},
      {"HTTP/1.0 kept alive", "GET /api/v1/info HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {200, 200}},
      {"HTTP/1.0 with chunked is not kept alive",
       "GET /api/v1/info HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       {200}},
      {"HTTP/1.1 without Host", "GET /api/v1/info HTTP/1.1\r\n\r\n", {400}},
      {"two Host fields", get + "Host: y\r\n\r\n", {400}},
      {"two Host fields in HTTP/1.0", "GET /api/v1/info HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", {400}},
      {"absolute-form", "GET " + absolute + " HTTP/1.1\r\nHost: x\r\n\r\n", {200, 200}},
      {"absolute-form with a query, http",
       "GET http://localhost/api/v1/info?tab=all HTTP/1.1\r\nHost: x\r\n\r\n",
       {200, 200}},
      {"a head over the limit", get + "X-Big: " + std::string(9000, 'a') + "\r\n\r\n", {431}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttp1 raw(port_);
    ASSERT_FALSE(raw.handshake());
    raw.send(c.bytes + next);
    const auto reply = raw.until_closed();
    EXPECT_EQ(statuses_of(reply), c.statuses) << reply;
  }
}

}  // namespace
}  // namespace server_test
