#!/usr/bin/env bash
# Configures and builds into build/ (or $REK2_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${REK2_BUILD_DIR:-build}"
# A warning in the project's code stops the build.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DREK2_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
