#!/usr/bin/env bash
# Benchmark 1 end to end: installs ExifTool and GNU time from Debian's
# packages if they are missing (only this benchmark needs them, so
# scripts/install-deps.sh does not install them), builds the benchmarks in
# release mode, and runs the scanner against ExifTool, a reference walk and
# cat over the corpora it makes on the first run in build-bench/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh libimage-exiftool-perl time
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSAROLL_BUILD_BENCH=ON -DTESSAROLL_BUILD_TESTS=OFF
cmake --build build-bench
exec build-bench/bench/bench_scan_corpus "$@"
