// The session is the user's runtime folder ($XDG_RUNTIME_DIR, else GLib's fallback): a file
// lock there says an installer runs, and a Unix socket beside it takes the later starts' asks.
// The kernel drops the lock with the process; a socket file left by a crash is replaced.

#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace penrift::shell {
namespace fs = std::filesystem;

struct SingleInstance::Held {
  int lock = -1;
  int listener = -1;
  guint watch = 0;

  ~Held() {
    if (watch != 0) g_source_remove(watch);
    if (listener >= 0) close(listener);
    if (lock >= 0) close(lock);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Held> held) : held_(std::move(held)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

namespace {

// The visible window (the splash, or the main window after the hand-over), restored if it was
// minimised, raised and given the focus.
void bring_to_front() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each != nullptr; each = each->next) {
    GtkWindow* window = GTK_WINDOW(each->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window))) {
      gtk_window_present(window);
      break;
    }
  }
  g_list_free(windows);
}

// Each connection is one ask; it carries nothing else.
gboolean on_ask(gint listener, GIOCondition, gpointer) {
  const int asker = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (asker >= 0) {
    close(asker);
    bring_to_front();
  }
  return G_SOURCE_CONTINUE;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

int listen_at(const sockaddr_un& address) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return -1;
  unlink(address.sun_path);  // left by an installer that crashed; the lock is ours now
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

// The first installer binds its socket just after it takes the lock: a start in between
// waits a moment for it.
void ask_to_come_to_front(const sockaddr_un& address) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    const int asker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (asker < 0) return;
    const bool asked =
        connect(asker, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(asker);
    if (asked || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

std::optional<SingleInstance> claim_single_instance(std::string_view app_identifier) {
  const fs::path folder = g_get_user_runtime_dir();
  const std::string name(app_identifier);
  auto held = std::make_unique<SingleInstance::Held>();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  held->lock = open((folder / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held->lock < 0) return SingleInstance(nullptr);
  const std::optional<sockaddr_un> address = socket_address(folder / (name + ".socket"));
  if (flock(held->lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return SingleInstance(nullptr);
    if (address) ask_to_come_to_front(*address);
    return std::nullopt;
  }
  if (address) held->listener = listen_at(*address);
  if (held->listener >= 0) held->watch = g_unix_fd_add(held->listener, G_IO_IN, on_ask, nullptr);
  return SingleInstance(std::move(held));
}

}  // namespace penrift::shell
