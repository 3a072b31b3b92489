#include "check/host_facts.hpp"

#include <algorithm>
#include <array>

namespace penrift::check {
namespace {

// Source: the host maker's CEP documentation (its notes on extension folders,
// the host list and its version ranges, debug mode and log files, and its table of CEP
// versions per host release). Its table names only 20.4 for InDesign's CEP 12.
constexpr std::array<YearVersion, 6> illustrator_years = {
    {{2021, 25}, {2022, 26}, {2023, 27}, {2024, 28}, {2025, 29}, {2026, 30}}};
constexpr std::array<CepStep, 4> illustrator_cep = {
    {{{23, 0, 0}, 9}, {{25, 0, 0}, 10}, {{25, 3, 0}, 11}, {{29, 5, 1}, 12}}};

constexpr std::array<YearVersion, 6> indesign_years = {
    {{2021, 16}, {2022, 17}, {2023, 18}, {2024, 19}, {2025, 20}, {2026, 21}}};
constexpr std::array<CepStep, 4> indesign_cep = {
    {{{14, 0, 0}, 9}, {{16, 0, 0}, 10}, {{16, 3, 0}, 11}, {{20, 4, 0}, 12}}};

constexpr std::array<HostFacts, 2> table = {{
    {"ILST", "Illustrator", "Illustrator.exe", illustrator_years, illustrator_cep},
    {"IDSN", "InDesign", "InDesign.exe", indesign_years, indesign_cep},
}};

}  // namespace

std::span<const HostFacts> hosts() {
  return table;
}

const HostFacts* host_by_code(std::string_view code) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const HostFacts& h) { return h.code == code; });
  return found == table.end() ? nullptr : &*found;
}

std::optional<int> major_of_year(const HostFacts& host, int year) {
  for (const YearVersion& row : host.years)
    if (row.year == year) return row.major;
  return std::nullopt;
}

std::optional<int> year_of_major(const HostFacts& host, int major) {
  for (const YearVersion& row : host.years)
    if (row.major == major) return row.year;
  return std::nullopt;
}

std::optional<int> cep_of(const HostFacts& host, const VersionTriple& version) {
  std::optional<int> cep;
  for (const CepStep& step : host.cep_steps)
    if (version >= step.from) cep = step.cep;
  return cep;
}

std::string debug_mode_key(int cep) {
  return "Software\\Adobe\\" + debug_mode_subkey(cep);
}

std::string debug_mode_subkey(int cep) {
  return "CSXS." + std::to_string(cep);
}

std::string log_file_name(const HostFacts& host, int cep) {
  return "CEP" + std::to_string(cep) + "-" + std::string(host.code) + ".log";
}

}  // namespace penrift::check
