#include <glib.h>

#include "shell/platform/platform.h"

namespace shell::platform {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  // An idle source on the default context runs on the next turn of the loop, never inside the
  // caller, so a reply posted from the main thread still arrives after the call that made it.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), drop_task);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

Responder main_thread_responder(std::unique_ptr<PageReply> reply) {
  std::shared_ptr<PageReply> page(reply.release(), [](PageReply* gone) { post_to_main([gone] { delete gone; }); });
  auto send_text = [page](util::Result<std::string> text) {
    post_to_main([page, text = std::move(text)] { page->send(text); });
  };
  return Responder(
      [send_text](util::Result<Json> result) {
        if (!result) return send_text(util::fail(result.error()));
        // ASCII, which the page keeps in one byte a character; text that is not UTF-8 is replaced
        // rather than failing the whole reply.
        send_text(result->dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace));
      },
      send_text);
}

std::filesystem::path home_dir() {
  // GLib reads HOME first and falls back to the account's entry.
  return std::filesystem::path(g_get_home_dir());
}

std::filesystem::path downloads_dir() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path home = home_dir();
  // Without a desktop configuration GLib may answer the home folder itself; downloads do not belong
  // loose in HOME.
  if (configured && *configured && std::filesystem::path(configured) != home) return configured;
  return home / "Downloads";
}

}  // namespace shell::platform
