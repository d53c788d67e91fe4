// The panel's files: exact headers in their order, bytes unchanged, methods, and every file of
// panel/ served.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame_fixture.h"
#include "server/panel/panel.h"

namespace server_test {
namespace {

// Compared as one whole string, so the order of the directives and each space count. The two
// literals join into one value, and the space that ends the first keeps base-uri apart from
// 'none'.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; base-uri "
    "'none'; form-action 'none'; frame-ancestors 'none'";

// Reads the file from the source tree in binary mode, so that no line ending is translated before
// the comparison. A file that cannot be opened gives an empty string, not an error, which is why
// the first test also checks that the bytes are not empty.
std::string source_file(const std::string& name) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/panel/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class PanelTest : public FrameTest {};

TEST_F(PanelTest, EveryFileWithItsHeadersInOrder) {
  struct Case {
    std::string target;
    std::string file;
    std::string type;
    std::string cache;
  };
  // A target with ?v=2 expects the file its path names and still no-cache: the query takes no part
  // in finding the file and does not make it cacheable for longer.
  const std::vector<Case> cases = {
      {"/", "index.html", "text/html; charset=utf-8", "no-cache"},
      {"/panel.css", "panel.css", "text/css; charset=utf-8", "no-cache"},
      {"/panel.js", "panel.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/panel.js?v=2", "panel.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json; charset=utf-8", "max-age=3600"},
      {"/panel-icon.svg", "panel-icon.svg", "image/svg+xml; charset=utf-8", "max-age=86400"},
      {"/js/api.js", "js/api.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/js/views/till.js?v=2", "js/views/till.js", "text/javascript; charset=utf-8", "no-cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = serve(request("GET", c.target));
    EXPECT_EQ(response.status, 200);
    const std::vector<server::http::Header> expected = {
        {"Content-Type", c.type},
        {"Cache-Control", c.cache},
        {"Content-Security-Policy", std::string(kPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    // Stops here on a different count, because the loop below indexes both lists by position.
    ASSERT_EQ(response.headers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(response.headers[i].name, expected[i].name);
      EXPECT_EQ(response.headers[i].value, expected[i].value);
    }
    const auto bytes = source_file(c.file);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(response.body_view(), bytes);
  }
}

TEST_F(PanelTest, HeadAndRefusedMethods) {
  const auto head = serve(request("HEAD", "/panel-icon.svg"));
  EXPECT_EQ(head.status, 200);
  // A missing header becomes an empty string and fails the comparison.
  EXPECT_EQ(head.header("Cache-Control").value_or(""), "max-age=86400");
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    EXPECT_EQ(serve(request(method, "/")).status, 405) << method;
  }
}

TEST_F(PanelTest, RouterListsTheFilesInOrder) {
  std::vector<std::string_view> paths;
  for (const auto& file : server::panel::router()) paths.push_back(file.path);
  // The comparison is exact, so a new module needs its path here too, at the place it has in the
  // router.
  EXPECT_EQ(paths, (std::vector<std::string_view>{"/", "/panel.css", "/panel.js", "/manifest.webmanifest",
                                                  "/panel-icon.svg", "/js/api.js", "/js/checks.js", "/js/dom.js",
                                                  "/js/format.js", "/js/sheet.js", "/js/shell.js", "/js/views/dashboard.js",
                                                  "/js/views/pending.js", "/js/views/phones.js", "/js/views/purchase.js",
                                                  "/js/views/settings.js", "/js/views/till.js", "/js/views/warranty.js"}));
}

// A module added to panel/ but not to the router would leave the panel without its code: the page
// loads, its import fails, and the phone shows nothing.
TEST_F(PanelTest, EveryFileOfThePanelFolderIsServedAsItIs) {
  const std::filesystem::path root = std::filesystem::path(KIVO_SOURCE_DIR) / "panel";
  std::vector<std::string> missing;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string() writes forward slashes on every platform, so the name can be turned into a
    // target: js/views/till.js becomes /js/views/till.js, and index.html alone becomes /.
    const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    const std::string target = name == "index.html" ? "/" : "/" + name;
    const auto& table = server::panel::router();
    const bool routed = std::any_of(table.begin(), table.end(), [&](const auto& file) { return file.path == target; });
    if (!routed) {
      // Collected, not failed at once, so that one run names every file without a route.
      missing.push_back(name);
      continue;
    }
    EXPECT_EQ(serve(request("GET", target)).body_view(), source_file(name)) << name;
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
  // With no file missing, equal counts rule out a route that has no file: 18 routes against 17
  // files would fail here even though each of the 17 is served.
  EXPECT_EQ(files, server::panel::router().size()) << "a route without its file";
}

}  // namespace
}  // namespace server_test
