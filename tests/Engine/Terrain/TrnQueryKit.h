#pragma once
// Terrains for the query tests and the runs of their numpy reference
// (tests/Engine/Terrain/alt_ref.py).
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnChunkBox.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTable.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"

// The plane z = 10 gx + 5 gy over cells (gx, gy) from the top-left corner,
// and its upward unit normal.
inline float TrnPlane(float gx, float gy) {
    return 10 * gx + 5 * gy;
}
inline Vec3 TrnPlaneNormal() {
    const float n[3] = {10.0f / 96, -5.0f / 96, -1}, len = std::sqrt(n[0] * n[0] + n[1] * n[1] + 1);
    return {n[0] / len, n[1] / len, n[2] / len};
}

// A blank terrain at the test bounds with heights h(c, r).
inline TrnTerrain* TrnQueryTerrain(u32 cellsX, u32 cellsY, u32 flags, const std::function<float(u32, u32)>& h) {
    const TrnTestBounds bounds(cellsX, cellsY);
    TrnTerrain* t = TrnCreate(bounds.b, flags);
    EXPECT_NE(t, nullptr);
    for (u32 r = 0; r <= cellsY; ++r)
        for (u32 c = 0; c <= cellsX; ++c)
            TrnMapSetHeight(&t->map, c, r, h(c, r));
    TrnMapComputeRanges(&t->map);
    return t;
}

inline TrnTerrain* TrnQueryImport(const TrnComponentFiles& c, u32 cellsX, u32 cellsY, u32 flags) {
    TrnTestProgress progress;
    const TrnTestBounds bounds(cellsX, cellsY);
    return TrnImport(bounds.b, flags, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
}

// alt_ref.py's answers: 6 doubles a disc (mode "alt", with `triangles` in
// its list form or the full grid when empty) or 2 a segment (mode "ray").
inline std::vector<double> TrnQueryReference(const char* mode, const TrnTerrain* t, const TrnBytes& heights,
                                             u32 flags, const std::vector<float>& input,
                                             const std::vector<u32>& triangles) {
    TrnScratchFiles files;
    const std::string h = files.Add("ref-heights.f32"), in = files.Add("ref-in.f32"), out = files.Add("ref-out.f64");
    const std::string tris = triangles.empty() ? "-" : files.Add("ref-tris.u32");
    TrnWriteFile(h, heights.data(), heights.size());
    TrnWriteFile(in, input.data(), input.size() * 4);
    if (!triangles.empty())
        TrnWriteFile(tris, triangles.data(), triangles.size() * 4);
    char args[160];
    std::snprintf(args, sizeof args, " %u %u %.9g %.9g %u ", t->cellsX, t->cellsY, double(t->bounds[0]),
                  double(t->bounds[3]), flags & TRN_CREATE_FLOOR);
    std::string cmd = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/alt_ref.py " + mode +
                      " " + h + args + in + " " + (std::string(mode) == "alt" ? tris + " " : "") + out;
    EXPECT_EQ(TestPyRun(cmd), 0) << cmd;
    const TrnBytes raw = TrnReadFile(out);
    std::vector<double> values(raw.size() / 8);
    if (!values.empty())
        std::memcpy(values.data(), raw.data(), values.size() * 8);
    return values;
}

inline std::vector<double> TrnAltReference(const TrnTerrain* t, const TrnBytes& heights, u32 flags,
                                           const std::vector<float>& discs, const std::vector<u32>& triangles) {
    return TrnQueryReference("alt", t, heights, flags, discs, triangles);
}

// Index lists as the chunk geometry receives them, while it lives (the
// update's chunk operations are restored after).
struct TrnKeptIndices {
    std::map<std::pair<u32, u32>, std::vector<u16>> lists;
    TrnChunkOps ops = *TrnChunkOpsDefault();
    const TrnChunkOps* saved;
    TrnKeptIndices() {
        Current() = this;
        ops.commitGeometry = Keep;
        saved = TrnUpdateSetOps(&ops);
    }
    ~TrnKeptIndices() {
        TrnUpdateSetOps(saved == TrnChunkOpsDefault() ? nullptr : saved);
        Current() = nullptr;
    }
    static TrnKeptIndices*& Current() {
        static TrnKeptIndices* current = nullptr;
        return current;
    }
    static void Keep(TrnChunk* c, TrnTerrain* t) {
        if (c->indices)
            Current()->lists[{c->column, c->row}].assign(c->indices, c->indices + c->indexCount);
        TrnChunkOpsDefault()->commitGeometry(c, t);
    }
};

// Every displayed triangle as vertex triples (c, r) of the terrain, after a
// count: the index list of a chunk, the fixed quads of a near one, the full
// grid where no chunk is loaded; only the chunks of `only` when given.
inline std::vector<u32> TrnDisplayedTriangles(const TrnTerrain* t,
                                              const std::map<std::pair<u32, u32>, std::vector<u16>>& lists,
                                              const TrnArea* only = nullptr) {
    const TrnTable& table = TrnTableGet();
    std::vector<u32> out = {0};
    auto add = [&](u32 c0, u32 r0, u32 c1, u32 r1, u32 c2, u32 r2) {
        out.insert(out.end(), {c0, r0, c1, r1, c2, r2});
        ++out[0];
    };
    for (u32 cy = 0; cy < t->chunksY; ++cy)
        for (u32 cx = 0; cx < t->chunksX; ++cx) {
            if (only && !(cx >= only->x0 && cx < only->x1 && cy >= only->y0 && cy < only->y1))
                continue;
            const TrnChunk* chunk = TrnChunkTableGet(&t->chunks, cx, cy);
            const u32 gx = 32 * cx, gy = 32 * cy;
            if (!chunk || (chunk->flags & TRN_CHUNK_NEAR)) {
                for (u32 v = 0; v < 32; ++v)
                    for (u32 u = 0; u < 32; ++u) {
                        add(gx + u, gy + v, gx + u + 1, gy + v, gx + u, gy + v + 1);
                        add(gx + u + 1, gy + v, gx + u + 1, gy + v + 1, gx + u, gy + v + 1);
                    }
                continue;
            }
            const std::vector<u16>& list = lists.at({cx, cy});
            for (size_t i = 0; i + 2 < list.size(); i += 3) {
                const TrnUV a = table.latticeVertex[list[i]], b = table.latticeVertex[list[i + 1]],
                            c = table.latticeVertex[list[i + 2]];
                add(gx + a.u, gy + a.v, gx + b.u, gy + b.v, gx + c.u, gy + c.v);
            }
        }
    return out;
}

// A record for chunk (cx, cy) as the update leaves it once decimated: every
// box split (the full grid) or none split and no triangle bits (the chunk's
// two halves).
inline TrnChunk* TrnQueryChunk(TrnTerrain* t, u32 cx, u32 cy, bool full) {
    TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, cx, cy);
    TrnChunkPlace(c, cx, cy, t->bounds);
    TrnChunkAnalyse(&t->map, c);
    if (full) {
        TrnChunkBoxSetFull(c->boxesCurrent);
    } else {
        TrnChunkBoxEmptySplits(c->boxesCurrent);
        std::memset(c->boxesCurrent->triBits, 0, TRN_BOX_TRI_BYTES);
    }
    c->flags = TRN_CHUNK_BUILT;
    return c;
}

