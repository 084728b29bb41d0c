#!/usr/bin/env bash
# Builds the widget-free libraries, rek2cli and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan (or $REK2_SANITIZE_DIR) and runs those tests on
# SQLite and on a throw-away PostgreSQL server. A read past a buffer, a use after free or
# undefined arithmetic stops the test that met it. Leaks are not reported: Qt and the
# database client keep process-long allocations that are no fault of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${REK2_SANITIZE_DIR:-build-asan}"
tests=(tst_formats tst_texthelpers tst_safefile tst_sheets tst_session tst_dialect tst_recordrules
       tst_xmlmodel tst_xmlgeneration tst_check tst_collection tst_history tst_import tst_parameters
       tst_startup tst_filing tst_cli tst_audit tst_connection)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREK2_SANITIZE=ON -DREK2_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target rek2cli "${tests[@]}"
source scripts/throwaway-pg.sh
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 1800 -R "$regex"

# The readers and the text decoder fed with mutations of the test workbooks and texts for a
# short while (REK2_FUZZ_SECONDS each); a sanitizer finding or a broken property stops CI and
# leaves the input under $build/fuzz-crashes.
fuzz_seconds="${REK2_FUZZ_SECONDS:-20}"
cd ..
cmake --build "$build" -j"$(nproc)" --target fuzz_xlsx fuzz_ods fuzz_xls fuzz_csv fuzz_text
for kind in xlsx ods xls csv text; do
  corpus="$build/fuzz-corpus/$kind"
  rm -rf "$corpus" && mkdir -p "$corpus" "$build/fuzz-crashes/$kind"
  case "$kind" in
    xls) cp tests/data/*.xls "$corpus/" ;;
    text) cp fuzz/seeds/csv/* fuzz/seeds/text/* "$corpus/" ;;
    *) cp fuzz/seeds/"$kind"/* "$corpus/" ;;
  esac
  echo "== fuzz_$kind for ${fuzz_seconds}s"
  ASAN_OPTIONS=detect_leaks=0:handle_abort=1 "$build/fuzz/fuzz_$kind" -max_total_time="$fuzz_seconds" \
    -max_len=65536 -artifact_prefix="$build/fuzz-crashes/$kind/" "$corpus"
done
