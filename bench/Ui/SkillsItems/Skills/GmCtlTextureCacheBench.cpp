// The icon cache against a textbook hash map + list LRU doing the same
// operations over the same counting texture opener.
#include <benchmark/benchmark.h>

#include <list>
#include <unordered_map>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"

namespace {

// Replays one fixed script of acquires, gets, releases and trims against the icon cache and
// against a plain LRU built from a hash map and a list. Script generates the operations once and
// both benchmarks walk the same vector, so they differ in the cache and not in the load. Textures
// come from OpenStub on both sides, reached through the ops table in one and called directly in
// the other. Each iteration starts with an empty cache and ends by giving back what is still held.
constexpr u32 kIds = 5000, kOps = 1000000, kTrimEvery = 10000, kLimit = 100;

u64 g_opened = 0;
struct Stub : RefObject {};
HGrTexture OpenStub(u32, u32) {
    ++g_opened;
    return HandleCreate(new Stub, "HGrTexture", 0, nullptr, nullptr);
}
const GmCtlTextureOps kOpsTable = {
    OpenStub,
    [](ImgPixelFormat, const ImgSize&, u32) { return OpenStub(0, 0); },
    [](HGrTexture, HGrTexture) {},
};

// kAcquireHandle also asks for a handle, which is closed at once; kAcquire only adds a use.
enum Kind : u8 { kAcquireHandle, kAcquire, kGet, kRelease, kTrim };
struct Op {
    Kind kind;
    u32 id;
};

// A fixed mix in which gets and releases only touch held ids.
const std::vector<Op>& Script() {
    static std::vector<Op> ops = [] {
        std::vector<Op> out;
        out.reserve(kOps + kOps / kTrimEvery);
        // Indexed by id, and ids start at 1, hence the extra slot. heldIds lists each id with a
        // nonzero count exactly once, so a random pick from it is a legal get or release.
        std::vector<u32> held(kIds + 1, 0);
        std::vector<u32> heldIds;
        u64 x = 0x9E3779B97F4A7C15ull;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        for (u32 i = 0; i < kOps; ++i) {
            if (i && i % kTrimEvery == 0)
                out.push_back({kTrim, 0});
            // Of 100 rolls, 0-9 get, 10-54 release, 55-79 acquire with a handle and 80-99 acquire
            // without. That is 45 releases against 45 acquires, so the number of uses does not
            // climb steadily. With nothing held, a low roll becomes an acquire with a handle.
            const u32 r = u32(next() % 100);
            if (!heldIds.empty() && r < 55) {
                const size_t k = size_t(next() % heldIds.size());
                const u32 id = heldIds[k];
                if (r < 10) {
                    out.push_back({kGet, id});
                } else {
                    out.push_back({kRelease, id});
                    if (--held[id] == 0) {
                        // Fills the gap with the last id, as order does not matter here: dropping
                        // index 1 of {7, 9, 4} leaves {7, 4}.
                        heldIds[k] = heldIds.back();
                        heldIds.pop_back();
                    }
                }
                continue;
            }
            const u32 id = 1 + u32(next() % kIds);
            out.push_back({r < 80 ? kAcquireHandle : kAcquire, id});
            if (held[id]++ == 0)
                heldIds.push_back(id);
        }
        return out;
    }();
    return ops;
}

void Ours(benchmark::State& state) {
    GmCtlTextureSetOps(&kOpsTable);
    const std::vector<Op>& ops = Script();
    for (auto _ : state) {
        GmCtlTextureCache* c = GmCtlTextureCacheCreate();
        std::vector<u32> holds(kIds + 1, 0);
        for (const Op& op : ops) {
            HGrTexture h = nullptr;
            switch (op.kind) {
            case kAcquireHandle: GmCtlTextureCacheAcquire(c, op.id, &h); HandleClose(h); ++holds[op.id]; break;
            case kAcquire: GmCtlTextureCacheAcquire(c, op.id, nullptr); ++holds[op.id]; break;
            case kGet: GmCtlTextureCacheGet(c, op.id, &h); HandleClose(h); break;
            case kRelease: GmCtlTextureCacheRelease(c, op.id); --holds[op.id]; break;
            case kTrim: GmCtlTextureCacheTrim(c, kLimit); break;
            }
        }
        // Gives back the uses the script left open before the cache is destroyed.
        for (u32 id = 1; id <= kIds; ++id)
            for (; holds[id]; --holds[id])
                GmCtlTextureCacheRelease(c, id);
        GmCtlTextureCacheDestroy(c);
    }
    GmCtlTextureSetOps(nullptr);
    state.counters["opened"] = double(g_opened);
}

struct Lru {
    struct Entry {
        HGrTexture texture;
        u32 uses;
        std::list<u32>::iterator place;
    };
    std::unordered_map<u32, Entry> map;
    std::list<u32> order;

    // A miss opens the texture and enters it as newest with no uses; a hit leaves the order alone,
    // so callers that want it moved call Touch. The reference survives later inserts, since
    // unordered_map does not move its elements.
    Entry& Find(u32 id) {
        auto it = map.find(id);
        if (it != map.end())
            return it->second;
        order.push_back(id);
        return map.emplace(id, Entry{OpenStub(id, 0x30), 0, std::prev(order.end())}).first->second;
    }
    void Touch(Entry& e) { order.splice(order.end(), order, e.place); }
    // Frees unused entries from the oldest on and skips those in use, so it can end above the
    // limit: with 130 entries, a limit of 100 and only 12 unused, 118 remain.
    void Trim(u32 limit) {
        if (map.size() <= limit)
            return;
        size_t toFree = map.size() - limit;
        for (auto it = order.begin(); it != order.end() && toFree;) {
            auto found = map.find(*it);
            if (found->second.uses == 0) {
                HandleClose(found->second.texture);
                map.erase(found);
                it = order.erase(it);
                --toFree;
            } else {
                ++it;
            }
        }
    }
};

void Textbook(benchmark::State& state) {
    const std::vector<Op>& ops = Script();
    for (auto _ : state) {
        Lru c;
        for (const Op& op : ops) {
            switch (op.kind) {
            case kAcquireHandle: {
                Lru::Entry& e = c.Find(op.id);
                ++e.uses;
                HandleClose(HandleDup(e.texture));
                c.Touch(e);
                break;
            }
            case kAcquire: ++c.Find(op.id).uses; break;
            case kGet: {
                // The id is sure to be present: the script only gets held ids, and Trim passes
                // over entries with uses.
                Lru::Entry& e = c.map.at(op.id);
                HandleClose(HandleDup(e.texture));
                c.Touch(e);
                break;
            }
            case kRelease: --c.map.at(op.id).uses; break;
            case kTrim: c.Trim(kLimit); break;
            }
        }
        for (auto& [id, e] : c.map)
            HandleClose(e.texture);
    }
}

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Textbook)->Unit(benchmark::kMillisecond);

}  // namespace
