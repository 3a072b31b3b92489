#include "shell/gtk/backend.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "shell/gtk/announcer.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/placement.hpp"

namespace penrift::shell::gtk {
namespace {

// The scheme of page_origin, served by the core.
const std::string scheme(page_origin.substr(0, page_origin.find("://")));

// The primary-button press a window drag starts from.
struct Press {
  guint button;
  // Root coordinates, not relative to the view, as gtk_window_begin_move_drag() expects them.
  double x_root;
  double y_root;
  // The event's own time, handed on so that the window manager can tie the drag to this press.
  guint32 time;
};

// The work area of the monitor under the pointer, in GDK's logical pixels.
Rect pointer_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  // Stays at 0, 0 when the display has no seat or pointer; GDK then answers with the monitor at or
  // near that point.
  int x = 0, y = 0;
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
      gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_point(display, x, y), &area);
  return {area.x, area.y, area.width, area.height};
}

// Draws what the page painted before its message came, at once: a command may hold this
// thread for long (an install), and the screen must show the page as it asked. GTK would draw
// only on its next frame, after the message.
void draw_now(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  // Before realization there is no surface, and an unmapped window has nothing on screen to
  // update.
  if (surface == nullptr || !gtk_widget_get_mapped(window)) return;
  // Drawing may leave requests buffered in this process; the flush below sends them before a
  // command can block the thread.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(surface, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_flush(gtk_widget_get_display(window));
}

class GtkBackend;

struct Window {
  GtkBackend* backend;
  std::string label;
  GtkWidget* window;  // the toplevel; GTK owns it until it is destroyed
  WebKitWebView* view;
  ObjectRef<WebKitUserContentManager> content;
  std::string channel;       // the page API's
  std::string live_channel;  // the live regions' news (announcer.hpp)
  std::optional<Press> press;

  // The web view may keep the manager alive longer than this record, so the handler that carries
  // this pointer is removed here.
  ~Window() { g_signal_handlers_disconnect_by_data(content.get(), this); }
};

// A script function that posts one text through the window's message channel. The channel's
// name is random and only this function, run by the bridge at document start in the top frame
// of the program's own documents, holds it (WebKit does not list handler names to a page):
// a message on the channel comes from the top-level document.
std::string post_function(const std::string& channel) {
  return "(function (handler) { return function (text) { handler.postMessage(text); }; })"
         "(window.webkit.messageHandlers[\"" +
         channel + "\"])";
}

// The text a script posted on a channel; none when it posted anything else.
GlibText posted_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  return GlibText(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
}

// A UUID has only hexadecimal digits and hyphens, so the name can stand unescaped in the script
// text and in the signal name.
std::string random_channel() {
  GlibText uuid(g_uuid_string_random());
  return std::string("penrift-") + uuid.get();
}

