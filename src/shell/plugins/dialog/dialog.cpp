/*
 * Opens the native file dialogs for the page and replies with what the user chose. read_request
 * first turns the arguments into a complete request, so a bad option is rejected before any dialog
 * appears. The window then shows the dialog and hands the choice to a callback, where answer_of
 * shapes it into JSON or an error. The request travels with the callback because the form of the
 * reply depends on it.
 */
#include "shell/plugins/dialog/dialog.h"

#include "shell/app_impl.h"
#include "shell/plugin_args.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace shell::dialog {

namespace {

// One malformed entry fails the whole list, while an absent or null list simply means no filters.
util::Result<std::vector<FileFilter>> read_filters(const args::Reader& reader) {
  std::vector<FileFilter> filters;
  const Json* list = reader.find("filters");
  if (!list) return filters;
  // Built once, since each failure below returns this same message whichever entry is at fault.
  const std::string bad = reader.invalid("filters", "expected a list of {name, extensions}");
  if (!list->is_array()) return util::fail(bad);
  for (const Json& entry : *list) {
    if (!entry.is_object()) return util::fail(bad);
    FileFilter filter;
    auto name = entry.find("name");
    if (name != entry.end() && !name->is_null()) {
      if (!name->is_string()) return util::fail(bad);
      filter.name = name->get<std::string>();
    }
    auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) return util::fail(bad);
    for (const Json& extension : *extensions) {
      if (!extension.is_string()) return util::fail(bad);
      std::string text = extension.get<std::string>();
      // Drops one leading dot, so ".png" and "png" both become "png". A lone "." ends up empty and
      // is skipped.
      if (text.starts_with('.')) text.erase(0, 1);
      if (!text.empty()) filter.extensions.push_back(std::move(text));
    }
    // A filter left without extensions is dropped silently: {"name": "All", "extensions": []} is
    // valid input but adds nothing.
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

// A name that is not UTF-8 (written on another system, or in a legacy encoding) cannot reach the
// page as it is: the reply's JSON would carry replacement characters, and every later command
// would act on a path that names another file or none. It is refused instead.
util::Result<Json> answer_of(const FileDialogRequest& request, const std::optional<std::vector<std::string>>& chosen) {
  // No value and an empty list both become null, so front() below has an element to return.
  if (!chosen || chosen->empty()) return Json(nullptr);
  for (const auto& path : *chosen) {
    if (!util::unicode::is_utf8(path)) return util::fail(std::string(kPathNotUtf8));
  }
  // The shape follows the request and not the number of paths: an open with multiple gives a list
  // even for a single file, and the other dialogs give a plain string.
  if (request.kind == FileDialogRequest::Kind::Open && request.multiple) return Json(*chosen);
  return Json(chosen->front());
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command != "open" && command != "save") return false;
    auto request = read_request(command, call.args);
    if (!request) {
      call.respond.reject(request.error());
      return true;
    }
    WindowPort* window = app.impl().window;
    if (!window) {
      call.respond.reject("window not found");
      return true;
    }
    // The responder and the request are captured by copy, as the local request ends with this
    // function and the choice may arrive after that.
    window->choose_files(
        *request, [respond = call.respond, request = *request](auto chosen) { respond(answer_of(request, chosen)); });
    return true;
  }
};

}  // namespace

util::Result<FileDialogRequest> read_request(std::string_view command, const Json& args) {
  // Options come from args itself unless it holds an options object; "options": null counts as
  // absent. If args is not an object, the reader finds no keys and the request keeps its defaults.
  const Json* options = &args;
  if (args.is_object()) {
    auto nested = args.find("options");
    if (nested != args.end() && !nested->is_null()) {
      if (!nested->is_object()) return util::fail(args::Reader(command, args).invalid("options", "expected an object"));
      options = &*nested;
    }
  }
  args::Reader reader(command, *options);
  FileDialogRequest request;
  request.kind = command == "save" ? FileDialogRequest::Kind::Save : FileDialogRequest::Kind::Open;
  auto title = reader.optional_text("title");
  if (!title) return util::fail(title.error());
  request.title = title->value_or("");
  auto default_path = reader.optional_text("defaultPath");
  if (!default_path) return util::fail(default_path.error());
  // The path is checked before the dialog opens, and one that fails is refused with the message
  // for a path holding a NUL.
  if (*default_path && !util::reaches_the_system_whole(**default_path)) return util::fail(std::string(util::kPathHoldsNul));
  request.default_path = *default_path;
  auto filters = read_filters(reader);
  if (!filters) return util::fail(filters.error());
  request.filters = std::move(*filters);
  // These two flags are read only for open, so a save that carries them, even with a wrong type,
  // is not rejected for it.
  if (request.kind == FileDialogRequest::Kind::Open) {
    auto multiple = reader.flag("multiple", false);
    if (!multiple) return util::fail(multiple.error());
    auto directory = reader.flag("directory", false);
    if (!directory) return util::fail(directory.error());
    request.multiple = *multiple;
    request.directory = *directory;
  }
  return request;
}

std::unique_ptr<Plugin> make_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell::dialog
