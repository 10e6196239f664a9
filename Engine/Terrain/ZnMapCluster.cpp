/*
 * Packs the ground-cover textures into one atlas and merges the level-0 records of a block of
 * cells into a single model that fades with camera distance. ZnCoverBuildAtlas comes first: it
 * fills the table from a record's cover index to geometry and atlas coordinates, and without an
 * atlas no block gets a model. ZnCoverBuildBlock then turns grid cells into merged models,
 * ZnCoverRebuildLists sorts the live blocks into two passes, and ZnCoverGather updates their alpha
 * and hands out the models. Blocks live in an array addressed by wrapped block coordinates. Cover
 * indexes and slots count from 1; 0 means none.
 */
#include "Engine/Terrain/ZnMapCluster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnRecordData.h"
#include "Engine/Terrain/ZnApi.h"

namespace {

// Size classes 0 to 16, doubling in area from 8 by 8 to 2048 by 2048, the largest atlas.
constexpr u32 kClasses = 17;
constexpr u32 kTopClass = 16;
constexpr u32 kCapsOlder = 0x80;
constexpr u32 kCapsShaders = 0x1000;
constexpr u32 kCapsPixel = 0x100000;
constexpr u32 kMergeVariant = 0x120;
constexpr u32 kAtlasFlags = GR_TEX_EDITABLE;
constexpr u32 kMaterialFlags = 0x10080;
constexpr u32 kMaterialSort = 10;
// A record sorts by its own header; these flags only mark it translucent.
constexpr u32 kRecordFlags = 0x80;
constexpr u32 kAtlasStageFlags = 18;
constexpr u32 kWhite = 0xFFFFFFFF;

// Width grows on odd classes and height on even ones, giving 8x8, 16x8, 16x16, 32x16 and so on.
// Two rectangles of class c - 1 therefore fill one of class c exactly.
u32 LadderWidth(u32 c) {
    return 8u << ((c + 1) / 2);
}
u32 LadderHeight(u32 c) {
    return 8u << (c / 2);
}

// Holds for ladder sizes only. The 6 makes 8 by 8, an area of 2 to the 6th, class 0; 32 by 16 is
// 512, bit width 10, so class 3.
u32 ClassOf(u32 w, u32 h) {
    return u32(std::bit_width(u64(w) * h)) - 1 - 6;
}

// A rectangle of the atlas: either a leaf that holds one texture, or split into at most two halves
// of the next lower class.
struct PackNode {
    u32 cls;
    u32 child[2];  // node indexes + 1, 0 none
    u32 slot;      // leaf: slot + 1
};

void Place(const TArray<PackNode>& nodes, u32 at, u32 x, u32 y, u32* xs, u32* ys) {
    const PackNode& n = nodes[at];
    if (n.slot) {
        xs[n.slot - 1] = x;
        ys[n.slot - 1] = y;
        return;
    }
    if (n.child[0])
        Place(nodes, n.child[0] - 1, x, y, xs, ys);
    if (n.child[1]) {
        // Odd classes are twice as wide as high and split left and right, even ones are square and
        // split top and bottom. In class 3 (32x16) the second half starts 16 to the right; in
        // class 2 (16x16) it starts 8 down.
        if (n.cls & 1)
            Place(nodes, n.child[1] - 1, x + LadderWidth(n.cls) / 2, y, xs, ys);
        else
            Place(nodes, n.child[1] - 1, x, y + LadderHeight(n.cls) / 2, xs, ys);
    }
}

const ZnMapOps& Ops() {
    return ZnMapGetOps();
}

void LoadClusters(u32 n, const char16_t* const* names, HandleRecord** geometry, u32* textureCount, u32* slots,
                  HandleRecord** textures, u32* flags) {
    if (Ops().loadClusters) {
        Ops().loadClusters(n, names, geometry, textureCount, slots, textures, flags);
        return;
    }
    // No model code: every model stands in.
    for (u32 i = 0; i < n; ++i) {
        // Null geometry makes ZnCoverBuildAtlas give the model the fallback quad and a blank
        // texture of its own.
        geometry[i] = textures[i] = nullptr;
        slots[i] = flags[i] = 0;
    }
    *textureCount = 0;
}

HandleRecord* LightTexture(u32 column, u32 row) {
    return Ops().lightTexture ? Ops().lightTexture(column, row) : nullptr;
}

// The fallback quad: 32 units wide and high, standing on its origin.
HandleRecord* FallbackQuad() {
    // Position, normal and texture coordinate per vertex. The upper edge is at z -32 because the
    // instance rows in ZnCoverBuildBlock negate the local z.
    float v[4][8] = {
        {-16, 0, 0, 0, 0, -1, 0, 1},
        {-16, 0, -32, 0, 0, -1, 0, 0},
        {16, 0, 0, 0, 0, -1, 1, 1},
        {16, 0, -32, 0, 0, -1, 1, 0},
    };
    u16 indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 0x105, v, 6, indices, 0);
}

