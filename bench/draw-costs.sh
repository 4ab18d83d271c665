#!/usr/bin/env bash
# Draw-by-draw costs of CellMarker's steady frames over the walkers clip: process CPU and wall
# time of every draw, per fragment program and viewport size, through the preloaded
# build/bin/fx_draw_costs.so (bench/DrawCosts.cpp). Every draw is finished before and after, so
# the wall times are those of draws that do not overlap. Prints figures; passes or fails nothing.
#
#   bench/draw-costs.sh [BUILD_DIR] [WIDTHxHEIGHT] [FRAMES] [ffglhost render options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=${2:-1280x720}
frames=${3:-30}
shift $(( $# < 3 ? $# : 3 ))
lib="$(pwd)/$build/bin/fx_draw_costs.so"
[ -f "$lib" ] || { echo "no $lib (build the fx_draw_costs target)" >&2; exit 2; }
echo "CellMarker over data/walkers-768x576.mp4 at $size, $frames frames $*"
FX_DRAW_COSTS_FRAMES="$frames" LD_PRELOAD="$lib" "$build/bin/ffglhost" render \
  --plugin "$build/plugins/CellMarker.so" --input data/walkers-768x576.mp4 --size "$size" \
  --frames "$frames" --no-output --no-progress "$@" 2>&1 >/dev/null | sed -n '/^draw costs/,$p'
