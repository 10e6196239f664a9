/*
 * Draws a bar of eight skill slots for one agent and turns clicks, drags and drops on it into
 * requests to the client. The bar frame creates the slots, lays them out in a grid, and hands each
 * its agent and docking side by message. Each slot caches the skill and copy number it last read
 * from the client, pushes the display state into a child icon frame, and keeps up with changes
 * through skill broadcasts. Edits go out as requests and leave the cache alone; the bar broadcast
 * that follows a change makes the slot read again. Everything outside the frames goes through a
 * replaceable table of functions, reached with N().
 */
#include "Ui/SkillsItems/Skills/GmSkBar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Chat/CommCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrBuild.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

// The style bits a bar hands down to its slots; the bar's other styles, such as the row layout and
// the background art, stay with the bar itself.
constexpr u32 kSlotBits = GM_SKBAR_STYLE_TIPS | GM_SKBAR_STYLE_TOWN | GM_SKBAR_STYLE_USE;
// Each value lies one past its valid range (sides 0 to 3, variants 0 and 1), so the first real
// dock differs from the initial state and is not skipped as unchanged.
constexpr u32 kNoSide = 4, kNoVariant = 2;
constexpr u32 kCursorAccepted = 9075, kCursorRefused = 8957, kCursorRefusedNamed = 89820;
constexpr u32 kFlagRemovalNotice = SKILL_FLAG_LIMITED;
// Place puts the second skill on the bar when the first one is dropped.
constexpr u32 kReplacedFrom = 3068, kReplacedTo = 411;
// Inclusive range of map ids on which AllowedCopies grants the player one copy of a skill,
// whatever the account owns.
constexpr u32 kAllSkillsFirstMap = 721, kAllSkillsLastMap = 725;
// Marks a recharge without end, both as remaining milliseconds and as a skill's recharge in
// seconds; GmSkBarClockFor tests for it before doing arithmetic.
constexpr u32 kRechargeEndless = 0x7FFFFFFF;
constexpr u32 kAnnounceBar = 9;
constexpr u32 kDarkColour = 0xA0000000;  // RGBA (0, 0, 0, 160)
constexpr u32 kDarkMaterialFlags = 992;

