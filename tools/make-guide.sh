#!/usr/bin/env bash
# Remakes the pictures of the user's guide (docs/parameters.md, in docs/guide/) from the effect
# itself: the command-line host renders the walkers footage through CellMarker with the effect's
# clock following the host's, so that every run gives the same pictures, and keeps one frame of
# each render, cropped to the walkers. Run it after a change to the effect's look.
#
#   tools/make-guide.sh                 installs what it needs, builds CellMarker and ffglhost in
#                                       build/, remakes every picture
#   tools/make-guide.sh --jobs N        N renders at a time (default 1)
#   tools/make-guide.sh --only NAME     only the pictures whose name starts with NAME (e.g. mat-)
#   other options:     --build DIR (where ffglhost and the plugin are; nothing is built),
#                      --out DIR (instead of docs/guide)
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
out=docs/guide
jobs=1
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --jobs|-j) jobs="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "make-guide: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$jobs" in ''|*[!0-9]*|0) echo "make-guide: --jobs needs a whole number of at least 1" >&2; exit 2 ;; esac

if [ -z "$build" ]; then
  bash tools/install-deps.sh
  build=build
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target CellMarker ffglhost
fi
host="$build/bin/ffglhost"
plugin="$build/plugins/CellMarker.so"

# Every picture shows the same moment: input frame 53 (5.3 s into the clip), when five people
# walk across the road. A render starts a few frames earlier so that the motion history (and the
# debris, and the inertia) has built up, and only its last frame is kept.
frame=53

# Scenes: input, render size, crop (WxH+X+Y of the render).
#   walkers  the walkers footage, opaque: CellMarker as it comes, in "Full Frame" scope
#   keyed    the keyed walkers (alpha around the people), for settings that follow the body
#   debris   the keyed walkers, the right part of the frame from top to floor, so that pieces
#            that rise, fly and land all show
scene_input() {
  case "$1" in
    walkers) echo data/walkers-768x576.mp4 ;;
    keyed|debris) echo data/walkers-keyed-384x288.mkv ;;
  esac
}
scene_size() {
  case "$1" in
    walkers|keyed|debris) echo 512x384 ;;
  esac
}
scene_crop() {
  case "$1" in
    walkers|keyed) echo 256x192+220+70 ;;
    debris) echo 320x384+192+0 ;;
  esac
}

