#include "shell/win32/backend.hpp"

// The window and web-view glue: page windows without a caption, each with its web view,
// served from the private origin and talking to the core through the bridge.

#include "shell/win32/com.hpp"
// After windows.h (com.hpp):
#include <dwmapi.h>
#include <knownfolders.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows_text.hpp"
#include "shell/bridge.hpp"
#include "shell/placement.hpp"
#include "shell/win32/environment.hpp"
#include "shell/win32/frame.hpp"
#include "shell/win32/geometry.hpp"
#include "shell/win32/loader.hpp"
#include "shell/win32/window_class.hpp"

namespace penrift::shell::win32 {
namespace {

constexpr std::string_view origin = page_origin;
// Every address of the private origin's scheme, as WebView2's request filter takes it.
const std::wstring scheme_filter =
    platform::wide_lossy(page_origin.substr(0, page_origin.find("://"))) + L"://*";
// The dark pages' own background (the splash's ink), painted before a page is: no white flash.
constexpr BYTE page_red = 0x14, page_green = 0x17, page_blue = 0x1f;
constexpr wchar_t message_window_class[] = L"PenriftMessageWindow";
constexpr UINT run_posted_tasks = WM_APP + 1;     // to the message window
constexpr UINT destroy_page_window = WM_APP + 2;  // to a page window, after close()
constexpr int arrow_cursor = 32512;               // IDC_ARROW, which is narrow text without UNICODE
// To the page, as the pointer enters and leaves its maximise control (true, false).
constexpr std::string_view maximize_hover_event = "window:maximize-hover";

using platform::CoTaskText;

std::wstring wide(std::string_view utf8) {
  return platform::wide_lossy(utf8);
}

Rect work_area(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  return rect_of(info.rcWork);
}

bool primary_button_down() {
  // GetAsyncKeyState reads the physical buttons.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(primary) & 0x8000) != 0;
}

// A script function that posts one text to the native side. Messages from the window's
// top-level document arrive as WebMessageReceived; those of frames inside it would arrive on
// the frame's own event, which nothing listens to.
constexpr std::string_view post_function =
    "(function (webview) { return function (text) { webview.postMessage(text); }; })"
    "(window.chrome.webview)";

// Where the runtime has non-client regions, the drag regions of a resizable window's page are
// its title bar for the system: dragging, the window menu, a double click that maximises.
// Elsewhere the style means nothing and the bridge's own drag handling stays.
constexpr std::string_view drag_region_style =
    "document.addEventListener(\"DOMContentLoaded\", () => {\n"
    "  const style = document.createElement(\"style\");\n"
    "  style.textContent = \"[data-drag-region] { app-region: drag; } "
    "[data-drag-region=false] { app-region: no-drag; }\";\n"
    "  document.head.append(style);\n"
    "}, { once: true });\n";

// Only the program's own documents, in their top frame: WebView2 runs document-creation
// scripts in frames too.
std::string for_own_top_frame(std::string_view script) {
  return "if (window.top === window && window.location.origin === \"" + std::string(origin) +
         "\") {\n" + std::string(script) + "}\n";
}

class Win32Backend;

struct Window {
  Win32Backend* backend;
  std::string label;
  WindowDefinition definition;
  std::string url;     // the page
  std::string bridge;  // the script run at document start
  HWND hwnd = nullptr;
  HWND grip = nullptr;        // over the top edge of a resizable window (frame.hpp)
  MaximizeButton button;      // the page's maximise control, of a resizable window
  bool minimised = false;     // so that a restore gives the page the focus again
  bool drag_regions = false;  // the runtime takes the page's drag regions as title bar
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
};

class Win32Backend final : public ShellBackend {
 public:
  Win32Backend(ComApartment apartment, Loader loader, std::wstring profile,
               ComPtr<ICoreWebView2Environment> environment, HWND messages)
      : apartment_(std::move(apartment)),
        loader_(loader),
        profile_(std::move(profile)),
        environment_(std::move(environment)),
        messages_(messages) {
    SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // Nothing is reported to the core any more, and work still posted is dropped.
  ~Win32Backend() override {
    events_ = nullptr;
    std::vector<HWND> open;
    for (const auto& window : windows_) open.push_back(window->hwnd);
    for (HWND hwnd : open) DestroyWindow(hwnd);
    windows_.clear();
    DestroyWindow(messages_);
  }

  void attach(BackendEvents& events) override { events_ = &events; }
  std::expected<void, std::string> create_window(const WindowSpec& spec) override;

  void show(std::string_view label) override {
    if (Window* w = find(label))
      ShowWindow(w->hwnd, w->definition.focus_on_show ? SW_SHOW : SW_SHOWNA);
  }
  void focus(std::string_view label) override {
    if (Window* w = find(label)) {
      SetForegroundWindow(w->hwnd);
      focus_page(*w);
    }
  }
  void close(std::string_view label) override;
  void window_op(std::string_view label, WindowOp op) override;
  void set_maximize_button(std::string_view label, const PageRect& area) override;
  void run_script(std::string_view label, const std::string& script) override {
    Window* w = find(label);
    if (w != nullptr && w->view != nullptr) w->view->ExecuteScript(wide(script).c_str(), nullptr);
  }
  void post(std::function<void()> task) override;
  void run() override;
  void quit() override { PostQuitMessage(0); }

  static LRESULT CALLBACK page_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Window* find(std::string_view label) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const auto& w) { return w->label == label; });
    return it == windows_.end() ? nullptr : it->get();
  }

