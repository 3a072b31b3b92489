#include <gtest/gtest.h>

#include <regex>

#include "app/identity.hpp"
#include "fixtures/temp_dir.hpp"

namespace penrift::app {
namespace {

std::string page_constant(const std::string& script, const std::string& name) {
  std::smatch match;
  const std::regex pattern("const " + name + " = \"([^\"]*)\";");
  return std::regex_search(script, match, pattern) ? match[1].str() : "";
}

// The main page keeps its own copy of the two addresses; they must stay on the same site
// that the policy admits and open_external accepts.
TEST(Identity, ThePageAddressesLiveOnTheMakersSite) {
  const std::string script = testing::read_file(PENRIFT_SOURCE_DIR "/src/main.js");
  EXPECT_EQ(page_constant(script, "MANIFEST"),
            std::string(identity::site_origin) + "/installer-latest.json");
  EXPECT_EQ(page_constant(script, "DOWNLOAD_PAGE"),
            std::string(identity::site_origin) + "/installer.php");
  EXPECT_TRUE(identity::content_security_policy.ends_with(std::string("connect-src 'self' ") +
                                                          std::string(identity::site_origin)));
  EXPECT_EQ(identity::site_prefix, std::string(identity::site_origin) + "/");
}

}  // namespace
}  // namespace penrift::app
