#pragma once
// The window class of the program's page windows, by which a later start finds them.

namespace penrift::shell::win32 {

constexpr wchar_t page_window_class[] = L"PenriftPageWindow";

}  // namespace penrift::shell::win32
