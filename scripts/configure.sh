#!/usr/bin/env bash
# Sourced by the build scripts. tl_configure SOURCE BUILD [cmake options...]
# runs the CMake configure step only when the build folder is new or was last
# configured with other options (or that configure failed); a changed
# CMakeLists.txt needs nothing here, since the build itself re-runs CMake then.
tl_configure() {
  local src="$1" dir="$2"
  shift 2
  local stamp="$dir/.tl-configure-options" want
  want="$(printf '%q ' "$src" "$@")"
  if [ -f "$dir/build.ninja" ] && [ -f "$dir/CMakeCache.txt" ] &&
     [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
    return 0
  fi
  rm -f "$stamp"
  cmake -S "$src" -B "$dir" "$@" >/dev/null || return 1
  printf '%s' "$want" > "$stamp"
}