  HRESULT attach_view(Window& w);
  HRESULT make_controller(Window& w);
  HRESULT configure(Window& w);
  void listen(Window& w);
  HRESULT load_page(Window& w);
  // The web view holds the keyboard focus whenever its window is active, so that the first
  // thing a screen reader reads is the page.
  static void focus_page(Window& w) {
    if (w.controller != nullptr)
      w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  // The maximise control's cover and the top grip, over the web view's own window, where the
  // window's size and the page's control are now.
  static void place_frame_children(const Window& w) {
    place_button_cover(w.hwnd, w.button);
    place_top_grip(w.hwnd, w.grip);
  }
  LRESULT handle(Window& w, UINT message, WPARAM wparam, LPARAM lparam);
  void end_session();
  void gone(HWND hwnd);
  void run_posted();

  HRESULT check_navigation(ICoreWebView2NavigationStartingEventArgs* args) const;
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) const;
  HRESULT deliver(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args);
  void process_failed(const std::string& label, ICoreWebView2* sender,
                      COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void restart_web_views();

  // While a web view is being made, the message loop runs inside the making (WebView2's
  // completion handlers arrive through it), so the pages of the windows made before already
  // run. What they report to the core waits until the core knows the new window too: a
  // hand-over from the splash must find the main window, whatever the order of the two. A
  // restart of the web views waits there as well.
  struct Making {
    explicit Making(Win32Backend& backend) : backend(backend) { ++backend.making_; }
    ~Making();
    Win32Backend& backend;
  };
  void report(std::function<void()> event);
  void release_held();

  ComApartment apartment_;  // first in, last out
  Loader loader_;
  std::wstring profile_;
  ComPtr<ICoreWebView2Environment> environment_;
  HWND messages_;  // message-only window that runs posted work on the main thread
  BackendEvents* events_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  int making_ = 0;
  std::vector<std::function<void()>> held_;
  bool restarting_ = false;
  bool session_ended_ = false;
};

Win32Backend::Making::~Making() {
  if (--backend.making_ == 0 && !backend.held_.empty())
    backend.post([&backend = backend] { backend.release_held(); });
}

void Win32Backend::report(std::function<void()> event) {
  if (making_ > 0) {
    held_.push_back(std::move(event));
  } else if (events_ != nullptr) {
    event();
  }
}

void Win32Backend::release_held() {
  for (auto& event : std::exchange(held_, {})) report(std::move(event));
}

// Fitted into the work area of the monitor under the pointer, at that monitor's scale.
RECT opening_rect(const WindowDefinition& definition) {
  POINT cursor{};
  GetCursorPos(&cursor);
  const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
  GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpi_y);
  return initial_rect(sizes_of(definition), definition.resizable, work_area(monitor), dpi,
                      frame_at(dpi));
}

