// Drawing 10,000 parts (100 stage programs, 300 texture sets, opaque,
// depth-sorted and state-sorted buckets) into a back end that only counts,
// beside the anchor: std::sort of 10,000 keys and a copy of as many draw
// records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgMem.h"

namespace {

// Times whole frames of a fixed random scene against a plain sort and memcpy of the same item
// count. The scene is a function-local static, so GrStartup, the back-end hooks and the 2,500
// models are set up once, on the first call and ahead of the timed loop. A timed pass hands the
// model array to GrDeviceRenderModels and then presents. Commands end in a callback that adds up
// byte counts, which leaves the cost of building the list and not of drawing it.
constexpr u32 kParts = 10000;
constexpr u32 kPartsPerModel = 4;

u64 g_bytes = 0;

// Reports success without reading the buffer, so the data it is given costs nothing here.
u32 CountOnly(u32, u32 bytes, const void*) {
    g_bytes += bytes;
    return GR_DDI_OK;
}

struct Scene {
    HGrDevice device = nullptr;
    std::vector<HGrModel> models;
    std::vector<HandleRecord*> held;  // textures, materials, geometry

    // Everything goes before the exit checks of the engine run.
    ~Scene() {
        // Models go first, then the geosets, materials and textures they were built from, and the
        // device last, after everything made while it existed.
        for (HGrModel h : models)
            HandleClose(h);
        for (HandleRecord* h : held)
            HandleClose(h);
        HandleClose(device);
    }

    Scene() {
        GrStartup();
        GrDdiSetBackend(GR_BACKEND_DX8, &CountOnly);
        GrDdiSetBackend(GR_BACKEND_DX9, &CountOnly);
        device = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransIdentity(1);
        GrTransLookAt(1, eye, target, up);
        GrTransIdentity(0);
        GrTransPerspective(0, 1.5707964f, 1000);

        std::vector<HGrTexture> textures;
        for (u32 i = 0; i < 300; ++i) {
            ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {4, 4}, 1, nullptr);
            textures.push_back(GrTextureCreate(px, IMG_FMT_ARGB8888, {4, 4}, 1, GR_TEX_OWN));
            held.push_back(textures.back());
        }
        // Programs differ by the coordinate set of their one texture.
        std::vector<HGrMaterial> materials;
        // 300 is the least common multiple of 3 and 100, so each pairing of sort value and
        // coordinate set occurs exactly once: j = 0, 100 and 200 share coordinate set 0 but get
        // sorts 2, 5 and 13.
        const u32 sorts[3] = {2, 5, 13};
        for (u32 j = 0; j < 300; ++j) {
            u32 sort = sorts[j % 3];
            u32 op = sort == 5 ? 7 : 0;
            i32 coords = i32(j % 100);
            materials.push_back(GrMaterialCreate(1, &textures[j], &op, nullptr, &coords, nullptr,
                                                 0, sort));
            held.push_back(materials.back());
        }
        // The fixed seed keeps the scene the same from run to run, so timings can be compared.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(-1, 1);
        for (u32 m = 0; m < kParts / kPartsPerModel; ++m) {
            std::vector<HGrGeoset> geo;
            std::vector<HGrMaterial> mats;
            for (u32 p = 0; p < kPartsPerModel; ++p) {
                // With u in -1 to 1, y lies between 10 and 50, in front of the eye at the origin
                // that looks along +y.
                float x = u(rng) * 20, y = 30 + u(rng) * 20, z = u(rng) * 20;
                float v[9] = {x - 1, y, z - 1, x + 1, y, z - 1, x, y, z + 1};
                u16 idx[3] = {0, 1, 2};
                geo.push_back(GrGeosetCreate(3, 0x1, v, 3, idx, 0));
                held.push_back(geo.back());
                mats.push_back(materials[rng() % materials.size()]);
            }
            HGrModel h = GrModelCreate(kPartsPerModel, geo.data(), mats.data(), nullptr, nullptr);
            GrMatrix id;
            GrMatrixIdentity(&id);
            // The vertices already hold their final positions, so the model gets an identity
            // transform.
            GrTransLoad(2, &id);
            GrModelSetTransform(h, 0);
            GrModelSetView(h);
            models.push_back(h);
        }
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_GrDeviceRenderModels(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        GrDeviceRenderModels(s.device, u32(s.models.size()), s.models.data(), 0);
        GrDevicePresent(s.device);
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_GrDeviceRenderModels);

// The anchor: sorting as many keys and copying as many draw records.
void BM_SortAndCopyAnchor(benchmark::State& state) {
    struct Key {
        float depth;
        u32 program, set, view;
    };
    std::mt19937 rng(5);
    std::vector<Key> keys(kParts);
    // 10,000 keys over 1,000 whole depths give about ten keys a depth, so the comparisons of
    // program and set do get used.
    for (Key& k : keys)
        k = {float(rng() % 1000), u32(rng() % 100), u32(rng() % 300), 1};
    std::vector<Key> work(kParts);
    std::vector<u8> src(size_t(kParts) * sizeof(GrDdiCmdDraw), 1), dst(src.size());
    for (auto _ : state) {
        // Restores the unsorted order; without it, later passes would sort sorted keys. This copy
        // is part of the measured time.
        work = keys;
        // Larger depth first, then program and set ascending: {7, 9, 9} comes before {5, 2, 9},
        // which comes before {5, 3, 1}.
        std::sort(work.begin(), work.end(), [](const Key& a, const Key& b) {
            if (a.depth != b.depth)
                return a.depth > b.depth;
            if (a.program != b.program)
                return a.program < b.program;
            return a.set < b.set;
        });
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_SortAndCopyAnchor);

}  // namespace
