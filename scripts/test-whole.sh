#!/usr/bin/env bash
# Runs each GoogleTest program of built trees as one process, in its default
# order and then shuffled, with the command and environment CTest gives its
# cases (CTest runs every case in a process of its own, which hides tests
# that leave state behind or lean on an earlier test).
#   test-whole.sh [-s "seeds"] [-j jobs] [-t seconds] [-o name] [build-dir...] [-- path-regex]
# Build trees default to build and build-asan, seeds to "1 2 3", jobs to 3,
# the time limit of one run to 900 s. Logs and the summary go to
# <build-dir>/Testing/<name>/ (name: whole).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seeds="1 2 3"
jobs=3
limit=900
dirs=()
only=.
name=whole
while [ $# -gt 0 ]; do
  case "$1" in
    -s) seeds="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    -t) limit="$2"; shift 2 ;;
    -o) name="$2"; shift 2 ;;
    --) only="${2:-.}"; shift $#;;
    *) dirs+=("$1"); shift ;;
  esac
done
if [ ${#dirs[@]} -eq 0 ]; then
  for d in build build-asan; do [ -d "$root/$d" ] && dirs+=("$root/$d"); done
fi

# One line per program: binary, working directory, launcher, environment
# (the one its discovered cases get), fields split by "|".
programs() {
  (cd "$1" && ctest --show-only=json-v1) | python3 -c '
import json, os, re, sys
seen = {}
def is_gtest(path):
    if path not in seen:
        seen[path] = False
        if os.path.isfile(path) and os.access(path, os.X_OK):
            with open(path, "rb") as f:
                seen[path] = b"gtest_shuffle" in f.read()
    return seen[path]
found = {}
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    at = next((i for i, c in enumerate(cmd) if is_gtest(c)), None)
    if at is None:
        continue
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    discovered = "--gtest_also_run_disabled_tests" in cmd
    entry = (cmd[at], props.get("WORKING_DIRECTORY", os.path.dirname(cmd[at])),
             " ".join(cmd[:at]), ";".join(props.get("ENVIRONMENT", [])))
    # Cases found by discovery say it; programs without them run whole
    # under a launcher (the virtual screen).
    if discovered and found.get(cmd[at], (0,))[0] < 2:
        found[cmd[at]] = (2, entry)
    elif not discovered and cmd[at + 1:] == [] and cmd[at] not in found:
        found[cmd[at]] = (1, entry)
for _, e in sorted(found.values(), key=lambda v: v[1][0]):
    print("|".join(e))
' | grep -E "$only"
}

# run_one log-file binary workdir launcher env seed: seed 0 keeps the
# default order.
run_one() {
  local log="$1" bin="$2" wd="$3" launcher="$4" envs="$5" seed="$6"
  local -a env_args=() args=(--gtest_color=no)
  [ "$seed" != 0 ] && args+=(--gtest_shuffle "--gtest_random_seed=$seed")
  local IFS=';'
  for e in $envs; do [ -n "$e" ] && env_args+=("$e"); done
  unset IFS
  # Programs with a launcher (the virtual screen) run one at a time, as
  # under CTest's lock.
  local -a lock=()
  [ -n "$launcher" ] && lock=(flock "$(dirname "$log")/display.lock")
  (cd "$wd" && env "${env_args[@]}" "${lock[@]}" timeout -k 10 "$limit" $launcher "$bin" "${args[@]}") >"$log" 2>&1
  local rc=$? name failed
  name="$(basename "$bin") ${args[*]:1}"
  if [ $rc -eq 0 ]; then
    echo "ok    $name"
  else
    failed="$(grep -E '^\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' "$log" | awk '{print $4}' | sort -u | tr '\n' ' ')"
    echo "FAIL  $name (exit $rc) ${failed:-no summary: see the log} -> $log"
  fi
}
export -f run_one
export limit

status=0
for dir in "${dirs[@]}"; do
  dir="$(cd "$dir" && pwd)"
  out="$dir/Testing/$name"
  mkdir -p "$out"
  extra=""
  if grep -q '^TL_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null; then
    # As scripts/test.sh runs the sanitised tree.
    extra=";ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  fi
  echo "== $dir =="
  programs "$dir" | while IFS="|" read -r bin wd launcher envs; do
    base="$(basename "$bin")"
    for s in 0 $seeds; do
      printf '%s\0' "$out/$base.seed$s.log" "$bin" "$wd" "$launcher" "$envs$extra" "$s"
    done
  done | xargs -0 -n 6 -P "$jobs" bash -c 'run_one "$@"' run_one 2>&1 | tee "$out/summary.txt"
  grep -q '^FAIL' "$out/summary.txt" && status=1
done
exit $status
