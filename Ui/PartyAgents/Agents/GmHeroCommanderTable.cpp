// The hero commander table: which commander window shows which own hero and
// the hero's number among the own heroes. It follows the party's hero list,
// which comes from the server: whatever that list holds, the table stays
// consistent and missing pieces are logged.
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/GmApi.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"

namespace {

// Keeps two linked views of the own heroes: records sorted by hero id, which this bisection
// searches, and an array of windows holding hero ids, where 0 means free. Sync drops the records
// of heroes that left before it numbers the present ones, and Remove closes the gap in the
// numbers. Both send broadcasts, and a panel that receives one may read or change the table, so no
// record pointer is used after a broadcast.
u32 Lower(const TArray<GmHeroCommanderEntry>& entries, u32 heroId) {
    u32 lo = 0, hi = entries.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (entries[mid].heroId < heroId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Reads the slot from the record, so it must run before the record is deleted. A slot out of range
// is skipped rather than written beyond the array.
void FreeWindowOf(GmContext* c, const GmHeroCommanderEntry& e) {
    if (e.slot < GM_COMMANDER_SLOTS)
        c->commanderSlots[e.slot] = 0;
}

// Window 2 gives 52 and window 3 gives 93: the window number is added whole to either base.
u32 PlacementOf(u32 window) {
    return window + (window < 3 ? GM_COMMANDER_PLACEMENT_LOW : GM_COMMANDER_PLACEMENT_HIGH);
}

}  // namespace

GmHeroCommanderEntry* GmHeroCommanderFind(u32 heroId) {
    GmContext* c = GmContextGet();
    if (!c)
        return nullptr;
    const u32 at = Lower(c->heroEntries, heroId);
    // Lower returns the place where the id would be inserted, which can equal the count, so the
    // bound is tested before the id. The result points into the array and is good only until a
    // record is added or deleted.
    return at < c->heroEntries.Count() && c->heroEntries[at].heroId == heroId ? &c->heroEntries[at] : nullptr;
}

GmHeroCommanderEntry* GmHeroCommanderAdd(u32 heroId) {
    if (!GmContextGet())
        return nullptr;
    // Hero id 0 marks a free window: such a hero cannot have one.
    if (heroId == 0) {
        LogPrintfA(2, "GmHeroCommander: hero id 0 gets no commander");
        return nullptr;
    }
    const i32 display = GmHeroCommanderPartyPosition(heroId);
    if (display < 0) {
        LogPrintfA(2, "GmHeroCommander: hero %u is not among the own heroes of the party", heroId);
        return nullptr;
    }
    // Comes after the party check, so a hero outside the party takes up no window.
    GmHeroCommanderEntry* e = GmHeroCommanderFindOrAdd(heroId);
    if (e)
        e->partyPosition = display;
    return e;
}

GmHeroCommanderEntry* GmHeroCommanderGetWindow(u32 window) {
    GmContext* c = GmContextGet();
    if (!c || window >= GM_COMMANDER_SLOTS || !c->commanderSlots[window])
        return nullptr;
    return GmHeroCommanderFind(c->commanderSlots[window]);
}

GmHeroCommanderEntry* GmHeroCommanderNext(u32* cursor) {
    GmContext* c = GmContextGet();
    if (!c || !cursor)
        return nullptr;
    while (*cursor < GM_COMMANDER_SLOTS) {
        // The cursor moves on before the window is examined, so the next call resumes behind the
        // record returned here.
        const u32 window = (*cursor)++;
        if (!c->commanderSlots[window])
            continue;
        if (GmHeroCommanderEntry* e = GmHeroCommanderFind(c->commanderSlots[window]))
            return e;
        LogPrintfA(2, "GmHeroCommander: window %u holds hero %u without a record", window,
                   c->commanderSlots[window]);
    }
    return nullptr;
}

void GmHeroCommanderSync() {
    GmContext* c = GmContextGet();
    if (!c)
        return;
    const GmApiNeighbours* n = GmApiNeighboursInUse();
    const u32 own = n->ownPlayer();
    std::vector<u32> heroes;
    for (u32 i = 0;; ++i) {
        const PyCliHeroEntry* e = n->partyHero(i);
        if (!e)
            break;
        if (e->owner != own)
            continue;
        if (e->heroId == 0) {
            LogPrintfA(2, "GmHeroCommander: hero id 0 gets no commander");
            continue;
        }
        if (heroes.size() == GM_COMMANDER_SLOTS) {
            LogPrintfA(2, "GmHeroCommander: more than %u own heroes in the party; hero %u has no commander",
                       GM_COMMANDER_SLOTS, e->heroId);
            // Goes on instead of stopping, so that each further own hero is logged too.
            continue;
        }
        heroes.push_back(e->heroId);
    }
    TArray<GmHeroCommanderEntry>& entries = c->heroEntries;
    // Runs from the back because Delete closes the gap and would shift records not yet visited.
    // Doing this before the additions frees windows for newcomers.
    for (u32 i = entries.Count(); i-- > 0;) {
        bool kept = false;
        for (u32 h : heroes)
            kept = kept || h == entries[i].heroId;
        if (kept)
            continue;
        FreeWindowOf(c, entries[i]);
        entries.Delete(i);
    }
    const GmCommanderNeighbours& cn = GmCommanderN();
    for (u32 i = 0; i < heroes.size(); ++i) {
        const u32 hero = heroes[i];
        GmHeroCommanderEntry* e = GmHeroCommanderFindOrAdd(hero);
        if (!e)
            continue;
        // The number is the place among the own heroes only: with owners own, other, own, the
        // second own hero gets 1.
        e->partyPosition = i32(i);
        if (cn.placementSet(PlacementOf(e->slot)))
            FrMsgBroadcast(GM_COMMANDER_EVENT_OPEN, FrParam(&hero), 0);
        // A commander's opening may have changed the table.
        if (!GmContextGet())
            return;
    }
}

void GmHeroCommanderRemove(u32 heroId) {
    GmContext* c = GmContextGet();
    GmHeroCommanderEntry* found = GmHeroCommanderFind(heroId);
    if (!c || !found)
        return;
    // Copied now because found no longer refers to this record after the Delete.
    const i32 display = found->partyPosition;
    FreeWindowOf(c, *found);
    c->heroEntries.Delete(u32(found - c->heroEntries.Ptr()));
    std::vector<u32> retitle;
    for (GmHeroCommanderEntry& e : c->heroEntries) {
        // Removing number 1 from 0, 1, 2, 3 leaves 0 alone and turns 2 and 3 into 1 and 2.
        if (e.partyPosition <= display)
            continue;
        --e.partyPosition;
        retitle.push_back(e.heroId);
    }
    // Broadcast after the table is settled: a commander reads it to retitle.
    const GmCommanderNeighbours& n = GmCommanderN();
    for (u32 hero : retitle) {
        u32 agent = 0;
        if (!n.heroDataAgent(hero, &agent) || !agent) {
            LogPrintfA(2, "GmHeroCommander: renumbered hero %u has no data or agent", hero);
            continue;
        }
        // The event carries the agent id, not the hero id, hence the lookup above.
        FrMsgBroadcast(GM_COMMANDER_EVENT_RETITLE, FrParam(&agent), 0);
    }
}

bool GmHeroCommanderConsistent() {
    const GmContext* c = GmContextGet();
    if (!c)
        return true;
    const TArray<GmHeroCommanderEntry>& entries = c->heroEntries;
    for (u32 i = 0; i < entries.Count(); ++i) {
        const GmHeroCommanderEntry& e = entries[i];
        if (e.slot >= GM_COMMANDER_SLOTS || c->commanderSlots[e.slot] != e.heroId)
            return false;
        // Ids must rise strictly: the bisection depends on the order, and an equal pair would be a
        // duplicate record.
        if (i > 0 && entries[i - 1].heroId >= e.heroId)
            return false;
    }
    // The opposite direction: each held window must lead to a record that names this same window.
    for (u32 w = 0; w < GM_COMMANDER_SLOTS; ++w) {
        if (!c->commanderSlots[w])
            continue;
        const u32 at = Lower(entries, c->commanderSlots[w]);
        if (at >= entries.Count() || entries[at].heroId != c->commanderSlots[w] || entries[at].slot != w)
            return false;
    }
    return true;
}
