#!/bin/sh
# Runs the planted races (planted_race.cpp, built with the options of every
# test program) and passes only when both are reported: ThreadSanitizer's exit
# code 66, and a data race report with the QThread worker's run() among its
# frames and one with the std::thread's function among its frames.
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
# Prints the summary line of every report with a frame of function $1 (its
# name alone or qualified) in planted_race.cpp.
reports_with_frame() {
  awk -v fn="$1" '
    /WARNING: ThreadSanitizer: data race/ { inreport = 1; hit = 0 }
    inreport && $0 ~ ("#[0-9]+ (.*:)?" fn "(\\(.*\\))? [^ ]*planted_race\\.cpp:[0-9]+") { hit = 1 }
    inreport && /^SUMMARY: ThreadSanitizer: data race/ { if (hit) print; inreport = 0 }
  ' "$out"
}
failed=0
if [ -z "$(reports_with_frame run)" ]; then
  echo "expect_race: no data race report with the QThread worker's run() in planted_race.cpp"
  failed=1
fi
if [ -z "$(reports_with_frame plantedRaceInStdThread)" ]; then
  echo "expect_race: no data race report with the std::thread's function in planted_race.cpp"
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "expect_race: both planted races are reported"
