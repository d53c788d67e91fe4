#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "db/text_functions.h"
#include "db/utf8.h"
#include "shell/plugins/sql/sql.h"

namespace shell::sql {

namespace {

constexpr std::string_view kScheme = "sqlite:";

std::string not_loaded(std::string_view url) { return fmt::format("database {} not loaded", url); }

// Which value a parameter takes: "$N", "?N", ":N" and "@N" take the N-th value, so one number used
// twice binds the same value and "$2 ... $1" binds in the order the caller meant; "?" and any other
// name take the value at their own position.
std::size_t value_index(const char* name, int position) {
  if (name != nullptr && name[0] != '\0' && name[1] != '\0') {
    std::size_t number = 0;
    bool digits = true;
    for (const char* c = name + 1; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9' || number > 100000) {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(*c - '0');
    }
    if (digits && number > 0) return number - 1;
  }
  return static_cast<std::size_t>(position - 1);
}

void bind_value(db::Statement& statement, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: statement.bind_null(index); break;
    case Json::value_t::boolean: statement.bind(index, std::int64_t{value.get<bool>() ? 1 : 0}); break;
    case Json::value_t::number_integer: statement.bind(index, value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        statement.bind(index, static_cast<std::int64_t>(number));
      } else {
        statement.bind(index, static_cast<double>(number));
      }
      break;
    }
    case Json::value_t::number_float: statement.bind(index, value.get<double>()); break;
    case Json::value_t::string: statement.bind(index, value.get_ref<const std::string&>()); break;
    default: statement.bind(index, value.dump()); break;
  }
}

void bind_values(db::Statement& statement, const Json& values) {
  if (!values.is_array()) return;
  const int count = statement.parameter_count();
  for (int index = 1; index <= count; ++index) {
    const auto which = value_index(sqlite3_bind_parameter_name(statement.handle(), index), index);
    if (which < values.size()) bind_value(statement, index, values[which]);
  }
}

void append_unit(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Appends `text` as a JSON string in ASCII, as the JSON writer does when asked for ASCII: quotes,
// backslashes and control characters escaped, every other character outside ASCII as \u escapes
// (a pair of them beyond the basic plane). The page keeps an ASCII text in one byte a character,
// which halves what crosses to it and spares it a conversion. Text columns may hold bytes that are
// not UTF-8; the reply must be valid JSON text, so such bytes become U+FFFD rather than failing
// the whole reply.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    // Most text needs no escaping: copy a run of plain ASCII at once.
    std::size_t plain = at;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(text, at, plain - at);
    at = plain;
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const std::size_t length = db::utf8::sequence_length(text, at);
      const char32_t point = length == 0 ? U'\uFFFD' : db::utf8::code_point(text, at, length);
      if (point >= 0x10000) {
        append_unit(out, 0xD800 + ((point - 0x10000) >> 10));
        append_unit(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
      } else {
        append_unit(out, point);
      }
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: append_unit(out, byte); break;
    }
    ++at;
  }
  out += '"';
}

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

// One column of the current row as JSON: integers as integers, reals as the JSON writer writes them
// (2.0 stays a real; a real with no JSON form becomes null), text, null, and a blob as its bytes.
void append_column(std::string& out, sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER: append_number(out, static_cast<std::int64_t>(sqlite3_column_int64(row, column))); return;
    case SQLITE_FLOAT: out += OrderedJson(sqlite3_column_double(row, column)).dump(); return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      append_json_string(out, std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column))));
      return;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
      const int size = sqlite3_column_bytes(row, column);
      out += '[';
      for (int k = 0; k < size; ++k) {
        if (k > 0) out += ',';
        append_number(out, static_cast<unsigned>(bytes[k]));
      }
      out += ']';
      return;
    }
    default: out += "null"; return;
  }
}

