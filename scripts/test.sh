#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite under an X server.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

BUILD=${TIVORE_TEST_BUILD_DIR:-$ROOT/build-test}
JOBS=${JOBS:-$(nproc)}

# The whole suite, whatever an earlier configuration left in the cache.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTIVORE_SANITIZE=ON -DTIVORE_TSAN=OFF \
      -DTIVORE_BUILD_TESTS=ON -DTIVORE_BUILD_BENCH=ON -DTIVORE_TEST_FILTER=
cmake --build "$BUILD" -j "$JOBS"

# strict_string_checks is left out: libxkbcommon-x11 (under every QApplication
# on X) calls strndup on counted strings without a terminating NUL, which is
# legal but reported by that check as an overflow.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/ubsan.supp"
export QT_QPA_PLATFORM=xcb
unset SESSION_MANAGER

# -noreset: without it the server resets whenever its last client leaves, and
# a test of the parallel run that connects during the reset cannot open the
# display.
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j "$JOBS" --timeout 600