std::expected<void, std::string> Win32Backend::create_window(const WindowSpec& spec) {
  const Making making(*this);
  const WindowDefinition& definition = spec.definition;
  auto window = std::make_unique<Window>(this, std::string(definition.label), definition, spec.url,
                                         for_own_top_frame(spec.bridge_script(post_function)));
  Window& w = *window;
  windows_.push_back(std::move(window));

  const WindowStyles styles = window_styles(definition);
  const RECT rect = opening_rect(definition);
  const int x = definition.centred ? rect.left : CW_USEDEFAULT;
  const int y = definition.centred ? rect.top : CW_USEDEFAULT;
  // Hidden until the core shows it. WM_NCCREATE stores the handle in `w`.
  const HWND hwnd =
      CreateWindowExW(styles.extended, page_window_class, wide(spec.title).c_str(), styles.style, x,
                      y, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                      GetModuleHandleW(nullptr), &w);
  if (hwnd == nullptr) {
    const DWORD error = GetLastError();
    std::erase_if(windows_, [&](const auto& each) { return each.get() == &w; });
    return std::unexpected("cannot create window " + std::string(definition.label) + ": " +
                           platform::system_error_text(static_cast<int>(error)));
  }
  if (definition.shadow && !definition.resizable) {
    // A window without a frame keeps its shadow when the frame reaches one pixel into it.
    const MARGINS one_pixel{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(hwnd, &one_pixel);
  }
  load_icons(hwnd, GetDpiForWindow(hwnd));
  if (definition.resizable) {
    w.grip = make_top_grip(hwnd);
    w.button.cover = make_button_cover(hwnd);
    w.button.hover = [this, label = w.label](bool hovered) {
      run_script(label, event_script(maximize_hover_event, hovered));
    };
  }

  if (const HRESULT result = attach_view(w); FAILED(result)) {
    const std::string label(definition.label);  // `w` may be gone already
    DestroyWindow(hwnd);  // unknown to the core, so its report of the window's end is ignored
    return std::unexpected(failure("cannot create the web view of window " + label, result));
  }
  return {};
}

// Makes the window's web view, sets it up and starts loading the page. Waits for each of
// WebView2's asynchronous steps, so that a failure is reported while the window is made.
HRESULT Win32Backend::attach_view(Window& w) {
  HRESULT result = make_controller(w);
  if (SUCCEEDED(result)) result = configure(w);
  if (FAILED(result)) return result;
  listen(w);
  return load_page(w);
}

// The message loop runs inside each wait, and the window may be gone when it ends (closed, or
// its environment lost): `w` is touched again only once it is known to be there.
HRESULT Win32Backend::make_controller(Window& w) {
  const std::string label = w.label;
  ComPtr<ICoreWebView2Controller> controller;
  HRESULT result = call_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&, hwnd = w.hwnd](auto* handler) {
        return environment_->CreateCoreWebView2Controller(hwnd, handler);
      },
      controller);
  if (SUCCEEDED(result) && find(label) != &w) result = E_ABORT;
  if (FAILED(result)) return result;
  if (controller == nullptr) return E_UNEXPECTED;  // a success that made nothing
  w.controller = controller;
  if (result = w.controller->get_CoreWebView2(&w.view); FAILED(result)) return result;
  RECT client{};
  GetClientRect(w.hwnd, &client);
  w.controller->put_Bounds(client);
  place_frame_children(w);
  ComPtr<ICoreWebView2Controller2> painted;
  if (SUCCEEDED(w.controller.As(&painted)))
    painted->put_DefaultBackgroundColor({255, page_red, page_green, page_blue});
  return S_OK;
}

