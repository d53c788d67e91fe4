/*
 * Drives one TLS connection by hand: nghttp2 turns requests into frames and parses what arrives,
 * while Asio moves the bytes. Frames and raw bytes gather in out_, flush() starts a write of them,
 * and start_read() feeds what the server sends to the session, whose callbacks fill streams_.
 * Nothing progresses by itself: open(), ping() and write_raw() only start work, and the pump calls
 * run io_ so that it completes. closed_ ends both directions, whether a read, a write or the
 * parsing failed.
 */
#include "server/h2_probe.h"

#include <boost/asio/write.hpp>
#include <stdexcept>

namespace server_test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// ALPN's wire form: each protocol name follows a byte with its length, with no terminator.
constexpr unsigned char kAlpn[] = {2, 'h', '2'};

H2Probe& probe_of(void* user) { return *static_cast<H2Probe*>(user); }

}  // namespace

H2Probe::H2Probe(std::uint16_t port, Options options)
    : tls_(asio::ssl::context::tls_client), stream_(io_, tls_) {
  // Has to come before the handshake, since the ALPN offer travels in the ClientHello.
  SSL_set_alpn_protos(stream_.native_handle(), kAlpn, sizeof kAlpn);
  stream_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  stream_.handshake(asio::ssl::stream_base::client);
  // session_ stays null from here on, so such a probe may use write_raw() and the pumps, but not
  // open() or ping().
  if (!options.preface) return;

  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_close);
  // Any window other than 65535 turns automatic updates off, and nothing here consumes the data by
  // hand: with 1000, an answer's body stalls after 1000 bytes.
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // The answers' bodies are taken as they come but the window is given back only as the test says.
  nghttp2_option_set_no_auto_window_update(option, options.initial_window == 65535 ? 0 : 1);
  nghttp2_session_client_new2(&session_, callbacks, this, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);
  const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, options.initial_window}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
  flush();
}

// Closing the socket aborts the pending read and write. Their handlers capture this, so they get a
// moment to run while the members still exist.
H2Probe::~H2Probe() {
  boost::system::error_code ignored;
  stream_.next_layer().close(ignored);
  io_.run_for(std::chrono::milliseconds(50));
  if (session_ != nullptr) nghttp2_session_del(session_);
}

std::int32_t H2Probe::open(const std::string& method, const std::string& path, std::vector<std::string> headers,
                           std::optional<std::string> body, bool end) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {":method", method}, {":scheme", "https"}, {":authority", "127.0.0.1"}, {":path", path}};
  // "Content-Type: application/json" becomes "content-type" and "application/json": HTTP/2
  // requires field names in lower case.
  for (const auto& line : headers) {
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    fields.emplace_back(std::move(name), std::move(value));
  }
  // These entries point into the strings of fields, so they are built only once that vector has
  // stopped growing.
  std::vector<nghttp2_nv> nv;
  for (auto& [name, value] : fields) {
    nv.push_back({reinterpret_cast<std::uint8_t*>(name.data()), reinterpret_cast<std::uint8_t*>(value.data()),
                  name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  std::int32_t id = 0;
  if (!body) {
    id = nghttp2_submit_headers(session_, end ? NGHTTP2_FLAG_END_STREAM : NGHTTP2_FLAG_NONE, -1, nullptr, nv.data(),
                                nv.size(), nullptr);
  } else {
    nghttp2_data_provider provider{};
    provider.read_callback = read_upload;
    id = nghttp2_submit_request(session_, nullptr, nv.data(), nv.size(), &provider, nullptr);
    // Stored before flush(), which makes nghttp2 call read_upload() for this id.
    uploads_[id] = Upload{std::move(*body), 0, end};
  }
  if (id < 0) throw std::runtime_error("nghttp2 refused the request");
  streams_[id];
  flush();
  return id;
}

void H2Probe::ping() {
  nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
  flush();
}

void H2Probe::write_raw(const std::string& bytes) {
  out_ += bytes;
  flush();
}

bool H2Probe::sending() const { return writing_ || (session_ != nullptr && nghttp2_session_want_write(session_) != 0); }

bool H2Probe::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  start_read();
  while (!done()) {
    // One last look at done(), as the handler that ended the connection may also have met the
    // condition.
    if (closed_ || std::chrono::steady_clock::now() >= until) return done();
    // An io_context that ran out of work stays stopped until restarted. The 20 ms slices let
    // done() and the limit be checked even when no bytes arrive.
    io_.restart();
    io_.run_one_for(std::chrono::milliseconds(20));
    // Sends what the last read made the session queue, such as a SETTINGS acknowledgement, and
    // whatever waited in out_ behind an earlier write.
    flush();
    start_read();
  }
  return true;
}

bool H2Probe::pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
  return closed_;
}

void H2Probe::start_read() {
  // One read at a time, because each fills the same in_.
  if (reading_ || closed_) return;
  reading_ = true;
  stream_.async_read_some(asio::buffer(in_), [this](boost::system::error_code ec, std::size_t n) {
    reading_ = false;
    if (ec) {
      closed_ = true;
      return;
    }
    if (session_ != nullptr && nghttp2_session_mem_recv(session_, in_.data(), n) < 0) closed_ = true;
    start_read();
  });
}

void H2Probe::flush() {
  // One write at a time, since overlapping writes could mix their bytes; later bytes wait in out_
  // for the next flush().
  if (writing_ || closed_) return;
  if (session_ != nullptr) {
    const std::uint8_t* data = nullptr;
    ssize_t n = 0;
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0) out_.append(reinterpret_cast<const char*>(data), n);
  }
  if (out_.empty()) return;
  writing_ = true;
  // The handler shares ownership of the buffer, keeping it alive until the write completes while
  // out_ collects anew.
  auto sending = std::make_shared<std::string>(std::move(out_));
  out_.clear();
  asio::async_write(stream_, asio::buffer(*sending), [this, sending](boost::system::error_code ec, std::size_t) {
    writing_ = false;
    if (ec) closed_ = true;
  });
}

// A later header block overwrites the status, so a 100 followed by a 200 leaves 200.
int H2Probe::on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
  if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status") {
    probe_of(user).streams_[frame->hd.stream_id].status =
        std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
  }
  return 0;
}

int H2Probe::on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                     void* user) {
  probe_of(user).streams_[id].body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int H2Probe::on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto& self = probe_of(user);
  if (frame->hd.type == NGHTTP2_RST_STREAM) self.streams_[frame->hd.stream_id].reset = frame->rst_stream.error_code;
  if (frame->hd.type == NGHTTP2_GOAWAY) self.goaway_ = true;
  return 0;
}

// Runs for streams that ended normally as well as for reset ones; Seen::reset tells them apart.
int H2Probe::on_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
  probe_of(user).streams_[id].closed = true;
  return 0;
}

ssize_t H2Probe::read_upload(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length,
                             std::uint32_t* flags, nghttp2_data_source*, void* user) {
  auto& upload = probe_of(user).uploads_[id];
  // With a length of 16384, a body of 20000 bytes goes out as 16384 and then 3616, the second call
  // setting EOF.
  const auto n = std::min(length, upload.bytes.size() - upload.offset);
  std::copy_n(upload.bytes.data() + upload.offset, n, buf);
  upload.offset += n;
  if (upload.offset == upload.bytes.size()) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    // EOF alone would put END_STREAM on the last DATA frame; this flag leaves the request
    // unfinished with its whole body sent.
    if (!upload.end) *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace server_test
