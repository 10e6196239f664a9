#!/usr/bin/env bash
# Builds and runs every test once, under AddressSanitizer and
# UndefinedBehaviorSanitizer, which also catch what a plain run would.
# Installs missing packages first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/configure.sh"
jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1
# Side-by-side test processes must not share the GL driver's shader cache.
export MESA_SHADER_CACHE_DISABLE=true
# The fixture builders' array library multiplies on one thread: its worker
# threads only spin beside the parallel build.
export OPENBLAS_NUM_THREADS=1

run_suite() {
  local dir="$1"; shift
  tl_configure "$root" "$root/$dir" -G Ninja "$@"
  cmake --build "$root/$dir" -j "$jobs"
  if ! (cd "$root/$dir" && ctest -j "$jobs" --timeout 600); then
    show_failed "$root/$dir/Testing/Temporary"
    return 1
  fi
}

# The failures' own output again, at the end where a short log tail shows it.
show_failed() {
  local tmp="$1" name
  [ -f "$tmp/LastTestsFailed.log" ] || return 0
  while IFS=: read -r _ name; do
    echo "== output of the failed test $name (its last 120 lines) =="
    awk -v n="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, "Testing: ") + 9) == n { on = 1 }
      on { print }
      on && index($0, "\"" n "\" time elapsed") == 1 { on = 0 }
    ' "$tmp/LastTest.log" > "$tmp/failed-output.txt"
    tail -n 120 "$tmp/failed-output.txt"
    # A digest last of all, for readers of the log's final lines only.
    grep -E 'Failure|Expected|Which is|Value of|Actual|[Tt]imeout|ERROR|error:|Assertion:|X Error|FAILED  \]' \
      "$tmp/failed-output.txt" | head -n 12 | sed "s/^/[$name] /" >> "$tmp/failed-digest.txt" || true
  done < "$tmp/LastTestsFailed.log"
  [ -f "$tmp/failed-digest.txt" ] && cat "$tmp/failed-digest.txt" && rm -f "$tmp/failed-digest.txt"
  return 0
}

# Line tables are all the sanitisers' reports need, and cost far less to
# build than full debug information. A new warning fails the run.
echo "== sanitised build and tests (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DTL_SANITIZE=ON -DTL_BENCH=OFF -DTL_WERROR=ON
