// The protocol-neutral request and response that both protocol adapters (HTTP/1.1 and HTTP/2)
// produce and consume. The router sees only these, so a rule of the frame holds for both protocols,
// and tests can call the router with a request they build themselves.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::http {

// Requests may not carry a body longer than this, declared or streamed.
inline constexpr std::size_t kBodyLimit = 262'144;

struct Header {
  std::string name;  // lower case: HTTP/2 sends it so, HTTP/1.1 names are folded by the adapter
  std::string value;
};

struct Request {
  std::string method;           // "GET", "POST", ... as sent (methods are case-sensitive)
  std::string target;           // the path with its query, as sent ("/api/v1/phones?tab=all")
  std::vector<Header> headers;  // in the order received

  // The declared Content-Length, when the request declared one.
  std::optional<std::uint64_t> content_length;
  // The body's bytes. The adapter reads at most kBodyLimit of them; when the declared length is
  // over the limit it reads none (the router refuses such a request before anything looks at it).
  std::string body;
  // True when the body could not be read whole: an undeclared (chunked) body that ran past
  // kBodyLimit, or a stream that broke before its end.
  bool body_incomplete = false;

  // The connection's peer, attached by the listener; none for a request built without one.
  std::optional<boost::asio::ip::address> peer;

  // The paired device the token on this request's headers was found for, set by the router when
  // it admitted the request before its body was read; the route's own gate then takes it as found
  // instead of looking the token up a second time. Never set from anything the client sent.
  struct Authenticated {
    std::int64_t id = 0;
    std::string name;
  };
  std::optional<Authenticated> authenticated;

  // The first header of that name (give it in lower case), or none.
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

struct Response {
  std::uint16_t status = 200;
  std::vector<Header> headers;  // names as written here; the adapter adds only its framing headers
  std::string body;
  // A body that lives for the whole process (the panel's compiled-in files): sent as it is, never
  // copied. When set, `body` is ignored.
  std::optional<std::string_view> static_body;

  std::string_view body_view() const { return static_body ? *static_body : std::string_view(body); }
  // Replaces every header of that name (case-insensitive) by one with this value.
  void set_header(std::string_view name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

// A response with no body and no headers.
Response empty(std::uint16_t status);
// A plain-text answer of the HTTP layer itself ("text/plain; charset=utf-8").
Response plain_text(std::uint16_t status, std::string text);

}  // namespace server::http
