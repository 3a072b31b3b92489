#pragma once
// What the check reads from the machine, once: the host applications found with the version
// their folder's year tells, which of them run, the debug-mode values, the hosts' CEP logs
// and every copy of an extension.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/copies.hpp"
#include "check/host_facts.hpp"

namespace penrift::check {

struct FoundHost {
  const HostFacts* facts = nullptr;
  std::string folder;        // "Adobe Illustrator 2024"
  std::optional<int> year;   // 2024
  std::optional<int> major;  // 28; none for a year the table does not hold
};

struct Machine {
  std::vector<FoundHost> hosts;
  std::vector<std::string> running;         // codes of the hosts that run
  std::vector<int> debug_mode_on;           // the CEP majors whose key holds PlayerDebugMode "1"
  std::vector<std::filesystem::path> logs;  // the hosts' CEP logs that exist
  std::vector<Copy> copies;
  std::vector<UnreadableCopy> unreadable;                // copies whose manifest cannot be read
  std::optional<std::filesystem::path> user_extensions;  // the installer's extensions folder
};

// Fails, naming it, when a folder it lists (the Adobe program folders, the extension
// folders) is there but cannot be read.
std::expected<Machine, std::string> read_machine(const catalogue::UserPlaces& places);

// The year in a host folder's name: its last run of exactly four digits.
std::optional<int> year_in(std::string_view folder);
// The hosts among the Adobe program folders' names.
std::vector<FoundHost> hosts_in(const std::vector<std::string>& folders);
// Every CEP major that a release of `major` may run: a year names no minor version.
std::vector<int> ceps_of_major(const HostFacts& host, int major);

}  // namespace penrift::check
