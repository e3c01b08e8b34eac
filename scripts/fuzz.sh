#!/usr/bin/env bash
# Coverage-guided fuzzing of the file readers with libFuzzer.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
# Installs clang and its sanitizer runtime, builds every target of fuzz/ with
# -fsanitize=fuzzer,address,undefined into build-fuzz/, seeds each corpus with
# the seed files (written by fuzz_make_seeds with the project's own writers)
# and the kept findings of tests/data/fuzz/<target>/, and runs each target for
# SECONDS (default 60) with a 1 s limit per input (35 s for DICOM files,
# which the reader child may spend up to 30 s on) and 2 GB of memory.
# Crashing inputs land in build-fuzz/findings/<target>/; minimise one with
#   build-fuzz/bin/fuzz_<target> -minimize_crash=1 -runs=100000 <file>
# and keep it in tests/data/fuzz/<target>/, where CTest replays it.
# A target's dictionary of keys and tags, fuzz/<target>.dict, is used when
# there is one.
# Ends with one line per target: executions, features covered, findings.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WANT=${1:-all}
SECONDS_EACH=${2:-60}

scripts/install-deps.sh fuzz

BUILD=${TIVORE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
# Several runs (one target each) may share the build: one configures and
# builds at a time, and each makes its own seeds.
mkdir -p "$BUILD"
exec 9>"$BUILD/.fuzz-build.lock"
flock 9
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIVORE_FUZZ=ON -DTIVORE_SANITIZE=OFF -DTIVORE_TSAN=OFF \
  -DTIVORE_BUILD_TESTS=OFF -DTIVORE_BUILD_BENCH=OFF >/dev/null

targets=$(sed -n 's/^set(TIVORE_FUZZ_\(VARO\|CORE\|CHECK\)_TARGETS\(.*\))/\2/p' fuzz/CMakeLists.txt | tr ' ' '\n' | sed '/^$/d')
if [ "$WANT" != all ]; then
  echo "$targets" | grep -qx "$WANT" || { echo "unknown target: $WANT (have: $(echo $targets))" >&2; exit 2; }
  targets=$WANT
fi
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target fuzz_make_seeds $(for t in $targets; do echo fuzz_$t; done)

flock -u 9
SEEDS=$(mktemp -d "$BUILD/seeds.XXXXXX")
trap 'rm -rf "$SEEDS"' EXIT
"$BUILD/bin/fuzz_make_seeds" "$SEEDS" >/dev/null 2>&1

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
summary=()
for t in $targets; do
  corpus="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$corpus" "$findings"
  [ -d "$SEEDS/$t" ] && cp -n "$SEEDS/$t"/* "$corpus"/ 2>/dev/null || true
  [ -d "tests/data/fuzz/$t" ] && cp -n "tests/data/fuzz/$t"/* "$corpus"/ 2>/dev/null || true
  # The DICOM targets also start from pydicom's test files (real encodings
  # the project's writer never makes) and share one dictionary.
  dict=()
  case "$t" in
    dicom*)
      cp -n /usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm "$corpus"/ 2>/dev/null || true
      dict=(-dict=fuzz/dicom.dict) ;;
  esac
  log="$BUILD/fuzz_$t.log"
  echo "== fuzzing $t for ${SECONDS_EACH} s"
  set +e
  # DICOM files are parsed by the reader child, which the program kills after
  # 30 s of silence: only an input that outlasts that is a finding there.
  # TIVORE_FUZZ_TIMEOUT raises the limit for runs on a busy machine, where
  # an input may wait longer than 1 s for the processor.
  limit=${TIVORE_FUZZ_TIMEOUT:-1}
  [ "$t" = dicom ] && [ "$limit" -lt 35 ] && limit=35
  # The format's keys and tags, when fuzz/ has a dictionary of them.
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  "$BUILD/bin/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout="$limit" \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$findings/" >"$log" 2>&1
  status=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  ft=$(grep -ao 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found="1 (exit $status, see $log)"
  summary+=("$t: ${execs:-0} executions, ${ft:-0} features (${cov:-0} edges), findings: $found")
done
echo
printf '%s\n' "${summary[@]}"
