#!/usr/bin/env python3
"""The shader interpreter of tools/gfx/shasm.py against values computed by
hand from the published instruction definitions."""
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'gfx'))
import shasm  # noqa: E402


def vs(body, v=None, c=None):
    return shasm.Machine(shasm.assemble('vs_1_1\nmov oPos, v0\n' + body)).run(v=v, c=c)


def ps(body, t=None, v=None, c=None):
    return shasm.Machine(shasm.assemble('ps_1_1\n' + body)).run(t=t, v=v, c=c)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class VertexSemantics(unittest.TestCase):
    def test_lit(self):
        cases = [
            # (x, y, w) -> (1, max(x, 0), x > 0 and y > 0 ? y^w : 0, 1)
            ((0.5, 0.25, 0.0, 2.0), [1.0, 0.5, 0.0625, 1.0]),
            ((-0.5, 0.25, 0.0, 2.0), [1.0, 0.0, 0.0, 1.0]),
            ((0.5, -0.25, 0.0, 2.0), [1.0, 0.5, 0.0, 1.0]),
            ((1.0, 0.5, 0.0, 300.0), [1.0, 1.0, f32(0.5 ** 127.9961), 1.0]),  # power clamped
        ]
        for src, want in cases:
            m = vs('lit oD0, v1', v=[(0, 0, 0, 1), src])
            for got, exp in zip(m.out['oD'][0], want):
                self.assertAlmostEqual(got, exp, places=6, msg=str(src))

    def test_dst(self):
        m = vs('dst oD0, v1, c0', v=[(0, 0, 0, 1), (9, 2, 3, 9)], c=[(9, 4, 9, 5)])
        self.assertEqual(m.out['oD'][0], [1.0, 8.0, 3.0, 5.0])

    def test_exp_family(self):
        m = vs('exp r0, v1.w\nexpp r1, v1.w\nmov oD0, r0\nmov oD1, r1', v=[(0, 0, 0, 1), (0, 0, 0, 2.5)])
        self.assertAlmostEqual(m.out['oD'][0][0], 5.656854, places=5)
        self.assertEqual(m.out['oD'][0][0], m.out['oD'][0][3])
        x, y, z, w = m.out['oD'][1]
        self.assertEqual((x, y, w), (4.0, 0.5, 1.0))
        # 2^2.5 with the low 8 mantissa bits cleared.
        self.assertEqual(struct.pack('<f', z), struct.pack('<I', struct.unpack('<I', struct.pack('<f', f32(2 ** 2.5)))[0] & 0xFFFFFF00))
        self.assertLessEqual(z, 2 ** 2.5)
        self.assertGreater(z, 2 ** 2.5 - 0.001)

    def test_log_family(self):
        m = vs('log r0, v1.w\nlogp r1, v1.x\nlogp r2, v1.y\nmov oD0, r0\nmov oD1, r1\nmov oT0, r2',
               v=[(0, 0, 0, 1), (-6.0, 0.0, 0, -8.0)])
        self.assertEqual(m.out['oD'][0], [3.0, 3.0, 3.0, 3.0])  # of |w|
        x, y, z, w = m.out['oD'][1]
        self.assertEqual((x, y, w), (2.0, 1.5, 1.0))  # 6 = 1.5 * 2^2
        self.assertAlmostEqual(z, math.log2(6), places=4)
        self.assertLessEqual(z, math.log2(6))
        self.assertEqual(m.out['oT'][0][1], 1.0)
        self.assertLess(m.out['oT'][0][0], -1e38)  # log of 0

    def test_reciprocals(self):
        m = vs('rcp r0, v1.x\nrsq r1, v1.y\nrcp r2, v1.z\nmov oD0, r0\nmov oD1, r1\nmov oT0, r2',
               v=[(0, 0, 0, 1), (4.0, -16.0, 0.0, 0)])
        self.assertEqual(m.out['oD'][0][0], 0.25)
        self.assertEqual(m.out['oD'][1][0], 0.25)  # of |y|
        self.assertEqual(m.out['oT'][0][0], math.inf)

    def test_relative_addressing(self):
        c = [(float(i), 0, 0, 0) for i in range(10)]
        for a, want in ((2.7, 5.0), (-0.5, 2.0), (0.0, 3.0)):
            m = vs('mov a0.x, v1.x\nmov oD0, c[a0.x + 3]', v=[(0, 0, 0, 1), (a, 0, 0, 0)], c=c)
            self.assertEqual(m.out['oD'][0][0], want, msg='a0 from %g rounds down' % a)

    def test_matrix_and_masks(self):
        c = [(1, 0, 0, 0), (0, 2, 0, 0), (0, 0, 3, 0), (0, 0, 0, 4)]
        m = vs('m4x4 r0, v1, c0\nmov oD0.yw, -r0.wzyx', v=[(0, 0, 0, 1), (1, 1, 1, 1)], c=c)
        self.assertEqual(m.out['oD'][0], [0.0, -3.0, 0.0, -1.0])

    def test_compare_and_fraction(self):
        m = vs('slt r0, v1, c0\nsge r1, v1, c0\nfrc r2, v1\nmov oD0, r0\nmov oD1, r1\nmov oT0, r2',
               v=[(0, 0, 0, 1), (1.0, 2.5, -0.25, 3.0)], c=[(2.0, 2.5, 0.0, 1.0)])
        self.assertEqual(m.out['oD'][0], [1.0, 0.0, 1.0, 0.0])
        self.assertEqual(m.out['oD'][1], [0.0, 1.0, 0.0, 1.0])
        self.assertEqual(m.out['oT'][0], [0.0, 0.5, 0.75, 0.0])


