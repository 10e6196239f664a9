#pragma once
// A small scene for the draw batches on a real device: three textured
// quads at three depths, lit by two directional lights, fogged, the nearest
// one alpha-tested with holes onto the one behind. The engine side (stage
// programs, texture ids and texels, dynamic geometry) is stood in for here;
// view and part matrices come through the draw code's hooks. No test
// framework: the display tests and the benchmarks use it too.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9Stage.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFmt.h"

namespace dx9scene {

constexpr u32 kWidth = 96, kHeight = 72;
constexpr u32 kClear = 0xFF203040;
constexpr u32 kFogArgb = 0xFF8090A0;
constexpr float kFogStart = 2.0f, kFogEnd = 12.0f;
constexpr u32 kTexEdge = 16;  // texels; 4 x 4 blocks of one colour

// Row vectors: the camera 2 units behind the origin looking along +z, and a
// left-handed perspective with near 1 and far 100.
inline const float* View() {
    static const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    return v;
}
inline const float* Projection() {
    static const float p[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 100.0f / 99.0f, 1, 0, 0, -100.0f / 99.0f, 0};
    return p;
}
inline const float* Eye() {
    static const float e[3] = {0, 0, -2};
    return e;
}

struct Light {
    float dir[3];  // normalised
    float color[3], ambient[3];  // red, green, blue
};
inline const Light* Lights() {
    static const Light l[2] = {
        {{0.4f, -0.5f, 0.7681146f}, {0.9f, 0.8f, 0.6f}, {0.15f, 0.15f, 0.2f}},
        {{-0.7619048f, 0.3809524f, 0.5238095f}, {0.2f, 0.3f, 0.5f}, {0.05f, 0.05f, 0.05f}},
    };
    return l;
}

// A unit quad of the part's scale and place, facing the camera, with its
// own normal; `program` 1 draws it opaque, 2 alpha-tested.
struct Quad {
    float place[3], scale;
    float normal[3];
    u32 program, textureSet;
};
constexpr u32 kQuads = 3;
inline const Quad* Quads() {
    static const Quad q[kQuads] = {
        {{0, 0, 6}, 3.5f, {0, 0, -1}, 1, 1},
        {{-1.0f, 0.6f, 2}, 0.9f, {0.3f, -0.2f, -0.9327379f}, 1, 2},
        {{0.9f, -0.45f, 1}, 0.7f, {-0.35f, 0.25f, -0.9027735f}, 2, 3},
    };
    return q;
}

// Texture id t (1..3): 4 x 4 blocks; texture 3 has holes (alpha below the
// reference) and a block that passes at 0xA0.
inline u32 Texel(u32 t, u32 x, u32 y) {
    const u32 bx = x / 4, by = y / 4;
    const u32 r = (40 + 50 * bx + 20 * t) & 0xFF, g = (230 - 45 * by) & 0xFF, b = (60 + 30 * ((bx + by + t) % 5)) & 0xFF;
    u32 a = 0xFF;
    if (t == 3)
        a = (bx + by) % 3 == 0 ? 0x20 : bx == 1 && by == 2 ? 0xA0 : 0xFF;
    return a << 24 | r << 16 | g << 8 | b;
}

// Part matrices, as the engine gives them: 3 x 4, the world's columns.
inline const float* PartMatrix(u32 part) {
    static float m[kQuads][12];
    const Quad& q = Quads()[part];
    const float rows[12] = {q.scale, 0, 0, q.place[0], 0, q.scale, 0, q.place[1], 0, 0, q.scale, q.place[2]};
    std::memcpy(m[part], rows, sizeof rows);
    return m[part];
}

// ---- The engine stand-in ----

inline u32 GetStages(u32 id, u32 pass, u32* caps, GrMatStage* records, u32* flags, u32* last) {
    constexpr i32 U = GR_STAGE_UNUSED;
    // Texture times the lit diffuse, colour and alpha; then the blend: 0
    // replaces, 1 replaces where the alpha reaches 0x80.
    const GrMatStage recs[2] = {
        {0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0x20, 0, 0, -1, {-1, -1}},
        {U, id == 2 ? 1 : 0, 24, 0, -1, U, U, {-1, -1}},
    };
    *flags = 0;
    *last = 1;
    if (pass != 0 || caps[0] < 2)
        return 0;
    records[0] = recs[0];
    records[1] = recs[1];
    caps[0] = 2;
    return 1;
}
inline const u32* TextureIds(u32 set, u32* count) {
    static const u32 ids[4] = {0, 1, 2, 3};
    *count = 1;
    return &ids[set < 4 ? set : 0];
}
inline void MarkUsed(u32, u32, u32) {}
inline void ShaderConsts(u32, u32* count, const float** table) {
    *count = 0;
    *table = nullptr;
}
inline u32 TexKind(u32) {
    return 0;
}
inline void TexInfo(u32, ImgSize* size, u32* levels, u32* flags) {
    *size = ImgSize{kTexEdge, kTexEdge};
    *levels = 1;
    *flags = 0;
}
inline u32 TexFormat(u32, u32 n, u32* format, u32* bits) {
    if (n > 0) {
        *format = IMG_FMT_COUNT;
        return 0;
    }
    *format = IMG_FMT_ARGB8888;
    *bits = 32;
    return 1;
}
inline void TexBlt(u32 id, void* dst, u32 format, u32 pitch, u32) {
    if (format != IMG_FMT_ARGB8888)
        return;
    for (u32 y = 0; y < kTexEdge; ++y)
        for (u32 x = 0; x < kTexEdge; ++x) {
            const u32 v = Texel(id, x, y);
            std::memcpy(static_cast<u8*>(dst) + u64(y) * pitch + 4 * x, &v, 4);
        }
}
inline void TexDiscard(u32) {}

// Dynamic geometry id p + 1 is quad p: position, normal, one set.
constexpr GrVertexFormat kFormat = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0;
inline u32 DynFormat(u32) {
    return kFormat;
}
inline u32 DynVertices(u32) {
    return 4;
}
inline u32 DynIndices(u32) {
    return 6;
}
inline void DynOutput(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices, u32 id, u32,
                      const GrMatrix*, u32* pretransformed, u32) {
    if (vertexCount != 4 || indexCount != 6 || format != kFormat || id == 0 || id > kQuads)
        return;
    const float* n = Quads()[id - 1].normal;
    // Top left, top right, bottom left, bottom right.
    const float corners[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    float* v = static_cast<float*>(vertices);
    for (const auto& c : corners) {
        const float vertex[8] = {c[0], c[1], c[2], n[0], n[1], n[2], c[3], c[4]};
        std::memcpy(v, vertex, sizeof vertex);
        v += 8;
    }
    const u16 tri[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, tri, sizeof tri);
    *pretransformed = 0;
}
inline void PaletteOf(u32, u32, const GrMatrix** out) {
    static GrMatrix id = [] {
        GrMatrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
        return m;
    }();
    *out = &id;
}

// The stand-in's callbacks over `base` (settings, counters and the rest).
inline const GrDdiCallbacks* Callbacks(const GrDdiCallbacks* base) {
    static GrDdiCallbacks t;
    t = *base;
    auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
    t.slot[GR_CB_MAT_GET_STAGES] = P(&GetStages);
    t.slot[GR_CB_MAT_GET_TEXTURE_IDS] = P(&TextureIds);
    t.slot[GR_CB_MARK_USED] = P(&MarkUsed);
    t.slot[GR_CB_GET_SHADER_CONSTS] = P(&ShaderConsts);
    t.slot[GR_CB_TEXTURE_GET_KIND] = P(&TexKind);
    t.slot[GR_CB_TEXTURE_GET_INFO] = P(&TexInfo);
    t.slot[GR_CB_TEXTURE_GET_FORMAT] = P(&TexFormat);
    t.slot[GR_CB_TEXTURE_BLT] = P(&TexBlt);
    t.slot[GR_CB_TEXTURE_DISCARD] = P(&TexDiscard);
    t.slot[GR_CB_DYN_FORMAT] = P(&DynFormat);
    t.slot[GR_CB_DYN_VERTEX_COUNT] = P(&DynVertices);
    t.slot[GR_CB_DYN_INDEX_COUNT] = P(&DynIndices);
    t.slot[GR_CB_DYN_OUTPUT] = P(&DynOutput);
    t.slot[DX_CB_PART_MATRICES] = P(&PaletteOf);
    return &t;
}

inline void ViewMatrices(u32, float camera[16], float projection[16], float eye[3]) {
    std::memcpy(camera, View(), 64);
    std::memcpy(projection, Projection(), 64);
    std::memcpy(eye, Eye(), 12);
}
inline const float* PartMatrices(u32, u32 part, u32* count) {
    *count = 1;
    return PartMatrix(part < kQuads ? part : 0);
}

// Every program a stage program; the view and part matrices from here.
inline void InstallHooks() {
    *Dx9GetProgramMakers() = Dx9ProgramMakers{nullptr, &Dx9ShaderStageCreate};
    Dx9DrawHooksReset();
    Dx9DrawHooks* h = Dx9GetDrawHooks();
    h->viewMatrices = &ViewMatrices;
    h->partMatrices3x4 = &PartMatrices;
}

// ---- Records ----

class Batch {
public:
    Batch() {
        GrDdiCmdBatch b{};
        b.h = {sizeof b, GR_DDI_BATCH};
        b.ambient = 0xFF101010;
        Put(b);
    }
    void Program(u32 id, u32 flags) {
        GrDdiCmdBatchProgram p{};
        p.h = {sizeof p, GR_DDI_BATCH_PROGRAM};
        p.programId = id;
        p.programFlags = flags;
        Put(p);
    }
    void Material(u32 set) {
        GrDdiCmdBatchTextureSet m{};
        m.h = {sizeof m, GR_DDI_BATCH_TEXTURE_SET};
        m.textureSetId = set;
        Put(m);
    }
    void Draw(const GrDdiCmdDraw& d) { Put(d); }
    const GrDdiHeader* Record() {
        reinterpret_cast<GrDdiCmdBatch*>(words_.data())->length = Bytes();
        return reinterpret_cast<const GrDdiHeader*>(words_.data());
    }
    u32 Bytes() const { return u32(words_.size() * 8); }

private:
    template <class R>
    void Put(const R& r) {
        static_assert(sizeof(R) % 8 == 0);
        const size_t at = words_.size();
        words_.resize(at + sizeof(R) / 8);
        std::memcpy(words_.data() + at, &r, sizeof r);
    }
    std::vector<u64> words_;
};

// The scene's batch: the opaque quads under program 1, then the
// alpha-tested one; lit programs, both lights.
inline Batch SceneBatch() {
    Batch b;
    u32 program = 0;
    for (u32 p = 0; p < kQuads; ++p) {
        const Quad& q = Quads()[p];
        if (q.program != program) {
            b.Program(q.program, 0x80000);
            program = q.program;
        }
        b.Material(q.textureSet);
        GrDdiCmdDraw d{};
        d.h = {sizeof d, GR_DDI_BATCH_DRAW_DYNAMIC};
        d.modelId = 1;
        d.partIndex = p;
        d.geometryId = p + 1;
        d.vertexBlockId = 0xFFFFFFFF;
        d.viewId = 1;
        d.color = 0xFFFFFFFF;
        d.lightMask = 0x3;
        b.Draw(d);
    }
    return b;
}

template <class Cmd>
u32 Send(u32 device, Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof cmd;
    cmd.h.opcode = opcode;
    return Dx9DdiExecute(device, sizeof cmd, &cmd);
}

// Fog and the two lights, once per device.
inline u32 SetUp(u32 device) {
    GrDdiCmdFog fog{};
    fog.color = kFogArgb;
    fog.start = kFogStart;
    fog.end = kFogEnd;
    fog.appliedNow = 1;
    u32 r = Send(device, fog, GR_DDI_FOG);
    for (u32 i = 0; i < 2; ++i) {
        const Light& l = Lights()[i];
        GrDdiCmdLight c{};
        c.slot = i;
        const float words[11] = {l.color[2],   l.color[1],   l.color[0], l.ambient[2], l.ambient[1], l.ambient[0],
                                 l.dir[0],     l.dir[1],     l.dir[2],   0.0f,         1e19f};
        c.params[0] = 0;  // directional
        std::memcpy(&c.params[1], words, sizeof words);
        r |= Send(device, c, GR_DDI_LIGHT);
    }
    return r;
}

// One frame: cleared, the batch drawn. `batch` is SceneBatch's record.
inline u32 Frame(u32 device, Batch& batch) {
    GrDdiCmdClear c{};
    c.flags = 3;
    c.color = kClear;
    u32 r = Send(device, c, GR_DDI_CLEAR);
    r |= Dx9DdiExecute(device, batch.Bytes(), batch.Record());
    return r;
}

// The scene for the numpy oracle (scene_oracle.py), as JSON.
inline std::string Json() {
    std::string s = "{";
    char b[160];
    auto floats = [&](const float* v, u32 n) {
        std::string out = "[";
        for (u32 i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%s%.9g", i ? ", " : "", double(v[i]));
            out += b;
        }
        return out + "]";
    };
    std::snprintf(b, sizeof b, "\"size\": [%u, %u], \"clear\": %u, ", kWidth, kHeight, kClear);
    s += b;
    s += "\"view\": " + floats(View(), 16) + ", \"proj\": " + floats(Projection(), 16) + ", ";
    const float fogColour[3] = {float(kFogArgb >> 16 & 0xFF) / 255.0f, float(kFogArgb >> 8 & 0xFF) / 255.0f,
                                float(kFogArgb & 0xFF) / 255.0f};
    const float fogRange[2] = {kFogStart, kFogEnd};
    s += "\"fog\": {\"range\": " + floats(fogRange, 2) + ", \"color\": " + floats(fogColour, 3) + "}, ";
    s += "\"lights\": [";
    for (u32 i = 0; i < 2; ++i)
        s += std::string(i ? ", " : "") + "{\"dir\": " + floats(Lights()[i].dir, 3) +
             ", \"color\": " + floats(Lights()[i].color, 3) + ", \"ambient\": " + floats(Lights()[i].ambient, 3) +
             "}";
    s += "], \"quads\": [";
    for (u32 p = 0; p < kQuads; ++p) {
        const Quad& q = Quads()[p];
        std::snprintf(b, sizeof b, "%s{\"scale\": %.9g, \"alpha_ref\": %d, \"texture\": %u, ", p ? ", " : "",
                      double(q.scale), q.program == 2 ? 0x80 : -1, q.textureSet);
        s += b;
        s += "\"place\": " + floats(q.place, 3) + ", \"normal\": " + floats(q.normal, 3) + "}";
    }
    s += "], \"textures\": {";
    for (u32 t = 1; t <= 3; ++t) {
        std::snprintf(b, sizeof b, "%s\"%u\": [", t > 1 ? ", " : "", t);
        s += b;
        for (u32 i = 0; i < kTexEdge * kTexEdge; ++i) {
            std::snprintf(b, sizeof b, "%s%u", i ? ", " : "", Texel(t, i % kTexEdge, i / kTexEdge));
            s += b;
        }
        s += "]";
    }
    std::snprintf(b, sizeof b, "}, \"tex_edge\": %u}", kTexEdge);
    return s + b;
}

}  // namespace dx9scene
