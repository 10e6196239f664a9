/*
 * Keeps zone definitions in a table indexed by id, from the checked record to the final
 * destruction. ZnDefInit has to run first, because it puts the null into slot 0 that makes id 0
 * stand for no definition. ZnDefCreate copies a record into one memory block and enters it; users
 * then count their references, and ZnDefPurge frees what has none and offers the ids for reuse.
 * Models are not looked up at creation: ZnDefResolveModel fills a layer's entries on demand.
 */
#include "Engine/Terrain/ZnDef.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Terrain/ZnModel.h"

namespace {

constexpr i32 kLevelRange[ZN_LEVELS] = {1920, 4416, 7296, 12288, 15360};
constexpr i32 kClassShortening[3] = {500, 1000, 2000};

// Goes through memcpy because the arrays lie in raw data at any offset; an array of single bytes
// before this one is enough to leave it unaligned for T.
template <class T>
T Load(const u8* array, u32 i) {
    T v;
    std::memcpy(&v, array + u64(i) * sizeof(T), sizeof(T));
    return v;
}

// Bytes of one definition block from `at`, each piece aligned for its type.
u64 Place(u64* at, u64 bytes, u64 align) {
    *at = (*at + align - 1) & ~(align - 1);
    // The rounding above works only for powers of two. From 13 with an alignment of 4, 13 + 3 = 16
    // and clearing the low two bits leaves 16.
    const u64 start = *at;
    *at += bytes;
    return start;
}

}  // namespace

bool ZnDefCheckRecord(const ZnDefRecord& r) {
    if (r.id >= ZN_DEF_ID_LIMIT) {
        LogPrintfA(2, "Zones: zone definition id %u out of range", r.id);
        return false;
    }
    // ZnDefCreate relies on this sum: when the shares equal the model count, the layers' slices
    // fill the per-model arrays exactly and none runs past the end.
    u64 shares = 0;
    for (u32 i = 0; i < r.layerCount; ++i) {
        // Negated so that NaN is refused as well.
        const float v = Load<float>(r.scaleVariation, i);
        if (!(v >= 0.0f && v <= 0.5f)) {
            LogPrintfA(2, "Zones: zone definition %u has a scale variation outside 0..0.5", r.id);
            return false;
        }
        const u32 n = Load<u32>(r.perLayer, i);
        if (n > ZN_LAYER_MODEL_LIMIT) {
            LogPrintfA(2, "Zones: zone definition %u has a layer of %u models", r.id, n);
            return false;
        }
        shares += n;
    }
    if (shares != r.modelCount) {
        LogPrintfA(2, "Zones: zone definition %u shares out %llu of its %u models", r.id,
                   static_cast<unsigned long long>(shares), r.modelCount);
        return false;
    }
    return true;
}

namespace {

bool CheckRecord(const ZnDefTable* table, const ZnDefRecord& r) {
    if (!ZnDefCheckRecord(r))
        return false;
    // Id 0 asks for a free slot and therefore cannot be a duplicate.
    if (r.id && r.id < table->defs.Count() && table->defs[r.id]) {
        LogPrintfA(2, "Zones: zone definition id %u given twice", r.id);
        return false;
    }
    return true;
}

}  // namespace

u32 ZnDefLevel(float footprint) {
    // The bounds are 9.6, 19.2, 38.4 and 76.8: a footprint of 10 gives level 1 and one of 80 level
    // 4. NaN fails each comparison and ends at 4 too.
    for (u32 i = 0; i + 1 < ZN_LEVELS; ++i)
        if (footprint < 96.0f * float(1u << i) * 0.1f)
            return i;
    return ZN_LEVELS - 1;
}

float ZnDefDrawDistance(u32 level, i32 distanceClass) {
    ASSERT(level < ZN_LEVELS);
    const i32 l = kLevelRange[level];
    // Classes outside 0..2 are shortened like class 1. The result never falls below half the
    // level's range: at level 0, class 0 gives 1920 - 500 = 1420, but class 2 would give -80 and
    // gets 960.
    const i32 r = distanceClass >= 0 && distanceClass <= 2 ? kClassShortening[distanceClass] : 1000;
    return float(l / 2 > l - r ? l / 2 : l - r);
}

