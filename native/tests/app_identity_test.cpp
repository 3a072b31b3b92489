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

// The main page keeps its own copy of the two addresses, which the build moves to the site
// it is set to; they must stay on the same site that the policy admits and open_external
// accepts.
TEST(Identity, ThePageAddressesLiveOnTheMakersSite) {
  const std::string script = testing::read_file(PENRIFT_MAIN_PAGE);
  EXPECT_EQ(page_constant(script, "MANIFEST"),
            std::string(identity::site_origin) + "/installer-latest.json");
  EXPECT_EQ(page_constant(script, "DOWNLOAD_PAGE"),
            std::string(identity::site_origin) + "/installer.php");
}

// The site is a setting the publisher fills in: an https origin, scheme and host only, which
// the policy admits for requests and nothing else.
TEST(Identity, ThePolicyAdmitsTheMakersSiteAndNothingMore) {
  EXPECT_TRUE(std::regex_match(std::string(identity::site_origin),
                               std::regex("https://[a-z0-9-]+(\\.[a-z0-9-]+)+")))
      << identity::site_origin;
  EXPECT_EQ(identity::content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src 'self' " +
                std::string(identity::site_origin));
}

// The version is written once, in the identity header; the numbers of the Windows version
// block and every file that must carry the version agree with it.
TEST(Identity, EveryFileCarriesTheOneVersion) {
  const std::string version(identity::version);
  EXPECT_EQ(version, std::to_string(PENRIFT_VERSION_MAJOR) + "." +
                         std::to_string(PENRIFT_VERSION_MINOR) + "." +
                         std::to_string(PENRIFT_VERSION_PATCH));
  const std::string quoted = "\"version\": \"" + version + "\"";
  for (const char* file : {"/package.json", "/package-lock.json", "/vcpkg.json"})
    EXPECT_NE(testing::read_file(std::string(PENRIFT_SOURCE_DIR) + file).find(quoted),
              std::string::npos)
        << file << " does not carry " << quoted;
  EXPECT_NE(testing::read_file(PENRIFT_SOURCE_DIR "/native/src/app/penrift.manifest")
                .find("name=\"Penrift.PenriftInstaller\" version=\"" + version + ".0\""),
            std::string::npos);
}

}  // namespace
}  // namespace penrift::app
