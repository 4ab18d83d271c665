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

input_for() {  # walkers | scene | a clip
  case "$1" in
    walkers) echo "--input $clip" ;;
    scene) ;;
    *) echo "--input $1" ;;
  esac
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
             --no-output 2>&1 >/dev/null | grep '^passes' | tail -2)
    echo "$scene $size"
    echo "$line" | sed 's/^/  /'
  done
done

# The debris layer: "Person" scope over the keyed clip (pieces come off the moving people), Debris
# 1, at 1920x1080. The pass timing report averages frames 31 to 60, when many pieces are alive;
# its "debris" stage (simulation, atlas and composite) is set against a pass-through frame of the
# same clip and size. Three rounds, each measuring the pass-through frame and then both materials,
# so that drift of the machine falls on both sides of a ratio; the last line gives the medians.
keyed=data/walkers-keyed-384x288.mkv
echo
echo "debris layer at 1920x1080 (Person scope, keyed clip, Debris 1, frames 31-60):"
debris_ms() {  # material
  env FX_PASS_TIMES=1 "$host" render --plugin "$cm" --input "$keyed" --size 1920x1080 --frames 61 \
    --set Scope=Person --set Debris=1 --set "Material=$1" --no-output 2>&1 >/dev/null |
    grep '^passes ms:' | tail -1 | sed -n 's/.* debris \([0-9.]*\).*/\1/p'
}
ratio() { awk -v d="$1" -v p="$2" 'BEGIN { if (p > 0 && d != "") printf "%.2f", d / p; else print "n/a" }'; }
med3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
printf '%-7s %14s %12s %10s %12s %10s\n' round passthrough_ms digital_ms digital/pt gasfire_ms gasfire/pt
rd=() rg=()
for round in 1 2 3; do
  pk=$(median "$pt" 1920x1080 "$keyed")
  d=$(debris_ms Digital)
  g=$(debris_ms "Gas Fire")
  rd+=("$(ratio "$d" "$pk")")
  rg+=("$(ratio "$g" "$pk")")
  printf '%-7s %14s %12s %10s %12s %10s\n' "$round" "$pk" "${d:-n/a}" "${rd[-1]}" "${g:-n/a}" "${rg[-1]}"
done
printf '%-7s %14s %12s %10s %12s %10s\n' median - - "$(med3 "${rd[@]}")" - "$(med3 "${rg[@]}")"
echo "goal: debris/pt at most 2.0"
if [ -x "$build/bin/fx_debris_composite_bench" ]; then
  echo
  "$build/bin/fx_debris_composite_bench" "$frames" 1920x1080 tests/debris/states/walkers-*.txt
fi

# What the debris layer adds to the whole frame, per material: a CellMarker frame with debris
# minus the same frame without ("Person" scope, keyed walkers, Debris 1, the demo clock), paired
# frame by frame in one run, against a pass-through frame at 1920x1080 (bench/DebrisFrameBench.cpp).
# Set DEBRIS_BASE to another build's CellMarker.so to time it in the same rounds (lib 0, this
# build lib 1). A few minutes a material on this machine.
debris_materials() {
  [ -x "$build/bin/fx_debris_frame_bench" ] || return 0
  local plugins=()
  [ -n "${DEBRIS_BASE:-}" ] && plugins+=(--plugin "$DEBRIS_BASE")
  plugins+=(--plugin "$cm")
  echo
  "$build/bin/fx_debris_frame_bench" "${plugins[@]}" --passthrough "$pt" --input "$keyed" --size 1920x1080 \
    --warmup 30 --frames "$frames"
  echo "goal: added/pt at most 3.0 for each material but Gas Fire, at most 6.0 for Gas Fire"
}
debris_materials
