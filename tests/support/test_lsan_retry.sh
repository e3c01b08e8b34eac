#!/bin/sh
# The launcher runs a program again only when the leak checker itself crashed
# after every test passed; a failed test, a leak or a plain pass stand as
# they are.
launcher=$(dirname "$0")/lsan_retry.sh
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fails=0
# check NAME EXPECTED-STATUS EXPECTED-RUNS SCRIPT-OF-THE-FIRST-RUN
check() {
  rm -f "$dir/runs"
  cat >"$dir/prog" <<PROG
#!/bin/sh
n=\$(cat "$dir/runs" 2>/dev/null || echo 0); echo \$((n + 1)) >"$dir/runs"
if [ "\$n" = 0 ]; then
$4
fi
echo "[  PASSED  ] 1 test."
exit 0
PROG
  chmod +x "$dir/prog"
  "$launcher" "$dir/prog" >"$dir/out" 2>&1
  status=$?
  runs=$(cat "$dir/runs")
  if [ "$status" != "$2" ] || [ "$runs" != "$3" ]; then
    echo "FAILED: $1: status $status (want $2), runs $runs (want $3)"
    cat "$dir/out"
    fails=$((fails + 1))
  fi
}
tracer='echo "[  PASSED  ] 1 test."; echo "Tracer caught signal 11: addr=0x3c00" >&2
echo "==1==LeakSanitizer has encountered a fatal error." >&2; exit 1'
check "tracer crash after a pass" 0 2 "$tracer"
check "tracer crash after a failed test" 1 1 'echo "[  FAILED  ] A.B"; echo "Tracer caught signal 11" >&2
echo "LeakSanitizer has encountered a fatal error." >&2; exit 1'
check "a leak" 23 1 'echo "ERROR: LeakSanitizer: detected memory leaks" >&2; exit 23'
check "a failed test" 1 1 'echo "[  FAILED  ] A.B"; exit 1'
check "a pass" 0 1 ':'
if [ "$fails" -eq 0 ]; then echo "lsan_retry: every case as expected"; fi
exit "$fails"
