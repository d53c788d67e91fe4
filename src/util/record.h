// The strict JSON record reader: every record that crosses a boundary (bridge arguments, settings
// files, API bodies) is read through here, so all of them refuse the same things.
//
// A record type describes its fields once, in declaration order, by specialising
// util::record::Traits. The reader then accepts:
//   - a JSON object with those camelCase keys. Unknown keys are ignored (their values skipped
//     whatever they hold); a known key given twice is refused;
//   - where the record allows it (the default), a JSON array with exactly one value per field, in
//     field order.
// Value rules, by the member's C++ type:
//   std::string      a JSON string
//   std::int64_t     a JSON integer written without fraction or exponent, within the signed 64-bit
//                    range (128.0, 1e3, "128" and 2^63 are refused)
//   bool             a JSON boolean
//   std::vector<X>   a JSON array of X
//   std::optional<X> X or null
//   a record type R  (anything with a Traits<R>) read by the same rules, nested
// Presence of a field:
//   required   must be present and not null
//   optional   for a std::optional member: missing or null both mean "not given" (nullopt)
//   defaulted  missing keeps the member's default value; null is refused
// In the array form every field takes one slot: null stands for an optional field not given, and a
// defaulted or required field still needs a real value.
//
// A refusal is one message that names the fault, the field (as a path such as `checks[1].key`) and
// the line and column in the text, for example
//   invalid type: floating point `1500.5`, expected i64 in field `price` at line 1 column 40
//   duplicate field `price` at line 1 column 52
//   missing field `region` at line 1 column 77
//   invalid type: string "x", expected struct SaleArgs at line 1 column 3
//
// Declaring a record:
//
//   struct ShopProfile {
//     std::string companyName, ownerName, phone, city;
//     bool completed = false;
//   };
//   template <> struct util::record::Traits<ShopProfile> {
//     static constexpr std::string_view name = "ShopProfile";
//     static constexpr auto fields = std::make_tuple(
//         required("companyName", &ShopProfile::companyName),
//         required("ownerName", &ShopProfile::ownerName),
//         required("phone", &ShopProfile::phone),
//         required("city", &ShopProfile::city),
//         defaulted("completed", &ShopProfile::completed));
//     // static constexpr bool array_form = false;   // to refuse the array form
//   };
//
//   util::Result<ShopProfile> profile = util::record::read<ShopProfile>(text);
//
// The specialisation must be visible wherever read<T> is instantiated, so put it in the record's
// own header. Inside the specialisation's body `required`, `optional` and `defaulted` need no
// qualification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.h"

namespace util::record {

enum class Presence { Required, Optional, Defaulted };

// One field: its JSON key, the member it fills and whether it may be left out.
template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view name, M R::*member) {
  return {name, member, Presence::Required};
}

template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view name, std::optional<M> R::*member) {
  return {name, member, Presence::Optional};
}

template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view name, M R::*member) {
  return {name, member, Presence::Defaulted};
}

// Specialise for each record type: `name` (used in messages as "struct <name>"), `fields` (a tuple
// of Field values in declaration order) and optionally `array_form` (true when left out).
template <class T>
struct Traits;

// Reads one record from JSON text. The whole text must be one JSON value (white space around it
// allowed); anything after it is refused, and so is nesting deeper than 128 levels.
template <class T>
util::Result<T> read(std::string_view json_text);

// ---------------------------------------------------------------------------------------------
// Implementation details below; the contract is above.

namespace detail {

// A parsed JSON value with the offset (in bytes from the start of the text) where its token ended,
// so that a refusal can say where it happened.
struct Node {
  enum class Type { Null, Bool, Integer, Unsigned, Float, String, Object, Array };
  Type type = Type::Null;
  std::size_t end = 0;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string's value, or a floating-point number as written
  struct Member;
  std::vector<Member> members;  // objects, in document order
  std::vector<Node> items;      // arrays
};

struct Node::Member {
  std::string key;
  std::size_t key_end = 0;
  Node value;
};

// Parses the text into a Node tree, or answers the syntax fault with its line and column.
util::Result<std::unique_ptr<Node>> parse(std::string_view json_text);

// Where a fault is reported: the text (for line and column) and the field path being read.
class Context {
 public:
  explicit Context(std::string_view text) : text_(text) {}

  // "<fault> in field `<path>` at line L column C" (the field part only below the top level).
  std::string fault(std::string_view what, std::size_t offset) const;
  std::string invalid_type(const Node& found, std::string_view expected) const;
  std::string invalid_value(const Node& found, std::string_view expected) const;

  void push_field(std::string_view name);
  void push_index(std::size_t index);
  void pop();

