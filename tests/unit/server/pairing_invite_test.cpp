/*
 * Checks the pairing invite from its text to its picture. Payloads built by sample go through
 * payload_text for their exact bytes, and texts of chosen lengths go through qr_svg. Each drawing
 * is then judged by two routes: read_back turns the SVG text into a module grid, from which
 * level_bits takes the error-correction level, and decoded_by_scanner has outside tools rasterise
 * and read it. The second route needs rsvg-convert and zbarimg to be installed.
 */
#include <gtest/gtest.h>

#include <qrcodegen.hpp>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "paths/temp_home.h"
#include "server/auth/pairing_invite.h"

namespace server::auth {
namespace {

// The picture read back: the module grid without the quiet zone, and the drawing's own numbers.
struct Drawn {
  // Width of the whole picture, quiet zone included, while modules counts only the grid.
  int side_pixels = 0;
  int module_pixels = 0;
  int modules = 0;
  std::vector<std::vector<bool>> dark;  // [y][x]
  bool quiet_zone_clear = true;
};

Drawn read_back(const std::string& svg) {
  Drawn drawn;
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(R"re(<svg [^>]*width="(\d+)" height="(\d+)")re")));
  drawn.side_pixels = std::stoi(m[1]);
  EXPECT_EQ(m[1], m[2]);
  EXPECT_NE(svg.find("fill=\"#fff\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#000\""), std::string::npos);
  // One match per dark module, each drawn as its own closed square. Neighbours merged into one
  // wide rectangle would fail the width against height check below.
  const std::regex module_re(R"(M(\d+) (\d+)h(\d+)v(\d+)h-(\d+)z)");
  std::vector<std::pair<int, int>> corners;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), module_re); it != std::sregex_iterator(); ++it) {
    const int s = std::stoi((*it)[3]);
    if (drawn.module_pixels == 0) drawn.module_pixels = s;
    EXPECT_EQ(s, drawn.module_pixels);
    EXPECT_EQ((*it)[4], (*it)[3]);
    corners.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  const int s = drawn.module_pixels;
  // The quiet zone takes 4 modules on both sides, hence the 8: 261 pixels at 9 a module are 29
  // modules, less 8 is 21. A corner at pixel 36 then lands in column 36 ÷ 9 − 4 = 0.
  drawn.modules = drawn.side_pixels / s - 8;
  drawn.dark.assign(drawn.modules, std::vector<bool>(drawn.modules, false));
  for (auto [px, py] : corners) {
    const int x = px / s - 4, y = py / s - 4;
    // A square off the module pitch or inside the margin is flagged and not stored, which also
    // keeps the indexes into dark within range.
    if (px % s != 0 || py % s != 0 || x < 0 || y < 0 || x >= drawn.modules || y >= drawn.modules) {
      drawn.quiet_zone_clear = false;
      continue;
    }
    drawn.dark[y][x] = true;
  }
  return drawn;
}

// The error-correction level from the format information beside the top-left finder pattern:
// 0 = M, 1 = L, 2 = H, 3 = Q.
int level_bits(const Drawn& d) {
  auto bit = [&](int x, int y) { return d.dark[y][x] ? 1 : 0; };
  int bits = 0;
  // Bits 0 to 7 run down column 8 and bits 8 to 14 run leftwards along row 8. Row 6 and column 6
  // belong to the timing patterns, so both runs step over them.
  for (int i = 0; i <= 5; ++i) bits |= bit(8, i) << i;
  bits |= bit(8, 7) << 6;
  bits |= bit(8, 8) << 7;
  bits |= bit(7, 8) << 8;
  for (int i = 9; i < 15; ++i) bits |= bit(14 - i, 8) << i;
  // The QR standard XORs the 15 bits with 0x5412 before they are drawn, so this undoes it; the
  // level is then the top two bits. Raw bits equal to 0x5412 give 0, which is M.
  return ((bits ^ 0x5412) >> 13) & 3;
}