// No context menu, inspector, zoom or other browser shortcuts (reload, find, print), no
// status bar and no host objects: the page API is the one way to the native side.
HRESULT Win32Backend::configure(Window& w) {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT result = w.view->get_Settings(&settings); FAILED(result)) return result;
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  ComPtr<ICoreWebView2Settings3> keys;
  if (SUCCEEDED(settings.As(&keys))) keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  ComPtr<ICoreWebView2Settings9> regions;
  if (w.definition.resizable && SUCCEEDED(settings.As(&regions)) &&
      SUCCEEDED(regions->put_IsNonClientRegionSupportEnabled(TRUE)))
    w.drag_regions = true;
  return S_OK;
}

void Win32Backend::listen(Window& w) {
  EventRegistrationToken token{};
  const auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return check_navigation(args);
      });
  w.view->add_NavigationStarting(navigation.Get(), &token);
  w.view->add_FrameNavigationStarting(navigation.Get(), &token);
  // Handled without a new web view: nothing opens.
  w.view->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
          })
          .Get(),
      &token);
  w.view->AddWebResourceRequestedFilter(scheme_filter.c_str(),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  w.view->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serve(args);
          })
          .Get(),
      &token);
  w.view->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this, label = w.label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return deliver(label, args);
          })
          .Get(),
      &token);
  w.view->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                [this, label = w.label](ICoreWebView2* sender,
                                                        ICoreWebView2ProcessFailedEventArgs* args) {
                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                  if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                                    process_failed(label, sender, kind);
                                  return S_OK;
                                })
                                .Get(),
                            &token);
}

// The bridge applies to documents created after the call is done.
HRESULT Win32Backend::load_page(Window& w) {
  const std::string label = w.label;
  const std::wstring script =
      wide(w.drag_regions ? w.bridge + for_own_top_frame(drag_region_style) : w.bridge);
  HRESULT result = call_and_wait<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [&](auto* handler) {
        return w.view->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler);
      });
  if (SUCCEEDED(result) && find(label) != &w) result = E_ABORT;
  if (FAILED(result)) return result;
  return w.view->Navigate(wide(w.url).c_str());
}

// A page whose renderer ended or hangs is loaded again. When the browser process ends, every
// web view of the environment is gone: they are made anew in a new environment, once for all
// the windows' reports; when that fails, the core ends the program as a failed start. The
// core allows only so many restarts. Reports of a web view the window no longer has (one
// dropped for a restart) are old news.
void Win32Backend::process_failed(const std::string& label, ICoreWebView2* sender,
                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  Window* w = find(label);
  if (w == nullptr || w->view == nullptr || w->view.Get() != sender || events_ == nullptr) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      if (events_->may_restart("the page's renderer process ended")) w->view->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (events_->may_restart("the page stopped responding")) w->view->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (restarting_) break;  // one restart for all the windows' reports
      if (events_->may_restart("the web view's browser process ended")) {
        restarting_ = true;
        post([this] { restart_web_views(); });
      }
      break;
    default:  // the other processes (GPU, utilities) are restarted by the runtime itself
      break;
  }
}

void Win32Backend::restart_web_views() {
  // Not while another web view is being made: that making waits on the loop, and its window's
  // web view would be dropped under it. The restart comes once the making is done.
  if (making_ > 0) {
    held_.push_back([this] { restart_web_views(); });
    return;
  }
  restarting_ = false;
  if (windows_.empty()) return;  // nothing left to show a page in
  const Making making(*this);
  // By label: a window may go while the loop runs inside the making.
  std::vector<std::string> labels;
  for (const auto& w : windows_) {
    labels.push_back(w->label);
    w->view = nullptr;
    w->controller = nullptr;
  }
  auto environment = create_environment(loader_, profile_);
  std::string error = environment ? "" : environment.error();
  if (environment) environment_ = std::move(*environment);
  for (const std::string& label : labels) {
    Window* w = find(label);
    if (!error.empty() || w == nullptr) continue;
    if (const HRESULT result = attach_view(*w); FAILED(result))
      error = failure("cannot create the web view of window " + label, result);
  }
  if (error.empty()) return;
  if (events_ != nullptr) events_->failed(error);
}

