#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then the Windows check.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
# A short soak, every test again under the address and undefined-behaviour sanitizers, and a
# two-minute plugMain fuzzing run.
bash tools/robustness-checks.sh
# The Windows build: cross-compiled, its imports checked, run under Wine and compared with Linux.
bash tools/windows-check.sh
