#!/usr/bin/env bash
# Benchmark 1 end to end: installs ExifTool from Debian's packages if it is
# missing (only this benchmark needs it, so scripts/install-deps.sh does not
# install it), builds the benchmarks in release mode, and runs the scanner
# against ExifTool and cat over a corpus of about 3 GB made on the first run
# in build-bench/bench/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh libimage-exiftool-perl
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSAROLL_BUILD_BENCH=ON -DTESSAROLL_BUILD_TESTS=OFF
cmake --build build-bench
exec build-bench/bench/bench_scan_corpus "$@"
