#pragma once
// Whether Illustrator and InDesign are present, from the entry names of the Adobe folders
// under the Program Files locations.

#include "app/command.hpp"

namespace penrift::catalogue {

struct HostPresence {
  bool illustrator = false;
  bool indesign = false;
};

app::json to_json(const HostPresence& hosts);

HostPresence detect_hosts();

}  // namespace penrift::catalogue