// The entries are matched to the struct's members by position, so their order must follow the
// declaration. Many readers test for the client context first and answer 0 without one; the map id
// then becomes CONST_MISSION_COUNT, which fails the range test in AllowedCopies.
const GmSkBarNeighbours kDefaults = {
    [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
    [] { return ChCliGetContext() ? AgentId(ChCliGetPlayerAgentId()) : AgentId(0); },
    [](AgentId agent) { return ChCliGetContext() && ChCliFindHeroByAgent(agent) != nullptr; },
    [](AgentId agent, u32 slot, u32* skill, u32* copy) {
        return ChCliGetContext() ? ChCliGetSkillbarSkill(agent, slot, skill, copy) : 0u;
    },
    [](AgentId agent, u32 slot) { return ChCliGetContext() ? ChCliGetSkillbarShownCharge(agent, slot) : 0u; },
    [](AgentId agent, u32 slot) {
        return ChCliGetContext() ? ChCliGetSkillbarRechargeRemaining(agent, slot) : 0u;
    },
    [](AgentId agent, u32 slot) { return ChCliGetContext() ? ChCliIsSkillbarSlotFlagSet(agent, slot) : 0u; },
    [](AgentId agent, u32 slot) { return ChCliGetContext() ? ChCliIsSkillbarSlotPending(agent, slot) : 0u; },
    [](AgentId agent, u32 slot) { return ChCliGetContext() ? ChCliIsSkillbarActiveSlot(agent, slot) : 0u; },
    [](u32 skill) { return ChCliGetContext() ? ChCliSkillAvailableCopies(skill) : 0u; },
    PrGetFlag,
    PrGetValue,
    [](u32 skill, u32 seed, u32 profession) {
        const ConstSkillRecord* r = skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
        return ConstSealedDeckContains(skill, seed, profession, r && (r->flags & SKILL_FLAG_ELITE));
    },
    ConstSkillBarConflicts,
    [] { return false; },  // the game view installs its modifier key
    AvGetSelectedAgent,
    AvGetAutoTarget,
    AvGetTarget,
    AvAgentIsLive,
    [](u32 kind, AgentId agent) { return ChCliGetContext() ? ChCliCanTarget(kind, agent) : 0u; },
    AvSelectAgent,
    [](AgentId agent, u32 slot, AgentId target, u32 modifier) { ChCliUseSkill(agent, slot, target, modifier); },
    [](AgentId hero, u32 slot, AgentId target) { ChCliSkillBarRequestHeroUse(hero, slot, target); },
    [](AgentId hero, u32 slot) { ChCliSkillBarRequestHeroCancel(hero, slot); },
    [](AgentId hero, u32 slot) { ChCliRequest28(hero, slot); },
    [](AgentId agent, u32 slot, u32 skill, u32 copy) { ChCliSkillBarRequestSetSlot(agent, slot, skill, copy); },
    [](AgentId agent, u32 from, u32 to) { ChCliSkillBarRequestMove(agent, from, to); },
    [](u32 kind, AgentId agent) { ChCliSendAnnounce(kind, agent); },
    CommCliPostText,
    [](u32 table[117]) {
        FrKeyGetBindings(FR_KEY_COUNT, table);
        return FR_KEY_COUNT;
    },
    [](u32 argb, u32 flags) { return GrBuildColorMaterial(argb, flags, 0); },
};
// Not null at any time, because GmSkBarSetNeighbours puts the defaults in place of a null table;
// N() relies on this when it dereferences the pointer.
const GmSkBarNeighbours* g_bar = &kDefaults;

const GmSkBarNeighbours& N() {
    return *g_bar;
}

// clang-format off
const GmSkBarArtRow kArt[8] = {
    {143021, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {143022, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {143022, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {143021, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
    {143023, {16, 11, 16, 7}, 10, 3, {0, 18}, 0},
    {143024, {11, 16, 7, 16}, 12, 10, {18, 0}, 0},
    {143024, {7, 16, 11, 16}, 10, 12, {-18, 0}, 1},
    {143023, {16, 7, 16, 11}, 3, 10, {0, -18}, 2},
};
// clang-format on

u32 Param(FrParam wparam) {
    // The creation parameter arrives by address: wparam points at the word holding the value. A
    // null pointer reads as 0.
    return wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 0u;
}

bool InRange(u32 skill) {
    return skill < CONST_SKILL_COUNT;
}

// ---------------------------------------------------------------- bar

struct Bar {
    // State of one bar frame, allocated in BarAttach and deleted on FR_MSG_DETACH. The slots are
    // not stored here but looked up as child frames 0 to 7.
    FrHandle frame;
    AgentId agent;
    u32 side, variant;
};

// Yields null until the attach message has stored the state, so the message handlers test the
// result before using it.
Bar* BarOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Bar*>(*msg->instance) : nullptr;
}

// Remembers the docking side and variant, passes them to the slots for their tip placement, and
// invalidates the bar because the background depends on both. An unchanged dock returns early and
// causes no repaint.
void SetDock(Bar* b, u32 side, u32 variant) {
    if (side == b->side && variant == b->variant)
        return;
    b->side = side;
    b->variant = variant;
    const GmSkBarDock dock{side, variant};
    for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i)
        if (const FrHandle slot = FrFrameGetChild(b->frame, i))
            FrFrameSend(slot, GM_SKSLOT_MSG_DOCK, FrParam(&dock), 0);
    FrFrameInvalidateContent(b->frame);
}

void BarAttach(const FrMessage* msg) {
    const FrHandle f = msg->frame;
    auto* b = new Bar{f, 0, kNoSide, kNoVariant};
    *msg->instance = b;
    u32 style = 0;
    // Rebuilds the style word from single tests, since the frame is asked about one bit at a time
    // here.
    for (u32 bit : {u32(GM_SKBAR_STYLE_TIPS), u32(GM_SKBAR_STYLE_TOWN), u32(GM_SKBAR_STYLE_USE)})
        style |= FrFrameTestStyle(f, bit) ? bit : 0u;
    for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i) {
        FrFrameCreate(f, style & kSlotBits, i, GmSkBarSlotProc, FrParam(i), nullptr);
        // Creating a child runs its attach code, and the bar may be gone afterwards. Its state
        // would then have been deleted too, so b must not be touched again.
        if (!FrFrameIsValid(f))
            return;
    }
    // Runs after the slots exist, because SetDock reaches them as children. Side 0 is provisional
    // until FR_MSG_PLACED supplies the real position; the variant chosen here from the instance
    // type is kept from then on.
    SetDock(b, 0, N().instanceType() == 0 ? 1 : 0);
}

// Fills the grid row by row from the top. Since y grows upwards, the first row gets the largest y:
// with 4 columns, cells of 50 and a height of 100, slot 0 lies at (0, 50) and slot 5 at (50, 0).
void BarLayout(const Bar* b, float w, float h) {
    const GmSkBarGrid g = GmSkBarGridFor(w, h, FrFrameTestStyle(b->frame, GM_SKBAR_STYLE_ROW) ? u32(GM_SKBAR_STYLE_ROW) : 0u);
    for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i)
        if (const FrHandle slot = FrFrameGetChild(b->frame, i))
            FrFrameSetRect(slot, {float(i % g.columns) * g.cell, h - float(i / g.columns + 1) * g.cell},
                           {g.cell, g.cell});
}

void BarBackground(const Bar* b, const FrPaintRecord* p) {
    if (!(p->dirty & 1))
        return;
    ASSERT_MSG(b->side <= 3 && b->variant <= 1, "GmSkBar: background without a dock");
    const GmSkBarArtRow& row = GmSkBarArt(b->side, b->variant);
    // Grows the client rectangle by the row's outsets, which are ordered left, bottom, right, top,
    // so that the frame art reaches beyond the slots.
    FrRect r{p->client.left - row.outsets[0], p->client.bottom - row.outsets[1], p->client.right + row.outsets[2],
             p->client.top + row.outsets[3]};
    // Swapping opposite edges mirrors the picture, which lets one art file serve two opposite
    // sides: bit 1 mirrors horizontally, bit 2 vertically.
    if (row.flip & 1)
        std::swap(r.left, r.right);
    if (row.flip & 2)
        std::swap(r.bottom, r.top);
    const UiArtName art = UiArtFile(row.file);
    FrFrameAddNineGridThirds(b->frame, r, art.text, 64, 64, 7, 26, 0, nullptr);
}

// ---------------------------------------------------------------- slot

struct Slot {
    // State of one slot. The skill and copy are a cache of the client's bar, refreshed by Take and
    // verified by Check; darkened is true while the veil child is meant to exist.
    FrHandle frame;
    AgentId agent;
    u32 index;
    bool darkened;
    u32 raw;  // the client's skill id as read, also beyond the table
    u32 copy;
    u32 dockSide, dockVariant;
};

Slot* SlotOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Slot*>(*msg->instance) : nullptr;
}

// A skill id beyond the table shows as an empty slot.
u32 Shown(const Slot* s) {
    return InRange(s->raw) ? s->raw : 0u;
}

FrHandle Icon(const Slot* s) {
    return FrFrameGetChild(s->frame, GM_SKBAR_ICON);
}
void ToIcon(const Slot* s, u32 id, FrParam wparam) {
    if (const FrHandle icon = Icon(s))
        FrFrameSend(icon, id, wparam, 0);
}

FrHandle BarFrame(const Slot* s) {
    return FrFrameGetParent(s->frame);
}

// Both outputs are always set: agent 0 or a failed read gives 0 and 0, even if the reader had
// written something before failing.
void Read(AgentId agent, u32 index, u32* skill, u32* copy) {
    *skill = *copy = 0;
    if (agent && !N().barSkill(agent, index, skill, copy))
        *skill = *copy = 0;
}

// Stores the id exactly as read, even one beyond the table, so that Check still compares equal
// with the client; display code goes through Shown instead. The log line appears when the id
// changes, not on each later refresh with the same bad id.
void Take(Slot* s, u32 skill, u32 copy) {
    if (skill != s->raw && !InRange(skill))
        LogPrintfA(2, "GmSkBar: slot %u of agent %u holds skill %u beyond the table; shown empty", s->index,
                   s->agent, skill);
    s->raw = skill;
    s->copy = copy;
}

