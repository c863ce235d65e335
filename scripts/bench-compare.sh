#!/usr/bin/env bash
# Runs benchmarks of this tree and of another commit alternately, so that a change in speed
# shows within one run on a busy machine: both are measured under the same load.
#
#   scripts/bench-compare.sh [-r ROUNDS] [-j JOBS] [-a 'ARGS'] [-f REGEX] [-n] COMMIT BENCH...
#
# BENCH names a benchmark program, with or without its bench_ prefix (script_check or
# bench_script_check). This tree's benchmarks are built in build/rel; COMMIT's are built from a
# git worktree in build/compare/<hash>/src into its build/rel (Release, through the
# compiler cache, so files both commits share are not compiled again). -r rounds (3), -j build
# jobs (3), -a arguments for every benchmark program (e.g. '--quick'), -f only the figures whose
# name matches REGEX, -n skip the builds. Each round runs every program of both builds, the
# first build alternating from round to round. Prints each figure of each round: this tree's
# value and ratio to its own reference, COMMIT's, and value here / value there.
set -euo pipefail

rounds=3 jobs=3 args="" filter="" build=1
while getopts "r:j:a:f:n" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    a) args=$OPTARG ;;
    f) filter=$OPTARG ;;
    n) build=0 ;;
    *) sed -n '4,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  sed -n '4,15p' "$0" >&2
  exit 2
fi
commit=$1
shift
targets=()
for b in "$@"; do
  targets+=("bench_${b#bench_}")
done

root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
sha=$(git -C "$root" rev-parse --verify "$commit^{commit}")
here="$root/build/rel"
there_src="$root/build/compare/${sha:0:12}/src"
# Inside the source folder as build/rel is here: the compiler cache serves a tree whose build
# folder stands at the same place relative to it.
there="$there_src/build/rel"

configure() { # source folder, build folder
  [ -f "$2/build.ninja" ] && return
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIRO_TESTS=OFF -DTAVIRO_BENCH=ON \
    -DTAVIRO_SQLCIPHER_LIBRARY="$root/build/sqlcipher/libsqlcipher.so" >/dev/null
}

if [ $build = 1 ]; then
  if [ ! -e "$there_src/.git" ]; then
    mkdir -p "$(dirname "$there_src")"
    git -C "$root" worktree add --detach "$there_src" "$sha" >/dev/null
  fi
  configure "$root" "$here"
  configure "$there_src" "$there"
  echo "building ${targets[*]} here (build/rel) and at ${sha:0:12} (${there#"$root"/})" >&2
  cmake --build "$here" -j "$jobs" --target "${targets[@]}" >/dev/null
  cmake --build "$there" -j "$jobs" --target "${targets[@]}" >/dev/null
fi

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

run() { # tag, build folder, round
  local t
  for t in "${targets[@]}"; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$2/bench/$t" $args 2>/dev/null | sed -n "s/^BENCH /$1 $3 /p" >>"$out" || \
      echo "$1 $3 $t FAILED value=nan unit=- ref=nan ratio=nan goal=-" >>"$out"
  done
}

for ((r = 1; r <= rounds; ++r)); do
  if ((r % 2)); then
    run here "$here" "$r"
    run there "$there" "$r"
  else
    run there "$there" "$r"
    run here "$here" "$r"
  fi
done

awk -v sha="${sha:0:12}" -v filter="$filter" '
  function field(key,   i) {
    for (i = 4; i <= NF; ++i)
      if (index($i, key "=") == 1)
        return substr($i, length(key) + 2)
    return ""
  }
  filter != "" && $3 !~ filter { next }
  {
    key = $3 SUBSEP $2
    value[$1, key] = field("value"); ratio[$1, key] = field("ratio")
    unit[$3] = field("unit"); goal[$3] = field("goal")
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
  }
  END {
    printf "%-36s %5s %12s %8s %12s %8s %9s\n", "figure (unit, goal)", "round", "here", "ratio", sha, "ratio", "here/there"
    for (i = 1; i <= n; ++i) {
      split(order[i], k, SUBSEP)
      h = value["here", order[i]]; t = value["there", order[i]]
      q = (t != "" && t + 0 != 0 && h != "") ? sprintf("%.3f", h / t) : "-"
      printf "%-36s %5s %12s %8s %12s %8s %9s\n", k[1] " (" unit[k[1]] ", " goal[k[1]] ")", k[2],
             h == "" ? "-" : h, ratio["here", order[i]] == "" ? "-" : ratio["here", order[i]],
             t == "" ? "-" : t, ratio["there", order[i]] == "" ? "-" : ratio["there", order[i]], q
    }
  }' <(sort -s -k3,3 "$out")