// A builder terrain whose chunks the real update loads and decimates (at
// detail 2) around the viewers it is shown; the displayed index lists are
// kept.
struct TrnViewedTerrain {
    TrnKeptIndices kept;
    u32 savedPref = TrnPrefsGet(2);
    TrnTerrain* t = nullptr;
    TrnViewedTerrain(const TrnComponentFiles& c, u32 cellsX, u32 cellsY) {
        TrnPrefsSet(2, 2);
        t = TrnQueryImport(c, cellsX, cellsY, 0);
        EXPECT_NE(t, nullptr);
    }
    ~TrnViewedTerrain() {
        if (t)
            TrnDestroy(t);
        TrnPrefsSet(2, savedPref);
    }
    void View(const float viewer[3]) {
        TrnUpdateSetViewer(t, viewer, viewer, 1);
        do
            TrnUpdateRun(t, 5000000);
        while (t->tasks.total);
    }
};

// surface_ref.py's answer (mode "line" or "geo") for `input` over the
// displayed triangles `triangles` (TrnDisplayedTriangles' form).
inline TrnBytes TrnSurfaceReference(const char* mode, const TrnTerrain* t, const TrnBytes& heights,
                                    const std::vector<u32>& triangles, const void* input, size_t inputBytes) {
    TrnScratchFiles files;
    const std::string h = files.Add("surface-heights.f32"), tris = files.Add("surface-tris.u32"),
                      in = files.Add("surface-in"), out = files.Add("surface-out");
    TrnWriteFile(h, heights.data(), heights.size());
    TrnWriteFile(tris, triangles.data(), triangles.size() * 4);
    TrnWriteFile(in, input, inputBytes);
    char args[96];
    std::snprintf(args, sizeof args, " %u %u %.9g %.9g ", t->cellsX, t->cellsY, double(t->bounds[0]),
                  double(t->bounds[3]));
    const std::string cmd = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Terrain/surface_ref.py " +
                            mode + " " + h + args + tris + " " + in + " " + out;
    EXPECT_EQ(TestPyRun(cmd), 0) << cmd;
    return TrnReadFile(out);
}
