#!/usr/bin/env bash
# Succeeds when every test of the last CTest run in BUILD_DIR failed only because LeakSanitizer's
# tracer thread crashed after the test itself had passed; prints what it found either way.
#   tools/lsan-tracer-failures.sh BUILD_DIR
set -euo pipefail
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
  if grep -q "Tracer caught signal" <<<"$block" &&
     grep -q "LeakSanitizer has encountered a fatal error" <<<"$block" &&
     grep -q "^\[  PASSED  \]" <<<"$block" &&
     ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer): |runtime error:|\[  FAILED  \]" <<<"$block"; then
    echo "tracer crash after a passed test, to be run again: $name"
  else
    echo "real failure: $name"
    status=1
  fi
done <"$failed"
exit $status
