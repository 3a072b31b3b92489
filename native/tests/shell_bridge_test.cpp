/*
 * Checks the scripts a shell bridge builds for its web pages, and how the bridge answers, refuses
 * or drops the messages those pages send. A test hands message text, a source and a window label
 * to the bridge host, which reports back through recording hooks instead of a real window system.
 * Work the bridge posts is queued under a lock until the test drains it, so the test's own thread
 * plays the main thread. The fixture's helper does clear, receive and drain in one go; a command
 * that runs on a worker needs a wait for its post before the drain.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/url.hpp"

namespace penrift::shell {
namespace {

using app::json;

constexpr std::string_view origin = "penrift://app";
// The flag says that the message came from the top frame. A source with the same kind of URL and
// false here is not heard.
const MessageSource own_page{"penrift://app/index.html", true};

// The bridge only passes the handle on to the commands, which here use none of it.
class NoApp final : public app::AppHandle {
 public:
  std::expected<std::filesystem::path, std::string> resource_dir() const override {
    // An error rather than an empty path, so a command that came to rely on resources would get a
    // visible failure.
    return std::unexpected(std::string("no resources here"));
  }
  std::string version() const override { return {}; }
  const catalogue::UserPlaces& places() const override { return places_; }
  void emit(const std::string&, const json&) override {}
  bool show(std::string_view) override { return false; }
  bool focus(std::string_view) override { return false; }
  // Records the label, so a test can tell that a close went through the application handle and not
  // through the window operations.
  bool close(std::string_view label) override {
    closed.emplace_back(label);
    return true;
  }
  // A default stop token has no stop state, so stop_requested() stays false and commands see a
  // program that is not closing.
  std::stop_token closing() const override { return {}; }

  std::vector<std::string> closed;

 private:
  catalogue::UserPlaces places_;
};

// What the bridge did, seen from the shell's side: scripts run (and on which thread), window
// operations, and posted tasks, which run when the test's "main thread" drains them.
class RecordingHooks final : public BridgeHooks {
 public:
  struct Script {
    std::string label;
    std::string text;
    std::thread::id thread;
  };

  NoApp& app() override { return app_; }
  // Each task gets a thread of its own, so work sent here is really off the test's thread. The
  // jthread is kept because its destructor joins.
  void spawn(std::function<void()> task) override { workers_.emplace_back(std::move(task)); }
  // May be called from a worker, hence the lock. The notification wakes a test blocked in
  // wait_for_post().
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    posted_changed_.notify_all();
  }
  // Appends without a lock, so it relies on being called on the test's thread. The recorded thread
  // id lets a test check just that.
  void run_script(std::string_view label, const std::string& script) override {
    scripts.push_back({std::string(label), script, std::this_thread::get_id()});
  }
  void window_op(std::string_view label, WindowOp op) override {
    ops.emplace_back(std::string(label), op);
  }
  void set_maximize_button(std::string_view label, const PageRect& area) override {
    buttons.emplace_back(std::string(label), area);
  }

  // Takes the whole queue under the lock and runs it after releasing it: a task may call post(),
  // which locks the same non-recursive mutex. Anything posted during the run stays queued for the
  // next drain.
  void drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }
  void wait_for_post() {
    std::unique_lock lock(mutex_);
    // The predicate covers a post that came before the wait began, whose notification would
    // otherwise be missed. There is no timeout, so a post that does not come blocks the test.
    posted_changed_.wait(lock, [this] { return !posted_.empty(); });
  }

  std::vector<Script> scripts;
  std::vector<std::pair<std::string, WindowOp>> ops;
  std::vector<std::pair<std::string, PageRect>> buttons;

 private:
  NoApp app_;
  std::mutex mutex_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
  // Declared last so that it is destroyed first: the threads are joined while the mutex, the
  // condition variable and the queue they use still exist.
  std::vector<std::jthread> workers_;
};

std::atomic<int> counted = 0;
// Written by the worker that runs "later" and read by the test's thread, hence atomic.
std::atomic<std::thread::id> task_thread;

const app::Command commands[] = {
    {"count", app::RunsOn::main_thread,
     [](const json&, app::AppHandle&) -> app::CommandResult { return ++counted; }},
    {"echo", app::RunsOn::main_thread,
     [](const json& args, app::AppHandle&) -> app::CommandResult { return args; }},
    {"later", app::RunsOn::task_runner,
     [](const json&, app::AppHandle&) -> app::CommandResult {
       // Stored before the result is returned, so the id is in place by the time the reply can be
       // posted.
       task_thread = std::this_thread::get_id();
       return "done";
     }},
};

class Bridge : public ::testing::Test {
 protected:
  // The counter is global and outlives a fixture, so without this reset the expected counts would
  // depend on which tests ran before.
  void SetUp() override { counted = 0; }

  // The scripts one message produced, once the main thread has run what was posted.
  std::vector<std::string> receive(std::string_view text, const MessageSource& source = own_page,
                                   std::string_view label = "main") {
    // Drops the scripts of an earlier message. Window operations, button rectangles and closed
    // labels are kept, so a test that sends several messages clears those itself.
    hooks.scripts.clear();
    bridge.receive(label, source, text);
    // Runs what has been posted by now. That is enough for commands on the main thread, but a task
    // runner's answer may not be queued yet.
    hooks.drain();
    std::vector<std::string> out;
    for (const auto& script : hooks.scripts) out.push_back(script.text);
    return out;
  }

  // Declared before the bridge because members are initialised in declaration order and the bridge
  // is constructed from these hooks.
  RecordingHooks hooks;
  BridgeHost bridge{std::string(origin), commands, hooks};
};

TEST(BridgeScripts, RepliesAndEventsHaveTheProtocolForm) {
  // The keys come out as "b" then "a", so the order of insertion is kept and not sorted.
  EXPECT_EQ(reply_script(7, json{{"b", 1}, {"a", 2}}), R"(shell.__reply(7, true, {"b":1,"a":2}))");
  EXPECT_EQ(reply_script(8, nullptr), "shell.__reply(8, true, null)");
  // An error turns the second argument to false and travels as a quoted JSON string in the place
  // of the result.
  EXPECT_EQ(reply_script(9, std::unexpected(std::string("blocked url"))),
            R"(shell.__reply(9, false, "blocked url"))");
  EXPECT_EQ(event_script("splash:progress", {{"phase", "update"}, {"index", 1}}),
            R"(shell.__emit("splash:progress", {"phase":"update","index":1}))");
}

// Every literal is plain printable ASCII, holds no "<" (so no "</script>" and no "<!--"), no
// line terminator, and reads back as the text it came from, with U+FFFD for bytes that are
// not UTF-8.
TEST(BridgeScripts, HostileTextsStayInsideTheirLiteral) {
  struct Case {
    std::string text;
    std::string arrives;
  };
  // In the last two cases each byte that is not UTF-8 becomes one U+FFFD: the lone \xC3 gives one,
  // the encoded surrogate \xED\xA0\x80 gives three. Their literals are split because a hex escape
  // takes in all hex digits after it, so "\xFFb" would be one escape.
  const Case cases[] = {
      {R"(quote " and ' and ` and ${x})", R"(quote " and ' and ` and ${x})"},
      {R"("); window.injected = true; (")", R"("); window.injected = true; (")"},
      {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
      {"<!-- --> &amp;", "<!-- --> &amp;"},
      {"line\u2028separator\u2029paragraph", "line\u2028separator\u2029paragraph"},
      {std::string("back\\slash \n\r\t nul\0.", 22), std::string("back\\slash \n\r\t nul\0.", 22)},
      {"emoji \xF0\x9F\x8E\xA8", "emoji \xF0\x9F\x8E\xA8"},
      {"Bad\xFFName.zxp", "Bad\uFFFDName.zxp"},
      {"a\xFF"
       "b\xC3 c\xED\xA0\x80"
       "d",
       "a\uFFFD"
       "b\uFFFD c\uFFFD\uFFFD\uFFFD"
       "d"},
  };
  for (const Case& c : cases) {
    // Each text is tried as a bare string and again nested in an object and a list, since escaping
    // must hold at any depth.
    for (const json& value : {json(c.text), json{{"name", c.text}, {"list", {c.text}}}}) {
      const std::string literal = script_literal(value);
      for (const char byte : literal) {
        // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails
        // the first test, or too large and fails the second.
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << literal;
        EXPECT_NE(byte, '<') << literal;
      }
      // With exceptions off, a literal that does not parse gives a discarded value, which equals
      // nothing and so fails the comparison below.
      const json back = json::parse(literal, nullptr, false);
      const json expected =
          value.is_string() ? json(c.arrives) : json{{"name", c.arrives}, {"list", {c.arrives}}};
      EXPECT_EQ(back, expected) << literal;
    }
    // The event script holds the name and the payload as literals, in that order: read back
    // as a JSON array they are the two values.
    const std::string event = event_script(c.text, {{"name", c.text}});
    for (const char byte : event) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << event;
      EXPECT_NE(byte, '<') << event;
    }
    // Must be fatal, as the substr below counts on this prefix and suffix.
    ASSERT_TRUE(event.starts_with("shell.__emit(") && event.ends_with(")")) << event;
    // "shell.__emit(" is 13 characters; taking 14 off the length also drops the closing
    // parenthesis, leaving the two arguments with their comma.
    const std::string arguments = event.substr(13, event.size() - 14);
    EXPECT_EQ(json::parse("[" + arguments + "]", nullptr, false),
              json::array({c.arrives, {{"name", c.arrives}}}))
        << event;
  }
}

TEST(BridgeScripts, TheBridgeIsCalledWithTheChannelAndTheWindowSettings) {
  const WindowDefinition fixed{.label = "fixed", .resizable = false};
  const WindowDefinition resizable{.label = "resizable", .resizable = true};
  const std::string script = bridge_script("post", fixed);
  EXPECT_TRUE(script.starts_with("// The page API, window.shell.")) << script.substr(0, 80);
  // The channel goes in as bare script text, not as a quoted string, so "post" is an expression
  // evaluated in the page. The settings object follows as the second argument.
  EXPECT_TRUE(script.ends_with("})\n(post, {\"resizable\":false});\n")) << script;
  EXPECT_TRUE(bridge_script("post", resizable).ends_with("})\n(post, {\"resizable\":true});\n"));
}

TEST(Url, OriginAndPath) {
  struct Case {
    std::string_view url, origin, path;
  };
  const Case cases[] = {
      {"penrift://app/index.html", "penrift://app", "/index.html"},
      {"penrift://app/index.html?x=1#top", "penrift://app", "/index.html"},
      {"penrift://app#top", "penrift://app", ""},
      {"penrift://app", "penrift://app", ""},
      {"penrift://app@evil/index.html", "penrift://app@evil", "/index.html"},
      {"penrift://app:80/x", "penrift://app:80", "/x"},
      {"https://penrift.example/a/b", "https://penrift.example", "/a/b"},
      {"about:blank", "", ""},
      {"/index.html", "", ""},
      {"", "", ""},
      {"1x://app/y", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
    EXPECT_EQ(url_path(c.url), c.path) << c.url;
  }
}

TEST_F(Bridge, OnlyTheTopFrameOfTheProgramsOwnOriginIsHeard) {
  struct Case {
    MessageSource source;
    bool heard;
  };
  const Case cases[] = {
      {{"penrift://app/index.html", true}, true},
      {{"penrift://app/splash.html?x#y", true}, true},
      {{"penrift://app/frame.html", false}, false},
      {{"penrift://app.evil/index.html", true}, false},
      {{"penrift://app@evil/index.html", true}, false},
      {{"penrift://app:1/index.html", true}, false},
      {{"penrift://evil/index.html", true}, false},
      {{"https://penrift.example/index.html", true}, false},
      {{"about:blank", true}, false},
      {{"", true}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge.trusted(c.source), c.heard) << c.source.url;
    // The message is well formed and has an id, so silence here comes from the source alone; from
    // the program's own page it would be answered.
    const auto scripts = receive(R"({"id": 1, "kind": "invoke", "cmd": "count"})", c.source);
    EXPECT_EQ(scripts.size(), c.heard ? 1u : 0u) << c.source.url;
  }
  EXPECT_EQ(counted, 2);  // only the two heard messages ran the command
}

// Refused messages run nothing; the bridge answers those it can (they have an id), drops the
// rest, and goes on working.
TEST_F(Bridge, RefusesWhatThePageApiDoesNotOffer) {
  struct Case {
    std::string_view message;
    std::vector<std::string> scripts;
  };
  // The id is checked first: without a whole, non-negative number below 9007199254740992 (2 to the
  // 53rd, where doubles stop telling neighbouring integers apart) there is no reply. Then comes
  // the kind, so {"id": 2} is an unknown kind, and last the command or operation. Names match by
  // exact case, so "Count" is not found although "count" exists.
  const Case cases[] = {
      {"not json", {}},
      {"", {}},
      {R"([1, 2])", {}},
      {R"("text")", {}},
      {R"({"kind": "invoke", "cmd": "count"})", {}},
      {R"({"id": "1", "kind": "invoke", "cmd": "count"})", {}},
      {R"({"id": -1, "kind": "invoke", "cmd": "count"})", {}},
      {R"({"id": 1.5, "kind": "invoke", "cmd": "count"})", {}},
      {R"({"id": 9007199254740992, "kind": "invoke", "cmd": "count"})", {}},
      {R"({"id": 1, "kind": "explode"})", {R"(shell.__reply(1, false, "unknown message kind"))"}},
      {R"({"id": 2})", {R"(shell.__reply(2, false, "unknown message kind"))"}},
      {R"({"id": 3, "kind": "INVOKE", "cmd": "count"})",
       {R"(shell.__reply(3, false, "unknown message kind"))"}},
      {R"({"id": 4, "kind": "invoke"})", {R"(shell.__reply(4, false, "invalid message"))"}},
      {R"({"id": 5, "kind": "invoke", "cmd": 7})",
       {R"(shell.__reply(5, false, "invalid message"))"}},
      {R"({"id": 6, "kind": "invoke", "cmd": "Count"})",
       {R"(shell.__reply(6, false, "Command Count not found"))"}},
      {R"({"id": 7, "kind": "window"})", {R"(shell.__reply(7, false, "invalid message"))"}},
      {R"({"id": 8, "kind": "window", "op": "show"})",
       {R"(shell.__reply(8, false, "window operation show is not allowed"))"}},
      {R"({"id": 9, "kind": "window", "op": "hide"})",
       {R"(shell.__reply(9, false, "window operation hide is not allowed"))"}},
      {R"({"id": 10, "kind": "window", "op": "focus"})",
       {R"(shell.__reply(10, false, "window operation focus is not allowed"))"}},
      {R"({"id": 11, "kind": "window", "op": "create"})",
       {R"(shell.__reply(11, false, "window operation create is not allowed"))"}},
      {R"({"id": 12, "kind": "window", "op": "Minimize"})",
       {R"(shell.__reply(12, false, "window operation Minimize is not allowed"))"}},
      {R"({"id": 13, "kind": "window", "op": "startDragging"})",
       {R"(shell.__reply(13, false, "window operation startDragging is not allowed"))"}},
  };
  for (const Case& c : cases) EXPECT_EQ(receive(c.message), c.scripts) << c.message;
  EXPECT_EQ(counted, 0);
  EXPECT_TRUE(hooks.ops.empty());

  // The answer 1 shows both that the bridge still works and that no refused message had raised the
  // counter.
  EXPECT_EQ(receive(R"({"id": 14, "kind": "invoke", "cmd": "count"})"),
            std::vector<std::string>{"shell.__reply(14, true, 1)"});
}

TEST_F(Bridge, WindowOperationsActOnlyOnTheSendersOwnWindow) {
  // The wire name beside the operation the hooks should record. An empty optional marks the one
  // that must show up in the closed labels instead.
  const std::pair<std::string_view, std::optional<WindowOp>> ops[] = {
      {"minimize", WindowOp::minimize},
      {"maximize", WindowOp::maximize},
      {"unmaximize", WindowOp::unmaximize},
      {"toggle_maximize", WindowOp::toggle_maximize},
      {"start_dragging", WindowOp::start_dragging},
      {"close", std::nullopt},  // through the application handle
  };
  for (const auto& [name, op] : ops) {
    // receive() clears only the scripts, so the records of the previous operation have to go here.
    hooks.ops.clear();
    hooks.app().closed.clear();
    // The message names "main" while it is sent from "splash". The expectations below want
    // "splash", so the label in the text must have no effect.
    const std::string message =
        R"({"id": 3, "kind": "window", "op": ")" + std::string(name) + R"(", "label": "main"})";
    EXPECT_EQ(receive(message, own_page, "splash"),
              std::vector<std::string>{"shell.__reply(3, true, null)"});
    if (op) {
      EXPECT_EQ(hooks.ops, (std::vector<std::pair<std::string, WindowOp>>{{"splash", *op}}))
          << name;
      EXPECT_TRUE(hooks.app().closed.empty()) << name;
    } else {
      EXPECT_TRUE(hooks.ops.empty()) << name;
      EXPECT_EQ(hooks.app().closed, std::vector<std::string>{"splash"}) << name;
    }
  }
}

// The page tells where its maximise control is; a rectangle that is no layout of a page is
// refused and reaches no window.
TEST_F(Bridge, TheMaximiseControlsRectangleReachesTheSendersWindowOrIsRefused) {
  // Left without its closing brace: each use appends a rectangle, or nothing, and then closes the
  // object.
  const std::string head = R"({"id": 4, "kind": "window", "op": "maximize_button")";
  EXPECT_EQ(receive(head + R"(, "rect": {"x": 914.5, "y": 0, "width": 46, "height": 38}})",
                    own_page, "main"),
            std::vector<std::string>{"shell.__reply(4, true, null)"});
  // Fatal, because the lines below read the first element.
  ASSERT_EQ(hooks.buttons.size(), 1u);
  EXPECT_EQ(hooks.buttons[0].first, "main");
  const PageRect area = hooks.buttons[0].second;
  EXPECT_EQ(std::vector<double>({area.x, area.y, area.width, area.height}),
            std::vector<double>({914.5, 0, 46, 38}));

  // Covers a missing or wrongly typed rectangle, a missing or extra key, a coordinate given as
  // text, a negative position, a size of zero or less, and values far too large. All get the same
  // error, so a page cannot tell which rule it broke.
  const char* const malformed[] = {
      "",  // no rectangle
      R"(, "rect": null)",
      R"(, "rect": [914, 0, 46, 38])",
      R"(, "rect": {"x": 914, "y": 0, "width": 46})",
      R"(, "rect": {"x": 914, "y": 0, "width": 46, "height": 38, "z": 1})",
      R"(, "rect": {"x": "914", "y": 0, "width": 46, "height": 38})",
      R"(, "rect": {"x": -1, "y": 0, "width": 46, "height": 38})",
      R"(, "rect": {"x": 914, "y": 0, "width": 0, "height": 38})",
      R"(, "rect": {"x": 914, "y": 0, "width": 46, "height": -38})",
      R"(, "rect": {"x": 99990, "y": 0, "width": 46, "height": 38})",
      R"(, "rect": {"x": 914, "y": 0, "width": 46, "height": 1e300})",
  };
  for (const char* rect : malformed)
    EXPECT_EQ(receive(head + rect + "}", own_page, "main"),
              std::vector<std::string>{R"(shell.__reply(4, false, "invalid rectangle"))"})
        << rect;
  // Still the one entry from the valid rectangle above.
  EXPECT_EQ(hooks.buttons.size(), 1u);
}

TEST_F(Bridge, ArgumentsDefaultToAnEmptyObject) {
  // "echo" returns its arguments, so the reply shows what the command was given: {} and not null
  // when "args" is absent.
  EXPECT_EQ(receive(R"({"id": 1, "kind": "invoke", "cmd": "echo"})"),
            std::vector<std::string>{"shell.__reply(1, true, {})"});
  EXPECT_EQ(receive(R"({"id": 2, "kind": "invoke", "cmd": "echo", "args": {"url": "x"}})"),
            std::vector<std::string>{R"(shell.__reply(2, true, {"url":"x"}))"});
}

TEST_F(Bridge, ATaskRunnerAnswerReachesThePageOnTheMainThread) {
  // Calls the bridge directly because the fixture's helper would drain at once, perhaps before the
  // worker has posted its answer.
  bridge.receive("splash", own_page, R"({"id": 5, "kind": "invoke", "cmd": "later"})");
  hooks.wait_for_post();
  EXPECT_TRUE(hooks.scripts.empty());  // nothing runs in a page from the worker
  hooks.drain();
  ASSERT_EQ(hooks.scripts.size(), 1u);
  EXPECT_EQ(hooks.scripts[0].label, "splash");
  EXPECT_EQ(hooks.scripts[0].text, R"(shell.__reply(5, true, "done"))");
  // The script ran on the draining thread, while the check below shows that the command itself ran
  // on another.
  EXPECT_EQ(hooks.scripts[0].thread, std::this_thread::get_id());
  EXPECT_NE(task_thread.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace penrift::shell
