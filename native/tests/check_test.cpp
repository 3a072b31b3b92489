// The check's facts and rules as tables, and its findings over a machine described in full.

#include <gtest/gtest.h>

#include <chrono>

#include "check/check.hpp"
#include "fixtures/sandbox.hpp"
#include "text/utf.hpp"

namespace penrift::check {
namespace {
namespace fs = std::filesystem;

const HostFacts& illustrator = *host_by_code("ILST");
const HostFacts& indesign = *host_by_code("IDSN");

// Writes a parsed range back with all three version parts and its bracket kinds, so one string
// comparison covers every bound. (25.3,30] becomes (25.3.0,30.0.0], and a range without an upper
// bound ends in a bare comma.
std::string range_text(std::string_view text) {
  const auto range = parse_range(text);
  if (!range) return "malformed";
  std::string out = (range->low_included ? "[" : "(") + std::to_string(range->low.major) + "." +
                    std::to_string(range->low.minor) + "." + std::to_string(range->low.patch);
  if (!range->high) return out + ",";
  return out + "," + std::to_string(range->high->major) + "." + std::to_string(range->high->minor) +
         "." + std::to_string(range->high->patch) + (range->high_included ? "]" : ")");
}

TEST(HostRange, ParsesBoundsAndRefusesWhatIsNotARange) {
  // A bare version is an inclusive minimum with no upper bound. Missing parts become 0 and a
  // fourth part is accepted but dropped, while a fifth makes the range malformed. Ranges that
  // could hold no version are refused too: [29.0,25.0] is reversed, and [25,25) excludes its only
  // value, whereas [25,25] is valid.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[25.0,99.9]", "[25.0.0,99.9.0]"},
      {"[25.0,29.0)", "[25.0.0,29.0.0)"},
      {"(25.3,30]", "(25.3.0,30.0.0]"},
      {" [ 25.0 , 29.5.1 ] ", "[25.0.0,29.5.1]"},
      {"25.0", "[25.0.0,"},
      {"18", "[18.0.0,"},
      {"25.0.0.1", "[25.0.0,"},
      {"[25,25]", "[25.0.0,25.0.0]"},
      {"", "malformed"},
      {"[25.0", "malformed"},
      {"25.0]", "malformed"},
      {"[25.0;99.9]", "malformed"},
      {"[29.0,25.0]", "malformed"},
      {"[25,25)", "malformed"},
      {"[a,99]", "malformed"},
      {"[25.,99]", "malformed"},
      {"[-1,99]", "malformed"},
      {"[1.2.3.4.5,99]", "malformed"},
      {"[99999999999,1]", "malformed"},
      {"latest", "malformed"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(range_text(text), expected) << text;
}

TEST(HostRange, AMajorVersionIsAdmittedWhenSomeOfItsReleasesAre) {
  struct Case {
    std::string_view range;
    int major;
    bool admitted;
  };
  // The question is whether any release of the major version fits, not whether its x.0 does.
  // (25.9,99.9] admits 25 because 25.9.1 would fit. [25.0,28.0) refuses 28, whose first release is
  // already excluded, but moving the bound to 28.1 lets 28.0 in.
  const Case cases[] = {
      {"[25.0,99.9]", 25, true}, {"[25.0,99.9]", 24, false},
      {"[25.0,99.9]", 99, true}, {"[25.0,99.9]", 100, false},
      {"[25.3,99.9]", 25, true}, {"(25.0,99.9]", 25, true},
      {"(25.9,99.9]", 25, true}, {"[26.0,99.9]", 25, false},
      {"[25.0,28.0]", 28, true}, {"[25.0,28.0)", 28, false},
      {"[25.0,28.1)", 28, true}, {"[25.0,28.0)", 27, true},
      {"28", 28, true},          {"28", 27, false},
      {"28", 40, true},
  };
  for (const Case& c : cases) {
    const auto range = parse_range(c.range);
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(admits_major(*range, c.major), c.admitted) << c.range << " " << c.major;
  }
}

TEST(HostFactsTable, YearsAndVersionsAndCep) {
  // Within these rows the major version is the year less 1996 for Illustrator and less 2005 for
  // InDesign: 2024 gives 28 and 19. The loop checks the lookup in both directions.
  const std::tuple<const HostFacts*, int, int> years[] = {
      {&illustrator, 2021, 25}, {&illustrator, 2024, 28}, {&illustrator, 2026, 30},
      {&indesign, 2021, 16},    {&indesign, 2024, 19},    {&indesign, 2025, 20},
      {&indesign, 2026, 21},
  };
  for (const auto& [host, year, major] : years) {
    EXPECT_EQ(major_of_year(*host, year), major) << host->name << year;
    EXPECT_EQ(year_of_major(*host, major), year) << host->name << major;
  }
  // Years outside the known releases give nullopt instead of a number worked out from the pattern,
  // which is what later leads to the host_version_unknown finding.
  EXPECT_EQ(major_of_year(illustrator, 2019), std::nullopt);
  EXPECT_EQ(major_of_year(indesign, 2027), std::nullopt);

  // Rows sit on both sides of each change, because the CEP version can change within a major
  // version: Illustrator moves to 11 at 25.3.0 and to 12 at 29.5.1, InDesign at 16.3.0 and 20.4.0.
  // Hosts older than the first row with a number have no CEP version here.
  const std::tuple<const HostFacts*, VersionTriple, std::optional<int>> ceps[] = {
      {&illustrator, {22, 9, 0}, std::nullopt},
      {&illustrator, {23, 0, 0}, 9},
      {&illustrator, {24, 5, 0}, 9},
      {&illustrator, {25, 2, 9}, 10},
      {&illustrator, {25, 3, 0}, 11},
      {&illustrator, {29, 5, 0}, 11},
      {&illustrator, {29, 5, 1}, 12},
      {&illustrator, {30, 0, 0}, 12},
      {&indesign, {13, 0, 0}, std::nullopt},
      {&indesign, {14, 0, 0}, 9},
      {&indesign, {16, 2, 0}, 10},
      {&indesign, {16, 3, 0}, 11},
      {&indesign, {20, 3, 9}, 11},
      {&indesign, {20, 4, 0}, 12},
  };
  for (const auto& [host, version, cep] : ceps)
    EXPECT_EQ(cep_of(*host, version), cep)
        << host->name << version.major << "." << version.minor << "." << version.patch;

  // A year tells the major version only: every CEP a release of it may run.
  EXPECT_EQ(ceps_of_major(illustrator, 25), (std::vector<int>{10, 11}));
  EXPECT_EQ(ceps_of_major(illustrator, 28), (std::vector<int>{11}));
  EXPECT_EQ(ceps_of_major(illustrator, 29), (std::vector<int>{11, 12}));
  EXPECT_EQ(ceps_of_major(indesign, 20), (std::vector<int>{11, 12}));
  // The debug key depends on the CEP version alone, while the log name also carries the host code,
  // so two hosts on the same CEP share a key but not a log.
  EXPECT_EQ(debug_mode_key(11), "Software\\Adobe\\CSXS.11");
  EXPECT_EQ(log_file_name(indesign, 12), "CEP12-IDSN.log");
}

TEST(HostFolders, NameAndYearOfEachHostFolder) {
  // Five folders give four hosts: Photoshop is dropped and the rest keep their order.
  const auto found =
      hosts_in({"Adobe Illustrator 2024", "Adobe InDesign CC 2019", "Adobe Photoshop 2024",
                "Adobe InDesign 2026 (Beta)", "Adobe Illustrator"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].facts, &illustrator);
  EXPECT_EQ(found[0].major, 28);
  // A folder whose year is not in the table is still kept, with its year but no major version, so
  // that a finding can name it.
  EXPECT_EQ(found[1].year, 2019);
  EXPECT_EQ(found[1].major, std::nullopt);
  // The text after the year does not hide it: 2026 (Beta) still resolves to InDesign 21.
  EXPECT_EQ(found[2].major, 21);
  // A folder without a year still counts as a host, with the year left empty.
  EXPECT_EQ(found[3].year, std::nullopt);
}

TEST(HostRange, InTheWordsOfTheUser) {
  // Bounds turn into release years where they can. [25.0,29.0) ends at 2024 because 29 is excluded
  // and 28 is the last major version admitted. [25.3,99.9] keeps the number, since 2021 or later
  // would wrongly take in 25.0 to 25.2. An upper bound of 99.9 reads as no limit.
  const std::tuple<const HostFacts*, std::string_view, std::string> cases[] = {
      {&illustrator, "[25.0,99.9]", "Illustrator 2021 or later"},
      {&illustrator, "[28.0,28.9]", "Illustrator 2024"},
      {&illustrator, "[25.0,29.0)", "Illustrator 2021 to 2024"},
      {&illustrator, "[25.3,99.9]", "Illustrator 25.3 or later"},
      {&indesign, "18", "InDesign 2023 or later"},
      {&indesign, "[16.0,19.5]", "InDesign 2021 to 2024"},
  };
  for (const auto& [host, range, words] : cases)
    EXPECT_EQ(range_words(*host, *parse_range(range)), words) << range;
}

// ---- findings -------------------------------------------------------------------------------

std::string manifest(std::string_view id, std::string_view version, std::string_view host_list,
                     std::string_view dispatch = "") {
  // The panel's Id is the bundle id plus .panel, and a dispatch section has to use the same Id to
  // apply to it. That section goes after the general host list, and is left out by default.
  return "<ExtensionManifest ExtensionBundleId=\"" + std::string(id) +
         "\" ExtensionBundleVersion=\"" + std::string(version) +
         "\"><ExtensionList><Extension Id=\"" + std::string(id) +
         ".panel\"/></ExtensionList><ExecutionEnvironment><HostList>" + std::string(host_list) +
         "</HostList></ExecutionEnvironment>" + std::string(dispatch) + "</ExtensionManifest>";
}

constexpr std::string_view illustrator_2021_on = R"(<Host Name="ILST" Version="[25.0,99.9]"/>)";

// Starts from a machine with nothing wrong: Illustrator 2024 present, debug mode on and no host
// running. Each test adds copies or alters a few facts, then reads what check_tool makes of them.
// The machine is described in memory, so the results do not depend on the hosts installed where
// the tests run.
class Findings : public ::testing::Test, protected testing::Sandbox {
 protected:
  Tool tool{"Arkwell", "com.acme.ark"};
  Machine machine;
  // Taken once per test, so copies given this time tie exactly and an offset such as now - 1s
  // decides their order.
  fs::file_time_type now = fs::file_time_type::clock::now();

  Findings() {
    machine.hosts = hosts_in({"Adobe Illustrator 2024"});
    // All the CEP versions used in these tests are switched on, so debug_mode_off appears only
    // where a test takes one away.
    machine.debug_mode_on = {9, 10, 11, 12};
    machine.user_extensions = extensions;
  }
  // The copy in the folder the installer uses: the user's extensions folder, under the bundle id.
  // Its manifest is built from the same version as the copy's field, so the two agree.
  Copy ours(std::string_view version = "1.0.0",
            std::string host_list = std::string(illustrator_2021_on)) const {
    return {extensions / tool.bundle_id, Place::user, tool.bundle_id,
            std::string(version),        now,         manifest(tool.bundle_id, version, host_list)};
  }
  // A copy for all users. Its folder is just a path in the description and need not exist, and its
  // time is passed in because equal versions are decided by it.
  Copy system(std::string folder, std::string_view version, fs::file_time_type time) const {
    return {fs::path("/common/" + folder),
            Place::system,
            tool.bundle_id,
            std::string(version),
            time,
            manifest(tool.bundle_id, version, illustrator_2021_on)};
  }
  // Runs the check afresh on each call, so a change to machine shows up in the next call. Kind,
  // blocking mark and text are joined into one string, and comparing the whole list also catches
  // an extra finding.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Finding& f : check_tool(tool, machine).findings)
      out.push_back(f.kind + (f.blocks ? " (blocks): " : ": ") + f.text);
    return out;
  }
};

TEST_F(Findings, NothingWrongSaysHowToOpenItAndWhereTheLogIs) {
  machine.copies = {ours()};
  EXPECT_EQ(texts(), std::vector<std::string>{"installed_correctly: Installed correctly. Restart "
                                              "Illustrator, then open Window > Extensions."});
  // Illustrator 2024 is version 28 and runs CEP 11, so its log is the one named; the InDesign log
  // in the list is left out.
  machine.logs = {"/tmp/CEP11-ILST.log", "/tmp/CEP11-IDSN.log"};
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "installed_correctly: Installed correctly. Restart Illustrator, then open "
                         "Window > Extensions. Illustrator's log is /tmp/CEP11-ILST.log."});
  EXPECT_TRUE(check_tool(tool, machine).shows());
}

