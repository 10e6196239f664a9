#pragma once
// The battle guide: in a battle outpost the queued party's leader picks the
// battle the party enters, types the text a battle needs, and sends the
// choice, or leaves the queue.
#include "Base/rtl/Types.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum PtBattleChild : u32 {
    PT_BATTLE_MAIN = 0,     // text and shown state follow the selected battle
    PT_BATTLE_LEAVE = 1,    // leaves the queue and closes
    PT_BATTLE_INFO = 2,     // the event's tournament window
    PT_BATTLE_CONFIRM = 3,  // message box of an event battle
    PT_BATTLE_EDIT = 4,
    PT_BATTLE_LIST = 5,  // scroll view over the selectable battle list
    PT_BATTLE_LABEL = 6,
};
enum PtBattleItemChild : u32 {
    PT_BATTLE_ITEM_IMAGE = 0,
    PT_BATTLE_ITEM_HIGHLIGHT = 1,
    PT_BATTLE_ITEM_DESCRIPTION = 2,
    PT_BATTLE_ITEM_TITLE = 3,
};

constexpr u32 PT_BATTLE_ART = 283989;  // 64 x 64 cells on 128 x 128, 4 images
constexpr u32 PT_BATTLE_NO_TYPE = 11;  // the stored type when nothing is selected
constexpr u32 PT_BATTLE_EVENT_INFO = 0x10000185;  // wparam: const u32* event id
constexpr u32 PT_BATTLE_KIND_A = 4, PT_BATTLE_KIND_B = 15;  // the outposts' map kinds
constexpr u32 PT_BATTLE_TEXT_A = 32, PT_BATTLE_TEXT_B = 20;  // edit lengths by kind
constexpr u32 PT_BATTLE_EVENT_KINDS = 32;

// Sort code of a battle type: 6, 7, 0, 1, 3, 2, 5, 4 first to last; any other
// type logs a line and sorts with type 6.
u32 PtBattleTypeSortCode(u32 type);
// The list's comparator: non-zero when `a` sorts after `b`.
u32 PtBattleCompare(FrHandle a, FrHandle b);

// An event of the mission client, as the guide reads it.
struct PtBattleEvent {
    u32 name;  // text id
    u32 valueA, valueB;
    u32 kind;  // 0-31 from the server; others show text 100267
};

// What a list item shows; false when the outpost kind has no row for the
// battle's type (such battles are not listed). Types 6 and 7 need the event.
struct PtBattleItemText {
    const TextWord* title;        // per-thread buffers
    const TextWord* description;
    u32 cell;
};
bool PtBattleItemTexts(u32 kind, const PyCliBattle& battle, const PtBattleEvent* event, PtBattleItemText* out);

// The main button by the selected battle's type (11 for none).
struct PtBattleMainButton {
    bool known;  // false: a type the button has no row for
    bool shown;
    u32 text;
};
PtBattleMainButton PtBattleMainButtonFor(u32 type, bool editHasText, u32 eventKind);

u32 PtBattleGuideProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// Creation parameter: the battle key.
u32 PtBattleItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The party and mission clients and the map as the guide reaches them; the
// defaults are the real ones, except the mission client's events, which are
// not built yet: the default knows none.
struct PtBattleNeighbours {
    const PyCliBattle* (*nextBattle)(u32* position);
    const PyCliBattle* (*battle)(u32 key);
    u32 (*event)(u32 id, PtBattleEvent* out);  // 1 when known
    u32 (*outpostKind)();                      // the current map's kind
    u32 (*inBattleOutpost)();
    void (*join)(u32 key, const char16_t* text);  // 168
    void (*leave)();                              // 157
};
const PtBattleNeighbours* PtBattleDefaultNeighbours();
void PtBattleSetNeighbours(const PtBattleNeighbours* n);  // null: the defaults
u32 PtBattleEventStandIn(u32 id, PtBattleEvent* out);
