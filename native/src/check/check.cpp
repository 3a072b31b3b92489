/*
 * Turns what was read from the machine into findings about one tool, in sentences its user can act
 * on. check_tool makes a Checker for a single run, which selects the tool's copies, reads the host
 * list from one of them, and compares it with the hosts found, the debug mode keys and the running
 * programs. The steps share members, so their order matters: codes_ must be filled before copies()
 * words its finding, and accepting() must collect the hosts that debug_mode() goes through.
 * Without a readable copy, or with a malformed host list, the run ends early.
 */
#include "check/check.hpp"

#include <algorithm>

#include "text/utf.hpp"

namespace penrift::check {
namespace {

// The minor number stays even when it is 0, the patch does not: 29.0.0 gives "29.0", 29.5.1 gives
// "29.5.1".
std::string version_text(const VersionTriple& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor);
  if (v.patch != 0) text += "." + std::to_string(v.patch);
  return text;
}

// The newest major version the table holds, 30 for Illustrator; range_words treats an upper bound
// beyond it as no bound. A host without rows gives 0.
int table_top_major(const HostFacts& host) {
  int top = 0;
  for (const YearVersion& row : host.years) top = std::max(top, row.major);
  return top;
}

// "Illustrator 2024" for the start of a year's release, else "Illustrator 25.3".
std::string version_words(const HostFacts& host, const VersionTriple& v) {
  const auto year = year_of_major(host, static_cast<int>(v.major));
  // A year stands for its first release only: 28.0.0 becomes "Illustrator 2024", while 25.3.0
  // keeps its number, and so does 24.0.0, which has no row.
  if (year && v.minor == 0 && v.patch == 0)
    return std::string(host.name) + " " + std::to_string(*year);
  return std::string(host.name) + " " + version_text(v);
}

std::string joined(const std::vector<std::string>& parts, std::string_view word) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The word replaces the last comma: three parts with "and" read "a, b and c", two read "a and
    // b", one stands alone.
    if (i > 0) text += i + 1 == parts.size() ? " " + std::string(word) + " " : ", ";
    text += parts[i];
  }
  return text;
}

// A missing year is tested first because the text below dereferences it; a year without a major
// version is one that could not be matched to a version.
std::string found_words(const FoundHost& host) {
  if (!host.year) return host.folder + " (its version is not in its folder's name)";
  const std::string words = std::string(host.facts->name) + " " + std::to_string(*host.year);
  return host.major ? words : words + " (a release this installer does not know)";
}

