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
  for (const Row& row : rows) {
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
      text += row[i] + std::string(widths[i] - width(row[i]) + 2, ' ');
    text += row.back() + '\n';
  }
  return text;
}

}  // namespace penrift::app
