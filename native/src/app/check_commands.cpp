/*
 * Finds out which copies of a shipped tool are on the machine and removes the one this installer
 * put there. A package name is first resolved to its tool, through the listing or, for a package
 * that cannot be read, through the manifest of an installed copy with the same name. Removal has
 * two steps: remove_user_copy removes and logs, then the machine is searched for the copies that
 * stay, and removal_answer weighs both. Errors travel as the unexpected side of Answer, and a
 * caller's wording is put around them where it helps.
 */
#include "app/check_commands.hpp"

#include <algorithm>

#include "app/lock_wait.hpp"
#include "app/log.hpp"
#include "catalogue/folders.hpp"
#include "catalogue/manifest.hpp"
#include "catalogue/packages.hpp"
#include "install/install.hpp"
#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace {

// The tool of a shipped package that cannot be read: its name from the file name, its bundle
// from the installer's copy in the user's folder that carries that name.
Answer<catalogue::ToolInfo> damaged_tool(const std::string& resource, const std::string& reason,
                                         AppHandle& app) {
  const std::string name = catalogue::display_name(resource);
  const std::string failure = "the package " + resource + " cannot be read (" + reason + ")";
  if (!app.places().extensions) return std::unexpected(failure);
  auto entries = catalogue::entries_if_present(*app.places().extensions);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    const auto text = catalogue::read_manifest_file(entry / "CSXS" / "manifest.xml");
    // An entry without a readable manifest is passed over, so that one broken folder does not hide
    // the tool's copy further on.
    if (!text) continue;
    const catalogue::ExtensionManifest manifest = catalogue::parse_manifest(*text);
    // The folder name must equal the bundle id its own manifest states, and the bundle name must
    // match the tool's apart from letter case. A folder that was renamed by hand is therefore
    // passed over.
    if (manifest.bundle_id != text::file_name_utf8(entry) || !manifest.bundle_name ||
        !text::same_ignoring_case(*manifest.bundle_name, name))
      continue;
    return catalogue::ToolInfo{.name = name,
                               .bundle_id = *manifest.bundle_id,
                               .version = manifest.bundle_version.value_or(""),
                               .hosts = catalogue::hosts_text(manifest.hosts),
                               .status = catalogue::ToolStatus::not_installed,
                               .resource = resource};
  }
  return std::unexpected(failure + ", and no installed copy of " + name + " was found");
}

// The shipped tool of the package a page or the command line named.
Answer<catalogue::ToolInfo> tool_of(const std::string& resource, AppHandle& app) {
  // A name that this check refuses ends here, before the tools are listed or a folder is read.
  if (auto checked = install::check_resource_name(resource); !checked)
    return std::unexpected(checked.error());
  auto tools = list_tools(app);
  if (!tools) return std::unexpected(tools.error());
  const auto found = std::find_if(tools->begin(), tools->end(),
                                  [&](const auto& tool) { return tool.resource == resource; });
  if (found != tools->end()) return *found;
  // Failing to find the resource folder or to read its packages is not reported on its own: both
  // end in the general answer below.
  if (const auto dir = app.resource_dir())
    if (const auto damaged = catalogue::unreadable_packages(*dir))
      for (const catalogue::UnreadablePackage& package : *damaged)
        if (package.resource == resource) return damaged_tool(resource, package.reason, app);
  return std::unexpected("no shipped tool has the package " + resource);
}

// The copies of the tool's bundle on the machine other than the installer's, as sentences.
struct CopiesLeft {
  std::string system;   // for all users
  std::string user;     // in the user's folder, under another name
  std::string unknown;  // named after the bundle, but their manifest cannot be read
};

// Collects folders in one text: "" and "/a" give "/a", and adding "/b" gives "/a, /b".
std::string joined_folders(const std::string& folders, const std::string& folder) {
  return folders.empty() ? folder : folders + ", " + folder;
}

Answer<CopiesLeft> copies_left(const catalogue::ToolInfo& tool, AppHandle& app) {
  auto found = check::copies_on_machine(app.places());
  if (!found) return std::unexpected(found.error());
  CopiesLeft left;
  for (const check::Copy& copy : check::copies_of(found->copies, tool.bundle_id)) {
    // The installer's own copy is not among those reported as staying.
    if (check::is_installer_copy(copy, app.places().extensions)) continue;
    std::string& folders = copy.place == check::Place::system ? left.system : left.user;
    folders = joined_folders(folders, text::path_utf8(copy.folder));
  }
  // An unreadable copy offers no bundle id from a manifest, so its folder name is compared
  // instead.
  for (const check::UnreadableCopy& copy : found->unreadable)
    if (text::file_name_utf8(copy.folder) == tool.bundle_id &&
        !check::is_installer_folder(copy.folder, copy.place, tool.bundle_id,
                                    app.places().extensions))
      left.unknown =
          joined_folders(left.unknown, text::path_utf8(copy.folder) + " (" + copy.reason + ")");
  return left;
}