TEST_F(Findings, LoadOrderOfSeveralCopies) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    std::vector<Copy> copies;
    std::size_t loaded;
  };
  // The version decides first, compared part by part as numbers, then the newer manifest, then the
  // earlier place in the list. Among several system copies, b and c tie at 3.0.0 and b is an hour
  // newer, so index 1 loads; the later time of a does not help its 1.5.0.
  const Case cases[] = {
      {"a higher system version wins", {system("a", "2.0.0", now - 1h), ours("1.9.9")}, 0},
      {"a lower system version loses", {system("a", "1.0.0", now + 1h), ours("1.0.1")}, 1},
      {"equal versions: the newer manifest", {system("a", "1.0.0", now + 1s), ours("1.0.0")}, 0},
      {"equal versions: not the older manifest",
       {system("a", "1.0.0", now - 1s), ours("1.0.0")},
       1},
      {"all equal: the first found", {system("a", "1.0.0", now), ours("1.0.0")}, 0},
      {"several system copies",
       {system("a", "1.5.0", now), system("b", "3.0.0", now - 2h), system("c", "3.0.0", now - 3h),
        ours("2.0.0")},
       1},
      {"versions compare as numbers", {system("a", "1.10.0", now), ours("1.9.0")}, 0},
  };
  for (const Case& c : cases) {
    machine.copies = c.copies;
    const ToolCheck result = check_tool(tool, machine);
    EXPECT_EQ(result.loaded, c.loaded) << c.name;
    // Each row must list the installer's copy last, since its expected index is taken from the
    // size of the list.
    EXPECT_EQ(result.ours, c.copies.size() - 1) << c.name;
    // The tool shows just when the copy that loads is the installer's own, even if another copy
    // has the same bundle id.
    EXPECT_EQ(result.shows(), c.loaded == c.copies.size() - 1) << c.name;
  }
  machine.copies = {system("a", "2.0.0", now), ours("1.0.0")};
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "other_copy_wins (blocks): Illustrator loads the copy in /common/a "
                         "(version 2.0.0), not this one (version 1.0.0); to use this one, an "
                         "administrator must remove that copy."});
}