// DXT3, every block opaque white.
HandleRecord* BlankTexture(u32 w, u32 h) {
    const ImgSize size{w, h};
    ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT3, size, 1, nullptr);
    static const u8 kBlock[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // DXT3 stores 16 bytes per 4 by 4 block, so an 8 by 8 texture has 4 blocks. The lower bound of
    // 1 covers sides under 4, which still take a whole block.
    const u64 blocks = u64(std::max(w / 4, 1u)) * std::max(h / 4, 1u);
    u8* p = static_cast<u8*>(img[0]);
    for (u64 b = 0; b < blocks; ++b)
        std::memcpy(p + 16 * b, kBlock, 16);
    return GrTextureCreate(img, IMG_FMT_DXT3, size, 1, GR_TEX_OWN);
}

// One vertex group of one matrix, and what a merge can index.
bool Mergeable(HandleRecord* geometry) {
    GrGeoset* g = GrGeosetFromHandle(geometry);
    return GrGeosetGetRangeCount(g) <= 1 && GrGeosetGetVertexCount(g) <= ZN_COVER_VERTEX_LIMIT;
}

// Without a device this is 0, which leads Material to the single-texture material.
u32 Caps() {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SET_CAPS) : 0;
}

// The atlas laid over the light texture: by world position, or for
// flagged models by each instance's base (texture set 2 of the merge); the
// map flag brightens the light. Built-in records for devices without
// material programs.
HandleRecord* TwoTextureMaterial(HandleRecord* atlas, HandleRecord* light, bool variant, bool mapFlag) {
    HandleRecord* const textures[2] = {atlas, light};
    const TrnRecordBytes& r = kZnCoverRecords[variant ? 1 : 0][mapFlag ? 1 : 0];
    const u32 transform = 0;
    return GrMaterialCreateFromData(r.size, r.bytes, 2, textures, 1, &transform, kRecordFlags);
}

HandleRecord* OneTextureMaterial(HandleRecord* atlas) {
    const u32 op = GR_MAT_OP_BLEND_ALPHA;
    const u32 stageFlags = kAtlasStageFlags;
    return GrMaterialCreate(1, &atlas, &op, &stageFlags, nullptr, nullptr, kMaterialFlags, kMaterialSort);
}

void SetConstant(const char* name, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetShaderConst(nullptr, GrMatConstRegister1(name), v);
}

// The light texture under the atlas, the vertices swayed by the vertex
// program. Program passes take dense coordinate sets only, so flagged
// models too are lit where each vertex stands rather than at their base.
HandleRecord* SwayMaterial(ZnCover* cover, HandleRecord* light) {
    // Made on first use and kept in the cover, so later blocks share the programs until
    // ZnCoverFree closes them.
    if (!cover->swayPixel) {
        cover->swayPixel = GrMaterialProgramCreate(0, kZnSwayPixel.size, kZnSwayPixel.bytes, 0, nullptr);
        cover->swayVertex =
            GrMaterialProgramCreate(1, kZnSwayVertex.size, kZnSwayVertex.bytes, ZN_SWAY_NAME_COUNT, kZnSwayNames);
    }
    HandleRecord* const textures[2] = {light, cover->atlas};
    const u32 count = 2, blend = GR_MAT_OP_BLEND_ALPHA;
    const u32 stageFlags[2] = {GR_STAGE_TRANSFORM, kAtlasStageFlags};
    const i32 coords[2] = {-2, 0};
    const i32 transforms[2] = {0, -1};
    return GrMaterialCreateFromPrograms(1, &cover->swayPixel, &cover->swayVertex, &count, textures, stageFlags,
                                        coords, transforms, &blend, kMaterialFlags, kMaterialSort);
}

