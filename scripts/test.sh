#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once as
# shipped, once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# where any report fails the run; then the tests that need no window and runs
# of the scanner under ThreadSanitizer, where any report fails the run too;
# then runs each fuzz target for a short while, where any crash, hang or
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAROLL_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSAROLL_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake --build build-sanitize -j "$jobs"
# intercept_tls_get_addr=0: this glibc's dynamic TLS blocks (Qt's plugins have
# some) can land where the leak checker takes them for an older layout, and its
# tracer then crashes after a test has passed; without the hook it scans them
# as ordinary memory.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" | tee build-sanitize/ctest.log

# The threads of the core and the scanner, under ThreadSanitizer.
scripts/thread-sanitizer.sh

scripts/fuzz.sh 20

# One closing line for both test runs together.
total() { grep -Eo 'tests failed out of [0-9]+' "$1" | grep -Eo '[0-9]+$'; }
ran=$(($(total build/ctest.log) + $(total build-sanitize/ctest.log)))
echo "tests: $ran passed, 0 failed"
