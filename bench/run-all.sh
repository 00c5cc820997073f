#!/usr/bin/env bash
# Runs every benchmark program of a build folder, one after another.
set -euo pipefail
build=${1:-build/release}
status=0
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    # A desktop of its own: X server, window manager, accessibility bus.
    x11_road_bench)
      for application in mousepad gedit firefox writer; do
        bash tests/native/x11/run-in-x11-session.sh --window-manager "$b" "$application" || status=1
      done ;;
    x11_*) bash tests/native/x11/run-in-x11-session.sh --window-manager "$b" || status=1 ;;
    # weston on a private X server, the accessibility bus, native Wayland clients.
    wayland_*) bash tests/native/wayland/run-in-wayland-session.sh "$b" || status=1 ;;
    # GNOME's compositor, headless, the accessibility bus, native Wayland clients.
    gnome_*) bash tests/native/wayland/run-in-wayland-session.sh --compositor=mutter "$b" || status=1 ;;
    *) "$b" || status=1 ;;
  esac
done
exit $status
