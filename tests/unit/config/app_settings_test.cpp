// The checks that stop a build whose settings would not parse at start-up.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app_settings.h"

namespace {

using nlohmann::json;

// Runs the settings checks on good and bad input and compares error texts word for word, so a
// reworded message fails here just as a changed rule does. Versions, update endpoints and the
// public key are passed to a function each, while read_app_settings takes the whole JSON document
// and puts the section name in front of its errors. The refusal tests for the document start from
// valid_settings() and alter one value, so that value alone explains the refusal.
TEST(AppSettings, SemanticVersions) {
  for (const char* good : {"2.0.6", "0.0.0", "10.20.30", "1.0.0-rc.1", "1.0.0-alpha.beta+exp.sha.5114f85", "1.2.3+7"})
    EXPECT_TRUE(gen::check_semver(good).ok()) << good;
  // In "2.0.6-01" the pre-release identifier is all digits, so its leading zero is refused like
  // the one in "02.0.6"; an empty part after "-" or "+" is refused too.
  for (const char* bad : {"", "2.0", "2.0.6.1", "02.0.6", "2.00.6", "v2.0.6", "2.0.6-", "2.0.6-01", "2.0.6+", " 2.0.6"}) {
    auto r = gen::check_semver(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "\"" + std::string(bad) + "\" is not a semantic version");
  }
}

TEST(AppSettings, UpdateEndpoints) {
  const std::string a = "https://g1.kivo.example/surum/latest.json";
  const std::string b = "https://g2.kivo.example/surum/latest.json";
  struct Case {
    std::vector<std::string> endpoints;
    std::string error;  // empty: accepted
  };
  // Three endpoints are refused for their count although b is also repeated, so the count is
  // reported before the hosts are compared. A query string counts against the path: "?x=1" gives
  // the path error.
  const Case cases[] = {
      {{a, b}, ""},
      {{a, "https://g1.kivo.example:8443/surum/latest.json"}, ""},  // another port is another server
      {{a}, "the updater needs exactly two endpoints, got 1"},
      {{a, b, b}, "the updater needs exactly two endpoints, got 3"},
      {{a, a}, "the two update endpoints must be on different hosts"},
      {{a, "http://g2.kivo.example/surum/latest.json"},
       "update endpoint \"http://g2.kivo.example/surum/latest.json\" is not HTTPS"},
      {{a, "https://g2.kivo.example/surum/latest"},
       "update endpoint \"https://g2.kivo.example/surum/latest\" must have the path /surum/latest.json"},
      {{a, "https://g2.kivo.example/surum/latest.json?x=1"},
       "update endpoint \"https://g2.kivo.example/surum/latest.json?x=1\" must have the path /surum/latest.json"},
      {{a, "https:///surum/latest.json"}, "update endpoint \"https:///surum/latest.json\" has no host"},
      {{a, "g2.kivo.example/surum/latest.json"}, "update endpoint \"g2.kivo.example/surum/latest.json\" is not a URL"},
  };
  for (const auto& c : cases) {
    auto r = gen::check_update_endpoints(c.endpoints);
    // The last endpoint labels a failure because it is the one that varies; back() needs a list
    // that is not empty.
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.endpoints.back();
  }
}

TEST(AppSettings, MinisignPublicKeys) {
  // A key file as `minisign -G` writes it, and variations of it.
  const std::string comment = "untrusted comment: minisign public key 0123456789ABCDEF\n";
  // 56 digits without padding, so 42 bytes. The cases below cut it to 52 digits (39 bytes), or
  // replace the first four, which keeps the length and changes only the first three bytes.
  const std::string key_line = "RWRLl98m3m2S8HG1XXe4+06KbkrRqJ2mTP0xpHSZ3yyeKuz1STH/xQTU";
  // Encodes the whole key file, since the setting is base64 around a text whose second line is
  // base64 again. Three bytes become four digits; a lone last byte "A" (0x41) gives n = 0x410000,
  // digits 16 and 16, hence "QQ==".
  auto b64 = [](const std::string& text) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
      unsigned n = static_cast<unsigned char>(text[i]) << 16;
      if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
      if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
      out += digits[(n >> 18) & 63];
      out += digits[(n >> 12) & 63];
      out += i + 1 < text.size() ? digits[(n >> 6) & 63] : '=';
      out += i + 2 < text.size() ? digits[n & 63] : '=';
    }
    return out;
  };
  struct Case {
    std::string base64;
    std::string error;
  };
  const std::string prefix = "the update public key is not usable: ";
  // The full file is 56 + 56 + 1 = 113 bytes, which encode to 152 characters; substr(1) leaves
  // 151, not a multiple of four. A final line feed is optional inside the encoded text but refused
  // after it.
  const Case cases[] = {
      {b64(comment + key_line + "\n"), ""},
      {b64(comment + key_line), ""},  // without the final line feed
      {b64(comment + key_line + "\n").substr(1), prefix + "not base64 text"},
      {b64(comment + key_line + "\n") + "\n", prefix + "not base64 text"},
      {b64(key_line + "\n"), prefix + "its first line is not an \"untrusted comment:\" line"},
      {b64(comment + key_line + "\nthird line\n"), prefix + "it holds more than two lines"},
      {b64(comment + "not*base64*at*all\n"), prefix + "its key line is not base64"},
      {b64(comment + key_line.substr(0, 52) + "\n"), prefix + "its key line is not a minisign Ed25519 public key"},
      {b64(comment + "AAAA" + key_line.substr(4) + "\n"), prefix + "its key line is not a minisign Ed25519 public key"},
  };
  for (const auto& c : cases) {
    auto r = gen::check_minisign_pubkey(c.base64);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.base64;
  }
}

