#include <fmt/format.h>

#include <limits>
#include <system_error>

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

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one
// (overlong forms and surrogates included, as the JSON writer refuses them).
std::size_t sequence_length(const std::string& text, std::size_t at) {
  auto byte = [&](std::size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0x100u; };
  auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Text columns may hold bytes that are not UTF-8; the reply must be valid JSON text, so such bytes
// become U+FFFD rather than failing the whole reply.
std::string valid_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

OrderedJson column_value(const db::Statement& statement, int column) {
  switch (statement.column_kind(column)) {
    case db::Kind::Integer: return statement.column_int64(column);
    case db::Kind::Real: return statement.column_double(column);
    case db::Kind::Text: return valid_utf8(statement.column_text(column));
    case db::Kind::Blob: {
      OrderedJson bytes = OrderedJson::array();
      for (auto byte : statement.column_blob(column)) bytes.push_back(byte);
      return bytes;
    }
    case db::Kind::Null: break;
  }
  return nullptr;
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

util::Result<std::string> load(Registry& registry, std::string_view url, const LoadPlan& plan) {
  std::lock_guard loading(registry.load_mutex());
  if (registry.find(url)) return std::string(url);
  auto file = database_file(url, plan.config_dir);
  if (!file) return util::fail(file.error());

  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return util::fail(fmt::format("unable to create {}: {}", file->parent_path().string(), error.message()));

  db::PoolHandle pool;
  try {
    pool = db::Pool::open(*file);
    auto connection = pool->acquire();
    if (plan.migrations != nullptr) {
      auto migrated = migrate(*connection, *plan.migrations);
      if (!migrated) return util::fail(migrated.error());
      ensure_device_tables(*connection);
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
util::Result<OrderedJson> on_statement(const Registry& registry, std::string_view url, std::string_view query,
                                       const Json& values, Work work) {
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

}  // namespace

util::Result<OrderedJson> select(const Registry& registry, std::string_view url, std::string_view query,
                                 const Json& values) {
  return on_statement(registry, url, query, values, [](db::Connection&, db::Statement& statement) {
    OrderedJson rows = OrderedJson::array();
    const int columns = statement.column_count();
    while (statement.step()) {
      OrderedJson row = OrderedJson::object();
      for (int column = 0; column < columns; ++column) {
        row[statement.column_name(column)] = column_value(statement, column);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

util::Result<OrderedJson> execute(const Registry& registry, std::string_view url, std::string_view query,
                                  const Json& values) {
  return on_statement(registry, url, query, values, [](db::Connection& connection, db::Statement& statement) {
    statement.run();
    return OrderedJson::array({connection.changes(), connection.last_insert_rowid()});
  });
}

bool close(Registry& registry, const std::optional<std::string>& url) {
  if (!url) {
    registry.clear();
    return true;
  }
  return registry.remove(*url) != nullptr;
}

}  // namespace shell::sql
