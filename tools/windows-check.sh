#!/usr/bin/env bash
# The Windows build, proven here: cross-compiles the plugins and ffglhost.exe for 64-bit Windows
# with MinGW-w64, checks that every binary imports system DLLs only and that the plugins export
# plugMain and SetLogCallback by their plain names, then runs ffglhost.exe under Wine (in Xvfb,
# OpenGL from Mesa's llvmpipe): strict renders of the pass-through and of CellMarker, a faulty
# plugin that the strict checks must catch, and CellMarker's frames compared with those of the
# Linux build for the same input, parameters and clock.
#
#   bash tools/windows-check.sh        (tools/run-tests.sh runs it after the Linux tests)
#   bash tools/windows-check.sh --build-only   (the cross build alone; tools/package.sh uses it)
#
# Installs what it needs with apt-get (only what is missing). Builds into build-win/; the Linux
# reference renders use build/ (FX_LINUX_BUILD), whose three targets it builds when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=build-win
lin=${FX_LINUX_BUILD:-build}
started=$SECONDS
build_only=0
[ "${1:-}" = "--build-only" ] && build_only=1
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

step() { echo "== windows-check: $* ($((SECONDS - started)) s)"; }

# Matching pictures. Both sides draw with the same llvmpipe and the same Mesa GLSL compiler (Wine
# hands the GL calls to the machine's Mesa), so GPU work gives the same bytes; what can differ is
# the CPU side: the test scene and the plugin's own float maths, built by two compilers against
# two maths libraries. A last-bit difference there moves an edge or a rounding by one step, so:
# a pixel matches when no channel differs by more than 2 steps of 255, 99.9 % of the pixels
# must match (an edge that moved), and the mean channel difference stays at most 0.1 step.
# Measured when this was set: identical frames (max difference 0) for both parameter sets.
tolerance=(--tolerance 2 --within 99.9 --mean 0.1)

# ---- packages --------------------------------------------------------------------------------
# With their recommended packages: Wine's X11 and OpenGL libraries are among them.
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb dpkg-dev unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# ---- GLEW's source, from Debian's own source package -------------------------------------------
glew=$(find "$win/glew-src" -maxdepth 3 -path '*/src/glew.c' 2>/dev/null | head -n 1 || true)
if [ -z "$glew" ]; then
  step "fetching GLEW's source package"
  if ! apt-get source --print-uris glew >/dev/null 2>&1; then
    # No deb-src entry yet: the same archives as the binary packages, for source.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
  rm -rf "$win/glew-src"
  mkdir -p "$win/glew-src"
  (cd "$win/glew-src" && apt-get source -qq glew >/dev/null 2>&1) || {
    echo "windows-check: apt-get source glew failed" >&2
    exit 1
  }
  glew=$(find "$win/glew-src" -maxdepth 3 -path '*/src/glew.c' | head -n 1)
fi
glew_dir=$root/$(dirname "$(dirname "$glew")")

