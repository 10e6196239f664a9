#pragma once
// Terrains for the query tests and the runs of their numpy reference
// (tests/Engine/Terrain/alt_ref.py).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnCreate.h"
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
    std::string cmd = std::string(TRN_PYTHON) + " " + TL_TEST_SOURCE_DIR + "/tests/Engine/Terrain/alt_ref.py " + mode +
                      " " + h + args + in + " " + (std::string(mode) == "alt" ? tris + " " : "") + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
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
