#!/usr/bin/env bash
# Cost of a CellMarker frame against a pass-through frame, measured in one run of the
# command-line host on this machine, over the walkers clip and the built-in scene, plus the
# per-stage GPU times of the pass timing report. Goal: at most 5 pass-through frames at 1920x1080
# and 6 at 1280x720 with the default parameters. Prints figures; it passes or fails nothing.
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
echo "goal: at most 5.0 at 1920x1080 and at most 6.0 at 1280x720"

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
echo "(the debris stage alone; the goal is set on what the layer adds to the whole frame, below)"
# A tall thin output against a 1920x1080 frame, over the walkers, in the same run: three rounds,
# each timing both sizes, and the median of the three ratios. The analysis fields are 480 texels
# wide up to an aspect of 1:4; a taller output keeps its aspect in 1920 rows with fewer columns,
# so a 32x1080 strip should cost no more than a 1920x1080 frame. Goal: at most 1.0.
bench_tall_output() {
  echo
  echo "tall output: CellMarker at 32x1080 against 1920x1080 (walkers, medians):"
  printf '%-7s %14s %14s %8s\n' round full_hd_ms strip_ms ratio
  local rs=() round full strip
  for round in 1 2 3; do
    full=$(median "$cm" 1920x1080 walkers)
    strip=$(median "$cm" 32x1080 walkers)
    rs+=("$(ratio "$strip" "$full")")
    printf '%-7s %14s %14s %8s\n' "$round" "$full" "$strip" "${rs[-1]}"
  done
  printf '%-7s %14s %14s %8s\n' median - - "$(med3 "${rs[@]}")"
  echo "goal: strip/full at most 1.0"
}
bench_tall_output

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

# The main pass: its draw against a pass-through frame (pass timing report), whole frames taking
# turns in one process (process CPU time, steadier than wall time on a shared machine), and the
# cold compile of each main program variant. BENCH_BASE=OTHER_BUILD_DIR adds that build's
# CellMarker to the frame comparison (an earlier commit, built elsewhere).
main_pass_section() {
  echo
  echo "main pass (walkers): draw from the pass timing report, frames 31-60"
  printf '%-10s %14s %9s %9s %9s\n' size passthrough_ms main_ms draw_ms draw/pt
  local size p line main draw
  for size in 1280x720 1920x1080; do
    p=$(median "$pt" "$size" walkers)
    line=$(env FX_PASS_TIMES=1 "$host" render --plugin "$cm" --input "$clip" --size "$size" --frames 61 \
             --no-output 2>&1 >/dev/null | grep '^passes' | tail -2 | tr '\n' ' ')
    main=$(echo "$line" | sed -n 's/.* main \([0-9.]*\).*/\1/p')
    draw=$(echo "$line" | sed -n 's/.* draw \([0-9.]*\).*/\1/p')
    printf '%-10s %14s %9s %9s %9s\n' "$size" "$p" "${main:-n/a}" "${draw:-n/a}" "$(ratio "$draw" "$p")"
  done
  if [ -x "$build/bin/fx_frame_ab" ]; then
    echo
    echo "whole frames over the walkers and the scene, taking turns (Amount 0 and Inertia 0: no box"
    echo "and no shift, every block drawn by the quiet program, what the boxes and taps cost)"
    local extra=() input
    if [ -n "${BENCH_BASE:-}" ]; then extra+=("$BENCH_BASE/plugins/CellMarker.so"); fi
    for input in "$clip" scene; do
      for size in 1280x720 1920x1080; do
        echo "  $input"
        "$build/bin/fx_frame_ab" --input "$input" --size "$size" --frames 40 --warmup 10 "$pt" "$cm" \
          "$cm,Amount=0,Inertia=0" "${extra[@]}" | sed 's/^/  /'
      done
    done
  fi
  if [ -x "$build/bin/fx_main_compile_bench" ]; then
    echo
    echo "main program variants, cold compile (MESA_SHADER_CACHE_DISABLE=true):"
    MESA_SHADER_CACHE_DISABLE=true "$build/bin/fx_main_compile_bench" 3 | sed 's/^/  /'
  fi
}
main_pass_section

# Draw by draw (bench/draw-costs.sh): what each program of a steady frame costs at 1280x720, where
# the fixed-size analysis fields are most of the frame.
draw_costs_section() {
  if [ -f "$build/bin/fx_draw_costs.so" ]; then
    echo
    bench/draw-costs.sh "$build" 1280x720 30
  fi
}
draw_costs_section


# The cold start (bench/cold-start.sh): a first instance and its first frame with the driver's
# shader cache off, against the pass-through plugin's, and where its time goes per program kind.
cold_start_section() {
  echo
  bench/cold-start.sh "$build" 5
}
cold_start_section
