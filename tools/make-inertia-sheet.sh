#!/usr/bin/env bash
# The inertia close up: the keyed walkers in "Person" scope rendered at Inertia 0, 1 and 2 (demo
# clock), cropped to the couple walking on the right and enlarged three times, side by side for
# four moments of their walk. Top rows: Amount 0 (the bodies alone); bottom rows: the boxes
# (Debris off). Needs ImageMagick's convert and a build of ffglhost and CellMarker.
#
#   tools/make-inertia-sheet.sh [BUILD_DIR] [OUT.png]     (default: build, demo/inertia-sheet.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-demo/inertia-sheet.png}
host="$build/bin/ffglhost"
plugin="$build/plugins/CellMarker.so"
for f in "$host" "$plugin"; do
  [ -e "$f" ] || { echo "missing: $f (build ffglhost and CellMarker first)" >&2; exit 2; }
done
command -v convert >/dev/null || { echo "make-inertia-sheet: needs ImageMagick (convert)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=(16 22 28 34)
crop=130x100+250+110  # the couple on the right, in the 384x288 frames
for look in bodies boxes; do
  case $look in
    bodies) opts=(--set Amount=0) ;;
    boxes) opts=(--set Debris=0) ;;
  esac
  for i in 0 1 2; do
    FX_DEMO_CLOCK=1 "$host" render --plugin "$plugin" --input data/walkers-keyed-384x288.mkv \
      --frames 35 --set Scope=Person --set Inertia=$i "${opts[@]}" --no-progress \
      --out "$tmp/$look-$i/frame_%04d.png" >/dev/null 2>&1
  done
  for n in "${frames[@]}"; do
    cells=()
    for i in 0 1 2; do
      convert "$tmp/$look-$i/frame_$(printf %04d "$n").png" -background '#3c3f58' -flatten \
        -crop "$crop" +repage -scale 300% -bordercolor white -border 2 \
        -gravity north -splice 0x18 -fill white -pointsize 14 -annotate +0+2 "Inertia $i, frame $n" \
        "$tmp/$look-$n-$i.png"
    done
    convert "$tmp/$look-$n-0.png" "$tmp/$look-$n-1.png" "$tmp/$look-$n-2.png" +append "$tmp/row-$look-$n.png"
  done
done
mkdir -p "$(dirname "$out")"
rows=()
for look in bodies boxes; do
  for n in "${frames[@]}"; do rows+=("$tmp/row-$look-$n.png"); done
done
convert "${rows[@]}" -append "$out"
echo "make-inertia-sheet: wrote $out"
