#!/usr/bin/env bash
# Builds and runs every benchmark (never part of the tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"
for b in $(find "$root/build/bench" -type f -executable -name '*_bench' | sort); do
  echo "== $b =="
  "$b" "$@"
done
