#!/usr/bin/env bash
# Starts a copy of the program in a folder of its own, portable and with logging switched on by
# the ini file beside it, waits until the start-up sequence has run, asks it to stop with SIGTERM
# and checks that it shut down in order: exit code 0 and the log's first and last lines.
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/taviro"
printf '[Settings]\nPortable=1\n[Log]\nEnabled=1\nCached=0\n' > "$dir/taviro.ini"

HOME="$dir/no-home" QT_QPA_PLATFORM=offscreen "$dir/taviro" > "$dir/out.txt" 2>&1 &
pid=$!
log=""
for _ in $(seq 1 600); do
  log=$(ls "$dir"/Log/*.log 2>/dev/null | head -n 1 || true)
  if [ -n "$log" ] && grep -q ' dpr start ' "$log"; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended before its start-up was logged"; cat "$dir/out.txt"; exit 1
  fi
  sleep 0.1
done
[ -n "$log" ] || { echo "no log file in the program's folder"; ls -R "$dir"; exit 1; }

kill -TERM "$pid"
code=0
wait "$pid" || code=$?
cat "$dir/out.txt"
cat "$log"
[ "$code" -eq 0 ] || { echo "exit code $code"; exit 1; }
head -n 1 "$log" | grep -q ' main=True Program started '$'\r''$' || { echo "first line is not the start"; exit 1; }
# The subsystems' start-up (the settings object, say) may log before the program's own start.
start_line=$(grep -n ' main=True dpr start ' "$log" | head -n 1 | cut -d: -f1)
[ -n "$start_line" ] && [ "$start_line" -gt 1 ] || { echo "dpr start is not logged after the start"; exit 1; }
# The settings were saved beside the program, readable by their owner only.
[ "$(stat -c %a "$dir/Settings/Settings.json")" = 600 ] || { echo "no private settings file in the program's folder"; ls -R "$dir"; exit 1; }
tail -n 1 "$log" | grep -q ' main=True Program stopped '$'\r''$' || { echo "last line is not the stop"; exit 1; }
# Portable: nothing went to the (missing) home folder.
[ ! -e "$dir/no-home" ] || { echo "data were written outside the program's folder"; exit 1; }