 private:
  std::string_view text_;
  std::vector<std::string> path_;
};

template <class T>
concept RecordType = requires {
  Traits<T>::fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// "struct X", "i64", "a string": the expectation named in type faults.
template <class T>
std::string expectation() {
  if constexpr (RecordType<T>) {
    return "struct " + std::string(Traits<T>::name);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (IsOptional<T>::value) {
    return expectation<typename T::value_type>();
  } else {
    return "a sequence";
  }
}

template <class T>
util::Status decode(const Node& node, T& out, Context& context);

inline util::Status decode_text(const Node& node, std::string& out, Context& context) {
  if (node.type != Node::Type::String) return util::fail(context.invalid_type(node, "a string"));
  out = node.text;
  return util::ok();
}

inline util::Status decode_integer(const Node& node, std::int64_t& out, Context& context) {
  if (node.type == Node::Type::Integer) {
    out = node.integer;
    return util::ok();
  }
  if (node.type == Node::Type::Unsigned) return util::fail(context.invalid_value(node, "i64"));
  return util::fail(context.invalid_type(node, "i64"));
}

inline util::Status decode_bool(const Node& node, bool& out, Context& context) {
  if (node.type != Node::Type::Bool) return util::fail(context.invalid_type(node, "a boolean"));
  out = node.boolean;
  return util::ok();
}

template <class R>
util::Status decode_record(const Node& node, R& out, Context& context);

template <class T>
util::Status decode(const Node& node, T& out, Context& context) {
  if constexpr (RecordType<T>) {
    return decode_record(node, out, context);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return decode_text(node, out, context);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return decode_integer(node, out, context);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decode_bool(node, out, context);
  } else if constexpr (IsOptional<T>::value) {
    if (node.type == Node::Type::Null) {
      out.reset();
      return util::ok();
    }
    typename T::value_type value{};
    auto status = decode(node, value, context);
    if (!status) return status;
    out = std::move(value);
    return util::ok();
  } else {
    static_assert(std::is_same_v<T, std::vector<typename T::value_type>>,
                  "record members are std::string, std::int64_t, bool, std::optional, std::vector or records");
    if (node.type != Node::Type::Array) return util::fail(context.invalid_type(node, "a sequence"));
    T values;
    values.reserve(node.items.size());
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      context.push_index(i);
      typename T::value_type value{};
      auto status = decode(node.items[i], value, context);
      context.pop();
      if (!status) return status;
      values.push_back(std::move(value));
    }
    out = std::move(values);
    return util::ok();
  }
}

template <class R>
constexpr bool allows_array_form() {
  if constexpr (requires { Traits<R>::array_form; }) {
    return Traits<R>::array_form;
  } else {
    return true;
  }
}

template <class R, class M>
util::Status decode_field(const Field<R, M>& field, const Node& value, R& out, Context& context) {
  if (value.type == Node::Type::Null && field.presence != Presence::Optional) {
    context.push_field(field.name);
    auto message = context.invalid_type(value, expectation<M>());
    context.pop();
    return util::fail(std::move(message));
  }
  context.push_field(field.name);
  auto status = decode(value, out.*(field.member), context);
  context.pop();
  return status;
}

template <class R>
util::Status decode_object(const Node& node, R& out, Context& context) {
  constexpr auto& fields = Traits<R>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  bool seen[count] = {};
  util::Status status = util::ok();
  for (const auto& member : node.members) {
    std::size_t index = 0;
    bool stop = false;
    std::apply(
        [&](const auto&... field) {
          (([&] {
             if (stop || member.key != field.name) {
               ++index;
               return;
             }
             stop = true;
             if (seen[index]) {
               status = util::fail(context.fault("duplicate field `" + std::string(field.name) + "`", member.key_end));
               return;
             }
             seen[index] = true;
             status = decode_field(field, member.value, out, context);
           }()),
           ...);
        },
        fields);
    if (!status) return status;
  }
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        (([&] {
           if (status && !seen[index] && field.presence == Presence::Required) {
             status = util::fail(context.fault("missing field `" + std::string(field.name) + "`", node.end));
           }
           ++index;
         }()),
         ...);
      },
      fields);
  return status;
}

template <class R>
util::Status decode_array(const Node& node, R& out, Context& context) {
  constexpr auto& fields = Traits<R>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  if (node.items.size() != count) {
    return util::fail(context.fault("invalid length " + std::to_string(node.items.size()) + ", expected struct " +
                                        std::string(Traits<R>::name) + " with " + std::to_string(count) + " elements",
                                    node.end));
  }
  util::Status status = util::ok();
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        (([&] {
           if (status) status = decode_field(field, node.items[index], out, context);
           ++index;
         }()),
         ...);
      },
      fields);
  return status;
}

template <class R>
util::Status decode_record(const Node& node, R& out, Context& context) {
  if (node.type == Node::Type::Object) return decode_object(node, out, context);
  if (node.type == Node::Type::Array && allows_array_form<R>()) return decode_array(node, out, context);
  return util::fail(context.invalid_type(node, expectation<R>()));
}

}  // namespace detail

template <class T>
util::Result<T> read(std::string_view json_text) {
  static_assert(detail::RecordType<T>, "read<T> needs a util::record::Traits<T> specialisation");
  auto tree = detail::parse(json_text);
  if (!tree) return util::fail(tree.error());
  detail::Context context(json_text);
  T value{};
  auto status = detail::decode_record(**tree, value, context);
  if (!status) return util::fail(status.error());
  return value;
}

}  // namespace util::record
