#pragma once
// The places on the user's machine the program reads and writes, as one value. app/ resolves
// it once from the known folders and the environment; every module below it is handed this
// value and never looks the places up itself, so that a test can put a whole user's machine
// into a temporary folder (and, on Windows, a registry key of its own).

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace penrift::catalogue {

struct UserPlaces {
  // The user's CEP extensions folder, <Roaming AppData>/Adobe/CEP/extensions; nothing when the
  // roaming folder is unknown. The installer's work folder is made beside it (install/staging).
  std::optional<std::filesystem::path> extensions{};
  // Where the CSXS.<n> keys of the debug mode are, normally HKEY_CURRENT_USER\Software\Adobe.
  platform::RegistryRoot registry{};
  // The folder of the support log, <Local AppData>/Penrift; nothing when unknown.
  std::optional<std::filesystem::path> log{};
  // The Program Files folders whose Adobe folder holds the host applications, in the order
  // they are looked at; a folder is listed once.
  std::vector<std::filesystem::path> program_files{};
  // The machine-wide CEP extensions folders, in the order the hosts look at them.
  std::vector<std::filesystem::path> system_extensions{};
  // The folder where the host applications write their CEP logs (the user's temporary folder).
  std::filesystem::path host_logs{};
};

}  // namespace penrift::catalogue