class GtkBackend final : public ShellBackend {
 public:
  explicit GtkBackend(ObjectRef<WebKitWebContext> context) : context_(std::move(context)) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // `this` is handed over as a raw pointer, so the backend must stay at its address as long as
    // requests can come in.
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), serve_request, this,
                                           nullptr);
  }

  // Nothing is reported to the core any more, and work still posted is dropped.
  ~GtkBackend() override {
    *alive_ = false;
    events_ = nullptr;
    // Destroying a widget calls on_destroy(), which would erase from the list while the loop walks
    // it. With the list emptied first it finds nothing and returns, and the local vector keeps the
    // records alive until the widgets are gone.
    std::vector<std::unique_ptr<Window>> windows = std::move(windows_);
    for (const auto& window : windows) gtk_widget_destroy(window->window);
  }

  void attach(BackendEvents& events) override { events_ = &events; }
  std::expected<void, std::string> create_window(const WindowSpec& spec) override;

  void show(std::string_view label) override {
    if (Window* w = find(label)) gtk_widget_show(w->window);
  }
  void focus(std::string_view label) override {
    if (Window* w = find(label)) gtk_window_present(GTK_WINDOW(w->window));
  }
  void close(std::string_view label) override;
  void window_op(std::string_view label, WindowOp op) override;
  // No window manager here draws anything over a page's maximise control.
  void set_maximize_button(std::string_view, const PageRect&) override {}
  void run_script(std::string_view label, const std::string& script) override {
    if (Window* w = find(label))
      webkit_web_view_evaluate_javascript(w->view, script.data(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }
  void post(std::function<void()> task) override;
  void run() override { gtk_main(); }
  void quit() override { gtk_main_quit(); }

 private:
  // The pointer is good until on_destroy() drops the window, so look it up again for each call
  // instead of keeping it.
  Window* find(std::string_view label) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const auto& w) { return w->label == label; });
    return it == windows_.end() ? nullptr : it->get();
  }

  static void serve_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                         gpointer window);
  static void on_live_region(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer window);
  static void on_active(GtkWindow* top, GParamSpec*, gpointer window);
  static gboolean on_focus(GtkWidget*, GtkDirectionType direction, gpointer window);
  std::expected<void, std::string> add_scripts(Window& window, const WindowSpec& spec);
  void make_view(Window& window);
  void make_toplevel(Window& window, const WindowSpec& spec);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer window);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer window);
  static gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    return TRUE;
  }
  static void on_destroy(GtkWidget* widget, gpointer self);

  ObjectRef<WebKitWebContext> context_;
  // Null until attach() and again during destruction.
  BackendEvents* events_ = nullptr;
  // Held by pointer: growing or erasing moves the pointers, not the records that the signal
  // handlers refer to.
  std::vector<std::unique_ptr<Window>> windows_;
  // Shared with queued tasks, which may outlive the backend and read it to learn whether they may
  // still run.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void GtkBackend::serve_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const Response response = backend->events_->serve(webkit_uri_scheme_request_get_uri(request));
  // Copies the body, because WebKit may read the stream after this function has returned and
  // `response` is gone.
  const Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(response.body.data(), response.body.size()));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  // `reason` is a view with no promised terminator, hence the temporary string for the C call.
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        std::string(response.reason).c_str());
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  // The headers replace what the response had, the content type among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void GtkBackend::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer window) {
  auto* w = static_cast<Window*>(window);
  const GlibText text = posted_text(result);
  if (!text) return;
  const char* uri = webkit_web_view_get_uri(w->view);
  draw_now(w->window);
  w->backend->events_->message(w->label, {uri != nullptr ? uri : "", true}, text.get());
}

void GtkBackend::on_live_region(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer window) {
  if (const GlibText text = posted_text(result))
    announce(GTK_WIDGET(static_cast<Window*>(window)->view), text.get());
}

// Whenever the window is active, the keyboard focus is in the page: the window holds nothing
// else that could take it, and an empty focus would be a stop without a name.
void GtkBackend::on_active(GtkWindow* top, GParamSpec*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (gtk_window_is_active(top) && !gtk_widget_has_focus(GTK_WIDGET(w->view)))
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

// The pages keep Tab and Shift+Tab among their own controls; a page without one hands the focus
// back to the window, which holds nothing else that could take it: the view keeps it rather
// than leaving the window focused on nothing.
gboolean GtkBackend::on_focus(GtkWidget*, GtkDirectionType direction, gpointer window) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  auto* w = static_cast<Window*>(window);
  if (!gtk_widget_has_focus(GTK_WIDGET(w->view))) gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return TRUE;
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer window) {
  auto* w = static_cast<Window*>(window);
  // A request for another window, such as window.open() or a link with a "_blank" target, is
  // refused without asking the core.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE leaves the remaining kind, the decision on a response, to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool allowed = uri != nullptr && w->backend->events_->allows_navigation(uri);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE in both cases: the decision is already made, and the default handler must not make
  // another.
  return TRUE;
}

