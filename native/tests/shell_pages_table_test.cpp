// The program's own asset table (the five pages of src/, embedded by the build) as the shell
// serves it.

#include <gtest/gtest.h>

#include <set>

#include "app/identity.hpp"
#include "shell/assets.hpp"
#include "shell/pages.hpp"

namespace penrift::shell {
namespace {

// Checks the embedded pages and the server that looks them up, without a window or web view. The
// tests first unpack the table's entries, then request addresses from one shared AssetServer and
// compare status, type, headers and body. The last test gives a separate server a damaged entry.
// The policy is defined before the server because statics in one file are initialised in order.
const std::string policy(app::identity::content_security_policy);
const AssetServer server(page_assets(), "penrift://app", policy);

TEST(PageTable, HoldsExactlyTheFivePages) {
  std::set<std::string_view> keys;
  for (const EmbeddedAsset& asset : page_assets()) {
    keys.insert(asset.key);
    const auto text = decompress(asset);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(text.has_value()) << asset.key;
    EXPECT_EQ(text->size(), asset.size);
    EXPECT_LT(asset.brotli.size(), asset.size) << asset.key;
  }
  // Comparing sets catches an extra page as well as a missing one.
  EXPECT_EQ(keys, (std::set<std::string_view>{"/index.html", "/main.js", "/styles.css",
                                              "/splash.html", "/splash.js"}));
}

TEST(PageTable, EachIsServedWithItsTypeAndThePolicy) {
  const std::pair<std::string_view, std::string_view> pages[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/splash.html", "text/html; charset=utf-8"},
      {"/main.js", "text/javascript; charset=utf-8"},
      {"/splash.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
  };
  for (const auto& [key, type] : pages) {
    // A query or fragment must not change which page is found.
    for (const std::string suffix : {"", "?t=1", "#top"}) {
      const Response response = server.serve("penrift://app" + std::string(key) + suffix);
      EXPECT_EQ(response.status, 200) << key << suffix;
      EXPECT_EQ(response.content_type, type) << key;
      // The whole list is compared, so an additional header fails too.
      EXPECT_EQ(
          response.headers,
          (std::vector<std::pair<std::string, std::string>>{{"Content-Security-Policy", policy}}));
    }
  }
  // The body is the unpacked text, not the stored Brotli data.
  EXPECT_TRUE(server.serve("penrift://app/index.html").body.starts_with("<!doctype html>"));
}

TEST(PageTable, EverythingElseIsNotFound) {
  // Paths are matched literally: "%69ndex.html" is not decoded to "index.html", and "/./" is not
  // collapsed. A different host, port or scheme fails as well.
  for (const std::string_view url : {
           "penrift://app/",
           "penrift://app",
           "penrift://app/INDEX.HTML",
           "penrift://app//index.html",
           "penrift://app/./index.html",
           "penrift://app/%69ndex.html",
           "penrift://app/index.html/",
           "penrift://app/bridge.js",
           "penrift://app/src/index.html",
           "penrift://other/index.html",
           "penrift://app.evil/index.html",
           "penrift://app:1/index.html",
           "https://penrift.example/index.html",
           "/index.html",
           "",
       }) {
    const Response response = server.serve(url);
    EXPECT_EQ(response.status, 404) << url;
    EXPECT_EQ(response.body, "not found") << url;
    EXPECT_EQ(
        response.headers,
        (std::vector<std::pair<std::string, std::string>>{{"Content-Security-Policy", policy}}))
        << url;
  }
}

TEST(PageTable, DamagedDataIsNotServed) {
  const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  // Five bytes that claim to unpack to 40.
  const EmbeddedAsset damaged[] = {{"/index.html", garbage, 40}};
  EXPECT_FALSE(decompress(damaged[0]).has_value());
  // The key exists, yet failed unpacking gives 404 rather than a partial page.
  EXPECT_EQ(AssetServer(damaged, "penrift://app", policy).serve("penrift://app/index.html").status,
            404);
}

}  // namespace
}  // namespace penrift::shell
