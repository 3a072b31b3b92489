// The session is the user's runtime folder ($XDG_RUNTIME_DIR, else GLib's fallback): a file
// lock there says an installer runs, and a Unix socket beside it takes the later starts' asks.
// Where that folder cannot hold them (not writable, or too long a path for a socket), both go
// to a folder of the user's own in the temporary folder. The kernel drops the lock with the
// process; a socket file left by a crash is replaced.

#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// waits a moment for it. The connect never waits: a first installer that is stopped (a
// debugger, a frozen session) accepts nothing, and once its backlog is full a blocking
// connect would wait for as long as it stays stopped.
void ask_to_come_to_front(const sockaddr_un& address) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    const int asker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (asker < 0) return;
    const bool asked =
        connect(asker, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS;
    close(asker);
    if (asked || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(50ms);
  }
}

// <temporary folder>/<identifier>-<uid>, made for this user alone; nothing when what is
// there is not a folder of this user's that only this user can enter.
std::optional<fs::path> own_temporary_folder(const std::string& name) {
  const fs::path folder = fs::path(g_get_tmp_dir()) / (name + "-" + std::to_string(getuid()));
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0)
    return std::nullopt;
  return folder;
}

struct Place {
  int lock;
  sockaddr_un address;
};

// The lock file opened in `folder`, with the socket's address beside it; nothing when the
// folder cannot hold both.
std::optional<Place> place_in(const fs::path& folder, const std::string& name) {
  const std::optional<sockaddr_un> address = socket_address(folder / (name + ".socket"));
  if (!address) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const int lock = open((folder / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return std::nullopt;
  return Place{lock, *address};
}

}  // namespace

std::optional<SingleInstance> claim_single_instance(std::string_view app_identifier) {
  const std::string name(app_identifier);
  std::optional<Place> place = place_in(g_get_user_runtime_dir(), name);
  if (!place) {
    if (const auto own = own_temporary_folder(name)) place = place_in(*own, name);
  }
  if (!place) return SingleInstance(nullptr);  // no claim to be had: start as the only one
  auto held = std::make_unique<SingleInstance::Held>();
  held->lock = place->lock;
  if (flock(held->lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return SingleInstance(nullptr);
    ask_to_come_to_front(place->address);
    return std::nullopt;
  }
  held->listener = listen_at(place->address);
  if (held->listener >= 0) held->watch = g_unix_fd_add(held->listener, G_IO_IN, on_ask, nullptr);
  return SingleInstance(std::move(held));
}

}  // namespace penrift::shell