// Picks the material by device capability and records the choice in the block's flags. Lit by
// built-in records comes first, then lit by the sway programs, then the bare atlas. The flags
// steer later code: ZnCoverBuildBlock picks the merge variant from ZN_BLOCK_VARIANT, and
// ZnCoverGather sets a texture transform only under ZN_BLOCK_LIGHT, so they must match the
// material returned.
HandleRecord* Material(ZoneSet* zones, HandleRecord* light, ZnCoverBlock* block, bool variant) {
    ZnCover* cover = &zones->grid.cover;
    const u32 caps = Caps();
    const bool shaders = (caps & kCapsShaders) && (caps & kCapsPixel);
    if (!(caps & kCapsOlder) && shaders && light) {
        block->flags |= ZN_BLOCK_LIGHT;
        if (variant)
            block->flags |= ZN_BLOCK_VARIANT;
        return TwoTextureMaterial(cover->atlas, light, variant, (zones->mapFlags & 0x20) != 0);
    }
    if (cover->shaderState && light && shaders) {
        HandleRecord* m = SwayMaterial(cover, light);
        // The first sway material doubles as the test of the device. Success uploads the program
        // constants once; failure clears the working bit and this block falls through to the bare
        // atlas. ZnCoverFree leaves shaderState alone, so the result outlives an atlas rebuild.
        if (cover->shaderState & ZN_SHADER_UNTESTED) {
            cover->shaderState &= ~ZN_SHADER_UNTESTED;
            if (GrDeviceMaterialSupported(nullptr, m)) {
                cover->shaderState |= ZN_SHADER_WORKS;
                SetConstant("znConst1", 6.2831855f, -3.1415927f, 1.0f, -0.5f);
                SetConstant("znConst2", -2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f);
                SetConstant("znConst3", 0.15915494f, 0.25f, 0.001f, 0.0f);
                SetConstant("znAfs", 0, 0, 0, 0);
            } else {
                cover->shaderState &= ~ZN_SHADER_WORKS;
                HandleClose(m);
                m = nullptr;
            }
        }
        if (m) {
            block->flags |= ZN_BLOCK_LIGHT;
            if (variant)
                block->flags |= ZN_BLOCK_VARIANT;
            return m;
        }
    }
    block->flags &= u8(~ZN_BLOCK_LIGHT);
    return OneTextureMaterial(cover->atlas);
}

// Turns a record's cover index into an entry of cover->slots. An index that is out of range or
// unmapped yields the fallback slot, which is 0 when no fallback was made, so callers must check
// for 0. The log line appears once until ZnCoverFree resets it.
u32 SlotFor(ZnCover* cover, u32 index) {
    const u32 slot = index < cover->bySlot.Count() ? cover->bySlot[index] : 0;
    if (slot && slot != cover->fallbackSlot)
        return slot;
    if (!cover->mismatchLogged) {
        cover->mismatchLogged = 1;
        LogPrintfA(2, "Zones: ground-cover model %u does not match its atlas slot; drawn as a placeholder", index);
    }
    return cover->fallbackSlot;
}

// The second modulo step keeps negative coordinates in range: -1 lands on n - 1. Blocks n apart
// share an entry, so the result may belong to another block; ZnCoverFindBlock checks for that.
ZnCoverBlock& BlockAt(ZnCover* cover, i32 bx, i32 by) {
    const i32 n = i32(ZN_COVER_BLOCKS_SIDE);
    const i32 u = ((bx % n) + n) % n, v = ((by % n) + n) % n;
    return cover->blocks[u32(u + n * v)];
}

// Leaves bx and by as they were, so they mean nothing unless live is set.
void Close(ZnCoverBlock* b) {
    HandleCloseSafe(b->model);
    b->model = nullptr;
    b->live = 0;
}