// Keeps the primary-button press that a page's drag region may turn into a window drag; the
// release (which ends any chance of a drag) forgets it.
gboolean GtkBackend::on_button(GtkWidget*, GdkEventButton* event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // GDK reports a double click as an extra event of another type after the second press, which
  // changes nothing here: the second plain press stays the recorded one.
  if (event->type == GDK_BUTTON_PRESS) {
    w->press = Press{event->button, event->x_root, event->y_root, event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    w->press.reset();
  }
  // FALSE lets the event travel on to the web view, so the page still gets its clicks.
  return FALSE;
}

// Looked up by widget: at shutdown the window is already out of the list.
void GtkBackend::on_destroy(GtkWidget* widget, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const auto it = std::find_if(backend->windows_.begin(), backend->windows_.end(),
                               [&](const auto& w) { return w->window == widget; });
  if (it == backend->windows_.end()) return;
  // Taken out of the list before the core is told: during window_closed() a lookup of this label
  // no longer finds the dying window, while `gone` keeps the label readable until the call
  // returns.
  const std::unique_ptr<Window> gone = std::move(*it);
  backend->windows_.erase(it);
  if (backend->events_ != nullptr) backend->events_->window_closed(gone->label);
}

// The page API and the live regions' watcher, each with a message channel of its own.
std::expected<void, std::string> GtkBackend::add_scripts(Window& window, const WindowSpec& spec) {
  WebKitUserContentManager* content = window.content.get();
  const auto channel = [&](const std::string& name, auto handler) {
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(handler), &window);
    return webkit_user_content_manager_register_script_message_handler(content, name.c_str());
  };
  if (!channel(window.channel, on_message) || !channel(window.live_channel, on_live_region))
    return std::unexpected("cannot open the page bridge of window " + window.label);
  const std::string own_pages = std::string(page_origin) + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  for (const std::string& source : {spec.bridge_script(post_function(window.channel)),
                                    live_region_script(post_function(window.live_channel))}) {
    const Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  return {};
}

void GtkBackend::make_view(Window& window) {
  // WebKitGTK binds no zoom shortcuts; the inspector needs the developer extras, off here.
  // The two pages are small and mostly still: without accelerated compositing the splash
  // paints sooner, most of all under software rendering (as under Xvfb).
  ObjectRef<WebKitSettings> settings(
      webkit_settings_new_with_settings("enable-developer-extras", FALSE, nullptr));
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", window.content.get(),
                                            "settings", settings.get(), nullptr));
  window.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), &window);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), &window);
}

