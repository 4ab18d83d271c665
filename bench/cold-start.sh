#!/usr/bin/env bash
# The cold start: a first instance made and its first frame drawn at 320x180, with the driver's
# shader cache off (MESA_SHADER_CACHE_DISABLE=true), as a multiple of the pass-through plugin's
# cold start measured the same way. Each round starts a fresh process of the command-line host
# for each plugin, alternating them; the line "median" gives the medians of the rounds, in wall
# and in process CPU time (steadier on a loaded machine). Then, when it is built,
# fx_coldstart_bench says where the time goes per kind of program (compile, link, and the code
# generation of llvmpipe at a program's first draw). Prints figures; it passes or fails nothing.
#
#   bench/cold-start.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
host="$build/bin/ffglhost"
cm="$build/plugins/CellMarker.so"
pt="$build/plugins/PassThrough.so"

cold_start() {  # plugin -> "wall_ms cpu_ms" of instantiate + first frame
  env MESA_SHADER_CACHE_DISABLE=true "$host" render --plugin "$1" --size 320x180 --frames 1 --timing \
    --no-output --no-progress 2>/dev/null |
    sed -n 's/^startup: instantiate_ms=\([0-9.]*\) first_frame_ms=\([0-9.]*\) instantiate_cpu_ms=\([0-9.]*\) first_frame_cpu_ms=\([0-9.]*\).*/\1 \2 \3 \4/p' |
    awk '{ printf "%.1f %.1f", $1 + $2, $3 + $4 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "n/a" }'; }

echo "cold start at 320x180, shader cache off (instantiate + first frame, ms):"
printf '%-7s %12s %12s %12s %12s %10s %10s\n' round pt_wall cm_wall pt_cpu cm_cpu wall_ratio cpu_ratio
pw=() cw=() pc=() cc=() rw=() rc=()
for round in $(seq 1 "$rounds"); do
  read -r a b <<<"$(cold_start "$pt")"
  read -r c d <<<"$(cold_start "$cm")"
  pw+=("$a") cw+=("$c") pc+=("$b") cc+=("$d")
  rw+=("$(ratio "$c" "$a")") rc+=("$(ratio "$d" "$b")")
  printf '%-7s %12s %12s %12s %12s %10s %10s\n' "$round" "$a" "$c" "$b" "$d" "${rw[-1]}" "${rc[-1]}"
done
printf '%-7s %12s %12s %12s %12s %10s %10s\n' median "$(median "${pw[@]}")" "$(median "${cw[@]}")" \
  "$(median "${pc[@]}")" "$(median "${cc[@]}")" "$(median "${rw[@]}")" "$(median "${rc[@]}")"
echo "goal: at most 20 times the pass-through plugin's cold start"

if [ -x "$build/bin/fx_coldstart_bench" ]; then
  echo
  # COLD_START_PROGRAMS=1 lists every program too.
  # shellcheck disable=SC2086  # an empty option is no word
  env MESA_SHADER_CACHE_DISABLE=true "$build/bin/fx_coldstart_bench" 320x180 ${COLD_START_PROGRAMS:+--programs}
fi
