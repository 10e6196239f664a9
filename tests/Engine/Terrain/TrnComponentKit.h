#pragma once
// Terrain components from the builder (tools/terrain/trn_build.py
// `components`), with the light bytes computed through the program's
// reciprocal-root table, and the progress record the drivers report to.
#include <bit>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MsProgress.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

struct TrnComponentFiles {
    TrnBytes packed, sized, heights, types, cells, light;
};

// Bounds of a cellsX x cellsY terrain whose top-left corner is (-3072, 3072).
struct TrnTestBounds {
    float b[4];
    TrnTestBounds(u32 cellsX, u32 cellsY)
        : b{-3072.0f, 3072.0f - 96.0f * float(cellsY), -3072.0f + 96.0f * float(cellsX), 3072.0f} {}
};

// The rows Q of the table: MathFastRsqrt(x) has the bits
// Q[i] - ((bits >> 24) << 23) + 0x5E800000 with i = bits 16..23 of x.
inline void TrnWriteRsqrtTable(const std::string& path) {
    std::vector<u32> rows(256);
    for (u32 i = 0; i < 256; ++i) {
        const u32 bits = 0x3E000000u | i << 16;
        float x = std::bit_cast<float>(bits);
        MathFastRsqrt(&x);
        rows[i] = std::bit_cast<u32>(x) + ((bits >> 24) << 23) - 0x5E800000u;
    }
    TrnWriteFile(path, rows.data(), rows.size() * 4);
}

// Every description of the JSON object `descs` ({name: description}).
// The builder's output depends on `descs` alone: several tests ask for the
// same large terrain, which is built once per process.
inline std::map<std::string, TrnComponentFiles> TrnBuildComponents(const std::string& descs) {
    static std::map<std::string, std::map<std::string, TrnComponentFiles>> s_built;
    if (const auto hit = s_built.find(descs); hit != s_built.end())
        return hit->second;
    TrnScratchFiles files;
    const std::string table = files.Add("rsqrt.bin"), json = files.Add("descs.json");
    const std::string dir = TrnScratch("components");
    TrnWriteRsqrtTable(table);
    TrnWriteFile(json, descs.data(), descs.size());
    std::map<std::string, TrnComponentFiles> out;
    const int status = TrnBuilder("components " + json + " " + dir + " --rsqrt " + table);
    EXPECT_EQ(status, 0) << descs;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().stem().string(), kind = e.path().extension().string();
        TrnComponentFiles& c = out[name];
        TrnBytes data = TrnReadFile(e.path().string());
        if (kind == ".packed")
            c.packed = std::move(data);
        else if (kind == ".sized")
            c.sized = std::move(data);
        else if (kind == ".heights")
            c.heights = std::move(data);
        else if (kind == ".types")
            c.types = std::move(data);
        else if (kind == ".cells")
            c.cells = std::move(data);
        else if (kind == ".light")
            c.light = std::move(data);
    }
    std::filesystem::remove_all(dir);
    if (status == 0)
        s_built.emplace(descs, out);
    return out;
}

// Index of sample (x, y) in tile-major order of a grid cellsX wide.
inline size_t TrnTileIndex(u32 cellsX, u32 x, u32 y) {
    return (size_t(y >> 5) * (cellsX >> 5) + (x >> 5)) * 1024 + (y & 31) * 32 + (x & 31);
}

struct TrnTestProgress {
    MsProgress p;
    std::vector<float> reported;
    TrnTestProgress() { MsProgressInit(&p, Report, this); }
    static void Report(i32, void* user, float value) {
        static_cast<TrnTestProgress*>(user)->reported.push_back(value);
    }
};
