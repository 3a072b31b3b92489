// A stand-in for Microsoft's WebView2Loader.dll, for the start-up paths that a machine without
// the WebView2 runtime cannot show: the program loads it from its folder like the real one.
// PENRIFT_STANDIN_WEBVIEW2 says what it does:
//   too-old             an installed runtime older than the program needs
//   environment-fails   a runtime new enough whose environment cannot start (access denied)
//   web-view-fails      an environment that starts but cannot make a web view
// Completions arrive through the message loop, as the real loader's do. Before starting an
// environment it reads the options the program passes as the runtime would, freeing what they
// hand out with CoTaskMemFree; options it cannot read make the call fail with E_INVALIDARG.

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/com.hpp"

namespace {

using penrift::shell::win32::ComObject;
using penrift::shell::win32::ComPtr;
using penrift::shell::win32::make_com;

std::string_view scenario() {
  const char* value = std::getenv("PENRIFT_STANDIN_WEBVIEW2");
  return value == nullptr ? "" : value;
}

wchar_t* co_task_copy(const wchar_t* text) {
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

// One completion, run from a timer on the calling thread's message loop.
std::vector<std::function<void()>> completions;

void CALLBACK complete(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto pending = std::move(completions);
  for (auto& completion : pending) completion();
}

void later(std::function<void()> completion) {
  completions.push_back(std::move(completion));
  SetTimer(nullptr, 0, 10, complete);
}

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
    later([held] { held->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), nullptr); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = co_task_copy(L"130.0.2849.68");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

// What the runtime reads of the options: the one secure scheme with a host and its origin.
bool options_readable(ICoreWebView2EnvironmentOptions* options) {
  if (options == nullptr) return false;
  wchar_t* target = nullptr;
  if (FAILED(options->get_TargetCompatibleBrowserVersion(&target)) || target == nullptr)
    return false;
  CoTaskMemFree(target);
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  if (FAILED(options->QueryInterface(IID_PPV_ARGS(&schemes)))) return false;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (FAILED(schemes->GetCustomSchemeRegistrations(&count, &registrations)) || count != 1)
    return false;
  const auto registration = penrift::shell::win32::adopt(registrations[0]);
  CoTaskMemFree(registrations);
  wchar_t* name = nullptr;
  BOOL secure = FALSE, authority = FALSE;
  UINT32 origin_count = 0;
  wchar_t** origins = nullptr;
  if (FAILED(registration->get_SchemeName(&name)) ||
      FAILED(registration->get_TreatAsSecure(&secure)) ||
      FAILED(registration->get_HasAuthorityComponent(&authority)) ||
      FAILED(registration->GetAllowedOrigins(&origin_count, &origins)))
    return false;
  const bool expected = name != nullptr && std::wstring_view(name) == L"penrift" && secure &&
                        authority && origin_count == 1 &&
                        std::wstring_view(origins[0]) == L"penrift://app";
  CoTaskMemFree(name);
  for (UINT32 i = 0; i < origin_count; ++i) CoTaskMemFree(origins[i]);
  CoTaskMemFree(origins);
  return expected;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_task_copy(scenario() == "too-old" ? L"100.0.1185.44" : L"130.0.2849.68");
  return *version == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Dotted numbers, part by part.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CompareBrowserVersions(PCWSTR first, PCWSTR second, int* order) {
  *order = 0;
  while (*order == 0 && (*first != 0 || *second != 0)) {
    wchar_t* end = nullptr;
    const unsigned long a = std::wcstoul(first, &end, 10);
    first = *end == L'.' ? end + 1 : end;
    const unsigned long b = std::wcstoul(second, &end, 10);
    second = *end == L'.' ? end + 1 : end;
    *order = a < b ? -1 : a > b ? 1 : 0;
  }
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!options_readable(options)) return E_INVALIDARG;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  if (scenario() == "web-view-fails") {
    later([held] {
      const auto environment = make_com<ICoreWebView2Environment, Environment>();
      held->Invoke(S_OK, environment.Get());
    });
  } else {
    later([held] { held->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr); });
  }
  return S_OK;
}

}  // extern "C"
