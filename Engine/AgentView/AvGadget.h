#pragma once
// Operations of gadget and item views: opening, closing and launching
// gadgets with their queued projectiles and impacts, team colours, and
// items held back, owned, picked up and shown with their sounds.
#include "Engine/AgentView/AvSeam.h"

constexpr u32 AV_SEQ_GADGET_IDLE = 0x36F05E31u;
constexpr u32 AV_SEQ_GADGET_OPEN = 0x35E6AE29u;
constexpr u32 AV_SEQ_GADGET_LAUNCH = 0x6EBF21C4u;
constexpr u32 AV_SEQ_ITEM_IDLE = 0x303E6F06u;
constexpr u32 AV_ATTACH_GADGET_LAUNCH = 34894;
constexpr u32 AV_ATTACH_APPEAR = 36543;
constexpr u32 AV_ITEM_MARKER_FILE = 23098;
constexpr u32 AV_ITEM_APPEAR_FILE = 84584;
constexpr u32 AV_EVENT_ITEM_PICKED = 0x100000f3;

enum : u32 {  // trigger kinds of gadget and item views
    AV_TRIGGER_GADGET_RELEASE = 0,
    AV_TRIGGER_GADGET_IMPACT = 14,
    AV_TRIGGER_GADGET_LAUNCH = 15,
    AV_TRIGGER_ITEM_APPEAR = 20,
};

// {item id, picker agent id} of event AV_EVENT_ITEM_PICKED.
struct AvItemPickedEvent {
    u32 item;
    u32 picker;
};
static_assert(sizeof(AvItemPickedEvent) == 8);

// An agent without a gadget view is ignored (logged).
void AvGadgetOpen(AgentId gadget, u32 flags);
void AvGadgetClose(AgentId gadget, u32 flags);
void AvGadgetLaunch(AgentId gadget);
void AvGadgetQueueProjectile(AgentId gadget, const float target[3], float flightTime, u32 effect,
                             u32 userWord);
void AvGadgetQueueImpact(AgentId gadget, u32 actionKey, u32 argument);
void AvGadgetSetTeamColor(AgentId gadget, u32 colour);  // 1..7, 0 none
// A team key the mission does not know is fatal.
void AvGadgetSetTeam(AgentId gadget, u32 teamKey);
void AvGadgetSetInteractive(AgentId gadget, u32 on);
// The flags of the gadget's kind; 0 for an agent without a gadget view.
u32 AvGadgetFlags(AgentId gadget);

// The type-12 character actions queued by gadget impacts, {key, argument},
// until the impact plays them.
u32 AvGadgetQueuedImpactCount();
void AvGadgetImpactsShutdown();

void AvItemHold(AgentId item, AgentId owner);
void AvItemSetOwner(AgentId item, AgentId owner);
void AvItemRebuild(AgentId item);
void AvItemPickedUp(AgentId item, AgentId picker);
// The picker's pick-up moment, from its character view.
void AvItemPickupTrigger(AgentId picker);
// The character's release moment: its held items appear.
void AvItemReleaseHeldBy(AgentId owner);
// The drop and pick-up sounds of an item type (archive file ids).
void AvItemSounds(u32 type, u32* drop, u32* pickup);
// Empties the held, gadget-held, character-held and picked tables.
void AvItemShutdown();
u32 AvItemHeldCount();