std::string run(const std::string& command) {
  std::string out;
  // The exit status is dropped, so a tool that fails is noticed only through its missing output,
  // which then does not match the expected text.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// Rasterises the SVG and lets an independent reader decode it.
std::string decoded_by_scanner(const std::string& svg) {
  core_test::TempFolder folder;
  const auto svg_path = folder.path() / "qr.svg";
  const auto png_path = folder.path() / "qr.png";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // converter opens it.
  std::ofstream(svg_path) << svg;
  run("rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "'");
  auto out = run("zbarimg --quiet --raw '" + png_path.string() + "' 2>/dev/null");
  // zbarimg ends the raw text with a newline that is not part of the code.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

PairingPayload sample(int hosts) {
  PairingPayload p;
  p.fingerprint = "3F:A1:0C:77:5E:9B:D2:41:08:C6:EE:13:7A:2F:90:B4:55:61:CD:0E:84:39:F7:1B:A6:20:DB:6C:93:48:E5:0A";
  // Up to ten hosts, each further one adds 15 characters with its quotes and comma, which takes
  // the payload from 204 bytes at two hosts to 234 at four.
  for (int i = 0; i < hosts; ++i) p.hosts.push_back("192.168." + std::to_string(i) + ".20");
  p.mdns = "kivo-dukkan.local";
  p.pin = "012659";
  p.port = 8443;
  return p;
}

TEST(PairingPayload, CompactWithSortedKeysAndNumbers) {
  // The PIN stays a string, since a number would lose the leading 0 of 012659.
  EXPECT_EQ(payload_text(sample(2)), "{\"fp\":\"" + sample(0).fingerprint +
                                         "\",\"hosts\":[\"192.168.0.20\",\"192.168.1.20\"],\"mdns\":\"kivo-dukkan.local\","
                                         "\"pin\":\"012659\",\"port\":8443,\"v\":1}");
  EXPECT_EQ(payload_text(sample(0)), "{\"fp\":\"" + sample(0).fingerprint +
                                         "\",\"hosts\":[],\"mdns\":\"kivo-dukkan.local\",\"pin\":\"012659\","
                                         "\"port\":8443,\"v\":1}");
}

TEST(PairingInvite, KeysInTheirOrder) {
  const auto reply = invite_json("012659", 300, "<svg/>", "{}");
  // Compared as text because the order matters: these keys are not alphabetical, so a JSON object
  // that sorts its keys would fail.
  EXPECT_EQ(reply.dump(), R"({"pin":"012659","expiresInSecs":300,"qrSvg":"<svg/>","payload":"{}"})");
}

TEST(QrPicture, ModuleSizeRule) {
  // n modules a side → ⌈240 ÷ (n + 8)⌉, at least 1.
  const std::pair<int, int> cases[] = {{21, 9}, {25, 8},  {41, 5},  {45, 5},  {57, 4},
                                       {77, 3}, {113, 2}, {177, 2}, {240, 1}, {500, 1}};
  // For 21 modules, 240 ÷ 29 is about 8.3 and rounds up to 9; for 240 modules the quotient is
  // below 1 and still gives 1.
  for (auto [n, s] : cases) EXPECT_EQ(module_pixels(n), s) << n;
}

// Payload lengths and the version, size and module side they must give at level M in byte mode
// (byte capacities 14, 106, 213 and 251 at versions 1, 6, 10 and 11).
TEST(QrPicture, DecodesBackAtLevelMInTheSmallestVersion) {
  struct Case {
    std::string text;
    int modules;
    int module_px;
  };
  const Case cases[] = {
      {"{\"pin\":\"1\"}", 21, 9},             // 11 bytes: version 1; Q would also fit, so a raised level shows
      {std::string(100, 'x') + "{}", 41, 5},  // 102 bytes: version 6
      {payload_text(sample(2)), 57, 4},       // 204 bytes: version 10
      {payload_text(sample(4)), 61, 4},       // 234 bytes: version 11
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const auto svg = qr_svg(c.text);
    ASSERT_TRUE(svg.ok()) << svg.error();
    const auto drawn = read_back(*svg);
    EXPECT_EQ(drawn.modules, c.modules);
    EXPECT_EQ(drawn.module_pixels, c.module_px);
    EXPECT_EQ(drawn.side_pixels, (c.modules + 8) * c.module_px);
    EXPECT_GE(drawn.side_pixels, 240);
    EXPECT_TRUE(drawn.quiet_zone_clear);
    EXPECT_EQ(level_bits(drawn), 0) << "level is not M";
    EXPECT_EQ(decoded_by_scanner(*svg), c.text);
  }
}

TEST(QrPicture, TooLongForAnyVersionGivesTheEncoderText) {
  // Even version 40 at level L holds only 2953 bytes, so 3000 cannot fit at any level.
  const auto svg = qr_svg(std::string(3000, 'x'));
  ASSERT_FALSE(svg.ok());
  EXPECT_FALSE(svg.error().empty());
}

}  // namespace
}  // namespace server::auth
