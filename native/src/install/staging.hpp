#pragma once
// The work folder beside the resolved extensions folder (normally <Roaming>/Adobe/CEP/penrift),
// on the same volume, where a new copy is unpacked before it replaces the installed one. Host
// applications scan only the extensions folder, so they never see a half-unpacked or a second
// copy. An extensions folder that is the root of a volume of its own has no place beside it
// on that volume; its work folder is `.penrift` inside it, which hosts pass over as it holds
// no manifest of its own (staged paths are then longer than installed ones by the length of
// `.penrift/<n>` less that of the bundle id).
//
// The folder is the installer's own: `made-by-penrift-installer.txt` in it marks it so. The
// installer marks the folder when it makes it, and adopts an unmarked one only while it holds
// nothing but what an earlier version left there (an empty `lock`, numbered folders); a
// folder of that name with anything else in it is someone else's and is never written to,
// and the install fails, saying so.
//
// Inside it: `lock`, the file every process of the user locks while it installs or recovers;
// `<n>`, a new copy being unpacked (n the smallest number free); `<n>.old/<bundle id>`, the
// previous copy while a swap without an atomic exchange replaces it. The staged copy's folder
// `penrift/<n>` is no longer than `extensions/<bundle id>`, so no staged path is longer than
// the path the file gets when installed.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

#include "install/lock_wait_terms.hpp"
#include "platform/platform.hpp"

namespace penrift::install {

// Why the work folder could not be had: `lock_held` when another install kept the lock past
// the wait (or the wait was stopped), else the folder or its lock file is unusable.
struct AcquireError {
  bool lock_held;
  std::string message;
};

struct SwapError {
  bool clearing_old;  // the previous copy could not be moved out of the way
  std::string system_text;
};

// A new copy in the work folder. Once it is swapped in, discard() deletes the previous copy
// that it then holds; when a failure leaves it where it is, it is removed, with whatever it
// still holds, when destroyed.
class Staging {
 public:
  Staging(Staging&&) noexcept;
  Staging& operator=(Staging&&) = delete;
  ~Staging();

  const std::filesystem::path& folder() const { return staged_; }

  // Puts the staged copy at `target`. On failure the previous copy is where it was.
  std::expected<void, SwapError> swap_into(const std::filesystem::path& target);

  // Deletes what the staging holds now (after swap_into, the previous copy; after a removal,
  // the removed one) on `workers` threads, and leaves nothing for the destructor to do. What
  // would not go stays for the next recovery; the failure names where it is.
  std::expected<void, std::string> discard(unsigned workers);

 private:
  friend class WorkFolder;
  Staging(std::filesystem::path staged, std::filesystem::path aside_folder,
          std::filesystem::path bundle_folder);
  std::filesystem::path staged_;        // the new copy
  std::filesystem::path aside_folder_;  // holds the previous copy while it is replaced
  std::filesystem::path bundle_folder_;
};

// This process's hold on the work folder: while it lives, no other install or recovery of the
// same user runs, in this process or another.
class WorkFolder {
 public:
  // Resolves the existing `extensions` folder, checks that its work folder is a plain folder
  // (creating it when missing), waits for the lock as `wait` says and recovers what
  // interrupted runs left. Messages name the folder or file they are about.
  static std::expected<WorkFolder, AcquireError> acquire(const std::filesystem::path& extensions,
                                                         const LockWait& wait);

  // The extensions folder with its links resolved; installs swap copies into it.
  const std::filesystem::path& extensions() const { return extensions_; }

  // A fresh, empty folder for a new copy of the extension in `bundle_folder`.
  std::expected<Staging, std::string> stage(const std::filesystem::path& bundle_folder) const;

 private:
  WorkFolder(std::unique_lock<std::timed_mutex> in_process, std::filesystem::path extensions,
             std::filesystem::path work, platform::FileLock lock);
  void recover() const;

  std::unique_lock<std::timed_mutex> in_process_;
  std::filesystem::path extensions_, work_;
  platform::FileLock lock_;
};

}  // namespace penrift::install
