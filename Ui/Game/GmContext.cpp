/*
 * Keeps the one game context behind g_context and runs it from creation to destruction.
 * GmContextCreate has to come first, since the reset, the destroy and GmContextGet assert that a
 * context exists. A reset or destroy calls the neighbour table's functions before it touches the
 * context itself, so those functions can still reach it through GmContextGet. After a destroy the
 * pointer is null again and a new context may be created.
 */
#include "Ui/Game/GmContext.h"

#include "Base/rtl/Assert.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/MapGuildPanels/Guild/GuildContext.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Party/GmPerson.h"
#include "Ui/SkillsItems/Skills/GmSkList.h"

namespace {

// The person list comes from the interface start-up; a game context made
// on its own (a tool, a test) has none to empty.
void PersonReset() {
    if (GmPersonExists())
        GmPersonReset();
}
void PersonDestroy() {
    if (GmPersonExists())
        GmPersonDestroy();
}

// Filled by position: all fields share one function type, so two swapped names would still compile
// and run the wrong call.
const GmContextNeighbours kDefaults = {
    AtnContextClear, GuildContextReset, GmHelpGuideContextClear, ObContextReset, PersonReset, GmSkListCtxReset,
    AtnContextDestroy, GuildContextDestroy, GmHelpGuideContextDestroy, ObContextDestroy, PersonDestroy,
};
const GmContextNeighbours* g_n = &kDefaults;

GmContext* g_context = nullptr;

constexpr u32 kHeroEntryChunk = 21;
constexpr u32 kTextChunk = 128;

void EmptyText(TArray<char16_t>& text) {
    text.SetChunk(kTextChunk);
    // One element, the terminator, so the empty text can still be read as a string.
    text.SetCount(1);
    text[0] = 0;
}

}  // namespace

const GmContextNeighbours* GmContextDefaultNeighbours() {
    return &kDefaults;
}

void GmContextSetNeighbours(const GmContextNeighbours* neighbours) {
    // Just the pointer is kept, so a caller's table must outlive its use here.
    g_n = neighbours ? neighbours : &kDefaults;
}

GmContext* GmContextCreate() {
    ASSERT(!g_context);
    g_context = new GmContext{};
    g_context->heroEntries.SetChunk(kHeroEntryChunk);
    g_context->heroEntries.SetCapacity(GM_COMMANDER_SLOTS, 0);
    // Zeroed memory is not enough: the zoom starts at 1, the guide entry at 11, and both texts
    // need their terminator.
    GmContextClear(g_context);
    return g_context;
}

void GmContextClear(GmContext* c) {
    ASSERT(c);
    for (u32& w : c->deckState)
        w = 0;
    c->heroEntries.Truncate(0);
    for (u32& s : c->commanderSlots)
        s = 0;
    c->worldMapZoom = 1.0f;
    c->battleGuideEntry = GM_BATTLE_GUIDE_DEFAULT_ENTRY;
    EmptyText(c->battleGuideTextA);
    EmptyText(c->battleGuideTextB);
    c->partySearchTab = 0;
}

void GmContextReset() {
    ASSERT(g_context);
    g_n->tournamentReset();
    g_n->guildReset();
    g_n->helpGuideClear();
    g_n->observerReset();
    g_n->personReset();
    g_n->skillListsReset();
    GmContextClear(g_context);
}

void GmContextDestroy() {
    ASSERT(g_context);
    g_n->tournamentDestroy();
    g_n->guildDestroy();
    g_n->helpGuideDestroy();
    g_n->observerDestroy();
    g_n->personDestroy();
    delete g_context;
    g_context = nullptr;
}

GmContext* GmContextGet() {
    ASSERT(g_context);
    return g_context;
}
