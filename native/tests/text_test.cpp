#include <gtest/gtest.h>

#include "text/unicode.hpp"
#include "text/utf.hpp"

namespace penrift::text {
namespace {

TEST(Utf8, StrictValidationRefusesIllFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC2\xB7 middle dot", true},
      {"\xF0\x9F\x8E\xA8", true},     // U+1F3A8
      {"\xC0\xAF", false},            // overlong '/'
      {"\xE0\x80\xAF", false},        // overlong, three bytes
      {"\xED\xA0\x80", false},        // a surrogate
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xE2\x82", false},            // truncated
      {"\xFF\xFE<\x00M\x00", false},  // UTF-16 with a byte-order mark
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(strict_utf8(c.bytes).has_value(), c.valid);
  }
  EXPECT_EQ(strict_utf8("ab\xFF").error(), "invalid utf-8 at byte 2");
}

TEST(Utf8, LossyConversionsReplaceWithReplacementCharacter) {
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf16_to_utf8_lossy(u"Ark\xD800well"), "Ark\xEF\xBF\xBDwell");
  EXPECT_EQ(utf16_to_utf8_lossy(u"\xD83C\xDFA8"), "\xF0\x9F\x8E\xA8");
#ifndef _WIN32
  // POSIX names are bytes; on Windows they are UTF-16, where an unpaired surrogate is the
  // unconvertible case (tests/windows).
  EXPECT_EQ(file_name_utf8("/x/Bad\xFFName.zxp"), "Bad\xEF\xBF\xBDName.zxp");
#endif
}

TEST(Unicode, LowerCaseIsTheFullMapping) {
  EXPECT_EQ(to_lower("ADOBE InDesign"), "adobe indesign");
  // Final sigma takes its word-final form; U+0130 becomes i + combining dot.
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");
}

TEST(Utf8, ControlsAndSeparatorsAreSpacesOrEscapes) {
  struct Case {
    std::string text, spaced, escaped;
  };
  const Case cases[] = {
      {"plain \xC3\x84ther", "plain \xC3\x84ther", "plain \xC3\x84ther"},
      {"a\tb\r\nc\x7F", "a b  c ", "a\\x09b\\x0D\\x0Ac\\x7F"},
      {"\x1B[2J", " [2J", "\\x1B[2J"},
      {"a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a b c", "a\\u0085b\\u009Bc"},  // C1: NEL, CSI
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a b c", "a\\u2028b\\u2029c"},  // line, paragraph
      {"a\xE2\x80\xAA"
       "b\xE2\x80\xAE"
       "c\xE2\x81\xA6"
       "d\xE2\x81\xA9",
       "a\xE2\x80\xAA"
       "b\xE2\x80\xAE"
       "c\xE2\x81\xA6"
       "d\xE2\x81\xA9",
       "a\\u202Ab\\u202Ec\\u2066d\\u2069"},  // bidirectional: escaped, kept in the log
      {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},  // neighbours stay
      {"bad\x9B"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte",
       "bad\\x9Bbyte"},  // not UTF-8: no raw CSI
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controls_as_spaces(c.text), c.spaced) << ::testing::PrintToString(c.text);
    EXPECT_EQ(escape_controls(c.text), c.escaped) << ::testing::PrintToString(c.text);
  }
}

TEST(Unicode, SameIgnoringCaseFoldsFullyWithTheTurkishIAsOneLetter) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"arkwell, TINCTOR", "Arkwell, Tinctor", true},
      {"\xC3\xA4ther", "\xC3\x84ther", true},  // äther, Äther
      {"\xC4\xB0"
       "drana",
       "Idrana", true},  // İdrana: Turkic capital i
      {"\xC4\xB0"
       "DRANA",
       "idrana", true},
      {"\xC4\xB1"
       "drana",
       "Idrana", true},  // ıdrana: Turkic small I
      {"\xC4\xB1"
       "drana",
       "idrana", true},  // ıdrana: both are small letters of I
      {"t\xC4\xB1"
       "nctor",
       "Tinctor", true},  // tınctor
      {"\xC5\xBF"
       "orvane",
       "Sorvane", true},  // ſorvane: long s
      {"STRASSE",
       "stra\xC3\x9F"
       "e",
       true},                          // ß is ss
      {"\xEF\xAC\x81x", "FIX", true},  // the ligature fi
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       true},  // final sigma
      {"Arkwell", "Arkwel", false},
      {"Arkwell", "Arkwell ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_ignoring_case(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_ignoring_case(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  Arkwell \t\n"), "Arkwell");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80Tinctor\xC2\xA0"), "Tinctor");  // U+3000, U+00A0
  EXPECT_EQ(trim_white_space(" \xE2\x80\x83 "), "");                      // U+2003 only
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

}  // namespace
}  // namespace penrift::text
