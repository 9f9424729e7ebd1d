#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/) and runs each one for a
# while, seeded with the project's own files. Any crash, hang, leak or
# sanitizer report stops the run with an error; the input that caused it is
# kept in build-fuzz/fuzz/found/TARGET/.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET [LIBFUZZER_OPTION ...]]
#   scripts/fuzz.sh                  20 seconds each, as CI runs them
#   scripts/fuzz.sh 3600 -fork=8     an hour each, on eight cores
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift $(($# > 0 ? 1 : 0))
build=build-fuzz
out=$build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSAROLL_BUILD_FUZZ=ON -DTESSAROLL_BUILD_TESTS=OFF
cmake --build "$build" --target fuzz -j "$(nproc)"

# The seeds are laid out afresh each time; what the fuzzers find stays in
# corpus/ for the next run on this machine.
seed_folder() {
  local target=$1
  rm -rf "$out/seeds/$target"
  mkdir -p "$out/seeds/$target"
  if [ -d "tests/fuzz-regressions/$target" ]; then
    find "tests/fuzz-regressions/$target" -type f -exec cp {} "$out/seeds/$target/" \;
  fi
}
seed_folder marker_walk
cp tests/fixtures/*.jpg "$out/seeds/marker_walk/"
python3 tests/hostile/make_hostile.py "$out/seeds/marker_walk"
rm "$out/seeds/marker_walk/hostile.tsv"
seed_folder language_file
cp data/language.dat "$out/seeds/language_file/"

# The trace readers share their seeds: every reader gets the APP1, APP13,
# APP14, DQT and frame segments of the fixtures, whatever kind each is; the
# walk gets the fixtures and the hostile files whole as well.
trace_targets=(exif_traces image_resource_traces xmp_traces trace_reading structure_traces)
for target in "${trace_targets[@]}"; do
  seed_folder "$target"
  /usr/bin/python3 fuzz/make_trace_seeds.py "$out/seeds/$target" tests/fixtures/*.jpg
done
cp tests/fixtures/*.jpg "$out/seeds/trace_reading/"
/usr/bin/python3 tests/hostile/make_hostile.py "$out/seeds/trace_reading"
rm "$out/seeds/trace_reading/hostile.tsv"

# The thumbnail maker reads whole files: the fixtures and the hostile ones.
seed_folder report_thumbnail
cp tests/fixtures/*.jpg "$out/seeds/report_thumbnail/"
python3 tests/hostile/make_hostile.py "$out/seeds/report_thumbnail"
rm "$out/seeds/report_thumbnail/hostile.tsv"

# The look at the pixels reads whole files too, and wants real thumbnails:
# the small camera files given thumbnails of their own pixels.
seed_folder thumbnail_check
cp tests/fixtures/*.jpg "$out/seeds/thumbnail_check/"
python3 tests/hostile/make_hostile.py "$out/seeds/thumbnail_check"
rm "$out/seeds/thumbnail_check/hostile.tsv"
bash tests/edited/make_thumbnails.sh "$out/made" tests/fixtures
cp "$out/made/nikon.jpg" "$out/made/gps.jpg" "$out/seeds/thumbnail_check/"

# The preview's decoder: the fixtures, the hostile files and small pictures
# stored in the ways encoders store them.
seed_folder preview_decoding
cp tests/fixtures/*.jpg "$out/seeds/preview_decoding/"
python3 tests/hostile/make_hostile.py "$out/seeds/preview_decoding"
rm "$out/seeds/preview_decoding/hostile.tsv"
bash tests/edited/make_previews.sh "$out/made-previews"
find "$out/made-previews" -name '*.jpg' -size -16k -exec cp {} "$out/seeds/preview_decoding/" \;

run() {
  local target=$1
  shift
  mkdir -p "$out/corpus/$target" "$out/found/$target"
  local log="$out/$target.log"
  echo "== fuzzing $target for $seconds s (log: $log)"
  # The fuzzer's running commentary goes to its log; its final figures and,
  # on a failure, the report are shown.
  if ! "$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -dict="fuzz/$target.dict" -artifact_prefix="$out/found/$target/" "$@" \
    "$out/corpus/$target" "$out/seeds/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzzing $target failed; the input is in $out/found/$target/." >&2
    echo "Name it for its fault and add it to tests/fuzz-regressions/$target/." >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
}
targets=(marker_walk language_file "${trace_targets[@]}" report_thumbnail thumbnail_check
  preview_decoding)
# Small inputs keep the walk fast; every guard of the walk shows within them.
run marker_walk -max_len=8192 "$@"
run language_file "$@"
# A segment holds at most 64 KiB; the seeds' XMP packets fit in 16.
run exif_traces -max_len=8192 "$@"
run image_resource_traces -max_len=8192 "$@"
run xmp_traces -max_len=16384 "$@"
run trace_reading -max_len=16384 "$@"
run structure_traces -max_len=8192 "$@"
# Small pictures decode quickly; the guards on a frame's size need only its
# header to claim it.
run report_thumbnail -max_len=16384 "$@"
run thumbnail_check -max_len=16384 "$@"
run preview_decoding -max_len=16384 "$@"
echo "fuzz: ${#targets[@]} passed, 0 failed"
