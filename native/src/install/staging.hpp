#pragma once
// The work folder beside the extensions folder (<Roaming>/Adobe/CEP/penrift-work), where a
// new copy is unpacked before it replaces the installed one. Host applications scan only the
// extensions folder, so they never see a half-unpacked or a second copy.

#include <expected>
#include <filesystem>
#include <string>

namespace penrift::install {

// Puts back a previous copy that an interrupted run had moved aside without putting the new
// one in its place (the extension is then missing), and removes everything else such runs
// left in the work folder beside `extensions`.
void recover_interrupted(const std::filesystem::path& extensions);

struct SwapError {
  bool clearing_old;  // the previous copy could not be moved out of the way
  std::string system_text;
};

class Staging {
 public:
  // Prepares the work folder beside `extensions` and a fresh staging folder inside it for
  // `bundle_id`, after recovering from interrupted earlier runs.
  static std::expected<Staging, std::string> create(const std::filesystem::path& extensions,
                                                    const std::filesystem::path& bundle_folder);
  Staging(Staging&&) noexcept;
  Staging& operator=(Staging&&) = delete;
  ~Staging();  // removes the staging folder and whatever it still holds

  const std::filesystem::path& folder() const { return staged_; }

  // Puts the staged copy at `target`. On failure the previous copy is where it was.
  std::expected<void, SwapError> swap_into(const std::filesystem::path& target);

 private:
  Staging(std::filesystem::path root, std::filesystem::path staged, std::filesystem::path aside);
  std::filesystem::path root_;    // this run's folder in the work folder
  std::filesystem::path staged_;  // the new copy
  std::filesystem::path aside_;   // where the previous copy goes while it is replaced
};

}  // namespace penrift::install
