#include "app/places.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::app {
namespace fs = std::filesystem;
namespace {

// Windows writes a publisher's folder as the publisher does; XDG folders are lower case.
#if defined(_WIN32)
constexpr std::string_view log_folder_name = "Penrift";
#else
constexpr std::string_view log_folder_name = "penrift";
#endif

// The folders that the variables name, each with `below` appended, in order and each once.
// POSIX: the same variables, unset unless a test sets them.
std::vector<fs::path> folders_of(std::initializer_list<std::string_view> variables,
                                 const fs::path& below) {
  std::vector<fs::path> folders;
  for (std::string_view variable : variables) {
    const auto root = platform::env(variable);
    if (!root || root->empty()) continue;
    fs::path folder = text::path_from_utf8(*root);
    if (!below.empty()) folder /= below;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  return folders;
}

}  // namespace

catalogue::UserPlaces resolve_user_places() {
  catalogue::UserPlaces places;
  if (const auto roaming = platform::roaming_app_data())
    places.extensions = *roaming / "Adobe" / "CEP" / "extensions";
  places.registry = platform::user_registry_root("Software\\Adobe");
  if (const auto local = platform::local_app_data()) places.log = *local / log_folder_name;
  places.program_files = folders_of({"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}, {});
  places.system_extensions = folders_of({"CommonProgramFiles(x86)", "CommonProgramFiles"},
                                        fs::path("Adobe") / "CEP" / "extensions");
  places.host_logs = platform::temp_folder();
  return places;
}

const catalogue::UserPlaces& user_places() {
  static const catalogue::UserPlaces places = resolve_user_places();
  return places;
}

}  // namespace penrift::app
