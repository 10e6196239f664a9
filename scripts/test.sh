#!/usr/bin/env bash
# Builds and runs every test: once plain, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs missing packages first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1
# Side-by-side test processes must not share the GL driver's shader cache.
export MESA_SHADER_CACHE_DISABLE=true

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
  (cd "$root/$dir" && ctest -j "$jobs" --timeout 600)
}

echo "== plain build and tests =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitised build and tests (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=ON -DTL_BENCH=OFF