// The cache follows the client only on bar changes and agent changes: a
// difference anywhere else is a fault of the bookkeeping.
void Check(const Slot* s) {
    u32 skill = 0, copy = 0;
    Read(s->agent, s->index, &skill, &copy);
    ASSERT_MSG(skill == s->raw && copy == s->copy, "GmSkBar: slot cache differs from the client");
}

// Sends the current charge together with the skill's adrenaline cost. An empty slot, or an
// instance type other than 1, sends a null pointer instead, which replaces any charge shown
// before.
void UpdateCharge(const Slot* s) {
    Check(s);
    const u32 skill = Shown(s);
    if (skill && N().instanceType() == 1) {
        const ConstSkillRecord* r = N().skill(skill);
        const GmCtlSkCharge c{N().charge(s->agent, s->index), r ? r->adrenaline : 0u};
        ToIcon(s, GM_SKIMG_MSG_CHARGE, FrParam(&c));
    } else {
        ToIcon(s, GM_SKIMG_MSG_CHARGE, 0);
    }
}

void RenewTip(const Slot* s) {
    const u32 skill = Shown(s);
    // The preference switches tips off except on bars with the tips style, which show them
    // regardless. An empty slot has no tip in either case.
    if (!skill || (!FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_TIPS) && N().prefFlag(GM_SKBAR_PREF_NO_TIPS))) {
        FrFrameClearTip(s->frame);
        return;
    }
    // Selects the hint in the tip: 0 for the player's own bar or an agent that is no hero, 1 for a
    // hero's slot, 2 when that slot's flag is set. A flag change must therefore renew the tip as
    // well.
    u32 hints = 0;
    if (s->agent != N().playerAgent() && N().isHero(s->agent))
        hints = N().slotFlag(s->agent, s->index) ? 2 : 1;
    const GmTipSkillBlock block{skill, hints, GM_TIP_SKILL_OWN_LEVEL, s->agent, 0};
    FrFrameSetTip(s->frame, 0, GmTipSkillProc, &block, sizeof block);
}

// Pushes the slot's full state into the icon. For an empty slot each value is sent as 0 rather
// than left out, because the icon would otherwise keep marks and timers of the previous skill.
// Take has to run first, as UpdateCharge asserts that the cache matches the client.
void Refresh(const Slot* s) {
    const u32 skill = Shown(s);
    ToIcon(s, GM_SKIMG_MSG_SKILL, skill);
    UpdateCharge(s);
    ToIcon(s, GM_SKIMG_MSG_MARK_A, skill ? N().slotFlag(s->agent, s->index) : 0u);
    ToIcon(s, GM_SKIMG_MSG_SPINNER, skill ? N().skillActive(s->agent, s->index) : 0u);
    ToIcon(s, GM_SKIMG_MSG_MARK_B, skill ? N().slotInUse(s->agent, s->index) : 0u);
    const ConstSkillRecord* r = skill ? N().skill(skill) : nullptr;
    const GmSkBarClock clock = GmSkBarClockFor(skill ? N().recharge(s->agent, s->index) : 0u, r ? r->recharge : 0u);
    const GmCtlSkTimes times{clock.remaining, clock.total};
    ToIcon(s, GM_SKIMG_MSG_RECHARGE, FrParam(&times));
    ToIcon(s, GM_SKIMG_MSG_VEIL, skill && !GmSkSkillAllowedHere(skill) ? 1u : 0u);
    ToIcon(s, GM_SKIMG_MSG_READY,
           FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_USE) && skill && N().instanceType() == 1 ? 1u : 0u);
    RenewTip(s);
}

// Shows the key that triggers this slot, on usable bars of the player's own agent. Key codes are
// searched in ascending order and the first one bound to the slot's action wins; without a match
// the icon receives GM_SKIMG_NO_KEY, which replaces an old label.
void KeyLabel(const Slot* s) {
    u32 key = GM_SKIMG_NO_KEY;
    if (FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_USE) && s->agent && s->agent == N().playerAgent()) {
        u32 table[FR_KEY_COUNT] = {};
        // Keeps the loop inside the local table even if an installed reader reports a larger
        // count.
        const u32 n = std::min(N().keyBindings(table), FR_KEY_COUNT);
        for (u32 k = 0; k < n; ++k)
            if (table[k] == GM_SKBAR_ACTION_FIRST + s->index) {
                key = k;
                break;
            }
    }
    ToIcon(s, GM_SKIMG_MSG_KEY, key);
}

void ApplyTipPlacement(const Slot* s) {
    // A slot that has not been docked yet still holds the out-of-range start values, for which no
    // art row exists. SlotAttach calls this in exactly that state.
    if (s->dockSide > 3 || s->dockVariant > 1)
        return;
    const GmSkBarArtRow& row = GmSkBarArt(s->dockSide, s->dockVariant);
    FrFrameSetTipPlacement(s->frame, row.tipAnchor, row.tipAlign, row.tipOffset);
}

// Darkens a town-style slot while some agent's bar is being edited, by laying a translucent image
// over it. The early return keeps flag and veil in step, so repeated broadcasts neither stack a
// second veil nor destroy a missing one.
void SetDarkened(Slot* s, AgentId editing) {
    const bool dark = FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_TOWN) && editing != 0;
    if (dark == s->darkened)
        return;
    s->darkened = dark;
    ToIcon(s, GM_SKIMG_MSG_DIMMED, dark ? 1u : 0u);
    if (dark) {
        const FrHandle veil = FrFrameCreate(s->frame, FR_STYLE_FILL_PARENT, GM_SKBAR_DARK, CtlImgProc, 0, nullptr);
        if (!FrFrameIsValid(veil))
            return;
        FrFrameSetMouseMask(veil, 0, 0xFFFFFFFFu);
        // Above the icon, which SlotAttach puts on layer 0.
        FrFrameSetLayer(veil, 2);
        const HGrMaterial m = N().colorMaterial(kDarkColour, kDarkMaterialFlags);
        const CtlImgRecord rec{m, {1, 1}, {0, 0}, {1, 1}};
        FrFrameSend(veil, CTL_IMG_MSG_SET_IMAGE, FrParam(&rec), 0);
        HandleCloseSafe(m);
    } else {
        const FrHandle veil = FrFrameGetChild(s->frame, GM_SKBAR_DARK);
        ASSERT_MSG(veil, "GmSkBar: a darkened slot without its veil");
        FrFrameDestroy(veil);
    }
}

