#include "store/target_path.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// The path without trailing separators and trailing "." steps, which name no file of their own.
fs::path without_trailing_steps(const fs::path& target) {
  fs::path path = target;
  for (;;) {
    auto name = path.filename();
    bool trailing_step = name.empty() || name == ".";
    if (!trailing_step || !path.has_relative_path()) return path;
    auto parent = path.parent_path();
    if (parent == path || parent.empty()) return name == "." ? fs::path(".") : path;
    path = parent;
  }
}

}  // namespace

bool names_a_file(const fs::path& target) {
  auto path = without_trailing_steps(target);
  auto name = path.filename();
  return !path.empty() && path.has_relative_path() && !name.empty() && name != "." && name != "..";
}

fs::path folder_of(const fs::path& target) {
  auto parent = without_trailing_steps(target).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace store