bool contains(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The codes of the known hosts an extension names, in the table's order.
std::vector<std::string> codes_of(const std::vector<ExtensionHosts>& extensions) {
  std::vector<std::string> codes;
  for (const HostFacts& host : hosts())
    for (const ExtensionHosts& extension : extensions)
      for (const HostEntry& entry : extension.hosts)
        if (entry.code == host.code && !contains(codes, host.code)) codes.emplace_back(host.code);
  return codes;
}

// The host names to speak of: those found that the tool is for, else every host it is for.
std::vector<std::string> host_names(const std::vector<std::string>& codes, const Machine& machine) {
  std::vector<std::string> found, named;
  for (const HostFacts& host : hosts()) {
    if (!contains(codes, host.code)) continue;
    named.emplace_back(host.name);
    // Compares addresses, not codes, so a FoundHost must point into the table that hosts()
    // returns.
    if (std::any_of(machine.hosts.begin(), machine.hosts.end(),
                    [&](const FoundHost& f) { return f.facts == &host; }))
      found.emplace_back(host.name);
  }
  return found.empty() ? named : found;
}

// An entry without a range admits every version. With a range the major version is dereferenced,
// so the caller must first check that it is known, as accepting() does.
bool admits(const ExtensionHosts& extension, const FoundHost& host) {
  return std::any_of(extension.hosts.begin(), extension.hosts.end(), [&](const HostEntry& e) {
    return e.code == host.facts->code && (!e.range || admits_major(*e.range, *host.major));
  });
}

// Entries with a code outside the table are skipped; accepting() calls this only after finding at
// least one known code, so the result is not empty.
std::string needs_words(const ExtensionHosts& extension) {
  std::vector<std::string> needs;
  for (const HostEntry& entry : extension.hosts)
    if (const HostFacts* host = host_by_code(entry.code))
      needs.push_back(range_words(*host, entry.range));
  return joined(needs, "or");
}

// An empty extension name comes from extension_hosts when the bundle's host list stands for the
// whole tool; then, or with a single extension, naming a part would tell the user nothing.
std::string subject(const Tool& tool, const ExtensionHosts& extension, std::size_t extensions) {
  if (extension.extension.empty() || extensions == 1) return tool.name;
  return tool.name + " (its part " + extension.extension + ")";
}

// Holds references to its two arguments, which must outlive it, and moves its result out at the
// end of run(), so an object is good for one run.
class Checker {
 public:
  Checker(const Tool& tool, const Machine& machine) : tool_(tool), machine_(machine) {}

  ToolCheck run() {
    result_.copies = copies_of(machine_.copies, tool_.bundle_id);
    unreadable();
    if (result_.copies.empty()) {
      // When a folder of the tool exists but its manifest is unreadable, unreadable() has already
      // said so, and "not installed" would contradict it.
      if (result_.unreadable.empty()) add("not_installed", true, tool_.name + " is not installed.");
      return std::move(result_);
    }
    // Has a value here, since loaded_copy returns nothing only for an empty list; the dereferences
    // below and in copies() rely on that.
    result_.loaded = loaded_copy(result_.copies);
    for (std::size_t i = 0; i < result_.copies.size(); ++i)
      if (is_installer_copy(result_.copies[i], machine_.user_extensions)) result_.ours = i;
    // The installer's copy is preferred to the loaded one, so the host list describes what this
    // installer put there even when another copy wins.
    const Copy& examined = result_.copies[result_.ours.value_or(*result_.loaded)];
    auto extensions = extension_hosts(examined.manifest);
    if (!extensions) {
      add("host_list_unreadable", true,
          "Illustrator and InDesign cannot read the host list of " + tool_.name + " (" +
              extensions.error() + " in " + manifest_of(examined) + "), so they do not load it.");
      return std::move(result_);
    }
    codes_ = codes_of(*extensions);
    copies();
    for (const ExtensionHosts& extension : *extensions) accepting(extension, extensions->size());
    debug_mode();
    running();
    // Even a finding that does not block, such as a running host, keeps this message away.
    if (result_.findings.empty()) installed_correctly();
    return std::move(result_);
  }

 private:
  void add(std::string kind, bool blocks, std::string text) {
    result_.findings.push_back({std::move(kind), blocks, std::move(text)});
  }

  static std::string manifest_of(const std::filesystem::path& folder) {
    return text::path_utf8(folder / "CSXS" / "manifest.xml");
  }
  static std::string manifest_of(const Copy& copy) { return manifest_of(copy.folder); }

  // A folder named after the bundle is a copy of it whose manifest the hosts cannot read
  // either; one of another name may be a copy too, but nothing tells.
  void unreadable() {
    for (const UnreadableCopy& copy : machine_.unreadable) {
      const std::string manifest = manifest_of(copy.folder);
      if (text::file_name_utf8(copy.folder) != tool_.bundle_id) {
        add("copy_unknown", false,
            manifest + " cannot be read (" + copy.reason + "), so whether it is another copy of " +
                tool_.name + " is not known.");
        continue;
      }
      // Recorded for the caller, and read by run() to tell a damaged copy from no copy.
      result_.unreadable.push_back(copy);
      // Decides both whether the finding blocks and what it advises: installing again replaces the
      // installer's own folder, not a copy elsewhere.
      const bool ours =
          is_installer_folder(copy.folder, copy.place, tool_.bundle_id, machine_.user_extensions);
      add("manifest_unreadable", ours,
          "The manifest of " + tool_.name + " in " + manifest + " cannot be read (" + copy.reason +
              "), so Illustrator and InDesign cannot load that copy; " +
              (ours ? "install " + tool_.name + " again to replace it."
                    : "an administrator must replace or remove it."));
    }
  }

  std::string loaders() const {
    const auto names = host_names(codes_, machine_);
    return joined(names, "and") + (names.size() == 1 ? " loads" : " load");
  }

  // Silent when the installer's copy is the one that loads. The wording goes through loaders(),
  // which needs codes_.
  void copies() {
    const Copy& loaded = result_.copies[*result_.loaded];
    const std::string where =
        "the copy in " + text::path_utf8(loaded.folder) + " (version " + loaded.version + ")";
    const std::string remover = loaded.place == Place::system
                                    ? "an administrator must remove that copy"
                                    : "remove that folder";
    // Does not block, because a copy of the tool does load, though from elsewhere; in the next
    // case the installer's copy is present but passed over, which does block.
    if (!result_.ours) {
      add("other_copy_only", false,
          tool_.name + " was not installed by this installer for you: " + loaders() + " " + where +
              "; to install this one, " + remover + " first.");
    } else if (*result_.ours != *result_.loaded) {
      add("other_copy_wins", true,
          loaders() + " " + where + ", not this one (version " +
              result_.copies[*result_.ours].version + "); to use this one, " + remover + ".");
    }
  }

  // Judges one extension: a single accepting host is enough to add no finding. Otherwise the
  // reason is chosen from what was found, and only a certain refusal blocks.
  void accepting(const ExtensionHosts& extension, std::size_t count) {
    const std::string who = subject(tool_, extension, count);
    if (std::none_of(extension.hosts.begin(), extension.hosts.end(),
                     [](const HostEntry& e) { return host_by_code(e.code) != nullptr; })) {
      add("no_host_accepts", true,
          who + " names neither Illustrator nor InDesign in its host list, so neither loads it.");
      return;
    }
    std::vector<std::string> known, unknown;
    bool accepted = false;
    for (const FoundHost& host : machine_.hosts) {
      const bool named =
          std::any_of(extension.hosts.begin(), extension.hosts.end(),
                      [&](const HostEntry& e) { return e.code == host.facts->code; });
      if (!named) continue;
      // Without a major version the range cannot be tested, so such a host counts neither as
      // accepting nor as refusing.
      if (!host.major) {
        unknown.push_back(found_words(host));
      } else {
        known.push_back(found_words(host));
        if (admits(extension, host)) {
          accepted = true;
          // The loop goes on after the first match because debug_mode() needs all accepting hosts.
          // A host accepted by two extensions is added twice, which debug_mode() tolerates.
          accepting_hosts_.push_back(&host);
        }
      }
    }
    if (accepted) return;
    const std::string needs = who + " needs " + needs_words(extension);
    // Tested before the known hosts: one undetermined version is enough to leave the answer open,
    // even if the other hosts refuse. Those hosts are listed first.
    if (!unknown.empty()) {
      known.insert(known.end(), unknown.begin(), unknown.end());
      add("host_version_unknown", false,
          needs + "; found " + joined(known, "and") +
              ", and cannot tell whether it is one of them.");
    } else if (!known.empty()) {
      add("no_host_accepts", true, needs + "; found " + joined(known, "and") + ".");
    } else {
      // Not blocking, since the search covers the Program Files folders and a host may be
      // installed somewhere else.
      add("host_not_found", false,
          needs + "; none was found in the Program Files folders of this computer.");
    }
  }

  void debug_mode() {
    // CEP numbers already named in a finding. A key belongs to a CEP number, not to a host, so two
    // hosts on CEP 11 share CSXS.11 and it is reported once.
    std::vector<int> reported;
    for (const FoundHost* host : accepting_hosts_) {
      std::vector<std::string> keys;
      // One major version can span several CEP numbers: in the table Illustrator 25 starts on CEP
      // 10 and moves to 11 at 25.3.
      for (int cep : ceps_of_major(*host->facts, *host->major)) {
        const bool on = std::find(machine_.debug_mode_on.begin(), machine_.debug_mode_on.end(),
                                  cep) != machine_.debug_mode_on.end();
        if (on || std::find(reported.begin(), reported.end(), cep) != reported.end()) continue;
        reported.push_back(cep);
        keys.push_back("HKEY_CURRENT_USER\\" + debug_mode_key(cep));
      }
      // Empty when each key is on or already reported, which also covers a host that was added
      // twice.
      if (keys.empty()) continue;
      const std::string host_name(host->facts->name);
      add("debug_mode_off", true,
          "Debug mode is off for " + found_words(*host) + ": " +
              std::string(debug_mode_value_name) + " is not 1 under " + joined(keys, "and") +
              " (another program may have reset it), and without it " + host_name +
              " does not load " + tool_.name + "; install " + tool_.name +
              " again to switch it back on.");
    }
  }

  void running() {
    for (const HostFacts& host : hosts()) {
      // The host must both be named by the tool and be running; another running host has no
      // bearing on it.
      if (!contains(codes_, host.code) || !contains(machine_.running, host.code)) continue;
      const std::string name(host.name);
      add("host_running", false,
          name + " is running, and it reads its extensions only when it starts: quit " + name +
              " and open it again to see " + tool_.name + ".");
    }
  }

  void installed_correctly() {
    const auto names = host_names(codes_, machine_);
    std::string text =
        "Installed correctly. Restart " + joined(names, "and") + ", then open Window > Extensions.";
    for (const std::filesystem::path& log : machine_.logs) {
      const std::string file = text::file_name_utf8(log);
      // Matches the end of the name only, so the log of any CEP number is found: both
      // CEP11-ILST.log and CEP12-ILST.log belong to Illustrator.
      for (const HostFacts& host : hosts())
        if (contains(codes_, host.code) && file.ends_with("-" + std::string(host.code) + ".log"))
          text += " " + std::string(host.name) + "'s log is " + text::path_utf8(log) + ".";
    }
    add("installed_correctly", false, std::move(text));
  }

  const Tool& tool_;
  const Machine& machine_;
  ToolCheck result_;
  // Known host codes from the examined copy, set once its host list has been read.
  std::vector<std::string> codes_;
  // Point into machine_.hosts, each with a known major version, because accepting() tests that
  // before adding one.
  std::vector<const FoundHost*> accepting_hosts_;
};

}  // namespace

