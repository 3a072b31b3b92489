// install_package fed arbitrary bytes as the package, over a previous copy, in a temporary
// machine (the places of a user whose roaming folder is `config`). After every input:
//   - nothing exists outside the installed folder and the work folder, and no link anywhere;
//   - the work folder holds nothing but its lock file and its mark;
//   - a failed install left the previous copy exactly as it was; a successful one left a
//     copy with something named CSXS/manifest.xml.
// Files are capped at 16 MiB (RLIMIT_FSIZE): a package can declare data far larger than
// itself, and a write past the cap fails like a full disk, which is one more failure path.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "install/install.hpp"

namespace {
namespace fs = std::filesystem;

constexpr const char* bundle_id = "com.fuzz.tool";

struct Machine {
  fs::path root, package, config, extensions, target, work;
};

const Machine& machine() {
  static const Machine m = [] {
    const fs::path base = fs::temp_directory_path() / "penrift-install-fuzz-XXXXXX";
    std::string name = base.string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    Machine made;
    made.root = name;
    made.package = made.root / "package.zxp";
    made.config = made.root / "config";
    made.extensions = made.config / "Adobe/CEP/extensions";
    made.target = made.extensions / bundle_id;
    made.work = made.config / "Adobe/CEP/penrift";
    return made;
  }();
  return m;
}

const std::map<std::string, std::string> previous = {
    {"CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=\"com.fuzz.tool\"/>"},
    {"old-only.txt", "from the previous version"},
};

void fail(const char* what, const fs::path& path) {
  std::fprintf(stderr, "install_fuzz: %s: %s\n", what, path.c_str());
  std::abort();
}

void write(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool within(const fs::path& path, const fs::path& folder) {
  const auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Every path in the machine is the package, a parent of the installed folder, the work
// folder with its lock and mark, or inside the installed folder; none is a link.
void check_contained(const Machine& m) {
  const fs::path allowed[] = {
      m.package,    m.config, m.config / "Adobe", m.config / "Adobe/CEP",
      m.extensions, m.work,   m.work / "lock",    m.work / "made-by-penrift-installer.txt",
      m.target};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m.root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (fs::is_symlink(it->symlink_status())) fail("link created", path);
    if (within(path, m.target)) continue;
    if (std::find(std::begin(allowed), std::end(allowed), path) == std::end(allowed))
      fail("written outside the installed folder", path);
  }
  if (ec) fail("cannot walk the machine", m.root);
}

bool holds_previous(const Machine& m) {
  std::size_t files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m.target, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const auto rel = it->path().lexically_relative(m.target).generic_string();
    const auto expected = previous.find(rel);
    if (expected == previous.end() || read(it->path()) != expected->second) return false;
    ++files;
  }
  return !ec && files == previous.size();
}

void put_previous(const Machine& m) {
  fs::remove_all(m.target);
  for (const auto& [rel, content] : previous) write(m.target / rel, content);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const rlimit cap{16u << 20, 16u << 20};
  setrlimit(RLIMIT_FSIZE, &cap);
  std::signal(SIGXFSZ, SIG_IGN);
  put_previous(machine());
  std::atexit([] { fs::remove_all(machine().root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Machine& m = machine();
  write(m.package, {reinterpret_cast<const char*>(data), size});
  const auto installed =
      penrift::install::install_package({.extensions = m.extensions}, m.package, bundle_id, {});
  check_contained(m);
  if (!installed && !holds_previous(m)) fail("previous copy changed by a failed install", m.target);
  if (installed) {
    if (!fs::exists(fs::symlink_status(m.target / "CSXS/manifest.xml")))
      fail("no manifest", m.target);
    put_previous(m);
  }
  return 0;
}
