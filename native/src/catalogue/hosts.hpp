#pragma once
// Whether Illustrator and InDesign are present, from the entry names of the Adobe folders
// under the Program Files locations.

#include <string>
#include <vector>

namespace penrift::catalogue {

struct HostPresence {
  bool illustrator = false;
  bool indesign = false;
};

HostPresence detect_hosts();

// The entry names of the Adobe folders under %ProgramFiles%, %ProgramFiles(x86)% and
// %ProgramW6432%, as UTF-8, in that order; a name met twice is listed once.
std::vector<std::string> adobe_program_folders();

}  // namespace penrift::catalogue
