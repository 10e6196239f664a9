// Core actions on agents and the core-action menu control.
#include "Ui/Game/GmCoreAction.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Game/GmModifier.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace {

// Returns 0 with the flags zeroed when there is no item context, no inventory or no existing item
// in slot 0. A return of 1 means that an item was found, even if its flags are 0.
u32 SlotItemFlags(u32* flags) {
    *flags = 0;
    if (!ItCliGetContext() || !ItCliHasInventory())
        return 0;
    u32 active = 0;
    const u32 item = ItCliGetEquippedItem(ItCliGetInventoryId(), 0, &active);
    if (!item || !ItCliItemExists(item))
        return 0;
    *flags = GmItemProtection(item);
    return 1;
}

// Filled by position in the order of GmCoreActionNeighbours. The send functions share one
// signature, so a swapped pair would compile and send the wrong message. The two mission entries
// answer 0 while there is no mission context.
const GmCoreActionNeighbours s_defaults = {
    [](AgentId a) { return a && AvAgentIsLive(a) ? 1u : 0u; },
    [](AgentId a) { return AvGetViewKind(a); },
    [](AgentId a) { return AvGetCharAllegiance(a); },
    [](AgentId a) { return AvGetCharStateFlags(a); },
    [](AgentId a) { return AvGetCharPlayerNumber(a); },
    [](AgentId a) { return AvCharHasRecordFlag10(a) ? 1u : 0u; },
    [] { return AvGetAutoTarget(); },
    [](AgentId a) { AvSelectAgent(a); },
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return ChCliGetPlayerAgentId(); },
    [] { return GmModifierActionDown() ? 1u : 0u; },
    SlotItemFlags,
    [](AgentId a) { return ChCliGetAgentBundleItem(a); },
    [](AgentId a, u32 m) { ChCliRequest42(a, m); },
    [](AgentId a) { ChCliRequest55(a); },
    [](AgentId a, u32 m) { ChCliRequest61(a, m); },
    [](AgentId a, u32 m) { ChCliRequest67(a, m); },
    [](AgentId a, u32 m) { ChCliRequest85(a, m); },
    [](u32 kind, AgentId a) { ChCliSendAnnounce(kind, a); },
    [](AgentId a) { return AgentGetPosition(a); },
    [](const AgentPos& p) { GmWalkToPoint(p); },
    [](u32 code, const u32* words) { FrMsgBroadcast(code, FrParam(words), 0); },
};
const GmCoreActionNeighbours* s_n = &s_defaults;

const GmCoreActionNeighbours& N() {
    return *s_n;
}

bool IsCharacter(AgentId agent) {
    return N().viewKind(agent) == GM_VIEW_KIND_CHARACTER;
}

bool Dead(AgentId agent) {
    return (N().stateFlags(agent) & GM_CHAR_STATE_DEAD) != 0;
}

// Allegiances 1, 4 and 5 on a district map with the record flag.
bool SecondKindAllowed(AgentId agent) {
    return N().instanceType() == 0 && N().recordFlag10(agent);
}

constexpr u32 Bit(u32 kind) {
    return 1u << kind;
}

// Bit k of the result means that kind k may be listed. A living character of allegiance 6 with a
// player number gets bits 1 and 2 (6) and then bit 4 (16), so 22. Bit 1 is set in each branch, so
// going to the target is offered whatever it is.
u32 AllowedMask(AgentId t) {
    u32 m = 0;
    const u32 kind = N().viewKind(t);
    if (kind == GM_VIEW_KIND_CHARACTER) {
        const u32 a = N().allegiance(t);
        // Death is tested before allegiance, as in GmCoreActionGetKind; the two must agree, or the
        // default action would be missing from the mask and drop out of first place in the list.
        if (Dead(t) || a < 1 || a > 6)
            m = Bit(1);
        else if (a == 2 || a == 3)
            m = GmCoreActionSlotFlag() ? Bit(0) | Bit(1) : Bit(1);
        else if (a == 6)
            m = Bit(1) | Bit(2);
        else
            m = SecondKindAllowed(t) ? Bit(1) | Bit(2) : Bit(1);
    } else if (kind == GM_VIEW_KIND_GADGET) {
        m = Bit(1) | Bit(5);
    } else if (kind == GM_VIEW_KIND_ITEM) {
        m = Bit(1) | Bit(3);
    } else {
        m = Bit(1);
    }
    // Allegiance is asked of characters alone; 7 stands for none and so passes the test against 3
    // below.
    const u32 allegiance = kind == GM_VIEW_KIND_CHARACTER ? N().allegiance(t) : 7u;
    // Trade is added after the branches, so a dead character with a player number still gets it
    // unless its allegiance is 3.
    if (N().playerNumber(t) != 0 && allegiance != 3)
        m |= Bit(4);
    return m;
}