// Asks all listeners which agent is being edited; whoever knows writes it through the pointer, and
// 0 remains if nobody answers. This lets a slot that gets its agent while editing is under way
// start out darkened.
void AskWhoEdits(Slot* s) {
    AgentId editing = 0;
    FrMsgBroadcast(GM_SKBAR_EVENT_WHO_EDITS, 0, FrParam(&editing));
    // Listeners run arbitrary code during the broadcast, so the slot may no longer exist when it
    // returns.
    if (FrFrameIsValid(s->frame))
        SetDarkened(s, editing);
}

// Switches the slot to another agent. The order matters: the new agent and its skill are cached
// before Refresh, whose consistency check reads the client with the agent stored here. AskWhoEdits
// comes last because its broadcast can end the slot's life.
void SetAgent(Slot* s, AgentId agent) {
    if (agent == s->agent)
        return;
    s->agent = agent;
    ToIcon(s, GM_SKIMG_MSG_AGENT, agent);
    u32 skill = 0, copy = 0;
    Read(agent, s->index, &skill, &copy);
    Take(s, skill, copy);
    Refresh(s);
    KeyLabel(s);
    AskWhoEdits(s);
}

void SlotAttach(const FrMessage* msg, FrParam wparam) {
    const FrHandle f = msg->frame;
    const u32 index = Param(wparam);
    ASSERT_MSG(index < GM_SKBAR_SLOTS, "GmSkBar: slot index");
    // Starts with agent 0, for which Read reports an empty slot, so the Refresh below passes its
    // cache check before an agent is assigned.
    auto* s = new Slot{f, 0, index, false, 0, 0, kNoSide, kNoVariant};
    *msg->instance = s;
    const FrHandle icon = FrFrameCreate(f, 0x880, GM_SKBAR_ICON, GmCtlSkImageProc, 0, nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (FrFrameIsValid(icon)) {
        FrFrameSetLayer(icon, 0);
        // The mask arguments are the reverse of those for the slot itself below: clicks and drops
        // are handled by the slot, not by the icon covering it.
        FrFrameSetMouseMask(icon, 0, 0xFFFFFFFFu);
    }
    Refresh(s);
    ApplyTipPlacement(s);
    KeyLabel(s);
    FrFrameSetMouseMask(f, FR_MOUSE_DROP, 0);
    FrFrameSubscribe(f, FR_MSG_KEY_BINDINGS);
    // The handler asserts the town style, so this subscription has to stay tied to it.
    if (FrFrameTestStyle(f, GM_SKBAR_STYLE_TOWN))
        FrFrameSubscribe(f, FR_MSG_HOVER_CHANGED);
    // Relies on the skill events having consecutive ids; the dispatch in GmSkBarSlotProc and the
    // payload test in OnBroadcast use the same range.
    for (u32 id = SKILL_EVENT_CHARGE_GAIN; id <= SKILL_EVENT_BAR; ++id)
        FrFrameSubscribe(f, id);
    for (u32 id : {u32(GM_SKBAR_EVENT_PREFERENCE), u32(GM_SKBAR_EVENT_DECK_AGENT), u32(GM_SKBAR_EVENT_HINT)})
        FrFrameSubscribe(f, id);
}

// Starts a drag of the slot's skill. The drag image uses the same frame class as the icon, in the
// icon's size and held at its centre. The payload names agent and slot, so the target can tell a
// move within a bar from a skill taken from the list.
void StartDrag(const Slot* s, u32 button) {
    const u32 skill = Shown(s);
    FrPoint pos{};
    FrSize size{};
    if (const FrHandle icon = Icon(s))
        FrFrameGetGeometry(icon, &pos, &size, nullptr, nullptr);
    const FrHandle image =
        FrDragImageCreate(0, GmCtlSkImageProc, 0, size, FrPoint{size.width / 2, size.height / 2});
    if (FrFrameIsValid(image))
        FrFrameSend(image, GM_SKIMG_MSG_SKILL, skill, 0);
    if (!FrFrameIsValid(s->frame))
        return;
    const GmSkDragPayload payload{skill, s->agent, s->index};
    FrFrameBeginDrag(s->frame, button, 0, GM_SKBAR_DRAG_KIND, &payload, sizeof payload);
}

// Handles button 0; the first matching case wins. In order: toggling a hero's slot, announcing the
// bar, opening the deck builder from a town bar, using the skill, starting a drag. A town-style
// bar therefore never starts a drag, and a usable one does so only when the instance type is not
// 1.
void Click(const Slot* s, const FrMouseMsg* m) {
    if (!m || m->button != 0)
        return;
    const u32 skill = Shown(s);
    if (skill && s->agent && N().isHero(s->agent)) {
        // Whether a click means toggling is decided by a listener, which sets this word during the
        // broadcast. If nobody does, the click is treated as an ordinary one.
        u32 toggle = 0;
        FrMsgBroadcast(GM_SKBAR_EVENT_HERO_TOGGLE, 0, FrParam(&toggle));
        if (toggle) {
            N().heroToggle(s->agent, s->index);
            return;
        }
    }
    const u32 instance = N().instanceType();
    if (N().modifierDown() && instance == 0) {
        N().announce(kAnnounceBar, s->agent);
        return;
    }
    if (FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_TOWN)) {
        const u32 agent = s->agent;
        FrMsgBroadcast(GM_SKBAR_EVENT_DECK_OPEN, FrParam(&agent), 0);
        return;
    }
    if (FrFrameTestStyle(s->frame, GM_SKBAR_STYLE_USE) && skill && instance == 1) {
        if (s->agent && s->agent == N().playerAgent())
            GmSkUseSkillbarSlot(s->agent, s->index);
        else if (N().isHero(s->agent)) {
            // A second click on a hero's skill that is already in use cancels it; otherwise the
            // hero is asked to use it on the current target.
            if (N().slotInUse(s->agent, s->index))
                N().heroCancel(s->agent, s->index);
            else
                N().heroUse(s->agent, s->index, N().target());
        }
        // Returns even if the bar belongs to neither the player nor a hero, so that a click in
        // this mode does not turn into a drag.
        return;
    }
    if (skill)
        StartDrag(s, m->button);
}

