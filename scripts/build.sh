#!/usr/bin/env bash
# Configures and builds Quillvane into ${QUILLVANE_BUILD_DIR:-build}. Extra arguments go to the build step
# (for example: --target quillvane).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QUILLVANE_BUILD_DIR:-build}"
JOBS="${QUILLVANE_JOBS:-$(nproc)}"
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QUILLVANE_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