TEST_F(Findings, HostsFoundAgainstTheHostList) {
  struct Case {
    std::vector<std::string> folders;
    std::string host_list;
    std::string finding;  // empty: it shows
  };
  const std::string both =
      R"(<Host Name="ILST" Version="[28.0,99.9]"/><Host Name="IDSN" Version="[19.0,99.9]"/>)";
  // One accepting host is enough: Illustrator 2023 is refused but InDesign 2024 fits, so nothing
  // blocks. A host entry without a version is accepted. An unknown year or no matching host gives
  // a finding that does not block, as the check cannot tell that the tool would fail. The raw
  // string with the h delimiter is needed because its range ends in )", which would close a plain
  // one.
  const Case cases[] = {
      {{"Adobe Illustrator 2024"}, R"(<Host Name="ILST" Version="[28.0,99.9]"/>)", ""},
      {{"Adobe Illustrator 2023"},
       R"(<Host Name="ILST" Version="[28.0,99.9]"/>)",
       "no_host_accepts (blocks): Arkwell needs Illustrator 2024 or later; found Illustrator "
       "2023."},
      {{"Adobe Illustrator 2023", "Adobe Illustrator 2024"},
       R"h(<Host Name="ILST" Version="[25.0,27.0)"/>)h",
       "no_host_accepts (blocks): Arkwell needs Illustrator 2021 to 2022; found Illustrator 2023 "
       "and Illustrator 2024."},
      {{"Adobe Illustrator 2023", "Adobe InDesign 2023"},
       both,
       "no_host_accepts (blocks): Arkwell needs Illustrator 2024 or later or InDesign 2024 or "
       "later; found Illustrator 2023 and InDesign 2023."},
      {{"Adobe Illustrator 2023", "Adobe InDesign 2024"}, both, ""},
      {{"Adobe Illustrator CC 2019"},
       R"(<Host Name="ILST" Version="[25.0,99.9]"/>)",
       "host_version_unknown: Arkwell needs Illustrator 2021 or later; found Illustrator 2019 (a "
       "release this installer does not know), and cannot tell whether it is one of them."},
      {{"Adobe InDesign 2024"},
       R"(<Host Name="ILST" Version="[25.0,99.9]"/>)",
       "host_not_found: Arkwell needs Illustrator 2021 or later; none was found in the Program "
       "Files folders of this computer."},
      {{"Adobe Illustrator 2024"}, R"(<Host Name="ILST"/>)", ""},
      {{"Adobe Illustrator 2024"},
       R"(<Host Name="PHXS" Version="[25.0,99.9]"/>)",
       "no_host_accepts (blocks): Arkwell names neither Illustrator nor InDesign in its host "
       "list, so neither loads it."},
      {{"Adobe Illustrator 2024"},
       R"(<Host Name="ILST" Version="[25.0"/>)",
       "host_list_unreadable (blocks): Illustrator and InDesign cannot read the host list of "
       "Arkwell (<Host Name=\"ILST\" Version=\"[25.0\"/> in " +
           text::path_utf8(extensions / "com.acme.ark" / "CSXS" / "manifest.xml") +
           "), so they do not load it."},
  };
  for (const Case& c : cases) {
    // Hosts and copies are both replaced for each row; debug mode stays on from the constructor,
    // so the host list is what decides.
    machine.hosts = hosts_in(c.folders);
    machine.copies = {ours("1.0.0", c.host_list)};
    const auto found = texts();
    // Stops before found[0] is read from an empty list. Just the first finding is compared, so any
    // that follow it do not matter here.
    ASSERT_FALSE(found.empty());
    if (c.finding.empty())
      EXPECT_TRUE(found[0].starts_with("installed_correctly")) << c.host_list << found[0];
    else
      EXPECT_EQ(found[0], c.finding) << c.host_list;
  }
}

TEST_F(Findings, AnExtensionWithAHostListOfItsOwn) {
  // The extension's own list takes the place of the general one. The general list admits version
  // 28, but this one starts at 29, so Illustrator 2024 is refused and the message asks for 2025.
  // The Id has to equal the panel Id that manifest() writes.
  const std::string dispatch =
      R"(<DispatchInfoList><Extension Id="com.acme.ark.panel"><HostList>)"
      R"(<Host Name="ILST" Version="[29.0,99.9]"/></HostList></Extension></DispatchInfoList>)";
  Copy copy = ours();
  copy.manifest = manifest(tool.bundle_id, "1.0.0", illustrator_2021_on, dispatch);
  machine.copies = {copy};
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "no_host_accepts (blocks): Arkwell needs Illustrator 2025 or later; "
                         "found Illustrator 2024."});
}

