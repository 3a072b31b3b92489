// A stand-in for Microsoft's WebView2Loader.dll, for the start-up paths that a machine without
// the WebView2 runtime cannot show: the program loads it from its folder like the real one.
// PENRIFT_STANDIN_WEBVIEW2 says what it does:
//   too-old             an installed runtime older than the program needs
//   environment-fails   a runtime new enough whose environment cannot start (access denied)
//   web-view-fails      an environment that starts but cannot make a web view
//   browser-exits       web views that load, whose browser process then ends; a new
//                       environment cannot start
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
#include "webview2_stubs.hpp"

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

// Completes `handler` from the loop: with a new `Object` when `succeeds`, else with `failure`.
template <typename Made, typename Object, typename Handler>
HRESULT complete_later(Handler* handler, bool succeeds, HRESULT failure) {
  ComPtr<Handler> held(handler);
  later([held, succeeds, failure] {
    if (succeeds) {
      const auto made = make_com<Made, Object>();
      held->Invoke(S_OK, made.Get());
    } else {
      held->Invoke(failure, nullptr);
    }
  });
  return S_OK;
}

using penrift::standin::StubICoreWebView2;
using penrift::standin::StubICoreWebView2Controller;
using penrift::standin::StubICoreWebView2ProcessFailedEventArgs;
using penrift::standin::StubICoreWebView2Settings;

// Environments started so far: only the first one starts in browser-exits.
int environments_started = 0;

class ProcessFailedArgs final : public StubICoreWebView2ProcessFailedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    return S_OK;
  }
};

// Takes the settings, the handlers and the bridge script as the runtime would; once the page
// is navigated to, its browser process ends.
class WebView final : public StubICoreWebView2 {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    return make_com<ICoreWebView2Settings, StubICoreWebView2Settings>().CopyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    process_failed_ = handler;
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(handler);
    later([held] { held->Invoke(S_OK, L"1"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) override {
    ComPtr<ICoreWebView2> self(this);
    auto failed = process_failed_;
    later([self, failed] {
      if (failed == nullptr) return;
      const auto args = make_com<ICoreWebView2ProcessFailedEventArgs, ProcessFailedArgs>();
      failed->Invoke(self.Get(), args.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed_;
};

class Controller final : public StubICoreWebView2Controller {
 public:
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    return view_.CopyTo(view);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  ComPtr<ICoreWebView2> view_ = make_com<ICoreWebView2, WebView>();
};

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return complete_later<ICoreWebView2Controller, Controller>(
        handler, scenario() == "browser-exits", HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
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
  const bool starts = scenario() == "web-view-fails" ||
                      (scenario() == "browser-exits" && environments_started == 0);
  if (starts) ++environments_started;
  return complete_later<ICoreWebView2Environment, Environment>(
      handler, starts, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

}  // extern "C"
