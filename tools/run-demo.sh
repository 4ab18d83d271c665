#!/usr/bin/env bash
# The demo: builds the plugin and the command-line host (not the tests) and renders a clip
# through CellMarker, writing a video and a contact sheet (input beside output) that you can open.
#
#   tools/run-demo.sh [--input CLIP] [--size WxH] [--frames N] [--out DIR] [--set Name=Value ...]
set -euo pipefail
cd "$(dirname "$0")/.."

input=data/walkers-768x576.mp4
size=""
frames=""
out=demo
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --input) input="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --set) extra+=(--set "$2"); shift 2 ;;
    -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
    *) echo "run-demo: unknown option $1" >&2; exit 2 ;;
  esac
done

bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target CellMarker ffglhost  # the tests are built by run-tests.sh

mkdir -p "$out"
args=(render --plugin build/plugins/CellMarker.so --input "$input"
      --out "$out/cellmarker.mp4" --contact-sheet "$out/contact-sheet.png")
[ -n "$size" ] && args+=(--size "$size")
[ -n "$frames" ] && args+=(--frames "$frames")
./build/bin/ffglhost "${args[@]}" "${extra[@]}"
echo "demo: wrote $out/cellmarker.mp4 and $out/contact-sheet.png"