// Reads the client's current bar, not another slot's cache; an id beyond the table counts as
// empty.
u32 SlotOfBar(FrHandle bar, AgentId agent, u32 index) {
    u32 skill = 0, copy = 0;
    (void)bar;
    Read(agent, index, &skill, &copy);
    return InRange(skill) ? skill : 0u;
}

// Tells the player that a skill was pushed off the bar, for skills that carry the notice flag;
// others go silently.
void PostRemoved(u32 skill) {
    const ConstSkillRecord* r = N().skill(skill);
    if (!r || !(r->flags & kFlagRemovalNotice))
        return;
    N().postText(GM_SKBAR_REMOVED_CHANNEL,
                 TextEncodeIdArgs(GM_SKBAR_REMOVED_TEXT,
                                  {TextArgNum(1, 3), TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(r->name))}));
}

// Number of copies of a skill the bar may hold, 0 meaning that it may not be placed. A hero gets
// one. For the player it is the owned count, replaced by 1 or 0 on a map with a skill set and a
// nonzero seed, and finally by 1 on the all-skills maps, which override both.
u32 AllowedCopies(const Slot* s, u32 dropped, u32 skill) {
    if (N().isHero(s->agent) && s->agent != N().playerAgent())
        return 1;
    ASSERT_MSG(s->agent == N().playerAgent(), "GmSkBar: placing on a bar of neither the player nor a hero");
    u32 n = N().ownedCopies(skill);
    const u32 map = N().mapId();
    const u32 seed = N().prefValue(GM_SK_PREF_SKILL_SET);
    if (map < CONST_MISSION_COUNT && ConstMapUsesSkillSet(map) && seed != 0) {
        const ConstSkillRecord* r = N().skill(dropped);
        const u32 profession = r ? r->profession : 0u;
        // The skill counts as part of the set if it is found under its own profession or under
        // profession 0.
        n = N().inSkillSet(dropped, seed, profession) || N().inSkillSet(dropped, seed, 0) ? 1u : 0u;
    }
    if (map >= kAllSkillsFirstMap && map <= kAllSkillsLastMap)
        n = 1;
    return n;
}

// Puts a skill from the list into this slot. It settles which skill is really meant, finds a free
// copy number, clears slots that conflict, and then requests the change. The slot's cache stays
// untouched; the display follows when SKILL_EVENT_BAR arrives.
void Place(const Slot* s, u32 dropped) {
    ASSERT_MSG(dropped != 0 && dropped != Shown(s), "GmSkBar: placing nothing or the slot's own skill");
    u32 skill = dropped;
    // A linked skill is replaced by its partner, unless the link holds CONST_SKILL_COUNT, the mark
    // for no partner. Ownership is then checked for the partner, while the skill set is checked
    // for the skill that was dropped.
    if (const ConstSkillRecord* r = N().skill(dropped))
        if ((r->flags & SKILL_FLAG_LINKED) && r->linkedSkill != CONST_SKILL_COUNT && InRange(r->linkedSkill))
            skill = r->linkedSkill;
    if (skill == kReplacedFrom)
        skill = kReplacedTo;
    const u32 n = AllowedCopies(s, dropped, skill);
    if (n == 0)
        return;
    const FrHandle bar = BarFrame(s);
    u32 skills[GM_SKBAR_SLOTS] = {};
    u32 mask = 0, firstSlot = GM_SKBAR_SLOTS;
    // Takes a snapshot of the bar and marks in mask which copy numbers of the skill are in use.
    // Running from the last slot to the first leaves firstSlot at the lowest slot holding copy 0.
    for (u32 i = GM_SKBAR_SLOTS; i-- > 0;) {
        u32 held = 0, copy = 0;
        Read(s->agent, i, &held, &copy);
        skills[i] = InRange(held) ? held : 0u;
        if (skills[i] == skill && skill) {
            // Shifting a 32-bit value by 32 or more is undefined, so larger copy numbers are left
            // out of the mask.
            if (copy < 32)
                mask |= 1u << copy;
            if (copy == 0)
                firstSlot = i;
        }
    }
    (void)bar;
    // Lowest copy number not yet on the bar: copies 0 and 2 give mask 5 and k = 1.
    u32 k = 0;
    while (k < 32 && (mask >> k & 1))
        ++k;
    // All allowed copies are placed, so copy 0 moves here instead of a new one being added. With n
    // = 2 and copies 0 and 1 in slots 3 and 5, mask is 3 and k is 2: slot 3 is emptied and this
    // slot receives copy 0.
    if (k == n) {
        if (firstSlot < GM_SKBAR_SLOTS)
            N().setSlot(s->agent, firstSlot, 0, 0);
        N().setSlot(s->agent, s->index, skill, 0);
        return;
    }
    // One bit per slot whose skill cannot stay beside the new one. Mask 0x12, for example, empties
    // slots 1 and 4 before the new skill is requested, and skills carrying the notice flag are
    // reported.
    const u32 conflicts = N().conflicts(skill, s->index, skills);
    for (u32 i = 0; i < GM_SKBAR_SLOTS; ++i) {
        if (!(conflicts >> i & 1))
            continue;
        N().setSlot(s->agent, i, 0, 0);
        if (skills[i])
            PostRemoved(skills[i]);
    }
    N().setSlot(s->agent, s->index, skill, k);
}

void Drop(const Slot* s, const FrDragMsg* d) {
    if (!d || d->parameter != GM_SKBAR_DRAG_KIND || !d->payload)
        return;
    Check(s);
    const auto* p = static_cast<const GmSkDragPayload*>(d->payload);
    // Slot numbers of the bar and the marker GM_SKBAR_FROM_LIST share one field, which decides
    // below between placing and moving.
    ASSERT_MSG(p->skill && p->agent && p->slot <= GM_SKBAR_FROM_LIST, "GmSkBar: drop payload");
    if (!InRange(p->skill)) {
        LogPrintfA(2, "GmSkBar: dropped skill %u beyond the table refused", p->skill);
        return;
    }
    if (p->slot == GM_SKBAR_FROM_LIST) {
        if (p->skill != Shown(s))
            Place(s, p->skill);
        return;
    }
    // The bar may have changed during the drag. The move is requested only if the source slot
    // still holds the dragged skill, so that a different skill is not moved by mistake.
    if (SlotOfBar(BarFrame(s), s->agent, p->slot) == p->skill)
        N().move(s->agent, p->slot, s->index);
}

