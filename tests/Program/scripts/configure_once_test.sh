#!/usr/bin/env bash
# The build scripts' configure step runs for a new build folder, for changed
# options and after a failed configure, and not otherwise; a changed
# CMakeLists.txt is picked up by the build itself.
#   configure_once_test.sh REPO_ROOT
set -euo pipefail
source "$1/scripts/configure.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/tl_configure.XXXXXX")"
trap 'rm -rf "$work"' EXIT
src="$work/src" build="$work/build"
mkdir -p "$src"
write_project() {  # a project that leaves a mark of each configure run
  cat > "$src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(probe LANGUAGES NONE)
if(FAIL)
  message(FATAL_ERROR "asked to fail")
endif()
file(WRITE \${CMAKE_BINARY_DIR}/configured "$1 \${OPT}")
CMAKE
}
failures=0
expect() {  # what, "ran VALUE" or "skipped"
  local got=skipped
  [ -f "$build/configured" ] && got="ran $(cat "$build/configured")"
  if [ "$got" != "$2" ]; then
    echo "FAILED: $1: configure $got, expected $2"
    failures=1
  fi
  rm -f "$build/configured"
}

write_project v1
tl_configure "$src" "$build" -G Ninja -DOPT=1
expect "a new build folder" "ran v1 1"
tl_configure "$src" "$build" -G Ninja -DOPT=1
expect "the same options again" "skipped"
tl_configure "$src" "$build" -G Ninja -DOPT=2
expect "a changed option" "ran v1 2"
tl_configure "$src" "$build" -G Ninja -DOPT=2
expect "the changed option again" "skipped"
if (tl_configure "$src" "$build" -G Ninja -DOPT=2 -DFAIL=ON) 2>/dev/null; then
  echo "FAILED: a failing configure was not reported"
  failures=1
fi
rm -f "$build/configured"
tl_configure "$src" "$build" -G Ninja -DOPT=2 -DFAIL=OFF
expect "after a failed configure" "ran v1 2"
tl_configure "$src" "$build" -G Ninja -DOPT=2 -DFAIL=OFF
expect "after a failed configure, again" "skipped"
write_project v2
tl_configure "$src" "$build" -G Ninja -DOPT=2 -DFAIL=OFF
expect "a changed CMakeLists.txt, before the build" "skipped"
cmake --build "$build" >/dev/null
expect "a changed CMakeLists.txt, by the build" "ran v2 2"
rm -rf "$build/build.ninja"
tl_configure "$src" "$build" -G Ninja -DOPT=2 -DFAIL=OFF
expect "a build folder without build files" "ran v2 2"
[ "$failures" = 0 ] && echo "configure step: all cases as expected"
exit "$failures"
