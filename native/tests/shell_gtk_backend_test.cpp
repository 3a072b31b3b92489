// The shell on the real GTK backend and a real WebKitGTK web view, under an Xvfb server of the
// test's own, with test pages (tests/e2e/pages) that exercise the page API and report back
// through a command. X11 (and its test extension, for real pointer and key input) shows what
// the windows did.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command.hpp"
#include "app/identity.hpp"
#include "app/windows.hpp"
#include "fixtures/temp_dir.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/shell.hpp"

namespace penrift::shell {
// Runs the real shell on a private X server and checks it from two sides: what the test pages
// report through commands, and what X says about the windows. WebViewEnvironment first sets up the
// display, the web profile folder and the recording proxy, all handed on through environment
// variables. Each test then calls run_scenario, which points `current` at a fresh Run, starts the
// shell with the test's commands and blocks until the expected pages have sent "finished". The
// pages ask for the scenario's name and store their findings with "report"; the test compares the
// returned reports. Commands that wait or drive X input run on the task runner, so the main thread
// stays free to handle that input.
std::span<const EmbeddedAsset> test_page_assets();
}

namespace penrift::shell {
namespace {

using app::json;
using namespace std::chrono_literals;

// ---- The X server and what the test reads and does on it ----

// Xvfb on a free display; it ends with the test process.
class Xvfb {
 public:
  // Blocks until the server has written its display number to the pipe, which it does once it
  // accepts connections. If it writes "99\n", DISPLAY becomes ":99".
  Xvfb() {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      // The signal setting survives the exec, so the server ends even when the watchdog leaves
      // through _Exit and no destructor runs.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      // -noreset: a server that resets when its last client leaves closes the connection of
      // one that arrives at that moment.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", nullptr);
      // Reached only when execlp fails. _exit skips the exit handlers and stream buffers copied
      // from the parent, and it closes the write end, so the parent reads end of file and finds an
      // empty number.
      _exit(127);
    }
    // The parent must drop its own copy of the write end: while one is open, a server that dies
    // early gives no end of file and the read below blocks for good.
    close(ready[1]);
    std::string number;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
      std::cerr << "Xvfb did not start\n";
      std::abort();
    }
    // Has to come before the backend is created and before any XDisplay, since both find the
    // server through this variable.
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
};

// One connection to the X server per object. The commands that use it run on worker threads and
// each makes its own, so no connection is shared between threads or with GTK.
class XDisplay {
 public:
  XDisplay() : display_(XOpenDisplay(nullptr)) {}
  ~XDisplay() { XCloseDisplay(display_); }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The program's top-level window with this role (the shell sets it to the label), or 0.
  ::Window toplevel(std::string_view role) {
    for (::Window child : children()) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // Asks for up to 64 units of 32 bits, so 256 bytes of text. Xlib adds a zero byte after the
      // data, which lets it be read as a C string. A window without the property leaves `data`
      // null and does not match.
      XGetWindowProperty(display_, child, atom("WM_WINDOW_ROLE"), 0, 64, False, XA_STRING, &type,
                         &format, &count, &after, &data);
      const bool match = data != nullptr && std::string_view(reinterpret_cast<char*>(data)) == role;
      if (data != nullptr) XFree(data);
      if (match) return child;
    }
    return 0;
  }

  // Accepts 0, so the result of toplevel() can be passed straight in and a missing window counts
  // as not mapped.
  bool mapped(::Window window) {
    XWindowAttributes attributes;
    return window != 0 && XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state == IsViewable;
  }

  // Counts every viewable child of the root window, whoever made it, so popups such as a context
  // menu are included.
  int mapped_toplevels() {
    int count = 0;
    for (::Window child : children()) count += mapped(child) ? 1 : 0;
    return count;
  }

