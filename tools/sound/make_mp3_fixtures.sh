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

mp3 free_format 44100 2 --freeformat -b 200 -m j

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

# Mixed blocks, which lame does not write: a stream of noise bursts (many
# short blocks) whose short granules with a zero first scale-factor length
# (compress 0..3) in both channels are marked mixed in the side information.
# For those both layouts read the same scale-factor bits, so the Huffman data
# stays where the encoder put it and the stream stays well formed.
sox -R -n -r 44100 -c 2 -b 16 "$tmp/burst.wav" synth 0.02 whitenoise vol 0.7 pad 0.06 0
sox -R -n -r 44100 -c 2 -b 16 "$tmp/pluck.wav" synth 0.4 pluck C3 pluck E4 vol 0.7
b="$tmp/burst.wav"
sox -R "$b" "$b" "$b" "$b" "$b" "$b" "$b" "$b" "$tmp/pluck.wav" "$b" "$b" "$b" "$b" "$b" "$b" "$tmp/bursts.wav"
lame --quiet --noreplaygain -b 128 -m j "$tmp/bursts.wav" "$tmp/bursts.mp3"
python3 - "$tmp/bursts.mp3" "$out/mixed_blocks.mp3" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
rates = [44100, 48000, 32000]
def bits(p, n):
    v = 0
    for i in range(n):
        v = v << 1 | (data[(p + i) >> 3] >> (7 - ((p + i) & 7)) & 1)
    return v
pos, marked = 0, 0
while pos + 4 <= len(data):
    h = data[pos:pos + 4]
    assert h[0] == 0xFF and h[1] & 0xF6 == 0xF2, 'MPEG-1 layer III expected'
    size = 144000 * kbps[h[2] >> 4] // rates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1)
    ch = 1 if h[3] >> 6 == 3 else 2
    # Side information: main-data begin 9, private bits, 4 selection bits per channel.
    p = (pos + 4 + (0 if h[1] & 1 else 2)) * 8 + 9 + (3 if ch == 2 else 5) + 4 * ch
    for gr in range(2):
        # part 2+3 length 12, big values 9, global gain 8: compress at 29,
        # window switching at 33, block type at 34, mixed flag at 36; 59 bits
        # per granule and channel. Mid/side needs both channels alike.
        chans = [p + 59 * c for c in range(ch)]
        if all(bits(q + 33, 1) and bits(q + 34, 2) == 2 and bits(q + 29, 4) < 4 for q in chans):
            for q in chans:
                data[(q + 36) >> 3] |= 0x80 >> ((q + 36) & 7)
            marked += 1
        p += 59 * ch
    pos += size
assert marked > 0, 'no short granule to mark'
open(sys.argv[2], 'wb').write(data)
PY

# An ID3v2.3 tag holding a 9000-byte picture (larger than the frame search's
# reach, with sync-like bytes inside) before the first stream.
python3 - "$out/cbr128_js.mp3" "$out/id3_picture.mp3" <<'PY'
import struct, sys
def frame(fid, body):
    return fid + struct.pack('>IH', len(body), 0) + body
picture = bytes((0xFF, 0xFB, 0x90, 0x64)[i % 4] if i % 97 < 8 else (i * 131) & 0xFF for i in range(9000))
body = frame(b'TIT2', b'\x00Bursts') + frame(b'APIC', b'\x00image/png\x00\x03\x00' + picture)
size = len(body) + 64  # and some padding
syncsafe = bytes((size >> s) & 0x7F for s in (21, 14, 7, 0))
tag = b'ID3\x03\x00\x00' + syncsafe + body + bytes(64)
open(sys.argv[2], 'wb').write(tag + open(sys.argv[1], 'rb').read())
PY

# A 20 s stream at the engine's mix rate, long enough to be streamed: two
# sweeps and a little noise, so no two blocks are alike.
sox -R -n -r 48000 -c 2 -b 16 "$tmp/long.wav" synth 20 sine 100:8000 sine 300:5000 whitenoise vol 0.4
lame --quiet --noreplaygain -b 128 -m j "$tmp/long.wav" "$out/stream20_48k.mp3"
