// Removing the user's copy of a tool: only that copy goes, all of it or none of it, under the
// install lock, never through a link, and the update pass does not bring it back.

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "fixtures/sandbox.hpp"
#include "install/debug_mode.hpp"
#include "install/remove.hpp"
#include "install/staging.hpp"
#include "install/update_pass.hpp"

namespace penrift::install {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks remove_installed against a sandboxed extensions folder. Each test arranges files around
// target, calls remove(), and compares the returned text and the trees on disk with what was there
// before. The last two tests pair the removal with a held WorkFolder and with scan_and_update,
// which work on the same folders.
class Remove : public ::testing::Test, protected testing::Sandbox {
 protected:
  const testing::ManifestFields acme{};  // com.acme.tool
  const testing::ManifestFields other{.id = "com.acme.other", .name = "Other"};
  // Base classes are constructed before members, so extensions from Sandbox is already set when
  // this initialiser reads it.
  fs::path target = extensions / "com.acme.tool";

  // Flattens the nested result into one string to compare: an error first, then an empty optional
  // for no copy, then the record whose link flag tells a link from a real folder. Each layer is
  // checked before the next is dereferenced.
  std::string remove() {
    auto removed = remove_installed(places, "com.acme.tool", {});
    if (!removed) return "error: " + removed.error();
    if (!*removed) return "nothing there";
    return (*removed)->link ? "link removed" : "removed";
  }
};

TEST_F(Remove, OnlyTheCopyGoesAndEverythingAroundItStays) {
  testing::TempDir common;
  places.system_extensions = {common / "Adobe/CEP/extensions"};
  installed(acme);
  installed(other);
  testing::write_file(extensions / "notes.txt", "the user's");
  testing::write_file(config / "Adobe/CEP/readme.txt", "the user's too");
  // Holds the same bundle id as the copy being removed, so a removal that also searched the system
  // folders would show up in system_before.
  testing::write_file(common / "Adobe/CEP/extensions/com.acme.tool/CSXS/manifest.xml",
                      testing::manifest_xml(acme));
  ASSERT_TRUE(enable_debug_mode(places.registry));
  const std::string others_before = testing::tree(extensions / "com.acme.other");
  const std::string system_before = testing::tree(common.path());

  EXPECT_EQ(remove(), "removed");
  // symlink_status looks at the entry itself; a plain exists(target) would follow a link and
  // report a dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_EQ(testing::tree(extensions / "com.acme.other"), others_before);
  EXPECT_EQ(testing::read_file(extensions / "notes.txt"), "the user's");
  EXPECT_EQ(testing::read_file(config / "Adobe/CEP/readme.txt"), "the user's too");
  EXPECT_EQ(testing::tree(common.path()), system_before);
  for (int n = 9; n <= 16; ++n) EXPECT_EQ(registry(n), "1") << "debug mode stays, CSXS." << n;
  EXPECT_TRUE(work_clean());
  // The system copy with this id is still there, yet a second removal finds nothing and reports no
  // error.
  EXPECT_EQ(remove(), "nothing there");
}

TEST_F(Remove, ReadOnlyCopiesLinksAndFoldersThatAreNotOurs) {
  testing::TempDir elsewhere;
  // outcome is the exact text remove() must return; target_stays says whether the entry at target
  // must survive.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string outcome;
    bool target_stays;
  };
  const Case cases[] = {
      {"a read-only copy",
       [&] {
         installed(acme);
         testing::write_file(target / "js/main.js", "main()");
         chmod((target / "js/main.js").c_str(), 0444);
         // Deleting an entry needs write permission on the folder holding it, so with 0555 the
         // removal must restore that permission before it can empty the copy.
         chmod((target / "js").c_str(), 0555);
         chmod((target / "CSXS").c_str(), 0555);
         chmod(target.c_str(), 0555);
       },
       "removed", false},
      {"a bundle folder that is a link",
       [&] {
         // The linked folder holds a valid manifest for this id, so following the link would find
         // a genuine copy to delete.
         testing::write_file(elsewhere / "real/CSXS/manifest.xml", testing::manifest_xml(acme));
         fs::create_directories(extensions);
         fs::create_directory_symlink(elsewhere / "real", target);
       },
       "link removed", false},
      {"a dangling link",
       [&] {
         fs::create_directories(extensions);
         fs::create_directory_symlink(elsewhere / "gone", target);
       },
       "link removed", false},
      {"a folder of that name holding another bundle",
       [&] { testing::write_file(target / "CSXS/manifest.xml", testing::manifest_xml(other)); },
       "error: " + target.string() + " does not hold com.acme.tool; it was left as it is", true},
      {"a folder without a manifest",
       [&] { testing::write_file(target / "notes.txt", "the user's"); },
       "error: " + target.string() + " does not hold com.acme.tool; it was left as it is", true},
      {"a file of that name", [&] { testing::write_file(target, "a file"); },
       "error: " + target.string() + " is not a folder; it was left as it is", true},
      {"nothing installed", [] {}, "nothing there", false},
  };
  // The cases share one sandbox and run in order. elsewhere/real, made by the second case,
  // persists, so its check also runs for every later case.
  for (const Case& c : cases) {
    c.arrange();
    const std::string before = testing::tree(extensions);
    EXPECT_EQ(remove(), c.outcome) << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(target)), c.target_stays) << c.name;
    if (c.target_stays) {
      EXPECT_EQ(testing::tree(extensions), before) << c.name;
    }
    EXPECT_TRUE(work_clean()) << c.name << ": " << testing::tree(work);
    // What a link pointed at is never touched.
    if (fs::exists(elsewhere / "real")) {
      EXPECT_EQ(testing::tree(elsewhere / "real"), "CSXS/ CSXS/manifest.xml") << c.name;
    }
    // Clears what the refused cases leave behind, so the next one starts without a target.
    fs::remove_all(target);
  }
}

// A removal that starts while an install holds the lock waits for it, then removes the whole
// new copy: never a half-installed one.
TEST_F(Remove, WaitsForAnInstallThatHoldsTheLock) {
  installed(acme);
  // An optional lets the test choose when the lock is released: reset() destroys the WorkFolder
  // moved into it.
  std::optional<WorkFolder> install;
  {
    auto held = WorkFolder::acquire(extensions, {});
    ASSERT_TRUE(held) << held.error().message;
    install.emplace(std::move(*held));
  }
  auto removal = std::async(std::launch::async, [this] { return remove(); });
  EXPECT_EQ(removal.wait_for(300ms), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(target / "CSXS/manifest.xml"));
  // Written while the removal is still waiting, so it disappears only if the removal works on the
  // folder as it stands once the lock is free.
  testing::write_file(target / "js/new.js", "the install's last file");
  // Must come before removal.get(), which would otherwise wait on a thread blocked by the lock
  // held here.
  install.reset();
  EXPECT_EQ(removal.get(), "removed");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(work_clean());
}

TEST_F(Remove, TheUpdatePassDoesNotBringARemovedToolBack) {
  package("Acme 2.0.zxp", {.version = "2.0.0"});
  installed(acme);  // 1.0.0: the pass would update it
  EXPECT_EQ(remove(), "removed");
  // The package is 2.0.0 and the removed copy was 1.0.0, so an empty result shows that a newer
  // package alone does not cause an install.
  const auto updated = scan_and_update(places, resources.path(), [](const SplashProgress&) {}, {});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_TRUE(updated->empty());
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace penrift::install