// Rounds toward minus infinity where plain division rounds toward zero: with d = 4, -1 and -4 give
// -1 and -5 gives -2.
i32 FloorDiv(i32 v, i32 d) {
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// Turns a half-open cell rectangle into the half-open range of blocks it touches. The upper edges
// go through their last cell, so with blocks of 4 cells 0..4 gives 0..1 and 0..5 gives 0..2. The
// rectangle must not be empty.
void BlockRange(const i32 rect[4], i32 out[4]) {
    const i32 s = i32(ZN_COVER_BLOCK_CELLS);
    out[0] = FloorDiv(rect[0], s);
    out[1] = FloorDiv(rect[1], s);
    out[2] = FloorDiv(rect[2] - 1, s) + 1;
    out[3] = FloorDiv(rect[3] - 1, s) + 1;
}

bool EmptyRect(const i32 r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

}  // namespace

// Packs by pairing: two rectangles of one class make one of the next, up to a single root that is
// the atlas. For sizes 16x16, 8x8, 8x8 the class counts become 2, 1, 2, 1, so the root is class 3
// and the atlas 32x16. The two small ones land at (8, 0) and (0, 0), the large one at (16, 0).
// Returns false, with the positions zeroed, when more than one top-class rectangle would be
// needed.
bool ZnCoverPack(u32 count, u32* w, u32* h, u32* atlasWidth, u32* atlasHeight, u32* x, u32* y) {
    u32 counts[kClasses] = {};
    TArray<u32> cls;
    cls.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        const bool ladder = std::has_single_bit(w[i]) && std::has_single_bit(h[i]);
        // Accepts powers of two from 8 to 512, square or twice as wide as high. Other sizes are
        // rewritten to 8 by 8 in the caller's arrays, so the caller must go on with the changed
        // values.
        if (!(ladder && h[i] >= 8 && h[i] <= w[i] && w[i] <= 512 && w[i] <= 2 * h[i]))
            w[i] = h[i] = 8;
        cls[i] = ClassOf(w[i], h[i]);
        ++counts[cls[i]];
    }
    // Adds to each class the parents needed to hold the class below, an odd one out taking a
    // parent to itself. Afterwards counts[c] covers both leaves and parents.
    for (u32 c = 0; c < kTopClass; ++c)
        counts[c + 1] += (counts[c] + 1) / 2;
    if (counts[kTopClass] > 1) {
        LogPrintfW(2, u"Maximum groundcover texture budget exceeded");
        for (u32 i = 0; i < count; ++i)
            x[i] = y[i] = 0;
        *atlasWidth = *atlasHeight = ZN_COVER_ATLAS_LIMIT;
        return false;
    }
    // Drops roots that merely wrap a single child. The loop stops at class 1, so one 8 by 8
    // texture still gets a 16 by 8 atlas.
    u32 top = kTopClass;
    while (top > 1 && counts[top] == 1 && counts[top - 1] == 1)
        --top;
    *atlasWidth = LadderWidth(top);
    *atlasHeight = LadderHeight(top);
    if (!count)
        return true;
    TArray<u32> order;
    order.SetCount(count);
    for (u32 i = 0; i < count; ++i)
        order[i] = i;
    // By (class << 16 | index), descending, without the index's width limit.
    std::sort(order.begin(), order.end(),
              [&](u32 a, u32 b) { return cls[a] != cls[b] ? cls[a] > cls[b] : a > b; });
    // Nodes class by class from the top; first[c] is the first node of c.
    TArray<PackNode> nodes;
    u32 first[kClasses + 1] = {};
    for (u32 c = top + 1; c-- > 0;) {
        first[c] = nodes.Count();
        for (u32 k = 0; k < counts[c]; ++k)
            nodes.Push({c, {0, 0}, 0});
    }
    u32 next[kClasses] = {};
    u32 nextSlot = 0;
    for (u32 c = top + 1; c-- > 0;) {
        for (u32 k = 0; k < counts[c]; ++k) {
            PackNode& n = nodes[first[c] + k];
            u32 taken = 0;
            // The first nodes of a class take the children, and the rest become leaves. Their
            // number equals that of the textures of this class, which is why handing out `order`,
            // sorted by falling class, gives each leaf a texture of its own size.
            while (c > 0 && taken < 2 && next[c - 1] < counts[c - 1])
                n.child[taken++] = first[c - 1] + next[c - 1]++ + 1;
            if (!taken) {
                ASSERT(nextSlot < count);
                n.slot = order[nextSlot++] + 1;
            }
        }
    }
    Place(nodes, first[top], 0, 0, x, y);
    return true;
}

