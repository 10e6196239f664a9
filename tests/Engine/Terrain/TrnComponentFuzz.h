#pragma once
// Shared by the two component fuzz targets: byte 0 of an input picks the
// map's grid, the rest is the component. Seeds are the builder's
// components ("trncomp-WxH-name.packed" / ".sized"), headed by their
// grid's byte.
#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/MsProgress.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Terrain/TrnFuzzSeeds.h"

constexpr u32 kTrnFuzzGrids[][2] = {{32, 32}, {64, 32}, {32, 64}, {64, 64}};

inline void TrnComponentFuzzSeeds(std::vector<std::string>* seeds, const std::string& extension) {
    for (u32 g = 0; g < 4; ++g) {
        const std::string prefix =
            "trncomp-" + std::to_string(kTrnFuzzGrids[g][0]) + "x" + std::to_string(kTrnFuzzGrids[g][1]) + "-";
        for (const auto& e : std::filesystem::directory_iterator(TRN_FIXTURE_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0 || e.path().extension() != extension)
                continue;
            std::ifstream f(e.path(), std::ios::binary);
            seeds->push_back(std::string(1, char(g)) +
                             std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
        }
    }
}

// One input: the bounds of the grid byte 0 picks (top-left at (0, 0)), the
// component in a block of its own size, and a fresh progress record.
struct TrnComponentFuzzInput {
    float bounds[4];
    std::vector<uint8_t> data;
    MsProgress progress;
    TrnComponentFuzzInput(const uint8_t* in, size_t size) : data(TrnFuzzExact(in + 1, size - 1)) {
        // The start-up registrations an imported terrain's layer atlas needs.
        ImgConvRegisterAll();
        OsTestInit();
        const u32* g = kTrnFuzzGrids[in[0] % 4];
        bounds[0] = 0;
        bounds[1] = -96.0f * float(g[1]);
        bounds[2] = 96.0f * float(g[0]);
        bounds[3] = 0;
        MsProgressInit(&progress, nullptr, nullptr);
    }
};
