#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (the benchmarks once each in their quick form). Prints the wall and CPU
# times of the build and of the tests at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# CPU time of a step is the user and system time of every process it waited for, compilers and
# test programs included.
TIMEFORMAT='%R %U %S'
timed() {
    local out=$1; shift
    local status=0
    { time "$@" 2>&3 3>&-; } 3>&2 2>"$out" || status=$?
    return $status
}
times_dir=$(mktemp -d)
trap 'rm -rf "$times_dir"' EXIT
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVIRO_SANITIZE=ON -DTAVIRO_TESTS=ON -DTAVIRO_BENCH=ON
timed "$times_dir/build" cmake --build build/test
status=0
# An optimised build unwinds through other tables than the sanitizer build: the data library's
# tests, whose exceptions cross its functions' hot and cold parts, run in a Release build too;
# and so does the window's pump under a served step, where only a test build ends the process
# on a turn taken inside the step.
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIRO_TESTS=ON -DTAVIRO_BENCH=OFF >/dev/null
cmake --build build/rel --target vmx_data_tests vmx_uimodel_tests
(cd build/rel && QT_QPA_PLATFORM=offscreen TZ=UTC LC_ALL=C.UTF-8 tests/data/vmx_data_tests --gtest_brief=1) || status=$?
(cd build/rel && QT_QPA_PLATFORM=offscreen TZ=UTC LC_ALL=C.UTF-8 tests/uimodel/vmx_uimodel_tests --gtest_brief=1 \
    --gtest_filter='ServedStepPump*') || status=$?
(cd build/test && timed "$times_dir/tests" ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
summary() {
    read -r wall user sys <"$1"
    awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f s (wall), %.1f CPU-min", w, (u + s) / 60 }'
}
echo "test.sh: build $(summary "$times_dir/build"), tests $(summary "$times_dir/tests")"
exit $status
