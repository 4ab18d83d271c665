#!/usr/bin/env bash
# The release archives a VJ downloads: one zip per system with the plugin and a plain-text
# install note (INSTALL.txt: which folder, 64-bit hosts only, restart the host):
#   dist/CellMarker-<version>-linux-x86_64.zip    CellMarker.so
#   dist/CellMarker-<version>-windows-x64.zip     CellMarker.dll (MinGW-w64 cross build)
# The version is the CMake project version, which is also the one the plugin reports.
#
#   tools/package.sh [--linux] [--windows]     (default: both)
#
# Linux builds the plugin alone in build-release/ (Release, no tools, no tests). Windows uses
# build-win/, the cross build of tools/windows-check.sh, and has that script set it up first
# when it is missing (MinGW-w64 and GLEW's source). The archives come from CPack
# (cmake/Packaging.cmake); their paths are printed on standard output, one a line.
set -euo pipefail
cd "$(dirname "$0")/.."

linux=0
windows=0
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=1; shift ;;
    --windows) windows=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "package: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $linux -eq 0 ] && [ $windows -eq 0 ]; then
  linux=1
  windows=1
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# CPack in a build tree, the archive moved to dist/.
pack() {
  local dir=$1
  rm -rf "$dir/package"
  (cd "$dir" && cpack --config CPackConfig.cmake >&2)
  mkdir -p dist
  local zip
  for zip in "$dir"/package/*.zip; do
    mv -f "$zip" dist/
    echo "dist/$(basename "$zip")"
  done
}

if [ $linux -eq 1 ]; then
  echo "== package: Linux" >&2
  bash tools/install-deps.sh >&2
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TOOLS=OFF -DFX_BUILD_TESTS=OFF \
    "${launcher[@]}" >&2
  cmake --build build-release -j"$(nproc)" --target CellMarker >&2
  pack build-release
fi

if [ $windows -eq 1 ]; then
  echo "== package: Windows" >&2
  if [ ! -f build-win/CMakeCache.txt ]; then
    bash tools/windows-check.sh --build-only >&2
  fi
  cmake --build build-win -j"$(nproc)" --target CellMarker >&2
  pack build-win
fi

cat >&2 <<'NOTE'
== package: macOS is not built here. The bundle target (CellMarker.bundle, one universal binary
   for x86_64 and arm64) and its archive CellMarker-<version>-macos-universal.zip are described
   in CMakeLists.txt and cmake/Packaging.cmake; on a Mac, with GLEW's source unpacked:
     cmake -S . -B build-mac -DCMAKE_BUILD_TYPE=Release -DFX_BUILD_TOOLS=OFF -DFX_BUILD_TESTS=OFF \
       -DFX_GLEW_SOURCE_DIR=/path/to/glew
     cmake --build build-mac --target CellMarker && (cd build-mac && cpack)
NOTE