  // X gives the position relative to the parent. These windows are direct children of the root, so
  // the values are screen coordinates and can be added to a page's own coordinates for pointer_to.
  std::pair<int, int> position(::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.x, attributes.y};
  }

  bool focused(::Window window) {
    ::Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window;
  }

  // What a window manager sends when the user closes a window.
  void request_close(::Window window) {
    // The message only asks for a close: the program receives it as an event and decides itself
    // what to do, unlike XDestroyWindow, which would bypass it.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Coordinates are absolute on the screen, and -1 means the screen the pointer is already on. The
  // flush matters here and in the next two methods: Xlib buffers requests, and without it the
  // event could still sit in this process while the caller sleeps waiting for its effect.
  void pointer_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  // Buttons 4 and 5 are the wheel, up and down; a wheel step is a press followed by a release.
  void button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XFlush(display_);
  }
  // Presses the physical key that carries the symbol. Modifiers are not added, so callers hold
  // Control down themselves.
  void key(KeySym symbol, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down, CurrentTime);
    XFlush(display_);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  std::vector<::Window> children() {
    ::Window root, parent, *list = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &list, &count);
    std::vector<::Window> out(list, list + count);
    if (list != nullptr) XFree(list);
    return out;
  }

  Display* display_;
};

// ---- A proxy that only records where the web view tried to go ----

class RecordingProxy {
 public:
  // Binds to port 0, so the system picks a free port; getsockname then reads back which one. The
  // thread starts last, when the socket it polls is ready.
  RecordingProxy() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(socket_, 8) != 0)
      std::abort();
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  // The join comes before the close, so the thread cannot poll a descriptor that is already
  // closed.
  ~RecordingProxy() {
    thread_.request_stop();
    thread_.join();
    close(socket_);
  }

  int port() const { return port_; }
  // Returns a copy made under the lock, because the proxy's thread may append while a test looks
  // through the list.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Records each request line and closes the connection: nothing goes anywhere.
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd waiting{socket_, POLLIN, 0};
      // The 100 ms limit lets the loop notice a stop request when no client connects.
      if (poll(&waiting, 1, 100) <= 0) continue;
      const int client = accept(socket_, nullptr, nullptr);
      if (client < 0) continue;
      std::string line;
      char c;
      while (line.size() < 512 && ::recv(client, &c, 1, 0) == 1 && c != '\r') line += c;
      close(client);
      // Locked only for the append, after the blocking reads, so a slow client does not hold up
      // requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
  }

  int socket_;
  int port_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

// One X server, one web profile folder and one proxy for the whole test process.
class WebViewEnvironment final : public ::testing::Environment {
 public:
  // Everything here must be in place before the first backend is created, as the toolkit and web
  // view read these variables from the environment. The temporary home keeps the web view's data
  // out of the user's own folders.
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    profile_ = std::make_unique<testing::TempDir>();
    proxy_ = std::make_unique<RecordingProxy>();
    const std::string home = profile_->path().string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_->port());
    setenv("https_proxy", proxy.c_str(), 1);
    setenv("http_proxy", proxy.c_str(), 1);
    // An inherited exception list could let hosts bypass the proxy, and their requests would go
    // unrecorded.
    unsetenv("no_proxy");
  }
  // Ends the proxy's thread while the process is still running normally, before static objects are
  // destroyed.
  void TearDown() override { proxy_.reset(); }

  // Valid only between SetUp and TearDown, while proxy_ exists.
  static RecordingProxy& proxy() { return *instance->proxy_; }
  static WebViewEnvironment* instance;

 private:
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<testing::TempDir> profile_;
  std::unique_ptr<RecordingProxy> proxy_;
};

// Registers the environment during static initialisation, before the tests start. GoogleTest takes
// ownership, so nothing here deletes it.
WebViewEnvironment* WebViewEnvironment::instance = [] {
  auto* environment = new WebViewEnvironment;
  ::testing::AddGlobalTestEnvironment(environment);
  return environment;
}();

// ---- The test's own commands, next to the program's finish_splash ----

// Texts the native side sends, among them bytes that are not UTF-8 (as a file name may be).
const std::string invalid_bytes =
    "a\xFF"
    "b\xC3 c\xED\xA0\x80"
    "d";
// Each text tries to break out when the payload is put into a script: a quote ending a string
// literal, a tag ending the script element, and two separators that older JavaScript took as line
// ends. A page that ran one of the first two would set window.injected.
const json hostile_payload = {
    {"quote", "\"); window.injected = true; (\""},
    {"script", "</script><script>window.injected = true</script>"},
    {"separators", "line\u2028separator\u2029paragraph"},
    {"invalid", invalid_bytes},
};

