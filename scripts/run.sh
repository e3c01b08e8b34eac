#!/usr/bin/env bash
# Installs what is needed, builds the program (Release) and starts it.
# Usage: scripts/run.sh [--english|--deutsch|--francais]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

BUILD=${TIVORE_BUILD_DIR:-$ROOT/build}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTIVORE_SANITIZE=OFF -DTIVORE_TSAN=OFF -DTIVORE_BUILD_TESTS=OFF -DTIVORE_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)" --target tivore

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tivore: no display found (DISPLAY is not set); start it from a graphical session." >&2
  exit 1
fi
exec "$BUILD/bin/tivore" "$@"
