/*
 * Answers the item window's rule questions from constant tables and keeps no state between calls.
 * The page table feeds the slot, tab text and type lookups, and the opening page and the template
 * search both reuse the type lookup. PvpCreateDecide takes its slot from the same table.
 * Out-of-range pages and swatches get a fixed fallback instead of a table read.
 */
#include "Ui/PartyAgents/Competitive/PvpItemRules.h"

#include <algorithm>
#include <iterator>

namespace {

struct Page {
    u32 tab, slot;
    u32 types[5];
    u32 typeCount;
};
constexpr Page kPages[PVP_PAGES] = {
    {54107, 0, {5, 15, 26, 32, 35}, 5}, {54108, 0, {2, 22, 27, 28, 36}, 5}, {50509, 1, {12, 24, 39}, 3},
    {54109, 4, {16}, 1},                {54110, 2, {7}, 1},                  {54111, 6, {13}, 1},
    {54112, 3, {19}, 1},                {54113, 5, {4}, 1},
};
// Swatch 0 gives 9, while swatches 1 to 7 give their own index.
constexpr u32 kSwatches[8] = {9, 2, 3, 4, 5, 6, 7, 8};

bool In(u32 v, std::initializer_list<u32> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

u32 PvpPageSlot(u32 page) {
    return page < PVP_PAGES ? kPages[page].slot : PVP_NO_SLOT;
}

u32 PvpPageTabText(u32 page) {
    return page < PVP_PAGES ? kPages[page].tab : 0;
}

bool PvpPageListsType(u32 page, u32 itemType) {
    if (page >= PVP_PAGES)
        return false;
    const Page& p = kPages[page];
    return std::find(p.types, p.types + p.typeCount, itemType) != p.types + p.typeCount;
}

u32 PvpSlotDefaultType(u32 slot) {
    switch (slot) {
    case 2: return 7;
    case 3: return 19;
    case 4: return 16;
    case 5: return 4;
    case 6: return 13;
    default: return PVP_ANY_TYPE;
    }
}

// An upgrade fits an item of its own type, or one of the extra types its group admits: item type
// 27 takes 27, 37, 38 and 40, and item type 16 takes 16 and 0.
bool PvpUpgradeFits(u32 u, u32 t) {
    if (t == PVP_ANY_TYPE)
        return true;
    if (In(t, {2, 5, 15, 27, 32, 35, 36}))
        return u == t || In(u, {37, 38, 40});
    if (In(t, {4, 7, 13, 16, 19}))
        return u == t || u == 0;
    if (In(t, {12, 24, 39}))
        return u == t || In(u, {39, 40});
    if (In(t, {22, 26}))
        return u == t || In(u, {37, 40, 41});
    return u == t;
}

u32 PvpInitialPage(u32 type) {
    for (u32 page = 0; page < PVP_FIRST_ARMOUR_PAGE; ++page)
        if (PvpPageListsType(page, type))
            return page;
    return PVP_FIRST_ARMOUR_PAGE;
}

u32 PvpProfession(u32 value) {
    return value <= 10 ? value : PVP_NO_PROFESSION;
}

u32 PvpSwatchColour(u32 swatch) {
    return swatch < std::size(kSwatches) ? kSwatches[swatch] : 0;
}

const PvpTemplateEntry* PvpTemplateFind(const PvpTemplate& t, u32 page, PvpItemTypeFn typeOf) {
    const u32 slot = PvpPageSlot(page);
    // The count is the server's; the record holds seven entries.
    const u32 count = std::min<u32>(t.count, std::size(t.entries));
    for (u32 i = 0; i < count; ++i) {
        const PvpTemplateEntry& e = t.entries[i];
        // Pages 0 and 1 share slot 0, so the slot alone can't tell them apart; the item's type
        // does, and an entry with item 0 matches both.
        if (e.slot == slot && (e.item == 0 || PvpPageListsType(page, typeOf(e.item))))
            return &e;
    }
    return nullptr;
}

PvpCreateRequest PvpCreateDecide(const PvpSelection& s, u32 page, bool toggleEquips, bool confirmed,
                                 u32 equippedFlags) {
    PvpCreateRequest r{};
    if (toggleEquips) {
        r.slot = PvpPageSlot(page);
        r.equip = 0;
        if (!confirmed) {
            // The replace question comes before the kept one, and `confirmed` skips both.
            if (!(equippedFlags & PVP_FLAG_PVP)) {
                r.action = PVP_CREATE_ASK_REPLACE;
                return r;
            }
            if ((equippedFlags & PVP_FLAG_KEPT) && s.item) {
                r.action = PVP_CREATE_ASK_KEPT;
                return r;
            }
        }
    } else {
        r.slot = PVP_NO_SLOT;
        r.equip = 255;
    }
    r.action = PVP_CREATE_SEND;
    // Zero entries are squeezed out: {0, 5, 0} gives count 1 with 5 first.
    for (u32 u : s.upgrade)
        if (u)
            r.upgrades[r.count++] = u;
    return r;
}
