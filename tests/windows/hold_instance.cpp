// Holds the program's one-installer-per-session claim, as a running installer does, for the
// start-up tests: claims it, then creates FLAG and holds on until FLAG is removed (two minutes
// at most).
//   hold-instance.exe FLAG (an ASCII path)
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/identity.hpp"
#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto claim = penrift::shell::claim_single_instance(penrift::app::identity::app_identifier);
  if (!claim) return 1;  // another installer holds it
  const std::filesystem::path flag(argv[1]);
  std::ofstream(flag) << "held\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::filesystem::exists(flag) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
