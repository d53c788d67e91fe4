/*
 * Checks how named command arguments are read out of a JSON payload and the exact wording of each
 * refusal. A table of cases covers the plain kinds: each case's reader is wrapped in a function
 * that turns its typed result into a comparable Answer, so one test body serves all of them. Two
 * further tests read a whole record, where the argument reader passes the value on to a record
 * reader and puts its own prefix before that reader's reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "app/command_table.h"
#include "util/record.h"

namespace {

using shell::Json;

// What one read answered: a value in the kind's own type (printed for comparison), or the message.
struct Answer {
  bool ok;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Answer. A mismatch
// then prints as "value 30" or "failure invalid args ..." and not as raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) { *out << (answer.ok ? "value " : "failure ") << answer.text; }

// Texts are shown as they are and numbers in decimal. Bytes each get a trailing comma, so 0, 1,
// 255 becomes "0,1,255," and an empty list becomes "".
template <class T>
std::string show(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    std::string text;
    // std::to_string takes the byte as an integer, so 65 is shown as 65 and not as the letter A.
    for (auto b : value) text += std::to_string(b) + ",";
    return text;
  } else {
    return std::to_string(value);
  }
}

// Chosen over the general template for optionals because it is more specialised; the inner call
// then goes to the general one. An absent value becomes "none".
template <class T>
std::string show(const std::optional<T>& value) {
  return value ? show(*value) : "none";
}

// A failure keeps its whole message, so the cases compare the full text and not just the fact of
// refusal.
template <class T>
Answer answer_of(const util::Result<T>& result) {
  if (!result) return {false, result.error()};
  return {true, show(*result)};
}

using Read = std::function<Answer(const app::ArgReader&)>;

// All six readers ask for the key amount, which lets the cases share one message prefix and one
// missing-key answer.
const Read kInteger = [](const app::ArgReader& r) { return answer_of(r.integer("amount")); };
const Read kOptionalInteger = [](const app::ArgReader& r) { return answer_of(r.optional_integer("amount")); };
const Read kText = [](const app::ArgReader& r) { return answer_of(r.text("amount")); };
const Read kOptionalText = [](const app::ArgReader& r) { return answer_of(r.optional_text("amount")); };
const Read kPort = [](const app::ArgReader& r) { return answer_of(r.optional_port("amount")); };
const Read kBytes = [](const app::ArgReader& r) { return answer_of(r.bytes("amount")); };

// The payload is kept as JSON source, because the spelling matters: 1 and 1.0 parse to different
// number types and get different answers.
struct ReadCase {
  const char* name;
  Read read;
  std::string payload;
  Answer answer;
};

class ArgumentKinds : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ArgumentKinds, ReadOrRefuseWithTheBridgeMessage) {
  const ReadCase& c = GetParam();
  const Json payload = Json::parse(c.payload);
  const app::ArgReader reader("record_payment", payload);
  EXPECT_EQ(c.read(reader), c.answer);
}

// The key and command here must match the readers above and the test body. This also has to stand
// before kMissing, which is built from it at start-up in order of definition.
const std::string kFrame = "invalid args `amount` for command `record_payment`: ";
Answer refused(const std::string& reason) { return {false, kFrame + reason}; }
const Answer kMissing = refused("command record_payment missing required key amount");

// A required key tells missing from null: missing names the key, null is a wrong type. Optional
// kinds answer "none" to both. Fractions are refused even when whole, as 1.0 is, and 1e3 is
// reported as 1000.0. The range cases sit at the edges: 9223372036854775807 is read, one more is
// refused; port 65535 is read, 70000 and -1 are not; byte 255 is read, 256 is not. An array as
// payload counts as a missing key. The case name becomes part of the test name, so it must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgumentKinds,
    ::testing::Values(
        ReadCase{"integer", kInteger, R"({"amount": 150000, "saleId": 3})", {true, "150000"}},
        ReadCase{"integer_negative", kInteger, R"({"amount": -7})", {true, "-7"}},
        ReadCase{"integer_max", kInteger, R"({"amount": 9223372036854775807})", {true, "9223372036854775807"}},
        ReadCase{"integer_min", kInteger, R"({"amount": -9223372036854775808})", {true, "-9223372036854775808"}},
        ReadCase{"integer_missing", kInteger, R"({"saleId": 3})", kMissing},
        ReadCase{"integer_null", kInteger, R"({"amount": null})", refused("invalid type: null, expected i64")},
        ReadCase{"integer_fraction", kInteger, R"({"amount": 1.0})",
                 refused("invalid type: floating point `1.0`, expected i64")},
        ReadCase{"integer_exponent", kInteger, R"({"amount": 1e3})",
                 refused("invalid type: floating point `1000.0`, expected i64")},
        ReadCase{"integer_as_text", kInteger, R"({"amount": "1"})", refused("invalid type: string \"1\", expected i64")},
        ReadCase{"integer_two_to_the_63", kInteger, R"({"amount": 9223372036854775808})",
                 refused("invalid value: integer `9223372036854775808`, expected i64")},
        ReadCase{"integer_boolean", kInteger, R"({"amount": true})", refused("invalid type: boolean `true`, expected i64")},
        ReadCase{"payload_not_an_object", kInteger, R"([150000])", kMissing},
        ReadCase{"optional_integer_missing", kOptionalInteger, R"({})", {true, "none"}},
        ReadCase{"optional_integer_null", kOptionalInteger, R"({"amount": null})", {true, "none"}},
        ReadCase{"optional_integer_given", kOptionalInteger, R"({"amount": 30})", {true, "30"}},
        ReadCase{"optional_integer_fraction", kOptionalInteger, R"({"amount": 30.5})",
                 refused("invalid type: floating point `30.5`, expected i64")},
        ReadCase{"text", kText, R"({"amount": "Çarşı"})", {true, "Çarşı"}},
        ReadCase{"text_empty", kText, R"({"amount": ""})", {true, ""}}, ReadCase{"text_missing", kText, R"({})", kMissing},
        ReadCase{"text_number", kText, R"({"amount": 5})", refused("invalid type: integer `5`, expected a string")},
        ReadCase{"optional_text_null", kOptionalText, R"({"amount": null})", {true, "none"}},
        ReadCase{"optional_text_object", kOptionalText, R"({"amount": {}})",
                 refused("invalid type: map, expected a string")},
        ReadCase{"port_lowest", kPort, R"({"amount": 0})", {true, "0"}},
        ReadCase{"port_highest", kPort, R"({"amount": 65535})", {true, "65535"}},
        ReadCase{"port_null", kPort, R"({"amount": null})", {true, "none"}},
        ReadCase{"port_missing", kPort, R"({})", {true, "none"}},
        ReadCase{"port_70000", kPort, R"({"amount": 70000})", refused("invalid value: integer `70000`, expected u16")},
        ReadCase{"port_negative", kPort, R"({"amount": -1})", refused("invalid value: integer `-1`, expected u16")},
        ReadCase{"port_fraction", kPort, R"({"amount": 8443.0})",
                 refused("invalid type: floating point `8443.0`, expected u16")},
        ReadCase{"bytes", kBytes, R"({"amount": [0, 1, 255]})", {true, "0,1,255,"}},
        ReadCase{"bytes_empty", kBytes, R"({"amount": []})", {true, ""}},
        ReadCase{"bytes_256", kBytes, R"({"amount": [1, 256]})", refused("invalid value: integer `256`, expected u8")},
        ReadCase{"bytes_negative", kBytes, R"({"amount": [-1]})", refused("invalid value: integer `-1`, expected u8")},
        ReadCase{"bytes_fraction", kBytes, R"({"amount": [1.5]})",
                 refused("invalid type: floating point `1.5`, expected u8")},
        ReadCase{"bytes_text", kBytes, R"({"amount": "AAEC"})",
                 refused("invalid type: string \"AAEC\", expected a sequence")},
        ReadCase{"bytes_missing", kBytes, R"({})", kMissing}),
    [](const auto& info) { return std::string(info.param.name); });

struct Contact {
  std::string kind;
  std::int64_t id = 0;
  std::optional<std::string> name;
};

}  // namespace

// A specialisation must be declared in a namespace that encloses the template's own, so the
// unnamed namespace is closed before it and opened again after it.
template <>
struct util::record::Traits<Contact> {
  static constexpr std::string_view name = "ContactInfoArgs";
  // Ties each JSON key to a member. Kind and id must be present, while name may be left out and
  // then stays empty.
  static constexpr auto fields =
      std::make_tuple(util::record::required("kind", &Contact::kind), util::record::required("id", &Contact::id),
                      util::record::optional("name", &Contact::name));
};

namespace {

// Gives the record reader a plain function form that takes the value as text, which is what the
// argument reader is handed below.
util::Result<Contact> read_contact(std::string_view text) { return util::record::read<Contact>(text); }

// Unknown keys do no harm, neither "extra" inside the record nor "other" beside it, and the absent
// optional name comes back empty.
TEST(RecordArgument, HandsTheValueToTheRecordReaderAndFramesItsReason) {
  const Json payload = Json::parse(R"({"args": {"kind": "sale", "id": 4, "extra": [1]}, "other": 1})");
  auto contact = app::ArgReader("update_contact_info", payload).record<Contact>("args", read_contact);
  ASSERT_TRUE(contact.ok()) << contact.error();
  EXPECT_EQ(contact->kind, "sale");
  EXPECT_EQ(contact->id, 4);
  EXPECT_FALSE(contact->name.has_value());
}

// The key "arg" is one letter short of "args", so this also shows that a near match is not
// accepted.
TEST(RecordArgument, RefusesAMissingKeyAndABadField) {
  const Json missing = Json::parse(R"({"arg": {}})");
  auto absent = app::ArgReader("update_contact_info", missing).record<Contact>("args", read_contact);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(),
            "invalid args `args` for command `update_contact_info`: command update_contact_info missing required key args");

  const Json bad = Json::parse(R"({"args": {"kind": "sale", "id": 4.5}})");
  auto refused = app::ArgReader("update_contact_info", bad).record<Contact>("args", read_contact);
  ASSERT_FALSE(refused.ok());
  const std::string frame = "invalid args `args` for command `update_contact_info`: ";
  // Must stop the test on a mismatch: on a message shorter than the prefix, the substr below would
  // throw.
  ASSERT_EQ(refused.error().substr(0, frame.size()), frame);
  // Just the start of the reason is compared, so whatever the record reader adds after the field
  // name is left open.
  EXPECT_TRUE(
      refused.error().substr(frame.size()).starts_with("invalid type: floating point `4.5`, expected i64 in field `id`"))
      << refused.error();
}

}  // namespace
