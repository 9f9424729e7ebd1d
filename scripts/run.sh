#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window in the build folder,
# where the shipped language.dat lies beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAROLL_BUILD_TESTS=OFF
cmake --build build
cd build/app
exec ./tessaroll
