#include "util/record.h"

#include <iterator>
#include <nlohmann/json.hpp>

namespace util::record::detail {

namespace {

// Deep nesting is refused long before it could exhaust a worker thread's stack while the tree is
// walked or destroyed.
constexpr std::size_t kMaxDepth = 128;

// Walks the text for nlohmann's lexer and remembers how far it has read, which is the only way
// to learn where a SAX event happened.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* base, std::size_t* consumed) : at_(at), base_(base), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* base_;
  std::size_t* consumed_;
};

bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

struct Position {
  std::size_t line;
  std::size_t column;
};

Position position_of(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  Position at{1, offset};
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = offset - i - 1;
    }
  }
  return at;
}

std::string at_text(std::string_view text, std::size_t offset) {
  auto at = position_of(text, offset);
  return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// Builds the Node tree from SAX events. Ancestors stay put while children are appended: a node on
// the stack lives in its parent's vector, and only the innermost open container ever grows.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() { return add(Node::Type::Null, token_end()); }
  bool boolean(bool value) {
    Node* node = add_node(Node::Type::Bool, token_end());
    node->boolean = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    Node* node = add_node(Node::Type::Integer, number_end());
    node->integer = value;
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    // The lexer hands every non-negative integer here; those that fit are ordinary integers.
    if (value <= static_cast<json::number_unsigned_t>(INT64_MAX)) {
      return number_integer(static_cast<json::number_integer_t>(value));
    }
    Node* node = add_node(Node::Type::Unsigned, number_end());
    node->unsigned_integer = value;
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t& written) {
    Node* node = add_node(Node::Type::Float, number_end());
    node->text = written;
    return true;
  }
  bool string(json::string_t& value) {
    Node* node = add_node(Node::Type::String, token_end());
    node->text = std::move(value);
    return true;
  }
  bool binary(json::binary_t&) { return refuse("binary values are not JSON", token_end()); }
  bool start_object(std::size_t) { return open(Node::Type::Object); }
  bool key(json::string_t& name) {
    Node* object = stack_.back();
    object->members.push_back(Node::Member{std::move(name), token_end(), Node{}});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Type::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // nlohmann words the fault well but places it in its own frame; keep the words, use ours.
    std::string_view what = error.what();
    auto colon = what.find(": ");
    std::string reason(colon == std::string_view::npos ? what : what.substr(colon + 2));
    message_ = reason + at_text(text_, position);
    return false;
  }

  std::unique_ptr<Node> take_root() { return std::move(root_); }
  const std::string& message() const { return message_; }

 private:
  std::size_t token_end() const { return *consumed_; }

  // After a number the lexer has already read the byte that ended it.
  std::size_t number_end() const {
    std::size_t end = *consumed_;
    if (end > 0 && end <= text_.size() && !is_number_byte(text_[end - 1])) --end;
    return end;
  }

  bool add(Node::Type type, std::size_t end) { return add_node(type, end) != nullptr; }

  Node* add_node(Node::Type type, std::size_t end) {
    Node* node = slot();
    node->type = type;
    node->end = end;
    return node;
  }

  // Where the next value goes: the root, the member whose key was just read, or a new array item.
  Node* slot() {
    if (stack_.empty()) {
      root_ = std::make_unique<Node>();
      return root_.get();
    }
    Node* container = stack_.back();
    if (container->type == Node::Type::Object) {
      return &container->members.back().value;
    }
    container->items.emplace_back();
    return &container->items.back();
  }

  bool open(Node::Type type) {
    if (stack_.size() >= kMaxDepth) return refuse("recursion limit exceeded", token_end());
    Node* node = add_node(type, token_end());
    stack_.push_back(node);
    return true;
  }

  bool close() {
    stack_.back()->end = token_end();
    stack_.pop_back();
    return true;
  }

  bool refuse(std::string_view what, std::size_t offset) {
    message_ = std::string(what) + at_text(text_, offset);
    return false;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::unique_ptr<Node> root_;
  std::vector<Node*> stack_;
  std::string message_;
};

std::string describe(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Type::Integer: return "integer `" + std::to_string(node.integer) + "`";
    case Node::Type::Unsigned: return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case Node::Type::Float: return "floating point `" + node.text + "`";
    case Node::Type::String:
      return "string " + nlohmann::json(node.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Node::Type::Object: return "map";
    case Node::Type::Array: return "sequence";
  }
  return "value";
}

}  // namespace

util::Result<std::unique_ptr<Node>> parse(std::string_view json_text) {
  std::size_t consumed = 0;
  const char* begin = json_text.data();
  const char* end = begin + json_text.size();
  TreeBuilder builder(json_text, &consumed);
  bool parsed = nlohmann::json::sax_parse(CountingIterator(begin, begin, &consumed),
                                          CountingIterator(end, begin, &consumed), &builder);
  if (!parsed) {
    if (builder.message().empty()) return util::fail("invalid JSON" + at_text(json_text, consumed));
    return util::fail(builder.message());
  }
  auto root = builder.take_root();
  if (!root) return util::fail("EOF while parsing a value" + at_text(json_text, consumed));
  return root;
}

std::string Context::fault(std::string_view what, std::size_t offset) const {
  std::string message(what);
  if (!path_.empty()) {
    message += " in field `";
    for (const auto& part : path_) {
      if (part.front() != '[' && &part != &path_.front()) message += '.';
      message += part;
    }
    message += '`';
  }
  return message + at_text(text_, offset);
}

std::string Context::invalid_type(const Node& found, std::string_view expected) const {
  return fault("invalid type: " + describe(found) + ", expected " + std::string(expected), found.end);
}

std::string Context::invalid_value(const Node& found, std::string_view expected) const {
  return fault("invalid value: " + describe(found) + ", expected " + std::string(expected), found.end);
}

void Context::push_field(std::string_view name) { path_.emplace_back(name); }

void Context::push_index(std::size_t index) {
  // Built up one part at a time: GCC 12 at -O2 misreads `"[" + std::to_string(i)` as an overlapping copy.
  std::string part(1, '[');
  part += std::to_string(index);
  part += ']';
  path_.push_back(std::move(part));
}

void Context::pop() { path_.pop_back(); }

}  // namespace util::record::detail
