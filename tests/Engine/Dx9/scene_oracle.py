#!/usr/bin/env python3
"""Expected pixels of a small lit, fogged, textured scene of camera-facing
quads, from the definitions alone:

  scene_oracle.py SCENE.json

The scene (written by the test) gives the target size, the clear colour,
row-vector view and projection matrices, linear fog (start, end, colour),
directional lights (direction, colour, ambient), and quads: a unit square
(corners at +-1, z 0, texture u along x and v down y) scaled and placed
in the world (or a row-major world matrix of scale and translation), with
one normal, a texture of square texels and an optional alpha
reference (kept where the texel's alpha reaches it).

Per quad: colour = sum of the lights' ambients + sum of max(0, n . -dir) *
colour, clamped to [0, 1]; times the texel; fog factor (end - z) / (end -
start) of the view depth, clamped, blends toward the fog colour. The nearest
kept fragment wins. Prints 'X Y RRGGBB' for the sampled pixels whose centres
lie clear of every quad edge and of every texel-block edge (4 x 4 texels of
one colour), so that neither coverage rules nor filtering can change them.
"""
import json
import sys

import numpy as np


def main(argv):
    with open(argv[1]) as f:
        d = json.load(f)
    w, h = d['size']
    view = np.array(d['view'], dtype=float).reshape(4, 4)
    proj = np.array(d['proj'], dtype=float).reshape(4, 4)
    start, end = d['fog']['range']
    fog_colour = np.array(d['fog']['color'], dtype=float)
    edge = d['tex_edge']
    ambient = sum(np.array(l['ambient'], dtype=float) for l in d['lights'])

    quads = []
    for q in d['quads']:
        n = np.array(q['normal'], dtype=float)
        if 'world' in q:
            world_m = np.array(q['world'], dtype=float).reshape(4, 4)
        else:
            world_m = np.diag([q['scale'], q['scale'], q['scale'], 1.0])
            world_m[3, :3] = q['place']
        n = n @ world_m[:3, :3]
        n = n / np.linalg.norm(n)
        lit = ambient.copy()
        for l in d['lights']:
            lit += max(0.0, float(np.dot(n, -np.array(l['dir'], dtype=float)))) * np.array(l['color'], dtype=float)
        lit = np.clip(lit, 0.0, 1.0)
        corners = []
        for cx, cy in ((-1, 1), (1, -1)):
            v = np.array([cx, cy, 0.0, 1.0]) @ world_m @ view
            c = v @ proj
            corners.append(((c[0] / c[3] + 1) / 2 * w, (1 - c[1] / c[3]) / 2 * h, c[2] / c[3], v[2]))
        # Left, right: the screen columns of u = 0 and 1; top, bottom: of v = 0 and 1.
        (left, top, z, depth), (right, bottom, _, _) = corners
        x0, x1, y0, y1 = min(left, right), max(left, right), min(top, bottom), max(top, bottom)
        fog = min(1.0, max(0.0, (end - depth) / (end - start)))
        texels = np.array(d['textures'][str(q['texture'])], dtype=np.uint64).reshape(edge, edge)
        quads.append(dict(x0=x0, x1=x1, y0=y0, y1=y1, left=left, right=right, top=top, bottom=bottom, z=z,
                          lit=lit, fog=fog, texels=texels, ref=q['alpha_ref']))

    def safe(cx, cy):
        for q in quads:
            for e in (q['x0'], q['x1']):
                if abs(cx - e) < 2.0 and q['y0'] - 2 < cy < q['y1'] + 2:
                    return False
            for e in (q['y0'], q['y1']):
                if abs(cy - e) < 2.0 and q['x0'] - 2 < cx < q['x1'] + 2:
                    return False
            if q['x0'] < cx < q['x1'] and q['y0'] < cy < q['y1']:
                for t in ((cx - q['left']) / (q['right'] - q['left']) * edge,
                          (cy - q['top']) / (q['bottom'] - q['top']) * edge):
                    frac = t / 4 - np.floor(t / 4)
                    if min(frac, 1 - frac) * 4 < 0.6:
                        return False
        return True

    clear = d['clear']
    for py in range(1, h, 3):
        for px in range(1, w, 3):
            cx, cy = px + 0.5, py + 0.5
            if not safe(cx, cy):
                continue
            best, colour = None, np.array([clear >> 16 & 255, clear >> 8 & 255, clear & 255]) / 255.0
            for q in quads:
                if not (q['x0'] < cx < q['x1'] and q['y0'] < cy < q['y1']):
                    continue
                u = int((cx - q['left']) / (q['right'] - q['left']) * edge)
                v = int((cy - q['top']) / (q['bottom'] - q['top']) * edge)
                t = int(q['texels'][v, u])
                tex = np.array([t >> 16 & 255, t >> 8 & 255, t & 255], dtype=float) / 255.0
                alpha = t >> 24 & 255
                if q['ref'] >= 0 and alpha < q['ref']:
                    continue
                if best is not None and q['z'] > best:
                    continue
                c = np.clip(tex * q['lit'], 0.0, 1.0)
                best, colour = q['z'], q['fog'] * c + (1 - q['fog']) * fog_colour
            r, g, b = (int(round(float(x) * 255)) for x in colour)
            print('%d %d %02X%02X%02X' % (px, py, r, g, b))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
