#include "shell/assets.h"

#include <brotli/decode.h>

#include <boost/url/pct_string_view.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/embedded_table.h"

namespace shell::assets {

namespace {

const Asset* find_key(std::string_view key) {
  const table::Layout& t = table::layout();
  std::int64_t slot = table::slot_of(key, t.seeds, t.slots.size());
  if (slot < 0) return nullptr;
  std::int32_t index = t.slots[static_cast<std::size_t>(slot)];
  if (index < 0 || t.files[static_cast<std::size_t>(index)].path != key) return nullptr;
  return &t.files[static_cast<std::size_t>(index)];
}

// The request path as a table key: without one trailing "/", percent-escapes decoded, with a
// leading "/". A path whose escapes are malformed is looked up as it stands, which matches no
// file and so falls back to the page.
std::string request_key(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path(request_path);
  if (auto escaped = boost::urls::make_pct_string_view(request_path)) path = escaped->decode();
  if (path.empty()) return "/index.html";
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

}  // namespace

const Asset* lookup(std::string_view request_path) {
  std::string key = request_key(request_path);
  if (const Asset* a = find_key(key)) return a;
  if (const Asset* a = find_key(key + ".html")) return a;
  if (const Asset* a = find_key(key + "/index.html")) return a;
  return find_key("/index.html");
}

std::vector<std::uint8_t> decompress(const Asset& asset) {
  std::vector<std::uint8_t> bytes(asset.size);
  std::size_t size = bytes.size();
  auto result = BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &size, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    // The streams were written by this build; one that does not decode is a broken binary, and
    // serving a truncated file would fail later in ways far harder to trace.
    std::fprintf(stderr, "embedded file %.*s does not decompress\n", static_cast<int>(asset.path.size()),
                 asset.path.data());
    std::abort();
  }
  return bytes;
}

std::span<const Asset> all() { return table::layout().files; }

}  // namespace shell::assets
