#include "app/tool_table.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace penrift::app {
namespace {

using Row = std::array<std::string, 4>;

std::string status_label(const std::string& status) {
  if (status == "new") return "New";
  if (status == "upd") return "Update";
  if (status == "ok") return "Installed";
  return status;
}

// Characters, not bytes: the hosts hold a middle dot.
std::size_t width(const std::string& utf8) {
  return std::count_if(utf8.begin(), utf8.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Below a tool, each other copy of its bundle and whether the hosts load it or this one.
std::string other_copies(const json& tool) {
  std::string text;
  for (const json& copy : tool.value("other_copies", json::array())) {
    const bool system = copy.value("place", "") == "system";
    text += "    other copy, for " + std::string(system ? "all users" : "you") + ": " +
            copy.value("folder", "") + ", version " + copy.value("version", "") +
            (copy.value("loads", false) ? " (the one that loads)" : " (does not load)") + '\n';
  }
  return text;
}

}  // namespace

std::string tool_table(const json& tools) {
  std::vector<Row> rows;
  for (const json& tool : tools)
    rows.push_back({tool.value("name", ""), tool.value("version", ""), tool.value("hosts", ""),
                    status_label(tool.value("status", ""))});
  std::array<std::size_t, 4> widths{};
  for (const Row& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));

  std::string text;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
      text += row[i] + std::string(widths[i] - width(row[i]) + 2, ' ');
    text += row.back() + '\n';
    text += other_copies(tools[r]);
  }
  return text;
}

}  // namespace penrift::app