TEST_F(Findings, DebugModeResetAndARunningHost) {
  machine.copies = {ours()};
  // Illustrator 2024 needs the key for CEP 11, the one missing here; having 9, 10 and 12 on does
  // not make up for it.
  machine.debug_mode_on = {9, 10, 12};
  // InDesign is running as well, but it is neither among the hosts found nor in the tool's host
  // list, so the finding names Illustrator alone.
  machine.running = {"ILST", "IDSN"};
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                "debug_mode_off (blocks): Debug mode is off for Illustrator 2024: PlayerDebugMode "
                "is not 1 under HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11 (another program may "
                "have reset it), and without it Illustrator does not load Arkwell; install "
                "Arkwell again to switch it back on.",
                "host_running: Illustrator is running, and it reads its extensions only when it "
                "starts: quit Illustrator and open it again to see Arkwell."}));
  // Illustrator 2021 may run CEP 10 or 11: both keys are named.
  machine.hosts = hosts_in({"Adobe Illustrator 2021"});
  // With no key on, the message still names just the two that version 25 may use. Clearing running
  // as well leaves debug_mode_off as the single finding.
  machine.debug_mode_on = {};
  machine.running = {};
  EXPECT_EQ(texts(),
            std::vector<std::string>{
                "debug_mode_off (blocks): Debug mode is off for Illustrator 2021: "
                "PlayerDebugMode is not 1 under HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.10 "
                "and HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11 (another program may "
                "have reset it), and without it Illustrator does not load Arkwell; "
                "install Arkwell again to switch it back on."});
}

