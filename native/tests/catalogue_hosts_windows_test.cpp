// Host detection reads the three Program Files variables and the entry names of their Adobe
// folders.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/places.hpp"
#include "catalogue/hosts.hpp"
#include "fixtures/windows.hpp"

namespace penrift::catalogue {
namespace {
namespace fs = std::filesystem;
using namespace penrift::testing;

const std::wstring variables[] = {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"};

// Points each variable at its own empty root (under a name the narrow API cannot carry).
struct ProgramFilesRoots {
  // Declared first so that it is destroyed last: the overrides, which point the variables into
  // this folder, go before the folder does.
  TempDir base{L" Programme \u00FC \xD83D\xDE00"};
  std::vector<fs::path> roots;
  // Held by pointer, so a growing vector moves the pointers and leaves each guard where it was
  // made.
  std::vector<std::unique_ptr<EnvGuard>> overrides;
  ProgramFilesRoots() {
    for (const std::wstring& variable : variables) {
      roots.push_back(base.path() / variable);
      fs::create_directories(roots.back());
      overrides.push_back(std::make_unique<EnvGuard>(variable, roots.back().native()));
    }
  }
};

// The product's name is matched in any case and anywhere in the entry name, so one entry can stand
// for both hosts, and a plain file counts as much as a folder.
TEST(DetectHosts, FindsHostsByEntryNameUnderEachRoot) {
  struct Case {
    int root;  // index into `variables`
    std::wstring entry;
    bool folder;
    bool illustrator, indesign;
  };
  const Case cases[] = {
      {0, L"Adobe Illustrator 2025", true, true, false},
      {1, L"ADOBE INDESIGN", false, false, true},
      {2, L"Adobe InDesign 2024", true, false, true},
      {2, L"ADOBE ILLUSTRATOR", false, true, false},
      {0, L"Adobe InCopy 2024", true, false, false},
      {1, L"Adobe Illustrator \xD83D\xDE00 InDesign", true, true, true},
  };
  for (const Case& c : cases) {
    // New roots for each case, so that an entry made by an earlier case cannot answer for a later
    // one.
    ProgramFilesRoots roots;
    const fs::path entry = roots.roots[c.root] / L"Adobe" / c.entry;
    if (c.folder)
      fs::create_directories(entry);
    else
      write_file(entry, "");
    const HostPresence hosts = detect_hosts(app::resolve_user_places());
    EXPECT_EQ(hosts.illustrator, c.illustrator) << fs::path(c.entry).string();
    EXPECT_EQ(hosts.indesign, c.indesign) << fs::path(c.entry).string();
  }
}

// The first decoy lies in an Adobe folder beside the three roots, the second inside a root but
// without the Adobe level between.
TEST(DetectHosts, IgnoresHostsOutsideTheThreeRoots) {
  ProgramFilesRoots roots;
  fs::create_directories(roots.base.path() / L"Adobe" / L"Adobe Illustrator 2025");
  fs::create_directories(roots.roots[0] / L"Adobe Illustrator 2025");  // not under Adobe
  const HostPresence hosts = detect_hosts(app::resolve_user_places());
  EXPECT_FALSE(hosts.illustrator);
  EXPECT_FALSE(hosts.indesign);
}

// InDesign lies under the first root alone. With ProgramFiles unset, ProgramW6432 still points at
// its own empty root and nothing is found; once it points at the first root, the search must get
// past two unset variables to reach it.
TEST(DetectHosts, SkipsUnsetVariablesAndGoesOnWithTheNext) {
  ProgramFilesRoots roots;
  fs::create_directories(roots.roots[0] / L"Adobe" / L"Adobe InDesign 2024");
  EnvGuard unset(L"ProgramFiles", std::nullopt);
  EnvGuard also_unset(L"ProgramFiles(x86)", std::nullopt);
  EXPECT_FALSE(detect_hosts(app::resolve_user_places()).indesign);
  EnvGuard last(L"ProgramW6432", roots.roots[0].native());
  EXPECT_TRUE(detect_hosts(app::resolve_user_places()).indesign);
}

}  // namespace
}  // namespace penrift::catalogue