// Findings that do not block are ignored, so an empty list counts as showing.
bool ToolCheck::shows() const {
  return std::none_of(findings.begin(), findings.end(), [](const Finding& f) { return f.blocks; });
}

ToolCheck check_tool(const Tool& tool, const Machine& machine) {
  return Checker(tool, machine).run();
}

std::string range_words(const HostFacts& host, const std::optional<VersionRange>& range) {
  if (!range) return "any version of " + std::string(host.name);
  std::string low = version_words(host, range->low);
  if (!range->low_included) low = "a version after " + low;
  // A bound past the newest known release says nothing useful to a user: for Illustrator,
  // [28.0,99.9] reads "Illustrator 2024 or later".
  if (!range->high || static_cast<int>(range->high->major) > table_top_major(host))
    return low + " or later";
  VersionTriple high = *range->high;
  // "up to 29.0, not included" is every release of 2024 and before.
  if (!range->high_included && high.minor == 0 && high.patch == 0 && high.major > 0) {
    // The last year admitted is that of the major version before: [28.0,30.0) reads "Illustrator
    // 2024 to 2025". If that version has no row, the code below words the bound by number.
    const auto year = year_of_major(host, static_cast<int>(high.major) - 1);
    if (year) return low + " to " + std::to_string(*year);
  }
  const auto year = year_of_major(host, static_cast<int>(high.major));
  // An excluded bound inside a year still admits earlier releases of it, so [27.0,29.5) ends in
  // 2025. Only an excluded first release does not: [23.0,25.0) reads "Illustrator 23.0 to 25.0
  // (not included)".
  const bool whole_year = range->high_included || high.minor != 0 || high.patch != 0;
  const std::string top =
      year && whole_year ? std::to_string(*year)
                         : version_text(high) + (range->high_included ? "" : " (not included)");
  // Both ends in the same year collapse to one name: [28.0,28.9] reads "Illustrator 2024".
  if (low == std::string(host.name) + " " + top) return low;
  return low + " to " + top;
}

}  // namespace penrift::check
