#!/bin/sh
# Runs one test program (the command line given). LeakSanitizer's own tracer
# now and then dies with a segmentation fault while it stops the process's
# threads for the leak check at exit ("Tracer caught signal 11"): the check
# was then never made. The program runs once more only on positive proof that
# the first run passed and that only the leak checker failed after it:
# GoogleTest's final summary says every test that ran passed, no line reports
# a failed test, no sanitizer reported an error anywhere in the output (a leak
# report printed before the crash, by this process or a child, is a leak that
# a passing second run would hide), and the tracer crashed after that
# summary. Colour codes (GTEST_COLOR=yes) are ignored when reading the
# output. Every other outcome, a program that stopped in the middle of a test
# included, is the program's own: the first run's exit code stands.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
status=$?
cat "$out"

# Exits 0 when the output shows every test passed and then the tracer crash.
only_the_leak_checker_crashed() {
  esc=$(printf '\033')
  sed "s/$esc\[[0-9;]*[A-Za-z]//g" "$1" | awk '
    /\[  FAILED  \]/ { failed = 1 }
    # Any report of a sanitizer (a leak, an error, its summary line, a
    # runtime error): the tracer crash itself prints none of these.
    /ERROR: [A-Za-z]*Sanitizer/ || /SUMMARY: [A-Za-z]*Sanitizer/ { report = 1 }
    /LeakSanitizer/ && /ERROR/ { report = 1 }
    /detected memory leaks/ || /runtime error:/ { report = 1 }
    /WARNING: ThreadSanitizer/ { report = 1 }
    /^\[==========\] [0-9]+ tests? from .* ran\./ { ran = $2; summary = 0 }
    /^\[  PASSED  \] [0-9]+ tests?\./ { passed = $4; summary = NR; tracer = 0 }
    /Tracer caught signal/ { if (summary > 0) tracer = 1 }
    /LeakSanitizer has encountered a fatal error/ { if (tracer) fatal = 1 }
    END { exit !(ran != "" && ran == passed && summary > 0 && !failed && !report && tracer && fatal) }'
}

if [ "$status" -ne 0 ] && only_the_leak_checker_crashed "$out"; then
  echo "lsan_retry: the leak checker itself crashed; running the test again for its leak check"
  "$@"
  status=$?
fi
rm -f "$out"
exit "$status"