// Rebuilds the atlas and the slot table from scratch. It starts with ZnCoverFree, which closes the
// blocks too, so they have to be built again afterwards.
void ZnCoverBuildAtlas(ZoneSet* zones) {
    ZnCover* cover = &zones->grid.cover;
    ZnCoverFree(cover);
    TArray<const char16_t*> names;
    ZnDefCollectGroundCoverNames(&zones->defs, true, &names);
    const u32 n = names.Count();
    // The records name their slot by registration index: where that index
    // and the collected order disagree, or a name was never registered,
    // they draw the fallback.
    bool mismatch = false;
    cover->bySlot.SetCount(zones->models.coverCount + 1);
    for (u32& s : cover->bySlot)
        s = 0;
    for (u32 i = 0; i < n; ++i) {
        const GroundCoverModelInfo* e = ZnModelFindGroundCover(&zones->models, names[i]);
        if (!e) {
            LogPrintfA(2, "Zones: ground-cover model '%S' is not in the ground-cover table", names[i]);
            mismatch = true;
            continue;
        }
        // The slot is usable only if the name's place in the collected list, counted from 1,
        // equals its registered index. Entries left at 0 send SlotFor to the fallback.
        if (e->index == i + 1 && e->index < cover->bySlot.Count())
            cover->bySlot[e->index] = i + 1;
        else
            mismatch = true;
    }
    // One mismatch is enough to add a single extra entry at index n, which serves as the shared
    // fallback.
    const u32 total = n + (mismatch ? 1 : 0);
    if (!total)
        return;
    TArray<HandleRecord*> geometry, textures;
    TArray<u32> slots, flags, widths, heights, xs, ys;
    geometry.SetCount(total);
    textures.SetCount(total);
    slots.SetCount(total);
    flags.SetCount(total);
    widths.SetCount(total);
    heights.SetCount(total);
    xs.SetCount(total);
    ys.SetCount(total);
    u32 textureCount = 0;
    if (n)
        LoadClusters(n, names.Ptr(), geometry.Ptr(), &textureCount, slots.Ptr(), textures.Ptr(), flags.Ptr());
    if (mismatch) {
        geometry[n] = nullptr;
        textures[n] = nullptr;
        slots[n] = flags[n] = 0;
    }
    ASSERT(textureCount <= n);
    for (u32 i = 0; i < total; ++i) {
        const GroundCoverModelInfo* e = i < n ? ZnModelFindGroundCover(&zones->models, names[i]) : nullptr;
        widths[i] = e ? e->width : 8;
        heights[i] = e ? e->height : 8;
        // The extra entry has no name; its null geometry keeps names[i] from being read here.
        if (geometry[i] && !Mergeable(geometry[i])) {
            LogPrintfA(2, "Zones: ground-cover model '%S' cannot be merged", names[i]);
            HandleClose(geometry[i]);
            geometry[i] = nullptr;
        }
    }
    // Models without geometry: the quad over a blank texture of their own.
    TArray<u32> texW, texH;
    texW.SetCount(total);
    texH.SetCount(total);
    for (u32 i = 0; i < total; ++i) {
        if (geometry[i]) {
            ASSERT(slots[i] < textureCount);
            continue;
        }
        geometry[i] = FallbackQuad();
        flags[i] = 0;
        slots[i] = textureCount;
        textures[textureCount] = nullptr;  // made once the slot's size is known
        ++textureCount;
    }
    // A texture slot's size is that of its first model.
    TArray<u32> owner;
    owner.SetCount(textureCount);
    for (u32& o : owner)
        o = ~0u;
    for (u32 i = 0; i < total; ++i)
        if (owner[slots[i]] == ~0u)
            owner[slots[i]] = i;
    for (u32 s = 0; s < textureCount; ++s) {
        texW[s] = widths[owner[s]];
        texH[s] = heights[owner[s]];
    }
    u32 atlasW = 0, atlasH = 0;
    // May shrink odd sizes in texW and texH to 8 by 8, so it has to run before the copy and the
    // texture coordinates below use them.
    ZnCoverPack(textureCount, texW.Ptr(), texH.Ptr(), &atlasW, &atlasH, xs.Ptr(), ys.Ptr());
    cover->atlas = GrTextureCreateEmpty(IMG_FMT_DXT3, ImgSize{atlasW, atlasH}, 0, kAtlasFlags);
    cover->atlasSize[0] = atlasW;
    cover->atlasSize[1] = atlasH;
    for (u32 s = 0; s < textureCount; ++s) {
        if (!textures[s])
            textures[s] = BlankTexture(texW[s], texH[s]);
        // Only the slot's area: a texture larger than its table size stays
        // inside its place.
        GrTextureBltRect(cover->atlas, xs[s], ys[s], textures[s], ImgRect{0, 0, texW[s], texH[s]}, 0, 0);
        HandleClose(textures[s]);
    }
    cover->slots.SetCount(total + 1);
    cover->slots[0] = {};
    for (u32 i = 0; i < total; ++i) {
        const u32 s = slots[i];
        ZnCoverSlot& out = cover->slots[i + 1];
        out.geometry = geometry[i];
        // Scale and offset from the model's own coordinates into the atlas. A 16 wide texture at x
        // 16 of a 32 wide atlas gets scale 0.5 and offset 0.5, so its u runs from 0.5 to 1.
        out.u[0] = float(texW[s]) / float(atlasW);
        out.u[1] = 0;
        out.u[2] = float(xs[s]) / float(atlasW);
        out.v[0] = 0;
        out.v[1] = float(texH[s]) / float(atlasH);
        out.v[2] = float(ys[s]) / float(atlasH);
        out.flags = flags[i];
    }
    // The extra entry is the last one, and slots count from 1, so its slot equals total.
    cover->fallbackSlot = mismatch ? total : 0;
}

