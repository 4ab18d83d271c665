#!/usr/bin/env bash
# Succeeds when every failed test of the last CTest run in BUILD_DIR shows LeakSanitizer's tracer
# thread crashing at a process exit (the test's own, or that of a host it ran), and no report of a
# sanitizer; prints what it found either way. Such a test is to be run once more: a real fault
# fails again there.
#   tools/lsan-tracer-failures.sh BUILD_DIR
#   tools/lsan-tracer-failures.sh --log FILE    the same test for the log of one process
set -euo pipefail
# Reads a log on standard input: the tracer crash, and no sanitizer report.
lsan_tracer_crash_only() {
  local text
  text=$(cat)
  grep -q "Tracer caught signal" <<<"$text" &&
    grep -q "LeakSanitizer has encountered a fatal error" <<<"$text" &&
    ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer): |runtime error:" <<<"$text"
}

if [ "${1:-}" = "--log" ]; then  # tools/lsan-tracer-failures.sh --log FILE: one process's log
  lsan_tracer_crash_only <"${2:?log file}"
  exit
fi

dir=${1:?build directory}
log="$dir/Testing/Temporary/LastTest.log"
failed="$dir/Testing/Temporary/LastTestsFailed.log"
[ -f "$log" ] && [ -f "$failed" ] || { echo "no record of the last run in $dir"; exit 1; }

status=0
while IFS=: read -r _ name; do
  # The block of one test runs from its "Testing: NAME" line to its "end time" line.
  block=$(awk -v n="$name" '
    $0 ~ ("Testing: " n "$") { on = 1 }
    on { print }
    on && index($0, "\"" n "\" end time") { exit }' "$log")
  if lsan_tracer_crash_only <<<"$block"; then
    echo "LeakSanitizer's tracer crashed, to be run again: $name"
  else
    echo "real failure: $name"
    status=1
  fi
done <"$failed"
exit $status
