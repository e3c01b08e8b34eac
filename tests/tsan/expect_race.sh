#!/bin/sh
# Runs the planted race (planted_race.cpp, built with the options of every
# test program) and passes only when the race is reported: ThreadSanitizer's
# exit code 66, a data race report, and the worker's run() among its frames.
# usage: expect_race.sh PROGRAM
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$1" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne 66 ]; then
  echo "expect_race: exit code $status, want 66 (a reported race)"
  exit 1
fi
if ! grep -q "WARNING: ThreadSanitizer: data race" "$out" ||
   ! grep -Eq "#[0-9]+ .*run.* [^ ]*planted_race\.cpp:[0-9]+" "$out"; then
  echo "expect_race: no data race report with the worker's run() in planted_race.cpp"
  exit 1
fi
echo "expect_race: the planted race is reported"
