// The real window under a private X server: the page served from the embedded files, the bridge's
// replies and rejections, channels, navigation and downloads, driven from inside the page.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/app_impl.h"
#include "shell/assets.h"

namespace shell {
namespace {

// Xvfb on a display number it picks itself, for the life of the test program.
class PrivateDisplay {
 public:
  // Starts the server and blocks until it reports its display number through a pipe. When the
  // pipe, the fork or the server fails, the name stays empty, which the test checks first.
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test program, even when that one dies on a failed check.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      // The write end of the pipe stays open across the exec, so the server can be told its number
      // and write to it.
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      // Reached only when the exec failed. _exit skips the exit handlers and the buffered output
      // that the child copied from the test program.
      _exit(127);
    }
    // The parent has to drop its own write end, or the read below would never see the end of the
    // pipe if the server dies without writing.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    // A reply of "99" and a newline becomes ":99".
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateDisplay() {
    // After a failed pipe or fork this is still -1, and kill(-1) would signal every process the
    // user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// What the page found, reported back through the bridge itself.
// Compared by content: the page and the test write their keys in different orders.
using Report = nlohmann::json;

// What one run of the window left behind: `facts` is taken when the page reports, `after_shrink`
// once the window was asked to become too small.
struct Findings {
  Report report;
  std::vector<std::string> downloads_seen;
  WindowFacts facts;
  WindowFacts after_shrink;
  bool timed_out = false;
};

// Runs inside the page once it has loaded; every result goes into one object sent as "report".
constexpr const char* kProbe = R"js((async () => {
  // Garbage enough for full collections: the bridge's helpers must survive them.
  for (let round = 0; round < 5; round++) {
    let keep = [];
    for (let i = 0; i < 400000; i++) keep.push({ i, s: "x" + i });
    keep = null;
    await new Promise((r) => setTimeout(r, 30));
  }
  const ipc = window.webkit.messageHandlers.ipc;
  const out = {};
  try {
  // Replies cross as JSON text, which the page parses itself.
  const settle = (p) => p.then((v) => (typeof v === "string" ? { ok: JSON.parse(v) } : { not_text: v }),
                               (e) => ({ err: e, type: typeof e }));
  out.echo = await settle(ipc.postMessage({ cmd: "echo", args: { list: [1, "şğ", null], n: 9007199254740991 } }));
  out.noArgs = await settle(ipc.postMessage({ cmd: "echo" }));
  out.sync_fail = await settle(ipc.postMessage({ cmd: "fail", args: {} }));
  out.async_reply = await settle(ipc.postMessage({ cmd: "slow", args: {} }));
  out.silent = await settle(ipc.postMessage({ cmd: "silent", args: {} }));
  out.acl = await settle(ipc.postMessage({ cmd: "plugin:dialog|message", args: {} }));
  out.not_found = await settle(ipc.postMessage({ cmd: "nope", args: {} }));
  out.not_implemented = await settle(ipc.postMessage({ cmd: "plugin:menu|new", args: {} }));
  out.bad_args = await settle(ipc.postMessage({ cmd: "echo", args: [1] }));
  out.version = await settle(ipc.postMessage({ cmd: "plugin:app|version", args: {} }));
  out.size = await settle(ipc.postMessage({ cmd: "plugin:window|inner_size", args: { label: "main" } }));
  out.title = await settle(ipc.postMessage({ cmd: "plugin:window|title", args: {} }));

  const got = [];
  const channel = ipc.channel((payload) => got.push(payload));
  await ipc.postMessage({ cmd: "emit_three", args: { channel } });
  for (let i = 0; i < 100 && got.length < 3; i++) await new Promise((r) => setTimeout(r, 20));
  out.channel = got;

  const index = await fetch("/index.html");
  out.index = { text: await index.text(), type: index.headers.get("content-type"), csp: index.headers.get("content-security-policy") };
  const route = await fetch("/ayarlar");
  out.route = await route.text();
  const script = await fetch(SCRIPT_PATH);
  out.script = { length: (await script.arrayBuffer()).byteLength, type: script.headers.get("content-type") };

  out.globals = Object.keys(window).filter((k) => /kivo|ipc|channel|deliver/i.test(k));
  out.secure = window.isSecureContext;

  // Two downloads in one turn, each link clicked in a frame of its own as the page's exports do: a
  // frame that navigates again drops its download still waiting for a decision. Each frame goes,
  // as the page's do, once the window has answered a call made after the click; then a navigation.
  const frames = [];
  for (const name of ["kasa.csv", "kasa.csv"]) {
    const frame = document.createElement("iframe");
    frame.hidden = true;
    document.body.appendChild(frame);
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(["tarih;tutar\n"], { type: "text/csv" }));
    a.download = name;
    frame.contentDocument.body.appendChild(a);
    a.click();
    frames.push(frame);
  }
  await ipc.postMessage({ cmd: "plugin:app|version", args: {} });
  for (const frame of frames) frame.remove();
  out.frames_left = document.querySelectorAll("iframe").length;

  const before = location.href;
  try { location.href = "https://example.com/"; } catch (e) {}
  await new Promise((r) => setTimeout(r, 500));
  out.stayed = location.href === before;
  } catch (e) {
    out.probe_failed = String(e) + " " + (e && e.stack);
  }
  await ipc.postMessage({ cmd: "report", args: out });
})();)js";

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty text is found at every position and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The script's file name has a part that varies, so it is found by its start and ending. Without a
// match the page's own path is returned, and the test's check for a javascript type reports it.
std::string script_asset_path() {
  for (const auto& asset : assets::all()) {
    std::string_view path = asset.path;
    if (path.starts_with("/assets/index-") && path.ends_with(".js")) return std::string(path);
  }
  return "/index.html";
}

