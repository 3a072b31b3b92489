/*
 * Implements the two COM objects that carry settings to WebView2: the environment options and a
 * scheme registration. Setters copy what they are given into C++ members through keep and
 * keep_all; getters copy it out again through the hand_out helpers. Memory failures become
 * HRESULTs there, because no C++ exception may cross a COM call. A registration is filled in first
 * and then put into the options with SetCustomSchemeRegistrations. The classes stay private, and
 * callers get them from the two make functions at the end.
 */
#include "shell/win32/options.hpp"

#include <cstring>
#include <cwchar>
#include <new>
#include <optional>

namespace penrift::shell::win32 {
namespace {

// A copy of `text` in CoTaskMemAlloc memory; nothing when memory ran out.
wchar_t* co_task_copy(const std::wstring& text) {
  // One more character for the terminator: "abc" takes 4 characters of 2 bytes each, 8 bytes in
  // all.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// An empty text is still handed out as an allocated string holding only its terminator, so a null
// result can only mean that memory ran out.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Text never set is handed out as none, as the runtime's own options do.
HRESULT hand_out(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return text ? hand_out(*text, out) : S_OK;
}

HRESULT hand_out(bool flag, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = flag ? TRUE : FALSE;
  return S_OK;
}

// An array of `count` elements in CoTaskMemAlloc memory, each made by `copy(i, element)`; on a
// failure everything made so far is released again by `release(element)`.
template <typename Element, typename Copy, typename Release>
HRESULT hand_out_array(size_t count, UINT32* out_count, Element** out, Copy copy, Release release) {
  // Both outputs are cleared before anything can fail and filled only once the whole array is
  // made. A caller therefore sees a count of zero and a null array after running out of memory,
  // and also for an empty list, which is a success.
  if (out_count == nullptr || out == nullptr) return E_POINTER;
  *out_count = 0;
  *out = nullptr;
  if (count == 0) return S_OK;
  auto* array = static_cast<Element*>(CoTaskMemAlloc(count * sizeof(Element)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < count; ++i) {
    array[i] = copy(i);
    if (array[i] == nullptr) {
      // Only the elements before i exist: if the third copy fails, i is 2 and elements 0 and 1 are
      // released before the array itself.
      for (size_t made = 0; made < i; ++made) release(array[made]);
      CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
  }
  *out = array;
  *out_count = static_cast<UINT32>(count);
  return S_OK;
}

// Keeps the `count` elements of `given` (none may be null) in `into`, replacing what it held;
// on a failure `into` stays as it was.
template <typename Given, typename Kept>
HRESULT keep_all(UINT32 count, Given* given, std::vector<Kept>& into) {
  // A null array is accepted with a count of zero, which empties the list.
  if (count > 0 && given == nullptr) return E_POINTER;
  try {
    // Built aside and moved in at the end. With a valid first element and a null second one, the
    // call returns E_INVALIDARG, the partial list is dropped and `into` keeps its old elements.
    std::vector<Kept> kept;
    for (UINT32 i = 0; i < count; ++i) {
      if (given[i] == nullptr) return E_INVALIDARG;
      kept.emplace_back(given[i]);
    }
    into = std::move(kept);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The scheme's name is fixed at construction, as there is no setter for it; the other properties
// can be replaced at any time.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return hand_out(scheme_, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    return hand_out(secure_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    // A BOOL may hold any number, so every nonzero value counts as true and is read back as
    // exactly TRUE.
    secure_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    return hand_out(authority_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    return hand_out_array(
        origins_.size(), count, origins, [&](size_t i) { return co_task_copy(origins_[i]); },
        [](LPWSTR made) { CoTaskMemFree(made); });
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    return keep_all(count, origins, origins_);
  }

 private:
  std::wstring scheme_;
  bool secure_ = false;
  bool authority_ = false;
  std::vector<std::wstring> origins_;
};

// One object behind two interfaces: the plain settings are on the first, the custom schemes on the
// second, which register_scheme obtains from the first by QueryInterface.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return keep(value, arguments_);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return hand_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(value, language_); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return keep(value, target_version_);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return hand_out(single_sign_on_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value != FALSE;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions4: each registration handed out carries a reference of its
  // own, which the caller releases.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    return hand_out_array(
        schemes_.size(), count, registrations,
        [&](size_t i) {
          // The reference is taken before the pointer goes into the array. If the array is
          // abandoned, the release function below gives back exactly this one.
          schemes_[i]->AddRef();
          return schemes_[i].Get();
        },
        [](ICoreWebView2CustomSchemeRegistration* made) { made->Release(); });
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    return keep_all(count, registrations, schemes_);
  }

 private:
  // Null returns the setting to "never set", while an empty string is kept as a text of its own.
  // The new value is built before it is assigned, so running out of memory leaves the old one in
  // place.
  static HRESULT keep(LPCWSTR value, std::optional<std::wstring>& into) {
    try {
      into = value == nullptr ? std::nullopt : std::optional<std::wstring>(value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  std::optional<std::wstring> arguments_;
  std::optional<std::wstring> language_;
  // The one text with a value from the start: its getter hands out none only after the setter was
  // called with null.
  std::optional<std::wstring> target_version_ = PENRIFT_WEBVIEW2_TARGET_VERSION;
  bool single_sign_on_ = false;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2CustomSchemeRegistration> make_scheme_registration(const std::wstring& scheme) {
  return make_com<ICoreWebView2CustomSchemeRegistration, SchemeRegistration>(scheme);
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  return make_com<ICoreWebView2EnvironmentOptions, EnvironmentOptions>();
}

}  // namespace penrift::shell::win32
