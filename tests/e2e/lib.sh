# Helpers of the end-to-end layer: an Xvfb server of its own, the program started with a home
# of its own, its windows as X sees them, and checks that print TAP lines, "ok - name" or "not ok - name".
# Sourced by run.sh and by every *_test.sh.

e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_PROGRAM=${E2E_PROGRAM:-$e2e_root/build/bin/penrift-installer}
E2E_SHOTS=${E2E_SHOTS:-$e2e_root/build/e2e}

e2e_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Starts Xvfb on a free display and exports DISPLAY; E2E_XVFB_PID is its process. -noreset:
# otherwise the server resets whenever its last client leaves (a one-shot xprop, say), and a
# program connecting at that moment has its connection closed and "cannot open display".
e2e_start_xvfb() {
  local file number
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$file" 2>/dev/null &
  E2E_XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$file" ] && break
    sleep 0.05
  done
  number=$(tr -dc '0-9' <"$file")
  rm -f "$file"
  if [ -z "$number" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null
    return 1
  fi
  export DISPLAY=":$number"
}

e2e_stop_xvfb() {
  kill "$E2E_XVFB_PID" 2>/dev/null
  wait "$E2E_XVFB_PID" 2>/dev/null
}

# Starts the program with its own home, configuration folders and session, so that nothing
# touches the user's, and with a proxy on a closed local port, so that the main page's update
# check stays on this machine. E2E_PID is the process; its standard error goes to
# $E2E_HOME/stderr.
e2e_start_program() {
  E2E_HOME=$(mktemp -d)
  mkdir -m 700 "$E2E_HOME/run"
  HOME=$E2E_HOME XDG_CONFIG_HOME=$E2E_HOME/config XDG_DATA_HOME=$E2E_HOME/data \
    XDG_CACHE_HOME=$E2E_HOME/cache XDG_STATE_HOME=$E2E_HOME/state XDG_RUNTIME_DIR=$E2E_HOME/run \
    https_proxy=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 \
    "$E2E_PROGRAM" 2>"$E2E_HOME/stderr" &
  E2E_PID=$!
}

# Waits up to TIMEOUT seconds for the program to end and sets E2E_STATUS to its exit status
# (124 when it had to be killed). Not in a subshell: only this shell can wait for its child.
e2e_wait_exit() {
  local timeout=$1 end
  end=$(($(e2e_now_ms) + timeout * 1000))
  while kill -0 "$E2E_PID" 2>/dev/null; do
    if [ "$(e2e_now_ms)" -ge "$end" ]; then
      kill -9 "$E2E_PID" 2>/dev/null
      wait "$E2E_PID" 2>/dev/null
      E2E_STATUS=124
      return
    fi
    sleep 0.05
  done
  E2E_STATUS=0
  wait "$E2E_PID" || E2E_STATUS=$?
}

# Ends what a test started; for a trap on EXIT.
e2e_cleanup() {
  if [ -n "${E2E_PID:-}" ] && kill -0 "$E2E_PID" 2>/dev/null; then
    kill -9 "$E2E_PID" 2>/dev/null
    wait "$E2E_PID" 2>/dev/null
  fi
  # The web view's helper processes end on their own just after the program, and may still
  # be writing their caches for a moment.
  if [ -n "${E2E_HOME:-}" ]; then
    for _ in $(seq 40); do
      rm -rf "$E2E_HOME" 2>/dev/null && break
      sleep 0.05
    done
  fi
}

# The program's top-level window with this role (the shell sets it to the window's label).
e2e_window() {
  local id
  for id in $(xdotool search --pid "$E2E_PID" 2>/dev/null); do
    if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -qF "= \"$1\""; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

e2e_mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# The window with this role, when it is mapped.
e2e_mapped_window() {
  local id
  id=$(e2e_window "$1") && e2e_mapped "$id" && echo "$id"
}

# "X Y WIDTH HEIGHT" of a window, and "WIDTH HEIGHT" of the screen.
e2e_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}
e2e_screen() { xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}'; }

e2e_centred() {
  local x y w h sw sh
  read -r x y w h < <(e2e_geometry "$1")
  read -r sw sh < <(e2e_screen)
  [ $(((sw - w) / 2 - x)) -ge -1 ] && [ $(((sw - w) / 2 - x)) -le 1 ] &&
    [ $(((sh - h) / 2 - y)) -ge -1 ] && [ $(((sh - h) / 2 - y)) -le 1 ]
}

e2e_wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
e2e_size_hints() { xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null; }

# Runs the command until it succeeds (printing its output) or TIMEOUT seconds pass.
e2e_wait_for() {
  local timeout=$1 end
  shift
  end=$(($(e2e_now_ms) + timeout * 1000))
  until "$@"; do
    [ "$(e2e_now_ms)" -ge "$end" ] && return 1
    sleep 0.05
  done
}

# What a window manager does when the user closes a window.
e2e_close() { python3 "$e2e_root/tests/e2e/wm_close.py" "$1"; }

# Whether the window shows more than one flat colour yet (the web view has painted its page).
e2e_painted() {
  local x y w h spread
  read -r x y w h < <(e2e_geometry "$1")
  spread=$(import -window root -crop "${w}x${h}+${x}+${y}" png:- 2>/dev/null |
    convert - -format '%[fx:standard_deviation]' info: 2>/dev/null)
  awk -v s="${spread:-0}" 'BEGIN {exit !(s > 0.01)}'
}

e2e_screenshot() {
  mkdir -p "$E2E_SHOTS"
  import -window root "$E2E_SHOTS/$1"
}

e2e_check() {
  local name=$1
  shift
  if "$@"; then echo "ok - $name"; else echo "not ok - $name"; fi
}

e2e_check_eq() {
  if [ "$2" = "$3" ]; then
    echo "ok - $1"
  else
    echo "not ok - $1: got '$2', expected '$3'"
  fi
}
