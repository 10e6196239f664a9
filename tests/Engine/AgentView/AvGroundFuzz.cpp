// Footprints, the walked-trail grid and shadows fed with whatever positions,
// scales, ground types, map rectangles and model bounds the servers and the
// model files may give: no value crashes them, and their tables stay
// consistent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTrail.h"

namespace {

// A cursor over the fuzzer's bytes. Past the end Byte gives 0 instead of failing, so a step cut
// short still completes with defined values.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    u32 Byte() { return at < size ? data[at++] : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    // The first byte picks the source. Below 64 it indexes the table of edge values (13, 29 and 61
    // all give NAN), from 64 to 199 the result is a coordinate between -5000 and 4999.75 in
    // quarter steps, and from 200 on four raw bytes become the float with whatever bit pattern
    // they hold. The first case uses one byte, the others five.
    float Float() {
        static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.9f, 3.0f, 96.0f, 1152.0f,
                                         3072.0f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN,
                                         1e-30f, 7680.0f};
        const u32 pick = Byte();
        if (pick < 64)
            return kSpecial[pick % 16];
        if (pick < 200)
            return float(i32(Word() % 40000) - 20000) / 4.0f;
        const u32 bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

struct Dummy : RefObject {};

HandleRecord* MakeDummy() {
    return HandleCreate(new Dummy, "Dummy", 0, nullptr, nullptr);
}

// The stub lambdas capture nothing, so fuzzed values reach them through these variables. A step
// sets them before it calls the code that may ask for them.
float s_rect[4];
u32 s_hasMap = 1, s_ground = 4;
float s_altitude = 0, s_bounds[3] = {10, 50, 0}, s_scale = 1, s_reach = 20, s_top = 0;

}  // namespace