TEST_F(Findings, NotInstalledOrOnlyForAllUsers) {
  // The machine starts with no copies, so this single blocking finding stands without any about
  // hosts or debug mode.
  EXPECT_EQ(texts(), std::vector<std::string>{"not_installed (blocks): Arkwell is not installed."});
  machine.copies = {system("a", "1.0.0", now)};
  const ToolCheck result = check_tool(tool, machine);
  // Without a copy of the installer's, ours stays empty while loaded still points at the system
  // copy. Code that uses ours as an index must check it first.
  EXPECT_EQ(result.ours, std::nullopt);
  EXPECT_EQ(result.loaded, 0u);
  EXPECT_EQ(texts()[0],
            "other_copy_only: Arkwell was not installed by this installer for you: Illustrator "
            "loads the copy in /common/a (version 1.0.0); to install this one, an administrator "
            "must remove that copy first.");
}

// The copies as the machine holds them: the system folders first, in their order, each
// folder's entries by name; a folder without a readable manifest is no copy.
TEST(Copies, FoundInTheFoldersHostsRead) {
  // Unlike the findings above, this test writes real files, in temporary folders that stand for
  // the two system places and the user's.
  testing::Sandbox box;
  testing::TempDir x86, common;
  box.places.system_extensions = {x86 / "Adobe/CEP/extensions", common / "Adobe/CEP/extensions"};
  const std::string ark = manifest("com.acme.ark", "2.0.0", illustrator_2021_on);
  testing::write_file(common / "Adobe/CEP/extensions/zeta/CSXS/manifest.xml", ark);
  // The folder names differ from the bundle id, so a copy has to be recognised by the id inside
  // its manifest.
  testing::write_file(x86 / "Adobe/CEP/extensions/b/CSXS/manifest.xml", ark);
  // A readable manifest with another id: it is a copy on the machine, but copies_of leaves it out.
  testing::write_file(x86 / "Adobe/CEP/extensions/a/CSXS/manifest.xml",
                      manifest("com.other", "1.0.0", illustrator_2021_on));
  testing::write_file(x86 / "Adobe/CEP/extensions/c/readme.txt", "no manifest");
  testing::write_file(box.extensions / "com.acme.ark/CSXS/manifest.xml", ark);
  // Same version, same time: the first found loads.
  const auto time = fs::file_time_type::clock::now();
  // The files were written one after another, so their own times could differ and the user's copy,
  // written last, could win as the newest. Setting one time for all three leaves the order of the
  // list to decide.
  for (const fs::path& folder :
       {x86 / "Adobe/CEP/extensions/b", common / "Adobe/CEP/extensions/zeta",
        box.extensions / "com.acme.ark"})
    fs::last_write_time(folder / "CSXS/manifest.xml", time);
  const auto copies = copies_of(copies_on_machine(box.places).value().copies, "com.acme.ark");
  ASSERT_EQ(copies.size(), 3u);
  // The x86 folder is listed first in system_extensions, so its copy leads although the one in
  // zeta was written earlier.
  EXPECT_EQ(copies[0].folder, x86 / "Adobe/CEP/extensions/b");
  EXPECT_EQ(copies[1].folder, common / "Adobe/CEP/extensions/zeta");
  EXPECT_EQ(copies[2].place, Place::user);
  EXPECT_TRUE(is_installer_copy(copies[2], box.places.extensions));
  EXPECT_FALSE(is_installer_copy(copies[0], box.places.extensions));
  // Without a known extensions folder, no copy counts as the installer's, not even the one in the
  // user's place.
  EXPECT_FALSE(is_installer_copy(copies[2], std::nullopt));
  EXPECT_EQ(loaded_copy(copies), 0u);
}

}  // namespace
}  // namespace penrift::check
