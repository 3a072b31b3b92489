// pack_zxp: packs an extension's source folders into a .zxp package, reproducibly: the
// `mimetype` entry first and stored, then every file of the folders in sorted order,
// Deflate-compressed, with fixed time stamps and permissions. A file in a later folder
// replaces one of the same name in an earlier folder.
//
//   pack_zxp OUTPUT.zxp SOURCE_FOLDER...

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view mimetype = "application/vnd.adobe.air-ucf-package+zip";
constexpr zip_uint16_t dos_time = 0;                         // 00:00:00
constexpr zip_uint16_t dos_date = (45 << 9) | (1 << 5) | 1;  // 2025-01-01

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pack_zxp OUTPUT.zxp SOURCE_FOLDER...\n");
    return 2;
  }
  const fs::path output = argv[1];
  std::map<std::string, fs::path> files;  // entry name -> file, sorted by name
  for (int i = 2; i < argc; ++i) {
    const fs::path source = argv[i];
    for (const auto& entry : fs::recursive_directory_iterator(source))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), source).generic_string()] = entry.path();
  }

  fs::create_directories(output.parent_path());
  const fs::path partial = output.string() + ".partial";
  int error = 0;
  zip_t* zip = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    std::fprintf(stderr, "pack_zxp: cannot create %s\n", partial.c_str());
    return 1;
  }
  bool ok = add(zip, "mimetype", zip_source_buffer(zip, mimetype.data(), mimetype.size(), 0),
                ZIP_CM_STORE);
  for (const auto& [name, file] : files)
    ok = ok && add(zip, name, zip_source_file(zip, file.c_str(), 0, -1), ZIP_CM_DEFLATE);
  if (!ok) {
    zip_discard(zip);
    return 1;
  }
  if (zip_close(zip) != 0) return fail(zip, "writing " + partial.string()) ? 0 : 1;
  fs::rename(partial, output);
  return 0;
}
