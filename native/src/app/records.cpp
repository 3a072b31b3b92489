/*
 * Turns the commands' records into JSON objects, one overload for each record type. Enumerations
 * become short fixed words and paths become UTF-8 text. The larger records are built from the
 * smaller: a listed tool starts as the object of its plain tool, and a report converts its copies
 * one by one.
 */
#include "app/records.hpp"

#include "text/utf.hpp"

namespace penrift::app {
namespace {

// Any place other than system reads as "user".
std::string_view place_text(check::Place place) {
  return place == check::Place::system ? "system" : "user";
}

// The two flags are passed in because the check keeps them as positions in its list of copies, not
// in the copy itself.
json to_json(const check::Copy& copy, bool loads, bool ours) {
  return {{"folder", text::path_utf8(copy.folder)},
          {"version", copy.version},
          {"place", place_text(copy.place)},
          {"loads", loads},
          {"ours", ours}};
}

}  // namespace

std::string_view status_text(catalogue::ToolStatus status) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a status is added.
  switch (status) {
    case catalogue::ToolStatus::not_installed:
      return "new";
    case catalogue::ToolStatus::update_available:
      return "upd";
    case catalogue::ToolStatus::up_to_date:
      return "ok";
  }
  return "new";  // not reached: every status is named above
}

json to_json(const catalogue::ToolInfo& tool) {
  return {{"name", tool.name},   {"bundle_id", tool.bundle_id},        {"version", tool.version},
          {"hosts", tool.hosts}, {"status", status_text(tool.status)}, {"resource", tool.resource}};
}

json to_json(const catalogue::HostPresence& hosts) {
  return {{"illustrator", hosts.illustrator}, {"indesign", hosts.indesign}};
}

json to_json(const install::UpdateRecord& record) {
  return {{"name", record.name},
          {"bundle_id", record.bundle_id},
          {"from_version", record.from_version},
          {"to_version", record.to_version}};
}

json to_json(const install::SplashProgress& progress) {
  return {{"phase", progress.phase},
          {"index", progress.index},
          {"total", progress.total},
          {"name", progress.name}};
}

json to_json(const ToolReport& report) {
  const check::ToolCheck& result = report.result;
  // Started as an explicit array, so that a tool without copies gives [] and not null.
  json copies = json::array();
  // With three copies, loaded at 1 and ours at 2, the second gets loads true and the third ours
  // true; if both name the same position, one copy carries both flags.
  for (std::size_t i = 0; i < result.copies.size(); ++i)
    copies.push_back(to_json(result.copies[i], result.loaded == i, result.ours == i));
  json findings = json::array();
  for (const check::Finding& f : result.findings)
    findings.push_back({{"kind", f.kind}, {"blocks", f.blocks}, {"text", f.text}});
  return {{"name", report.tool.name},
          {"bundle_id", report.tool.bundle_id},
          {"resource", report.tool.resource},
          {"shows", result.shows()},
          {"copies", copies},
          {"findings", findings}};
}

json to_json(const ListedTool& listed) {
  json tool = to_json(listed.tool);
  // Without a list the key is left out altogether, whereas a list that is present but empty gives
  // "other_copies": [], so a reader can tell the two apart.
  if (!listed.other_copies) return tool;
  json others = json::array();
  for (const OtherCopy& copy : *listed.other_copies)
    others.push_back({{"folder", copy.folder},
                      {"version", copy.version},
                      {"place", place_text(copy.place)},
                      {"loads", copy.loads}});
  tool["other_copies"] = std::move(others);
  return tool;
}

json to_json(const Removal& removal) {
  return {{"removed", removal.removed}, {"folder", removal.folder}, {"text", removal.text}};
}

}  // namespace penrift::app