void ZnDefInit(ZnDefTable* table) {
    table->defs.SetChunk(64);
    table->defs.SetCount(0);
    table->defs.Push(nullptr);
    table->freeIds.SetCount(0);
}

// The exits with null all come before the allocation, so a refused record leaves the table as it
// was. Arrays and names are copied, and the record's memory may go after the call.
ZoneDef* ZnDefCreate(ZnDefTable* table, const ZnDefRecord& r) {
    if (!CheckRecord(table, r))
        return nullptr;
    // Every model count is bounded by the layers' shares, and those by the
    // data the caller holds; the block still is sized in 64 bits.
    const u64 l = r.layerCount, m = r.modelCount;
    u64 nameChars = r.name ? u64(StrLenW(r.name)) + 1 : 0;
    for (u64 i = 0; i < m; ++i)
        nameChars += u64(StrLenW(r.names[i])) + 1;
    u64 at = 0;
    // The definition must come first in the block: at offset 0 its pointer is the block's, and
    // ZnDefPurge frees everything through it.
    const u64 atDef = Place(&at, sizeof(ZoneDef), alignof(ZoneDef));
    const u64 atLayers = Place(&at, l * sizeof(ZoneLayer), alignof(ZoneLayer));
    const u64 atWeights = Place(&at, m * sizeof(float), alignof(float));
    const u64 atFlags = Place(&at, m * sizeof(u32), alignof(u32));
    const u64 atNames = Place(&at, m * sizeof(char16_t*), alignof(char16_t*));
    const u64 atEntries = Place(&at, m * sizeof(ZnModelEntry), alignof(ZnModelEntry));
    const u64 atDistances = Place(&at, m * sizeof(float), alignof(float));
    const u64 atChars = Place(&at, nameChars * sizeof(char16_t), alignof(char16_t));
    if (at > 0x7FFFFFFFu) {
        LogPrintfA(2, "Zones: zone definition %u too large", r.id);
        return nullptr;
    }
    u8* block = static_cast<u8*>(MemAlloc(u32(at), 0, __FILE__, __LINE__));
    // The zeros matter: they mark the model entries as not looked up yet and start the reference
    // count at 0, so a definition that nobody references goes at the next purge.
    MemZero(block, u32(at));
    auto* def = reinterpret_cast<ZoneDef*>(block + atDef);
    def->layers = reinterpret_cast<ZoneLayer*>(block + atLayers);
    def->layerCount = r.layerCount;
    auto* weights = reinterpret_cast<float*>(block + atWeights);
    auto* flags = reinterpret_cast<u32*>(block + atFlags);
    auto* names = reinterpret_cast<const char16_t**>(block + atNames);
    auto* entries = reinterpret_cast<ZnModelEntry*>(block + atEntries);
    auto* distances = reinterpret_cast<float*>(block + atDistances);
    auto* chars = reinterpret_cast<char16_t*>(block + atChars);
    if (m) {
        std::memcpy(weights, r.weights, m * sizeof(float));
        std::memcpy(flags, r.flags, m * sizeof(u32));
    }
    for (u64 i = 0; i < m; ++i) {
        const u32 n = StrLenW(r.names[i]) + 1;
        std::memcpy(chars, r.names[i], n * sizeof(char16_t));
        names[i] = chars;
        chars += n;
    }
    if (r.name) {
        std::memcpy(chars, r.name, (StrLenW(r.name) + 1) * sizeof(char16_t));
        def->name = chars;
    }
    // The layers share the per-model arrays, each taking the next slice: with 2 and 3 models the
    // first layer gets indexes 0 and 1, the second 2 to 4.
    u32 first = 0;
    for (u32 i = 0; i < r.layerCount; ++i) {
        ZoneLayer& layer = def->layers[i];
        layer.distanceClass = Load<i32>(r.distanceClass, i);
        layer.footprint = Load<float>(r.footprint, i);
        layer.keepOut = Load<float>(r.keepOut, i);
        layer.density = Load<float>(r.density, i);
        layer.scaleVariation = Load<float>(r.scaleVariation, i);
        layer.distribution = r.distribution[i];
        layer.modelCount = Load<u32>(r.perLayer, i);
        layer.level = ZnDefLevel(layer.footprint);
        layer.drawDistance = ZnDefDrawDistance(layer.level, layer.distanceClass);
        layer.weights = weights + first;
        layer.flags = flags + first;
        layer.names = names + first;
        layer.entries = entries + first;
        layer.modelDrawDistances = distances + first;
        first += layer.modelCount;
    }
    u32 id = r.id;
    if (id == 0) {
        // A freed id may have been taken again by a record naming it.
        while (table->freeIds.Count() && !id) {
            id = table->freeIds.Pop();
            if (table->defs[id])
                id = 0;
        }
        if (!id)
            id = table->defs.Count();
    }
    if (id >= table->defs.Count()) {
        // An id may skip slots. Id 5 in a table of 2 slots adds 2 to 5 as nulls, and ZnDefFind
        // then reports the gaps as empty.
        const u32 from = table->defs.Count();
        table->defs.SetCount(id + 1);
        for (u32 i = from; i <= id; ++i)
            table->defs[i] = nullptr;
    }
    ASSERT(!table->defs[id]);
    def->id = id;
    table->defs[id] = def;
    if (m == 0 || r.layerCount == 0) {
        if (def->name)
            LogPrintfW(1, u"Zones: Zone definition %s has zero models", def->name);
        else
            LogPrintfA(1, "Zones: Zone id #%d has zero models", i32(id));
    }
    return def;
}

