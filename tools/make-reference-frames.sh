#!/usr/bin/env bash
# Renders the CellMarker reference frames listed in tests/data/reference-frames/cases.txt with
# the build in BUILD_DIR (its ffglhost and CellMarker plugin), demo clock on, into
# tests/data/reference-frames/<case>/ (or OUT_DIR/<case>/). The reference-frame test compares
# later builds against them; make them from the commit whose pictures are to be kept.
#
#   tools/make-reference-frames.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [OUT_DIR]" >&2
  exit 2
fi
build=$1
out=${2:-tests/data/reference-frames}
host="$build/bin/ffglhost"
plugin="$build/plugins/CellMarker.so"
for f in "$host" "$plugin"; do
  [ -e "$f" ] || { echo "missing: $f (build ffglhost and CellMarker first)" >&2; exit 2; }
done

frames=8
while IFS='|' read -r name options; do
  name=$(echo "$name" | sed "s/^[[:space:]]*//; s/[[:space:]]*$//")
  case "$name" in '' | '#'*) continue ;; esac
  rm -rf "${out:?}/$name"
  mkdir -p "$out/$name"
  # shellcheck disable=SC2086  # the options are words on purpose
  FX_DEMO_CLOCK=1 "$host" render --plugin "$plugin" $options --frames "$frames" --strict \
    --no-progress --out "$out/$name/frame_%04d.png"
  echo "$name: $frames frames"
done < tests/data/reference-frames/cases.txt
