#pragma once
// The party search's hero and henchman pages: the player's heroes by
// primary profession and the henchmen the map offers, those in the own
// party marked.
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum PtSearchHeroChild : u32 { PT_SEARCH_HEROES_VIEW = 0 };
enum PtSearchHeroRowChild : u32 {
    PT_SEARCH_HERO_LABEL = 0,
    PT_SEARCH_HERO_MARK = 1,  // text 57760, shown while in the party
    PT_SEARCH_HERO_HIGHLIGHT = 2,
};
constexpr u32 PT_SEARCH_HERO_MARK_TEXT = 57760;
constexpr u32 PT_SEARCH_HEROES_MSG_SELECTION = 64;  // wparam: u32* out, the hero (0 none)
constexpr u32 PT_SEARCH_HERO_MSG_IN_PARTY = 67;     // wparam: 0 or 1
enum PtSearchHeroNotify : u32 {
    PT_SEARCH_HERO_ACTIVATED = 6,
    PT_SEARCH_HERO_SELECTED = 7,  // first: the hero, 0 cleared
};

u32 PtSearchHeroListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the hero id.
u32 PtSearchHeroProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The henchman page has the hero page's children, messages and
// notifications, with agent ids for hero ids.
u32 PtSearchHenchmanListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the henchman's agent.
u32 PtSearchHenchmanProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The row colours: label and mark by selected and in-party state.
struct PtSearchHeroColours {
    u32 label, mark;
};
PtSearchHeroColours PtSearchHeroColoursFor(bool selected, bool inParty);

// The character client as the page reads it; the defaults are the real one.
struct PtSearchHeroNeighbours {
    const HeroData* (*next)(u32* cursor);
    const HeroData* (*find)(u32 hero);
    const HeroAgent* (*agentNext)(u32* cursor);
    u32 (*listedNext)(u32* cursor);  // henchmen the map offers; 0 at the end
    const TextWord* (*agentProfessions)(u32 agent);
    const TextWord* (*agentName)(u32 agent);
    u32 (*ownHenchmanAgent)(u32 i, u32* agent);  // 0 past the own party's last henchman
};
const PtSearchHeroNeighbours* PtSearchHeroDefaultNeighbours();
void PtSearchHeroSetNeighbours(const PtSearchHeroNeighbours* n);  // null: the defaults