// Every copy that stays, in sentences; what could not be read is said, not taken for none.
std::string left_sentences(const catalogue::ToolInfo& tool, const Answer<CopiesLeft>& left) {
  // A failed search gives a sentence too, so an empty text means that the search worked and found
  // nothing.
  if (!left)
    return "Whether another copy of " + tool.name + " loads is not known: " + left.error() + ".";
  std::string text;
  // Puts a space between sentences but none before the first, so the text stays empty when nothing
  // is added.
  const auto add = [&](const std::string& sentence) {
    text += (text.empty() ? "" : " ") + sentence;
  };
  if (!left->system.empty())
    add("A copy for all users stays in " + left->system + "; an administrator must remove it.");
  if (!left->user.empty())
    add("A copy of " + tool.name + " that this installer did not put there stays in " + left->user +
        ", and the hosts may load it; remove that folder to remove it.");
  if (!left->unknown.empty())
    add("Whether the copy in " + left->unknown +
        " loads is not known: its manifest cannot be read.");
  return text;
}

}  // namespace

Answer<std::vector<ToolReport>> check_tools(const std::optional<std::string>& resource,
                                            AppHandle& app) {
  std::vector<catalogue::ToolInfo> tools;
  if (resource) {
    auto tool = tool_of(*resource, app);
    if (!tool) return std::unexpected(tool.error());
    tools.push_back(std::move(*tool));
  } else {
    auto all = list_tools(app);
    if (!all) return std::unexpected(all.error());
    tools = std::move(*all);
  }
  // One reading serves all the tools, so their reports describe the same state of the machine.
  const auto machine = check::read_machine(app.places());
  if (!machine) return std::unexpected(machine.error());
  std::vector<ToolReport> reports;
  for (catalogue::ToolInfo& tool : tools) {
    // This has to come before the move below, because it takes the name and the bundle id from the
    // tool that is then moved away.
    check::ToolCheck result = check::check_tool({tool.name, tool.bundle_id}, *machine);
    // For a named package the report is kept even without copies. Among all the tools, one with
    // only an unreadable copy still counts as present.
    if (resource || !result.copies.empty() || !result.unreadable.empty())
      reports.push_back({std::move(tool), std::move(result)});
  }
  return reports;
}

// Only the copy the installer put into the user's folder goes; a copy for all users stays,
// and the answer says so.
Answer<RemovedCopy> remove_user_copy(const std::string& resource, AppHandle& app) {
  auto tool = tool_of(resource, app);
  if (!tool) return std::unexpected(tool.error());
  // There are three outcomes: an error, an empty optional when there was no copy to remove, and a
  // record of what went.
  auto removed = install::remove_installed(app.places(), tool->bundle_id, lock_wait(app));
  if (!removed) return std::unexpected("cannot remove " + tool->name + ": " + removed.error());
  if (*removed) {
    log::append("remove_tool", tool->name,
                ((*removed)->link ? "removed the link " : "removed ") +
                    text::path_utf8((*removed)->folder));
    // A leftover gets its own log entry and does not turn the removal into a failure.
    if ((*removed)->leftover) log::append("remove_tool", tool->name, *(*removed)->leftover);
  }
  return RemovedCopy{std::move(*tool), std::move(*removed)};
}

std::string removed_text(const RemovedCopy& done) {
  if (!done.removed) return done.tool.name + " is not installed; nothing was removed.";
  return done.tool.name + " was removed from " + text::path_utf8(done.removed->folder) + ".";
}

std::string copies_left_text(const RemovedCopy& done, AppHandle& app) {
  // Searches the machine on each call instead of using something kept in `done`, so the text
  // describes the copies as they are now.
  return left_sentences(done.tool, copies_left(done.tool, app));
}

Answer<Removal> removal_answer(const RemovedCopy& done, AppHandle& app) {
  const auto left = copies_left(done.tool, app);
  const std::string said = left_sentences(done.tool, left);
  if (done.removed)
    return Removal{.removed = true,
                   .folder = text::path_utf8(done.removed->folder),
                   .text = removed_text(done) + (said.empty() ? "" : " " + said)};
  // Nothing removed and nothing left is a success: asking for the removal of an absent tool is no
  // error.
  if (said.empty()) return Removal{.removed = false, .folder = "", .text = removed_text(done)};
  // Nothing of the installer's was there, but the tool is on the machine all the same.
  if (left && left->user.empty() && left->unknown.empty())
    return std::unexpected(done.tool.name + " is installed for all users only, in " + left->system +
                           "; an administrator must remove it.");
  // Also reached when the search itself failed. `said` then holds the reason, and the answer is a
  // failure because a copy may still be there.
  return std::unexpected(done.tool.name + " was not installed by this installer for you; " +
                         "nothing was removed. " + said);
}

Answer<Removal> remove_tool(const std::string& resource, AppHandle& app) {
  const auto done = remove_user_copy(resource, app);
  if (!done) return std::unexpected(done.error());
  return removal_answer(*done, app);
}

}  // namespace penrift::app
