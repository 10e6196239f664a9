#!/usr/bin/env python3
"""Packs the reverb property records the device output writes, from the
field tables, for the records the test fills: slot k of a record holds
100 + k when it is an integer and k + 0.5 when it is a float. Prints one
line per record: its name and its bytes in hex."""
import struct
import uuid

# The engine's reverb record, in order: (name, type).
REVERB = [("instance", "i"), ("environment", "i"), ("environmentSize", "f"),
          ("environmentDiffusion", "f"), ("room", "i"), ("roomHf", "i"), ("roomLf", "i"),
          ("decayTime", "f"), ("decayHfRatio", "f"), ("decayLfRatio", "f"),
          ("reflections", "i"), ("reflectionsDelay", "f"), ("reflectionsPan0", "f"),
          ("reflectionsPan1", "f"), ("reflectionsPan2", "f"), ("reverb", "i"),
          ("reverbDelay", "f"), ("reverbPan0", "f"), ("reverbPan1", "f"), ("reverbPan2", "f"),
          ("echoTime", "f"), ("echoDepth", "f"), ("modulationTime", "f"),
          ("modulationDepth", "f"), ("airAbsorptionHf", "f"), ("hfReference", "f"),
          ("lfReference", "f"), ("roomRolloffFactor", "f"), ("diffusion", "f"),
          ("density", "f"), ("flags", "I")]

# A voice's send record.
CHANNEL = [("direct", "i"), ("directHf", "i"), ("room", "i"), ("roomHf", "i"),
           ("obstruction", "i"), ("obstructionLfRatio", "f"), ("occlusion", "i"),
           ("occlusionLfRatio", "f"), ("occlusionRoomRatio", "f"),
           ("occlusionDirectRatio", "f"), ("exclusion", "i"), ("exclusionLfRatio", "f"),
           ("outsideVolumeHf", "i"), ("dopplerFactor", "f"), ("rolloffFactor", "f"),
           ("roomRolloffFactor", "f"), ("airAbsorptionFactor", "f"), ("flags", "I")]


def filled(table, **override):
    values = {}
    for k, (name, kind) in enumerate(table):
        values[name] = 100 + k if kind in "iI" else k + 0.5
    values.update(override)
    return values


def pack(table, values, names):
    kinds = dict(table)
    return b"".join(struct.pack("<" + kinds[n], values[n]) for n in names)


def guid(text):
    return uuid.UUID(text).bytes_le


def main():
    rev = filled(REVERB, environment=-3, flags=0x1234, instance=1)
    rev_types = dict(REVERB)

    eax2_listener = pack(REVERB, rev, [
        "room", "roomHf", "roomRolloffFactor", "decayTime", "decayHfRatio", "reflections",
        "reflectionsDelay", "reverb", "reverbDelay"])
    eax2_listener += struct.pack("<i", max(rev["environment"], 0))
    eax2_listener += pack(REVERB, rev, ["environmentSize", "environmentDiffusion", "airAbsorptionHf"])
    eax2_listener += struct.pack("<I", rev["flags"] & 0xFF)
    assert len(eax2_listener) == 56

    names = [n for n, _ in REVERB]
    middle = names[names.index("environmentSize"):names.index("roomRolloffFactor") + 1]
    assert len(middle) == 26
    eax3_listener = struct.pack("<i", max(rev["environment"], 0)) + pack(REVERB, rev, middle)
    eax3_listener += struct.pack("<I", rev["flags"] & 0xFF)
    assert len(eax3_listener) == 112
    del rev_types

    ch = filled(CHANNEL, flags=0x13)
    eax2_buffer = pack(CHANNEL, ch, [
        "direct", "directHf", "room", "roomHf", "roomRolloffFactor", "obstruction",
        "obstructionLfRatio", "occlusion", "occlusionLfRatio", "occlusionRoomRatio",
        "outsideVolumeHf", "airAbsorptionFactor", "flags"])
    assert len(eax2_buffer) == 52
    eax3_buffer = pack(CHANNEL, ch, [n for n, _ in CHANNEL])
    assert len(eax3_buffer) == 72
    # Flags 0x13 name instance 1 (0x10): effect slot 2, then no second slot.
    slots = guid("1D433B88-F0F6-4637-919F-60E7E06B5EDD") + bytes(16)
    eax4_source = pack(CHANNEL, dict(ch, flags=0x3), [n for n, _ in CHANNEL])

    for name, data in [("eax2_listener", eax2_listener), ("eax3_listener", eax3_listener),
                       ("eax4_slot2", eax3_listener), ("eax2_buffer", eax2_buffer),
                       ("eax3_buffer", eax3_buffer), ("eax4_slots", slots),
                       ("eax4_source", eax4_source)]:
        print(name, data.hex())


if __name__ == "__main__":
    main()
