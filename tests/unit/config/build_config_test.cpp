// The configuration value that start-up hands the shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_settings.h"
#include "shell/permissions.h"
#include "shell/shell.h"
#include "util/identity.h"

namespace {

TEST(BuildConfig, IdentityAndWindow) {
  shell::Config c = shell::build_config();
  EXPECT_EQ(c.product_name, "KIVO ZADUVA");
  EXPECT_EQ(c.version, "2.0.6");
  EXPECT_EQ(c.identifier, "riv.ovadadurav.azo");
  EXPECT_EQ(c.identifier, util::kIdentifier);
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "KIVO ZADUVA \u2022 Telefon Al\u0131m Sat\u0131m Y\u00f6netim Sistemi");
  EXPECT_EQ(c.window.title,
            "KIVO ZADUVA \xE2\x80\xA2 Telefon Al\xC4\xB1m Sat\xC4\xB1m Y\xC3\xB6netim Sistemi");  // U+2022 in UTF-8
  EXPECT_EQ(c.window.width, 1440);
  EXPECT_EQ(c.window.height, 900);
  EXPECT_EQ(c.window.min_width, 1200);
  EXPECT_EQ(c.window.min_height, 720);
  EXPECT_TRUE(c.window.center);
  EXPECT_TRUE(c.window.resizable);
}

TEST(BuildConfig, WindowIconIsTheDecoded32PixelLogo) {
  shell::Config c = shell::build_config();
  ASSERT_EQ(c.icon_width, 32);
  ASSERT_EQ(c.icon_height, 32);
  ASSERT_EQ(c.icon_rgba.size(), 4096u);
  auto pixel = [&](int x, int y) { return &c.icon_rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  // The rounded square leaves the corners transparent and fills the middle opaquely; straight
  // alpha, so an opaque pixel keeps its full colour.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  const std::uint8_t* screen = pixel(16, 16);
  EXPECT_EQ(screen[3], 255);
  EXPECT_GT(screen[2], screen[0]);  // blue, not grey or white
  // The phone's outline is white at its left edge, about a third of the way in.
  int white = 0;
  for (int x = 8; x < 16; ++x) white += pixel(x, 16)[0] > 240 && pixel(x, 16)[2] > 240;
  EXPECT_GT(white, 0);
}

TEST(BuildConfig, UpdaterSettings) {
  shell::Config c = shell::build_config();
  ASSERT_EQ(c.updater.endpoints.size(), 2u);
  EXPECT_TRUE(gen::check_update_endpoints(c.updater.endpoints).ok());
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  auto key = gen::check_minisign_pubkey(c.updater.pubkey);
  EXPECT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(c.updater.windows_install_mode, "passive");
}

TEST(BuildConfig, PermissionsAreTheResolvedList) {
  shell::Config c = shell::build_config();
  auto granted = shell::permissions::granted();
  EXPECT_EQ(c.permissions.size(), 108u);
  EXPECT_TRUE(std::equal(c.permissions.begin(), c.permissions.end(), granted.begin(), granted.end()));
}

}  // namespace
