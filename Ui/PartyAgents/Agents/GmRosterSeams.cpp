// What the rosters read and ask of the client modules, and the stand-ins of
// the agent equipment doll and the 3D preview until those land.
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Model/CpsApi.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"

namespace {

// Guards the character queries below, so that a roster opened without a character context gets 0
// or null.
bool RosterHasChars() {
    return ChCliGetContext() != nullptr;
}

// The entries are positional and must keep the field order of GmRosterNeighbours. The queries that
// depend on a client context test it first and answer 0 or null without one. Party 0 in the hero
// entries is the own party.
const GmRosterNeighbours kRosterDefaults = {
    [] { return RosterHasChars() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; },
    [] { return PyCliGetContext() ? PyCliGetHeroCount(0) : 0u; },
    [](u32 i) { return PyCliGetContext() ? PyCliGetHero(0, i) : nullptr; },
    [](u32 hero) { return RosterHasChars() ? ChCliFindHeroData(hero) : nullptr; },
    [] { return RosterHasChars() ? ChCliGetOwnName() : nullptr; },
    [] {
        // A failed read gives appearance 0; e is zeroed first so that no field is left undefined.
        CompositeEquipment e{};
        return CompositeGetEquipment(nullptr, &e) ? e.appearance : 0u;
    },
    [] { return RosterHasChars() ? ChCliGetCharacterFlags() : 0u; },
    [] { return ItCliGetContext() && ItCliHasInventory() ? ItCliGetInventoryId() : 0u; },
    [](u32 inventory, u32 slot) {
        // The call needs somewhere to write this second result; the rosters have no use for it and
        // get the item alone.
        u32 active = 0;
        return ItCliGetEquippedItem(inventory, slot, &active);
    },
    ChCliHeroDress,
    ChCliHeroDismiss,
    GmAgentDollStandInProc,  // the agent equipment doll: not built yet
    GmPreviewStandInProc,    // the 3D preview: not built yet
};
// Never null, because the setter replaces null with the defaults; GmRosterN relies on that when it
// dereferences.
const GmRosterNeighbours* g_rosterN = &kRosterDefaults;

// A flat tint where the model will stand, in a grey rule so that dark
// tints stay apart.
void StandInPaint(FrHandle frame, const FrPaintRecord* p, u32 colour) {
    if (!(p->dirty & 1u) || !(colour >> 24))
        return;
    if (HGrMaterial m = FrGr().buildColorMaterial(colour, 992)) {
        FrFrameAddQuad(frame, p->frame, m, FrUv{1, 1}, FrUv{0, 0}, 0, nullptr);
        // The material is built anew for each paint, so its handle has to be closed here or
        // repaints would pile them up. If the build fails, the outline is still drawn.
        HandleClose(m);
    }
    const FrOutlineRecord rule{0xFF606060, 0xFFFFFFFF, 0, nullptr};
    FrFrameAddOutline(frame, p->frame, &rule);
}

// Stands in for one doll cell. Drawing depends on tint alone; agent and highlight are just stored.
// A pick still shows, because the posse roster sends a new tint together with the highlight.
struct DollStandIn : CtlObject {
    u32 agent = 0, tint = 0, highlight = 0;

    void OnPaintRequest(FrParam wparam) { StandInPaint(Frame(), reinterpret_cast<const FrPaintRecord*>(wparam), tint); }

    void OnMouseDown(FrParam wparam) {
        // The notification carries the address of this local, so the parent must read the button
        // before it returns. The posse roster does so in OnChildNotify.
        const u32 button = reinterpret_cast<const FrMouseMsg*>(wparam)->button;
        FrFrameNotifyParent(Frame(), GM_ADOLL_PRESS, FrParam(&button), 0);
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case GM_ADOLL_AGENT: agent = u32(wparam); break;
        case GM_ADOLL_TINT:
            tint = u32(wparam);
            FrFrameInvalidateLayers(Frame(), 1);
            break;
        case GM_ADOLL_HIGHLIGHT: highlight = u32(wparam); break;
        default: break;
        }
    }
};

// Draws its background colour the way the doll draws its tint. A new appearance is stored without
// a repaint, as it changes nothing visible here.
struct PreviewStandIn : CtlObject {
    u32 background = 0, appearance = 0;

    void OnPaintRequest(FrParam wparam) {
        StandInPaint(Frame(), reinterpret_cast<const FrPaintRecord*>(wparam), background);
    }

    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id == GM_PREVIEW_BACKGROUND) {
            background = u32(wparam);
            FrFrameInvalidateLayers(Frame(), 1);
        } else if (msg->id == GM_PREVIEW_APPEARANCE) {
            appearance = u32(wparam);
        }
    }
};

}  // namespace

const GmRosterNeighbours* GmRosterDefaultNeighbours() {
    return &kRosterDefaults;
}

// Keeps the pointer and not a copy: the table has to stay alive until another one, or null, is
// set.
void GmRosterSetNeighbours(const GmRosterNeighbours* n) {
    g_rosterN = n ? n : &kRosterDefaults;
}

const GmRosterNeighbours& GmRosterN() {
    return *g_rosterN;
}

u32 GmAgentDollStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<DollStandIn>(msg, wparam, lparam);
}

u32 GmPreviewStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PreviewStandIn>(msg, wparam, lparam);
}