// The state of one scenario. `reports` and `finished` are touched by main-thread commands and read
// once the shell is gone, so they need no lock; `mutex` guards `ready`, which worker threads count
// up.
struct Run {
  std::string scenario;
  std::set<std::string> finishers;  // the pages whose "finished" ends the run
  // Keyed by window and name, as in "main/eval".
  json reports = json::object();
  std::set<std::string> finished;
  std::mutex mutex;
  std::condition_variable ready_changed;
  int ready = 0;
};

// The commands are plain functions without captures, so this is how they reach their run.
// run_scenario sets it before the shell exists and clears it after the shell is destroyed.
Run* current = nullptr;

std::string text(const json& args, const char* key) {
  return args.value(key, std::string());
}

// Each case presses a button over one element of the splash test page and moves the pointer;
// the answer says which presses moved the window.
json drag_cases(const json& targets) {
  // Runs on a worker thread: it sleeps between steps while the main thread handles the presses.
  // Targets are given relative to the window.
  XDisplay x;
  const ::Window splash = x.toplevel(app::window_label::splash);
  json moved = json::object();
  const std::vector<std::pair<std::string, unsigned>> cases = {
      {"region", 1}, {"plain", 1},           {"icon-shape", 1}, {"controls", 1},
      {"button", 1}, {"inner-region", 1},    {"explicit", 1},   {"outside", 1},
      {"styled", 1}, {"plain/secondary", 3},
  };
  // Flips after each drag that worked, so a window moved by about (40, 20) is next pulled back by
  // the same amount and does not wander off the screen.
  int direction = 1;
  for (const auto& [name, button] : cases) {
    // "plain/secondary" is cut to "plain", so it uses the same point with button 3. A name without
    // a slash stays whole, since find returns npos.
    const json& target = targets[name.substr(0, name.find('/'))];
    // Read again for each case, because an earlier drag may have moved the window.
    const auto [left, top] = x.position(splash);
    x.pointer_to(left + target["x"].get<int>(), top + target["y"].get<int>());
    std::this_thread::sleep_for(100ms);
    x.button(button, true);
    std::this_thread::sleep_for(300ms);
    x.pointer_to(left + target["x"].get<int>() + 20 * direction,
                 top + target["y"].get<int>() + 10 * direction);
    std::this_thread::sleep_for(100ms);
    x.pointer_to(left + target["x"].get<int>() + 40 * direction,
                 top + target["y"].get<int>() + 20 * direction);
    std::this_thread::sleep_for(200ms);
    x.button(button, false);
    // Lets the last motion and the release take effect before the position is compared.
    std::this_thread::sleep_for(300ms);
    const bool did_move = x.position(splash) != std::pair{left, top};
    moved[name] = did_move;
    if (did_move) direction = -direction;
  }
  return moved;
}

// Zoom shortcuts on the focused splash, then a secondary click; answers how many top-level
// windows were mapped before and after (a context menu would be one more).
json keys_and_context_menu(const json& at) {
  XDisplay x;
  const ::Window splash = x.toplevel(app::window_label::splash);
  const auto [left, top] = x.position(splash);
  // Wheel steps and clicks go to the window under the pointer, so it must be over the splash
  // first.
  x.pointer_to(left + at["x"].get<int>(), top + at["y"].get<int>());
  std::this_thread::sleep_for(100ms);
  for (const KeySym symbol : {XK_equal, XK_KP_Add, XK_minus, XK_KP_Subtract, XK_0}) {
    x.key(XK_Control_L, true);
    x.key(symbol, true);
    x.key(symbol, false);
    x.key(XK_Control_L, false);
    std::this_thread::sleep_for(50ms);
  }
  x.key(XK_Control_L, true);
  // Two steps up and one down leave one step over, so working wheel zoom would not cancel itself
  // out.
  for (const unsigned wheel : {4u, 4u, 5u}) {
    x.button(wheel, true);
    x.button(wheel, false);
  }
  // Control is released before the click, so it arrives as an ordinary secondary click.
  x.key(XK_Control_L, false);
  std::this_thread::sleep_for(200ms);
  const int before = x.mapped_toplevels();
  x.button(3, true);
  x.button(3, false);
  // Gives a menu time to appear before the second count.
  std::this_thread::sleep_for(500ms);
  return {{"before", before}, {"after", x.mapped_toplevels()}};
}

