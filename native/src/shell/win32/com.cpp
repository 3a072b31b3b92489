/*
 * Turns COM results and wide text into UTF-8, logs handler errors, and pumps the thread's messages
 * while an asynchronous call completes.
 */
#include "shell/win32/com.hpp"

#include <iostream>
#include <string>

#include "app/log.hpp"
#include "platform/platform.hpp"
#include "platform/windows_text.hpp"

namespace penrift::shell::win32 {

std::string failure(std::string_view what, HRESULT result) {
  // A Windows error wrapped in an HRESULT reads as that error, with its own code.
  const int code =
      HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<int>(result);
  // 0x80070005, for example, is looked up as 5, while 0x80004005 has another facility and keeps
  // its full value.
  return std::string(what) + ": " + platform::system_error_text(code);
}

std::string narrow(const wchar_t* text) {
  return text == nullptr ? std::string() : platform::utf8_from_wide(text);
}

void handler_failed(const char* what) noexcept {
  // Building the text can itself throw, and an exception leaving a noexcept function ends the
  // program.
  try {
    const std::string text = std::string("a web view handler failed: ") + what;
    std::cerr << text << '\n';
    app::log::append("web view", "", text);
  } catch (...) {  // nothing more can be said
  }
}

HRESULT run_messages_until(const bool& done) {
  MSG message;
  // DispatchMessageW below runs the handler that sets `done`; if it is already set, nothing is
  // awaited.
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) return HRESULT_FROM_WIN32(GetLastError());
    // WM_QUIT is off the queue now; unless posted again, the outer loop would keep running.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return E_ABORT;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return S_OK;
}

}  // namespace penrift::shell::win32
