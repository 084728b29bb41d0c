#!/usr/bin/env bash
# Builds the spreadsheet readers' and the text decoder's libFuzzer targets with clang (fuzzer + address sanitizer)
# in build-fuzz and runs each for the given number of seconds (default 60), seeded with the
# test workbooks. Not part of CI. Usage: scripts/fuzz.sh [SECONDS] [xlsx ods xls csv text]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
KINDS=${*:-xlsx ods xls csv text}
BUILD=build-fuzz
JOBS=${JOBS:-2}

cmake -S . -B "$BUILD" -DREK2_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer" >/dev/null
for kind in $KINDS; do
  cmake --build "$BUILD" --target "fuzz_$kind" -j"$JOBS"
done

for kind in $KINDS; do
  corpus="$BUILD/corpus/$kind"
  mkdir -p "$corpus" "$BUILD/crashes/$kind"
  if [ "$kind" = xls ]; then
    cp tests/data/*.xls "$corpus/"
  elif [ "$kind" = text ]; then
    # the .csv seeds and the same texts in the region's encodings
    cp fuzz/seeds/csv/* fuzz/seeds/text/* "$corpus/"
  else
    cp fuzz/seeds/"$kind"/* "$corpus/"
  fi
  echo "== fuzz_$kind for ${SECONDS_EACH}s"
  # -rss_limit_mb: the readers keep their memory bounded; a large allocation is a finding.
  ASAN_OPTIONS=detect_leaks=1:print_summary=0 "$BUILD/fuzz/fuzz_$kind" "$corpus" \
    -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$BUILD/crashes/$kind/" -print_final_stats=1 2>&1 | tee "$BUILD/fuzz_$kind.log" | \
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|Test unit written)|deadly signal|ERROR: libFuzzer" || true
  # Faults of the .xls library happen in the reader's child process and are contained.
  echo "contained faults in the child process: $(grep -c 'ERROR: AddressSanitizer' "$BUILD/fuzz_$kind.log" || true)"
  echo "crash files: $(find "$BUILD/crashes/$kind" -type f | wc -l)"
done