HRESULT Win32Backend::check_navigation(ICoreWebView2NavigationStartingEventArgs* args) const {
  wchar_t* raw = nullptr;
  const HRESULT result = args->get_Uri(&raw);
  const CoTaskText uri(raw);
  const bool allowed =
      SUCCEEDED(result) && events_ != nullptr && events_->allows_navigation(narrow(uri.get()));
  if (!allowed) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT Win32Backend::serve(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  if (events_ == nullptr) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT result = args->get_Request(&request);
  wchar_t* raw = nullptr;
  if (SUCCEEDED(result)) result = request->get_Uri(&raw);
  const CoTaskText uri(raw);
  if (FAILED(result)) return result;
  const Response response = events_->serve(narrow(uri.get()));

  const auto body = adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                            static_cast<UINT>(response.body.size())));
  // The headers replace what the response would have, the content type among them.
  std::string headers = "Content-Type: " + response.content_type;
  for (const auto& [name, value] : response.headers) headers += "\r\n" + name + ": " + value;
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  result = environment_->CreateWebResourceResponse(
      body.Get(), response.status, wide(response.reason).c_str(), wide(headers).c_str(), &answer);
  if (SUCCEEDED(result)) result = args->put_Response(answer.Get());
  return result;
}

// Only the top-level document's messages come here (see post_function).
HRESULT Win32Backend::deliver(const std::string& label,
                              ICoreWebView2WebMessageReceivedEventArgs* args) {
  wchar_t* raw_text = nullptr;
  const HRESULT result = args->TryGetWebMessageAsString(&raw_text);
  const CoTaskText text(raw_text);
  // Anything but a text is not the bridge's.
  if (FAILED(result)) return S_OK;
  wchar_t* raw_source = nullptr;
  args->get_Source(&raw_source);
  const CoTaskText source(raw_source);
  report([this, label, source = narrow(source.get()), text = narrow(text.get())] {
    events_->message(label, {source, true}, text);
  });
  return S_OK;
}

// Hidden at once, destroyed once the current message (which may be this window's own) is done.
void Win32Backend::close(std::string_view label) {
  Window* w = find(label);
  if (w == nullptr) return;
  ShowWindow(w->hwnd, SW_HIDE);
  PostMessageW(w->hwnd, destroy_page_window, 0, 0);
}

void Win32Backend::window_op(std::string_view label, WindowOp op) {
  Window* w = find(label);
  if (w == nullptr) return;
  switch (op) {
    case WindowOp::minimize:
      ShowWindow(w->hwnd, SW_MINIMIZE);
      break;
    case WindowOp::maximize:
      ShowWindow(w->hwnd, SW_MAXIMIZE);
      break;
    case WindowOp::unmaximize:
      if (IsZoomed(w->hwnd)) ShowWindow(w->hwnd, SW_RESTORE);
      break;
    case WindowOp::toggle_maximize:
      ShowWindow(w->hwnd, IsZoomed(w->hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case WindowOp::start_dragging:
      // The system's own move loop, as if the press had been on a caption. Posted: the loop
      // runs until the button is released, which must not happen inside a web view event.
      if (primary_button_down()) {
        POINT cursor{};
        GetCursorPos(&cursor);
        ReleaseCapture();
        PostMessageW(w->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
      }
      break;
  }
}

// A window without a resize frame has no maximise control.
void Win32Backend::set_maximize_button(std::string_view label, const PageRect& area) {
  Window* w = find(label);
  if (w == nullptr || !w->definition.resizable) return;
  w->button.area = area;
  place_frame_children(*w);
}

void Win32Backend::post(std::function<void()> task) {
  {
    const std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(messages_, run_posted_tasks, 0, 0);
}

void Win32Backend::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    const std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks)
    if (events_ != nullptr) task();
}

void Win32Backend::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT Win32Backend::handle(Window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  MaximizeButton* button = w.definition.resizable ? &w.button : nullptr;
  if (const auto answer = frame_message(w.hwnd, w.definition, button, message, wparam, lparam))
    return *answer;
  switch (message) {
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        w.minimised = true;
        return 0;
      }
      if (w.controller != nullptr) {
        RECT client{};
        GetClientRect(w.hwnd, &client);
        w.controller->put_Bounds(client);
      }
      place_frame_children(w);
      if (std::exchange(w.minimised, false)) focus_page(w);
      return 0;
    case WM_MOVE:
      if (w.controller != nullptr) w.controller->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      // Activated while still minimised, the restore that follows gives the focus (WM_SIZE).
      if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) focus_page(w);
      break;
    case WM_SETFOCUS:
      focus_page(w);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) end_session();
      return 0;
    case destroy_page_window:
      DestroyWindow(w.hwnd);
      return 0;
    case WM_DESTROY:
      release_icons(w.hwnd);
      if (w.controller != nullptr) w.controller->Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w.hwnd, message, wparam, lparam);
}

