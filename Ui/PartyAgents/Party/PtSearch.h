#pragma once
// The party search window: the leader publishes the own party's listing,
// browses and answers the other parties' listings, and adds or dismisses
// heroes and henchmen on two further pages.
#include "Base/rtl/Types.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum PtSearchWindowChild : u32 {
    PT_SEARCH_ACCEPT = 0,
    PT_SEARCH_ADD_HERO = 1,
    PT_SEARCH_ADD_HENCHMAN = 2,
    PT_SEARCH_REFUSE = 3,
    PT_SEARCH_CLOSE = 4,
    PT_SEARCH_ASK = 5,
    PT_SEARCH_DISMISS = 6,
    PT_SEARCH_WITHDRAW = 7,
    PT_SEARCH_WHISPER = 8,
    PT_SEARCH_SHOW_ALL = 9,  // flag preference 43
    PT_SEARCH_LISTED = 10,   // checked while the own party has a listing
    PT_SEARCH_DESCRIPTION = 11,
    PT_SEARCH_PAGES = 12,
    PT_SEARCH_STATUS = 13,
};
enum PtSearchPageId : u32 { PT_SEARCH_PARTIES = 0, PT_SEARCH_HEROES = 1, PT_SEARCH_HENCHMEN = 2 };
constexpr u32 PT_SEARCH_PAGES_COUNT = 3;
constexpr u32 PT_SEARCH_SHOW_ALL_FLAG = 43;
constexpr u32 PT_EVENT_SEARCH_QUERY = 0x100001A4;    // wparam: u32* set to 1 while the window exists
constexpr u32 PT_EVENT_SEARCH_WHISPER = 0x1000008F;  // wparam: const char16_t* const*, the leader's name

// Button bits: the masks' bit n is the button in child PtSearchButtonChild(n).
u32 PtSearchButtonChild(u32 bit);  // bits 0-7
struct PtSearchButtons {
    u32 enable, hide;
    u32 Shown() const { return enable & ~hide; }
};
struct PtSearchPartyFacts {
    bool selected;
    bool own;  // the selected listing is the own one
    bool leader;
    bool incoming, outgoing;
    bool fits;  // both parties together within the map's limit
};
PtSearchButtons PtSearchPartyButtons(const PtSearchPartyFacts& f);
PtSearchButtons PtSearchHeroButtons(bool selected, bool inParty);
PtSearchButtons PtSearchHenchmanButtons(bool selected, bool leader, bool inParty);

// The map record's words: type, maximum party size, the search switch.
bool PtSearchMapAllows(u32 mapType, u32 maxPartySize, u32 searchSwitch);
// From the page after `start` on, wrapping, the first with its tab shown;
// `start` itself when no other is.
u32 PtSearchNextShownPage(u32 start, const bool shown[PT_SEARCH_PAGES_COUNT]);

enum PtSearchPostKind : u32 { PT_SEARCH_POST_NOTHING, PT_SEARCH_POST_TYPE, PT_SEARCH_POST_LISTING };
// What posting does with the pane's text and type against the own listing
// (null for none); texts compare over all their characters.
PtSearchPostKind PtSearchPostDecision(const PyCliSearchEntry* own, const char16_t (&text)[PYCLI_SEARCH_TEXT_CHARS],
                                      u32 type);

u32 PartySearchProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The clients, the map and the preferences as the window reaches them; the
// defaults are the real ones.
struct PtSearchWindowNeighbours {
    const PyCliSearchEntry* (*entry)(u32 id);
    u32 (*ownId)();
    u32 (*incoming)(u32 id);
    u32 (*outgoing)(u32 id);
    u32 (*leader)();
    u32 (*mapAllows)();
    u32 (*mapPartyLimit)();
    u32 (*ownPartySize)();
    u32 (*regionTwo)();
    u32 (*prFlag)(u32 index);
    void (*prSetFlag)(u32 index, u32 value);
    u32 (*heroTab)();      // the map shows heroes and the player owns one
    u32 (*henchmanTab)();  // the map offers a henchman
    u32 (*heroInParty)(u32 hero);
    u32 (*henchmanInParty)(u32 agent);
    const TextWord* (*firstPlayerName)();  // null without one
    void (*post)(u32 type, const char16_t* text, u32 target);  // 174
    void (*setType)(u32 type);
    void (*remove)();              // 175
    void (*request)(u32 id);       // 176
    void (*withdraw)(u32 id);      // 177
    void (*addHenchman)(u32 agent);   // 163
    void (*kickHenchman)(u32 agent);  // 172
    void (*addHero)(u32 hero);        // 34
    void (*kickHero)(u32 hero);       // 35
};
const PtSearchWindowNeighbours* PtSearchWindowDefaultNeighbours();
void PtSearchWindowSetNeighbours(const PtSearchWindowNeighbours* n);  // null: the defaults
