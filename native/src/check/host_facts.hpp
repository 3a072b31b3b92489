#pragma once
// What the host applications do with extensions, as one table: their codes, names and
// executables, the major version each release year carries, the CEP runtime each version
// runs, the debug-mode key it reads and the log it writes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "install/update_pass.hpp"

namespace penrift::check {

using install::VersionTriple;

// From this version on (inclusive), the host runs this CEP major.
struct CepStep {
  VersionTriple from;
  int cep;
};

struct YearVersion {
  int year;
  int major;
};

struct HostFacts {
  std::string_view code;        // as a manifest's <Host Name="...">
  std::string_view name;        // as the user knows it
  std::string_view executable;  // the process's file name
  std::span<const YearVersion> years;
  std::span<const CepStep> cep_steps;  // ascending
};

std::span<const HostFacts> hosts();
const HostFacts* host_by_code(std::string_view code);

// The major version of the release of `year`; nothing for a year the table does not hold.
std::optional<int> major_of_year(const HostFacts& host, int year);
// The year of a major version, for the user's words ("Illustrator 2024").
std::optional<int> year_of_major(const HostFacts& host, int major);
// The CEP major the host runs at `version`; nothing below the oldest version CEP 9 ran in.
std::optional<int> cep_of(const HostFacts& host, const VersionTriple& version);

// The registry key (below HKEY_CURRENT_USER) and value the host reads for debug mode; the
// key's last component, CSXS.<n>, is the subkey below the places' registry root.
std::string debug_mode_key(int cep);
std::string debug_mode_subkey(int cep);
inline constexpr std::string_view debug_mode_value_name = "PlayerDebugMode";
// The host's log file name in the temporary folder: CEP<n>-ILST.log.
std::string log_file_name(const HostFacts& host, int cep);

}  // namespace penrift::check
