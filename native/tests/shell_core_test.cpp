// The shell core's own decisions (which windows exist and are shown, when the program ends,
// where scripts run, which navigations are allowed) against a backend that only records
// what it is asked to do.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "shell/shell.hpp"

namespace penrift::shell {
namespace {

using app::json;
using Calls = std::vector<std::string>;

// Every request as one line ("show main", "script splash <text>"). Posted tasks and the
// window_closed() report of a close wait until the test's main thread drains them.
class FakeBackend final : public ShellBackend {
 public:
  std::set<std::string, std::less<>> refused;  // labels whose window cannot be created
  Calls calls;
  BackendEvents* events = nullptr;

  void attach(BackendEvents& attached) override { events = &attached; }
  std::expected<void, std::string> create_window(const WindowSpec& spec) override {
    const std::string label(spec.definition.label);
    if (refused.contains(label)) return std::unexpected("cannot create " + label);
    calls.push_back("create " + label + " " + spec.url + " \"" + spec.title + "\"");
    return {};
  }
  void show(std::string_view label) override { record("show", label); }
  void focus(std::string_view label) override { record("focus", label); }
  void close(std::string_view label) override {
    record("close", label);
    post([this, gone = std::string(label)] { events->window_closed(gone); });
  }
  void window_op(std::string_view label, WindowOp) override { record("op", label); }
  void set_maximize_button(std::string_view label, const PageRect&) override {
    record("maximize button", label);
  }
  void run_script(std::string_view label, const std::string& script) override {
    record("script", label);
    calls.back() += " " + script;
    script_threads.insert(std::this_thread::get_id());
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  void run() override {
    calls.push_back("run");
    if (during_run) during_run();
  }
  void quit() override { calls.push_back("quit"); }

  // Runs what was posted, as the event loop would, until nothing is left.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }
  // The calls since the last look.
  Calls take() { return std::exchange(calls, {}); }

  std::set<std::thread::id> script_threads;
  std::function<void()> during_run;  // what happens while the loop runs

 private:
  void record(std::string_view what, std::string_view label) {
    calls.push_back(std::string(what) + " " + std::string(label));
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

const WindowDefinition windows[] = {
    {.label = "splash", .page = "splash.html", .visible_at_start = true, .focus_on_show = true},
    {.label = "main", .page = "index.html", .title = "Main", .focus_on_show = true},
    {.label = "helper", .page = "helper.html", .visible_at_start = true},
};

int calls_run = 0;
std::atomic<int> waits_started = 0, waits_ended = 0;
const app::Command commands[] = {
    {"echo", app::RunsOn::main_thread,
     [](const json& args, app::AppHandle&) -> app::CommandResult {
       ++calls_run;
       return args;
     }},
    // Works until the program closes, as an install waiting for another installer does.
    {"wait", app::RunsOn::task_runner,
     [](const json&, app::AppHandle& app) -> app::CommandResult {
       ++waits_started;
       while (!app.closing().stop_requested()) std::this_thread::yield();
       ++waits_ended;
       return nullptr;
     }},
};

class Core : public ::testing::Test {
 protected:
  FakeBackend* backend = new FakeBackend;
  Shell shell{{.default_title = "Default",
               .version = "9.9.9",
               .windows = windows,
               .assets = {},
               .content_security_policy = "default-src 'self'",
               .commands = commands},
              std::unique_ptr<ShellBackend>(backend)};

  void run() {
    ASSERT_TRUE(shell.run().has_value());
    backend->take();
  }
};

TEST_F(Core, CreatesTheWindowsInOrderAndShowsThoseVisibleAtStart) {
  EXPECT_TRUE(shell.run().has_value());
  EXPECT_EQ(backend->take(), (Calls{
                                 R"(create splash penrift://app/splash.html "Default")",
                                 "show splash",
                                 "focus splash",
                                 R"(create main penrift://app/index.html "Main")",
                                 R"(create helper penrift://app/helper.html "Default")",
                                 "show helper",
                                 "run",
                             }));
}

TEST_F(Core, AWindowThatCannotBeCreatedEndsTheRunBeforeTheLoop) {
  backend->refused.insert("main");
  const auto ran = shell.run();
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "cannot create main");
  EXPECT_EQ(backend->take(), (Calls{R"(create splash penrift://app/splash.html "Default")",
                                    "show splash", "focus splash"}));
}

// The user closes the splash before the hand-over: the hidden main window must not be left
// running unseen.
TEST_F(Core, ClosingTheLastVisibleWindowShowsTheHiddenOnes) {
  run();
  backend->events->window_closed("helper");
  EXPECT_EQ(backend->take(), Calls{});  // the splash is still visible
  backend->events->window_closed("splash");
  EXPECT_EQ(backend->take(), (Calls{"show main", "focus main"}));
}

TEST_F(Core, ClosingTheLastWindowEndsTheLoop) {
  run();
  backend->events->window_closed("helper");
  EXPECT_TRUE(shell.close("splash"));
  EXPECT_EQ(backend->take(), (Calls{"close splash", "show main", "focus main"}));
  backend->drain();  // the backend's report that the splash is gone changes nothing
  EXPECT_EQ(backend->take(), Calls{});
  backend->events->window_closed("main");
  EXPECT_EQ(backend->take(), Calls{"quit"});
}

TEST_F(Core, UnknownOrClosedWindowsAreNotTouched) {
  run();
  EXPECT_TRUE(shell.close("helper"));
  backend->drain();
  backend->take();
  for (const std::string_view label : {"helper", "Main", "", "other"}) {
    EXPECT_FALSE(shell.show(label)) << label;
    EXPECT_FALSE(shell.focus(label)) << label;
    EXPECT_FALSE(shell.close(label)) << label;
  }
  backend->events->window_closed("other");
  EXPECT_EQ(backend->take(), Calls{});
  EXPECT_TRUE(shell.show("main"));
  EXPECT_TRUE(shell.focus("main"));
  EXPECT_EQ(backend->take(), (Calls{"show main", "focus main"}));
}

// An event sent from a worker runs on the main thread, once in each window still open.
TEST_F(Core, AnEventFromAnotherThreadRunsOnceInEveryOpenWindow) {
  run();
  EXPECT_TRUE(shell.close("helper"));
  backend->drain();
  backend->take();
  std::thread([this] { shell.emit("splash:progress", {{"phase", "scan"}}); }).join();
  EXPECT_EQ(backend->take(), Calls{});  // nothing runs off the main thread
  backend->drain();
  const std::string script = R"(shell.__emit("splash:progress", {"phase":"scan"}))";
  EXPECT_EQ(backend->take(), (Calls{"script splash " + script, "script main " + script}));
  EXPECT_EQ(backend->script_threads, std::set{std::this_thread::get_id()});
}

TEST_F(Core, APageCallIsAnsweredInItsOwnWindowOnly) {
  run();
  const std::string call = R"({"id":3,"kind":"invoke","cmd":"echo","args":{"a":1}})";
  backend->events->message("main", {"penrift://app/index.html", true}, call);
  backend->drain();
  EXPECT_EQ(backend->take(), Calls{R"(script main shell.__reply(3, true, {"a":1}))"});
  EXPECT_EQ(calls_run, 1);
  shell.close("main");
  backend->drain();
  backend->take();
  backend->events->message("main", {"penrift://app/index.html", true}, call);
  backend->drain();
  EXPECT_EQ(backend->take(), Calls{});
  EXPECT_EQ(calls_run, 1);  // a message from a window that is gone runs nothing
}

TEST_F(Core, PagesNavigateOnlyOnThePrivateOrigin) {
  const std::pair<std::string_view, bool> cases[] = {
      {"penrift://app/index.html", true},
      {"penrift://app/splash.html?x#y", true},
      {"penrift://app", true},
      {"penrift://app.evil/index.html", false},
      {"penrift://app@evil/index.html", false},
      {"penrift://app:1/index.html", false},
      {"penrift://other/index.html", false},
      {"https://penrift.example/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(backend->events->allows_navigation(url), allowed) << url;
}

// A web view that keeps failing is made again a few times, then the program ends as a failed
// start: every window closes and the run fails with the reason.
TEST_F(Core, WebViewsThatKeepFailingEndTheRunWithTheReason) {
  std::vector<bool> answers;
  backend->during_run = [&] {
    for (int i = 0; i <= restarts_allowed; ++i)
      answers.push_back(backend->events->may_restart("the page's renderer ended"));
  };
  const auto ran = shell.run();
  std::vector<bool> expected(restarts_allowed, true);
  expected.push_back(false);
  EXPECT_EQ(answers, expected);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "the page's renderer ended again after 3 restarts within 60 s");
  const Calls calls = backend->take();
  for (const char* label : {"splash", "main", "helper"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("close ") + label), 1) << label;
}

TEST_F(Core, AFailedRestartEndsTheRunWithItsReason) {
  backend->during_run = [&] { backend->events->failed("cannot start the WebView2 runtime"); };
  const auto ran = shell.run();
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "cannot start the WebView2 runtime");
}

TEST(Restarts, AFewInAPeriodThenNoneUntilTheOldestIsAPeriodAgo) {
  using namespace std::chrono_literals;
  RestartBudget budget;
  const RestartBudget::Clock::time_point start{};
  const std::pair<std::chrono::seconds, bool> cases[] = {
      {0s, true},  {1s, true},  {2s, true},  {3s, false},  {59s, false},
      {60s, true}, {61s, true}, {62s, true}, {63s, false}, {200s, true},
  };
  for (const auto& [at, allowed] : cases) EXPECT_EQ(budget.take(start + at), allowed) << at;
}

// Log off or shut down: the session's end returns only once the task under way has stopped
// at its safe point; no task starts after it, and every window is closed.
TEST_F(Core, TheSessionsEndWaitsForTheTaskUnderWayAndStartsNoOther) {
  run();
  waits_started = waits_ended = 0;
  const std::string call = R"({"id":1,"kind":"invoke","cmd":"wait"})";
  backend->events->message("main", {"penrift://app/index.html", true}, call);
  while (waits_started == 0) std::this_thread::yield();
  backend->events->session_ending();
  EXPECT_EQ(waits_ended, 1);
  backend->events->message("main", {"penrift://app/index.html", true}, call);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(waits_started, 1);
  const Calls calls = backend->take();
  for (const char* label : {"splash", "main", "helper"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("close ") + label), 1) << label;
}

}  // namespace
}  // namespace penrift::shell