json window_state() {
  XDisplay x;
  // May be 0 when the window is gone. The check before focused() is needed because X also reports
  // 0 when nothing has the focus, and the two would compare equal.
  const ::Window main = x.toplevel(app::window_label::main);
  return {{"splash exists", x.toplevel(app::window_label::splash) != 0},
          {"splash mapped", x.mapped(x.toplevel(app::window_label::splash))},
          {"main mapped", x.mapped(main)},
          {"main focused", main != 0 && x.focused(main)},
          {"mapped toplevels", x.mapped_toplevels()}};
}

app::CommandResult finished(const json& args, app::AppHandle& app) {
  current->finished.insert(text(args, "window"));
  // std::includes needs sorted ranges, which std::set provides. With finishers {main, splash}, a
  // first call from main leaves the run going and the call from splash ends it. A page that is not
  // among the finishers does not hold anything up.
  if (std::includes(current->finished.begin(), current->finished.end(), current->finishers.begin(),
                    current->finishers.end())) {
    // With both windows closed, shell.run() can return to run_scenario.
    app.close(app::window_label::splash);
    app.close(app::window_label::main);
  }
  return nullptr;
}

// Both pages wait here; the second to arrive emits from its worker thread.
app::CommandResult ready(const json&, app::AppHandle& app) {
  // Has to run on the task runner, with two workers at once: the first caller blocks until the
  // second arrives. Waiting releases the lock, which lets the second caller in.
  std::unique_lock lock(current->mutex);
  // Comparing with exactly 2 makes the emit happen once per run.
  if (++current->ready == 2) {
    app.emit("test:ping", hostile_payload);
    current->ready_changed.notify_all();
  }
  // The second caller finds the condition already true and returns at once. After 10 seconds a
  // lone caller goes on too, so a page that never arrives shows up as missing events, not as a
  // hang.
  current->ready_changed.wait_for(lock, 10s, [] { return current->ready >= 2; });
  return nullptr;
}

// Returns null for a name the table lacks. test_commands dereferences the result directly, so the
// name it asks for must exist there.
const app::Command* program_command(std::string_view name) {
  for (const app::Command& command : app::command_table())
    if (command.name == name) return &command;
  return nullptr;
}

// Made on first use: the program's table is not ready while statics are being initialised.
std::span<const app::Command> test_commands() {
  // Static, so the span handed to each Shell stays valid for the rest of the process.
  static const app::Command commands[] = {
      {"scenario", app::RunsOn::main_thread,
       [](const json&, app::AppHandle&) -> app::CommandResult { return current->scenario; }},
      {"report", app::RunsOn::main_thread,
       [](const json& args, app::AppHandle&) -> app::CommandResult {
         // A second report under the same name replaces the first, and a report without a value is
         // stored as null.
         current->reports[text(args, "window") + "/" + text(args, "name")] =
             args.value("value", json());
         return nullptr;
       }},
      {"finished", app::RunsOn::main_thread, finished},
      {"answer", app::RunsOn::main_thread,
       [](const json& args, app::AppHandle&) -> app::CommandResult { return args["value"]; }},
      {"fail", app::RunsOn::main_thread,
       [](const json& args, app::AppHandle&) -> app::CommandResult {
         // The error side of the result: the page's promise is rejected with this text.
         return std::unexpected(text(args, "message"));
       }},
      {"native_text", app::RunsOn::main_thread,
       [](const json&, app::AppHandle&) -> app::CommandResult { return invalid_bytes; }},
      {"args", app::RunsOn::main_thread,
       [](const json& args, app::AppHandle&) -> app::CommandResult { return args; }},
      {"slow_answer", app::RunsOn::task_runner,
       [](const json& args, app::AppHandle&) -> app::CommandResult {
         // Makes the answer come clearly later than the call, from a worker thread.
         std::this_thread::sleep_for(200ms);
         return args["value"];
       }},
      {"ready", app::RunsOn::task_runner, ready},
      {"x_state", app::RunsOn::task_runner,
       [](const json&, app::AppHandle&) -> app::CommandResult { return window_state(); }},
      {"x_drag", app::RunsOn::task_runner,
       [](const json& args, app::AppHandle&) -> app::CommandResult {
         return drag_cases(args["targets"]);
       }},
      {"x_keys", app::RunsOn::task_runner,
       [](const json& args, app::AppHandle&) -> app::CommandResult {
         return keys_and_context_menu(args["at"]);
       }},
      {"x_close_splash", app::RunsOn::task_runner,
       [](const json&, app::AppHandle&) -> app::CommandResult {
         XDisplay x;
         x.request_close(x.toplevel(app::window_label::splash));
         // Answers as soon as the request is sent, without waiting for the window to close.
         return nullptr;
       }},
      *program_command("finish_splash"),
  };
  return commands;
}