# ---- builds ----------------------------------------------------------------------------------
step "building the Windows binaries"
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DFX_WERROR=ON -DFX_BUILD_TESTS=ON -DFX_GLEW_SOURCE_DIR="$glew_dir" >/dev/null
cmake --build "$win" -j"$(nproc)" --target CellMarker PassThrough Faulty ffglhost
if [ $build_only -eq 1 ]; then exit 0; fi
# CellMarker as users get it: the Windows archive of tools/package.sh, unpacked. The CellMarker
# checks below load this DLL, not build-win's, so that a packaging slip fails them.
step "packaging"
archive=$(bash tools/package.sh --windows 2>"$win/package.log" | tail -n 1) || {
  echo "windows-check: tools/package.sh --windows failed:" >&2
  tail -n 20 "$win/package.log" >&2
  exit 1
}
rm -rf "$win/packaged"
unzip -q "$archive" -d "$win/packaged"
cm_dll=$(cd "$win" && ls packaged/*/CellMarker.dll)
echo "  $archive: CellMarker checks below use $win/$cm_dll"
if [ ! -x "$lin/bin/ffglhost" ] || [ ! -f "$lin/plugins/CellMarker.so" ]; then
  step "building the Linux reference"
  bash tools/install-deps.sh
  [ -f "$lin/CMakeCache.txt" ] || cmake -S . -B "$lin" -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON >/dev/null
  cmake --build "$lin" -j"$(nproc)" --target CellMarker PassThrough ffglhost
fi

# ---- checks ----------------------------------------------------------------------------------
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok    $name"
    passed=$((passed + 1))
  else
    echo "FAIL  $name"
    failed=$((failed + 1))
  fi
}

objdump=x86_64-w64-mingw32-objdump

# A 64-bit binary (hosts load 64-bit DLLs only) whose imports all match the allowed pattern.
imports_clean() {
  local file=$1 allowed=$2 dll bad=0
  if ! $objdump -f "$file" | grep -q "file format pei-x86-64"; then
    echo "  $file is not a 64-bit Windows binary"
    return 1
  fi
  local dlls
  dlls=$($objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "  $(basename "$file") imports:" $dlls
  for dll in $dlls; do
    if ! grep -qixE "$allowed" <<<"$dll"; then
      echo "  $(basename "$file") needs $dll, which is not a system DLL"
      bad=1
    fi
  done
  return $bad
}

# plugMain and SetLogCallback in the export table, undecorated.
exports_entry_points() {
  local names
  names=$($objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { print $NF }')
  echo "  $(basename "$1") exports:" $names
  grep -qx plugMain <<<"$names" && grep -qx SetLogCallback <<<"$names"
}

plugin_dlls='KERNEL32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll|OPENGL32\.dll|SHELL32\.dll|OLE32\.dll'
exe_dlls="$plugin_dlls|USER32\.dll|GDI32\.dll"
step "checking imports and exports"
for plugin in CellMarker PassThrough; do
  check "$plugin.dll imports system DLLs only" imports_clean "$win/plugins/$plugin.dll" "$plugin_dlls"
  check "$plugin.dll exports plugMain and SetLogCallback" exports_entry_points "$win/plugins/$plugin.dll"
done
check "ffglhost.exe imports system DLLs only" imports_clean "$win/bin/ffglhost.exe" "$exe_dlls"

# ---- Wine ------------------------------------------------------------------------------------
export WINEPREFIX=$root/$win/wine-prefix
export TMPDIR=$root/$win/tmp
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or HTML engine installers in a new prefix
export LIBGL_ALWAYS_SOFTWARE=1
export LC_ALL=C.UTF-8  # the command line reaches Windows programs as UTF-8
mkdir -p "$TMPDIR"
rm -f "$TMPDIR/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$TMPDIR/display" >"$TMPDIR/xvfb.log" 2>&1 &
xvfb_pid=$!
stop_x() {
  wineserver -k >/dev/null 2>&1 || true  # before Xvfb goes, so that Wine does not outlive it
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap stop_x EXIT
for _ in $(seq 100); do
  [ -s "$TMPDIR/display" ] && break
  sleep 0.1
done
if [ ! -s "$TMPDIR/display" ]; then
  echo "windows-check: Xvfb did not start:" >&2
  cat "$TMPDIR/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$TMPDIR/display")

step "starting Wine (display $DISPLAY)"
timeout 300 wine wineboot --init >"$TMPDIR/wineboot.log" 2>&1 || true
timeout 120 wineserver -w || true

# ffglhost.exe from build-win/, so that its file names stay short and relative.
wine_host() { (cd "$root/$win" && timeout 600 wine bin/ffglhost.exe "$@"); }
linux_host() { (cd "$root/$win" && timeout 600 "$root/$lin/bin/ffglhost" "$@"); }

# A strict render under Wine, and when a Linux plugin is named, the same render on Linux and a
# comparison of the two.
out=$root/$win/compare
strict_render() {
  local name=$1 plugin=$2
  shift 2
  rm -rf "$out/$name"
  local dll=plugins/$plugin.dll
  [ "$plugin" != CellMarker ] || dll=$cm_dll
  wine_host render --plugin "$dll" "$@" --strict --no-progress \
    --out "compare/$name/windows/frame_%04d.png" 2>&1 | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ]
}
same_as_linux() {
  local name=$1 plugin=$2 frames=$3
  shift 3
  linux_host render --plugin "$root/$lin/plugins/$plugin.so" "$@" --strict --no-progress \
    --out "compare/$name/linux/frame_%04d.png" 2>&1 | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  linux_host compare "compare/$name/linux/frame_%04d.png" "compare/$name/windows/frame_%04d.png" \
    --frames "$frames" "${tolerance[@]}" --diff "compare/$name/diff/frame_%04d.png" >"$out/$name/compare.txt"
  local code=$?
  tail -n 1 "$out/$name/compare.txt" | sed 's/^/  /'
  return $code
}

step "rendering under Wine"
export FX_DEMO_CLOCK=1  # the effect's clock follows the host time: frame n at n / fps
scene=(--size 320x180 --frames 24 --fps 30)
check "ffglhost.exe info CellMarker.dll --strict" \
  bash -c 'cd "$1" && timeout 300 wine bin/ffglhost.exe info "$2" --strict | grep -q "K8Z3"' _ "$root/$win" "$cm_dll"
check "strict render of PassThrough.dll" strict_render passthrough PassThrough "${scene[@]}"
check "PassThrough frames match Linux" same_as_linux passthrough PassThrough 24 "${scene[@]}"
check "strict render of CellMarker.dll, defaults" strict_render cellmarker CellMarker "${scene[@]}"
check "CellMarker frames match Linux, defaults" same_as_linux cellmarker CellMarker 24 "${scene[@]}"
person=("${scene[@]}" --scene-alpha --set Scope=Person --set Studio_3D=1 --set Debris=1 --set Material=Auto
  --set Render_Scale=50%)
check "strict render of CellMarker.dll, person scope, 3D, debris, half scale" \
  strict_render cellmarker-person CellMarker "${person[@]}"
check "CellMarker frames match Linux, person scope, 3D, debris, half scale" \
  same_as_linux cellmarker-person CellMarker 24 "${person[@]}"

# The strict checks must catch a plugin that leaks state and raises a GL error.
faulty() {
  local text code
  text=$(cd "$root/$win" && timeout 300 wine bin/ffglhost.exe render --plugin tests/Faulty.dll --size 64x36 \
    --frames 2 --strict --no-output 2>&1)
  code=$?
  echo "$text" | sed 's/^/  /'
  [ $code -eq 1 ] && grep -q "GL_INVALID_ENUM" <<<"$text" && grep -q "GL_SCISSOR_TEST" <<<"$text"
}
check "strict render of a faulty plugin fails, naming the GL error and the leak" faulty

# File names outside the ANSI code page: the host works in UTF-8 and calls the wide Windows API.
unicode_path() {
  local dir="$root/$win/compare/plüg-ïn ü"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$root/$win/plugins/PassThrough.dll" "$dir/PassThrough.dll"
  (cd "$root/$win" && timeout 300 wine bin/ffglhost.exe render --plugin "compare/plüg-ïn ü/PassThrough.dll" \
    --size 64x36 --frames 1 --strict --out "compare/plüg-ïn ü/out ü/frame.png" 2>&1 | sed 's/^/  /')
  [ -s "$dir/out ü/frame.png" ]
}
check "plugin and output under a non-ASCII folder name" unicode_path

step "done: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "windows-check: FAILED ($failed of $((passed + failed)) checks; renders and diffs in $win/compare/)"
  exit 1
fi
echo "windows-check: all $passed checks passed in $((SECONDS - started)) s"
