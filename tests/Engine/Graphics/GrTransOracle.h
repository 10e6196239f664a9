/*
 * Loads numpy's reference data from the binary file named by GR_TRANS_ORACLE into plain structs,
 * once per process, and hands out the same object afterwards. The file has no tags: five sections
 * (sequences, views, texture cases, cull views, probes) follow one another, each headed by a u32
 * count, so the order and width of the Read calls are the format and must change together with the
 * writer. A missing file yields empty vectors, which tests must catch by checking the expected
 * count.
 */
#pragma once
// Reference results from numpy (tools/grtrans/trans_oracle.py): projection
// stack sequences, view matrices, texture-coordinate transforms and boxes
// classified against view volumes.
#include <fstream>
#include <vector>

#include "Base/rtl/Types.h"

namespace grtrans_oracle {

struct Op {
    // Index into the operation enum of GrTransTest.cpp; how much of a is meaningful depends on it,
    // but all 16 floats are stored.
    u32 code;
    float a[16];
};
struct Sequence {
    std::vector<Op> ops;
    // Row-major 3 x 4 matrices without the implied last row 0 0 0 1.
    double top[12], inverse[12];
    double cond;  // largest |top| x |inverse| along the way
};
struct ViewCase {
    // Elements 0-3 are the rectangle, 4 the depth, 5-7 the eye, 8-10 the target, 11-13 the up
    // vector; a nonzero 14 selects an orthographic projection.
    float in[16];
    double camera[16], projection[16], eye[3];
};

template <class T>
inline bool Read(std::ifstream& f, T* out, size_t n = 1) {
    return bool(f.read(reinterpret_cast<char*>(out), std::streamsize(sizeof(T) * n)));
}

struct TexCase {
    u32 kind;
    float m[12];
    float uv[16], want[16];
};
struct CullBound {
    float min[3], max[3];
    u32 flags;  // 1 the box meets the volume, 2 outside an examined plane
};
struct CullView {
    float in[16];
    double extent;
    double planes[20];
    std::vector<CullBound> bounds;
};

struct ProbeCase {
    u32 kind;  // 0 ray, 1 cone, 2 cylinder
    float w;
    float origin[3], dir[3];
    std::vector<float> verts;
    std::vector<u32> tris;
    double best, spacing;
    u32 ambiguous;
    std::vector<u32> met;  // per triangle: 1 met, 2 clearly missed, 0 unsure
};

struct Oracle {
    std::vector<ProbeCase> probes;
    std::vector<Sequence> sequences;
    std::vector<ViewCase> views;
    std::vector<TexCase> tex;
    std::vector<CullView> cull;
};

inline const Oracle& LoadOracle() {
    static Oracle o = [] {
        Oracle r;
        std::ifstream f(GR_TRANS_ORACLE, std::ios::binary);
        u32 n = 0;
        Read(f, &n);
        for (u32 i = 0; i < n; ++i) {
            Sequence s;
            u32 count = 0;
            Read(f, &count);
            s.ops.resize(count);
            for (Op& op : s.ops) {
                Read(f, &op.code);
                Read(f, op.a, 16);
            }
            Read(f, s.top, 12);
            Read(f, s.inverse, 12);
            Read(f, &s.cond);
            r.sequences.push_back(s);
        }
        Read(f, &n);
        // A failed count read can leave n at the previous section's value, so the stream state
        // also has to stop the loop.
        for (u32 i = 0; i < n && f; ++i) {
            ViewCase v;
            Read(f, v.in, 16);
            Read(f, v.camera, 16);
            Read(f, v.projection, 16);
            Read(f, v.eye, 3);
            r.views.push_back(v);
        }
        Read(f, &n);
        for (u32 i = 0; i < n && f; ++i) {
            TexCase t;
            Read(f, &t.kind);
            Read(f, t.m, 12);
            Read(f, t.uv, 16);
            Read(f, t.want, 16);
            r.tex.push_back(t);
        }
        Read(f, &n);
        for (u32 i = 0; i < n && f; ++i) {
            CullView v;
            Read(f, v.in, 16);
            Read(f, &v.extent);
            Read(f, v.planes, 20);
            u32 nb = 0;
            Read(f, &nb);
            v.bounds.resize(nb);
            for (CullBound& b : v.bounds) {
                Read(f, b.min, 3);
                Read(f, b.max, 3);
                Read(f, &b.flags);
            }
            r.cull.push_back(v);
        }
        Read(f, &n);
        for (u32 i = 0; i < n && f; ++i) {
            ProbeCase c;
            Read(f, &c.kind);
            Read(f, &c.w);
            Read(f, c.origin, 3);
            Read(f, c.dir, 3);
            u32 nv = 0, nt = 0;
            Read(f, &nv);
            // Widened before multiplying: in 32 bits, 0x60000000 vertices times 3 would wrap to
            // 0x20000000.
            c.verts.resize(size_t(nv) * 3);
            Read(f, c.verts.data(), c.verts.size());
            Read(f, &nt);
            c.tris.resize(size_t(nt) * 3);
            Read(f, c.tris.data(), c.tris.size());
            Read(f, &c.best);
            Read(f, &c.spacing);
            Read(f, &c.ambiguous);
            c.met.resize(nt);
            Read(f, c.met.data(), nt);
            r.probes.push_back(c);
        }
        return r;
    }();
    return o;
}

}  // namespace grtrans_oracle
