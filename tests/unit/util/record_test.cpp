/*
 * Describes three small structs to the record reader and checks what read makes of JSON texts.
 * Each Traits specialization lists a struct's fields, and read fills the struct from an object by
 * key or from an array by position. A failure comes back as an error with the fault, the field
 * path if there is one, and the line and column. The refusal tests compare whole messages, so a
 * change of wording or of position breaks them.
 */
#include "util/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Item {
  std::string key;
  bool value = false;
};

// Has a field of each kind the tests need: required, optional and defaulted, with scalars, nested
// records and a list of texts.
struct Sample {
  std::string name;
  std::int64_t count = 0;
  std::optional<std::int64_t> limit;
  std::optional<std::string> note;
  bool flag = false;
  std::vector<Item> items;
  std::vector<std::string> tags;
};

struct ObjectOnly {
  std::int64_t id = 0;
};

}  // namespace

// A specialization cannot be written inside the unnamed namespace, so that namespace is closed
// here and opened again below. It must also come before the first read that uses it.
template <>
struct util::record::Traits<Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::make_tuple(required("key", &Item::key), required("value", &Item::value));
};

// A required field must be present. An optional one may be left out or null, and both give
// nullopt. A defaulted one may be left out and then keeps the member's initial value, but null is
// refused.
template <>
struct util::record::Traits<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order here is also the order of the array form, so moving a field changes which position
  // it is read from. The number of fields is the length an array must have.
  static constexpr auto fields =
      std::make_tuple(required("name", &Sample::name), required("count", &Sample::count), optional("limit", &Sample::limit),
                      optional("note", &Sample::note), defaulted("flag", &Sample::flag), defaulted("items", &Sample::items),
                      defaulted("tags", &Sample::tags));
};

template <>
struct util::record::Traits<ObjectOnly> {
  static constexpr std::string_view name = "ObjectOnly";
  // With this set, an array is refused even when its length and types would fit.
  static constexpr bool array_form = false;
  static constexpr auto fields = std::make_tuple(required("id", &ObjectOnly::id));
};

