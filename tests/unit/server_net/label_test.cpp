#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "paths/temp_home.h"
#include "server/net/net.h"

namespace {

struct LabelCase {
  const char* name;
  std::optional<std::string> computer_name;  // nullopt: unset
  std::string label;
};

class Label : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Label, FollowsTheComputerName) {
  const LabelCase& c = GetParam();
  core_test::ScopedVariable variable("COMPUTERNAME", c.computer_name);
  EXPECT_EQ(server::net::label(), c.label);
  EXPECT_EQ(server::net::mdns_host(server::net::label()), c.label + ".local");
  // The certificate takes the name unchanged, and only a usable one.
  const bool usable = c.computer_name && !c.computer_name->empty() && c.label != "kivo-kivo";
  EXPECT_EQ(server::net::computer_name(), usable ? c.computer_name : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Names, Label,
                         ::testing::Values(LabelCase{"unset", std::nullopt, "kivo-kivo"},
                                           LabelCase{"empty", "", "kivo-kivo"},
                                           LabelCase{"upper_case", "DUKKAN", "kivo-dukkan"},
                                           LabelCase{"mixed_case", "Dukkan-PC", "kivo-dukkan-pc"},
                                           LabelCase{"dotted_capital_i", "İSTANBUL-PC", "kivo-i\xCC\x87stanbul-pc"},
                                           LabelCase{"turkish_letters", "ŞİŞLİ", "kivo-şi\xCC\x87şli\xCC\x87"},
                                           LabelCase{"invalid_utf8", "PC\xFF", "kivo-kivo"},
                                           LabelCase{"encoded_surrogate", "\xED\xA0\x80", "kivo-kivo"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
