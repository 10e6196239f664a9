#!/usr/bin/env bash
# Builds the client and runs it.
#
#   scripts/run.sh [program arguments]          against loopback servers
#   scripts/run.sh --real [program arguments]   as it is, against real servers
#
# The loopback run starts the test file server and the test login server on
# free local ports, keeps its data folder in build/run/ (so your own is left
# alone), gives the program the login server's settings and its test account
# (unless -email is among the arguments) for the login screen, and stops both
# servers when the program ends. The program opens its game window on the
# login screen and runs until the window is closed (Alt+F4, or Ctrl+C here).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
source "$root/scripts/configure.sh"

real=0
if [ "${1:-}" = "--real" ]; then
  real=1
  shift
fi

build="$root/build"
tl_configure "$root" "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$real" = 1 ]; then
  cmake --build "$build" -j "$(nproc)" --target tolvanir
  exec "$build/Program/tolvanir" "$@"
fi
cmake --build "$build" -j "$(nproc)" --target tolvanir test_file_server font_gen

run="$build/run"
home="$run/home"
data="$home/Korvanthel"  # the program's data folder: the documents folder set below
mkdir -p "$data" "$run/files"
servers="$(mktemp -d "${TMPDIR:-/tmp}/tl_run.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$servers"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # file, what
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "run.sh: the $2 did not start (see $servers)" >&2
  exit 1
}

free_port() {
  python3 -c "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"
}

# File server: serves what is in build/run/files (named by hexadecimal file
# id) until its input closes; when that is empty, the demo interface data
# (the glyph range files the demo font table names, the form file and the
# pre-game music) as start files.
fileport="$(free_port)"
manifest=""
gamemap=()
if [ -n "$(ls -A "$run/files")" ]; then
  filesrc=(--folder "$run/files")
else
  demo="$(python3 "$root/tools/fonts/demo_fonts.py" "$build/tools/fonts/font_gen" \
    "$root/tools/tables/demo/fonts.txt" "$run/demo")"
  # The demo interface data (forms, the pre-game music) joins them.
  ui="$(python3 "$root/tools/uidata/build_uidata.py" "$run/demo" "${demo%%$'\n'*}")"
  # The agent view's textures join them.
  av="$(python3 "$root/tools/avdata/build_avdata.py" "$run/demo" "${ui%%$'\n'*}")"
  # The completion window's banner models join them.
  hb="$(python3 "$root/tools/hudbanner/build_banners.py" "$run/demo" "${av%%$'\n'*}")"
  # The demo characters' composite data and part models join them.
  cps="$(python3 "$root/tools/composite/cps_demo.py" "$run/demo" "${hb%%$'\n'*}")"
  # The continent map view's pictures join them.
  wm="$(python3 "$root/tools/worldmap/build_worldmap.py" "$run/demo" "${cps%%$'\n'*}")"
  # The compass's ground: the fallback pattern and the demo world's tile.
  mm="$(python3 "$root/tools/minimap/build_minimap.py" "$run/demo" "${wm%%$'\n'*}")"
  # The demo map and the files it names join the served files but not the
  # start files: the program fetches a map when it is asked to load it (the
  # zones builder needs the system's Python for Shapely).
  py=python3
  [ -x /usr/bin/python3 ] && py=/usr/bin/python3
  map="$("$py" "$root/tools/map/demo_map.py" "$run/demo" "${mm%%$'\n'*}")"
  manifest="${demo#*$'\n'} ${ui#*$'\n'} ${av#*$'\n'} ${hb#*$'\n'} ${cps#*$'\n'} ${wm#*$'\n'} ${mm#*$'\n'}"
  filesrc=(--folder "$run/demo" --dependency-id "${map%%$'\n'*}")
  # The game server sends the demo characters to the demo map (its id in
  # the game tables, 81, and its file), with its files as the map's manifest;
  # once it is loaded it places the player's character and a walking NPC,
  # and puts skills 11 and 5 (those with demo icons) on the character's bar.
  # An explorable instance (type 1), where skills are used.
  gamemap=(--map "81:d3000:0,-600" --instance-type 1 --manifest "${map#*$'\n'}" --agents --bar-skills 11,5)
  # The demo files keep their ids when their content changes, and the
  # archive beside the program keeps what it has by id: when the demo's list
  # (named by its content) differs from the last run's, start afresh.
  if [ "$(cat "$run/demo.list" 2>/dev/null)" != "${map%%$'\n'*}" ]; then
    rm -f "$build/Program/Kv.dat"
    printf '%s' "${map%%$'\n'*}" > "$run/demo.list"
  fi
