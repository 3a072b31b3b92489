// The session is the Windows logon session: a named mutex in its Local namespace says an
// installer runs. The system closes the mutex with the process that made it, so a crashed
// installer leaves nothing behind. A later start restores and raises the first one's visible
// window itself; having just been started by the user, it may hand the foreground over.

#include "shell/single_instance.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/win32/window_class.hpp"

namespace penrift::shell {

struct SingleInstance::Held {
  HANDLE mutex;
  ~Held() { CloseHandle(mutex); }
};

SingleInstance::SingleInstance(std::unique_ptr<Held> held) : held_(std::move(held)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

namespace {

// The first page window in stacking order that is shown (minimised windows count).
HWND visible_page_window() {
  for (HWND window = FindWindowExW(nullptr, nullptr, win32::page_window_class, nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, win32::page_window_class, nullptr))
    if (IsWindowVisible(window)) return window;
  return nullptr;
}

// The first installer shows its splash a moment after it took the mutex: a start in between
// waits a little for it.
void bring_running_to_front() {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 3s;
  HWND window = visible_page_window();
  while (window == nullptr && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    window = visible_page_window();
  }
  if (window == nullptr) return;
  // Asynchronous: a busy first installer (it may be installing) must not hold this one up.
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
}

std::wstring mutex_name(std::string_view app_identifier) {
  // The identifier is ASCII (a reverse-domain name).
  return L"Local\\" + std::wstring(app_identifier.begin(), app_identifier.end()) + L".installer";
}

}  // namespace

std::optional<SingleInstance> claim_single_instance(std::string_view app_identifier) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(app_identifier).c_str());
  if (mutex == nullptr) return SingleInstance(nullptr);
  if (GetLastError() != ERROR_ALREADY_EXISTS)
    return SingleInstance(std::make_unique<SingleInstance::Held>(mutex));
  CloseHandle(mutex);
  bring_running_to_front();
  return std::nullopt;
}

}  // namespace penrift::shell
