#pragma once
// The party search's listings page: the listings the party client knows in
// five collapsible groups by listing type, one row per listing with its
// request state towards the own listing, the leader, the party size against
// the map's limit, the district and the text; a tooltip repeats the row
// upright. Exactly one row is selected across all groups.
#include "Base/rtl/Types.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 PT_SEARCH_TYPES = 5;
constexpr u32 PT_SEARCH_NO_TYPE = 5;
constexpr u32 PT_SEARCH_RELATION_ICONS = 265576;  // 32 x 16 cells on 128 x 16
constexpr u32 PT_SEARCH_CHAT_FILTER_CHANGED = 0x1000013C;
constexpr u32 PT_SEARCH_TIP_FORM = 0x400;  // row style of the tooltip form

enum PtSearchPageChild : u32 { PT_SEARCH_PAGE_COLUMNS = 0, PT_SEARCH_PAGE_VIEW = 1 };
enum PtSearchGroupChild : u32 { PT_SEARCH_GROUP_HEADER = 0, PT_SEARCH_GROUP_LIST = 1 };
enum PtSearchRowChild : u32 {
    PT_SEARCH_ROW_ICON = 0,
    PT_SEARCH_ROW_NAME = 1,
    PT_SEARCH_ROW_RELATION = 2,  // tooltip form
    PT_SEARCH_ROW_SIZE = 3,
    PT_SEARCH_ROW_DISTRICT = 4,
    PT_SEARCH_ROW_DESCRIPTION = 5,
    PT_SEARCH_ROW_HIGHLIGHT = 6,
};

// Page class messages and notifications to the window.
enum PtSearchPageMessage : u32 {
    PT_SEARCH_PAGE_MSG_SELECTION = 64,  // wparam: u32* out, the selected listing (0 none)
    PT_SEARCH_PAGE_MSG_PARTY_SIZE = 65,  // the own party's size changed
    PT_SEARCH_PAGE_MSG_RECOUNT = 66,     // the filter's inputs changed
};
enum PtSearchPageNotify : u32 {
    PT_SEARCH_ACTIVATED = 6,
    PT_SEARCH_SELECTED = 7,  // first: the listing, 0 cleared
};

// Group class messages.
enum PtSearchGroupMessage : u32 {
    PT_SEARCH_GROUP_MSG_ADD = 64,        // wparam: const u32* listing
    PT_SEARCH_GROUP_MSG_ADD_QUIET = 65,  // the same, the header left alone
    PT_SEARCH_GROUP_MSG_OWN = 66,        // wparam: the own listing
    PT_SEARCH_GROUP_MSG_PARTY_SIZE = 67,
    PT_SEARCH_GROUP_MSG_SORT = 68,
    PT_SEARCH_GROUP_MSG_VISIBLE = 69,       // wparam: u32* out
    PT_SEARCH_GROUP_MSG_REMOVE = 70,        // wparam: listing; lparam: u32* out, 1 removed
    PT_SEARCH_GROUP_MSG_SELECT_FIRST = 71,  // wparam: u32* out, the row selected (0 none)
    PT_SEARCH_GROUP_MSG_RELATION = 72,      // wparam: PtSearchRelationChange*
    PT_SEARCH_GROUP_MSG_SELECT = 73,        // wparam: listing, 0 clears
    PT_SEARCH_GROUP_MSG_ROWS_CHANGED = 74,  // wparam: change flags for every row
    PT_SEARCH_GROUP_MSG_REFILTER = 75,
    PT_SEARCH_GROUP_MSG_CHANGED = 76,  // wparam: listing; lparam: PtSearchRowChange*
};
struct PtSearchRelationChange {
    u32 listing, bits, mask;
    u32 handled;  // out: the group holds the row
};
struct PtSearchRowChange {
    u32 flags;
    u32 handled;  // out
};

// Row class messages (64 and 65 are the selectable list's).
enum PtSearchRowMessage : u32 {
    PT_SEARCH_ROW_MSG_SIZE = 66,
    PT_SEARCH_ROW_MSG_REFRESH = 68,
    PT_SEARCH_ROW_MSG_RELATION = 69,  // wparam: bits; lparam: mask
    PT_SEARCH_ROW_MSG_CHANGED = 70,   // wparam: 1 size, 2 description, 0 all but the tooltip
};
enum PtSearchRelationBits : u32 {
    PT_SEARCH_ASKED_US = 1,     // the listing asked the own listing
    PT_SEARCH_WE_ASKED = 2,     // the own listing asked it
};

u32 PtSearchPartyListProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 PtSearchColumnsProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the listing type.
u32 PtSearchPartyCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: a pointer to the listing id.
u32 PtSearchPartyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The rules the rows and groups follow, over given values.
struct PtSearchFilterFacts {
    bool regionTwo;
    bool incoming, outgoing;
    bool showAllFlag;  // preference flag 43
    bool sameDistrictRegion;
};
bool PtSearchHidden(const PtSearchFilterFacts& f);
u32 PtSearchCollapsedFlag(u32 type);  // types 0-4; others 0 (none)
// Relation class: 0 both ways, 1 we asked, 2 it asked, 3 none.
u32 PtSearchRelationRank(u32 bits);
// Non-zero when the first row sorts after the second.
bool PtSearchSortsAfter(u32 bitsA, u32 keyA, u32 bitsB, u32 keyB);
u32 PtSearchSizeText(u32 fit, u32 form);  // fit 0-2, form 0-2
u32 PtSearchFit(bool own, u32 total, u32 limit);
u32 PtSearchSizeForm(u32 second, bool tip);
// The other player's text, each '<' quoted so markup reads it as text.
void PtSearchQuoteMarkup(const char16_t* text, u32 max, TArray<char16_t>* out);
// The chat filter over a decoded text, the quotes above left whole.
void PtSearchFilterDecoded(TArray<char16_t>* text, void (*filter)(char16_t*, u32), u32 level);

// What the page reads of the party and mission clients, the preferences and
// the chat filter; the defaults are the real ones.
struct PtSearchNeighbours {
    const PyCliSearchEntry* (*next)(u32* position);
    const PyCliSearchEntry* (*entry)(u32 id);
    u32 (*ownId)();
    u32 (*incoming)(u32 id);  // the listing asked the own listing
    u32 (*outgoing)(u32 id);  // the own listing asked it
    u32 (*ownPartyFlag4)();
    u32 (*ownPartySize)();
    u32 (*mapPartyLimit)();
    i32 (*districtNumber)();
    i32 (*districtRegion)();
    u32 (*regionTwo)();
    u32 (*prFlag)(u32 index);
    void (*prSetFlag)(u32 index, u32 value);
    u32 (*filterLevel)();
    void (*filter)(char16_t* text, u32 level);
};
const PtSearchNeighbours* PtSearchDefaultNeighbours();
void PtSearchSetNeighbours(const PtSearchNeighbours* n);  // null: the defaults
const PtSearchNeighbours* PtSearchNeighboursInUse();