fi
mkfifo "$servers/fileserver.in"
# It announces this very build (0x5c9f0), so the patch step finds it current.
"$build/tools/fileserver/test_file_server" --port "$fileport" "${filesrc[@]}" \
  --program-id 5c9f0 < "$servers/fileserver.in" > "$servers/fileserver.out" 2>&1 &
pids+=($!)
exec 3> "$servers/fileserver.in"  # held open while the program runs
wait_for "$servers/fileserver.out" "file server"
if ! grep -q listening "$servers/fileserver.out"; then
  echo "run.sh: the file server did not start: $(cat "$servers/fileserver.out")" >&2
  exit 1
fi

# Login server: its settings go into the data folder.
mkdir -p "$servers/login"
# Two demo characters with summaries of the current layout, both on the demo
# map; status 0: the demo account needs no validation step after its login.
summary="$root/tests/Ui/Pregame/summary.py"
chars="Aldo Brenn:$(python3 "$summary" encode appearance=0x00100000 campaign=1 level=20 map_id=demo \
  item=2:0:1),Mira Tosk:$(python3 "$summary" encode appearance=0x00200000 campaign=1 level=7 map_id=demo type=1 \
  item=3:0:1)"
# The game server listens on its own loopback address, on the port every
# game connection of the program uses (the file server's); the login
# server's travel answers point there.
gameip=127.0.3.1
python3 "$root/tools/login/login_server.py" "$servers/login" --status 0 --chars "$chars" \
  --travel-ip "$gameip" > "$servers/login.log" 2>&1 &
pids+=($!)
wait_for "$servers/login/port" "login server"
mkdir -p "$servers/game"
python3 "$root/tools/login/game_server.py" "$servers/game" --keys "$servers/login" --host "$gameip" \
  --port "$fileport" --accept 1000 --wait 0 ${gamemap[@]+"${gamemap[@]}"} > "$servers/game.log" 2>&1 &
pids+=($!)
wait_for "$servers/game/port" "game server"
cp "$servers/login/Network.ini" "$data/Network.ini"
# The file servers' names stand for the loopback server.
printf '\n[Patch]\nFileServer=127.0.0.1:%s\n' "$fileport" >> "$data/Network.ini"
if [ -n "$manifest" ]; then
  printf 'Manifest0=%s\n' "$manifest" >> "$data/Network.ini"
fi
loginport="$(cat "$servers/login/port")"
# This build is the installed copy (else the patch step installs one first).
mkdir -p "$run/registry"
printf 'TLREG 1\nK Software\\Tolvanir\\Korvanthel\nS Path=%s\n' \
  "$(realpath "$build/Program/tolvanir")" > "$run/registry/user.reg"
echo "run.sh: file server on 127.0.0.1:$fileport, login server on 127.0.0.1:$loginport," \
  "game server on $gameip:$fileport"

# The login screen opens with the test account filled in; its password is
# "correct horse". With -password and -character it logs in at once.
account=(-email=tester@example.com)
for arg in "$@"; do
  case "$arg" in
    -email*|/email*) account=() ;;
  esac
done

set +e
# Ctrl+C is the program's to take (it closes the window); its exit code is
# the run's.
trap ':' INT
HOME="$home" XDG_DATA_HOME="$home" XDG_DOCUMENTS_DIR="$home" TL_REGISTRY_DIR="$run/registry" \
  "$build/Program/tolvanir" \
  -authsrv="127.0.0.1:$loginport" "${account[@]}" "$@"
status=$?
set -e
exec 3>&-
exit "$status"
