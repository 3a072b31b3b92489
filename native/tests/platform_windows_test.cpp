// The platform layer on Windows: environment, error texts, files and links.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>

#include "fixtures/windows.hpp"
#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace penrift::platform {
namespace {
namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::TempDir;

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
    EnvGuard variable(L"PENRIFT_TEST_VARIABLE", c.value);
    EXPECT_EQ(env("PENRIFT_TEST_VARIABLE"), c.expected);
  }
}

TEST(ExecutableDir, IsTheFolderOfTheRunningProgram) {
  auto folder = executable_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(fs::exists(*folder / "platform_windows_test.exe"));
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
  TempDir folder;
  const fs::path file = folder.path() / L"package \u00FC.zxp";
  testing::write_file(file, "PK data");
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
  TempDir folder;
  auto opened = open_for_reading(folder.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), system_error_text(ERROR_ACCESS_DENIED));
  opened = open_for_reading(folder.path() / L"missing.zxp");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(ReadSmallFile, ReadsOnlyAPlainFileUpToTheLimit) {
  TempDir folder;
  fs::path deep = folder.path();
  for (int i = 0; i < 10; ++i) deep /= std::wstring(30, static_cast<wchar_t>(L'a' + i));
  ASSERT_FALSE(create_folders(deep));
  const fs::path small = deep / L"manifest.xml";
  {
    auto written = OutputFile::create(small);
    ASSERT_TRUE(written) << written.error();
    const std::string text = "<M/>";
    ASSERT_TRUE(written->write(text));
    ASSERT_TRUE(written->close());
  }
  const fs::path large = folder.path() / L"large.xml";
  std::ofstream(large, std::ios::binary) << std::string(11, 'x');
  struct Case {
    fs::path file;
    std::optional<std::string> text;
    bool missing;
    std::string failure;
  };
  const Case cases[] = {
      {small, "<M/>", false, ""},  // beyond the old path limit
      {large, std::nullopt, false, "larger than 10 bytes"},
      {folder.path(), std::nullopt, false, system_error_text(ERROR_ACCESS_DENIED)},
      {folder.path() / L"missing.xml", std::nullopt, true, system_error_text(ERROR_FILE_NOT_FOUND)},
      {folder.path() / L"no folder/missing.xml", std::nullopt, true,
       system_error_text(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    const auto read = read_small_file(c.file, 10);
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, c.text) << c.file;
    if (read) continue;
    EXPECT_EQ(read.error().missing, c.missing) << c.file;
    EXPECT_EQ(read.error().text, c.failure) << c.file;
  }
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

std::error_code listing_error(const fs::path& folder) {
  auto entries = folder_entries(folder);
  return entries ? std::error_code() : entries.error();
}

// File-system failures carry the Windows error code and the system's text for it, never the
// C runtime's errno text (which MinGW's std::filesystem would give: "Not a directory (os
// error 20)" for a file where a folder belongs, EIO for any failed rename).
TEST(FileSystemErrors, CarryTheWindowsCodeAndItsText) {
  TempDir folder;
  const fs::path file = folder.path() / L"file \u00FC";
  testing::write_file(file, "a file where a folder belongs");
  const fs::path missing = folder.path() / L"missing";
  const fs::path full = folder.path() / L"full";
  testing::write_file(full / "kept.txt", "kept");
  const fs::path source = folder.path() / L"source";
  const fs::path held = folder.path() / L"held";
  ASSERT_FALSE(create_folder(source));
  ASSERT_FALSE(create_folder(held));
  // Open without FILE_SHARE_DELETE, as an editor or a virus scanner may hold a folder.
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();

  struct Case {
    const char* what;
    std::error_code ec;
    int code;
  };
  const Case cases[] = {
      {"list a file", listing_error(file), ERROR_DIRECTORY},
      {"list a missing folder", listing_error(missing), ERROR_FILE_NOT_FOUND},
      {"list below a missing folder", listing_error(missing / L"zxp"), ERROR_PATH_NOT_FOUND},
      {"create folders below a file", create_folders(file / L"CEP" / L"extensions"),
       ERROR_ALREADY_EXISTS},
      {"create folders where a file is", create_folders(file), ERROR_ALREADY_EXISTS},
      {"create a folder below a missing one", create_folder(missing / L"0"), ERROR_PATH_NOT_FOUND},
      {"rename a missing folder", rename_path(missing, folder.path() / L"to"),
       ERROR_FILE_NOT_FOUND},
      {"rename onto a folder", rename_path(source, full), ERROR_ALREADY_EXISTS},
      {"rename onto a file", rename_path(full, file), ERROR_ALREADY_EXISTS},
      {"rename a folder held open", rename_path(held, folder.path() / L"to"),
       ERROR_SHARING_VIOLATION},
  };
  CloseHandle(holder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ec.category(), std::system_category());
    EXPECT_EQ(c.ec.value(), c.code);
    expect_error_form(system_error_text(c.ec), c.code);
    EXPECT_EQ(system_error_text(c.ec), system_error_text(c.code));
  }
  // A failed rename leaves both sides as they were.
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(fs::is_regular_file(full / "kept.txt"));
  EXPECT_TRUE(fs::is_directory(source));
  EXPECT_TRUE(fs::is_directory(held));
}

TEST(FileSystemOperations, WorkOnPathsBeyondTheOldLimit) {
  TempDir folder;
  fs::path deep = folder.path();
  for (int i = 0; i < 12; ++i) deep /= std::wstring(30, static_cast<wchar_t>(L'a' + i));
  ASSERT_GT(deep.native().size(), MAX_PATH);
  ASSERT_FALSE(create_folders(deep));
  EXPECT_FALSE(create_folders(deep));  // already there
  EXPECT_FALSE(create_folder(deep / L"\u00DCnal"));
  EXPECT_FALSE(rename_path(deep / L"\u00DCnal", deep / L"\u00DCnal \u2713"));
  auto entries = folder_entries(deep);
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(*entries, std::vector<fs::path>{deep / L"\u00DCnal \u2713"});
  EXPECT_EQ(folder_entries(deep / L"\u00DCnal \u2713"), std::vector<fs::path>{});
  // The temporary folder's own clean-up stops at the old limit: a tree left behind would be
  // in the way of a later test process that Wine gives the same id.
  const fs::path root = L"\\\\?\\" + folder.path().wstring();
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(fs::exists(root));
}

// The system trims a trailing dot or space from a name in a path of the usual form; only the
// extended-length form, which also lifts the old length limit whatever the system's setting,
// reaches such a name. Every operation takes its path in that form.
TEST(FileSystemOperations, ReachNamesThatOnlyTheLongFormReaches) {
  TempDir folder;
  const fs::path odd = folder.path() / L"ends in a dot.";
  ASSERT_FALSE(create_folder(odd));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<fs::path>{odd});
  EXPECT_EQ(entry_at(odd).value_or(EntryInfo{}).kind, EntryKind::folder);
  EXPECT_TRUE(is_plain_folder(odd));
  EXPECT_TRUE(same_volume(odd, folder.path()));
  // (Wine answers the resolved path without the dot; Windows keeps it.)
  const auto resolved = resolved_folder(odd);
  EXPECT_TRUE(resolved) << resolved.error();
  {
    auto lock = try_lock_file(odd / L"lock ");
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(*lock);
  }
  EXPECT_EQ(entry_at(odd / L"lock ").value_or(EntryInfo{}).kind, EntryKind::file);
  auto file = OutputFile::create(odd / L"file.");
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write(std::string_view("content")));
  ASSERT_TRUE(file->close());
  auto read = open_for_reading(odd / L"file.");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read_all(*read), "content");
  std::fclose(*read);
  EXPECT_EQ(entry_at(odd / L"file.").value_or(EntryInfo{}).size, 7u);
  EXPECT_TRUE(remove_tree(odd));
  EXPECT_EQ(entry_at(odd).value_or(EntryInfo{EntryKind::other, 0}).kind, EntryKind::none);
}

// Windows file names are UTF-16 without a validity rule, so a name can hold an unpaired
// surrogate. The program keeps such a name intact in paths and shows it with U+FFFD.
TEST(Paths, NameWithUnpairedSurrogateRoundTripsThroughTheFileSystem) {
  TempDir folder;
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
