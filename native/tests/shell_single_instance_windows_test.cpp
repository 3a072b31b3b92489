// One installer at a time: the named mutex of the first start, a later start bringing the
// first one's page window back from the task bar, and a claim that ends with its process.

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "shell/single_instance.hpp"
#include "shell/win32/window_class.hpp"

namespace penrift::shell {
namespace {

// Of this test process only: cases running at the same time in other processes claim their own.
const std::string identifier =
    "example.penrift.single-instance-test-" + std::to_string(GetCurrentProcessId());

// A page window of a running installer, as a later start finds it.
struct PageWindow {
  PageWindow() {
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = DefWindowProcW;
    page.hInstance = GetModuleHandleW(nullptr);
    page.lpszClassName = win32::page_window_class;
    RegisterClassExW(&page);
    hwnd = CreateWindowExW(0, win32::page_window_class, L"Penrift Installer", WS_OVERLAPPEDWINDOW,
                           0, 0, 400, 300, nullptr, nullptr, page.hInstance, nullptr);
  }
  ~PageWindow() { DestroyWindow(hwnd); }
  HWND hwnd;
};

void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(SingleInstance, ALaterStartRestoresTheFirstOnesWindowAndDoesNotStart) {
  const auto first = claim_single_instance(identifier);
  ASSERT_TRUE(first.has_value());
  PageWindow window;
  ASSERT_NE(window.hwnd, nullptr);
  ShowWindow(window.hwnd, SW_SHOW);
  ShowWindow(window.hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window.hwnd));

  EXPECT_FALSE(claim_single_instance(identifier).has_value());
  pump_messages();
  EXPECT_FALSE(IsIconic(window.hwnd));
  EXPECT_TRUE(IsWindowVisible(window.hwnd));
}

TEST(SingleInstance, TheClaimEndsWithItsHolder) {
  std::optional<SingleInstance> first = claim_single_instance(identifier);
  ASSERT_TRUE(first.has_value());
  // What the system does when the first installer's process ends, crashed or not.
  first.reset();
  EXPECT_TRUE(claim_single_instance(identifier).has_value());
}

}  // namespace
}  // namespace penrift::shell
