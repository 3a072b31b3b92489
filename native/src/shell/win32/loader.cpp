/*
 * Supplies the WebView2 loader's three entry points as one Loader, in one of two builds. The
 * static build takes the addresses of linked functions and cannot fail. The other loads the DLL,
 * looks up each function by name and gives up at the first one missing, so a Loader is never
 * handed out half filled.
 */
#include "shell/win32/loader.hpp"

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace penrift::shell::win32 {

#if defined(PENRIFT_WEBVIEW2_STATIC_LOADER)

std::expected<Loader, std::string> load_loader() {
  return Loader{&CreateCoreWebView2EnvironmentWithOptions,
                &GetAvailableCoreWebView2BrowserVersionString, &CompareBrowserVersions};
}

#else

namespace {

std::string loader_name() {
  return platform::utf8_from_wide(loader_file);
}

// The folder of the running executable, for the message; empty when unknown.
std::string program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut off and the returned length equals the buffer's size. Only a
    // smaller length is a whole path; otherwise the buffer doubles, from 260 to 520 and so on, and
    // the call is repeated.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return platform::utf8_from_wide(path.substr(0, path.find_last_of(L'\\')));
}

template <typename Function>
std::expected<Function, std::string> function_of(HMODULE module, const char* name) {
  // Function has to match the export's real signature, as nothing checks it. The callers take it
  // from the Loader fields, which are declared from the SDK's own prototypes.
  const FARPROC found = GetProcAddress(module, name);
  if (found == nullptr)
    return std::unexpected(loader_name() + " has no function " + name + ": " +
                           platform::system_error_text(static_cast<int>(GetLastError())));
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

std::expected<Loader, std::string> load() {
  // The application folder only: a DLL of that name elsewhere on the search path (the
  // current folder, PATH) is never loaded.
  const HMODULE module = LoadLibraryExW(loader_file, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (module == nullptr) {
    // Read before the message is built, since the calls that build it may overwrite the thread's
    // last error.
    const DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
      return std::unexpected(loader_name() + " is missing: it belongs in the program's folder, " +
                             program_folder());
    return std::unexpected("cannot load " + loader_name() + " from the program's folder: " +
                           platform::system_error_text(static_cast<int>(error)));
  }
  auto create = function_of<decltype(Loader::create_environment)>(
      module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!create) return std::unexpected(create.error());
  auto available = function_of<decltype(Loader::available_version)>(
      module, "GetAvailableCoreWebView2BrowserVersionString");
  if (!available) return std::unexpected(available.error());
  auto compare = function_of<decltype(Loader::compare_versions)>(module, "CompareBrowserVersions");
  if (!compare) return std::unexpected(compare.error());
  return Loader{*create, *available, *compare};
}

}  // namespace

std::expected<Loader, std::string> load_loader() {
  // Initialised on the first call, even when several threads arrive together. A failure is kept as
  // well, so a later call returns the same error without trying again.
  static const std::expected<Loader, std::string> loaded = load();
  return loaded;
}

#endif

}  // namespace penrift::shell::win32