// The rows as one JSON text, written straight from the statement: a large select never builds a
// value per row first. Each row is an object keyed by column name in column order; a name that
// comes twice keeps its first place and its last value once read, as a JSON value would.
std::string rows_text(db::Statement& statement) {
  const int columns = statement.column_count();
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    std::string key = column == 0 ? "{" : ",";
    append_json_string(key, statement.column_name(column));
    key += ':';
    keys.push_back(std::move(key));
  }
  std::string out = "[";
  sqlite3_stmt* row = statement.handle();
  bool first = true;
  while (statement.step()) {
    if (!first) out += ',';
    first = false;
    if (columns == 0) out += '{';
    for (int column = 0; column < columns; ++column) {
      out += keys[static_cast<std::size_t>(column)];
      append_column(out, row, column);
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

util::Result<std::filesystem::path> database_file(std::string_view url, const std::filesystem::path& config_dir) {
  if (!url.starts_with(kScheme)) return util::fail(fmt::format("unsupported database url {}", url));
  const std::string_view name = url.substr(kScheme.size());
  const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
                     name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
  if (!plain) return util::fail(fmt::format("unsupported database url {}", url));
  return config_dir / std::string(name);
}

namespace {

// What on_reopen puts back, the statements can do without, so a load that cannot do it now (the
// file locked for longer than the busy timeout) still answers: a failed load would leave the page
// without its database until it is reloaded. The next load tries again.
void reopen(db::Pool& pool, const db::Schema& schema) {
  if (!schema.on_reopen) return;
  try {
    auto connection = pool.acquire();
    schema.on_reopen(*connection);
  } catch (const db::Error&) {
  }
}

}  // namespace

util::Result<std::string> load(db::PoolRegistry& registry, std::string_view url, const LoadPlan& plan) {
  std::lock_guard loading(registry.load_mutex());
  if (auto loaded = registry.find(url)) {
    if (plan.schema != nullptr) reopen(*loaded, *plan.schema);
    return std::string(url);
  }
  auto file = database_file(url, plan.config_dir);
  if (!file) return util::fail(file.error());

  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return util::fail(fmt::format("unable to create {}: {}", file->parent_path().string(), error.message()));

  db::register_text_functions();
  db::PoolHandle pool;
  try {
    pool = db::Pool::open(*file);
    auto connection = pool->acquire();
    if (plan.schema != nullptr) {
      auto opened = db::apply_schema(*connection, *plan.schema);
      if (!opened) return util::fail(opened.error());
    }
  } catch (const db::Error& failure) {
    return util::fail(failure.what());
  }
  registry.insert(std::string(url), std::move(pool));
  return std::string(url);
}

namespace {

// Runs `work` on the bound statement over a connection of the URL's pool; any database failure is
// answered with the database's own text.
template <class Work>
auto on_statement(const db::PoolRegistry& registry, std::string_view url, std::string_view query, const Json& values,
                  Work work)
    -> util::Result<decltype(work(std::declval<db::Connection&>(), std::declval<db::Statement&>()))> {
  auto pool = registry.find(url);
  if (!pool) return util::fail(not_loaded(url));
  try {
    auto connection = pool->acquire();
    auto statement = connection->prepare(query);
    bind_values(statement, values);
    return work(*connection, statement);
  } catch (const db::Error& failure) {
    return util::fail(failure.what());
  }
}

// How many virtual machine steps a select of a lane runs between two looks at its cancel flag:
// often enough that a superseded read ends within a fraction of a millisecond, rarely enough to
// cost nothing a reader could measure.
constexpr int kStepsBetweenLooks = 1000;

// Keeps one select registered as the lane's select in flight for the whole of its run, the wait
// for a connection included.
class InFlightSelect {
 public:
  InFlightSelect(db::InFlightSelects& selects, std::string_view lane)
      : selects_(selects), lane_(lane), cancel_(selects.begin(lane)) {}
  ~InFlightSelect() { selects_.end(lane_, cancel_); }
  InFlightSelect(const InFlightSelect&) = delete;
  InFlightSelect& operator=(const InFlightSelect&) = delete;

  std::atomic<bool>& cancel_flag() const { return *cancel_; }

 private:
  db::InFlightSelects& selects_;
  std::string_view lane_;
  db::InFlightSelects::CancelFlag cancel_;
};

// Installs SQLite's progress handler on a connection for one statement: the handler interrupts the
// statement once the cancel flag is set. It is removed before the connection goes back to its
// pool, so no later statement on it can be interrupted.
class InterruptWhenCancelled {
 public:
  InterruptWhenCancelled(db::Connection& connection, std::atomic<bool>& cancel) : connection_(connection.handle()) {
    sqlite3_progress_handler(connection_, kStepsBetweenLooks, &cancelled, &cancel);
  }
  ~InterruptWhenCancelled() { sqlite3_progress_handler(connection_, 0, nullptr, nullptr); }
  InterruptWhenCancelled(const InterruptWhenCancelled&) = delete;
  InterruptWhenCancelled& operator=(const InterruptWhenCancelled&) = delete;

 private:
  static int cancelled(void* cancel) {
    return static_cast<std::atomic<bool>*>(cancel)->load(std::memory_order_relaxed) ? 1 : 0;
  }

  sqlite3* connection_;
};

}  // namespace

util::Result<std::string> select_text(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                      const Json& values, std::string_view lane) {
  if (lane.empty()) {
    return on_statement(registry, url, query, values,
                        [](db::Connection&, db::Statement& statement) { return rows_text(statement); });
  }
  // The lane is taken before a connection is waited for, so the select it supersedes ends at once.
  const InFlightSelect in_flight(registry.in_flight_selects(), lane);
  return on_statement(registry, url, query, values, [&in_flight](db::Connection& connection, db::Statement& statement) {
    const InterruptWhenCancelled interrupt(connection, in_flight.cancel_flag());
    return rows_text(statement);
  });
}

util::Result<OrderedJson> select(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                 const Json& values) {
  auto text = select_text(registry, url, query, values);
  if (!text) return util::fail(text.error());
  return OrderedJson::parse(*text);
}

util::Result<OrderedJson> execute(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                  const Json& values) {
  return on_statement(registry, url, query, values, [](db::Connection& connection, db::Statement& statement) {
    statement.run();
    return OrderedJson::array({connection.changes(), connection.last_insert_rowid()});
  });
}

bool close(db::PoolRegistry& registry, const std::optional<std::string>& url) {
  if (!url) {
    registry.clear();
    return true;
  }
  return registry.remove(*url) != nullptr;
}

}  // namespace shell::sql
