// Random add, update and remove sequences on the material index over a
// world of random items (types, kinds beyond the last, stack sizes, in and
// out of the bags), each step checked against a plain model: every kind's
// stacks in order, its total, and the node array that never outgrows the
// stacks ever indexed at once.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "tests/FuzzReader.h"

namespace {

// Applies the same operations to the material index and to a list-based model, and fails when
// their return values or contents differ. Both sides read item records from g_world, the index
// through kOps and the model directly, while g_inventory supplies the ids present at creation.
// Each input fills these two, creates the index, replays the inventory into the model and then
// takes steps, with a Check after each. Records may change between steps, so both sides must keep
// the units they last stored until an operation touches the item.
struct Item {
    u32 type, kind, units, held;
};
std::map<u32, Item> g_world;
std::vector<u32> g_inventory;

const VnElementCacheOps kOps = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (u32 id : g_inventory)
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) {
        // Uses find because operator[] would add a record for an unknown id and so make it known.
        const auto it = g_world.find(item);
        return it == g_world.end() ? 0xFFFFFFFFu : it->second.type;
    },
    [](u32 item) {
        const auto it = g_world.find(item);
        return it == g_world.end() ? 0u : it->second.units;
    },
    [](u32 item) {
        const auto it = g_world.find(item);
        return it == g_world.end() ? VN_ELEMENT_NO_KIND : it->second.kind;
    },
    [](u32 item) {
        const auto it = g_world.find(item);
        return it == g_world.end() ? 0u : it->second.held;
    },
};

// {item, units} per kind, in the order the index must keep.
struct Model {
    std::vector<std::pair<u32, u32>> kinds[VN_ELEMENT_KINDS];
    // live counts entries over all kinds; most is its peak, which removals leave alone because
    // freed nodes are reused.
    u32 live = 0, most = 0;

    static int KindOf(u32 item) {
        const auto it = g_world.find(item);
        if (!item || it == g_world.end() || it->second.type != VN_ELEMENT_ITEM_TYPE ||
            it->second.kind >= VN_ELEMENT_KINDS)
            return -1;
        return int(it->second.kind);
    }
    int Find(int kind, u32 item) const {
        for (size_t i = 0; i < kinds[kind].size(); ++i)
            if (kinds[kind][i].first == item)
                return int(i);
        return -1;
    }
    void Insert(int kind, u32 item) {
        const u32 units = g_world[item].units;
        auto& l = kinds[kind];
        size_t at = 0;
        // Steps over equal stacks, so a newcomer goes behind them: into 2, 5, 5 a stack of 5 lands
        // at index 3, a stack of 4 at index 1.
        while (at < l.size() && l[at].second <= units)
            ++at;
        l.insert(l.begin() + long(at), {item, units});
    }
    u32 Update(int kind, u32 item) {
        const int i = Find(kind, item);
        // Unchanged units return early to keep the item's place among equals; reinserting would
        // send it to the back.
        if (i < 0 || kinds[kind][size_t(i)].second == g_world[item].units)
            return 0;
        kinds[kind].erase(kinds[kind].begin() + i);
        Insert(kind, item);
        return 1;
    }
    u32 Add(u32 item) {
        const int kind = KindOf(item);
        if (kind < 0)
            return 0;
        // Looks under the current kind alone. If the record changed kind since indexing, the old
        // entry stays and a second is counted under the new kind.
        if (Find(kind, item) >= 0) {
            Update(kind, item);
            return 1;
        }
        Insert(kind, item);
        if (++live > most)
            most = live;
        return 1;
    }
    u32 UpdateHeld(u32 item) {
        const int kind = KindOf(item);
        // Testing the kind first means g_world[item] is reached just for known items and creates
        // no record.
        return kind < 0 || !g_world[item].held ? 0 : Update(kind, item);
    }
    u32 Remove(u32 item) {
        const int kind = KindOf(item);
        if (kind < 0)
            return 0;
        const int i = Find(kind, item);
        if (i < 0)
            return 0;
        kinds[kind].erase(kinds[kind].begin() + i);
        --live;
        return 1;
    }
};

void Check(const Model& m) {
    // One node exists even with nothing indexed, so a peak of 3 stacks means 4 nodes.
    FuzzCheck(VnElementCacheNodeCount() == m.most + 1);
    for (u32 kind = 0; kind < VN_ELEMENT_KINDS; ++kind) {
        u32 cursor = 0, total = 0;
        size_t i = 0;
        for (u32 item; (item = VnElementCacheNext(kind, &cursor)) != 0; ++i) {
            FuzzCheck(i < m.kinds[kind].size() && m.kinds[kind][i].first == item);
            total += m.kinds[kind][i].second;
        }
        // The loop catches extra or misplaced items; this count catches missing ones.
        FuzzCheck(i == m.kinds[kind].size() && cursor == VN_ELEMENT_CURSOR_END);
        FuzzCheck(VnElementCacheTotal(kind) == total);
    }
}

Item RandomItem(FuzzReader& r) {
    const u32 pick = r.Byte();
    Item it{};
    it.type = pick % 5 ? VN_ELEMENT_ITEM_TYPE : r.Byte();
    // Kinds 0 to 5 are favoured so that stacks share lists; a pick of 35 reads a byte instead, 14
    // a whole word.
    it.kind = pick % 7 ? r.Byte() % 6 : (pick % 2 ? r.Byte() : r.Word());
    it.units = r.Byte() % 4 ? r.Byte() % 8 : r.Word();
    it.held = r.Byte() % 4 != 0;
    return it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader r{data, size};
    g_world.clear();
    g_inventory.clear();
    VnElementCacheSetOps(&kOps);
    for (u32 n = r.Byte() % 60; n-- > 0;) {
        const u32 id = 1 + r.Byte() % 40;
        g_world[id] = RandomItem(r);
        // An id drawn twice is listed twice, and the model counts it once.
        g_inventory.push_back(id);
    }
    VnElementCacheCreate();
    Model m;
    for (u32 i = 0; i < g_inventory.size() && i < VN_ELEMENT_INVENTORY_ITEMS; ++i)
        m.Add(g_inventory[i]);
    Check(m);
    for (u32 steps = 0; r.More() && steps < 400; ++steps) {
        const u32 item = r.Byte() % 48;  // some unknown to the world
        switch (r.Byte() % 4) {
        case 0:
            FuzzCheck(VnElementCacheAdd(item) == m.Add(item));
            break;
        case 1:
            FuzzCheck(VnElementCacheUpdate(item) == m.UpdateHeld(item));
            break;
        case 2:
            FuzzCheck(VnElementCacheRemove(item) == m.Remove(item));
            break;
        default:
            // The item client's record changes (a new stack size, another
            // bag, even another kind) without the index being told.
            if (item)
                g_world[item] = RandomItem(r);
            break;
        }
        Check(m);
    }
    // Needed for every input, since creating a second index while one exists is a fatal error.
    VnElementCacheDestroy();
    VnElementCacheSetOps(nullptr);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The length is explicit because a plain C string would end at the first zero byte.
    seeds->push_back(std::string("\x08\x01\x05\x03\x05\x01\x02\x05\x02\x01\x00\x00\x01\x03", 14));
}