// Decides whether the dragged skill may land here and highlights the icon accordingly. It must
// belong to the same agent, differ from the skill already shown and lie within the table; skills
// from the list are refused unless the instance type is 0.
void DragOver(const Slot* s, const FrDragMsg* d) {
    if (!d || d->parameter != GM_SKBAR_DRAG_KIND)
        return;
    Check(s);
    const auto* p = static_cast<const GmSkDragPayload*>(d->payload);
    const bool accept = p && s->agent && p->agent == s->agent && p->skill != Shown(s) && InRange(p->skill) &&
                        !(N().instanceType() != 0 && p->slot == GM_SKBAR_FROM_LIST);
    ToIcon(s, GM_SKIMG_MSG_DROP, accept ? 1u : 0u);
    // In this message result carries the address for the answer, 3 for accepted and 0 for refused;
    // the drag messages at the source use the same field as a plain value.
    if (d->result)
        *reinterpret_cast<i32*>(d->result) = accept ? 3 : 0;
}

void CursorFile(FrHandle f, u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(f, name, 0, 0);
}

// Broadcast payloads: words of the client's records.
const u32* Words(FrParam wparam) {
    return reinterpret_cast<const u32*>(wparam);
}
// The payload word holds the bits of a float, so they are copied rather than converted; memcpy
// also avoids reading the word through a pointer of the wrong type.
float WordFloat(const u32* w, u32 i) {
    float f;
    std::memcpy(&f, w + i, sizeof f);
    return f;
}

// True if the payload's agent, skill and copy are those of this slot. The copy number tells apart
// two slots with the same skill; empty slots and ids beyond the table match nothing.
bool Matches(const Slot* s, const u32* w) {
    return w && s->agent && w[0] == s->agent && w[1] == s->raw && w[2] == s->copy && InRange(s->raw) && s->raw;
}

// Applies a broadcast to the slot. Skill events carry an address of words beginning with the
// agent, and slots of other agents ignore them. The deck agent and hint events carry their value
// in wparam itself, so w must not be dereferenced for those two.
void OnBroadcast(Slot* s, u32 id, FrParam wparam) {
    const u32* w = Words(wparam);
    if (!w && id >= SKILL_EVENT_CHARGE_GAIN && id <= SKILL_EVENT_BAR) {
        LogPrintfA(3, "GmSkBar: broadcast 0x%x without a payload ignored", id);
        return;
    }
    switch (id) {
    case SKILL_EVENT_CHARGE_GAIN:
        if (w && s->agent && w[0] == s->agent) {
            Check(s);
            const float seconds = WordFloat(w, 1);
            ToIcon(s, GM_SKIMG_MSG_BLINK, FrParam(&seconds));
        }
        return;
    case SKILL_EVENT_CHARGES:
        if (w && s->agent && w[0] == s->agent)
            UpdateCharge(s);
        return;
    case SKILL_EVENT_SLOT_FLAG:
        if (w && s->agent && w[0] == s->agent && w[1] == s->index) {
            ToIcon(s, GM_SKIMG_MSG_MARK_A, w[2] ? 1u : 0u);
            RenewTip(s);
        }
        return;
    case SKILL_EVENT_PENDING:
    case SKILL_EVENT_ACTIVATION:
        if (w && s->agent && w[0] == s->agent)
            Check(s);
        // Words 1 and 2 are the skill and copy, word 3 the on or off state.
        if (Matches(s, w))
            ToIcon(s, id == SKILL_EVENT_PENDING ? GM_SKIMG_MSG_SPINNER : GM_SKIMG_MSG_MARK_B, w[3] ? 1u : 0u);
        return;
    case SKILL_EVENT_RECHARGE:
        if (w && s->agent && w[0] == s->agent)
            Check(s);
        if (Matches(s, w)) {
            // Words 3 and 4 are the remaining and the total time, already as floats; they go to
            // the icon without passing through GmSkBarClockFor.
            const GmCtlSkTimes t{WordFloat(w, 3), WordFloat(w, 4)};
            ToIcon(s, GM_SKIMG_MSG_RECHARGE, FrParam(&t));
        }
        return;
    case SKILL_EVENT_BAR:
        if (w && s->agent && w[0] == s->agent) {
            u32 skill = 0, copy = 0;
            Read(s->agent, s->index, &skill, &copy);
            // Must run before Take, which overwrites the old skill needed for this comparison. The
            // effect plays when the slot gains a different skill while the instance type is 1, not
            // when it is emptied.
            if (skill != s->raw && skill && InRange(skill) && N().instanceType() == 1)
                ToIcon(s, GM_SKIMG_MSG_CAPTURE, 0);
            Take(s, skill, copy);
            Refresh(s);
        }
        return;
    case GM_SKBAR_EVENT_PREFERENCE:
        if (w && w[0] == GM_SKBAR_PREF_NO_TIPS)
            RenewTip(s);
        return;
    case GM_SKBAR_EVENT_DECK_AGENT:
        SetDarkened(s, AgentId(wparam));
        return;
    case GM_SKBAR_EVENT_HINT:
        // The value is 6 plus the slot number, so 8 addresses slot 2, and only on the player's own
        // bar.
        if (u32(wparam) == 6 + s->index && s->agent && s->agent == N().playerAgent())
            ToIcon(s, GM_SKIMG_MSG_CAPTURE, 0);
        return;
    default:
        return;
    }
}

}  // namespace

