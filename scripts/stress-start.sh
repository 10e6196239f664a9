#!/usr/bin/env bash
# Starts the program many times side by side on two cores, to catch start-up
# hangs that only a loaded machine shows: each round runs PARALLEL copies of
# the program tests below at once, pinned to cores 0 and 1, and bounds each
# copy by a time-out. A copy that runs out of time is a hang: the threads of
# its program are dumped (with gdb, when there is one) and the copy ends.
#
#   scripts/stress-start.sh [BUILD_DIR] [ROUNDS] [PARALLEL] [TIMEOUT_S]
#
# Defaults: build, 10 rounds, 4 copies, 150 s. Bounded on purpose: the machine
# is shared, so the rounds stay on two cores and at most PARALLEL copies.
# Exit code 0 when every copy passed; logs of the others stay in the folder
# it names.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-10}"
parallel="${3:-4}"
limit="${4:-150}"
cores="${TL_STRESS_CORES:-0,1}"
# The runs that hung: a headless start without an account, and starts that
# log in at once and wait for the character list.
tests=(
  "tests/Program/program_tests:ProgramLogin.WithoutAnAccountTheWindowOpensToo"
  "tests/Program/program_inproc_tests:ProgramInProc.SelectionListsTheServersCharacters"
  "tests/Program/program_inproc_tests:ProgramInProc.DeviceHookHoldsTheDeviceUntilTheContextEnds"
)
for t in "${tests[@]}"; do
  [ -x "$build/${t%%:*}" ] || { echo "missing $build/${t%%:*}: build it first" >&2; exit 2; }
done
logs="$(mktemp -d "${TMPDIR:-/tmp}/tl_stress_XXXXXX")"
export LP_NUM_THREADS=1 MESA_SHADER_CACHE_DISABLE=true

# One copy in a session of its own, so that a hang's programs and servers end with it.
run_one() {
  local log="$1" binary="$2" filter="$3"
  setsid bash -c 'exec taskset -c "$0" "$1" --gtest_filter="$2"' "$cores" "$build/$binary" "$filter" \
    > "$log" 2>&1 &
  local pid=$! waited=0
  while kill -0 "$pid" 2> /dev/null; do
    if [ "$waited" -ge "$limit" ]; then
      echo "HANG after ${limit}s" >> "$log"
      local child
      # The runs start the program (or the tests' host of its main) as a copy named so.
      for child in $(pgrep -s "$pid" -x tolvanir); do
        echo "== the program's output, then its threads ==" >> "$log"
        tail -20 "$(readlink "/proc/$child/fd/1")" >> "$log" 2>&1
        if command -v gdb > /dev/null; then
          gdb -batch -p "$child" -ex "thread apply all bt" >> "$log" 2>&1
        fi
      done
      kill -KILL -- "-$pid" 2> /dev/null
      wait "$pid" 2> /dev/null
      return 2
    fi
    sleep 1
    waited=$((waited + 1))
  done
  wait "$pid"
}

passed=0 failed=0 hung=0
for ((r = 1; r <= rounds; r++)); do
  pids=()
  for ((i = 0; i < parallel; i++)); do
    t="${tests[$(((r * parallel + i) % ${#tests[@]}))]}"
    run_one "$logs/r$r-$i.log" "${t%%:*}" "${t#*:}" &
    pids+=($!)
  done
  for ((i = 0; i < parallel; i++)); do
    wait "${pids[$i]}"
    case $? in
      0) passed=$((passed + 1)); rm -f "$logs/r$r-$i.log" ;;
      2) hung=$((hung + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done
  echo "round $r/$rounds: $passed passed, $failed failed, $hung hung"
done
if [ $((failed + hung)) -eq 0 ]; then
  rmdir "$logs" 2> /dev/null
  exit 0
fi
echo "logs of the copies that did not pass: $logs"
exit 1
