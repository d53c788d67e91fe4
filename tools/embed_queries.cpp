// Builds the table of shared statements: every queries/<name>.sql file, byte for byte, under
// <name>, sorted by name so the application can look a statement up by binary search.
//
//   kivo_embed_queries <generated .cpp> <file.sql>...

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpp_literal.h"

namespace fs = std::filesystem;

namespace {

struct Text {
  std::string name;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kivo_embed_queries <output.cpp> <file.sql>...\n");
    return 2;
  }
  std::vector<Text> texts;
  for (int i = 2; i < argc; ++i) {
    const fs::path path(argv[i]);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 1;
    }
    texts.push_back({path.stem().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.name < b.name; });
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i].name == texts[i - 1].name) {
      std::fprintf(stderr, "two statements are named %s\n", texts[i].name.c_str());
      return 1;
    }
  }

  std::string out =
      "// Generated from queries/*.sql at build time. Do not edit.\n"
      "#include \"server/api/statements.h\"\n\n"
      "namespace server::api::detail {\n\n"
      "const NamedStatement kStatements[] = {\n";
  for (const auto& text : texts) {
    out += "    {" + gen::string_literal(text.name) + ",\n     std::string_view(" +
           gen::string_literal(text.bytes, "     ") + ", " + std::to_string(text.bytes.size()) + ")},\n";
  }
  if (texts.empty()) out += "    {\"\", \"\"},\n";
  out += "};\nconst std::size_t kStatementCount = " + std::to_string(texts.size()) +
         ";\n\n}  // namespace server::api::detail\n";
  auto written = gen::write_if_changed(argv[1], out);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