// Id 0 also gives null, since its slot is never filled.
ZoneDef* ZnDefFind(const ZnDefTable* table, u32 id) {
    return id < table->defs.Count() ? table->defs[id] : nullptr;
}

void ZnDefAddRef(ZoneDef* def) {
    ASSERT(def);
    ++def->refs;
}

// Reaching 0 frees nothing by itself; the definition stays findable until ZnDefPurge runs.
void ZnDefRelease(ZoneDef* def) {
    ASSERT(def && def->refs > 0);
    --def->refs;
}

void ZnDefPurge(ZnDefTable* table) {
    for (u32 id = 1; id < table->defs.Count(); ++id) {
        ZoneDef* def = table->defs[id];
        if (!def || def->refs)
            continue;
        // The slot is emptied as the id is given up, because ZnDefCreate accepts an id from the
        // free list only when its slot is null.
        table->defs[id] = nullptr;
        MemFree(def);
        table->freeIds.Push(id);
    }
}

void ZnDefDestroyAll(ZnDefTable* table) {
    ZnDefPurge(table);
    for (ZoneDef* def : table->defs)
        ASSERT_MSG(!def, "zone definition still referenced");
    table->defs.Free();
    table->freeIds.Free();
}

// An entry is a union, so the layer's level decides which member is valid: level 0 uses `cover`,
// the others `model`. Level 0 leaves its model draw distance at 0.
void ZnDefResolveModel(ZnModelTables* tables, ZoneLayer* layer, u32 model) {
    ASSERT(model < layer->modelCount);
    ZnModelEntry& e = layer->entries[model];
    if (layer->level == 0) {
        if (!e.cover)
            e.cover = ZnModelFindGroundCover(tables, layer->names[model]);
        return;
    }
    if (e.model)
        return;
    // The layer's own distance caps the model's: a model good for 5000 in a layer that ends at
    // 3000 gets 3000.
    e.model = ZnModelGet(tables, layer->names[model]);
    layer->modelDrawDistances[model] =
        e.model->drawDistance < layer->drawDistance ? e.model->drawDistance : layer->drawDistance;
}

// Names already in `out` count as seen, so the results of several tables can be gathered in one
// list. Each name is compared with the whole list, which makes the cost grow with its square.
void ZnDefCollectGroundCoverNames(const ZnDefTable* table, bool referencedOnly, TArray<const char16_t*>* out) {
    for (const ZoneDef* def : table->defs) {
        if (!def || (referencedOnly && !def->refs))
            continue;
        for (u32 i = 0; i < def->layerCount; ++i) {
            const ZoneLayer& layer = def->layers[i];
            if (layer.level != 0)
                continue;
            for (u32 k = 0; k < layer.modelCount; ++k) {
                bool seen = false;
                for (const char16_t* n : *out)
                    seen = seen || StrCmpIW(n, layer.names[k]) == 0;
                if (!seen)
                    out->Push(layer.names[k]);
            }
        }
    }
}
