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
       tst_startup tst_filing tst_cli)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREK2_SANITIZE=ON -DREK2_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target rek2cli "${tests[@]}"
source scripts/throwaway-pg.sh
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 1800 -R "$regex"
