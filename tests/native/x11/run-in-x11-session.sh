#!/usr/bin/env bash
# Runs a program in a desktop session of its own: a session bus (dbus-run-session), an X
# server (Xvfb, display chosen by the server through -displayfd) and the accessibility
# bus with its registry. The program runs on Qt's xcb platform. A missing tool fails
# the run: these tests never skip. With --window-manager, openbox manages the windows
# (it keeps _NET_ACTIVE_WINDOW, as the desktops users run do). Every process the run
# starts, and what those start, ends with the run.
#   run-in-x11-session.sh [--window-manager] PROGRAM [ARGS...]
set -euo pipefail

launcher=/usr/libexec/at-spi-bus-launcher
window_manager=""
if [ "${1:-}" = "--window-manager" ]; then
  window_manager=openbox
  shift
fi

if [ -z "${INKFOLD_IN_X11_SESSION:-}" ]; then
  for tool in Xvfb dbus-run-session dbus-send $window_manager ${window_manager:+xprop}; do
    if ! command -v "$tool" >/dev/null; then
      echo "run-in-x11-session: $tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  if [ ! -x "$launcher" ]; then
    echo "run-in-x11-session: $launcher is missing (package at-spi2-core)" >&2
    exit 1
  fi
  export INKFOLD_IN_X11_SESSION=1
  # The session's services (a wallet daemon a test's application asks for) inherit the
  # bus's environment: not the caller's platform (offscreen would outlive the display).
  unset QT_QPA_PLATFORM
  # A process group of its own, ended whole with the run: whatever the session started
  # and did not end (services of its bus) goes with it, and holds no output open.
  setsid dbus-run-session -- bash "$0" ${window_manager:+--window-manager} "$@" &
  leader=$!
  end_group() { kill -TERM -- "-$leader" 2>/dev/null || true; }
  trap 'end_group; exit 143' TERM INT
  status=0
  wait "$leader" || status=$?
  end_group
  for _ in $(seq 1 50); do
    kill -0 -- "-$leader" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$leader" 2>/dev/null || true
  exit "$status"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The server writes its display number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
  if grep -q . "$work/display" 2>/dev/null && [ "$(tail -c1 "$work/display" | od -An -c | tr -d ' ')" = '\n' ]; then
    break
  fi
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "run-in-x11-session: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
display=$(head -n1 "$work/display")
if [ -z "$display" ]; then
  echo "run-in-x11-session: Xvfb gave no display within 10 s" >&2
  exit 1
fi
export DISPLAY=":$display"

if [ -n "$window_manager" ]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  # Managing once it names itself on the root window.
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "run-in-x11-session: openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

# The accessibility bus, before any application starts: Qt applications look for it
# only when they start.
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
# Asked without starting a second launcher through bus activation.
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 200); do
  a11y_bus_up && break
  sleep 0.05
done
if ! a11y_bus_up; then
  echo "run-in-x11-session: the accessibility bus did not start:" >&2
  cat "$work/launcher.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON WAYLAND_DISPLAY
# Services the bus starts from now on show on this display.
dbus-update-activation-environment DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR >/dev/null 2>&1 || true
status=0
"$@" || status=$?
exit "$status"
