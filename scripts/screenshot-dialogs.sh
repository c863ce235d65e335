#!/bin/sh
# Takes pictures of the message, password and field-selection dialogs in the light and the dark
# palette under a virtual display: scripts/screenshot-dialogs.sh <build folder> [<out folder>]
set -eu
build=${1:-build/test}
out=${2:-$build/dialog-shots}
tool="$build/app/taviro_dialog_shots"
[ -x "$tool" ] || { echo "build the taviro_dialog_shots target first" >&2; exit 2; }
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out" --dark
