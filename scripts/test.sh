#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (the benchmarks once each in their quick form). Prints the wall times of
# the build and of the tests at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
start=$SECONDS
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVIRO_SANITIZE=ON -DTAVIRO_TESTS=ON -DTAVIRO_BENCH=ON
cmake --build build/test
built=$SECONDS
status=0
(cd build/test && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
echo "test.sh: build $((built - start)) s, tests $((SECONDS - built)) s (wall)"
exit $status
