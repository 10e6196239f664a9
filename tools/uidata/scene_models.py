#!/usr/bin/env python3
"""The least scene models of the pre-game scene, written with tools/model's
builder: a ground, a few blocks and pillars around the scene's centre, a sky
wall far off. The first model carries the centre (attach point 36543) a
little in front of the origin.

Usage: scene_models.py OUT_DIR -- writes ID.s2 for the nine scene models.
`stored()` gives them in the stored form the file server serves (the demo
interface data of build_uidata.py).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import mdl_build  # noqa: E402

CENTRE_KEY = 36543
CENTRE = (0.0, -40.0, 0.0)

# Up is towards negative z: a block of (x0, y0, z-top) .. (x1, y1, z-bottom).
# The ground is a thin slab; heights are metres of the scene times 100.
BLOCKS = {
    301007: [(-3000.0, -6000.0, 0.0, 3000.0, 600.0, 10.0)],                        # ground
    301072: [(-420.0, -700.0, -260.0, -300.0, -580.0, 0.0),
             (300.0, -760.0, -320.0, 430.0, -630.0, 0.0)],                          # pillars
    300852: [(-900.0, -1500.0, -120.0, -500.0, -1100.0, 0.0)],                      # low detail hall
    300851: [(-900.0, -1500.0, -180.0, -500.0, -1100.0, 0.0)],                      # high detail hall
    229360: [(500.0, -1400.0, -90.0, 1100.0, -1000.0, 0.0)],                        # shed
    164377: [(-60.0, -100.0, -4.0, 60.0, 20.0, 0.0)],                               # stand
    301069: [(-30000.0, -20000.0, -12000.0, 30000.0, -19000.0, 2000.0)],            # sky wall
    301016: [(-160.0, -380.0, -40.0, -100.0, -320.0, 0.0),
             (110.0, -400.0, -60.0, 180.0, -330.0, 0.0)],                           # stones
    301026: [(-1800.0, -3000.0, -700.0, 1800.0, -2800.0, 0.0)],                     # far wall
}

FACES = (  # corner order per face, outward normal
    ((0, 1, 3, 2), (0.0, 0.0, -1.0)),
    ((4, 6, 7, 5), (0.0, 0.0, 1.0)),
    ((0, 4, 5, 1), (0.0, -1.0, 0.0)),
    ((2, 3, 7, 6), (0.0, 1.0, 0.0)),
    ((0, 2, 6, 4), (-1.0, 0.0, 0.0)),
    ((1, 5, 7, 3), (1.0, 0.0, 0.0)),
)


def block_mesh(blocks):
    pos, nrm, uv, idx = [], [], [], []
    for x0, y0, z0, x1, y1, z1 in blocks:
        corners = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
        for order, normal in FACES:
            base = len(pos)
            for k, c in enumerate(order):
                pos.append(corners[c])
                nrm.append(normal)
                uv.append((float(k & 1), float(k >> 1)))
            # Both windings: the blocks show whichever way faces are culled.
            idx += [base, base + 1, base + 2, base, base + 2, base + 3]
            idx += [base, base + 2, base + 1, base, base + 3, base + 2]
    return dict(positions=pos, normals=nrm, uv=[uv], indices=idx, groups=[(len(pos), 1)], bones=[0])


def model(file_id):
    d = mdl_build.minimal()
    mesh = block_mesh(BLOCKS[file_id])
    # A material of its own per model: each shows in a colour of its own
    # wherever materials are drawn plain.
    index = list(BLOCKS).index(file_id)
    mesh["material"] = index
    # Drawn opaque (op 0), not added to what is behind.
    materials = [{"b0": 1, "stages": [mdl_build.stage(op=0)]} for _ in range(index + 1)]
    d["geo"] = dict(d["geo"], materials=materials, meshes=[{"packed": mesh}])
    reach = max(max(abs(c) for c in p) for p in mesh["positions"])
    attach = [(CENTRE_KEY, *CENTRE, 0, 0)] if file_id == 301007 else []
    d["anim"] = {"bones": [{"pivot": (0.0, 0.0, 0.0), "flags": 0x01 | (len(attach) << 8)}],
                 "sequences": [{"key": 1}], "bounds": [(0, reach, reach, 0.0)], "attach": attach}
    return d


def stored():
    """File id -> the model in its stored (packed) form: meshes and bones as
    coded sections."""
    out = {}
    for file_id in BLOCKS:
        d = model(file_id)
        d["geo"] = dict(d["geo"], coded=True)
        d["anim"] = dict(d["anim"], coded=True)
        out[file_id] = mdl_build.stream0(d)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_id in BLOCKS:
        with open(os.path.join(out, "%d.s2" % file_id), "wb") as f:
            f.write(mdl_build.stream2(model(file_id)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
