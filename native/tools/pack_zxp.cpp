// pack_zxp: packs an extension's source folders into a .zxp package, reproducibly: the
// `mimetype` entry first and stored, then every file of the folders in sorted order,
// Deflate-compressed, with fixed time stamps and permissions. A file in a later folder
// replaces one of the same name in an earlier folder.
//
//   pack_zxp OUTPUT.zxp SOURCE_FOLDER...

#include <zip.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "text/utf.hpp"

namespace fs = std::filesystem;
namespace text = penrift::text;

namespace {

constexpr std::string_view mimetype = "application/vnd.adobe.air-ucf-package+zip";
constexpr zip_uint16_t dos_time = 0;                         // 00:00:00
constexpr zip_uint16_t dos_date = (45 << 9) | (1 << 5) | 1;  // 2025-01-01

// libzip takes file names as UTF-8 on every platform.
std::string utf8(const fs::path& path) {
  return text::path_utf8(path);
}

// The relative path with `/` between its components.
std::string entry_name(const fs::path& relative) {
  const std::u8string name = relative.generic_u8string();
  return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

bool fail(zip_t* zip, const std::string& what) {
  std::fprintf(stderr, "pack_zxp: %s: %s\n", what.c_str(), zip_strerror(zip));
  return false;
}

bool add(zip_t* zip, const std::string& name, zip_source_t* source, zip_int32_t method) {
  if (source == nullptr) return fail(zip, name);
  const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip, name);
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(zip, i, method, method == ZIP_CM_DEFLATE ? 9 : 0) != 0 ||
      zip_file_set_dostime(zip, i, dos_time, dos_date, 0) != 0 ||
      zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
    return fail(zip, name);
  return true;
}

int pack(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: pack_zxp OUTPUT.zxp SOURCE_FOLDER...\n");
    return 2;
  }
  const fs::path output = text::path_from_utf8(args[0]);
  std::map<std::string, fs::path> files;  // entry name -> file, sorted by name
  for (std::size_t i = 1; i < args.size(); ++i) {
    const fs::path source = text::path_from_utf8(args[i]);
    for (const auto& entry : fs::recursive_directory_iterator(source))
      if (entry.is_regular_file())
        files[entry_name(fs::relative(entry.path(), source))] = entry.path();
  }

  fs::create_directories(output.parent_path());
  fs::path partial = output;
  partial += ".partial";
  int error = 0;
  zip_t* zip = zip_open(utf8(partial).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    std::fprintf(stderr, "pack_zxp: cannot create %s\n", utf8(partial).c_str());
    return 1;
  }
  bool ok = add(zip, "mimetype", zip_source_buffer(zip, mimetype.data(), mimetype.size(), 0),
                ZIP_CM_STORE);
  for (const auto& [name, file] : files)
    ok = ok && add(zip, name, zip_source_file(zip, utf8(file).c_str(), 0, -1), ZIP_CM_DEFLATE);
  if (!ok) {
    zip_discard(zip);
    return 1;
  }
  if (zip_close(zip) != 0) return fail(zip, "writing " + utf8(partial)) ? 0 : 1;
  fs::rename(partial, output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return pack(penrift::platform::arguments(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_zxp: %s\n", e.what());
    return 1;
  }
}