// Chooses the grid of 1, 2, 4 or 8 columns whose shape is closest to the given area, and the
// largest square cell that fits. For 300 by 100 the ratio is 3 and 4 columns (ratio 2) come
// closest, giving 2 rows and a cell of min(75, 50) = 50. Height 0 returns a cell of 0 and avoids
// the division.
GmSkBarGrid GmSkBarGridFor(float width, float height, u32 style) {
    if (height == 0)
        return {8, 1, 0};
    if (style & GM_SKBAR_STYLE_ROW)
        return {8, 1, std::min(width / 8, height)};
    const float want = width / height;
    u32 best = 1;
    float bestGap = std::numeric_limits<float>::infinity();
    for (u32 c : {1u, 2u, 4u, 8u}) {
        // With c columns there are 8 / c rows, so the grid's width to height ratio is c * c / 8:
        // 0.125, 0.5, 2 and 8. The strict comparison lets the smaller column count win a tie.
        const float gap = std::fabs(float(c * c) / 8.0f - want);
        if (gap < bestGap) {
            bestGap = gap;
            best = c;
        }
    }
    const u32 rows = 8 / best;
    return {best, rows, std::min(width / float(best), height / float(rows))};
}

const GmSkBarArtRow& GmSkBarArt(u32 side, u32 variant) {
    ASSERT_MSG(side <= 3 && variant <= 1, "GmSkBarArt");
    // The table holds the four sides of variant 0, followed by the four of variant 1: side 2 of
    // variant 1 is row 6.
    return kArt[side + 4 * variant];
}

// Derives the side from the bar's shape and the position of its centre. A tall bar yields 2 in the
// right half of the parent, otherwise 1; a wide or square one yields 3 if its centre is past half
// the parent's height, otherwise 0. A bar 400 by 50 at y = 0 in a parent 768 high gives 0.
u32 GmSkBarDockSide(float x, float y, float w, float h, float parentW, float parentH) {
    if (h > w)
        return x + w / 2 > parentW / 2 ? 2u : 1u;
    return y + h / 2 > parentH / 2 ? 3u : 0u;
}

// Converts to seconds and keeps the total at least as large as the remainder: 5000 ms of a 20
// second recharge gives {5, 20}, but 25000 ms gives {25, 25}. An endless remainder becomes
// infinity in both fields, and no remainder gives zeros.
GmSkBarClock GmSkBarClockFor(u32 remainingMs, u32 rechargeSeconds) {
    if (remainingMs == 0)
        return {0, 0};
    if (remainingMs == kRechargeEndless) {
        const float inf = std::numeric_limits<float>::infinity();
        return {inf, inf};
    }
    const float s = float(remainingMs) * 0.001f;
    if (rechargeSeconds == kRechargeEndless || s > float(rechargeSeconds))
        return {s, s};
    return {s, float(rechargeSeconds)};
}

const GmSkBarNeighbours* GmSkBarDefaultNeighbours() {
    return &kDefaults;
}
// Keeps the pointer, not a copy, so the table must outlive its use here. Null restores the
// defaults.
void GmSkBarSetNeighbours(const GmSkBarNeighbours* n) {
    g_bar = n ? n : &kDefaults;
}
const GmSkBarNeighbours* GmSkBarNeighboursInUse() {
    return g_bar;
}

// Uses a skill of the player's bar and picks its target. The candidates are tried in order: the
// live selection, the player's own agent, then the automatic target; the first one valid for the
// skill's target kind is used. Empty slots do nothing.
void GmSkUseSkillbarSlot(AgentId agent, u32 slot) {
    ASSERT_MSG(agent != 0 && agent == N().playerAgent() && slot < GM_SKBAR_SLOTS, "GmSkUseSkillbarSlot");
    u32 skill = 0, copy = 0;
    Read(agent, slot, &skill, &copy);
    if (!skill || !InRange(skill))
        return;
    const u32 m = N().modifierDown() ? 1u : 0u;
    const ConstSkillRecord* r = N().skill(skill);
    const u32 kind = r ? r->class2 : 0u;
    // Kind 0 needs no target, so the selection is not even looked at.
    if (kind == 0) {
        N().use(agent, slot, 0, m);
        return;
    }
    // Kinds the target test does not know take no target: the server decides.
    const bool known = kind < CH_TARGET_TYPES && kind != 17;
    auto valid = [&](AgentId a) { return known && a && N().canTarget(kind, a) != 0; };
    const AgentId selected = N().selected();
    const bool selectedLive = selected && N().live(selected);
    if (selectedLive && valid(selected)) {
        N().use(agent, slot, selected, m);
        return;
    }
    if (valid(agent)) {
        N().use(agent, slot, agent, m);
        return;
    }
    const AgentId automatic = N().autoTarget();
    if (automatic && N().live(automatic) && valid(automatic)) {
        N().use(agent, slot, automatic, m);
        // The automatic target also becomes the selection, so the player sees whom the skill was
        // used on.
        N().select(automatic);
        return;
    }
    // Reached when no candidate was valid or the kind is unknown. The request still goes out, with
    // the live selection or 0 as its target.
    N().use(agent, slot, selectedLive ? selected : 0, m);
}

// Reports what the icon displays, without asking the client; 0 if the frame has no icon child.
u32 GmSkBarSlotSkill(FrHandle slot) {
    const FrHandle icon = FrFrameGetChild(slot, GM_SKBAR_ICON);
    return icon ? GmCtlSkImageGetSkill(icon) : 0u;
}

