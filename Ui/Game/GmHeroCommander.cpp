/*
 * Keeps the context's hero entries sorted by hero id, each tied to a place in the commander slot
 * table, and holds the one image list that the vote windows share. A lookup that finds no entry
 * claims the lowest zero slot, writes the hero id there and inserts the entry, so table and array
 * grow together.
 */
#include "Ui/Game/GmHeroCommander.h"

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ui/Game/GmApi.h"

namespace {

constexpr u32 kVoteArtFile = 144535;
HFrameImageList g_voteImages = nullptr;

}  // namespace

i32 GmHeroCommanderPartyPosition(u32 heroId) {
    const GmApiNeighbours* n = GmApiNeighboursInUse();
    const u32 own = n->ownPlayer();
    i32 count = 0;
    // Only the null entry ends the loop. Heroes of other owners are passed without counting: with
    // owners own, other, own, the third hero has position 1.
    for (u32 i = 0;; ++i) {
        const PyCliHeroEntry* e = n->partyHero(i);
        if (!e)
            return -1;
        if (e->owner != own)
            continue;
        if (e->heroId == heroId)
            return count;
        ++count;
    }
}

i32 GmHeroCommanderFreeSlot() {
    const GmContext* c = GmContextGet();
    for (u32 s = 0; s < GM_COMMANDER_SLOTS; ++s)
        if (c->commanderSlots[s] == 0)
            return i32(s);
    return -1;
}

GmHeroCommanderEntry* GmHeroCommanderFindOrAdd(u32 heroId) {
    GmContext* c = GmContextGet();
    TArray<GmHeroCommanderEntry>& entries = c->heroEntries;
    // Finds the first entry whose id is not below heroId. With ids 3, 7, 9 a search for 8 ends at
    // lo 2, which is also where the new entry goes.
    u32 lo = 0, hi = entries.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (entries[mid].heroId < heroId)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < entries.Count() && entries[lo].heroId == heroId)
        return &entries[lo];
    // Sought before anything is changed, so a full table leaves both slots and entries as they
    // were.
    const i32 slot = GmHeroCommanderFreeSlot();
    if (slot < 0) {
        LogPrintfA(2, "GmHeroCommander: no free commander slot for hero %u", heroId);
        return nullptr;
    }
    c->commanderSlots[slot] = heroId;
    const u32 n = entries.Count();
    entries.SetCount(n + 1);
    // The array is grown first to give the n - lo later entries room to shift up by one.
    entries.Move(lo + 1, lo, n - lo);
    entries[lo] = GmHeroCommanderEntry{-1, u32(slot), heroId};
    return &entries[lo];
}

HFrameImageList GmVoteImageListCreate() {
    HandleCloseSafe(g_voteImages);  // a class registers once; a second keeps one list
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kVoteArtFile, name);
    g_voteImages = FrImageListCreateFromFile(0, 7, 0, 64, 64, 256, 64, name, 3);
    return g_voteImages;
}

void GmVoteImageListRelease() {
    HandleCloseSafe(g_voteImages);
    g_voteImages = nullptr;
}

HFrameImageList GmVoteImageList() {
    return g_voteImages;
}
