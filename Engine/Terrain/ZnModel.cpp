/*
 * Keeps one hash table of ground-cover models and one of zone models, both keyed by file name, so
 * that sizes and draw distances are worked out once per name. The ground-cover table is replaced
 * as a whole at registration, while the other fills entry by entry as names are requested. Entries
 * own their name strings. ZnModelInit must run before any lookup, since it gives each table the
 * offset of the hash node inside its entry type.
 */
#include "Engine/Terrain/ZnModel.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

bool NoCollision(const char16_t*, TArray<ZnModelBound>*, u32*) {
    return false;
}

const ZnModelCollisionOps kNoCollision = {NoCollision};
const ZnModelCollisionOps* s_collision = &kNoCollision;

template <class T>
T* FindByName(const THash<T>& hash, const char16_t* name) {
    return hash.Find(StrHashIW(name), [name](const T* e) { return StrCmpIW(e->name, name) == 0; });
}

template <class T>
void FreeAll(THash<T>* hash) {
    for (T* e : *hash) {
        hash->Remove(e);
        MemFree(e->name);
        MemFree(e);
    }
}

}  // namespace

// An entry already cached by ZnModelGet keeps the values it was built with, so a reader set here
// affects only names requested afterwards.
void ZnModelSetCollisionOps(const ZnModelCollisionOps* ops) {
    s_collision = ops ? ops : &kNoCollision;
}

// Each step of the code doubles one side, width first: code 0 gives 8 x 8, 1 gives 16 x 8, 2 gives
// 16 x 16, and 15 gives 2048 x 1024.
void ZnModelTextureSize(u32 code, u32* width, u32* height) {
    ASSERT(code < 16);
    *width = 8u << ((code + 1) / 2);
    *height = 8u << (code / 2);
}

// The result stays within the default and 16000. For example a = 300, b = 100 takes 600 as the
// larger extent and gives about 4073.
float ZnModelDrawDistance(float a, float b) {
    const float g = std::max(2.0f * a, b) * 5.2083335f * 1.3032253f;
    return g > ZN_MODEL_DEFAULT_DRAW_DISTANCE ? std::min(g, 16000.0f) : ZN_MODEL_DEFAULT_DRAW_DISTANCE;
}

void ZnModelInit(ZnModelTables* tables) {
    tables->cover.Initialize(offsetof(GroundCoverModelInfo, node), 64);
    tables->models.Initialize(offsetof(ZoneModelInfo, node), 64);
    tables->coverCount = 0;
    tables->scratch.SetChunk(64);
}

void ZnModelDestroy(ZnModelTables* tables) {
    FreeAll(&tables->cover);
    FreeAll(&tables->models);
    tables->coverCount = 0;
    tables->scratch.Free();
}

// The old entries are freed first, so pointers from earlier lookups die here and names must not
// point into the old table.
void ZnModelRegisterGroundCover(ZnModelTables* tables, u32 count, const char16_t* const* names, const u8* codes) {
    FreeAll(&tables->cover);
    tables->coverCount = 0;
    for (u32 i = 0; i < count; ++i) {
        if (FindByName(tables->cover, names[i]))
            continue;
        auto* e = static_cast<GroundCoverModelInfo*>(MemAlloc(sizeof(GroundCoverModelInfo), 0, __FILE__, __LINE__));
        new (&e->node) HashNode();
        e->name = StrDupW(names[i]);
        e->index = ++tables->coverCount;
        // Two codes share a byte, low nibble first, and are picked by input position i, not by
        // e->index. With names A, B, A, C the last gets index 3 but reads the high nibble of
        // codes[1].
        const u32 code = (codes[i / 2] >> ((i & 1) * 4)) & 15;
        ZnModelTextureSize(code, &e->width, &e->height);
        tables->cover.Add(e, StrHashIW(e->name));
    }
}

GroundCoverModelInfo* ZnModelFindGroundCover(const ZnModelTables* tables, const char16_t* name) {
    return FindByName(tables->cover, name);
}

void ZnModelGroundCoverSizes(const ZnModelTables* tables, u32 count, const char16_t* const* names, u32* widths,
                             u32* heights) {
    for (u32 i = 0; i < count; ++i) {
        const GroundCoverModelInfo* e = FindByName(tables->cover, names[i]);
        ASSERT_MSG(e, "ground-cover model not registered");
        widths[i] = e->width;
        heights[i] = e->height;
    }
}

ZoneModelInfo* ZnModelGet(ZnModelTables* tables, const char16_t* name) {
    if (ZoneModelInfo* e = FindByName(tables->models, name))
        return e;
    auto* e = static_cast<ZoneModelInfo*>(MemAlloc(sizeof(ZoneModelInfo), 0, __FILE__, __LINE__));
    new (&e->node) HashNode();
    e->name = StrDupW(name);
    e->obstacleRadius = 0;
    e->height = 0;
    e->drawDistance = ZN_MODEL_DEFAULT_DRAW_DISTANCE;
    e->neverFade = 0;
    TArray<ZnModelBound> bounds;
    u32 wordA = 0;
    if (s_collision->read(name, &bounds, &wordA)) {
        // A non-zero height from set 1 wins whatever the record order, as set 0 only fills a
        // height still at zero. With several set-0 records the last one decides the draw distance.
        for (const ZnModelBound& b : bounds) {
            if (b.set == 0) {
                if (e->height == 0)
                    e->height = b.b;
                e->drawDistance = ZnModelDrawDistance(b.a, b.b);
            } else if (b.set == 1) {
                e->obstacleRadius = b.a;
                e->height = b.b;
            }
        }
        e->neverFade = (wordA & ZN_MODEL_NEVER_FADE_BIT) ? 1 : 0;
    }
    tables->models.Add(e, StrHashIW(e->name));
    return e;
}
