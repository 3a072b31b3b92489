/* Starts a program and watches its windows from outside, through the X server: when its
   first window is mapped, when that window's page is painted (a pixel near its lower-left, larger
   window is mapped; then the process's peak corner shows the page's background colour RRGGBB), when
   a second, larger window is mapped; then the process's peak resident memory. Prints one JSON
   object; times in milliseconds since the start.

     watch_windows [--second] RRGGBB -- PROGRAM [ARGS...] */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Windows come and go while they are looked at; a vanished one is simply not a match. */
static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

static long window_pid(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True), type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (pid_atom != None &&
      XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != NULL && count == 1)
    pid = (long)*(unsigned long*)data;
  if (data) XFree(data);
  return pid;
}

/* The first viewable top-level window of `pid` other than `skip`, at least `min_width` wide. */
static Window find_window(Display* d, pid_t pid, Window skip, int min_width) {
  Window root_return, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (children[i] == skip || !XGetWindowAttributes(d, children[i], &a)) continue;
    if (a.map_state == IsViewable && a.width >= min_width && window_pid(d, children[i]) == pid)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

static unsigned long expected_colour;

static int near(unsigned a, unsigned b) {
  return a > b ? a - b <= 6 : b - a <= 6;
}

static int painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.height < 50) return 0;
  XImage* image = XGetImage(d, w, 12, a.height - 40, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  const unsigned long e = expected_colour;
  return near((p >> 16) & 0xFF, (e >> 16) & 0xFF) && near((p >> 8) & 0xFF, (e >> 8) & 0xFF) &&
         near(p & 0xFF, e & 0xFF);
}

static long peak_rss_kib(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  fclose(f);
  return kib;
}

int main(int argc, char** argv) {
  int second = 0, first_arg = 1;
  if (first_arg < argc && strcmp(argv[first_arg], "--second") == 0) second = 1, ++first_arg;
  if (first_arg < argc) expected_colour = strtoul(argv[first_arg++], NULL, 16);
  if (first_arg < argc && strcmp(argv[first_arg], "--") == 0) ++first_arg;
  if (first_arg >= argc) {
    fprintf(stderr, "usage: watch_windows [--second] RRGGBB -- PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "watch_windows: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    /* Only this program's own line goes to standard output. */
    freopen("/dev/null", "w", stdout);
    execvp(argv[first_arg], argv + first_arg);
    _exit(127);
  }
  double mapped = -1, paint = -1, second_mapped = -1;
  Window first = 0, other = 0;
  /* One question at a time, so that watching loads the X server no more for the program
     than for the floor. */
  while (now_ms() - start < 20000) {
    if (!first) {
      if ((first = find_window(d, pid, 0, 1))) mapped = now_ms() - start;
    } else if (paint < 0) {
      if (painted(d, first)) paint = now_ms() - start;
    } else if (second && !other) {
      if ((other = find_window(d, pid, first, 600))) second_mapped = now_ms() - start;
    } else {
      break;
    }
    usleep(2000);
  }
  long rss = peak_rss_kib(pid);
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  printf(
      "{\"first_mapped_ms\": %.1f, \"first_painted_ms\": %.1f, \"second_mapped_ms\": %.1f, "
      "\"peak_rss_kib\": %ld}\n",
      mapped, paint, second_mapped, rss);
  XCloseDisplay(d);
  return paint >= 0 && (!second || other) ? 0 : 1;
}