// ---------------------------------------------------------------- the menu

struct Controller {
    FrHandle frame;
    // At most one of agent, name, refA and refB is set, because each setter clears all four before
    // storing its own. The list is built from the agent alone, so a name or reference target shows
    // the placeholder.
    AgentId agent;
    // SetName accepts up to 19 units, and the terminator follows them.
    char16_t name[GM_CORE_NAME_UNITS + 1];
    FrParam refA;
    FrParam refB;
};

constexpr u32 kMenuChild = 0;
constexpr u32 kMenuStyle = 128;
constexpr u32 kPaintMaterialFlags = 992;

Controller* Ctl(const FrMessage* msg) {
    auto* c = static_cast<Controller*>(*msg->instance);
    ASSERT_MSG(c, "core-action menu without controller");
    return c;
}

// Values 24 to 29 are kinds 0 to 5. Value 25 has two texts, split by the same test as in
// GmCoreActionPerform: 38890 for a living character, 38891 for a target that is walked to, such as
// a gadget or a dead character.
u32 TextOf(u32 value, AgentId target) {
    switch (value) {
    case GM_CORE_MENU_ANNOUNCE: return 38888;
    case 24: return 38887;
    case 25: return N().live(target) && IsCharacter(target) && !Dead(target) ? 38890u : 38891u;
    case 26: return 38892;
    case 27: return 38893;
    case 28: return 38894;
    case 29: return 38895;
    default: return 38889;
    }
}

void FillMenu(const Controller* c, FrHandle menu) {
    const std::vector<u32> list = GmCoreActionList(c->agent);
    if (list.empty()) {
        const UiDropMenuEntry entry{0, nullptr, 0, TextEncodeId(38889)};
        // The placeholder goes in as a disabled row because Choose has no case for its value 31
        // and would assert.
        const UiDropMenuAdd add{GM_CORE_MENU_PLACEHOLDER, nullptr, FrParam(&entry)};
        FrFrameSend(menu, UI_DROPMENU_MSG_ADD_DISABLED, FrParam(&add), 0);
        return;
    }
    for (u32 value : list) {
        // Checked before each row, so filling stops if the menu goes away part way.
        if (!FrFrameIsValid(menu))
            return;
        const UiDropMenuEntry entry{0, nullptr, 0, TextEncodeId(TextOf(value, c->agent))};
        const UiDropMenuAdd add{value, nullptr, FrParam(&entry)};
        FrFrameSend(menu, UI_DROPMENU_MSG_ADD, FrParam(&add), 0);
    }
}

void Choose(const Controller* c, u32 value) {
    // The value maps back to a kind by taking off 24, so 27 performs kind 3. The range ends at 29,
    // the last kind that GmCoreActionPerform accepts.
    if (value >= GM_CORE_MENU_FIRST_KIND && value <= GM_CORE_MENU_FIRST_KIND + u32(GM_CORE_ACTION_5)) {
        // The server may have removed the agent while the menu was open.
        if (!N().live(c->agent)) {
            LogPrintfA(2, "Core action %u chosen on agent %u, which is gone", value - GM_CORE_MENU_FIRST_KIND,
                       c->agent);
            return;
        }
        // The last argument 0 lets a held modifier key count for a menu choice too.
        GmCoreActionPerform(value - GM_CORE_MENU_FIRST_KIND, c->agent, 0);
        return;
    }
    ASSERT_MSG(value == GM_CORE_MENU_ANNOUNCE, "core-action menu value outside the table");
    N().announce(GmCoreActionAnnounceKind(c->agent), c->agent);
}

