#include "install/parallel_remove.hpp"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace penrift::install {
namespace fs = std::filesystem;
namespace {

constexpr int deepest = 3;  // levels below `path` that are split further

// The entries of the plain folders below `folder`, down to `deepest` levels; a folder is
// split only while there are fewer parts than `enough`.
void split(const fs::path& folder, int level, std::size_t enough, std::vector<fs::path>& parts) {
  // A folder that cannot be listed is left whole to the removal of what is left.
  const auto entries = platform::folder_entries(folder);
  if (!entries) return;
  for (const fs::path& entry : *entries) {
    if (level < deepest && parts.size() < enough && platform::is_plain_folder(entry))
      split(entry, level + 1, enough, parts);
    else
      parts.push_back(entry);
  }
}

}  // namespace

std::expected<void, std::string> remove_tree_in_parallel(const fs::path& path, unsigned workers) {
  if (workers > 1 && platform::is_plain_folder(path)) {
    std::vector<fs::path> parts;
    split(path, 1, 16 * std::size_t{workers}, parts);
    std::atomic<std::size_t> next = 0;
    const auto remove_parts = [&] {
      for (std::size_t i; (i = next++) < parts.size();) (void)platform::remove_tree(parts[i]);
    };
    std::vector<std::thread> threads;
    for (unsigned n = 1; n < workers && n < parts.size(); ++n) {
      try {
        threads.emplace_back(remove_parts);
      } catch (const std::system_error&) {  // fewer threads, then
        break;
      }
    }
    remove_parts();
    for (std::thread& thread : threads) thread.join();
  }
  // What could not go in parts, and the folders that held them.
  return platform::remove_tree(path);
}

}  // namespace penrift::install
