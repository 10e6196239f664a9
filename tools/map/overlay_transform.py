#!/usr/bin/env python3
"""The texture matrix of a map overlay's layer after t seconds, composed
from its parts with numpy (column vectors, 4 x 4, the first three rows kept):

  M = ScaleOffset(sx, sy, 1; 0.5, 0.5, 0) @ Rows({a, -c, 0, 0}, {c, a, 0, 0},
      {0, 0, 1, 0}) @ Translate(-(position + extent centre), 0)

with s = texture scale x factor (times 2 / (2 - (cos(2 pi rate (phase + t))
+ 1) depth) with a scale pulse) and (c, a) = (cos, sin) of spin rate x t for
a spinning layer, else the direction vector.

Usage: overlay_transform.py JSON   JSON a list of layers {"scale": [sx, sy],
       "factor", "t", "position": [x, y], "centre": [x, y], "direction":
       [c, a], "spin": rate or null, "pulse": [depth, phase, rate] or null};
       prints one line of 12 numbers (rows of 4) per layer
"""
import json
import math
import sys

import numpy as np


def matrix(layer):
    t = layer["t"]
    sx, sy = (v * layer["factor"] for v in layer["scale"])
    if layer.get("pulse"):
        depth, phase, rate = layer["pulse"]
        k = 2 / (2 - (math.cos(2 * math.pi * rate * (phase + t)) + 1) * depth)
        sx, sy = sx * k, sy * k
    if layer.get("spin") is not None:
        c, a = math.cos(layer["spin"] * t), math.sin(layer["spin"] * t)
    else:
        c, a = layer["direction"]
    scale = np.array([[sx, 0, 0, 0.5], [0, sy, 0, 0.5], [0, 0, 1, 0], [0, 0, 0, 1]])
    rows = np.array([[a, -c, 0, 0], [c, a, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
    px, py = layer["position"]
    cx, cy = layer["centre"]
    move = np.identity(4)
    move[0, 3], move[1, 3] = -(px + cx), -(py + cy)
    return (scale @ rows @ move)[:3]


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    for layer in json.loads(argv[0]):
        print(" ".join(repr(float(v)) for v in matrix(layer).flatten()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
