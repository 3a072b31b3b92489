#include "check/machine.hpp"

#include <algorithm>

#include "catalogue/hosts.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::check {
namespace fs = std::filesystem;
namespace {

// Hosts share CEP majors, so repeats are dropped and each registry key is read once.
std::vector<int> table_ceps() {
  std::vector<int> ceps;
  for (const HostFacts& host : hosts())
    for (const CepStep& step : host.cep_steps)
      if (std::find(ceps.begin(), ceps.end(), step.cep) == ceps.end()) ceps.push_back(step.cep);
  std::sort(ceps.begin(), ceps.end());
  return ceps;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> year_in(std::string_view folder) {
  std::optional<int> year;
  for (std::size_t i = 0; i < folder.size();) {
    if (!is_digit(folder[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < folder.size() && is_digit(folder[end])) ++end;
    if (end - i == 4) year = std::stoi(std::string(folder.substr(i, 4)));
    // Jumps past the whole run, so "20245" does not yield 2024.
    i = end;
  }
  return year;
}

std::vector<FoundHost> hosts_in(const std::vector<std::string>& folders) {
  std::vector<FoundHost> found;
  for (const std::string& folder : folders) {
    const std::string name = text::ascii_lower(folder);
    for (const HostFacts& host : hosts()) {
      if (name.find(text::ascii_lower(host.name)) == std::string::npos) continue;
      const auto year = year_in(folder);
      // A folder without a known year is still listed, with `major` empty. The pointer stays valid
      // because the host table is static.
      found.push_back({&host, folder, year, year ? major_of_year(host, *year) : std::nullopt});
    }
  }
  return found;
}

// Illustrator 25 gives 10 and 11: 10 applies at 25.0.0, and the step at 25.3.0 falls inside the
// major. The comparison with `first` is strict because `cep_of` already covers a step exactly
// there.
std::vector<int> ceps_of_major(const HostFacts& host, int major) {
  const VersionTriple first{static_cast<std::uint32_t>(major), 0, 0};
  const VersionTriple next{static_cast<std::uint32_t>(major) + 1, 0, 0};
  std::vector<int> ceps;
  if (const auto at_start = cep_of(host, first)) ceps.push_back(*at_start);
  for (const CepStep& step : host.cep_steps)
    if (step.from > first && step.from < next) ceps.push_back(step.cep);
  return ceps;
}

std::expected<Machine, std::string> read_machine(const catalogue::UserPlaces& places) {
  Machine machine;
  const auto folders = catalogue::adobe_program_folders(places);
  if (!folders) return std::unexpected(folders.error());
  machine.hosts = hosts_in(*folders);
  const fs::path& temp = places.host_logs;
  for (const HostFacts& host : hosts()) {
    if (platform::process_running(host.executable)) machine.running.emplace_back(host.code);
    for (const CepStep& step : host.cep_steps) {
      const fs::path log = temp / log_file_name(host, step.cep);
      std::error_code ec;
      if (fs::is_regular_file(log, ec)) machine.logs.push_back(log);
    }
  }
  for (int cep : table_ceps())
    if (platform::user_registry_string(places.registry, debug_mode_subkey(cep),
                                       debug_mode_value_name) == "1")
      machine.debug_mode_on.push_back(cep);
  auto copies = copies_on_machine(places);
  if (!copies) return std::unexpected(copies.error());
  machine.copies = std::move(copies->copies);
  machine.unreadable = std::move(copies->unreadable);
  machine.user_extensions = places.extensions;
  return machine;
}

}  // namespace penrift::check
