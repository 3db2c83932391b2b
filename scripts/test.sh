#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test inside a private test desktop
# (X server, session bus, keyring, audio server, notification server, tray host).
# Extra arguments go to ctest (for example: -R OutputFilter, or -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --test
scripts/build.sh
export QUILLVANE_BUILD_DIR="${QUILLVANE_BUILD_DIR:-build}"
exec scripts/test-desktop.sh -- ctest --test-dir "$QUILLVANE_BUILD_DIR" --output-on-failure --no-tests=error \
    -j "$(nproc)" "$@"
