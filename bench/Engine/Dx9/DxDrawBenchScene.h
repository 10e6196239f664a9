#pragma once
// The 2,000-record batch both back ends' draw benchmarks run, its engine
// stand-in, and the same frame laid out for hand-written OpenGL 3.3.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Dx8/DxBackend.h"
#include "Engine/Graphics/GrFvf.h"
#include "Platform/PlatGfxGl.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"

namespace dxbench {


// kDraws must stay a multiple of kPrograms and of kMaterials. BuildScene divides by the quotients,
// and a remainder could carry the last program index past the end of lit.
constexpr u32 kDraws = 2000, kPrograms = 200, kMaterials = 500, kGeosets = 64, kTextures = 64, kSide = 64;
constexpr u32 kWidth = 512, kHeight = 384, kGrid = 5;  // 5 x 5 vertices a geometry set
// Even entries have a normal and no colour, odd ones have a colour. BuildScene relies on this
// parity when it gives lit programs even geometry sets and unlit programs odd ones.
constexpr GrVertexFormat kFormats[4] = {
    GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0,
    GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_COLOR | GR_FVF_TEX0,
    GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0 | GrFvfTex(1),
    GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0,
};

struct Geoset {
    GrVertexFormat format;
    std::vector<u8> bytes;    // the engine's layout
    std::vector<float> raw;   // position, normal, colour, texture
};

// meshes and raw hold bare pointers into the other vectors, so those must not grow or be freed
// once BuildScene has finished.
struct Scene {
    std::vector<Geoset> geosets;
    std::vector<u16> indices;
    std::vector<u32> texels;  // kTextures textures of kSide x kSide
    std::vector<float> worlds;  // 16 per draw
    std::vector<float> parts;   // 12 per draw: the world's columns
    std::vector<u8> lit;        // per program
    dx9scene::Batch batch;
    std::vector<PlatGfxRawMesh> meshes;
    std::vector<PlatGfxRawDraw> draws;
    PlatGfxRawScene raw;
};

inline Scene& S() {
    static Scene s;
    return s;
}

// Everything is appended to the shared scene and the ambient light is added up in place, so this
// may run only once per process.
inline void BuildScene() {
    Scene& s = S();
    for (u32 y = 0; y + 1 < kGrid; ++y)
        for (u32 x = 0; x + 1 < kGrid; ++x) {
            // Each of the 4 x 4 cells becomes two triangles sharing the edge b-c. The first cell
            // has a = 0, b = 1, c = 5, d = 6 and yields 0 1 5 and 5 1 6; all cells together give
            // 96 indices.
            const u16 a = u16(y * kGrid + x), b = u16(a + 1), c = u16(a + kGrid), d = u16(c + 1);
            for (u16 i : {a, b, c, c, b, d})
                s.indices.push_back(i);
        }
    for (u32 g = 0; g < kGeosets; ++g) {
        Geoset geo;
        geo.format = kFormats[g % 4];
        const u32 stride = GrVertexFormatSize(geo.format);
        const bool normal = geo.format & GR_FVF_NORMAL, colour = geo.format & GR_FVF_COLOR;
        geo.bytes.resize(size_t(stride) * kGrid * kGrid);
        for (u32 v = 0; v < kGrid * kGrid; ++v) {
            // Vertex 7 is column 2 of row 1, so fx = 0.5 and fy = 0.25, which puts it at x = 0, y
            // = 0.5.
            const float fx = float(v % kGrid) / float(kGrid - 1), fy = float(v / kGrid) / float(kGrid - 1);
            const float pos[3] = {fx * 2 - 1, 1 - fy * 2, 0.1f * float(g % 5) * fx};
            const float n[3] = {0.2f * float(g % 3) - 0.2f, 0.1f * float(g % 4) - 0.15f, -0.95f};
            // The ranges keep each channel inside its byte: at g = 63 red is 246 and blue 249, and
            // at v = 24 green is 152. A larger kGeosets could spill into the neighbouring channel.
            const u32 argb = 0xFF000000u | (120 + 2 * g) << 16 | (200 - 2 * v) << 8 | (60 + 3 * g);
            const float uv[2] = {fx, fy};
            u8* p = &geo.bytes[size_t(v) * stride];
            std::memcpy(p, pos, 12);
            if (normal)
                std::memcpy(p + 12, n, 12);
            // The colour follows the normal at byte 24 when there is one, and otherwise comes
            // straight after the position at byte 12.
            if (colour)
                std::memcpy(p + (normal ? 24 : 12), &argb, 4);
            for (u32 k = 0; k < GrVertexFormatTexSetCount(geo.format); ++k)
                std::memcpy(p + GrVertexFormatTexOffset(geo.format, k), uv, 8);
            // The raw layout always has all 12 floats, so a format without colour gets opaque
            // white here.
            const float c[4] = {colour ? float(argb >> 16 & 0xFF) / 255.0f : 1.0f,
                                colour ? float(argb >> 8 & 0xFF) / 255.0f : 1.0f,
                                colour ? float(argb & 0xFF) / 255.0f : 1.0f, 1.0f};
            const float row[12] = {pos[0], pos[1], pos[2], n[0], n[1], n[2], c[0], c[1], c[2], c[3], uv[0], uv[1]};
            geo.raw.insert(geo.raw.end(), row, row + 12);
        }
        s.geosets.push_back(std::move(geo));
    }
    s.texels.resize(size_t(kTextures) * kSide * kSide);
    for (size_t i = 0; i < s.texels.size(); ++i) {
        const u32 t = u32(i / (kSide * kSide)), x = u32(i % kSide), y = u32(i / kSide % kSide);
        // The masks let a channel wrap instead of spilling over: x = 63 in texture 63 gives 63 * 4
        // + 63 = 315, stored as 59.
        s.texels[i] = 0xFF000000u | ((x * 4 + t) & 0xFF) << 16 | ((y * 4) & 0xFF) << 8 | (((t * 4 + x) ^ y) & 0xFF);
    }
    for (u32 p = 0; p < kPrograms; ++p)
        s.lit.push_back(p % 2 == 0);
    // Draw i: program i / 10, material i / 4, a shared geometry set of a
    // format its program suits, placed in a 50 x 40 grid at depth 10.
    u32 program = ~0u, material = ~0u;
    for (u32 i = 0; i < kDraws; ++i) {
        const u32 p = i / (kDraws / kPrograms), m = i / (kDraws / kMaterials);
        // Doubling leaves room for the parity in the lowest bit. Draw 10 belongs to unlit program
        // 1: 70 % 32 = 6, so it takes set 13, whose format 13 % 4 = 1 has a colour.
        const u32 g = ((i * 7) % (kGeosets / 2)) * 2 + (s.lit[p] ? 0 : 1);
        const float scale = 0.12f, x = -6.5f + 0.265f * float(i % 50), y = 4.8f - 0.245f * float(i / 50);
        // The translation sits in the last row here, while part below holds the same transform as
        // three rows of four with the translation at each row's end.
        const float world[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, 8, 1};
        const float part[12] = {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, 8};
        s.worlds.insert(s.worlds.end(), world, world + 16);
        s.parts.insert(s.parts.end(), part, part + 12);
        // Program and material records go out only on a change, and ~0u matches no index, so draw
        // 0 emits both. Material 2 covers draws 8 to 11 and is not sent again when the program
        // changes at draw 10.
        if (p != program) {
            // Program and material ids in the batch start at 1; GetStages takes the 1 off again.
            s.batch.Program(p + 1, s.lit[p] ? 0x80000 : 0);
            program = p;
        }
        if (m != material) {
            s.batch.Material(m + 1);
            material = m;
        }
        GrDdiCmdDraw d{};
        d.h = {sizeof d, GR_DDI_BATCH_DRAW_STATIC};
        d.modelId = i;
        d.geometryId = g;
        d.vertexBlockId = g;
        d.viewId = 1;
        d.color = 0xFFFFFFFF;
        d.group = i / 20;
        d.lightMask = 0x3;
        s.batch.Draw(d);
        PlatGfxRawDraw r{p, (m + 1) % kTextures, g, {}};
        std::memcpy(r.world, world, sizeof world);
        s.draws.push_back(r);
    }
    for (const Geoset& g : s.geosets)
        s.meshes.push_back({g.raw.data(), kGrid * kGrid, s.indices.data(), u32(s.indices.size())});
    // The pointers are taken only now that the vectors are complete, because further growth could
    // move their storage.
    PlatGfxRawScene& r = s.raw;
    r.width = kWidth;
    r.height = kHeight;
    r.meshes = s.meshes.data();
    r.meshCount = u32(s.meshes.size());
    r.bgra = s.texels.data();
    r.side = kSide;
    r.textureCount = kTextures;
    r.lit = s.lit.data();
    r.programCount = kPrograms;
    std::memcpy(r.view, dx9scene::View(), sizeof r.view);
    std::memcpy(r.projection, dx9scene::Projection(), sizeof r.projection);
    // Ambient is summed over the two lights, while direction and colour stay separate for each
    // light.
    for (u32 l = 0; l < 2; ++l)
        for (u32 c = 0; c < 3; ++c) {
            r.ambient[c] += dx9scene::Lights()[l].ambient[c];
            r.lightDir[l][c] = dx9scene::Lights()[l].dir[c];
            r.lightColour[l][c] = dx9scene::Lights()[l].color[c];
        }
    r.fogStart = dx9scene::kFogStart;
    r.fogEnd = dx9scene::kFogEnd;
    // Shifts of 16, 8 and 0 pick red, green and blue out of the ARGB word.
    for (u32 c = 0; c < 3; ++c)
        r.fogColour[c] = float(dx9scene::kFogArgb >> (16 - 8 * c) & 0xFF) / 255.0f;
    r.clearColour = dx9scene::kClear;
    r.draws = s.draws.data();
    r.drawCount = u32(s.draws.size());
}

// ---- The engine stand-in beyond the scene kit's ----

inline u32 GetStages(u32 id, u32 pass, u32* caps, GrMatStage* records, u32* flags, u32* last) {
    constexpr i32 U = GR_STAGE_UNUSED;
    // An id outside 1 to kPrograms counts as unlit, which avoids reading beyond lit.
    const bool lit = id >= 1 && id <= kPrograms && S().lit[id - 1];
    *flags = 0;
    *last = 1;
    // caps[0] is the room for records on entry and the number written on return. Later passes, or
    // room for fewer than two records, give 0 passes with flags and last already set.
    if (pass != 0 || caps[0] < 2)
        return 0;
    records[0] = {0x1 | 0x2 | 0x400 | 0x800, 13, 13, lit ? 0x20 : 0, 0, 0, -1, {-1, -1}};
    records[1] = {U, 0, 24, 0, -1, U, U, {-1, -1}};
    caps[0] = 2;
    return 1;
}
// The static array keeps the returned pointer valid after the call. Sets 0 to 500 each have their
// own slot, so looking up one does not disturb another.
inline const u32* TextureIds(u32 set, u32* count) {
    static u32 ids[kMaterials + 1];
    *count = 1;
    ids[set % (kMaterials + 1)] = set % kTextures + 1;
    return &ids[set % (kMaterials + 1)];
}
inline void TexInfo(u32, ImgSize* size, u32* levels, u32* flags) {
    *size = ImgSize{kSide, kSide};
    *levels = 1;
    *flags = 0;
}
inline void TexBlt(u32 id, void* dst, u32 format, u32 pitch, u32) {
    // For another format or an id outside 1 to kTextures, dst is left untouched.
    if (format != IMG_FMT_ARGB8888 || id == 0 || id > kTextures)
        return;
    const u32* src = &S().texels[size_t(id - 1) * kSide * kSide];
    // Rows are copied one at a time because dst advances by pitch, which may differ from the 256
    // bytes of a source row.
    for (u32 y = 0; y < kSide; ++y)
        std::memcpy(static_cast<u8*>(dst) + u64(y) * pitch, src + y * kSide, kSide * 4);
}
inline void GeosetIndices(u32, u32* indexCount, const u16** indices, u32* vertexCount) {
    *indexCount = u32(S().indices.size());
    *indices = S().indices.data();
    *vertexCount = kGrid * kGrid;
}
// The caller gets a pointer into the scene, not a copy, and ids beyond the last set wrap around.
inline void GeosetVertices(u32 id, u32* vertexCount, const void** bytes, u32* format) {
    const Geoset& g = S().geosets[id % kGeosets];
    *vertexCount = kGrid * kGrid;
    *bytes = g.bytes.data();
    *format = g.format;
}
inline const float* PartMatrices(u32 model, u32, u32* count) {
    *count = 1;
    // model is the draw's index, as BuildScene stored it in modelId, and each draw owns 12 floats.
    return &S().parts[size_t(model % kDraws) * 12];
}

// Times `frame` (0 when it drew) on the rig's GL device, opened for the run:
// the first frame must draw every record. Clearing the device's call log is
// part of every frame's cost, so it is timed too.
template <class Rig, class Frame>
void RunOnGl(benchmark::State& state, Rig& r, Frame&& frame) {
    if (!r.executor)
        return state.SkipWithError("no GL device");
    auto* dev = r.Open();
    DxFake().counters[2] = 0;
    // The order counts: a failed open must skip the frame, and the counter means something only
    // after the frame has run from zero.
    if (!dev || frame() || DxFake().counters[2] != kDraws) {
        r.Close();
        return state.SkipWithError("the batch failed");
    }
    // Failures are collected with OR and reported after the loop, so one bad frame marks the whole
    // run as an error.
    u32 failed = 0;
    for (auto _ : state) {
        failed |= frame();
        r.executor->Finish();
        PlatGfxLogClear();
    }
    r.Close();
    if (failed)
        state.SkipWithError("the batch failed");
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The same frame in hand-written OpenGL 3.3, the back ends' yardstick.
template <class Rig>
void RunRawAnchor(benchmark::State& state, Rig& r) {
    if (!r.executor)
        return state.SkipWithError("no GL device");
    // One untimed pass keeps any first-call work out of the measurement.
    r.executor->RawBatch(S().raw);
    for (auto _ : state)
        r.executor->RawBatch(S().raw);
    state.SetItemsProcessed(state.iterations() * kDraws);
}

}  // namespace dxbench
