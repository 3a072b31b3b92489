#pragma once
// The hosts a manifest names, with the version range of each: the bundle's <HostList> and
// the own <HostList> an extension of the bundle may have in its <DispatchInfo>. Read by plain
// text search, as every manifest value is.
//
// A range is "[low,high]" with "[" and "]" including the bound and "(" and ")" excluding it,
// or one number, a minimum. A host without a Version takes every version.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/host_facts.hpp"

namespace penrift::check {

struct VersionRange {
  VersionTriple low;
  bool low_included = true;
  std::optional<VersionTriple> high;  // none: no upper bound
  bool high_included = true;
};

struct HostEntry {
  std::string code;                   // "ILST"
  std::optional<VersionRange> range;  // none: every version
};

// The hosts one extension of the bundle runs in; `extension` is empty for the bundle's list
// when no extension has a list of its own.
struct ExtensionHosts {
  std::string extension;
  std::vector<HostEntry> hosts;
};

// A version number of one to four groups of digits ("25", "25.3", "29.5.1"); the fourth
// does not take part.
std::optional<VersionTriple> parse_host_version(std::string_view text);
std::expected<VersionRange, std::string> parse_range(std::string_view text);

// Whether some release of major version `major` lies in the range: the year of a host's
// folder tells its major version only.
bool admits_major(const VersionRange& range, int major);

// Fails with the text of the first host entry that cannot be read.
std::expected<std::vector<ExtensionHosts>, std::string> extension_hosts(std::string_view manifest);

}  // namespace penrift::check
