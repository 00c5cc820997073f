#!/bin/bash
# Every state of the screenshot program in English, Korean and German, at the pictures'
# size and at the smallest the window allows, under its own X server: fails when a text
# is cut. The pictures go to a folder of their own, removed at the end.
#   check-text.sh <screenshots program>
set -u
program="$1"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
export QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_SCALE_FACTOR=1
status=0
for language in en ko de; do
  for size in "" "--size 540x470"; do
    # shellcheck disable=SC2086
    if ! xvfb-run -a -s "-screen 0 1280x1024x24" "$program" --language "$language" $size --check-text "$folder" \
         2> "$folder/log"; then
      grep -v '^wrote ' "$folder/log" >&2
      echo "cut texts in $language ${size:-at the default size}" >&2
      status=1
    fi
  done
done
exit $status