// Log off or shut down: every window hears it; the process may be ended once the first one
// has answered.
void Win32Backend::end_session() {
  if (std::exchange(session_ended_, true) || events_ == nullptr) return;
  events_->session_ending();
}

// The window is gone: closed by the core, by the user (Alt+F4) or by the system.
void Win32Backend::gone(HWND hwnd) {
  const auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const auto& w) { return w->hwnd == hwnd; });
  if (it == windows_.end()) return;
  const std::unique_ptr<Window> window = std::move(*it);
  windows_.erase(it);
  report([this, label = window->label] { events_->window_closed(label); });
}

LRESULT CALLBACK Win32Backend::page_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* w = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    w->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  }
  auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (w == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    w->backend->gone(hwnd);  // `w` is deleted here
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return w->backend->handle(*w, message, wparam, lparam);
}

LRESULT CALLBACK Win32Backend::message_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == run_posted_tasks && backend != nullptr) {
    backend->run_posted();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::expected<void, std::string> register_window_classes() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW page{};
  page.cbSize = sizeof page;
  page.lpfnWndProc = Win32Backend::page_procedure;
  page.hInstance = instance;
  page.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(arrow_cursor));
  page.hbrBackground = CreateSolidBrush(RGB(page_red, page_green, page_blue));
  page.lpszClassName = page_window_class;
  // Each window sets the executable's icon at its own DPI (frame.hpp).
  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = Win32Backend::message_procedure;
  messages.hInstance = instance;
  messages.lpszClassName = message_window_class;
  for (const WNDCLASSEXW* window_class : {&page, &messages})
    if (RegisterClassExW(window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected("cannot register a window class: " +
                             platform::system_error_text(static_cast<int>(GetLastError())));
  return {};
}

std::expected<std::wstring, std::string> profile_folder(std::string_view app_identifier) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const CoTaskText folder(raw);
  if (FAILED(result))
    return std::unexpected(failure("cannot locate the local application data folder", result));
  return std::wstring(folder.get()) + L"\\" + wide(app_identifier);
}

}  // namespace

std::expected<std::unique_ptr<ShellBackend>, std::string> create_backend(
    std::string_view app_identifier) {
  ComApartment apartment;
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(joined)) return std::unexpected(failure("cannot initialise COM", joined));
  apartment.joined = true;

  if (auto registered = register_window_classes(); !registered)
    return std::unexpected(registered.error());
  auto profile = profile_folder(app_identifier);
  if (!profile) return std::unexpected(profile.error());
  auto loader = load_loader();
  if (!loader) return std::unexpected(loader.error());
  if (auto runtime = check_runtime(*loader); !runtime) return std::unexpected(runtime.error());
  auto environment = create_environment(*loader, *profile);
  if (!environment) return std::unexpected(environment.error());

  const HWND messages = CreateWindowExW(0, message_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
  if (messages == nullptr)
    return std::unexpected("cannot create the message window: " +
                           platform::system_error_text(static_cast<int>(GetLastError())));
  return std::make_unique<Win32Backend>(std::move(apartment), *loader, std::move(*profile),
                                        std::move(*environment), messages);
}

}  // namespace penrift::shell::win32