// Closes the models, geometry, atlas and programs, and resets the log-once marks. The pass lists
// go as well, since they point at blocks whose models are now closed.
void ZnCoverFree(ZnCover* cover) {
    for (ZnCoverBlock& b : cover->blocks)
        Close(&b);
    for (ZnCoverSlot& s : cover->slots)
        HandleCloseSafe(s.geometry);
    cover->slots.Free();
    cover->bySlot.Free();
    HandleCloseSafe(cover->atlas);
    cover->atlas = nullptr;
    HandleCloseSafe(cover->swayPixel);
    HandleCloseSafe(cover->swayVertex);
    cover->swayPixel = cover->swayVertex = nullptr;
    cover->atlasSize[0] = cover->atlasSize[1] = 0;
    cover->fallbackSlot = 0;
    cover->mismatchLogged = cover->vertexLogged = 0;
    cover->lists[0].Free();
    cover->lists[1].Free();
}

// Returns null when the shared entry is empty or holds another block, so dropping a block cannot
// close a different one that wrapped onto the same entry.
ZnCoverBlock* ZnCoverFindBlock(ZnCover* cover, i32 bx, i32 by) {
    ZnCoverBlock& b = BlockAt(cover, bx, by);
    return b.live && b.bx == bx && b.by == by ? &b : nullptr;
}

void ZnCoverDropBlock(ZnCover* cover, i32 bx, i32 by) {
    if (ZnCoverBlock* b = ZnCoverFindBlock(cover, bx, by))
        Close(b);
}