// Runs the application once, start to quit. A timer knocks on the page until it answers
// `probe_ready`; that starts the probe, whose findings come back as `report`; the handler then
// shrinks the window, and a worker waits for the downloads before it quits with 0. `findings` is
// declared before `app`, so it outlives the application's tasks that write to it.
Findings run_real_window(const std::filesystem::path& home) {
  Findings findings;
  App app;
  bool probing = false;
  // dump() adds the quotes, so the bare word SCRIPT_PATH in the probe becomes a string literal.
  const std::string probe = replace_all(kProbe, "SCRIPT_PATH", Json(script_asset_path()).dump());
  // A GLib timer passes on a single pointer and its callback cannot capture, so both things it
  // needs travel in this pair. It lives in the function's scope because the timer fires long after
  // the handler has returned.
  std::pair<App*, const std::string*> probe_run{&app, &probe};
  app.set_command_handler([&](App& a, Call& call) {
    if (call.cmd == "echo") {
      call.respond.resolve(call.args);
    } else if (call.cmd == "fail") {
      call.respond.reject("kaputt: şimdi değil");
    } else if (call.cmd == "slow") {
      // The responder is copied into the task, so the answer can come after the handler has
      // returned.
      a.spawn([respond = call.respond] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        respond.resolve("from a worker");
      });
    } else if (call.cmd == "silent") {
      // Drops its responder without answering.
    } else if (call.cmd == "emit_three") {
      auto channel = call.args["channel"].get<std::uint32_t>();
      a.spawn([&a, channel, respond = call.respond] {
        // Emitted from a worker on purpose; the page must still receive the three in order.
        for (int i = 1; i <= 3; ++i) a.emit(channel, Json{{"n", i}});
        respond.resolve(nullptr);
      });
    } else if (call.cmd == "probe_ready") {
      // Knocks go on every 100 ms and several can arrive before the probe ends, so the flag lets
      // only the first one start it.
      if (!probing && a.impl().window) {
        probing = true;
        // A moment of idling first: the page's collector gets its chance to take unreachable wrappers.
        g_timeout_add(
            300,
            [](gpointer data) -> gboolean {
              auto* run = static_cast<std::pair<App*, const std::string*>*>(data);
              // The window may have gone during the 300 ms of waiting.
              if (run->first->impl().window) run->first->impl().window->run_script(*run->second);
              return G_SOURCE_REMOVE;
            },
            &probe_run);
      }
      call.respond.resolve(nullptr);
    } else if (call.cmd == "report") {
      findings.report = call.args;
      // Read before the resize below, so these facts show the window as it opened.
      findings.facts = a.impl().window->facts();
      call.respond.resolve(nullptr);
      // Ask for less than the minimum size; the window must keep its minimum.
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item; item = item->next) gtk_window_resize(GTK_WINDOW(item->data), 800, 600);
      // Only the list is ours to free; the windows in it still belong to GTK.
      g_list_free(toplevels);
      // The resize finishes on its own time, and the downloads are written by the web process
      // whenever it gets to them (seconds on a busy machine): wait for both files, whole, before
      // the window goes, within a bound that leaves a missing download to the assertion.
      a.spawn([&a, &findings, home] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const auto whole = [&home](const char* name) {
          std::error_code error;
          // The content is 12 bytes long. For a missing file file_size sets the error and returns
          // the largest value, which never equals 12, so absent and half-written files both count
          // as not whole.
          return std::filesystem::file_size(home / "Downloads" / name, error) == std::string_view("tarih;tutar\n").size();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(whole("kasa.csv") && whole("kasa (1).csv")) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The window belongs to the main thread, so the worker hands the last reading and the quit
        // over to it.
        a.run_on_main([&a, &findings] {
          if (a.impl().window) findings.after_shrink = a.impl().window->facts();
          a.quit(0);
        });
      });
    } else {
      // Says the command is not known here; the probe sends `nope` for this and expects "Command
      // nope not found".
      return false;
    }
    return true;
  });
  app.set_setup([&](App& a) {
    // Keep knocking until the page is ours and loaded; then the probe runs once.
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<App*>(data);
          if (self->impl().window) {
            self->impl().window->run_script(
                "if (location.protocol === 'kivo:' && document.readyState === 'complete') "
                "window.webkit.messageHandlers.ipc.postMessage({cmd: 'probe_ready'});");
          }
          return G_SOURCE_CONTINUE;
        },
        &a);
    // Ends a run in which the page never reports. Status 3 marks this case, since the regular end
    // quits with 0. The 90 seconds have to cover the probe and the wait of up to 20 seconds for
    // the downloads.
    g_timeout_add_seconds(
        90,
        [](gpointer data) -> gboolean {
          static_cast<App*>(data)->quit(3);
          return G_SOURCE_REMOVE;
        },
        &a);
  });
  int status = app.run(build_config());
  findings.timed_out = status == 3;
  std::error_code error;
  // With the error code a missing folder gives an empty loop instead of an exception, and the test
  // then reports the missing files.
  for (const auto& entry : std::filesystem::directory_iterator(home / "Downloads", error)) {
    findings.downloads_seen.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. Sorted, "kasa (1).csv" comes before "kasa.csv",
  // because a space sorts before a dot.
  std::sort(findings.downloads_seen.begin(), findings.downloads_seen.end());
  return findings;
}