namespace {

using util::record::read;

// Every refusal, with the whole message: the fault, the field path and where it happened.
TEST(RecordReader, Refusals) {
  struct Case {
    std::string json;
    std::string message;
  };
  // The column is that of the last character read. In the first case the text up to `"count":`
  // takes 20 characters and 1500.5 takes six more, giving 26. A missing field is found at the
  // closing brace, a duplicate at the end of its second key, before its value. The form of a
  // number decides its type, so 1e3 and 128.0 are refused though they are whole. One above
  // INT64_MAX is still called an integer; one below INT64_MIN is reported as floating point, with
  // its digits kept.
  const Case cases[] = {
      {R"({"name":"a","count":1500.5})",
       "invalid type: floating point `1500.5`, expected i64 in field `count` at line 1 column 26"},
      {R"({"name":"a","count":1e3})",
       "invalid type: floating point `1e3`, expected i64 in field `count` at line 1 column 23"},
      {R"({"name":"a","count":128.0})",
       "invalid type: floating point `128.0`, expected i64 in field `count` at line 1 column 25"},
      {R"({"name":"a","count":"1500"})",
       "invalid type: string \"1500\", expected i64 in field `count` at line 1 column 26"},
      {R"({"name":"a","count":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 in field `count` at line 1 column 39"},
      {R"({"name":"a","count":-9223372036854775809})",
       "invalid type: floating point `-9223372036854775809`, expected i64 in field `count` at line 1 column 40"},
      {R"({"name":"a","count":true})", "invalid type: boolean `true`, expected i64 in field `count` at line 1 column 24"},
      {R"({"name":null,"count":1})", "invalid type: null, expected a string in field `name` at line 1 column 12"},
      {R"({"name":"a"})", "missing field `count` at line 1 column 12"},
      {R"({"count":1})", "missing field `name` at line 1 column 11"},
      {R"({"name":"a","count":1,"count":2})", "duplicate field `count` at line 1 column 29"},
      {R"({"name":"a","count":1,"limit":null,"limit":3})", "duplicate field `limit` at line 1 column 42"},
      {R"({"name":"a","count":1,"limit":2.5})",
       "invalid type: floating point `2.5`, expected i64 in field `limit` at line 1 column 33"},
      {R"({"name":"a","count":1,"flag":null})",
       "invalid type: null, expected a boolean in field `flag` at line 1 column 33"},
      {R"({"name":"a","count":1,"flag":1})",
       "invalid type: integer `1`, expected a boolean in field `flag` at line 1 column 30"},
      {R"({"name":"a","count":1,"items":null})",
       "invalid type: null, expected a sequence in field `items` at line 1 column 34"},
      {R"({"name":"a","count":1,"items":{}})",
       "invalid type: map, expected a sequence in field `items` at line 1 column 32"},
      {R"({"name":"a","count":1,"items":[{"key":"k","value":true},{"key":"k2"}]})",
       "missing field `value` in field `items[1]` at line 1 column 68"},
      {R"({"name":"a","count":1,"items":[["k"]]})",
       "invalid length 1, expected struct Item with 2 elements in field `items[0]` at line 1 column 36"},
      {R"({"name":"a","count":1,"items":[["k",true,1]]})",
       "invalid length 3, expected struct Item with 2 elements in field `items[0]` at line 1 column 43"},
      {R"({"name":"a","count":1,"items":[["k","yes"]]})",
       "invalid type: string \"yes\", expected a boolean in field `items[0].value` at line 1 column 41"},
      {R"({"name":"a","count":1,"tags":["x",7]})",
       "invalid type: integer `7`, expected a string in field `tags[1]` at line 1 column 35"},
      {"{\"name\":\"a\",\n\"count\":\"x\"}",
       "invalid type: string \"x\", expected i64 in field `count` at line 2 column 11"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected struct Sample at line 1 column 2"},
      {R"(["a",1,null,null,false,[]])", "invalid length 6, expected struct Sample with 7 elements at line 1 column 26"},
      {R"(["a",1,null,null,false,[],[],0])",
       "invalid length 8, expected struct Sample with 7 elements at line 1 column 31"},
      {R"(["a",1,null,null,null,[],[]])", "invalid type: null, expected a boolean in field `flag` at line 1 column 21"},
      {R"([null,1,null,null,false,[],[]])", "invalid type: null, expected a string in field `name` at line 1 column 5"},
  };
  // Every text is read as a Sample, so faults in an Item show the path through the list, such as
  // `items[0].value`.
  for (const auto& c : cases) {
    auto result = read<Sample>(c.json);
    ASSERT_FALSE(result.ok()) << c.json;
    EXPECT_EQ(result.error(), c.message) << c.json;
  }
}

// Texts that are not one JSON value: the reader refuses them and says where it stopped.
TEST(RecordReader, SyntaxFaultsNameThePlace) {
  struct Case {
    std::string json;
    std::string place;
  };
  // Only the place is searched for in most cases, not the wording before it. An empty text stops
  // at column 0, before any character. In `01` the zero is a complete number, so the digit after
  // it, at column 22, is the fault. The raw string holds a backslash and the letters xff, an
  // escape JSON does not have, rather than a single byte. The 200 brackets must be stopped at
  // column 129 instead of being followed to the end.
  const Case cases[] = {
      {"", "at line 1 column 0"},
      {R"({"name":"a","count":1} x)", "at line 1 column 24"},
      {R"({"name":"a","count":01})", "at line 1 column 22"},
      {R"({"name":"a",})", "at line 1 column 13"},
      {"{\"name\":\"a\",\n\"count\":1,}", "at line 2 column 11"},
      {R"({"name":"\xff","count":1})", "at line 1 column"},
      {std::string(200, '['), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& c : cases) {
    auto result = read<Sample>(c.json);
    ASSERT_FALSE(result.ok()) << c.json;
    EXPECT_NE(result.error().find(c.place), std::string::npos) << c.json << " -> " << result.error();
  }
}

TEST(RecordReader, ObjectForm) {
  // Keys may come in any order, and unknown ones are skipped with all they contain, even when
  // repeated; the `count` inside the first one does not touch the record's own. Both ends of the
  // 64-bit range are accepted, and the two items use the object and the array form side by side.
  auto sample = read<Sample>(R"({
    "unknown": {"deep": [1, 2.5, {"x": null}], "count": "not ours"},
    "name": " Ş ", "count": -9223372036854775808, "limit": 9223372036854775807,
    "note": null, "flag": true, "unknown": 1,
    "items": [{"key": "a", "value": true, "extra": 1.5}, ["b", false]],
    "tags": ["face_id_ok", ""]
  })");
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->name, " Ş ");
  EXPECT_EQ(sample->count, INT64_MIN);
  EXPECT_EQ(sample->limit, std::optional<std::int64_t>(INT64_MAX));
  EXPECT_EQ(sample->note, std::nullopt);
  EXPECT_TRUE(sample->flag);
  // Stops the test on a wrong size, since the lines below index into the list.
  ASSERT_EQ(sample->items.size(), 2u);
  EXPECT_EQ(sample->items[0].key, "a");
  EXPECT_TRUE(sample->items[0].value);
  EXPECT_EQ(sample->items[1].key, "b");
  EXPECT_FALSE(sample->items[1].value);
  EXPECT_EQ(sample->tags, (std::vector<std::string>{"face_id_ok", ""}));
}

TEST(RecordReader, LeftOutFieldsTakeTheirDefaults) {
  // Zero and an empty text satisfy a required field: being present is what counts, not the value.
  auto sample = read<Sample>(R"({"count": 0, "name": ""})");
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->limit, std::nullopt);
  EXPECT_EQ(sample->note, std::nullopt);
  EXPECT_FALSE(sample->flag);
  EXPECT_TRUE(sample->items.empty());
  EXPECT_TRUE(sample->tags.empty());
}

TEST(RecordReader, ArrayForm) {
  // All seven positions must be filled, so an optional field with no value is written as null.
  auto sample = read<Sample>(R"(["n", 7, null, "memo", true, [["k", true]], ["t"]])");
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->name, "n");
  EXPECT_EQ(sample->count, 7);
  EXPECT_EQ(sample->limit, std::nullopt);
  EXPECT_EQ(sample->note, std::optional<std::string>("memo"));
  EXPECT_TRUE(sample->flag);
  ASSERT_EQ(sample->items.size(), 1u);
  EXPECT_EQ(sample->items[0].key, "k");
  EXPECT_EQ(sample->tags, std::vector<std::string>{"t"});
}

TEST(RecordReader, ArrayFormCanBeRefusedByTheRecord) {
  EXPECT_EQ(read<ObjectOnly>(R"({"id": 4})")->id, 4);
  // The refusal is placed at column 3, the closing bracket, so the array has been passed over by
  // then.
  auto refused = read<ObjectOnly>("[4]");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: sequence, expected struct ObjectOnly at line 1 column 3");
}

}  // namespace
