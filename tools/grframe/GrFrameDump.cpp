// Runs a small sample scene through the render list into a back end that
// prints every record it receives, one line each, so a person (and whoever
// writes a back end) can see what a frame sends.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgMem.h"

namespace {

// The table is indexed by opcode, so its entries must stay in opcode order and a new opcode needs
// its entry here. An opcode past the end prints as "?", like those entries that have no name.
const char* Name(u32 op) {
    static const char* const names[GR_DDI_OPCODE_COUNT] = {
        "clear", "clip-planes", "destroy-window", "copy-to-texture", "cursor",
        "destroy-device", "set-flags", "description", "window", "fog", "haze", "ime",
        "create-device", "reset", "perf-hud", "present", "capture", "apply-settings",
        "render-target", "?", "viewport", "batch", "texture-set", "draw-dynamic",
        "draw-static", "program", "adapter-info", "display-mode", "release-id", "light",
        "perf-sample", "?", "material-supported", "wanted-textures", "texture-region"};
    return op < GR_DDI_OPCODE_COUNT ? names[op] : "?";
}

// Copies the bytes out, so a field can be read at any offset without regard to alignment.
u32 Word(const u8* p, u32 at) {
    u32 v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// A record starts with its size and its opcode, so its own fields begin at offset 8. `depth`
// indents by four columns a level: an empty string is printed in a field of that width.
void Print(u32 device, const u8* rec, u32 size, u32 depth) {
    const u32 op = Word(rec, 4);
    std::printf("%*sdev %u  %2u %s", int(depth * 4), "", device, op, Name(op));
    if (op == GR_DDI_BATCH_DRAW_DYNAMIC || op == GR_DDI_BATCH_DRAW_STATIC) {
        GrDdiCmdDraw d;
        std::memcpy(&d, rec, sizeof d);
        // The vertex block is printed as signed, so an id of all ones shows as -1.
        std::printf("  model %u part %u geometry %u block %d view %u flags %#x colour %08x"
                    " group %u lights %#x constants %u",
                    d.modelId, d.partIndex, d.geometryId, i32(d.vertexBlockId), d.viewId,
                    d.drawFlags, d.color, d.group, d.lightMask, d.constantCount);
        for (u32 i = 0; i < d.constantCount; ++i)
            std::printf(" [%u: %g %g %g %g]", d.constants[i].id, double(d.constants[i].value[0]),
                        double(d.constants[i].value[1]), double(d.constants[i].value[2]),
                        double(d.constants[i].value[3]));
    } else if (op == GR_DDI_BATCH_TEXTURE_SET) {
        float depth;
        // The word at offset 12 holds a float's bits, so it is copied rather than converted. This
        // local hides the parameter of the same name, which the indent has already used.
        std::memcpy(&depth, rec + 12, 4);
        std::printf("  set %u nearest %g", Word(rec, 8), double(depth));
    } else {
        // Other records show at most eight words after the header. A 20-byte record shows three,
        // at offsets 8, 12 and 16.
        for (u32 at = 8; at + 4 <= size && at < 8 + 4 * 8; at += 4)
            std::printf(" %#x", Word(rec, at));
    }
    std::printf("\n");
}

// Walks the buffer by the size each record states, so a size of zero would stop the walk from
// advancing. Fewer than eight bytes at the end cannot hold a header and are not read.
u32 Printer(u32 device, u32 bytes, const void* records) {
    const u8* p = static_cast<const u8*>(records);
    std::printf("-- buffer of %u bytes\n", bytes);
    for (u32 at = 0; at + 8 <= bytes;) {
        const u32 size = Word(p + at, 0), op = Word(p + at, 4);
        // This record is a question: the answer goes back through a pointer inside it. Without an
        // answer the caller's flags would stay as they were.
        if (op == GR_DDI_ADAPTER_INFO) {
            GrDdiCmdAdapterInfo a;
            std::memcpy(&a, p + at, sizeof a);
            if (a.flags)
                *a.flags = GR_DDI_ADAPTER_SHADERS;
        }
        Print(device, p + at, size, 0);
        // A batch's length, at offset 12, counts from the start of the batch record itself. With
        // size 16 and length 80 at offset 0, the inner records fill 16 to 80 and the next outer
        // record is at 80. Inner records are printed one level deeper.
        if (op == GR_DDI_BATCH) {
            const u32 length = Word(p + at, 12);
            for (u32 in = at + size; in < at + length;) {
                Print(device, p + in, Word(p + in, 0), 1);
                in += Word(p + in, 0);
            }
            at += length;
        } else {
            at += size;
        }
    }
    return GR_DDI_OK;
}

// An upright triangle at constant y, two units wide and two high around (x, z), so it faces a
// viewer looking along y. The caller closes the handle.
HGrGeoset Triangle(float x, float y, float z) {
    float v[9] = {x - 1, y, z - 1, x + 1, y, z - 1, x, y, z + 1};
    u16 idx[3] = {0, 1, 2};
    return GrGeosetCreate(3, 0x1, v, 3, idx, 0);
}

}  // namespace

int main() {
    GrStartup();
    // Set before the device is created, so that any records its creation sends are printed too.
    GrDdiSetBackend(GR_BACKEND_DX8, &Printer);
    GrDdiSetBackend(GR_BACKEND_DX9, &Printer);
    HGrDevice device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
    // The eye sits at the origin and looks along +y with z up, which puts the triangles below, all
    // at positive y, in front of it. 1.5707964 is 90 degrees in radians.
    GrTransIdentity(1);
    GrTransLookAt(1, eye, target, up);
    GrTransIdentity(0);
    GrTransPerspective(0, 1.5707964f, 200);
    GrLightSetAmbient(0xFF202020);
    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFFFFFF0, 1);

    ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {4, 4}, 1, nullptr);
    HGrTexture tex = GrTextureCreate(px, IMG_FMT_ARGB8888, {4, 4}, 1, GR_TEX_OWN);
    // The two materials share one texture but differ in op and flags, so their draws can be told
    // apart in the output.
    const u32 opaqueOp = 0, glassOp = 7, litFlags = 0x22;
    HGrMaterial opaque =
        GrMaterialCreate(1, &tex, &opaqueOp, &litFlags, nullptr, nullptr, 0, 2);
    HGrMaterial glass = GrMaterialCreate(1, &tex, &glassOp, nullptr, nullptr, nullptr, 0x2000, 5);

    std::vector<HandleRecord*> held = {tex, opaque, glass};
    std::vector<HGrModel> models;
    // The y distances 20, 40, 30 and 60 are not in order, and odd entries get the glass material.
    // Any reordering of the draws therefore shows in the output.
    const float places[4][3] = {{0, 20, 0}, {3, 40, 1}, {-2, 30, 0}, {1, 60, -1}};
    for (u32 i = 0; i < 4; ++i) {
        HGrGeoset g = Triangle(places[i][0], places[i][1], places[i][2]);
        held.push_back(g);
        HGrMaterial m = i % 2 ? glass : opaque;
        HGrModel h = GrModelCreate(1, &g, &m, nullptr, nullptr);
        // The positions are already in the vertices, so the models need no transform beyond the
        // identity.
        GrMatrix id;
        GrMatrixIdentity(&id);
        GrTransLoad(2, &id);
        GrModelSetTransform(h, 0);
        GrModelSetView(h);
        // The last number is the loop index: a printed constant ending in 2 belongs to the third
        // model.
        const float k[4] = {0.5f, 1, 1.5f, float(i)};
        GrModelSetPartConstant(h, 0, 7, k);
        models.push_back(h);
    }
    // Records printed before this marker come from setting up, and those after the end marker from
    // closing the handles.
    std::printf("== frame\n");
    GrDeviceRenderModels(device, u32(models.size()), models.data(), 0);
    GrDevicePresent(device);
    std::printf("== end\n");
    // Models are closed before the geosets, materials and texture they were built from; the device
    // goes last.
    for (HGrModel h : models)
        HandleClose(h);
    for (HandleRecord* h : held)
        HandleClose(h);
    HandleClose(sun);
    HandleClose(device);
    return 0;
}
