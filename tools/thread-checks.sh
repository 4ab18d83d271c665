#!/usr/bin/env bash
# The tests of a host that renders on two threads (tests/threads: GL loading on two threads at
# once, the performance log's frame start and end on two threads with the real clock, CellMarker
# instances rendering on two threads), built with clang under ThreadSanitizer (build-tsan/) and
# run each in a process of its own. Reports inside Mesa and LLVM are suppressed
# (tools/tsan-suppressions.txt); any other report fails the run. tools/robustness-checks.sh
# calls this; it builds only the one test program and what it links.
#
#   tools/thread-checks.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
tsan="-fsanitize=thread -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_WERROR=ON "${launcher[@]}" \
  "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_C_FLAGS=$tsan" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread" >/dev/null
cmake --build build-tsan -j"$jobs" --target fx_threads_tests

export TSAN_OPTIONS="suppressions=$PWD/tools/tsan-suppressions.txt:halt_on_error=1:exitcode=66:second_deadlock_stack=1:report_signal_unsafe=0"
status=0
for test in 'GLLoading.*' 'PerfLogThreads.*' 'RenderThreads.*'; do
  echo "-- $test"
  build-tsan/bin/fx_threads_tests --gtest_filter="$test" || status=1
done
exit $status