// Changes the stored target and leaves the menu child alone; a setter that stores a new target
// calls Refill afterwards.
void ClearTarget(Controller* c) {
    c->agent = 0;
    c->name[0] = 0;
    c->refA = 0;
    c->refB = 0;
}

// Sends just the clear message. The rows come from FillMenu, which the drop menu reaches through
// the owner record in GmCoreActionProc.
void Refill(const Controller* c) {
    if (const FrHandle menu = FrFrameGetChild(c->frame, kMenuChild))
        FrFrameSend(menu, UI_DROPMENU_MSG_CLEAR, 0, 0);
}

// Both texts must be terminated. Units are compared before the end test, so a text that is a
// prefix of the other differs at its terminator.
bool SameName(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (!*a)
            return true;
    }
}

void SetAgent(Controller* c, AgentId agent) {
    // Sending the same agent again leaves the menu's rows alone. An agent of 0 also stops here
    // when a name or reference is the target, since the stored agent is already 0, and that target
    // stays.
    if (agent == c->agent)
        return;
    if (!agent) {
        ClearTarget(c);
        return;
    }
    // The status window's target can vanish in the frame it is sent.
    if (!N().live(agent)) {
        LogPrintfA(2, "Core-action menu: agent %u is gone; target cleared", agent);
        ClearTarget(c);
        return;
    }
    ClearTarget(c);
    c->agent = agent;
    Refill(c);
}

void SetName(Controller* c, const char16_t* name) {
    if (!name || !*name) {
        // An empty name clears the target if the target was set by name; an agent or reference
        // target is kept.
        if (c->name[0])
            ClearTarget(c);
        return;
    }
    if (SameName(name, c->name))
        return;
    u32 length = 0;
    // The scan ends after 20 units at the latest, so an overlong text is not read further. A name
    // of 19 units ends at length 19 and is accepted; one of 20 reaches the limit and is refused,
    // with the old target kept.
    while (length < GM_CORE_NAME_UNITS && name[length])
        ++length;
    if (length >= GM_CORE_NAME_UNITS) {
        LogPrintfA(2, "Core-action menu: a target name of %u or more units refused", GM_CORE_NAME_UNITS);
        return;
    }
    ClearTarget(c);
    // Runs up to and including length, which copies the terminator as well.
    for (u32 k = 0; k <= length; ++k)
        c->name[k] = name[k];
    Refill(c);
}

// The member pointer selects refA or refB, so both messages share this code. A value of 0 clears
// the target when that same field held it; otherwise the field is already 0 and nothing changes.
void SetRef(Controller* c, FrParam Controller::*field, FrParam value) {
    if (value == c->*field)
        return;
    if (!value) {
        ClearTarget(c);
        return;
    }
    ClearTarget(c);
    c->*field = value;
    Refill(c);
}

// The menu's button: the shy text, which opens the list on one press and
// closes it on the next, as the drop menu asks of its button.
u32 MenuButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlTextShyProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    default:
        break;
    }
    u32 result = 0;
    // The drop menu helper sees the message first; what it does not take goes on to the shy text
    // base class.
    if (UiDropMenuButtonMessage(msg, wparam, lparam, &result))
        return result;
    return CtlPassOn(msg, wparam, lparam);
}

// Returns 0 for a part outside 1 to 5 and leaves the colour unwritten, and Paint then draws
// nothing.
u32 PaintColour(u32 kind, u32* bgra) {
    switch (kind) {
    case 1: *bgra = 0xFF404040u; return 1;
    case 2: *bgra = 0xFF808080u; return 1;
    case 3: *bgra = 0x80FFFFFFu; return 1;
    case 4: *bgra = 0x808080FFu; return 1;
    case 5: *bgra = 0x8080FF80u; return 1;
    default: return 0;
    }
}

