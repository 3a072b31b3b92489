/*
 * Reads from a manifest's text which hosts, in which versions, each extension accepts. It searches
 * for tags instead of building an XML tree: section() cuts out a part, entries() reads the Host
 * elements in it, and parse_range() turns a Version attribute into bounds that admits_major() can
 * test later. A malformed Host element makes the whole reading fail, whereas a section without its
 * closing tag counts as absent.
 */
#include "check/host_list.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "catalogue/manifest.hpp"

namespace penrift::check {
namespace {

// The result is a view into the argument and lives no longer than its text.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The text between `open` and the matching `close` after `from`, and where it ends.
std::optional<std::pair<std::string_view, std::size_t>> section(std::string_view text,
                                                                std::string_view open,
                                                                std::string_view close,
                                                                std::size_t from = 0) {
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  // The text still begins with the opening tag, so its attributes can be read from it; the
  // position lies past the closing tag, ready to be the next `from`.
  return std::pair{text.substr(start, end - start), end + close.size()};
}

std::expected<std::vector<HostEntry>, std::string> entries(std::string_view list) {
  std::vector<HostEntry> hosts;
  // The space after the name keeps "<HostList" from matching.
  for (std::size_t at = list.find("<Host "); at != std::string_view::npos;
       at = list.find("<Host ", at + 1)) {
    const std::size_t end = list.find('>', at);
    const std::string_view element =
        list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
    const auto code = catalogue::manifest_attr(element, " Name");
    // A missing name or an element that never closes is an error, reported as the element's own
    // text.
    if (!code || end == std::string_view::npos) return std::unexpected(std::string(element));
    HostEntry entry{*code, std::nullopt};
    // Without a Version attribute the range stays unset, which check.cpp takes as any version.
    if (const auto version = catalogue::manifest_attr(element, " Version")) {
      auto range = parse_range(*version);
      if (!range) return std::unexpected(std::string(element));
      entry.range = *range;
    }
    hosts.push_back(std::move(entry));
  }
  return hosts;
}

}  // namespace

std::optional<VersionTriple> parse_host_version(std::string_view text) {
  std::uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  for (std::size_t start = 0;; ++count) {
    if (count == 4) return std::nullopt;
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view digits = text.substr(start, dot - start);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parts[count]);
    // Rejects an empty part, a number too large for 32 bits and trailing characters: "16.",
    // "16..1" and "16a" all fail here.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return std::nullopt;
    if (dot == text.size()) break;
    start = dot + 1;
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

std::expected<VersionRange, std::string> parse_range(std::string_view text) {
  const std::string_view range = trimmed(text);
  const auto malformed = [&] {
    return std::unexpected("not a version range: " + std::string(text));
  };
  if (range.empty()) return malformed();
  // A bare version is a lower bound with no upper one: "16.0" means 16.0 and later.
  if (range.front() != '[' && range.front() != '(') {
    const auto low = parse_host_version(range);
    if (!low) return malformed();
    return VersionRange{*low, true, std::nullopt, true};
  }
  if (range.size() < 2 || (range.back() != ']' && range.back() != ')')) return malformed();
  const std::string_view inside = range.substr(1, range.size() - 2);
  const std::size_t comma = inside.find(',');
  if (comma == std::string_view::npos) return malformed();
  // A second comma ends up in the upper bound and makes it fail to parse.
  const auto low = parse_host_version(trimmed(inside.substr(0, comma)));
  const auto high = parse_host_version(trimmed(inside.substr(comma + 1)));
  if (!low || !high || *high < *low) return malformed();
  const VersionRange parsed{*low, range.front() == '[', *high, range.back() == ']'};
  // With equal bounds only [a,a] holds a version; the other bracket pairs would describe an empty
  // range.
  if (*high == *low && !(parsed.low_included && parsed.high_included)) return malformed();
  return parsed;
}

// Asks whether the range touches the major version at all, as the exact release is not known. For
// 29, [28.0,29.5) is admitted because 29.5 is above 29.0, but [28.0,29.0) is not. `major` must not
// be negative, since it is cast to unsigned.
bool admits_major(const VersionRange& range, int major) {
  const VersionTriple first{static_cast<std::uint32_t>(major), 0, 0};
  const VersionTriple next{static_cast<std::uint32_t>(major) + 1, 0, 0};
  // Some version of [first, next) is above the lower bound, and some below the upper.
  if (!(range.low < next)) return false;
  if (!range.high) return true;
  return range.high_included ? *range.high >= first : *range.high > first;
}

std::expected<std::vector<ExtensionHosts>, std::string> extension_hosts(std::string_view manifest) {
  std::vector<HostEntry> bundle;
  // Looks inside the execution environment first, so that an extension's own host list is not
  // taken for the bundle's.
  if (const auto environment =
          section(manifest, "<ExecutionEnvironment", "</ExecutionEnvironment>"))
    if (const auto list = section(environment->first, "<HostList", "</HostList>")) {
      auto hosts = entries(list->first);
      if (!hosts) return std::unexpected(hosts.error());
      bundle = std::move(*hosts);
    }
  std::vector<ExtensionHosts> own;
  if (const auto dispatch = section(manifest, "<DispatchInfoList", "</DispatchInfoList>")) {
    const std::string_view list = dispatch->first;
    for (auto extension = section(list, "<Extension ", "</Extension>"); extension;
         extension = section(list, "<Extension ", "</Extension>", extension->second)) {
      const auto id = catalogue::manifest_attr(extension->first, " Id");
      const auto hosts_of_extension = section(extension->first, "<HostList", "</HostList>");
      // Extensions skipped here for want of a host list get the bundle's further down, if the
      // extension list names them.
      if (!id || !hosts_of_extension) continue;
      auto hosts = entries(hosts_of_extension->first);
      if (!hosts) return std::unexpected(hosts.error());
      own.push_back({*id, std::move(*hosts)});
    }
  }
  // No extension has its own list, so one entry with an empty name speaks for the whole bundle;
  // its hosts may be empty.
  if (own.empty()) return std::vector<ExtensionHosts>{{"", std::move(bundle)}};
  // Extensions of the list without a host list of their own take the bundle's. Each element
  // is searched up to its end only, and the ids kept in a set, so that a list of many
  // extensions takes time in proportion to its length.
  if (const auto list = section(manifest, "<ExtensionList", "</ExtensionList>")) {
    std::unordered_set<std::string> listed;
    for (const ExtensionHosts& extension : own) listed.insert(extension.extension);
    const std::string_view extensions = list->first;
    for (std::size_t at = extensions.find("<Extension "); at != std::string_view::npos;
         at = extensions.find("<Extension ", at + 1)) {
      const std::size_t end = extensions.find('>', at);
      const auto id = catalogue::manifest_attr(
          extensions.substr(at, end == std::string_view::npos ? end : end - at), " Id");
      // The set starts with the ids that have their own hosts, so the insertion fails for those
      // and for repeated ids, and each id is added once.
      if (id && listed.insert(*id).second) own.push_back({*id, bundle});
    }
  }
  return own;
}

}  // namespace penrift::check
