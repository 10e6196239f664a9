#!/usr/bin/env python3
"""Ground-cover instances as the merged block model must hold them, by numpy.

Input (little-endian): u32 atlas width W, u32 height H, u32 instance count;
per instance: f32 position[3], forward[3], up[3]; u32 texture x, y, w, h (its
place in the atlas); u32 vertex count n; n x {f32 position[3], f32 s, t}.
Output: per instance and vertex f32 position[3], s, t.

The instance's rows are (-s.x, s.y, -s.z, p.x), (-f.x, f.y, -f.z, p.y),
(-u.x, u.y, -u.z, p.z) with s = forward x up; the texture rows
(w / W, 0, x / W) and (0, h / H, y / H).
"""
import struct
import sys

import numpy as np


def main(src, dst):
    data = open(src, 'rb').read()
    at = 0

    def take(fmt):
        nonlocal at
        v = struct.unpack_from('<' + fmt, data, at)
        at += struct.calcsize('<' + fmt)
        return v

    W, H, count = take('3I')
    out = bytearray()
    for _ in range(count):
        p = np.array(take('3f'), dtype=np.float64)
        f = np.array(take('3f'), dtype=np.float64)
        u = np.array(take('3f'), dtype=np.float64)
        x, y, w, h = take('4I')
        (n,) = take('I')
        verts = np.array(take('%df' % (5 * n)), dtype=np.float64).reshape(n, 5)
        s = np.cross(f, u)
        m = np.array([[-s[0], s[1], -s[2], p[0]], [-f[0], f[1], -f[2], p[1]], [-u[0], u[1], -u[2], p[2]]])
        pos = np.hstack([verts[:, :3], np.ones((n, 1))]) @ m.T
        tex = np.array([[w / W, 0, x / W], [0, h / H, y / H]])
        st = np.hstack([verts[:, 3:5], np.ones((n, 1))]) @ tex.T
        out += np.hstack([pos, st]).astype('<f4').tobytes()
    open(dst, 'wb').write(out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
