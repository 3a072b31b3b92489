#include "app/log.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::app::log {
namespace fs = std::filesystem;

namespace {

// Windows writes a publisher's folder as the publisher does; XDG folders are lower case.
#if defined(_WIN32)
constexpr std::string_view folder_name = "Penrift";
#else
constexpr std::string_view folder_name = "penrift";
#endif

std::string utc_time(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(now);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

std::string field(std::string_view text) {
  std::string out = text::utf8_lossy(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// The full file moves aside once; the one moved aside before is dropped.
void make_room(const fs::path& file, std::uintmax_t needed) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size + needed <= size_limit) return;
  fs::path previous = file;
  previous += ".1";
  fs::remove(previous, ec);
  fs::rename(file, previous, ec);
}

}  // namespace

std::optional<fs::path> path() {
  const auto local = platform::local_app_data();
  if (!local) return std::nullopt;
  return *local / folder_name / "installer.log";
}

void append(std::string_view what, std::string_view tool, std::string_view text) {
  static std::mutex one_writer;
  const auto file = path();
  if (!file) return;
  const std::string line = utc_time(std::chrono::system_clock::now()) + '\t' + field(what) + '\t' +
                           field(tool) + '\t' + field(text) + '\n';
  std::lock_guard lock(one_writer);
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  make_room(*file, line.size());
  std::ofstream out(*file, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace penrift::app::log
