#!/bin/sh
# Runs one test program (the command line given). LeakSanitizer's own tracer
# now and then dies with a segmentation fault while it stops the process's
# threads for the leak check at exit ("Tracer caught signal 11"): the check
# was then never made. Only in that case, and only when no test failed, the
# program runs once more, so that its leak check is made after all; every
# other outcome is the program's own.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne 0 ] &&
   grep -q "Tracer caught signal" "$out" &&
   grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
   ! grep -q "^\[  FAILED  \]" "$out"; then
  echo "lsan_retry: the leak checker itself crashed; running the test again for its leak check"
  "$@"
  status=$?
fi
rm -f "$out"
exit "$status"
