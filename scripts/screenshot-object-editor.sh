#!/bin/sh
# Takes a picture of a generated property dialog (two pages, a list of objects, the validation
# memo) under a virtual display: scripts/screenshot-object-editor.sh <build folder> [<out folder>]
set -eu
build=${1:-build/test}
out=${2:-$build/dialog-shots}
tool="$build/app/taviro_object_editor_shot"
[ -x "$tool" ] || { echo "build the taviro_object_editor_shot target first" >&2; exit 2; }
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out"
