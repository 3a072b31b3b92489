// The command table and dispatcher, driven the way other tools drive them: through
// penrift-invoke, one process per call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "app/command.hpp"
#include "app/identity.hpp"
#include "fixtures/sandbox.hpp"

namespace penrift::app {
namespace {

struct Outcome {
  std::string output;
  int status;
};

// Wraps a string in single quotes so that the shell takes it as one literal word. A quote inside
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string becomes '', which still reaches the tool as an argument.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Invoke : public ::testing::Test, protected testing::Sandbox {
 protected:
  testing::TempDir state;  // XDG_STATE_HOME, which holds the log

  // Runs the tool once and waits for it to end. The two variables are set as a prefix of the shell
  // command, so they reach that process without changing the environment of the test.
  Outcome invoke(const std::vector<std::string>& args) {
    std::string command = "XDG_CONFIG_HOME=" + quoted(config.path().string()) +
                          " XDG_STATE_HOME=" + quoted(state.path().string()) + " " PENRIFT_INVOKE;
    for (const std::string& a : args) command += " " + quoted(a);
    // Standard error is dropped, so output holds standard output alone. A call that only complains
    // on standard error therefore shows up as an empty string.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    Outcome run{"", -1};
    char buffer[4096];
    // Reads until end of file, which keeps output longer than the buffer whole and leaves the
    // child no full pipe to block on. The pipe has to be drained before pclose, which waits for
    // the child.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      run.output.append(buffer, n);
    run.status = WEXITSTATUS(pclose(pipe));
    return run;
  }
  Outcome with_resources(std::vector<std::string> args) {
    // The option goes in front of the command name, since what follows the name is its JSON
    // argument.
    args.insert(args.begin(), {"--resource-dir", resources.path().string()});
    return invoke(args);
  }
  // The log's lines without their time stamps, each of which must be a UTC time.
  std::string log_entries() const {
    const auto file = state / "penrift/installer.log";
    // No log file counts as no entries, so a test can compare with an empty string when nothing
    // was logged.
    if (!std::filesystem::exists(file)) return "";
    std::istringstream lines(testing::read_file(file));
    const std::regex entry(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\t(.*))");
    std::string out;
    std::smatch match;
    // The whole line has to match, and only the part after the stamp and its tab is kept. A line
    // whose stamp lacks the milliseconds or the Z comes out with "bad time: " in front, so the
    // comparison in the test fails and shows it.
    for (std::string line; std::getline(lines, line);)
      out += (std::regex_match(line, match, entry) ? match[1].str() : "bad time: " + line) + "\n";
    return out;
  }
};

TEST_F(Invoke, RejectionsBeforeACommandRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  const std::string version_line = "{\"ok\":\"" + std::string(identity::version) + "\"}\n";
  // Status 1 goes with an err line: the call was understood but refused. Status 2 goes with no
  // output at all: no command, an argument that is not JSON, or an option without its value.
  // Command names match exactly, including case, and surplus keys such as extra are ignored.
  const Case cases[] = {
      {{"app_version"}, version_line, 0},
      {{"app_version", R"({"extra":1})"}, version_line, 0},
      {{"List_tools"}, "{\"err\":\"Command List_tools not found\"}\n", 1},
      {{"list_tool"}, "{\"err\":\"Command list_tool not found\"}\n", 1},
      {{"install_tool", "{}"},
       "{\"err\":\"invalid args `resource` for command `install_tool`: command install_tool "
       "missing required key resource\"}\n",
       1},
      {{"install_tool", R"({"resource":5})"},
       "{\"err\":\"invalid args `resource` for command `install_tool`: type must be string, but "
       "is number\"}\n",
       1},
      {{"install_tool", R"({"resource":"../Acme.zxp"})"},
       "{\"err\":\"invalid resource name\"}\n",
       1},
      {{"open_external"},
       "{\"err\":\"invalid args `url` for command `open_external`: command open_external missing "
       "required key url\"}\n",
       1},
      {{}, "", 2},
      {{"app_version", "{not json"}, "", 2},
      {{"--resource-dir"}, "", 2},
  };
  for (const Case& c : cases) {
    const Outcome run = invoke(c.args);
    EXPECT_EQ(run.output, c.output) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
  }
  // Checked once after the loop, so it covers every case above, the install_tool ones included.
  EXPECT_TRUE(registry_untouched());
}

TEST_F(Invoke, OpenExternalAcceptsOnlyTheMakersSite) {
  for (const char* url : {"https://penrift.example", "HTTPS://penrift.example/",
                          "http://penrift.example/", "https://penrift.example.evil/",
                          " https://penrift.example/", "", "https://PENRIFT.example/x"}) {
    const Outcome run = invoke({"open_external", json({{"url", url}}).dump()});
    EXPECT_EQ(run.output, "{\"err\":\"blocked url\"}\n") << url;
  }
}

TEST_F(Invoke, InstallToolLandsInTheExtensionsFolder) {
  package("Acme Tool 1.0.0.zxp", {.id = "com.acme.tool"});
  const Outcome run = with_resources({"install_tool", R"({"resource":"Acme Tool 1.0.0.zxp"})"});
  EXPECT_EQ(run.output, "{\"ok\":null}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::filesystem::exists(extensions / "com.acme.tool/CSXS/manifest.xml"));
  // Versions 9 to 16 are all switched on, and the neighbours 8 and 17 pin both ends of the range.
  for (int n = 9; n <= 16; ++n) EXPECT_EQ(registry(n), "1");
  EXPECT_EQ(registry(8), std::nullopt);
  EXPECT_EQ(registry(17), std::nullopt);
}

TEST_F(Invoke, ListToolsAndScanAndUpdatePrintTheirLines) {
  package("Acme Tool 2.0.0.zxp", {.id = "com.acme.tool", .name = "Acme", .version = "2.0.0"});
  // The installed 1.0.0 is older than the packaged 2.0.0, which gives the status "upd" and makes
  // the update pass act.
  installed({.id = "com.acme.tool", .name = "Acme", .version = "1.0.0"});
  // Listing has to come first: after scan_and_update the installed copy would be 2.0.0 and no
  // longer "upd". The listed name, "Acme Tool", matches the package's file name without its
  // version, while the update events carry the manifest's "Acme".
  EXPECT_EQ(
      with_resources({"list_tools", R"({"ignored":true})"}).output,
      R"({"ok":[{"name":"Acme Tool","bundle_id":"com.acme.tool","version":"2.0.0","hosts":"Illustrator","status":"upd","resource":"Acme Tool 2.0.0.zxp"}]})"
      "\n");
  EXPECT_EQ(
      with_resources({"scan_and_update"}).output,
      R"({"event":"splash:progress","payload":{"phase":"scan","index":0,"total":1,"name":""}})"
      "\n"
      R"({"event":"splash:progress","payload":{"phase":"update","index":1,"total":1,"name":"Acme"}})"
      "\n"
      R"({"event":"splash:progress","payload":{"phase":"done","index":1,"total":1,"name":""}})"
      "\n"
      R"({"ok":[{"name":"Acme","bundle_id":"com.acme.tool","from_version":"1.0.0","to_version":"2.0.0"}]})"
      "\n");
}

// One line per failed command, with the tool it was about and its exact message, and one per
// tool the update pass replaced; a command that succeeds writes nothing.
TEST_F(Invoke, FailedCommandsAndUpdatesAreLogged) {
  package("Acme Tool 2.0.0.zxp", {.id = "com.acme.tool", .name = "Acme", .version = "2.0.0"});
  installed({.id = "com.acme.tool", .name = "Acme", .version = "1.0.0"});
  with_resources({"app_version"});
  with_resources({"list_tools"});
  // In the raw string the \n and \t are JSON escapes, so the tool receives a name with a real line
  // break and a real tab in it.
  const Outcome missing = with_resources({"install_tool", R"({"resource":"Gone\n\t1.0.zxp"})"});
  invoke({"List_tools"});
  with_resources({"scan_and_update"});

  // The answer carries the message with its control characters, while the log turns each into one
  // space to keep an entry on one line. The same replacement is made here, so the break and tab in
  // the name become two spaces.
  std::string message = json::parse(missing.output)["err"];
  std::replace_if(
      message.begin(), message.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  EXPECT_EQ(log_entries(),
            "install_tool\tGone  1.0.zxp\tfailed: " + message +
                "\n"
                "List_tools\t\tfailed: Command List_tools not found\n"
                "scan_and_update\tAcme\tupdated com.acme.tool from 1.0.0 to 2.0.0\n");
}

// Sets or clears a file's immutable flag, which keeps anyone, root too, from deleting it;
// false where the file system or the process's rights do not allow it.
bool set_immutable(const std::filesystem::path& file, bool immutable) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes and the file's other
  // flags survive. If reading fails, nothing is written back.
  bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return set;
}

// The tool is installed even when its previous copy will not go: the answer is ok, the log
// says where the copy stays and why, and the next run deletes it once it can go.
TEST_F(Invoke, APreviousCopyThatWillNotGoIsLoggedAndTheNextRunDeletesIt) {
  package("Acme.zxp", {.version = "1.0.0"});
  ASSERT_EQ(with_resources({"install_tool", R"({"resource":"Acme.zxp"})"}).output,
            "{\"ok\":null}\n");
  const std::filesystem::path stuck = extensions / "com.acme.tool/index.html";
  if (!set_immutable(stuck, true)) GTEST_SKIP() << "no immutable files here (needs root, ext4)";
  // Clears the flag when the test ends, also after a failed ASSERT, because the temporary folder
  // could not be deleted with an immutable file in it. The path is below the work folder since the
  // second install moves the previous copy to work/0.
  struct Unstick {
    std::filesystem::path file;
    ~Unstick() { set_immutable(file, false); }
  } unstick{work / "0/index.html"};

  package("Acme.zxp", {.version = "2.0.0"});
  const Outcome again = with_resources({"install_tool", R"({"resource":"Acme.zxp"})"});
  EXPECT_EQ(again.output, "{\"ok\":null}\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(testing::read_file(extensions / "com.acme.tool/CSXS/manifest.xml"),
            testing::manifest_xml({.version = "2.0.0"}));
  // The one exception to successful commands staying silent in the log: the install answers ok,
  // yet the copy left behind gets an entry.
  EXPECT_EQ(log_entries(), "install_tool\tAcme.zxp\tcannot delete the old copy in " +
                               (work / "0").string() +
                               ": Operation not permitted (os error 1); the next install or "
                               "start deletes it\n");
  EXPECT_FALSE(work_clean());

  // With the flag gone, any next run may delete the copy. scan_and_update finds no newer package
  // here, so the clean work folder comes from its clearing up and not from an update.
  ASSERT_TRUE(set_immutable(unstick.file, false));
  EXPECT_EQ(with_resources({"scan_and_update"}).status, 0);
  EXPECT_TRUE(work_clean());
}

TEST_F(Invoke, DetectHostsAnswersTheTwoFlags) {
  testing::TempDir programs;
  // Set in the test's own process and inherited by the tool through the shell. The other two
  // variables are unset so that real program folders cannot add a host.
  testing::EnvGuard x64("ProgramFiles", programs.path().string());
  testing::EnvGuard x86("ProgramFiles(x86)", std::nullopt);
  testing::EnvGuard w6432("ProgramW6432", std::nullopt);
  // An empty folder with the right name is enough for the host to be detected.
  std::filesystem::create_directories(programs / "Adobe/Adobe InDesign 2025");
  EXPECT_EQ(invoke({"detect_hosts"}).output,
            "{\"ok\":{\"illustrator\":false,\"indesign\":true}}\n");
}

TEST_F(Invoke, FinishSplashShowsMainThenClosesSplash) {
  EXPECT_EQ(invoke({"finish_splash"}).output,
            "{\"window\":\"show\",\"label\":\"main\"}\n{\"window\":\"focus\",\"label\":\"main\"}\n"
            "{\"window\":\"close\",\"label\":\"splash\"}\n{\"ok\":null}\n");
}

// The build puts the shipped packages next to the tool.
TEST_F(Invoke, WithoutAResourceFolderTheToolsOwnFolderIsUsed) {
  const Outcome run = invoke({"list_tools"});
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(run.output.rfind("{\"ok\":[{\"name\":\"Arkwell\"", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\"resource\":\"Sorvane 1.7.0.zxp\""), std::string::npos);
}

// The machine as the check reads it: Illustrator 2024 in the Program Files stand-in, a copy for
// all users in the system folder stand-in, the hosts' logs in the temporary folder.
class CheckInvoke : public Invoke {
 protected:
  // The folders are declared before the guards because members are initialised in order and the
  // guards read the folders' paths.
  testing::TempDir programs, common, temp;
  testing::EnvGuard x64{"ProgramFiles", programs.path().string()};
  testing::EnvGuard x86{"ProgramFiles(x86)", std::nullopt};
  testing::EnvGuard w6432{"ProgramW6432", std::nullopt};
  testing::EnvGuard common_x86{"CommonProgramFiles(x86)", std::nullopt};
  testing::EnvGuard common_x64{"CommonProgramFiles", common.path().string()};
  testing::EnvGuard tmp{"TMPDIR", temp.path().string()};
  // Only a path at first: nothing exists there until a test writes a manifest into it.
  const std::filesystem::path system_copy = common / "Adobe/CEP/extensions/com.acme.tool";

  CheckInvoke() {
    std::filesystem::create_directories(programs / "Adobe/Adobe Illustrator 2024");
    package("Acme 1.0.0.zxp", {.id = "com.acme.tool", .name = "Acme"});
    package("Other 1.0.0.zxp", {.id = "com.acme.other", .name = "Other"});
  }
  // Returns the value under "ok", or an object with just "err", so both outcomes compare as JSON.
  // The output must be a single JSON line, since parse throws on anything after the first value; a
  // command that prints events first does not fit.
  json ok_of(const Outcome& run) {
    const json line = json::parse(run.output);
    return line.contains("ok") ? line["ok"] : json{{"err", line["err"]}};
  }
  std::vector<std::string> finding_texts(const json& tool) {
    std::vector<std::string> texts;
    for (const json& f : tool["findings"]) texts.push_back(f["text"]);
    return texts;
  }
};

TEST_F(CheckInvoke, CheckToolsSaysWhatIsWrongPerTool) {
  // Without a resource argument, tools that are not installed are left out, although two packages
  // are shipped. Naming one, as the last part of this test does, reports it as not_installed
  // instead.
  EXPECT_EQ(ok_of(with_resources({"check_tools"})), json::array()) << "nothing installed";
  ASSERT_EQ(with_resources({"install_tool", R"({"resource":"Acme 1.0.0.zxp"})"}).status, 0);
  testing::write_file(temp / "CEP11-ILST.log", "log");
  json all = ok_of(with_resources({"check_tools"}));
  ASSERT_EQ(all.size(), 1u) << all;
  EXPECT_EQ(all[0]["name"], "Acme");
  EXPECT_EQ(all[0]["shows"], true);
  EXPECT_EQ(finding_texts(all[0]),
            std::vector<std::string>{"Installed correctly. Restart Illustrator, then open Window "
                                     "> Extensions. Illustrator's log is " +
                                     (temp / "CEP11-ILST.log").string() + "."});

  // A newer copy for all users, debug mode reset by another program, Illustrator running.
  testing::write_file(system_copy / "CSXS/manifest.xml",
                      testing::manifest_xml({.id = "com.acme.tool", .version = "2.0.0"}));
  // Only the value for version 11 goes, the version in the host's log name above; the install had
  // set the others too, and they stay.
  std::filesystem::remove(config / "penrift/registry/HKCU/Software/Adobe/CSXS.11/PlayerDebugMode");
  const auto host = temp / "Illustrator.exe";
  // The check has to see a running process with the host's name, so a copy of sleep is started
  // under that name. Its 30 seconds outlast the check.
  std::filesystem::copy_file("/bin/sleep", host);
  const pid_t running = fork();
  if (running == 0) {
    execl(host.c_str(), "Illustrator.exe", "30", nullptr);
    // Reached only if execl fails. _exit ends the child at once, so it does not go on running the
    // test or its clean-up.
    _exit(127);
  }
  json one = ok_of(with_resources({"check_tools", R"({"resource":"Acme 1.0.0.zxp"})"}));
  // The process is stopped and reaped before the first ASSERT, which could otherwise leave the
  // test early with it still running.
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
  ASSERT_EQ(one.size(), 1u) << one;
  EXPECT_EQ(one[0]["shows"], false);
  // The system copy at 2.0.0 loads and the user's 1.0.0 does not; "ours" marks the copy this tool
  // installed.
  EXPECT_EQ(one[0]["copies"],
            json::parse(R"([{"folder":")" + system_copy.string() +
                        R"(","version":"2.0.0","place":"system","loads":true,"ours":false},)"
                        R"({"folder":")" +
                        (extensions / "com.acme.tool").string() +
                        R"(","version":"1.0.0","place":"user","loads":false,"ours":true}])"));
  std::vector<std::string> kinds;
  for (const json& f : one[0]["findings"]) kinds.push_back(f["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"other_copy_wins", "debug_mode_off", "host_running"}));

  EXPECT_EQ(
      ok_of(with_resources({"check_tools", R"({"resource":"Other 1.0.0.zxp"})"}))[0]["findings"],
      json::parse(R"([{"kind":"not_installed","blocks":true,"text":"Other is not installed."}])"));
  EXPECT_EQ(ok_of(with_resources({"check_tools", R"({"resource":"../x.zxp"})"})),
            json({{"err", "invalid resource name"}}));
}

TEST_F(CheckInvoke, RemoveToolRemovesTheUsersCopyOnlyAndLogsIt) {
  ASSERT_EQ(with_resources({"install_tool", R"({"resource":"Acme 1.0.0.zxp"})"}).status, 0);
  ASSERT_EQ(with_resources({"install_tool", R"({"resource":"Other 1.0.0.zxp"})"}).status, 0);
  const std::string folder = (extensions / "com.acme.tool").string();
  EXPECT_EQ(ok_of(with_resources({"remove_tool", R"({"resource":"Acme 1.0.0.zxp"})"})),
            json({{"removed", true},
                  {"folder", folder},
                  {"text", "Acme was removed from " + folder + "."}}));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(extensions / "com.acme.other/CSXS/manifest.xml"));
  // Removal leaves debug mode on.
  EXPECT_EQ(registry(11), "1");
  // Removing a tool that is not there is an ok answer with its own text, not an error, and it
  // leaves no log entry.
  EXPECT_EQ(ok_of(with_resources({"remove_tool", R"({"resource":"Acme 1.0.0.zxp"})"}))["text"],
            "Acme is not installed; nothing was removed.");

  // A copy for all users is never touched: an administrator removes it.
  testing::write_file(system_copy / "CSXS/manifest.xml",
                      testing::manifest_xml({.id = "com.acme.tool"}));
  EXPECT_EQ(ok_of(with_resources({"remove_tool", R"({"resource":"Acme 1.0.0.zxp"})"})),
            json({{"err", "Acme is installed for all users only, in " + system_copy.string() +
                              "; an administrator must remove it."}}));
  EXPECT_TRUE(std::filesystem::exists(system_copy / "CSXS/manifest.xml"));
  EXPECT_EQ(ok_of(with_resources({"remove_tool", R"({"resource":"Nope.zxp"})"})),
            json({{"err", "no shipped tool has the package Nope.zxp"}}));
  // Three entries from four removals: the one that found nothing is absent, as are the two
  // installs. A success is logged under the tool's name, a failure under the package name as it
  // was passed in.
  EXPECT_EQ(log_entries(),
            "remove_tool\tAcme\tremoved " + folder +
                "\n"
                "remove_tool\tAcme 1.0.0.zxp\tfailed: Acme is installed for all users only, in " +
                system_copy.string() +
                "; an administrator must remove it.\n"
                "remove_tool\tNope.zxp\tfailed: no shipped tool has the package Nope.zxp\n");
}

}  // namespace
}  // namespace penrift::app