// Builds the block anew from the records now in its cells, replacing whatever held the entry. It
// stays not live when there is no atlas or nothing to draw. Cells outside the window read as
// empty, so a block on the window's edge gets just the part inside.
void ZnCoverBuildBlock(ZoneSet* zones, i32 bx, i32 by) {
    ZnGrid* grid = &zones->grid;
    ZnCover* cover = &grid->cover;
    ZnCoverBlock& b = BlockAt(cover, bx, by);
    Close(&b);
    b = {};
    if (!cover->atlas)
        return;
    const i32 s = i32(ZN_COVER_BLOCK_CELLS);
    const i32 x0 = bx * s, y0 = by * s, y1 = y0 + s;
    TArray<HandleRecord*> geometry;
    TArray<float> rows;  // 12 + 6 floats an instance
    float sumZ = 0;
    u32 vertices = 0, used = 0, count = 0;
    bool cut = false;
    for (i32 y = y0; y < y1; ++y) {
        for (i32 x = x0; x < x0 + s; ++x) {
            ZnRecord* first = nullptr;
            u32 mask = 0;
            const u32 n = ZnGridReadCell(grid, 0, x, y, &first, &mask);
            for (u32 k = 0; k < n; ++k) {
                const ZnRecord& r = first[k];
                const u32 slot = SlotFor(cover, r.cover);
                if (!slot)
                    continue;  // no fallback made: nothing to draw with
                const ZnCoverSlot& cs = cover->slots[slot];
                const u32 nv = GrGeosetGetVertexCount(GrGeosetFromHandle(cs.geometry));
                // Skips this instance but keeps scanning, so a smaller model further on may still
                // fit.
                if (vertices + nv > ZN_COVER_VERTEX_LIMIT) {
                    cut = true;
                    continue;
                }
                vertices += nv;
                sumZ += r.position[2];
                ++count;
                const float* f = r.forward;
                const float* u = r.up;
                const float* p = r.position;
                // Forward cross up gives the side vector that completes the basis.
                const float sv[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
                // Three rows of rotation and translation, then the two atlas coordinate rows. The
                // first and third terms are negated: with up (0, 0, 1) the third row is 0, 0, -1,
                // p[2], which turns the fallback quad's z of -32 into 32 above the record.
                const float inst[18] = {-sv[0], sv[1], -sv[2], p[0], -f[0], f[1], -f[2], p[1], -u[0], u[1], -u[2], p[2],
                                        cs.u[0], cs.u[1], cs.u[2], cs.v[0], cs.v[1], cs.v[2]};
                for (float v : inst)
                    rows.Push(v);
                geometry.Push(cs.geometry);
                used |= cs.flags;
            }
        }
    }
    if (cut && !cover->vertexLogged) {
        cover->vertexLogged = 1;
        LogPrintfA(2, "Zones: ground cover of block (%d, %d) has too many vertices; some is left out", bx, by);
    }
    if (!count)
        return;
    b.bx = bx;
    b.by = by;
    b.live = 1;
    // A level-0 cell is 96 units wide, so 192 is two cells, half of a block of four.
    b.centre[0] = float(x0) * 96.0f + 192.0f;
    b.centre[1] = float(y0) * 96.0f + 192.0f;
    b.meanZ = sumZ / float(count);
    const i32* map = grid->levels[0].mapRect;
    const i32 X0 = map[0], Y1 = map[3];
    // The negated lower corner of the 32-cell tile that holds the block, with tiles counted from
    // the map's left and upper edges. With X0 = 0 and x0 = 36 the tile starts at cell 32, giving
    // -3072. With Y1 = 64 and y1 = 28 it spans rows 0 to 32, giving 0.
    b.lightTile[0] = -96.0f * float(X0 + ((x0 - X0) & ~31));
    b.lightTile[1] = -96.0f * float(Y1 - ((Y1 - y1) >> 5) * 32 - 32);
    // Rows count down from the map's upper edge. A block that starts left of the map or reaches
    // above it gets no light texture and so the bare atlas material.
    const i32 column = x0 - X0, row = Y1 - y1;
    HandleRecord* light = column >= 0 && row >= 0 ? LightTexture(u32(column), u32(row)) : nullptr;
    // Must come before the merge, which reads the flags set here. One model with flag bit 0 turns
    // the whole block into the variant.
    HandleRecord* material = Material(zones, light, &b, (used & 1) != 0);
    TArray<float> rx, ry, rz, tu, tv;
    rx.SetCount(4 * count);
    ry.SetCount(4 * count);
    rz.SetCount(4 * count);
    tu.SetCount(3 * count);
    tv.SetCount(3 * count);
    for (u32 i = 0; i < count; ++i) {
        // Splits the 18 floats of an instance into the separate arrays the merge takes: three rows
        // of 4 floats, then two rows of 3.
        const float* in = rows.Ptr() + 18 * u64(i);
        std::memcpy(&rx[4 * i], in, 16);
        std::memcpy(&ry[4 * i], in + 4, 16);
        std::memcpy(&rz[4 * i], in + 8, 16);
        std::memcpy(&tu[3 * i], in + 12, 12);
        std::memcpy(&tv[3 * i], in + 15, 12);
    }
    using Row4 = const float (*)[4];
    using Row3 = const float (*)[3];
    b.model = GrModelCreateMerged(count, geometry.Ptr(), material, reinterpret_cast<Row4>(rx.Ptr()),
                                  reinterpret_cast<Row4>(ry.Ptr()), reinterpret_cast<Row4>(rz.Ptr()),
                                  reinterpret_cast<Row3>(tu.Ptr()), reinterpret_cast<Row3>(tv.Ptr()),
                                  (b.flags & ZN_BLOCK_VARIANT) ? kMergeVariant : 0);
    HandleCloseSafe(light);
    HandleClose(material);
    GrModelSetPartColor(b.model, 0, &kWhite);
    GrModelSetLayer(b.model, ZN_COVER_LAYER);
    // Matches the opaque white just set on the model. ZnCoverBlockAlpha skips the model when its
    // cached alpha is unchanged, so the two must start equal.
    b.alpha = 255;
}

// Rebuilds whole blocks, including their cells outside rect.
void ZnCoverBuildRect(ZoneSet* zones, const i32 rect[4]) {
    if (EmptyRect(rect))
        return;
    i32 r[4];
    BlockRange(rect, r);
    for (i32 by = r[1]; by < r[3]; ++by)
        for (i32 bx = r[0]; bx < r[2]; ++bx)
            ZnCoverBuildBlock(zones, bx, by);
}

// Drops whole blocks, so cells outside rect that share a touched block stop being drawn too until
// that block is rebuilt.
void ZnCoverDropRect(ZnCover* cover, const i32 rect[4]) {
    if (EmptyRect(rect))
        return;
    i32 r[4];
    BlockRange(rect, r);
    for (i32 by = r[1]; by < r[3]; ++by)
        for (i32 bx = r[0]; bx < r[2]; ++bx)
            ZnCoverDropBlock(cover, bx, by);
}

// Has to run after blocks are dropped or rebuilt and before the next ZnCoverGather, which uses the
// listed blocks without checking live or model.
void ZnCoverRebuildLists(ZoneSet* zones) {
    ZnCover* cover = &zones->grid.cover;
    cover->lists[0].SetCount(0);
    cover->lists[1].SetCount(0);
    const i32* map = zones->grid.levels[0].mapRect;
    for (ZnCoverBlock& b : cover->blocks) {
        if (!b.live || !b.model)
            continue;
        // Visibility cells of level 1 are 384 units wide, the size of a block, so one query covers
        // it. With the map's upper edge at cell 64, block row 15 ends there and gives row 0.
        // Blocks beyond the left or upper edge use the marks of the edge cell.
        const i32 column = b.bx * 4 - map[0], row = map[3] - (b.by * 4 + 4);
        const u32 marks = Ops().cellMarks(1, u32(std::max(column, 0)) / 4, u32(std::max(row, 0)) / 4);
        for (u32 pass = 0; pass < 2; ++pass)
            if (marks & (1u << pass))
                cover->lists[pass].Push(&b);
    }
}

// Full alpha up to the start of the fade, then falling linearly to 0 at its end, by horizontal
// distance from the block's centre. With a fifth of the span left the value is 0.2, so alpha 51
// and colour 0x33FFFFFF. Returns true when the alpha changed; the model must exist.
bool ZnCoverBlockAlpha(const ZnGrid* grid, ZnCoverBlock* b) {
    const float dx = b->centre[0] - grid->camera[0], dy = b->centre[1] - grid->camera[1];
    const float d2 = dx * dx + dy * dy;
    constexpr float kEnd = ZN_COVER_FADE_END, kStart = ZN_COVER_FADE_END - ZN_COVER_FADE_SPAN;
    float value;
    // Written as a negated test so that a NaN distance also gives 0. Blocks out of range skip the
    // square root.
    if (!(d2 <= kEnd * kEnd)) {
        value = 0;
    } else {
        const float d = std::sqrt(d2);
        value = d <= kStart ? 1.0f : std::max(1.0f - (d - kStart) / ZN_COVER_FADE_SPAN, 0.0f);
    }
    const u8 alpha = u8(MathRoundToInt(255.0f * value));
    if (alpha == b->alpha)
        return false;
    b->alpha = alpha;
    const u32 colour = u32(alpha) << 24 | 0xFFFFFF;
    GrModelSetPartColor(b->model, 0, &colour);
    return true;
}

void ZnCoverBlockTextureTransform(ZnCoverBlock* b) {
    ASSERT_MSG(b->flags & ZN_BLOCK_LIGHT, "ZnMapCluster: texture transform of a block without the light texture");
    // One light tile is 3072 units, 32 cells of 96, and y is flipped. With lightTile[0] at -3072,
    // a vertex at x 3456 gets 384 / 3072 = 0.125.
    const float scale[3] = {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f};
    const float offset[3] = {0, 1, 0};
    const float move[3] = {b->lightTile[0], b->lightTile[1], 0};
    GrTransIdentity(3);
    GrTransScaleOffset(3, scale, offset);
    GrTransTranslate(3, move);
    GrModelSetTextureTransform(b->model, 0);
}

// Appends the pass's visible blocks. The alpha is refreshed before the test, so a block that has
// faded out is left off the list yet returns once the camera comes near.
void ZnCoverGather(ZoneSet* zones, u32 pass, TArray<HandleRecord*>* list) {
    ZnGrid* grid = &zones->grid;
    for (ZnCoverBlock* b : grid->cover.lists[pass]) {
        ZnCoverBlockAlpha(grid, b);
        if (b->flags & ZN_BLOCK_LIGHT)
            ZnCoverBlockTextureTransform(b);
        if (b->alpha)
            list->Push(b->model);
    }
}
