#include "app/tool_table.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/utf.hpp"

namespace penrift::app {
namespace {

using Row = std::array<std::string, 4>;

std::string status_label(catalogue::ToolStatus status) {
  switch (status) {
    case catalogue::ToolStatus::not_installed:
      return "New";
    case catalogue::ToolStatus::update_available:
      return "Update";
    case catalogue::ToolStatus::up_to_date:
      return "Installed";
  }
  return "";
}

// Characters, not bytes: the hosts hold a middle dot.
std::size_t width(const std::string& utf8) {
  // Counts the bytes that do not continue a UTF-8 sequence, whose top two bits are 10: "a·b" takes
  // four bytes but has width 3.
  return std::count_if(utf8.begin(), utf8.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Below a tool, each other copy of its bundle and whether the hosts load it or this one.
std::string other_copies(const ListedTool& listed) {
  std::string text;
  if (!listed.other_copies) return text;
  for (const OtherCopy& copy : *listed.other_copies) {
    const bool system = copy.place == check::Place::system;
    text += "    other copy, for " + std::string(system ? "all users" : "you") + ": " +
            text::escape_controls(copy.folder) + ", version " +
            text::escape_controls(copy.version) +
            (copy.loads ? " (the one that loads)" : " (does not load)") + '\n';
  }
  return text;
}

}  // namespace

std::string tool_table(std::span<const ListedTool> tools) {
  std::vector<Row> rows;
  for (const ListedTool& listed : tools)
    rows.push_back({text::escape_controls(listed.tool.name),
                    text::escape_controls(listed.tool.version), listed.tool.hosts,
                    status_label(listed.tool.status)});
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