// Parses a new document on each call, so a test may change its copy without touching the next
// case.
json valid_settings() {
  return json::parse(R"({
    "identity": {"productName": "P", "version": "1.2.3", "identifier": "com.example.p", "packageName": "app"},
    "window": {"label": "main", "create": true, "url": "index.html", "title": "T", "width": 800, "height": 600,
               "minWidth": 400, "minHeight": 300, "center": true},
    "bundle": {"icons": ["icons/a.png"]},
    "updater": {"windows": {"installMode": "passive"}}
  })");
}

TEST(AppSettings, ReadsAValidFile) {
  auto s = gen::read_app_settings(valid_settings());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->identifier, "com.example.p");
  EXPECT_EQ(s->min_height, 300);
  EXPECT_EQ(s->icons, std::vector<std::string>{"icons/a.png"});
}

TEST(AppSettings, RefusesWhatWouldNotParseAtStart) {
  struct Case {
    json::json_pointer where;
    json value;
    std::string error;
  };
  // A width of 399 is one below the minWidth of 400. Values of the wrong type are refused, not
  // converted: "600" is no height and 1 is no boolean.
  const Case cases[] = {
      {json::json_pointer("/identity/version"), "1.2", "identity: \"1.2\" is not a semantic version"},
      {json::json_pointer("/identity/identifier"), "nodots", "identity: \"nodots\" is not a reverse-DNS identifier"},
      {json::json_pointer("/identity/productName"), "", "identity: \"productName\" must be a text that is not empty"},
      {json::json_pointer("/window/width"), 399, "window: the minimum size is larger than the size"},
      {json::json_pointer("/window/height"), "600", "window: \"height\" must be a positive whole number of pixels"},
      {json::json_pointer("/window/minWidth"), 0, "window: \"minWidth\" must be a positive whole number of pixels"},
      {json::json_pointer("/window/center"), 1, "window: \"center\" must be true or false"},
      {json::json_pointer("/window/label"), "ana pencere", "window: \"ana pencere\" is not a window label"},
      {json::json_pointer("/window/resizable"), true, "window: unknown key \"resizable\""},
      {json::json_pointer("/bundle/icons"), json::array(), "bundle: \"icons\" must be a list of files"},
      {json::json_pointer("/updater/windows/installMode"), 3,
       "updater.windows: \"installMode\" must be a text that is not empty"},
  };
  for (const auto& c : cases) {
    json doc = valid_settings();
    // Indexing with a pointer adds a last key that the object lacks, which is how "resizable" gets
    // in.
    doc[c.where] = c.value;
    auto r = gen::read_app_settings(doc);
    ASSERT_FALSE(r.ok()) << c.where.to_string();
    EXPECT_EQ(r.error(), c.error);
  }
  // Removal needs a case of its own: assigning null through a pointer would leave the key present.
  json missing = valid_settings();
  missing["window"].erase("title");
  auto r = gen::read_app_settings(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window: \"title\" is missing");
}

}  // namespace
