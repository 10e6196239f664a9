#pragma once
// Scenes of the zone grid and populator tests: fake placed models behind the
// grid's operations, definitions and zones made in memory, a flat terrain,
// and the records of a level's window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/ZnApi.h"

namespace ZnPopKit {

struct FakeModel : RefObject {
    static inline i32 live = 0;
    static inline u32 created = 0;
    std::u16string name;
    float position[3] = {}, forward[3] = {}, up[3] = {};
    float scale = 1, impostor = 0, lastStep = -1;
    u32 opacity = 255, layer = 0, flags = 0, updates = 0;
    FakeModel() {
        ++live;
        ++created;
    }
    ~FakeModel() override { --live; }
};

inline FakeModel* Fake(HandleRecord* h) {
    return static_cast<FakeModel*>(HandleLookup(h, 0));
}

// What the fakes were asked besides the models.
struct Calls {
    u32 rayHit = 0;
    std::vector<float> sway;
    std::function<u32(u32, u32, u32)> marks;  // empty: every cell seen
};
inline Calls g_calls;

inline const ZnMapOps kFakeOps = {
    [](const char16_t* name, const float* p, u32 flags) {
        auto* m = new FakeModel();
        m->name = name;
        std::memcpy(m->position, p, sizeof m->position);
        m->flags = flags;
        return HandleCreate(m, "HModel", 0, nullptr, nullptr);
    },
    [](HandleRecord* h, u32 layer) { Fake(h)->layer = layer; },
    [](HandleRecord* h, const float* p, const float* f, const float* u) {
        FakeModel* m = Fake(h);
        std::memcpy(m->position, p, sizeof m->position);
        std::memcpy(m->forward, f, sizeof m->forward);
        std::memcpy(m->up, u, sizeof m->up);
    },
    [](HandleRecord* h, float s) { Fake(h)->scale = s; },
    [](HandleRecord* h, float d) { Fake(h)->impostor = d; },
    [](HandleRecord* h, u32 o) { Fake(h)->opacity = o; },
    // The model stands in for its own graphics model.
    [](HandleRecord* h, TArray<HandleRecord*>* list, float step, u32) {
        ++Fake(h)->updates;
        Fake(h)->lastStep = step;
        list->Push(h);
    },
    [](HandleRecord*, const float*, const float*, float*) { return g_calls.rayHit; },
    [](u32 level, u32 column, u32 row) { return g_calls.marks ? g_calls.marks(level, column, row) : 3u; },
    [](const float v[4]) { g_calls.sway.assign(v, v + 4); },
    // No cluster models and no light textures: ground cover stands in.
    nullptr,
    nullptr,
};

// The fakes for the test's life.
struct FakeOps {
    FakeOps() {
        g_calls = Calls();
        FakeModel::created = 0;
        ZnMapSetOps(&kFakeOps);
    }
    ~FakeOps() {
        ZnMapSetOps(nullptr);
        g_calls = Calls();
    }
    FakeOps(const FakeOps&) = delete;
    FakeOps& operator=(const FakeOps&) = delete;
};

struct LayerSpec {
    float footprint = 10;
    float keepOut = 0;
    float density = 1;
    float scale = 0;
    u8 distribution = 0;
    std::vector<std::u16string> models = {u"m.mdl"};
    std::vector<float> weights = {1};
    std::vector<u32> flags = {0};
};

template <class T>
void Put(std::vector<u8>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// A definition of those layers under `id`.
inline ZoneDef* MakeDef(ZoneSet* zones, u32 id, const std::vector<LayerSpec>& layers) {
    std::vector<u8> cls, foot, keep, dens, scale, dist, per, weights, flags;
    std::vector<const char16_t*> names;
    for (const LayerSpec& l : layers) {
        Put(cls, i32(0));
        Put(foot, l.footprint);
        Put(keep, l.keepOut);
        Put(dens, l.density);
        Put(scale, l.scale);
        dist.push_back(l.distribution);
        Put(per, u32(l.models.size()));
        for (size_t i = 0; i < l.models.size(); ++i) {
            Put(weights, l.weights[i]);
            Put(flags, l.flags[i]);
            names.push_back(l.models[i].c_str());
        }
    }
    ZnDefRecord r = {};
    r.id = id;
    r.layerCount = u32(layers.size());
    r.modelCount = u32(names.size());
    r.distanceClass = cls.data();
    r.footprint = foot.data();
    r.keepOut = keep.data();
    r.density = dens.data();
    r.scaleVariation = scale.data();
    r.distribution = dist.data();
    r.perLayer = per.data();
    r.weights = weights.data();
    r.flags = flags.data();
    r.names = names.data();
    return ZnDefCreate(&zones->defs, r);
}

// Clockwise: the inside lies right of each edge.
inline std::vector<Vec2> Square(float x, float y, float s) {
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}};
}

inline ZnZone* AddZone(ZoneSet* zones, u32 defId, const std::vector<Vec2>& v, u32 seed, float altitude = 0) {
    ZnZone* z = ZnZoneCreate(&zones->store, &zones->defs, defId, u32(v.size()), v.data(), seed, altitude, nullptr);
    ZnZoneInsert(&zones->store, z);
    return z;
}

// A zone set over the bounds on flat terrain at -100 (everything below 0
// passes the plain height test of a zone at altitude 0), with fake models.
struct Scene {
    FakeOps ops;
    float bounds[4];
    ZoneSet* zones;
    TrnTerrain* terrain;
    explicit Scene(float x0 = 0, float y0 = 0, float x1 = 6144, float y1 = 6144) : bounds{x0, y0, x1, y1} {
        zones = ZnCreate(bounds, 0);
        terrain = TrnCreate(bounds, 0);
        ZnSetTerrain(zones, reinterpret_cast<TerrainObject*>(terrain));
    }
    ~Scene() {
        ZnDestroy(zones);
        TrnDestroy(terrain);
        EXPECT_EQ(FakeModel::live, 0) << "a zone model outlived its zones";
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    const i32* Window(u32 level) const { return zones->grid.levels[level].window; }
};

// The records of every cell of a level's window, with their cells.
struct Placed {
    i32 x, y;
    u32 mask;
    u32 slot;  // index in the cell
    ZnRecord record;
};
inline std::vector<Placed> WindowRecords(ZoneSet* zones, u32 level) {
    std::vector<Placed> out;
    const i32* w = zones->grid.levels[level].window;
    for (i32 y = w[1]; y < w[3]; ++y)
        for (i32 x = w[0]; x < w[2]; ++x) {
            ZnRecord* first = nullptr;
            u32 mask = 0;
            const u32 n = ZnGridReadCell(&zones->grid, level, x, y, &first, &mask);
            for (u32 k = 0; k < n; ++k)
                out.push_back({x, y, mask, k, first[k]});
        }
    return out;
}

inline bool SameRecord(const ZnRecord& a, const ZnRecord& b) {
    return a.model == b.model && a.cover == b.cover && a.level == b.level && a.modelIndex == b.modelIndex &&
           !std::memcmp(a.position, b.position, 12) && !std::memcmp(a.forward, b.forward, 12) &&
           !std::memcmp(a.up, b.up, 12) && a.opacity == b.opacity && a.layer == b.layer;
}

// The candidate point a record of a cell came from: the k-th set bit.
inline u32 PointOf(u32 mask, u32 slot) {
    for (u32 k = 0; k < 5; ++k)
        if ((mask >> k) & 1) {
            if (slot == 0)
                return k;
            --slot;
        }
    return 5;
}

}  // namespace ZnPopKit