TEST(RealWindow, ServesThePageAndCarriesTheBridge) {
  PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  // The folder is removed by a destructor, so it also goes when an ASSERT leaves the test early.
  struct TemporaryHome {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("kivo-window-" + std::to_string(getpid()));
    TemporaryHome() {
      // An earlier process with the same id may have left files here, and an old kasa.csv would
      // change the names of the new downloads.
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
    }
    ~TemporaryHome() { std::filesystem::remove_all(path); }
  } temporary_home;
  const std::filesystem::path& home = temporary_home.path;
  // The environment has to be set before the application starts: GTK reads DISPLAY when it opens
  // the display, and GLib keeps the first home folder it finds.
  setenv("DISPLAY", display.name().c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // Together with the private config folder below, this keeps the user's own folder settings from
  // sending the downloads anywhere but home/Downloads.
  unsetenv("XDG_DOWNLOAD_DIR");
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  Findings f = run_real_window(home);
  ASSERT_FALSE(f.timed_out) << "the page never reported";
  const Report& r = f.report;
  // The probe reports even when one of its steps throws, with the error under this key, so the
  // cause is printed here instead of a run of missing keys.
  ASSERT_FALSE(r.contains("probe_failed")) << r.dump();

  // 9007199254740991 is 2^53 - 1, the largest integer a script counts to without gaps; it must
  // come back without rounding.
  EXPECT_EQ(r["echo"], (Report{{"ok", {{"list", {1, "şğ", nullptr}}, {"n", 9007199254740991LL}}}}));
  EXPECT_EQ(r["noArgs"], (Report{{"ok", Report::object()}}));
  EXPECT_EQ(r["sync_fail"], (Report{{"err", "kaputt: şimdi değil"}, {"type", "string"}}));
  EXPECT_EQ(r["async_reply"], (Report{{"ok", "from a worker"}}));
  EXPECT_EQ(r["silent"], (Report{{"err", "Command silent returned no reply"}, {"type", "string"}}));
  EXPECT_EQ(r["acl"], (Report{{"err", "Command plugin:dialog|message not allowed by ACL"}, {"type", "string"}}));
  EXPECT_EQ(r["not_found"], (Report{{"err", "Command nope not found"}, {"type", "string"}}));
  EXPECT_EQ(r["not_implemented"], (Report{{"err", "Command plugin:menu|new not implemented"}, {"type", "string"}}));
  EXPECT_EQ(r["bad_args"], (Report{{"err", "invalid bridge message: `args` must be an object"}, {"type", "string"}}));
  EXPECT_EQ(r["version"], (Report{{"ok", "2.0.6"}}));
  EXPECT_EQ(r["size"], (Report{{"ok", {{"width", 1440}, {"height", 900}}}}));
  EXPECT_EQ(r["title"], (Report{{"ok", "KIVO ZADUVA • Telefon Alım Satım Yönetim Sistemi"}}));
  EXPECT_EQ(r["channel"], Report::parse(R"([{"n":1},{"n":2},{"n":3}])"));

  const assets::Asset* index = assets::lookup("/index.html");
  ASSERT_NE(index, nullptr);
  auto bytes = assets::decompress(*index);
  std::string stored(bytes.begin(), bytes.end());
  EXPECT_EQ(r["index"]["text"], stored) << "the page was changed on its way";
  // The probe asked for `/ayarlar`, which has to answer with the same page as `/index.html`.
  EXPECT_EQ(r["route"], stored) << "a route of the interface did not answer with the page";
  EXPECT_TRUE(r["index"]["csp"].is_null());
  EXPECT_NE(r["index"]["type"].get<std::string>().find("text/html"), std::string::npos);
  EXPECT_NE(r["script"]["type"].get<std::string>().find("javascript"), std::string::npos);
  const assets::Asset* script = assets::lookup(script_asset_path());
  // The page counts the bytes it received, so `size` has to be the unpacked length.
  EXPECT_EQ(r["script"]["length"], script->size);

  EXPECT_EQ(r["globals"], Report::array());
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["stayed"], true) << "the window left for another origin";
  EXPECT_EQ(r["frames_left"], 0);
  // Both links asked for the name kasa.csv; the second file must get a number instead of
  // overwriting the first.
  EXPECT_EQ(f.downloads_seen, (std::vector<std::string>{"kasa (1).csv", "kasa.csv"}));

  EXPECT_EQ(f.facts.inner_size.width, 1440);
  EXPECT_EQ(f.facts.inner_size.height, 900);
  // Centred on the 1920 x 1080 screen (Xvfb has no window manager, so no frame either).
  EXPECT_EQ(f.facts.outer_position.x, (1920 - 1440) / 2);
  // That is 240 from the left and 90 from the top.
  EXPECT_EQ(f.facts.outer_position.y, (1080 - 900) / 2);
  EXPECT_TRUE(f.facts.resizable);
  // 800 x 600 was asked for, and the window stops at its minimum of 1200 x 720.
  EXPECT_EQ(f.after_shrink.outer_size.width, 1200);
  EXPECT_EQ(f.after_shrink.outer_size.height, 720);
}

}  // namespace
}  // namespace shell