class PixelSemantics(unittest.TestCase):
    T = [(0.75, 0.25, 0.5, 1.0), (0.8, 0.7, 0.1, 0.3)]

    def test_source_modifiers(self):
        cases = [('t0_bias', 0.25), ('-t0_bias', -0.25), ('t0_bx2', 0.5), ('-t0_bx2', -0.5),
                 ('1-t0', 0.25), ('t0_x2', 1.0), ('-t1_x2', -1.0), ('-t0', -0.75)]
        for src, want in cases:
            m = ps('tex t0\ntex t1\nmov r0, ' + src, t=self.T)
            self.assertAlmostEqual(m.r[0][0], want, places=6, msg=src)

    def test_range_clamp_and_result_modifiers(self):
        cases = [('add r0, t0, t1', 1.0),           # 1.55 clamps to the range
                 ('sub r0, t1, t0_x2', -0.7),
                 ('sub r0, -t0, t1', -1.0),         # -1.55 clamps
                 ('mul_x4 r0, t0, t1', 1.0),        # 2.4 clamps
                 ('mul_x2 r0, t0, t1', 1.0),        # 1.2 clamps
                 ('mul_d2 r0, t0, t1', 0.3),
                 ('sub_sat r0, t1, t0_x2', 0.0),
                 ('mov r0, c0', 1.0),               # constants read clamped
                 ('mov r0, -c0', -1.0)]
        for line, want in cases:
            m = ps('tex t0\ntex t1\n' + line, t=self.T, c=[(2.0, 0, 0, 0)])
            self.assertAlmostEqual(m.r[0][0], want, places=6, msg=line)

    def test_cnd_lrp_and_dot(self):
        m = ps('tex t0\ntex t1\nmov r0, t0\ncnd r1, r0.a, t0, t1', t=self.T)
        self.assertEqual(m.r[1][0], 0.75)  # r0.a = 1.0 > 0.5
        m = ps('tex t0\ntex t1\nmov r0, t1\ncnd r1, r0.a, t0, t1', t=self.T)
        self.assertAlmostEqual(m.r[1][0], 0.8, places=6)
        m = ps('tex t0\ntex t1\nlrp r0, t0, t1, v0', t=self.T, v=[(0.2, 0, 0, 0)])
        self.assertAlmostEqual(m.r[0][0], 0.75 * 0.8 + 0.25 * 0.2, places=6)
        m = ps('tex t0\ntex t1\ndp3 r0, t0, t1', t=self.T)
        self.assertAlmostEqual(m.r[0][3], 0.75 * 0.8 + 0.25 * 0.7 + 0.5 * 0.1, places=6)

    def test_coissue_reads_before_writing(self):
        m = ps('tex t0\nmov r0, t0\nmov r0.rgb, r0.a\n+mov r0.a, r0', t=self.T)
        self.assertEqual(m.r[0], [1.0, 1.0, 1.0, 1.0])
        m = ps('tex t0\nmov r0, t0\nmov r0.rgb, t0_bias\n+mov r0.a, r0.b', t=self.T)
        self.assertAlmostEqual(m.r[0][3], 0.5, places=6)  # the old blue, not the new one


class Assembler(unittest.TestCase):
    def test_known_tokens(self):
        tokens = shasm.assemble('vs_1_1\ndp4 oPos.x, v0, c0\nmov r1.xz, -c[a0.x + 3].w\n')
        self.assertEqual([hex(t) for t in tokens],
                         [hex(t) for t in [0xFFFE0101, 0x03000009, 0xC0010000, 0x90E40000, 0xA0E40000,
                                           0x02000001, 0x80050001, 0xA1FF2003, 0x0000FFFF]])
        self.assertEqual(shasm.assemble('vs_1_1\nnop\n', d3d8=True), [0xFFFE0101, 0, 0xFFFF])

    def test_round_trip_of_its_own_text(self):
        text = 'ps_1_1\ndef c1, 0.5, 1, 0, -1\ntex t0\nmul_x2_sat r0.xyz, 1-t0, c1\n+mov r0.w, -v0_bias.w\n'
        self.assertEqual(shasm.disassemble(shasm.assemble(text)), text.replace('_x2_sat', '_x2_sat'))


if __name__ == '__main__':
    unittest.main()
