#include "app/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/places.hpp"
#include "platform/append_file.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::app::log {
namespace fs = std::filesystem;

namespace {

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
  return text::controls_as_spaces(text);
}

fs::path moved_aside(const fs::path& file) {
  fs::path previous = file;
  previous += ".1";
  return previous;
}

// How long an entry waits for another process's entry. A writer stopped while it holds the
// lock (a debugger, a frozen process) costs one such wait, not one per entry: after it, the
// entries are appended without the lock and without rotation, which loses nothing either.
constexpr std::chrono::milliseconds lock_wait{500};
std::atomic<bool> lock_given_up{false};

// Moves a full log to installer.log.1, in place of the file or link there (never what a link
// points at). A folder or anything else there is left alone, and the log cannot move.
std::expected<void, std::string> move_aside(const fs::path& file) {
  const fs::path previous = moved_aside(file);
  const auto there = platform::entry_at(previous);
  if (!there) return std::unexpected(platform::system_error_text(there.error()));
  const platform::EntryKind kind = there->kind;
  if (kind == platform::EntryKind::folder || kind == platform::EntryKind::other)
    return std::unexpected(text::path_utf8(previous) + " is not a file");
  // Not a replacing rename: not every Windows library replaces a file that exists.
  if (kind != platform::EntryKind::none)
    if (auto removed = platform::remove_tree(previous); !removed) return removed;
  if (const std::error_code ec = platform::rename_path(file, previous))
    return std::unexpected(platform::system_error_text(ec));
  return {};
}

// Appends `line` under the lock, moving a full file aside first; a full file that cannot move
// takes no more entries, so that the log stays bounded. A file that another process moved
// aside meanwhile is let go, and the new one at the path taken.
std::expected<void, std::string> write_entry(const fs::path& file, std::string_view line) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  for (int attempt = 0;; ++attempt) {
    auto log = platform::AppendFile::open(file);
    if (!log) return std::unexpected(log.error());
    const bool last_attempt = attempt == 3;
    const bool locked = !lock_given_up && log->lock(lock_wait);
    if (!locked) lock_given_up = true;
    if (locked && !last_attempt) {
      if (!log->is_at(file)) continue;
      if (log->size() + line.size() > size_limit) {
        auto moved = move_aside(file);
        if (moved) continue;
        return std::unexpected("it is full and cannot move aside: " + moved.error());
      }
    }
    return log->append(line);
  }
}

std::mutex trouble_mutex;
std::optional<std::string> first_trouble;

void remember_trouble(const fs::path& file, const std::string& reason) {
  std::lock_guard lock(trouble_mutex);
  if (!first_trouble)
    first_trouble = "cannot write the log " + text::path_utf8(file) + ": " + reason;
}

std::mutex folder_mutex;
std::optional<std::optional<fs::path>> chosen_folder;  // set by open_in

}  // namespace

void open_in(std::optional<fs::path> folder) {
  std::lock_guard lock(folder_mutex);
  chosen_folder = std::move(folder);
}

std::optional<fs::path> path() {
  std::optional<fs::path> folder;
  {
    std::lock_guard lock(folder_mutex);
    folder = chosen_folder ? *chosen_folder : user_places().log;
  }
  if (!folder) return std::nullopt;
  return *folder / "installer.log";
}

void append(std::string_view what, std::string_view tool, std::string_view text) {
  static std::mutex one_writer;
  const auto file = path();
  if (!file) return;
  const std::string line = utc_time(std::chrono::system_clock::now()) + '\t' + field(what) + '\t' +
                           field(tool) + '\t' + field(text) + '\n';
  std::lock_guard lock(one_writer);
  if (auto written = write_entry(*file, line); !written) remember_trouble(*file, written.error());
}

std::optional<std::string> trouble() {
  std::lock_guard lock(trouble_mutex);
  return first_trouble;
}

}  // namespace penrift::app::log
