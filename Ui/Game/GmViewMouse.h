#pragma once
// The game view's mouse: buttons, pointer, mouse look and wheel over the
// world, the world click, the agent-clicked events every window raises, the
// interaction rule, the agents' name and second filters, and drag and drop
// onto the world.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"
#include "Engine/Services/AgentPos.h"
#include "Text/TextCoded.h"

// Events the view answers besides the agent-clicked ones of GmViewKeys.h.
constexpr u32 GM_VIEW_ASK_ANNOUNCE_HELD = 0x10000199;  // lparam: u32 answer
constexpr u32 GM_VIEW_HINT_EVENT = 0x100000de;

// Click flags of the agent-clicked events.
enum : u32 {
    GM_CLICK_DOUBLE = 1,
    GM_CLICK_SINGLE = 2,
    GM_CLICK_SELECT_ONLY = 4,
};

enum : u32 {
    GM_VIEW_HINT_CLICKS = 5,
    GM_VIEW_HINT_TEXT = 2243,
    GM_VIEW_NO_GROUND_WALK_MAP = 467,
    GM_VIEW_PICK_CAMERA = 219,
    GM_VIEW_PICK_PLAYER = 0x60026db,
    GM_VIEW_PICK_OBSERVER = 0x40026db,
};
constexpr u32 GM_VIEW_SALE_ASK_MS = 60000;

// Children the drops open.
enum : u32 {
    GM_VIEW_REMOVAL_CONFIRM = 79,
    GM_VIEW_ITEM_QUESTION = 90,
    GM_VIEW_GOLD_DIALOG = 104,
    GM_VIEW_QUANTITY_DIALOG = 105,
    GM_VIEW_TRADE_WINDOW = 70,
};

// What the mouse reaches outside the view. The defaults are the camera,
// the walking control, the agent view and the client modules, and
// stand-ins where the owner is not built yet (named at the defaults).
struct GmViewMouseNeighbours {
    void (*camRequest)(u32 slot, i32 value);
    void (*pointerLock)(u32 mode);
    void (*camMouseLook)(u32 buttons, float dx, float dy);
    void (*camWheel)(i32 notches);
    void (*camNoteClickMove)();
    void (*camNoteInteract)();
    void (*camFocus)(AgentId agent);
    void (*walkMouseHold)();
    void (*walkMouseRelease)();
    void (*walkMouseMove)(const float point[2]);
    void (*walkSetMouseButtons)(u32 buttons, u32 force);
    void (*walkClickGround)(const float point[2]);
    void (*clearFocus)();
    u32 (*cameraPickSwitch)();
    AgentId (*pick)(u32 filter, const float point[2]);
    AgentId (*hoverAgent)();
    void (*select)(AgentId agent);
    u32 (*isPartyPlayer)(u32 player);
    u32 (*isPartyAgent)(AgentId agent);
    AgentId (*playerAgent)(u32 player);
    void (*request72)(u32 player);
    void (*request70)(AgentId agent);
    void (*setNameFilter)(u32 mask);
    void (*setSecondFilter)(u32 mask);
    u32 (*itemExists)(u32 item);
    u32 (*itemFlags)(u32 item);
    u32 (*itemQuantity)(u32 item);
    u32 (*itemModelInfo)(u32 item, u32* second);  // the first value
    const TextWord* (*itemName)(u32 item);         // null: none
    u32 (*gold)();
    u32 (*gadgetFlags)(AgentId agent);
    void (*dropGold)(u32 amount);
    void (*dropItem)(u32 item, u32 quantity);
    void (*skillOnGadget)(AgentId gadget, u32 skill);
    void (*goldDialog)(FrHandle view, u32 title, u32 prompt);
    void (*quantityDialog)(FrHandle view, u32 item, u32 title, u32 prompt);
    void (*removalConfirm)(FrHandle view, u32 item, u32 variant);
};
const GmViewMouseNeighbours* GmViewMouseDefaultNeighbours();
void GmViewMouseSetNeighbours(const GmViewMouseNeighbours* n);  // null: the defaults
const GmViewMouseNeighbours* GmViewMouseNeighboursInUse();

// At creation: the subscriptions and the second filter.
void GmViewMouseBegin(FrHandle view);
// Whether the message is one of the mouse's, and its handling.
bool GmViewMouseTakes(u32 id);
u32 GmViewMouseMessage(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Flag 4, or flag 1 without 2, are the caller's fault.
void GmViewInteract(AgentId agent, u32 forced, u32 flags);
u32 GmViewNameFilter(u32 groups, u32 selection);
// The agent view's name filter from the held keys (GmViewFlags 0xc000).
void GmViewApplyNameFilter();
u32 GmViewSecondFilter();
void GmViewApplySecondFilter();
// The item drop onto the world: quantity dialog, question or drop.
void GmViewDropItem(FrHandle view, u32 item);
