#!/usr/bin/env bash
# Cost of a CellMarker frame against a pass-through frame, measured in one run of the
# command-line host on this machine, over the walkers clip and the built-in scene, plus the
# per-stage GPU times of the pass timing report. Goal: at most 8 pass-through frames at 1920x1080
# with the default parameters. Prints figures; it passes or fails nothing.
#
#   bench/run-bench.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-12}
host="$build/bin/ffglhost"
cm="$build/plugins/CellMarker.so"
pt="$build/plugins/PassThrough.so"
clip=data/walkers-768x576.mp4

input_for() {  # walkers | scene
  if [ "$1" = walkers ]; then echo "--input $clip"; fi
}

median() {  # plugin size scene
  # shellcheck disable=SC2046  # the input options are words on purpose
  "$host" render --plugin "$1" $(input_for "$3") --size "$2" --frames "$frames" --timing --no-output \
    2>/dev/null | sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p'
}

printf '%-8s %-10s %14s %14s %8s\n' scene size passthrough_ms cellmarker_ms ratio
for scene in walkers scene; do
  for size in 1280x720 1920x1080; do
    p=$(median "$pt" "$size" "$scene")
    c=$(median "$cm" "$size" "$scene")
    r=$(awk -v c="$c" -v p="$p" 'BEGIN { if (p > 0) printf "%.1f", c / p; else print "n/a" }')
    printf '%-8s %-10s %14s %14s %8s\n' "$scene" "$size" "$p" "$c" "$r"
  done
done
echo "goal: at most 8.0 at 1920x1080"

echo
echo "per-stage GPU time of CellMarker (FX_PASS_TIMES, average of 30 frames):"
for scene in walkers scene; do
  for size in 1280x720 1920x1080; do
    # shellcheck disable=SC2046
    line=$(env FX_PASS_TIMES=1 "$host" render --plugin "$cm" $(input_for "$scene") --size "$size" --frames 31 \
             --no-output 2>&1 >/dev/null | grep '^passes ms:' | tail -1)
    echo "$scene $size  $line"
  done
done
