#include "install/debug_mode.hpp"

#include "platform/platform.hpp"

namespace penrift::install {

// CSXS.9 to CSXS.16 in ascending order; the first failure ends the run, keys written before
// it stay written.
std::expected<void, std::string> enable_debug_mode(const platform::RegistryRoot& root) {
  for (int version = 9; version <= 16; ++version) {
    const std::string key = "CSXS." + std::to_string(version);
    if (auto written = platform::set_user_registry_string(root, key, "PlayerDebugMode", "1");
        !written)
      return written;
  }
  return {};
}

}  // namespace penrift::install
