// The conversions between the program's UTF-8 text and Windows' UTF-16 paths.

#include <gtest/gtest.h>

#include "text/utf.hpp"

namespace penrift::text {
namespace {
namespace fs = std::filesystem;

TEST(WindowsPaths, ConvertLosslesslyFromUtf8AndLossilyForDisplay) {
  struct Case {
    std::wstring native;
    std::string shown;  // file_name_utf8 and path_utf8 of a one-component path
  };
  const Case cases[] = {
      {L"Adobe Illustrator 2025", "Adobe Illustrator 2025"},
      {L"Programme \u00FC", "Programme \xC3\xBC"},
      {L"tool \xD83D\xDE00", "tool \xF0\x9F\x98\x80"},  // a pair: one code point
      {L"lone \xD800 high", "lone \xEF\xBF\xBD high"},  // unpaired: U+FFFD
      {L"lone \xDFFF", "lone \xEF\xBF\xBD"},            // low surrogate at the end
      {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // reversed pair: two
  };
  for (const Case& c : cases) {
    const fs::path path(c.native);
    EXPECT_EQ(file_name_utf8(fs::path(L"C:\\x") / path), c.shown);
    EXPECT_EQ(path_utf8(path), c.shown);
    if (c.shown.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(path_from_utf8(c.shown).native(), c.native);
    }
  }
}

TEST(WindowsPaths, KeepRelativeTextAsWritten) {
  EXPECT_EQ((fs::path(L"C:\\R") / path_from_utf8("resources/zxp/a b.zxp")).native(),
            L"C:\\R\\resources/zxp/a b.zxp");
}

}  // namespace
}  // namespace penrift::text
