#pragma once
// COM without WRL, the same for MSVC and MinGW-w64: the apartment of the main thread, the
// completion and event handlers WebView2 calls back, and waiting for one of its asynchronous
// calls.

#include <wrl/client.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/win32/webview2.hpp"

namespace penrift::shell::win32 {

using Microsoft::WRL::ComPtr;

// Left by CoInitializeEx on the thread that joined; released after everything COM.
struct ComApartment {
  ComApartment() = default;
  ComApartment(ComApartment&& other) noexcept : joined(std::exchange(other.joined, false)) {}
  ComApartment& operator=(ComApartment&&) = delete;
  ~ComApartment() {
    if (joined) CoUninitialize();
  }
  bool joined = false;
};

// "what: " and the system's text for `result`.
std::string failure(std::string_view what, HRESULT result);

// The UTF-8 text of a wide string the runtime handed out; none is empty.
std::string narrow(const wchar_t* text);

// Writes why a handler failed to the log (and standard error): what escaped it is not let
// through the runtime's frames.
void handler_failed(const char* what) noexcept;

// The reference count and QueryInterface of a COM object implementing `First` and `Others`,
// which all derive from IUnknown. Made with new, held by ComPtr, deleted at the last Release.
template <typename First, typename... Others>
class ComObject : public First, public Others... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is the first interface's: one identity for the object.
    const bool found = id == __uuidof(IUnknown)
                           ? offer<First>(__uuidof(First), object)
                           : offer<First>(id, object) || (offer<Others>(id, object) || ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  template <typename Interface>
  bool offer(REFIID id, void** object) {
    if (id != __uuidof(Interface)) return false;
    *object = static_cast<Interface*>(this);
    return true;
  }

  std::atomic<ULONG> references_{1};
};

// Takes over the one reference `object` came with. Not ComPtr::Attach: MinGW-w64's adds a
// reference of its own, which would keep the object alive for ever.
template <typename Interface>
ComPtr<Interface> adopt(Interface* object) {
  ComPtr<Interface> held(object);
  if (object != nullptr) object->Release();
  return held;
}

// A new object of type T, held once by the pointer returned.
template <typename Interface, typename T, typename... Args>
ComPtr<Interface> make_com(Args&&... args) {
  return adopt<Interface>(new T(std::forward<Args>(args)...));
}

// One handler object of a WebView2 handler interface (one Invoke method), calling `function`
// with Invoke's own arguments. Invoke's parameter types come from the interface.
template <typename Interface, typename Function, typename Invoke = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, typename Function, typename... Args>
class Handler<Interface, Function, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  explicit Handler(Function function) : function_(std::move(function)) {}

  // No exception leaves: the runtime that called is not C++.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (const std::exception& e) {
      handler_failed(e.what());
    } catch (...) {
      handler_failed("an unknown exception");
    }
    return E_FAIL;
  }

 private:
  Function function_;
};

// A new handler of `Interface`, held once by the pointer returned.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(Function function) {
  return make_com<Interface, Handler<Interface, std::decay_t<Function>>>(std::move(function));
}

// Runs the message loop until `done`: WebView2's completion handlers arrive through it. A
// request to quit met on the way is put back for the main loop, and the wait ends with E_ABORT.
HRESULT run_messages_until(const bool& done);

// Starts one of WebView2's asynchronous calls, `start(handler)`, with a completion handler of
// `Interface`, and waits for it to complete. The result is the call's failure, else the
// completion's; on success `value` (when given) holds what the completion handed over. The
// completion may still come after the wait was given up: it then finds only its own state.
template <typename Interface, typename Value, typename Start>
HRESULT call_and_wait(Start start, ComPtr<Value>* value) {
  struct State {
    bool done = false;
    HRESULT result = E_FAIL;
    ComPtr<Value> value;
  };
  auto state = std::make_shared<State>();
  const auto handler = make_handler<Interface>([state](HRESULT error, auto handed) -> HRESULT {
    state->result = error;
    if constexpr (std::is_convertible_v<decltype(handed), Value*>) state->value = handed;
    state->done = true;
    return S_OK;
  });
  HRESULT result = start(handler.Get());
  if (SUCCEEDED(result)) result = run_messages_until(state->done);
  if (SUCCEEDED(result)) result = state->result;
  if (SUCCEEDED(result) && value != nullptr) *value = state->value;
  return result;
}

template <typename Interface, typename Value, typename Start>
HRESULT call_and_wait(Start start, ComPtr<Value>& value) {
  return call_and_wait<Interface, Value>(std::move(start), &value);
}

template <typename Interface, typename Start>
HRESULT call_and_wait(Start start) {
  return call_and_wait<Interface, IUnknown>(std::move(start), nullptr);
}

}  // namespace penrift::shell::win32
