#!/usr/bin/env bash
# Runs a program in a Wayland desktop session of its own: a process group that ends with
# the run (whatever the session starts, D-Bus activated services included), a session bus
# (dbus-run-session), a compositor, and the accessibility bus with its registry. The
# program and the applications it starts are pure Wayland clients (no DISPLAY; Qt on its
# wayland platform, GTK on its wayland backend). A missing tool fails the run: these tests
# never skip.
#   run-in-wayland-session.sh [--compositor=weston|mutter|kwin] PROGRAM [ARGS...]
# weston (the default): weston's headless backend has no seat, so no window would ever
# become active: it runs on its x11 backend inside a private Xvfb that only it sees.
# mutter: GNOME's compositor, headless with a virtual monitor; windows become active once
# an input device exists, which the program makes through mutter's remote-desktop
# interface on the session bus. kwin: KDE's compositor on its virtual backend.
set -euo pipefail

launcher=/usr/libexec/at-spi-bus-launcher
compositor=weston
case "${1:-}" in
--compositor=*)
  compositor=${1#--compositor=}
  shift
  ;;
esac
case "$compositor" in
weston) tools="Xvfb weston" ;;
mutter) tools="mutter" ;;
kwin) tools="kwin_wayland" ;;
*)
  echo "run-in-wayland-session: no compositor $compositor (weston, mutter or kwin)" >&2
  exit 1
  ;;
esac

case "${INKFOLD_WAYLAND_STAGE:-}" in
"")
  for tool in $tools dbus-run-session dbus-send setsid pgrep; do
    if ! command -v "$tool" >/dev/null; then
      echo "run-in-wayland-session: $tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  if [ ! -x "$launcher" ]; then
    echo "run-in-wayland-session: $launcher is missing (package at-spi2-core)" >&2
    exit 1
  fi
  if [ ! -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] \
     && ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
    echo "run-in-wayland-session: Qt's wayland platform is missing (package qt6-wayland)" >&2
    exit 1
  fi
  export INKFOLD_WAYLAND_STAGE=group
  exec setsid --wait bash "$0" --compositor="$compositor" "$@"
  ;;
group)
  # The leader of a process group of its own: at the end every process still in it goes.
  end_group() {
    trap '' TERM
    kill -TERM -- "-$$" 2>/dev/null || true
    for _ in $(seq 1 40); do
      [ -z "$(pgrep -g "$$" | grep -vx "$$" || true)" ] && break
      sleep 0.05
    done
    for pid in $(pgrep -g "$$" || true); do
      [ "$pid" != "$$" ] && kill -KILL "$pid" 2>/dev/null || true
    done
  }
  trap end_group EXIT
  export INKFOLD_WAYLAND_STAGE=session
  status=0
  dbus-run-session -- bash "$0" --compositor="$compositor" "$@" || status=$?
  exit "$status"
  ;;
esac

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
unset WAYLAND_DISPLAY DISPLAY QT_LINUX_ACCESSIBILITY_ALWAYS_ON

socket=wayland-inkfold
start_weston() {
  # The X server that only weston draws on: its display goes to weston alone.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 1 200); do
    if grep -q . "$work/display" 2>/dev/null && [ "$(tail -c1 "$work/display" | od -An -c | tr -d ' ')" = '\n' ]; then
      break
    fi
    if ! kill -0 "${pids[0]}" 2>/dev/null; then
      echo "run-in-wayland-session: Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  display=$(head -n1 "$work/display")
  if [ -z "$display" ]; then
    echo "run-in-wayland-session: Xvfb gave no display within 10 s" >&2
    exit 1
  fi

  DISPLAY=":$display" weston --backend=x11-backend.so --use-pixman --shell=desktop-shell.so \
    --socket="$socket" --idle-time=0 --width=1280 --height=1000 --no-config >"$work/weston.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 400); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
    echo "run-in-wayland-session: weston did not start:" >&2
    cat "$work/weston.log" >&2
    exit 1
  fi
}

# Waits for the compositor's socket; its log when it does not come.
wait_for_socket() {
  for _ in $(seq 1 400); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "run-in-wayland-session: $compositor did not start:" >&2
  cat "$work/$compositor.log" >&2
  exit 1
}

case "$compositor" in
weston) start_weston ;;
mutter)
  mutter --wayland --headless --no-x11 --virtual-monitor 1280x1024 --wayland-display="$socket" \
    >"$work/mutter.log" 2>&1 &
  pids+=($!)
  wait_for_socket
  ;;
kwin)
  # Debian's binary carries a file capability (cap_sys_resource) that a container may not
  # grant, and then it cannot be run at all; a copy carries none.
  cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
  "$work/kwin_wayland" --virtual --width 1280 --height 1024 --socket "$socket" --no-lockscreen \
    --no-global-shortcuts >"$work/kwin.log" 2>&1 &
  pids+=($!)
  wait_for_socket
  ;;
esac
export WAYLAND_DISPLAY="$socket"

# The accessibility bus, before any application starts: applications look for it only
# when they start.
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
  echo "run-in-wayland-session: the accessibility bus did not start:" >&2
  cat "$work/launcher.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland
# The sanitizer build's leak check passes over what Qt's wayland platform leaves behind.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export INKFOLD_WESTON_LOG="$work/weston.log" INKFOLD_COMPOSITOR="$compositor"
status=0
"$@" || status=$?
exit "$status"
