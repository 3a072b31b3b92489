/*
 * Gets the WebView2 runtime ready in two steps, both through the loader's function pointers.
 * check_runtime asks for the installed version and compares it with the oldest one accepted.
 * create_environment builds the options, registers the page's scheme on them and starts the
 * runtime. The start does not repeat the version comparison, so check_runtime has to run first if
 * an old runtime is to be reported as such. Failures come back as text meant for a message.
 */
#include "shell/win32/environment.hpp"

#include "platform/windows_text.hpp"
#include "shell/backend.hpp"
#include "shell/win32/options.hpp"

namespace penrift::shell::win32 {
namespace {

using platform::CoTaskText;

constexpr char runtime_not_installed[] = "the WebView2 runtime is not installed";

// A runtime that was never installed, or was removed.
bool runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

// The private scheme, registered as a secure origin with a host. Requests that carry an
// Origin header (subresources, fetches) are refused unless that origin is allowed.
HRESULT register_scheme(ICoreWebView2EnvironmentOptions& options) {
  const std::wstring origin = platform::wide_lossy(page_origin);
  const std::wstring scheme = origin.substr(0, origin.find(L"://"));
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  HRESULT result = options.QueryInterface(IID_PPV_ARGS(&schemes));
  if (FAILED(result)) return result;
  const auto registration = make_scheme_registration(scheme);
  // From here each step runs only if the one before succeeded, so the first failure is the code
  // returned.
  result = registration->put_TreatAsSecure(TRUE);
  if (SUCCEEDED(result)) result = registration->put_HasAuthorityComponent(TRUE);
  LPCWSTR allowed[] = {origin.c_str()};
  if (SUCCEEDED(result)) result = registration->SetAllowedOrigins(1, allowed);
  ICoreWebView2CustomSchemeRegistration* registrations[] = {registration.Get()};
  if (SUCCEEDED(result)) result = schemes->SetCustomSchemeRegistrations(1, registrations);
  return result;
}

}  // namespace

std::expected<void, std::string> check_runtime(const Loader& loader) {
  wchar_t* raw = nullptr;
  const HRESULT found = loader.available_version(nullptr, &raw);
  const CoTaskText version(raw);
  // A call that succeeds but gives no version text also counts as not installed; compare_versions
  // below needs a text.
  if (runtime_missing(found) || (SUCCEEDED(found) && version == nullptr))
    return std::unexpected(std::string(runtime_not_installed));
  if (FAILED(found)) return std::unexpected(failure("cannot find the WebView2 runtime", found));
  int order = 0;
  const HRESULT compared = loader.compare_versions(version.get(), oldest_runtime, &order);
  if (FAILED(compared))
    return std::unexpected(failure("cannot read the WebView2 runtime's version", compared));
  // A negative order means the installed version is the older one. Version 109 is refused, while
  // 110.0.1587.40 itself compares as 0 and passes.
  if (order < 0)
    return std::unexpected("the WebView2 Runtime " + narrow(version.get()) +
                           " is too old: version " + narrow(oldest_runtime) +
                           " or later is needed");
  return {};
}

std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_environment(
    const Loader& loader, const std::wstring& profile) {
  const auto options = make_environment_options();
  if (const HRESULT registered = register_scheme(*options.Get()); FAILED(registered))
    return std::unexpected(failure("cannot register the page scheme", registered));
  ComPtr<ICoreWebView2Environment> environment;
  const HRESULT result = call_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](auto* handler) {
        return loader.create_environment(nullptr, profile.c_str(), options.Get(), handler);
      },
      environment);
  // The runtime can be removed after check_runtime saw it, so the same two codes are recognised
  // again here.
  if (runtime_missing(result)) return std::unexpected(std::string(runtime_not_installed));
  if (FAILED(result)) return std::unexpected(failure("cannot start the WebView2 runtime", result));
  if (environment == nullptr)
    return std::unexpected(
        std::string("cannot start the WebView2 runtime: it made no environment"));
  return environment;
}

}  // namespace penrift::shell::win32
