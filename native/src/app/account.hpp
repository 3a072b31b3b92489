#pragma once
// The account the installer runs as. It installs into that account's own folders and
// registry; run as SYSTEM, as deployment tools run programs unless told otherwise, it would
// install into the system profile, where no designer works, and report success.

#include <optional>
#include <string>

namespace penrift::app {

// The line of the refusal, said and logged as it is.
std::string system_account_text();

// For a process of the account with the security identifier `sid` (platform::account_sid):
// under SYSTEM, says the refusal on standard error, logs it and answers the exit status 1;
// nothing for any other account, or when the account is unknown.
std::optional<int> refuse_system_account(const std::optional<std::string>& sid);

}  // namespace penrift::app
