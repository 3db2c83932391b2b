#!/usr/bin/env bash
# Installs what is missing, builds Quillvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh --target quillvane
exec "${QUILLVANE_BUILD_DIR:-build}/Quillvane/quillvane" "$@"