void Paint(FrHandle frame, const FrPartPaintRecord* r) {
    u32 bgra = 0;
    if (!PaintColour(r->part, &bgra))
        return;
    HGrMaterial material = FrGr().buildColorMaterial(bgra, kPaintMaterialFlags);
    if (!material)
        return;
    FrFrameAddQuad(frame, r->rect, material, FrUv{1, 1}, FrUv{0, 0}, r->layer, r->out);
    // The material is built anew for each painted part, so its handle must be closed here or every
    // repaint would leak one.
    HandleClose(material);
}

}  // namespace

const GmCoreActionNeighbours* GmCoreActionDefaultNeighbours() {
    return &s_defaults;
}

void GmCoreActionSetNeighbours(const GmCoreActionNeighbours* n) {
    // The table is not copied, so it must stay alive for as long as it is set.
    s_n = n ? n : &s_defaults;
}

const GmCoreActionNeighbours* GmCoreActionNeighboursInUse() {
    return s_n;
}

// True when the item in slot 0 carries the flag and the own agent holds no bundle item. It decides
// whether kind 0 is available on allegiances 2 and 3.
bool GmCoreActionSlotFlag() {
    u32 flags = 0;
    if (!N().slotItemFlags(&flags) || !(flags & GM_CORE_SLOT_ITEM_FLAG))
        return false;
    return N().bundleItem(N().ownAgent()) == 0;
}

u32 GmCoreActionGetKind(AgentId agent) {
    ASSERT_MSG(N().live(agent), "core action kind of an agent that is not live");
    const u32 kind = N().viewKind(agent);
    if (kind == GM_VIEW_KIND_GADGET)
        return GM_CORE_ACTION_5;
    if (kind == GM_VIEW_KIND_ITEM)
        return GM_CORE_ACTION_3;
    if (kind != GM_VIEW_KIND_CHARACTER)
        return GM_CORE_ACTION_NONE;
    // A dead character gets the go action whatever its allegiance, and GmCoreActionPerform then
    // walks to its position.
    if (Dead(agent))
        return GM_CORE_ACTION_GO;
    const u32 a = N().allegiance(agent);
    // No default action here, though AllowedMask still allows going. A living character of
    // allegiance 7 without a player number therefore lists 25 and then the announcement, 3.
    if (a < 1 || a > 6)
        return GM_CORE_ACTION_NONE;
    if (a == 2 || a == 3)
        return GmCoreActionSlotFlag() ? GM_CORE_ACTION_0 : GM_CORE_ACTION_GO;
    if (a == 6)
        return GM_CORE_ACTION_2;
    return SecondKindAllowed(agent) ? GM_CORE_ACTION_2 : GM_CORE_ACTION_GO;
}

u32 GmCoreActionAnnounceKind(AgentId agent) {
    return IsCharacter(agent) && Dead(agent) ? GM_ANNOUNCE_DEAD_CHARACTER : GM_ANNOUNCE_TARGET;
}

void GmCoreActionPerform(u32 kind, AgentId agent, u32 noModifier) {
    ASSERT_MSG(kind <= GM_CORE_ACTION_5, "core action kind above 5");
    ASSERT_MSG(N().live(agent), "core action on an agent that is not live");
    // The key is read once, before anything is sent, so the message and the announcement agree on
    // it.
    const u32 modifier = !noModifier && N().modifierDown() ? 1u : 0u;
    switch (kind) {
    case GM_CORE_ACTION_0:
        N().send42(agent, modifier);
        // The agent is selected after the message if it is the current automatic target.
        if (agent == N().autoTarget())
            N().select(agent);
        return;
    case GM_CORE_ACTION_GO:
        if (!IsCharacter(agent) || Dead(agent))
            N().walkTo(N().position(agent));
        else
            N().goToCharacter(agent);
        // Neither way of going carries the modifier, so a held key is turned into an announcement
        // here.
        if (modifier)
            N().announce(GM_ANNOUNCE_GO, agent);
        return;
    case GM_CORE_ACTION_2: N().send61(agent, modifier); return;
    case GM_CORE_ACTION_3: N().send67(agent, modifier); return;
    case GM_CORE_ACTION_TRADE: {
        const u32 words[2] = {agent, 0};
        N().broadcast(GM_CORE_TRADE_REQUEST, words);
        return;
    }
    // Kind 5 is the one left, since the assertion above stops anything higher.
    default: N().send85(agent, modifier); return;
    }
}

