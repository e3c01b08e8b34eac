#!/bin/sh
# The launcher runs a program again only when the leak checker itself crashed
# after every test passed; a failed test (coloured or not), a program that
# stopped in the middle of a test, a leak (also when the tracer crash follows
# its report) or a plain pass stand as they are.
launcher=$(dirname "$0")/lsan_retry.sh
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fails=0
# check NAME EXPECTED-STATUS EXPECTED-RUNS SCRIPT-OF-THE-FIRST-RUN
# A second run always passes, so a wrongful rerun turns into a pass.
check() {
  rm -f "$dir/runs"
  cat >"$dir/prog" <<PROG
#!/bin/sh
n=\$(cat "$dir/runs" 2>/dev/null || echo 0); echo \$((n + 1)) >"$dir/runs"
if [ "\$n" = 0 ]; then
$4
fi
echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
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
# What GoogleTest prints, plain and with GTEST_COLOR=yes (green and red
# markers, each followed by a reset).
pass='echo "[ RUN      ] A.B"; echo "[       OK ] A.B (0 ms)"
echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
echo "[  PASSED  ] 1 test."'
fail='echo "[ RUN      ] A.B"; echo "a.cpp:3: Failure"; echo "[  FAILED  ] A.B (0 ms)"
echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
echo "[  PASSED  ] 0 tests."; echo "[  FAILED  ] 1 test, listed below:"
echo "[  FAILED  ] A.B"'
colourfail='printf "\033[0;32m[ RUN      ] \033[mA.B\n"; echo "a.cpp:3: Failure"
printf "\033[0;31m[  FAILED  ] \033[mA.B (0 ms)\n"
printf "\033[0;32m[==========] \033[m2 tests from 1 test suite ran. (1 ms total)\n"
printf "\033[0;32m[  PASSED  ] \033[m1 test.\n"
printf "\033[0;31m[  FAILED  ] \033[m1 test, listed below:\n"
printf "\033[0;31m[  FAILED  ] \033[mA.B\n"'
midtest='echo "[==========] Running 1 test from 1 test suite."; echo "[ RUN      ] A.B"'
tracer='echo "Tracer caught signal 11: addr=0x3c00 pc=0x4d3 sp=0x7f00" >&2
echo "==1==LeakSanitizer has encountered a fatal error." >&2; exit 1'
check "a pass" 0 1 "$pass"
check "a failed test" 1 1 "$fail; exit 1"
check "a failed test in colour, then the tracer crash" 1 1 "$colourfail
$tracer"
check "an exit in the middle of a test, then the tracer crash" 1 1 "$midtest
$tracer"
check "the tracer crash after a pass" 0 2 "$pass
$tracer"
check "the tracer crash after a failed test" 1 1 "$fail
$tracer"
check "a leak" 23 1 "$pass
echo 'ERROR: LeakSanitizer: detected memory leaks' >&2; exit 23"
check "the tracer crash after a pass in colour" 0 2 "$(printf '%s' "$colourfail" | sed '/FAILED/d; /Failure/d; s/2 tests/1 test/')
$tracer"
# A leak report is a failed run whatever follows it: the check ran (in this
# process or a child) and found a leak a second run might not show.
leak='echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2
echo "Direct leak of 8 byte(s) in 1 object(s) allocated from:" >&2
echo "SUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 allocation(s)." >&2'
check "a leak report followed by the tracer crash" 1 1 "$pass
$leak
$tracer"
check "a child's leak report during a pass, then the tracer crash" 1 1 "$(printf '%s' "$pass" | sed '1a\
echo "==2==ERROR: LeakSanitizer: detected memory leaks" >\&2')
$tracer"
check "another sanitizer's report, then the tracer crash" 1 1 "$pass
echo 'a.cpp:9:5: runtime error: signed integer overflow' >&2
$tracer"
if [ "$fails" -eq 0 ]; then echo "lsan_retry: every case as expected"; fi
exit "$fails"
