#!/usr/bin/env bash
# Builds and runs every benchmark (never part of the tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/configure.sh"
tl_configure "$root" "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)"
for b in $(find "$root/build/bench" -type f -executable -name '*_bench' | sort); do
  echo "== $b =="
  "$b" "$@"
done