// The default action comes first, then the other allowed kinds in a fixed order, then the
// announcement. A gadget without a player number has mask 2 + 32 = 34 and default kind 5, which
// gives 29, 25, 3.
std::vector<u32> GmCoreActionList(AgentId t) {
    std::vector<u32> list;
    if (!N().live(t) || N().observing())
        return list;
    const AgentId own = N().ownAgent();
    // The own agent as target, or a dead own agent, leaves the announcement as the sole row. An
    // own agent of 0 is not asked for its state.
    if (t != own && !(own && Dead(own))) {
        const u32 m = AllowedMask(t);
        const u32 first = GmCoreActionGetKind(t);
        // Kind 6 means no default action and has no row of its own.
        if (first < GM_CORE_ACTION_NONE && (m & Bit(first)))
            list.push_back(GM_CORE_MENU_FIRST_KIND + first);
        // The order of this list is the order of the rows; the default is skipped because it
        // already stands on top.
        for (u32 kind : {0u, 3u, 5u, 1u, 2u, 4u})
            if ((m & Bit(kind)) && kind != first)
                list.push_back(GM_CORE_MENU_FIRST_KIND + kind);
    }
    list.push_back(GM_CORE_MENU_ANNOUNCE);
    return list;
}

u32 GmCoreActionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_PAINT: {
        const auto* r = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        // Part 0 is left to the base class; other parts end here, even those for which Paint has
        // no colour.
        if (r && r->part != 0) {
            Paint(frame, r);
            return 0;
        }
        break;
    }
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlTextShyProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!*msg->instance, "second core-action menu controller");
        // Placed in memory from MEMALLOC, which is why the detach case calls the destructor and
        // MemFree instead of delete.
        auto* c = new (MEMALLOC(sizeof(Controller), 0)) Controller{};
        c->frame = frame;
        *msg->instance = c;
        // The controller is already stored when the base class attaches. The frame is checked
        // afterwards, so no menu is created under one that did not survive the call.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(frame)) {
            // Static, so the address given to the new menu stays valid after this case returns.
            static const UiDropMenuButton kButton{MenuButtonProc, 0};
            FrFrameCreate(frame, kMenuStyle, kMenuChild, UiCtlDropMenuProc, FrParam(&kButton), nullptr);
        }
        return r;
    }
    case FR_MSG_DETACH: {
        // The controller is taken out and freed before the base class receives the detach message.
        Controller* c = CtlTakeInstance<Controller>(msg, "core-action menu without controller");
        c->~Controller();
        MemFree(c);
        break;
    }
    case GM_CORE_MSG_SET_AGENT: SetAgent(Ctl(msg), AgentId(wparam)); return 0;
    case GM_CORE_MSG_SET_NAME: SetName(Ctl(msg), reinterpret_cast<const char16_t*>(wparam)); return 0;
    case GM_CORE_MSG_SET_REF_A: SetRef(Ctl(msg), &Controller::refA, wparam); return 0;
    case GM_CORE_MSG_SET_REF_B: SetRef(Ctl(msg), &Controller::refB, wparam); return 0;
    default:
        // The drop menu works with its owner through these two messages. The record is built anew
        // for each, with the controller as context for the two callbacks; a message the helper
        // does not take goes to the base class.
        if (msg->id == FR_MSG_CHILD_NOTIFY || msg->id == FR_MSG_MEASURE) {
            const UiDropMenuOwner owner{
                kMenuChild, *msg->instance,
                [](const void* c, FrHandle menu) { FillMenu(static_cast<const Controller*>(c), menu); },
                [](const void* c, u32 value) { Choose(static_cast<const Controller*>(c), value); }};
            u32 result = 0;
            if (UiDropMenuOwnerMessage(msg, wparam, owner, &result))
                return result;
        }
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
