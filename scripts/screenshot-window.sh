#!/bin/sh
# Takes pictures of the about box, the start-up splash, the memo message window, the schema tree
# and the program's window over a generated sample database (tables, a view, an index, a
# trigger, an FTS5 table and an attached database), with the tree expanded, on its database, data
# and SQL tabs (the SQL tab also after Stop of a long statement), the field-mapping dialog over a
# paste into the data tab's grid, on its design tab
# (the table designer and the change script of an edit, and a view stored with CR LF line ends
# shown unedited with the window unlocked), on its log, schema and SQL builder tabs,
# on its extensions tab with extensions of the test tree loaded, the set-cells prompt and the
# column choice over the data tab, the data tab of an artist table keyed by a table-level
# PRIMARY KEY with a new row posted and its id assigned, the Options dialog, and the
# data-transfer wizard's welcome, options and objects pages with its progress and finish pages
# after a real export, and the Object menu opened after two clicks in the tree (orders, then
# customers), in the light and the dark palette under a virtual display:
# scripts/screenshot-window.sh <build folder> [<out folder>]
set -eu
build=${1:-build/test}
out=${2:-$build/window-shots}
tool="$build/app/taviro_window_shots"
[ -x "$tool" ] || { echo "build the taviro_window_shots target first" >&2; exit 2; }
# The extensions tab shows extensions the test tree builds.
[ -f "$build/tests/data/taviro_test_extension.so" ] && [ -f "$build/tests/support/extensions/answer.so" ] ||
  { echo "build the taviro_test_extension and taviro_tiny_extensions targets first" >&2; exit 2; }
export TAVIRO_SHOT_BUILD="$(cd "$build" && pwd)"
export ASAN_OPTIONS=detect_leaks=0
# The settings the program writes stay in a scratch home, not the user's.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out"
xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out" --dark
