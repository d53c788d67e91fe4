/*
 * Opens a URL, or the folder that holds a file, on behalf of the page. handle picks the method by
 * command, and each method checks its arguments in turn, rejecting at the first failure, before it
 * calls launch_. The launcher is fixed at construction: system_launch by default, or another
 * function with the same signature.
 */
#include "shell/plugins/opener/opener.h"

#include <filesystem>
#include <system_error>

#include "shell/permissions.h"
#include "shell/platform/platform.h"
#include "shell/plugin_args.h"
#include "util/path_text.h"

namespace shell::opener {

namespace {

// The page may name a program, but only one that PATH finds by its bare name: never a path to
// something it dropped on disk, and never a name the program would read as an option.
bool acceptable_program(const std::string& program) {
  // The empty test must come first, because front() on an empty string is undefined. "viewer"
  // passes; "./viewer" and "-e" do not.
  return !program.empty() && program.find('/') == std::string::npos && program.front() != '-';
}

util::Status system_launch(const std::string& target, const std::optional<std::string>& program) {
  // The target is one element of the argument list, so spaces in it do not split it.
  if (program) return platform::launch(*program, {target});
  return platform::open_with_default_app(target);
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(Launch launch) : launch_(std::move(launch)) {}

  std::string_view name() const override { return "opener"; }

  bool handle(App&, std::string_view command, Call& call) override {
    args::Reader reader(command, call.args);
    if (command == "open_url") {
      open_url(reader, call.respond);
    } else if (command == "reveal_item_in_dir") {
      reveal(reader, call.respond);
    } else {
      return false;
    }
    return true;
  }

 private:
  void open_url(const args::Reader& reader, const Responder& respond) {
    auto url = reader.text("url");
    if (!url) return respond.reject(url.error());
    auto program = reader.optional_text("with");
    if (!program) return respond.reject(program.error());
    // The scope is checked on the whole text, the program would be handed what comes before a NUL.
    if (!util::reaches_the_system_whole(*url) || !util::reaches_the_system_whole(program->value_or(""))) {
      return respond.reject(std::string(util::kPathHoldsNul));
    }
    auto in_scope = permissions::opener_url_allowed(*url, program->value_or(""));
    if (!in_scope) return respond.reject(in_scope.error());
    // The scope check above sees an absent name and an empty one alike, so an empty name that was
    // given is caught here.
    if (*program && !acceptable_program(**program)) {
      return respond.reject("Not allowed to open url " + *url + " with " + **program);
    }
    auto opened = launch_(*url, *program);
    if (!opened) return respond.reject("Failed to open url " + *url + ": " + opened.error());
    respond.resolve(nullptr);
  }

  void reveal(const args::Reader& reader, const Responder& respond) {
    auto path = first_path(reader);
    if (!path) return respond.reject(path.error());
    if (!util::reaches_the_system_whole(*path)) return respond.reject(std::string(util::kPathHoldsNul));
    std::error_code error;
    // Made absolute so that a bare name has a folder to open: parent_path() of "notes.txt" is
    // empty.
    std::filesystem::path item = std::filesystem::absolute(*path, error);
    // exists() returns false both for a missing item and for a failed check, but leaves error
    // clear when the item is just missing. Only that case gets no_such_file_or_directory; a failed
    // check keeps its own error, and a failed absolute() skips the check.
    if (!error && !std::filesystem::exists(item, error) && !error)
      error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) return respond.reject("Failed to reveal " + *path + ": " + error.message());
    // For "/home/a/notes.txt" the launcher gets "/home/a", never the item itself.
    auto opened = launch_(item.parent_path().string(), std::nullopt);
    if (!opened) return respond.reject("Failed to reveal " + *path + ": " + opened.error());
    respond.resolve(nullptr);
  }

  static util::Result<std::string> first_path(const args::Reader& reader) {
    // When "paths" is present it wins over "path", and an invalid list is an error rather than a
    // reason to fall back. Only the first element is looked at: ["/a/b", 7] gives "/a/b".
    if (const Json* paths = reader.find("paths")) {
      if (!paths->is_array() || paths->empty() || !(*paths)[0].is_string()) {
        return util::fail(reader.invalid("paths", "expected a non-empty list of paths"));
      }
      return (*paths)[0].get<std::string>();
    }
    return reader.text("path");
  }

  Launch launch_;
};

}  // namespace

std::unique_ptr<Plugin> make_plugin() { return make_plugin(system_launch); }

std::unique_ptr<Plugin> make_plugin(Launch launch) { return std::make_unique<OpenerPlugin>(std::move(launch)); }

}  // namespace shell::opener
