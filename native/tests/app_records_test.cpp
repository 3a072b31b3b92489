#include <gtest/gtest.h>

#include "app/records.hpp"
#include "fixtures/temp_dir.hpp"

namespace penrift::app {
namespace {

using catalogue::ToolStatus;

std::string wire(const json& value) {
  return value.dump();
}

catalogue::ToolInfo tool(ToolStatus status) {
  return {.name = "Acme Tool",
          .bundle_id = "com.acme.tool",
          .version = "2.0.0",
          .hosts = "Illustrator",
          .status = status,
          .resource = "Acme Tool 2.0.0.zxp"};
}

// The status texts are the ones the main page compares: a record reads the same, key for key
// and byte for byte, as the pages and the command line's --list --json have always read it.
TEST(Records, AToolCarriesTheStatusTextThePagesRead) {
  const struct {
    ToolStatus status;
    const char* text;
  } cases[] = {
      {ToolStatus::not_installed, "new"},
      {ToolStatus::update_available, "upd"},
      {ToolStatus::up_to_date, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_text(c.status), c.text);
    EXPECT_EQ(wire(to_json(tool(c.status))),
              R"({"name":"Acme Tool","bundle_id":"com.acme.tool","version":"2.0.0",)"
              R"("hosts":"Illustrator","status":")" +
                  std::string(c.text) + R"(","resource":"Acme Tool 2.0.0.zxp"})")
        << c.text;
  }
  // The main page's badges compare the same texts; any other is shown as new.
  const std::string page = testing::read_file(PENRIFT_SOURCE_DIR "/src/main.js");
  for (const ToolStatus status : {ToolStatus::update_available, ToolStatus::up_to_date})
    EXPECT_NE(page.find("status === \"" + std::string(status_text(status)) + "\""),
              std::string::npos)
        << status_text(status);
}

// --list --json: the other copies follow the tool's own keys, and are left out altogether
// when the check could not run.
TEST(Records, AListedToolHasItsOtherCopiesOnlyWhenTheyAreKnown) {
  const std::string own =
      R"({"name":"Acme Tool","bundle_id":"com.acme.tool","version":"2.0.0",)"
      R"("hosts":"Illustrator","status":"upd","resource":"Acme Tool 2.0.0.zxp")";
  EXPECT_EQ(wire(to_json(ListedTool{tool(ToolStatus::update_available), std::nullopt})), own + "}");
  EXPECT_EQ(wire(to_json(ListedTool{tool(ToolStatus::update_available), std::vector<OtherCopy>{}})),
            own + R"(,"other_copies":[]})");
  EXPECT_EQ(
      wire(to_json(ListedTool{
          tool(ToolStatus::update_available),
          std::vector<OtherCopy>{{"/opt/ext/com.acme.tool", "1.0.0", check::Place::system, true},
                                 {"/home/u/ext/acme", "1.5.0", check::Place::user, false}}})),
      own +
          R"(,"other_copies":[)"
          R"({"folder":"/opt/ext/com.acme.tool","version":"1.0.0","place":"system","loads":true},)"
          R"({"folder":"/home/u/ext/acme","version":"1.5.0","place":"user","loads":false}]})");
}

// check_tools marks which copy loads and which is the installer's by position, and shows only
// while no finding blocks.
TEST(Records, AReportMarksTheLoadedAndTheOwnCopyAndWhetherTheToolShows) {
  check::ToolCheck result;
  const auto copy = [](const char* folder, check::Place place, const char* version) {
    check::Copy made;
    made.folder = folder;
    made.place = place;
    made.version = version;
    return made;
  };
  result.copies = {copy("/opt/ext/a", check::Place::system, "1.0.0"),
                   copy("/home/u/ext/a", check::Place::user, "2.0.0")};
  result.loaded = 0;
  result.ours = 1;
  result.findings = {{"other_copy_wins", true, "Another copy loads."}};
  const std::string copies =
      R"("copies":[{"folder":"/opt/ext/a","version":"1.0.0","place":"system","loads":true,"ours":false},)"
      R"({"folder":"/home/u/ext/a","version":"2.0.0","place":"user","loads":false,"ours":true}])";
  EXPECT_EQ(
      wire(to_json(ToolReport{tool(ToolStatus::up_to_date), result})),
      R"({"name":"Acme Tool","bundle_id":"com.acme.tool","resource":"Acme Tool 2.0.0.zxp",)"
      R"("shows":false,)" +
          copies +
          R"(,"findings":[{"kind":"other_copy_wins","blocks":true,"text":"Another copy loads."}]})");
  result.findings[0].blocks = false;
  EXPECT_NE(wire(to_json(ToolReport{tool(ToolStatus::up_to_date), result})).find(R"("shows":true)"),
            std::string::npos);
}

}  // namespace
}  // namespace penrift::app
