/*
 * Recognises the LocalSystem account by its identifier and turns it into a refusal that is logged,
 * printed and answered as an exit status.
 */
#include "app/account.hpp"

#include <iostream>

#include "app/identity.hpp"
#include "app/log.hpp"

namespace penrift::app {
namespace {

// The well-known identifier of the LocalSystem account.
constexpr std::string_view local_system_sid = "S-1-5-18";

}  // namespace

std::string system_account_text() {
  return std::string(identity::product_name) +
         " installs for the signed-in user: run it in the user's context";
}

std::optional<int> refuse_system_account(const std::optional<std::string>& sid) {
  // An empty optional never equals the constant, so an unknown account passes.
  if (sid != local_system_sid) return std::nullopt;
  const std::string text = system_account_text();
  log::append("start", "", text);
  std::cerr << text << '\n';
  return 1;
}

}  // namespace penrift::app
