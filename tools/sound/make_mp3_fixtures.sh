#!/bin/sh
# Builds the MP3 decoder's test streams with sox and lame into the folder
# given (default tests/Sound/data). Each stream is a second or so of sweeps,
# plucks and noise bursts, so long and short blocks both occur. sox runs in
# its repeatable mode, so the same tools give the same bytes.
# Usage: make_mp3_fixtures.sh [out-dir]
set -eu
out=${1:-$(dirname "$0")/../../tests/Sound/data}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# signal <rate> <channels> <file>
signal() {
    sox -R -n -r "$1" -c 2 -b 16 "$tmp/a.wav" synth 0.6 sine 150:6000 sine 440:2500 vol 0.6
    sox -R -n -r "$1" -c 2 -b 16 "$tmp/b.wav" synth 0.05 whitenoise vol 0.6 pad 0.1 0.05
    sox -R -n -r "$1" -c 2 -b 16 "$tmp/c.wav" synth 0.4 pluck C3 pluck E4 vol 0.7
    sox -R "$tmp/a.wav" "$tmp/b.wav" "$tmp/c.wav" "$tmp/b.wav" -c "$2" "$3"
}

# mp3 <name> <rate> <channels> <lame options...>
mp3() {
    name=$1 rate=$2 ch=$3
    shift 3
    signal "$rate" "$ch" "$tmp/in.wav"
    lame --quiet --noreplaygain "$@" "$tmp/in.wav" "$out/$name.mp3"
}

mp3 cbr128_js 44100 2 -b 128 -m j
mp3 cbr320_st 44100 2 -b 320 -m s
mp3 vbr_js 44100 2 -V 2
mp3 mono64 44100 1 -b 64 -m m
mp3 cbr96_48k 48000 2 -b 96 -m j --resample 48
mp3 mpeg2_22k 22050 2 -b 64 -m j
mp3 mpeg2_24k 24000 1 -b 48 -m m
mp3 mpeg2_16k 16000 2 -b 32 -m s
mp3 ext_11k 11025 2 -b 32 -m j
mp3 ext_12k 12000 1 -b 24 -m m
mp3 ext_8k 8000 1 -b 16 -m m

# A square wave clipped at full scale: its decoding overshoots.
sox -R -n -r 44100 -c 1 -b 16 "$tmp/sq.wav" synth 0.3 square 100 vol 1.2
lame --quiet --noreplaygain -b 128 -m m "$tmp/sq.wav" "$out/square.mp3"

# A layer II frame (MPEG-1, 128 kbps, 44100 Hz, stereo, 417 bytes) put
# between frames 5 and 6 of the first stream; its body holds no sync.
python3 - "$out/cbr128_js.mp3" "$out/spliced_layer2.mp3" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
pos, n = 0, 0
while n < 5:
    h = data[pos:pos + 4]
    assert h[0] == 0xFF and h[1] & 0xE0 == 0xE0
    size = 144000 * rates[h[2] >> 4] // 44100 + ((h[2] >> 1) & 1)
    pos += size
    n += 1
frame = bytes([0xFF, 0xFD, 0x90, 0x04]) + bytes((i * 7) & 0x7F for i in range(413))
open(sys.argv[2], 'wb').write(data[:pos] + frame + data[pos:])
PY
