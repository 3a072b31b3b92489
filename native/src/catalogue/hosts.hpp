#pragma once
// Whether Illustrator and InDesign are present, from the entry names of the Adobe folders
// under the Program Files locations.

namespace penrift::catalogue {

struct HostPresence {
  bool illustrator = false;
  bool indesign = false;
};

HostPresence detect_hosts();

}  // namespace penrift::catalogue