// Runs the program's two windows on the test pages until the scenario's pages are finished.
json run_scenario(const std::string& scenario,
                  std::set<std::string> finishers = {std::string(app::window_label::splash),
                                                     std::string(app::window_label::main)}) {
  // Lives on this stack frame and outlives the shell, whose commands write into it through
  // `current`.
  Run run;
  run.scenario = scenario;
  run.finishers = std::move(finishers);
  current = &run;
  auto backend = gtk::create_backend("example.penrift.shelltest");
  EXPECT_TRUE(backend.has_value()) << backend.error();
  if (!backend) return {};

  // A run that hangs fails the test instead of blocking the suite.
  std::atomic<bool> done = false;
  // Allows 600 × 100 ms, about a minute. A stop request is noticed within 100 ms, so a normal run
  // is hardly delayed by the join.
  std::jthread watchdog([&done](std::stop_token stop) {
    for (int i = 0; i < 600 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
    if (!done) {
      std::cerr << "the web-view scenario did not finish\n";
      // Ends the whole test process without running destructors, which could themselves wait on
      // whatever hangs.
      std::_Exit(1);
    }
  });
  {
    // The windows and the content policy are the program's own; the pages and the commands are the
    // test's. The enclosing block destroys the shell before `current` is cleared.
    Shell shell(
        {
            .default_title = app::identity::product_name,
            .version = app::identity::version,
            .windows = app::program_windows(),
            .assets = test_page_assets(),
            .content_security_policy = app::identity::content_security_policy,
            .commands = test_commands(),
        },
        std::move(*backend));
    const auto ran = shell.run();
    EXPECT_TRUE(ran.has_value()) << ran.error();
  }
  // Set before the stop request, so the watchdog sees it when it leaves its loop and does not take
  // the end of the run for a hang.
  done = true;
  watchdog.request_stop();
  current = nullptr;
  return run.reports;
}

// Matches by prefix, because the browser may report a narrower directive or a full address:
// "script-src" also accepts "script-src-elem", and a host also accepts an address with a path.
bool has_violation(const json& violations, std::string_view directive, std::string_view blocked) {
  for (const json& v : violations) {
    if (v["directive"].get<std::string>().starts_with(directive) &&
        v["blocked"].get<std::string>().starts_with(blocked))
      return true;
  }
  return false;
}

TEST(WebView, ContentPolicyBlocksInlineScriptEvalAndOtherHosts) {
  const json reports = run_scenario("policy");
  EXPECT_EQ(reports["main/inline script ran"], false);
  EXPECT_EQ(reports["main/eval"], "EvalError");
  EXPECT_EQ(reports["main/new Function"], "EvalError");
  EXPECT_EQ(reports["main/other host"], false);
  EXPECT_EQ(reports["main/other private host"], false);
  const json& violations = reports["main/violations"];
  EXPECT_TRUE(has_violation(violations, "script-src", "inline")) << violations;
  EXPECT_TRUE(has_violation(violations, "script-src", "eval")) << violations;
  EXPECT_TRUE(has_violation(violations, "connect-src", "https://other.example")) << violations;
  EXPECT_TRUE(has_violation(violations, "connect-src", "penrift://elsewhere")) << violations;
  for (const json& v : violations)
    EXPECT_EQ(v["blocked"].get<std::string>().find("penrift.example"), std::string::npos);

  // The policy let the request to the maker's site go out (to the test's proxy, which refused
  // it); the one to another host never left the page.
  const std::vector<std::string> requests = WebViewEnvironment::proxy().requests();
  // An https request through a proxy starts with a CONNECT line naming the host, so this shows the
  // request left the page although the proxy answers nothing.
  EXPECT_NE(std::find(requests.begin(), requests.end(), "CONNECT penrift.example:443 HTTP/1.1"),
            requests.end())
      << ::testing::PrintToString(requests);
  // The proxy keeps its list for the whole process, so this covers the runs before this one as
  // well.
  for (const std::string& request : requests)
    EXPECT_EQ(request.find("other.example"), std::string::npos);

  // The splash page's inline style block and style attribute apply.
  EXPECT_EQ(reports["splash/inline styles"], json({{"width", "31px"}, {"height", "17px"}}));
}

TEST(WebView, PagesAreServedWithTheirTypeAndThePolicy) {
  const json answers = run_scenario("policy")["main/answers"];
  const std::string policy(app::identity::content_security_policy);
  EXPECT_EQ(answers["/index.html"],
            json({{"status", 200}, {"type", "text/html; charset=utf-8"}, {"policy", policy}}));
  // The query string plays no part in finding the page.
  EXPECT_EQ(answers["/index.html?x=1"], answers["/index.html"]);
  EXPECT_EQ(
      answers["/harness.js"],
      json({{"status", 200}, {"type", "text/javascript; charset=utf-8"}, {"policy", policy}}));
  // Paths are case-sensitive, and an error answer carries the policy too.
  for (const char* missing : {"/nope", "/INDEX.HTML"}) {
    EXPECT_EQ(answers[missing]["status"], 404) << missing;
    EXPECT_EQ(answers[missing]["policy"], policy) << missing;
  }
}

TEST(WebView, InvokeResolvesWithValuesAndRejectsWithPlainStrings) {
  const json reports = run_scenario("bridge");
  EXPECT_EQ(reports["main/hostile answers arrive intact"], json(std::vector<bool>(7, true)));
  EXPECT_EQ(reports["main/hostile rejections arrive as plain strings"],
            json(std::vector<bool>(7, true)));
  EXPECT_EQ(reports["main/injected"], false);
  // Each byte that cannot be part of valid UTF-8 becomes one U+FFFD: FF gives one, C3 followed by
  // a space gives one, and ED A0 80, an encoded surrogate, gives three. The letters and the space
  // around them survive.
  EXPECT_EQ(reports["main/native text"], json({{"ok", true},
                                               {"value",
                                                "a\uFFFD"
                                                "b\uFFFD c\uFFFD\uFFFD\uFFFD"
                                                "d"}}));
  // The test table has "answer" in lower case, so command names are matched with their case.
  EXPECT_EQ(reports["main/unknown command"],
            json({{"ok", false}, {"value", "Command Answer not found"}}));
  EXPECT_EQ(reports["main/name that is no text"],
            json({{"ok", false}, {"value", "invalid message"}}));
  EXPECT_EQ(reports["main/args omitted"], json({{"ok", true}, {"value", json::object()}}));
  EXPECT_EQ(reports["main/task runner answer"], json({{"ok", true}, {"value", 7}}));
  // Compares the full lists, so adding a member to the page API fails here until the list is
  // extended.
  EXPECT_EQ(reports["main/api"],
            json({{"shell", {"__emit", "__reply", "invoke", "listen", "window"}},
                  {"window",
                   {"close", "maximize", "minimize", "setMaximizeButton", "startDragging",
                    "toggleMaximize", "unmaximize"}},
                  {"frozen", true}}));
}

TEST(WebView, EventsEmittedFromAWorkerThreadReachBothWindows) {
  const json reports = run_scenario("events");
  // Only the invalid text changes on its way to the page; the other entries must arrive exactly as
  // sent.
  json expected = hostile_payload;
  expected["invalid"] =
      "a\uFFFD"
      "b\uFFFD c\uFFFD\uFFFD\uFFFD"
      "d";
  // An array with one event object, so an event delivered twice fails as surely as one that is
  // lost.
  const json event = {{{"event", "test:ping"}, {"payload", expected}}};
  EXPECT_EQ(reports["splash/events"], event);
  EXPECT_EQ(reports["main/events"], event);
  EXPECT_EQ(reports["main/events after unlisten"], 0);
}

TEST(WebView, PagesCannotShowOrCreateWindowsNorLeaveThePrivateOrigin) {
  const json reports = run_scenario("windows");
  EXPECT_EQ(reports["splash/window api"],
            json({"close", "maximize", "minimize", "setMaximizeButton", "startDragging",
                  "toggleMaximize", "unmaximize"}));
  // Taken and ignored: nothing here draws over a page's maximise control.
  EXPECT_EQ(reports["splash/maximize button"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reports["splash/opened"], true);
  EXPECT_EQ(reports["main/window.open"], true);
  // A frame gets no bridge and cannot find the message channel.
  EXPECT_EQ(reports["splash/frame"],
            json({{"shell", "undefined"}, {"handlerNames", json::array()}}));
  EXPECT_EQ(reports["splash/frame after navigation"], "/frame.html");
  EXPECT_EQ(reports["main/before navigation"], "penrift://app/index.html");
  EXPECT_EQ(reports["main/after navigation"], "penrift://app/index.html");
  EXPECT_EQ(reports["main/visibility"], "hidden");
  const json& windows = reports["splash/windows"];
  EXPECT_EQ(windows["main mapped"], false) << windows;
  // The splash is the one mapped window; a window opened by a page would make this 2.
  EXPECT_EQ(windows["mapped toplevels"], 1) << windows;
}

TEST(WebView, DragRegionsPickTheRightElements) {
  const json moved = run_scenario("drag")["splash/moved"];
  // Compares the whole object, so a missing case fails too. "plain" and "plain/secondary" press
  // the same point and differ only in the button: the primary one drags, the secondary one does
  // not.
  EXPECT_EQ(moved, json({
                       {"region", true},
                       {"plain", true},
                       {"icon-shape", true},
                       {"controls", false},
                       {"button", false},
                       {"inner-region", true},
                       {"explicit", true},
                       {"outside", false},
                       {"styled", false},
                       {"plain/secondary", false},
                   }));
}

TEST(WebView, ZoomShortcutsAndTheContextMenuAreOff) {
  const json reports = run_scenario("keys");
  EXPECT_EQ(reports["splash/zoom"]["after"], reports["splash/zoom"]["before"]) << reports;
  EXPECT_EQ(reports["splash/popups"]["after"], reports["splash/popups"]["before"]) << reports;
}

// However the splash goes, closed by the user before the hand-over or by finish_splash at it,
// the main window is left shown, focused and alone.
struct SplashEnd {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* name;
  const char* scenario;
};

class MainWindowAfterTheSplash : public ::testing::TestWithParam<SplashEnd> {};

TEST_P(MainWindowAfterTheSplash, IsShownAndFocusedAndTheSplashGone) {
  // Waits for the main page alone, because the splash is gone before the scenario ends and cannot
  // be relied on to send "finished".
  const json reports = run_scenario(GetParam().scenario, {std::string(app::window_label::main)});
  EXPECT_EQ(reports["main/visibility"], "visible");
  EXPECT_EQ(reports["main/windows"], json({{"splash exists", false},
                                           {"splash mapped", false},
                                           {"main mapped", true},
                                           {"main focused", true},
                                           {"mapped toplevels", 1}}));
}

INSTANTIATE_TEST_SUITE_P(WebView, MainWindowAfterTheSplash,
                         ::testing::Values(SplashEnd{"ClosedBeforeTheHandOver", "early_close"},
                                           SplashEnd{"HandOver", "hand_over"}),
                         [](const ::testing::TestParamInfo<SplashEnd>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace penrift::shell
