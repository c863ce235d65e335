#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (the benchmarks once each in their quick form).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVIRO_SANITIZE=ON -DTAVIRO_TESTS=ON -DTAVIRO_BENCH=ON
cmake --build build/test
cd build/test
ctest --output-on-failure -j "$(nproc)" "$@"