# The pictures: name | scene | frames rendered (ending at $frame) | settings (";" between them).
# A name used by several sections of the guide is made once. Settings left out are the defaults.
shots() {
  cat <<'EOF'
default|walkers|10|
desat-0|walkers|10|Desat=0
desat-1|walkers|10|Desat=1
cell-0.02|walkers|10|Cell=0.02
cell-0.2|walkers|10|Cell=0.2
threshold-0.02|walkers|10|Threshold=0.02
threshold-0.98|walkers|10|Threshold=0.98
amount-0|walkers|10|Amount=0
amount-1|walkers|10|Amount=1
fill-0|walkers|10|Fill=0
fill-1|walkers|10|Fill=1
glitch-0|walkers|10|Glitch=0
glitch-1|walkers|10|Glitch=1
lines-0|walkers|10|Threshold=0.05;Amount=1;Lines=0
lines-0.7|walkers|10|Threshold=0.05;Amount=1
lines-1|walkers|10|Threshold=0.05;Amount=1;Lines=1
mono-0|walkers|10|Mono=0
mono-1|walkers|10|Mono=1
rate-0|walkers|10|Rate=0
rate-20|walkers|10|Rate=20
motion-sens-0|walkers|10|Motion_Sens=0
motion-sens-1|walkers|10|Motion_Sens=1
motion-decay-0|walkers|30|Motion_Decay=0
motion-decay-0.9|walkers|30|
motion-decay-0.99|walkers|30|Motion_Decay=0.99
volume-3d-0.5|walkers|10|Volume_3D=0.5
volume-3d-1|walkers|10|Volume_3D=1
mix-0|walkers|10|Mix=0
mix-0.5|walkers|10|Mix=0.5
studio-3d-0.5|walkers|10|Studio_3D=0.5
studio-3d-1|walkers|10|Studio_3D=1
render-scale-75|walkers|10|Render_Scale=75%
render-scale-50|walkers|10|Render_Scale=50%
person|keyed|20|Scope=Person
edge-smooth-0|keyed|20|Scope=Person;Edge_Smooth=0
edge-smooth-1|keyed|20|Scope=Person;Edge_Smooth=1
inertia-0|keyed|20|Scope=Person;Inertia=0
inertia-2|keyed|20|Scope=Person;Inertia=2
luma-key-0|walkers|10|Scope=Person;Studio_3D=1;Mask_Source=Luma Key;Luma_Key=0
luma-key-0.12|walkers|10|Scope=Person;Studio_3D=1;Mask_Source=Luma Key
luma-key-0.5|walkers|10|Scope=Person;Studio_3D=1;Mask_Source=Luma Key;Luma_Key=0.5
luma-key-1|walkers|10|Scope=Person;Studio_3D=1;Mask_Source=Luma Key;Luma_Key=1
scope-full-frame|debris|24|Material=Sparks;Debris=1
material-none|debris|24|Scope=Person;Debris=1
debris-0.1|debris|24|Scope=Person;Material=Solid;Debris=0.1
debris-0.35|debris|24|Scope=Person;Material=Solid
collide-0|debris|24|Scope=Person;Material=Solid;Debris=1;Collide=0
collide-0.5|debris|24|Scope=Person;Material=Solid;Debris=1;Collide=0.5
ground-0|debris|24|Scope=Person;Material=Solid;Debris=1;Ground=0
mat-fragment|debris|24|Scope=Person;Material=Fragment;Debris=1
mat-solid|debris|24|Scope=Person;Material=Solid;Debris=1
mat-leaf-paper|debris|24|Scope=Person;Material=Leaf Paper;Debris=1
mat-water|debris|24|Scope=Person;Material=Water;Debris=1
mat-viscous|debris|24|Scope=Person;Material=Viscous;Debris=1
mat-gas-fire|debris|24|Scope=Person;Material=Gas Fire;Debris=1
mat-light|debris|24|Scope=Person;Material=Light;Debris=1
mat-sparks|debris|24|Scope=Person;Material=Sparks;Debris=1
mat-sand-dust|debris|24|Scope=Person;Material=Sand Dust;Debris=1
mat-digital|debris|24|Scope=Person;Material=Digital;Debris=1
EOF
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# One picture: renders frames ($frame - count + 1) .. $frame and keeps the last, cropped, opaque
# over black (the keyed scenes are transparent around the people).
shot() {
  local name=$1 scene=$2 count=$3 settings=$4
  local args=() s
  IFS=';' read -r -a list <<<"$settings"
  for s in "${list[@]}"; do args+=(--set "$s"); done
  FX_DEMO_CLOCK=1 "$host" render --plugin "$plugin" --input "$(scene_input "$scene")" \
    --size "$(scene_size "$scene")" --start $((frame - count + 1)) --frames "$count" \
    "${args[@]}" --strict --no-progress --out "$work/$name/f_%04d.png" >"$work/$name.log" 2>&1 &&
  "$host" thumbnail "$(printf '%s/%s/f_%04d.png' "$work" "$name" $((count - 1)))" \
    --crop "$(scene_crop "$scene")" --png "$out/$name.png" >>"$work/$name.log" 2>&1 &&
  rm -rf "${work:?}/$name" || { echo "make-guide: $name failed:" >&2; cat "$work/$name.log" >&2; return 1; }
}

[ -z "$only" ] && rm -f "$out"/*.png
made=0
failed=0
while IFS='|' read -r name scene count settings; do
  [ -n "$only" ] && [ "${name#"$only"}" = "$name" ] && continue
  shot "$name" "$scene" "$count" "$settings" &
  made=$((made + 1))
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=$((failed + 1)); done
done < <(shots)
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=$((failed + 1)); done
wait || true
# wait -n may miss a job that ended between two checks; the pictures themselves are the record.
missing=0
while IFS='|' read -r name _; do
  [ -n "$only" ] && [ "${name#"$only"}" = "$name" ] && continue
  [ -f "$out/$name.png" ] || { echo "make-guide: $out/$name.png was not made" >&2; missing=$((missing + 1)); }
done < <(shots)
if [ "$failed" -gt 0 ] || [ "$missing" -gt 0 ]; then exit 1; fi
echo "make-guide: $made picture(s) in $out ($(du -sh "$out" | cut -f1))"
