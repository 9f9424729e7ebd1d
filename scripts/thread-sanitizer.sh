#!/usr/bin/env bash
# Builds the core, the scanner and tessaroll-report (no Qt) with
# ThreadSanitizer in build-thread/, runs the tests that need no window, then
# the scanner itself over a tree of files in every way its threads meet:
# several -j, the report, the JSON lines, -l, --deep, and --files-from fed slowly
# through a pipe with names that are missing and a list that cannot be read;
# then tessaroll-report's scan and thumbnail threads over the same tree. Any
# report fails the run, and so does a scan whose output differs from that of
# one thread.
# The window's tests stay out: they start programs through QProcess, whose
# fork ThreadSanitizer does not survive.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build-thread

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAROLL_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
cmake --build "$build" -j "$jobs" --target tessaroll-scan tessaroll-report tessaroll_core_tests

# exitcode: a report is an exit status no run gives otherwise.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$build/tests/tessaroll_core_tests"

scan="$build/app/tessaroll-scan"
work="$build/stress"
rm -rf "$work"
mkdir -p "$work"
# A tree like a user's: many small files in several folders, a few large ones
# read where the walk lands, names with spaces and control bytes.
python3 - "$work/tree" tests/fixtures <<'EOF'
import os, sys
root, fixtures = sys.argv[1], sys.argv[2]
pictures = [open(os.path.join(fixtures, name), 'rb').read()
            for name in sorted(os.listdir(fixtures)) if name.endswith('.jpg')]
pad = b'\xff\xef\xff\xff' + b'\0' * 0xFFFD
for folder in range(12):
    path = os.path.join(root, 'folder %d' % folder, 'inner')
    os.makedirs(path)
    for number in range(60):
        picture = pictures[number % len(pictures)]
        if number % 29 == 3:
            picture = picture[:2] + pad * 3 + picture[2:]
        name = 'picture\x1b%d.jpg' % number if number == 17 else 'picture %d.jpg' % number
        with open(os.path.join(root if number % 2 else path, 'f%d-' % folder + name), 'wb') as out:
            out.write(picture)
EOF
captions=(--captions "$build/app/language.dat")

run() {
  local name=$1
  shift
  local status=0
  "$scan" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if [ "$status" -eq 66 ] || grep -q "ThreadSanitizer" "$work/$name.err"; then
    cat "$work/$name.err" >&2
    echo "thread-sanitizer: a report in: tessaroll-scan $*" >&2
    exit 1
  fi
}

for kind in text json list; do
  case $kind in
    text) options=("${captions[@]}") ;;
    json) options=(--json) ;;
    list) options=(-l) ;;
  esac
  for j in 1 2 4 15; do
    run "$kind-j$j" -j "$j" "${options[@]}" "$work/tree"
    if ! cmp -s "$work/$kind-j1.out" "$work/$kind-j$j.out"; then
      echo "thread-sanitizer: -j $j wrote other results than -j 1 ($kind)" >&2
      exit 1
    fi
  done
done

# The look at the pixels: many threads share one budget of decode memory,
# over camera-like files with thumbnails of their own pixels, their edits and
# files that cannot be decoded.
bash tests/edited/make_thumbnails.sh "$work/made" tests/fixtures >/dev/null
for copy in 1 2 3 4; do
  mkdir -p "$work/pixels/$copy"
  cp "$work/made/"*.jpg "$work/pixels/$copy/"
done
for j in 1 4 15; do
  run "deep-j$j" -j "$j" --deep --json "$work/pixels"
  if ! cmp -s "$work/deep-j1.out" "$work/deep-j$j.out"; then
    echo "thread-sanitizer: -j $j wrote other results than -j 1 (--deep)" >&2
    exit 1
  fi
done
grep -q '"thumbnail-mismatch"' "$work/deep-j1.out"

# Names trickle in as find would give them, among names that are not there,
# followed by a list that cannot be read, while the results are written.
find "$work/tree" -name '*.jpg' | sort | awk '{ print; if (NR % 7 == 0) print "missing-" NR ".jpg" }' \
  >"$work/list"
mkdir "$work/a folder"
for j in 2 15; do
  while IFS= read -r line; do
    printf '%s\n' "$line"
    sleep 0.001
  done <"$work/list" | run "slow-pipe-j$j" -j "$j" --json --files-from - --files-from "$work/a folder"
done
# The page's scan runs on a thread of its own and hands its lines to the
# thumbnail threads.
for j in 1 4 15; do
  status=0
  "$build/app/tessaroll-report" -j "$j" -o "$work/page-j$j.html" "$work/tree" \
    2>"$work/page-j$j.err" || status=$?
  if [ "$status" -ne 0 ] || grep -q "ThreadSanitizer" "$work/page-j$j.err"; then
    cat "$work/page-j$j.err" >&2
    echo "thread-sanitizer: tessaroll-report -j $j ended with status $status" >&2
    exit 1
  fi
done
echo "thread-sanitizer: no report"
