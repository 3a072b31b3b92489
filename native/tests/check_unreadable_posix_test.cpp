// What is not a plain small file at a manifest's path, and folders of copies that are there
// but cannot be read: each is said with its path and reason, in the tool list, the check and
// the removal alike, never waited on, never read whole and never taken for nothing there.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "catalogue/listing.hpp"
#include "catalogue/manifest.hpp"
#include "check/check.hpp"
#include "fixtures/sandbox.hpp"
#include "install/remove.hpp"
#include "text/utf.hpp"

namespace penrift::check {
namespace {
namespace fs = std::filesystem;

const testing::ManifestFields acme{};  // com.acme.tool
const std::string not_regular = "not a regular file";
const std::string too_large = "larger than 1048576 bytes";

class Unreadable : public ::testing::Test, protected testing::Sandbox {
 protected:
  const fs::path copy = extensions / "com.acme.tool";
  const fs::path manifest = copy / "CSXS/manifest.xml";
  testing::TempDir elsewhere;

  void fifo(const fs::path& at) const { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }
  // A gigabyte that takes no room.
  void sparse(const fs::path& at) const {
    testing::write_file(at, "");
    fs::resize_file(at, std::uintmax_t{1} << 30);
  }
  void linked(const fs::path& target) const { fs::create_symlink(target, manifest); }
};

TEST_F(Unreadable, AManifestThatIsNotASmallRegularFileIsACopyWhoseManifestCannotBeRead) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO", [&] { fifo(manifest); }, not_regular},
      {"a link to a FIFO",
       [&] {
         fifo(elsewhere / "fifo");
         linked(elsewhere / "fifo");
       },
       not_regular},
      {"a link to a device", [&] { linked("/dev/zero"); }, not_regular},
      {"a huge sparse file", [&] { sparse(manifest); }, too_large},
      {"a link to a huge sparse file",
       [&] {
         sparse(elsewhere / "huge");
         linked(elsewhere / "huge");
       },
       too_large},
      {"a folder", [&] { fs::create_directories(manifest); }, not_regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(copy);
    fs::remove_all(elsewhere.path() / "fifo");
    fs::remove_all(elsewhere.path() / "huge");
    fs::create_directories(manifest.parent_path());
    c.make();

    const auto read = catalogue::read_manifest_file(manifest);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, catalogue::ManifestFailure::Kind::unreadable);
    EXPECT_EQ(read.error().text, c.reason);

    // The check: the installer's copy, whose hosts cannot read it either.
    const auto machine = read_machine(places);
    ASSERT_TRUE(machine) << machine.error();
    const ToolCheck result = check_tool({"Acme Tool", "com.acme.tool"}, *machine);
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].kind, "manifest_unreadable");
    EXPECT_TRUE(result.findings[0].blocks);
    EXPECT_EQ(result.findings[0].text,
              "The manifest of Acme Tool in " + manifest.string() + " cannot be read (" + c.reason +
                  "), so Illustrator and InDesign cannot load that copy; install Acme Tool "
                  "again to replace it.");
    // Another tool learns that a copy of unknown bundle is there.
    const ToolCheck other = check_tool({"Other", "com.acme.other"}, *machine);
    ASSERT_EQ(other.findings.size(), 2u);
    EXPECT_EQ(other.findings[0].text,
              manifest.string() + " cannot be read (" + c.reason +
                  "), so whether it is another copy of Other is not known.");
    EXPECT_EQ(other.findings[1].kind, "not_installed");

    // The removal leaves the copy as it is, and says why.
    const auto removed = install::remove_installed(places, "com.acme.tool", {});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(),
              "cannot read " + manifest.string() + ": " + c.reason + "; it was left as it is");
    EXPECT_TRUE(fs::exists(fs::symlink_status(manifest)));
  }
}

TEST_F(Unreadable, AFolderOfCopiesThatCannotBeReadIsAFailureThatNamesIt) {
  struct Case {
    std::string name;
    std::function<void()> make;
    fs::path named;  // the folder the failure names
    std::string reason;
  };
  const fs::path system = places.system_extensions.front();
  package("Acme Tool 1.0.0.zxp", acme);
  const Case cases[] = {
      {"a loop of links for the extensions folder",
       [&] {
         fs::create_directories(extensions.parent_path());
         fs::create_symlink(extensions, extensions);
       },
       extensions, "Too many levels of symbolic links (os error 40)"},
      {"a file for the extensions folder", [&] { testing::write_file(extensions, "not a folder"); },
       extensions, "Not a directory (os error 20)"},
      {"a loop of links for the system folder",
       [&] {
         installed(acme);
         fs::create_directories(system.parent_path());
         fs::create_symlink(system, system);
       },
       system, "Too many levels of symbolic links (os error 40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config / "Adobe");
    fs::remove_all(config / "Common Files");
    c.make();
    const std::string failure = "cannot read " + c.named.string() + ": " + c.reason;
    const auto machine = read_machine(places);
    ASSERT_FALSE(machine);
    EXPECT_EQ(machine.error(), failure);
    if (c.named != extensions) continue;
    const auto tools = catalogue::list_tools(places, resources.path());
    ASSERT_FALSE(tools);
    EXPECT_EQ(tools.error(), failure);
  }
}

// What `reading` answers when run by a user other than the folders' owner, where permissions
// hold even when the test runs as root: in a child that has become nobody.
std::string as_another_user(const std::function<std::string()>& reading) {
  if (geteuid() != 0) return reading();
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const std::string said = reading();
    const bool written =
        write(pipe_ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the child failed";
}

TEST_F(Unreadable, AnExtensionsFolderThatCannotBeEnteredIsNotAnEmptyOne) {
  installed(acme);
  package("Acme Tool 1.0.0.zxp", acme);
  // Everything but the extensions folder open to the other user.
  for (fs::path at = extensions.parent_path(); at != config.path().parent_path();
       at = at.parent_path())
    fs::permissions(at, fs::perms::all);
  fs::permissions(resources.path(), fs::perms::all);
  const std::string failure =
      "cannot read " + extensions.string() + ": Permission denied (os error 13)";
  // Owner only; and others may list it but not enter it.
  for (const mode_t mode : {0700, 0704}) {
    SCOPED_TRACE(mode);
    // Run by the owner, the same rights as the owner's.
    ASSERT_EQ(chmod(extensions.c_str(), geteuid() == 0 ? mode : (mode & 07) << 6), 0);
    const std::string machine = as_another_user([&] {
      const auto read = read_machine(places);
      return read ? std::string("read") : read.error();
    });
    const std::string tools = as_another_user([&] {
      const auto listed = catalogue::list_tools(places, resources.path());
      return listed ? std::string("listed") : listed.error();
    });
    ASSERT_EQ(chmod(extensions.c_str(), 0755), 0);
    EXPECT_EQ(machine, failure);
    EXPECT_EQ(tools, failure);
  }
}

}  // namespace
}  // namespace penrift::check
