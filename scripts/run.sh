#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIRO_TESTS=OFF -DTAVIRO_BENCH=OFF
cmake --build build/release --target taviro
exec build/release/app/taviro "$@"
