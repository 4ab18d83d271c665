#!/usr/bin/env bash
# What a hostile host would do, as part of the test run (tools/run-tests.sh calls this after the
# ordinary build and tests):
#   1. a short soak of the ordinary build: sizes from 1x1 to 16384x64, random parameter values
#      every frame, instance churn; fails when the live GL object count does not come back;
#   2. every test built with clang under the address and undefined-behaviour sanitizers
#      (build-san/) and run by CTest;
#   3. the tests of a host that renders on two threads, built with clang under ThreadSanitizer
#      (build-tsan/, tools/thread-checks.sh);
#   4. the plugMain libFuzzer target of the sanitizer build for FUZZ_SECONDS (default 120).
#
#   tools/robustness-checks.sh [FUZZ_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-120}
jobs=$(nproc)

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== soak (ordinary build)"
build/bin/fx_soak --frames 90 --churn 30 --every 30 --check

echo "== sanitizer build (address, undefined behaviour)"
# The plugins are modules linked with --no-undefined, so the sanitizer runtime is the shared one.
runtime_dir="$(clang -print-resource-dir)/lib/linux"
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
link="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,$runtime_dir"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_WERROR=ON \
  -DFX_LIBFUZZER=ON "${launcher[@]}" \
  "-DCMAKE_CXX_FLAGS=$san -fsanitize=fuzzer-no-link" "-DCMAKE_C_FLAGS=$san" \
  "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" "-DCMAKE_MODULE_LINKER_FLAGS=$link"
cmake --build build-san -j"$jobs"

# verify_asan_link_order: the fuzzer links the C++ library ahead of the shared runtime.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# LeakSanitizer stops every thread of the process to scan it at exit; now and then its tracer
# thread dies while llvmpipe's worker threads wind down ("Tracer caught signal 11 ... LeakSanitizer
# has encountered a fatal error"), in a test program or in a host that a test runs. A test that
# failed that way, with no sanitizer report, runs again, up to three times, and without Mesa's
# shader cache on disk: the thread that writes that cache winding down at exit seems to be what
# the tracer trips over (one pass timer test did so in most runs, and never with the cache off). Any other
# failure, or the crash a fourth time, fails the run.
if ! ctest --test-dir build-san --output-on-failure -j"$jobs" --timeout 1200; then
  for attempt in 1 2 3; do
    tools/lsan-tracer-failures.sh build-san  # any other failure ends the run here
    if MESA_SHADER_CACHE_DISABLE=true ctest --test-dir build-san --output-on-failure --rerun-failed \
         --timeout 1200; then break; fi
    [ "$attempt" -lt 3 ] || exit 1
  done
fi

echo "== thread sanitizer (two render threads)"
tools/thread-checks.sh

echo "== plugMain fuzzing (libFuzzer, ${fuzz_seconds}s, sanitizer build)"
mkdir -p build-san/fuzz-corpus
# A new corpus starts from a few long random inputs, and inputs may be long from the start
# (-len_control=0): a short input is a call or two, a long one many frames with the parameters
# it sets.
if [ -z "$(ls -A build-san/fuzz-corpus)" ]; then
  for n in 1 2 3 4 5 6 7 8; do head -c $((n * 256)) /dev/urandom > "build-san/fuzz-corpus/seed-$n"; done
fi
fuzz() {
  build-san/bin/fx_plugmain_fuzzer -max_total_time="$fuzz_seconds" -max_len=2048 -len_control=0 \
    -print_final_stats=1 build-san/fuzz-corpus 2>&1 | tee build-san/fuzz.log
}
# The leak checks during and after the run stop the world as the tests' exits do; a run that ends
# only in the tracer's crash goes once more (the corpus it grew is kept).
if ! fuzz; then
  tools/lsan-tracer-failures.sh --log build-san/fuzz.log
  echo "LeakSanitizer's tracer crashed; fuzzing once more"
  fuzz
fi
