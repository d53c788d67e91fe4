// One HTTP/1.1 connection to the real server over TLS (no ALPN), written and read byte for byte,
// for what a library client never sends: heads of the test's own, pipelined requests, bodies that
// are not what their framing says.
#pragma once

#include <array>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <string>

namespace server_test {

struct RawHttp1 {
  boost::asio::io_context io;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
  boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream{io, tls};

  // Connects to 127.0.0.1:port from the local address `from`; the handshake is the test's.
  // `receive_buffer`: the socket's receive buffer in bytes, set before the connect so that the
  // window it offers is small from the start; 0 leaves the system's.
  explicit RawHttp1(std::uint16_t port, const std::string& from = "127.0.0.1", int receive_buffer = 0) {
    using boost::asio::ip::tcp;
    stream.next_layer().open(tcp::v4());
    if (receive_buffer > 0) stream.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    stream.next_layer().bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    stream.next_layer().connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  }
  boost::system::error_code handshake() {
    boost::system::error_code ec;
    stream.handshake(boost::asio::ssl::stream_base::client, ec);
    return ec;
  }
  // The bytes in one write, so that they reach the server in one TLS record.
  void send(const std::string& bytes) { boost::asio::write(stream, boost::asio::buffer(bytes)); }
  // One reply of a kept-alive connection, its head and its body (by its Content-Length).
  std::string reply() {
    namespace asio = boost::asio;
    asio::streambuf in;
    const auto head = asio::read_until(stream, in, "\r\n\r\n");
    std::string all(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
    const auto field = all.find("Content-Length: ");
    const std::size_t length = field < head ? std::stoul(all.substr(field + 16)) : 0;
    if (all.size() < head + length) asio::read(stream, in, asio::transfer_exactly(head + length - all.size()));
    return std::string(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
  }
  // What the server sent until it closed the connection.
  std::string until_closed() {
    std::string all;
    std::array<char, 4096> chunk{};
    boost::system::error_code ec;
    while (!ec) {
      const auto n = stream.read_some(boost::asio::buffer(chunk), ec);
      all.append(chunk.data(), n);
    }
    return all;
  }
};

// The body of the one answer in `reply`.
inline std::string body_of(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace server_test