// Long runs of every step: bytes from a fixed generator, the first of each
// seed favouring a sane map rectangle.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    u32 state = 20261215;
    for (u32 k = 0; k < 6; ++k) {
        std::string s;
        for (u32 i = 0; i < 900; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the top byte is taken because the low
            // bits of such a generator repeat quickly. The state runs on from seed to seed, so the
            // six strings differ.
            state = state * 1664525u + 1013904223u;
            s.push_back(char(state >> 24));
        }
        if (k < 4) {
            // Rectangle from the scaled range (bytes 64..199 pick it).
            const u8 sane[] = {100, 0x10, 0x27, 0, 0, 100, 0x10, 0x27, 0, 0,
                               100, 0x30, 0x75, 0, 0, 100, 0x30, 0x75, 0, 0, 1};
            // The 21 bytes match the target's opening reads: four floats of five bytes each, then
            // an odd byte for s_hasMap. With the low byte first, 0x2710 is 10000 and gives (10000
            // - 20000) / 4 = -2500, while 0x7530 is 30000 and gives 2500.
            s.replace(0, sizeof sane, reinterpret_cast<const char*>(sane), sizeof sane);
        }
        seeds->push_back(s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    // The rectangle and the map flag must stay the first reads, because TlFuzzSeeds puts its
    // prepared bytes there.
    for (float& r : s_rect)
        r = in.Float();
    s_hasMap = in.Byte() & 1;

    // Starting from a copy of the current table keeps the entries that are not replaced below.
    AvSceneOps scene = AvScene();
    scene.mapGetBounds = [](float* r) -> u32 {
        std::memcpy(r, s_rect, sizeof s_rect);
        return s_hasMap;
    };
    AvSceneInstall(&scene);
    AvWorldOps world = AvWorld();
    world.altitudeAt = [](const AvGroundPos*, float) { return s_altitude; };
    world.groundType = [](const AvGroundPos*) { return s_ground; };
    AvWorldInstall(&world);
    AvModelOps model = AvModel();
    // The model handles here are plain Dummy objects with no geometry, so the bounds come from the
    // fuzzed values and the handle is ignored.
    model.getBounds = [](HModel, u32, float* out) { std::memcpy(out, s_bounds, sizeof s_bounds); };
    model.update = [](HModel, TArray<HGrModel>*, float, u32) {};
    AvModelInstall(&model);
    AvFootprintOps fp = {
        []() -> u32 { return s_ground & 1; },
        [](u32, u32) { return MakeDummy(); },
        [](HandleRecord*, u32, HandleRecord** geometry) {
            *geometry = MakeDummy();
            return MakeDummy();
        },
        [](HandleRecord*, const void*, u32 count, u32, const u16* indices, u32 n, const float*,
           const float*) {
            // Every index handed over for drawing must name one of the vertices handed over with
            // it.
            for (u32 i = 0; i < n; ++i)
                ASSERT(indices[i] < count);
        },
        [](const AvGroundPos*, float* n) {
            // The slope along x is the fuzzed altitude, so the normal is seldom of unit length and
            // may be infinite or NaN.
            n[0] = s_altitude;
            n[1] = 0.0f;
            n[2] = -1.0f;
        },
    };
    AvFootprintInstall(&fp);
    AvShadowOps sh = AvShadowOpsGet();
    sh.renderTargets = []() -> u32 { return 1; };
    // s_top serves both as the sun's elevation and as the top of the extent, so one step 3 changes
    // both.
    sh.sunElevation = [] { return s_top; };
    sh.lighting = [](AvShadowLighting* out) { *out = {{1, 2, 3}, s_altitude, {4, 5, 6}, s_scale}; };
    sh.textureOpen = [](u32, u32) { return MakeDummy(); };
    sh.targetCreate = [](u32, u32) { return MakeDummy(); };
    sh.silhouetteCreate = [] { return MakeDummy(); };
    sh.silhouetteRender = [](HandleRecord*, const AvShadowView&, const TArray<HGrModel>&, HandleRecord*) {};
    sh.overlayRound = [](HandleRecord*, float) { return MakeDummy(); };
    sh.overlayRect = [](HandleRecord*, const float*) { return MakeDummy(); };
    sh.overlaySize = [](HandleRecord*, float) {};
    sh.overlayRectSet = [](HandleRecord*, const float*) {};
    sh.overlayPosition = [](HandleRecord*, const AvGroundPos&, const float*) {};
    sh.overlayColour = [](HandleRecord*, const u8*) {};
    sh.overlayTexture = [](HandleRecord*, HandleRecord*) {};
    sh.modelScale = [](HModel) { return s_scale; };
    sh.extentAround = [](const TArray<HGrModel>&, float, float, float* reach, float* top) {
        *reach = s_reach;
        *top = s_top;
    };
    AvShadowInstall(&sh);

    AvShadowSetMode(in.Byte() % 4);
    AvFootprintInitialize();
    AvShadowInitialize();
    std::vector<HShadow> shadows;
    HModel body = MakeDummy();
    // Stops after 64 steps or once the bytes run out. Selectors 0 to 6 have their own case and 7
    // falls to the default.
    for (u32 steps = 0; steps < 64 && in.at < in.size; ++steps) {
        switch (in.Byte() % 8) {
        case 0: {
            const AvGroundPos g = {in.Float(), in.Float(), in.Byte() % 3, nullptr};
            const float foot[3] = {g.x, g.y, in.Float()};
            const float facing[3] = {in.Float(), in.Float(), in.Float()};
            // Ground type and altitude are set before the footprint is added, so the stubs answer
            // with this step's values during the call.
            s_ground = in.Byte() % 64;
            s_altitude = in.Float();
            AvFootprintAdd(g, foot, facing, in.Float(), in.Byte() % 4);
            break;
        }
        case 1:
            AvTrailGridMark(in.Float(), in.Float());
            break;
        case 2: {
            for (float& b : s_bounds)
                b = in.Float();
            s_scale = in.Float();
            const float at[3] = {in.Float(), in.Float(), in.Float()};
            shadows.push_back(AvShadowCreate(body, at, in.Byte() & 1));
            break;
        }
        case 3:
            if (!shadows.empty()) {
                const u32 i = in.Byte() % shadows.size();
                const float at[3] = {in.Float(), in.Float(), in.Float()};
                s_reach = in.Float();
                s_top = in.Float();
                u32 out = 0;
                AvShadowUpdate(shadows[i], body, at, 0, in.Float(), 1.0f, in.Float(), &out);
            }
            break;
        case 4: {
            const float at[3] = {in.Float(), in.Float(), in.Float()};
            // Assigning and applying run as a pair, so each such step also goes through the
            // pending work.
            AvShadowAssign(at);
            AvShadowApplyPending();
            break;
        }
        case 5:
            if (!shadows.empty()) {
                const u32 i = in.Byte() % shadows.size();
                // The handle is closed and its entry erased together, so later steps and the final
                // loop cannot use or close it again.
                HandleClose(shadows[i]);
                shadows.erase(shadows.begin() + i);
            }
            break;
        case 6:
            AvShadowSetMode(in.Byte() % 5);
            break;
        default: {
            TArray<HGrModel> list;
            AvFootprintCollect(&list);
            // The collected list holds handles that the caller has to close.
            for (HGrModel m : list)
                HandleClose(m);
            if (!shadows.empty())
                AvShadowFadeOut(shadows[in.Byte() % shadows.size()], in.Float());
            break;
        }
        }
    }
    // Checks the footprint cells while they still exist: the vertex count stays within the cell's
    // capacity and each index points below that count.
    for (u32 i = 0; i < AvFootprintCellCount(); ++i) {
        const AvFootprintCellState c = AvFootprintGetCell(i);
        ASSERT(c.vertexCount <= AV_FOOTPRINT_CELL_VERTICES);
        for (u32 k = 0; k < c.indexCount; ++k)
            ASSERT(c.indices[k] < c.vertexCount);
    }
    for (HShadow h : shadows)
        HandleClose(h);
    HandleClose(body);
    // The modules shut down in reverse order of their start, and the stub tables are withdrawn
    // only afterwards, so that shutdown still runs against the stubs.
    AvShadowShutdown();
    AvFootprintShutdown();
    AvShadowInstall(nullptr);
    AvFootprintInstall(nullptr);
    AvModelInstall(nullptr);
    AvWorldInstall(nullptr);
    AvSceneInstall(nullptr);
    return 0;
}