// The top-level window around the view: placed, sized and decorated as its definition says.
void GtkBackend::make_toplevel(Window& window, const WindowSpec& spec) {
  const WindowDefinition& definition = spec.definition;
  GtkWidget* view = GTK_WIDGET(window.view);
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window.window = top;
  GtkWindow* gtk_window = GTK_WINDOW(top);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_role(gtk_window, window.label.c_str());
  gtk_window_set_decorated(gtk_window, definition.native_frame);
  const Placement placement = place_window(sizes_of(definition), pointer_work_area(), 1.0);
  const Rect& inner = placement.inner;
  if (definition.resizable) {
    gtk_window_set_default_size(gtk_window, inner.width, inner.height);
  } else {
    gtk_widget_set_size_request(view, inner.width, inner.height);
    gtk_window_set_resizable(gtk_window, FALSE);
  }
  if (placement.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = placement.min_size->width;
    geometry.min_height = placement.min_size->height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_keep_above(gtk_window, definition.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, !definition.taskbar_button);
  gtk_window_set_focus_on_map(gtk_window, definition.focus_on_show);
  gtk_window_move(gtk_window, inner.x, inner.y);
  gtk_container_add(GTK_CONTAINER(top), view);
  // The view is where the focus is while the window is active: it is named after the window.
  atk_object_set_name(gtk_widget_get_accessible(view), spec.title.c_str());
  gtk_widget_show(view);
  g_signal_connect(top, "notify::is-active", G_CALLBACK(on_active), &window);
  g_signal_connect(top, "focus", G_CALLBACK(on_focus), &window);
  g_signal_connect(top, "destroy", G_CALLBACK(on_destroy), this);
}

std::expected<void, std::string> GtkBackend::create_window(const WindowSpec& spec) {
  auto window = std::make_unique<Window>();
  window->backend = this;
  window->label = std::string(spec.definition.label);
  window->channel = random_channel();
  window->live_channel = random_channel();
  window->content.reset(webkit_user_content_manager_new());
  if (auto added = add_scripts(*window, spec); !added) return added;
  make_view(*window);
  make_toplevel(*window, spec);
  webkit_web_view_load_uri(window->view, spec.url.c_str());
  windows_.push_back(std::move(window));
  return {};
}

// Hidden at once, destroyed once the current message (which may be this window's own) is done.
void GtkBackend::close(std::string_view label) {
  Window* w = find(label);
  if (w == nullptr) return;
  gtk_widget_hide(w->window);
  // The idle source holds its own reference, released by g_object_unref, so the widget pointer
  // stays valid even if the window is destroyed in the meantime. Until the source runs, find()
  // still returns the hidden window.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(w->window), g_object_unref);
}

void GtkBackend::window_op(std::string_view label, WindowOp op) {
  Window* w = find(label);
  if (w == nullptr) return;
  GtkWindow* window = GTK_WINDOW(w->window);
  switch (op) {
    case WindowOp::minimize:
      gtk_window_iconify(window);
      break;
    case WindowOp::maximize:
      gtk_window_maximize(window);
      break;
    case WindowOp::unmaximize:
      gtk_window_unmaximize(window);
      break;
    case WindowOp::toggle_maximize:
      // Reads the state at this moment, so it also follows a change the user made through the
      // window manager.
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case WindowOp::start_dragging:
      // Without a recorded press there is nothing to drag from, and the request is ignored. The
      // coordinates lose their fraction: 812.6 becomes 812.
      if (w->press) {
        gtk_window_begin_move_drag(window, static_cast<gint>(w->press->button),
                                   static_cast<gint>(w->press->x_root),
                                   static_cast<gint>(w->press->y_root), w->press->time);
        // Used up: the window manager takes over the pointer and the view may never see the
        // release, so a later request could otherwise start from this old press.
        w->press.reset();
      }
      break;
  }
}

// GLib allows adding a source from any thread, and the callback runs in the main loop. The second
// callback frees the task when the source goes away, whether or not it ran.
void GtkBackend::post(std::function<void()> task) {
  struct Posted {
    std::shared_ptr<bool> alive;
    std::function<void()> task;
  };
  // This priority is higher than GLib's usual one for idle work, so tasks and answers do not wait
  // behind redrawing.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        // Read through the shared flag, since the backend itself may be gone by now.
        if (*posted->alive) posted->task();
        return G_SOURCE_REMOVE;
      },
      new Posted{alive_, std::move(task)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace

std::expected<std::unique_ptr<ShellBackend>, std::string> create_backend(
    std::string_view app_identifier) {
  // Unlike gtk_init(), this returns on failure instead of ending the program, so the caller gets a
  // message: "cannot open display :1" when DISPLAY is ":1", without a name when it is unset or
  // empty.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(display != nullptr && *display != '\0'
                               ? "cannot open display " + std::string(display)
                               : std::string("cannot open display"));
  }
  const std::string folder(app_identifier);
  // Website data and cache go to a folder named after the identifier in the user's own data and
  // cache directories, so they persist between runs.
  GlibText data(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
  GlibText cache(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
  ObjectRef<WebKitWebsiteDataManager> profile(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  // The context takes its own reference to the profile, so the local one may end with this
  // function.
  ObjectRef<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(profile.get()));
  return std::make_unique<GtkBackend>(std::move(context));
}

}  // namespace penrift::shell::gtk
