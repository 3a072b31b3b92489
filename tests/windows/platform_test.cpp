// The platform layer on Windows: environment, error texts, files and links.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>

#include "fixtures.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::platform {
namespace {
namespace fs = std::filesystem;
using windows_testing::EnvOverride;
using windows_testing::TempFolder;

TEST(Environment, ReadsWideValuesAsUtf8AndTreatsInvalidUtf16AsUnset) {
  struct Case {
    std::optional<std::wstring> value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {L"C:\\Program Files", "C:\\Program Files"},
      {L"Programme \u00FC \xD83D\xDE00", "Programme \xC3\xBC \xF0\x9F\x98\x80"},
      {L"", ""},
      {std::wstring(5000, L'x'), std::string(5000, 'x')},
      {std::nullopt, std::nullopt},
      {L"C:\\broken\xD800", std::nullopt},  // lone high surrogate
      {L"\xDC00"
       L"C:\\x",
       std::nullopt},  // lone low surrogate
  };
  for (const Case& c : cases) {
    EnvOverride variable(L"PENRIFT_TEST_VARIABLE", c.value);
    EXPECT_EQ(env("PENRIFT_TEST_VARIABLE"), c.expected);
  }
}

TEST(ExecutableDir, IsTheFolderOfTheRunningProgram) {
  auto folder = executable_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::exists(*folder / "penrift-windows-tests.exe"));
}

// The system's text without its trailing line break, then " (os error N)".
void expect_error_form(const std::string& text, int code) {
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  ASSERT_GT(text.size(), suffix.size()) << text;
  EXPECT_TRUE(text.ends_with(suffix)) << text;
  const std::string message = text.substr(0, text.size() - suffix.size());
  EXPECT_TRUE(std::regex_match(message, std::regex(R"(\S(.*\S)?)"))) << text;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
}

TEST(SystemErrorText, IsTheSystemsMessageThenTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_CHILD_MUST_BE_VOLATILE})
    expect_error_form(system_error_text(code), code);
  EXPECT_NE(system_error_text(ERROR_FILE_NOT_FOUND), system_error_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(system_error_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
            system_error_text(ERROR_ACCESS_DENIED));
  // A code the system has no message for still gets the form.
  EXPECT_EQ(system_error_text(0x2FFFFFFF), "unknown error (os error 805306367)");
}

TEST(SystemErrorText, CRuntimeCodesKeepTheirOwnText) {
  const std::string text =
      system_error_text(std::make_error_code(std::errc::no_such_file_or_directory));
  expect_error_form(text, ENOENT);
}

std::string read_all(std::FILE* stream) {
  std::string content;
  char buffer[64];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
    content.append(buffer, n);
  return content;
}

TEST(OpenForReading, SharesTheFileWithWritersAndDeleters) {
  TempFolder folder;
  const fs::path file = folder.path() / L"package \u00FC.zxp";
  windows_testing::write_file(file, "PK data");
  auto stream = open_for_reading(file);
  ASSERT_TRUE(stream) << stream.error();
  // Another program may write, rename or delete the file while it is being read.
  HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::error_code ec;
  fs::rename(file, folder.path() / L"moved.zxp", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(read_all(*stream), "PK data");
  std::fclose(*stream);
}

TEST(OpenForReading, RefusesFoldersAndMissingFilesWithTheSystemsText) {
  TempFolder folder;
  auto opened = open_for_reading(folder.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), system_error_text(ERROR_ACCESS_DENIED));
  opened = open_for_reading(folder.path() / L"missing.zxp");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(OpenInBrowser, ReportsARefusedHandOverWithTheSystemsText) {
  // No handler is registered for this scheme, so nothing is started.
  auto opened = open_in_browser("penrift-unregistered-scheme:nothing");
  ASSERT_FALSE(opened);
  const std::smatch code = [&] {
    std::smatch match;
    std::regex_search(opened.error(), match, std::regex(R"( \(os error (\d+)\)$)"));
    return match;
  }();
  ASSERT_FALSE(code.empty()) << opened.error();
  expect_error_form(opened.error(), std::stoi(code[1]));
}

// Windows file names are UTF-16 without a validity rule, so a name can hold an unpaired
// surrogate. The program keeps such a name intact in paths and shows it with U+FFFD.
TEST(Paths, NameWithUnpairedSurrogateRoundTripsThroughTheFileSystem) {
  TempFolder folder;
  const std::wstring name = L"tool-\xD800-InDesign.txt";
  {
    std::ofstream created(folder.path() / name);
    if (!created)
      GTEST_SKIP() << "this file system cannot hold the name (Wine stores names as UTF-8)";
  }
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(folder.path())) listed.push_back(entry.path());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].filename().native(), name);
  EXPECT_EQ(text::file_name_utf8(listed[0]), "tool-\xEF\xBF\xBD-InDesign.txt");
  EXPECT_TRUE(fs::is_regular_file(listed[0]));
}

}  // namespace
}  // namespace penrift::platform