u32 GmSkBarProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Bar* b = BarOf(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The default handling runs first and may end the frame's life, so the bar's own setup
        // follows only if the frame is still valid.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            BarAttach(msg);
        return r;
    }
    case FR_MSG_DETACH:
        delete b;
        *msg->instance = nullptr;
        break;
    case FR_MSG_PAINT_REQUEST:
        if (b && FrFrameTestStyle(msg->frame, GM_SKBAR_STYLE_ART) && wparam)
            BarBackground(b, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_PLACED:
        if (b && wparam) {
            const auto* p = reinterpret_cast<const FrPlaceRecord*>(wparam);
            // The side follows the bar's position on screen while the variant from BarAttach is
            // carried over.
            SetDock(b, GmSkBarDockSide(p->x, p->y, p->width, p->height, p->parentWidth, p->parentHeight),
                    b->variant);
        }
        break;
    case FR_MSG_RESIZED:
        if (b && wparam) {
            const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
            BarLayout(b, r->clientWidth, r->clientHeight);
        }
        break;
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const GmSkBarGrid g = GmSkBarGridFor(m->offeredWidth, m->offeredHeight,
                                                 FrFrameTestStyle(msg->frame, GM_SKBAR_STYLE_ROW) ? u32(GM_SKBAR_STYLE_ROW) : 0u);
            // Asks for just the space the grid fills, not all that is offered: 300 by 100 yields 4
            // columns and 2 rows of 50, so 200 by 100.
            if (m->wanted)
                *m->wanted = {float(g.columns) * g.cell, float(g.rows) * g.cell};
        }
        return 0;
    case GM_SKBAR_MSG_SLOT_SIZE: {
        ASSERT_MSG(lparam, "GmSkBar: slot size without an out pointer");
        FrPoint pos{};
        FrSize size{};
        // Slot 0 stands for all, as BarLayout gives each slot the same cell size. Without that
        // slot the answer is a zero size.
        if (const FrHandle slot = FrFrameGetChild(msg->frame, 0))
            FrFrameGetGeometry(slot, &pos, &size, nullptr, nullptr);
        *reinterpret_cast<FrSize*>(lparam) = size;
        return 0;
    }
    case GM_SKBAR_MSG_AGENT:
        if (b && AgentId(wparam) != b->agent) {
            b->agent = AgentId(wparam);
            // The frame is tested again before each slot, because SetAgent sends a broadcast from
            // inside this message and its listeners could destroy the bar.
            for (u32 i = 0; i < GM_SKBAR_SLOTS && FrFrameIsValid(msg->frame); ++i)
                if (const FrHandle slot = FrFrameGetChild(msg->frame, i))
                    FrFrameSend(slot, GM_SKSLOT_MSG_AGENT, b->agent, 0);
        }
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmSkBarSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Slot* s = SlotOf(msg);
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(f))
            SlotAttach(msg, wparam);
        return r;
    }
    case FR_MSG_DETACH:
        delete s;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (s)
            Click(s, reinterpret_cast<const FrMouseMsg*>(wparam));
        return 0;
    case FR_MSG_HOVER:
        // Town-style slots are lit through FR_MSG_HOVER_CHANGED instead. An empty slot does not
        // light up, but the end of hovering is passed on regardless, so a slot emptied under the
        // mouse does not stay lit.
        if (s && !FrFrameTestStyle(f, GM_SKBAR_STYLE_TOWN) && (!wparam || Shown(s)))
            ToIcon(s, GM_SKIMG_MSG_HOVER, wparam ? 1u : 0u);
        break;
    case FR_MSG_DRAG_END:
        if (s && wparam) {
            const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
            ASSERT_MSG(d->parameter == GM_SKBAR_DRAG_KIND, "GmSkBar: drag of another kind");
            Check(s);
            // Result 5 empties the slot the drag began from; any other result leaves the bar as it
            // is here. Cursor and drag image are cleared in both cases.
            if (d->result == 5)
                N().setSlot(s->agent, s->index, 0, 0);
            FrFrameClearCursor(f);
            FrDragImageDestroy();
        }
        return 0;
    case FR_MSG_DRAG_PROGRESS:
        if (s && wparam) {
            const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
            ASSERT_MSG(d->parameter == GM_SKBAR_DRAG_KIND, "GmSkBar: drag of another kind");
            if (d->result != 0) {
                CursorFile(f, kCursorAccepted);
            } else {
                // A refused position sets two cursors, one as an image and one by name; an
                // accepted one sets the image alone.
                CursorFile(f, kCursorRefused);
                char16_t name[FILE_NAME_CHARS];
                FileIdToName(kCursorRefusedNamed, name);
                FrFrameSetCursorByName(f, name);
            }
        }
        return 0;
    case FR_MSG_DROP:
        if (s) {
            Drop(s, reinterpret_cast<const FrDragMsg*>(wparam));
            // Requests sent by Drop may reach code that destroys the frame, so it is tested before
            // the highlight is removed.
            if (FrFrameIsValid(f))
                ToIcon(s, GM_SKIMG_MSG_DROP, 0);
        }
        return 0;
    case FR_MSG_DRAG_OVER:
        if (s && !wparam)
            ToIcon(s, GM_SKIMG_MSG_DROP, 0);
        return 0;
    case FR_MSG_DROP_PROGRESS:
        if (s)
            DragOver(s, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_KEY_BINDINGS:
        if (s)
            KeyLabel(s);
        break;
    case FR_MSG_HOVER_CHANGED:
        if (s) {
            ASSERT_MSG(FrFrameTestStyle(f, GM_SKBAR_STYLE_TOWN), "GmSkBar: hover broadcast without town mode");
            const auto* h = reinterpret_cast<const FrHoverChange*>(wparam);
            const FrHandle bar = BarFrame(s);
            // In town style the bar lights up as a whole: each slot checks whether the mouse is
            // over the bar or anything inside it, not just over itself.
            const bool lit = h && h->hover && (h->hover == bar || FrFrameIsAncestor(bar, h->hover));
            ToIcon(s, GM_SKIMG_MSG_HOVER, lit ? 1u : 0u);
        }
        break;
    case GM_SKSLOT_MSG_AGENT:
        if (s)
            SetAgent(s, AgentId(wparam));
        return 0;
    case GM_SKSLOT_MSG_DOCK:
        if (s && wparam) {
            const auto* d = reinterpret_cast<const GmSkBarDock*>(wparam);
            ASSERT_MSG(d->side <= 3 && d->variant <= 1, "GmSkBar: dock out of range");
            // Skips the tip placement when nothing changed; on the first dock the out-of-range
            // start values make the comparison differ.
            if (d->side != s->dockSide || d->variant != s->dockVariant) {
                s->dockSide = d->side;
                s->dockVariant = d->variant;
                ApplyTipPlacement(s);
            }
        }
        return 0;
    default:
        // Subscribed broadcasts arrive as ordinary messages. Those handled in OnBroadcast stop
        // here, and unknown ids go on to the default handling.
        if (s && (msg->id >= SKILL_EVENT_CHARGE_GAIN && msg->id <= SKILL_EVENT_BAR)) {
            OnBroadcast(s, msg->id, wparam);
            return 0;
        }
        if (s && (msg->id == GM_SKBAR_EVENT_PREFERENCE || msg->id == GM_SKBAR_EVENT_DECK_AGENT ||
                  msg->id == GM_SKBAR_EVENT_HINT)) {
            OnBroadcast(s, msg->id, wparam);
            return 0;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
