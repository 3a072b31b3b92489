#pragma once
// One installer at a time in a user's session. The first start holds the claim while it runs;
// a later start asks it to bring its visible window to the front and then ends, before it
// makes a window or runs a command. The system lets go of the claim when the process ends,
// however it ends, so an installer that crashed never keeps the next one from starting.

#include <memory>
#include <optional>
#include <string_view>

namespace penrift::shell {

class SingleInstance {
 public:
  struct Held;  // the platform's lock and listener
  explicit SingleInstance(std::unique_ptr<Held> held);
  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

 private:
  std::unique_ptr<Held> held_;
};

// The claim, for as long as this process runs; nothing when another installer of the session
// already runs and was asked to come to the front (asking waits a few seconds at most, also
// when that installer does not answer). Where the session cannot be checked (no folder to
// hold the lock), the program starts as if it were the only one.
std::optional<SingleInstance> claim_single_instance(std::string_view app_identifier);

}  // namespace penrift::shell
