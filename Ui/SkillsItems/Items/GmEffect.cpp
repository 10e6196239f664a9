/*
 * Runs a frame that shows the effects on one agent, or the buffs it maintains, as a sorted grid of
 * icon children. The child id encodes what an icon stands for, so looking up a child tells whether
 * that icon already exists. Server events make the monitor create icons; each icon then follows
 * its own events and reports back with notify code 6 (changed, so the monitor re-sorts it) or 7
 * (nothing left to show, so the monitor destroys it). Game state is read through two replaceable
 * function tables, g_n and g_s. Creating a child can take the parent frame down, so its validity
 * is tested again after such calls.
 */
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "Ui/SkillsItems/Items/GmEffectFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

// Default table for the effect icons. The getters that need the character context give a neutral
// answer without one: no buffs, and a morale of 100, which is the value that shows no icon.
const GmEffectNeighbours kDefaults = {
    [](u32 skill) -> u32 {
        // The range test comes before the table lookup. An unknown skill gets type 0, which
        // GmEffectGroupOfType answers with GM_EFFECT_GROUP_UNSET.
        const ConstSkillRecord* r = skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
        return r ? r->type : 0u;
    },
    [](u32 agent, u32* cursor) { return ChCliGetContext() ? BuffTargetNext(agent, cursor) : nullptr; },
    [](u32 agent, u32* cursor) { return ChCliGetContext() ? BuffSourceNext(agent, cursor) : nullptr; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetMorale(agent) : 100u; },
    TimeGetMs,
    AvAgentIsLive,
    AvSelectAgent,
    [] { return false; },  // the game view installs its modifier key
    [](u32) {},            // and its help guide
    PrGetFlag,
    [] { return ChCliGetContext() != nullptr; },
    [](AgentId agent, u32 skill) { ChCliRequest38(agent, skill); },
    [](u32 kind, AgentId agent) { ChCliSendAnnounce(kind, agent); },
    [](AgentId agent, u32 buff) { ChCliRequest37(agent, buff); },
    [](u32 buff) { ChCliRequest45(buff); },
};
// Not null at any time: GmEffectSetNeighbours puts the defaults back when it is given null, so N()
// can dereference it without a test.
const GmEffectNeighbours* g_n = &kDefaults;

// Default table for the value and map-state icons. Without a mission context the map id is
// CONST_MISSION_COUNT, which the record getter below turns into null, so the two agree on what "no
// map" means.
const GmEffectStateNeighbours kStateDefaults = {
    [](u32 agent) { return ChCliGetContext() ? ChCliGetAgentValue(agent) : 0u; },
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
    // Map ids come from the server: one beyond the table is no map.
    [](u32 map) { return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr; },
    [] { return ChCliGetContext() ? ChCliGetPairA() : 0u; },
    [] { return ChCliGetContext() ? ChCliGetPairB() : 0u; },
    [](u32 map) { return ChCliGetContext() ? ChCliGetMapFlags34(map) : 0u; },
    [] { return ChCliGetContext() ? ChCliGetPlayerAgentId() : AgentId(0); },
    [](AgentId agent) -> const TextWord* { return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr; },
};
const GmEffectStateNeighbours* g_s = &kStateDefaults;

const GmEffectStateNeighbours& S() {
    return *g_s;
}

const GmEffectNeighbours& N() {
    return *g_n;
}

// Asks a frame for its state object. MonitorOf and GmEffectIconStateOf send it, and the frame's
// proc writes its pointer through wparam.
constexpr u32 kMsgObject = FR_MSG_CLASS_FIRST + 63;  // wparam: T** out
constexpr u32 kMapSkill = GM_EFFECT_MAP_SKILL, kAnnounceSkill = 2854;
constexpr u32 kIconStyle = 0x300, kCompactIconStyle = 0x700;
constexpr u32 kMapKind = 4, kValueKind = 6, kMoraleKind = 7, kEffectKind = 8;
// The order matters: class registration fills the image list in this order, and ShowMorale picks
// cell 0 for morale above 100 and cell 1 for morale below it.
constexpr u32 kMoraleFiles[2] = {32745, 32746};

template <typename T>
T* Obj(const FrMessage* msg) {
    // Null before ATTACH has stored the object and after DETACH has cleared the slot, which is why
    // the handlers test the result before using it.
    return msg->instance ? static_cast<T*>(*msg->instance) : nullptr;
}

FrParam CreationParam(FrParam w) {
    // On ATTACH, wparam points at the parameter given to FrFrameCreate. That parameter is here the
    // address of a record on the creator's stack, so a proc has to copy the fields it needs during
    // ATTACH.
    return w ? *reinterpret_cast<const FrParam*>(w) : 0;
}

bool IsIcon(u32 id) {
    return id < GM_EFFECT_NOT_ICON;
}

// ---- Monitor ---------------------------------------------------------------

struct Monitor {
    // State of one monitor, owned by its frame: made in ATTACH and deleted in DETACH.
    FrHandle frame;
    AgentId agent;
    // Largest side an icon may have. GmEffectLayoutFor shrinks it when the frame is narrower.
    float iconSize;
    // Next layer number to give out. It counts up with each new or moved icon, so the latest one
    // holds the highest number.
    u32 layer;
    // GM_EFFECT_PLACE_ bits. They choose the corner the grid starts from and the side on which
    // tips open.
    u32 placement;
};

// Gives null for a frame of another class. The proc is checked first because kMsgObject has its
// meaning only for the procs here, and a different proc might treat the number as something else.
Monitor* MonitorOf(FrHandle frame) {
    Monitor* m = nullptr;
    if (frame && FrFrameHasProc(frame, GmEffectFrameProc))
        FrFrameSend(frame, kMsgObject, FrParam(&m), 0);
    return m;
}

// Finds the sort group from the child id alone. Lower groups come first: the fixed ids give 0, 2
// and 1, maintained buffs give 3, and skills give 4 to 13 by type.
u32 GroupOf(FrHandle icon) {
    const u32 k = FrFrameGetId(icon);
    ASSERT_MSG(k != 0, "GmEffect: icon id 0");
    if (k == 1)
        return 0;
    if (k == 2)
        return 2;
    if (k == GM_EFFECT_MORALE_ID)
        return 1;
    // Must come before the subtraction below, or a buff id would be read as a skill number.
    if (k >= GM_EFFECT_BUFF_FIRST)
        return 3;
    const u32 skill = k - GM_EFFECT_SKILL_FIRST;
    const u32 type = N().skillType(skill);
    const u32 group = GmEffectGroupOfType(type);
    // The icon keeps the unset mark in this case, so the next Activate looks its group up again.
    if (group == GM_EFFECT_GROUP_UNSET)
        LogPrintfA(2,
                   "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: "
                   "%u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                   type, skill);
    return group;
}

// Moves an icon to the end of its sort group. A new icon, or one that really changes place, also
// gets a fresh layer and its floater; one that already stands last in its group is left alone.
void Activate(Monitor* m, FrHandle icon) {
    bool changed = false;
    // CreateIcon marks new icons as unset, so this branch assigns the group on first use and
    // counts the icon as changed even if it needs no move.
    if (FrFrameGetUserData(icon) == GM_EFFECT_GROUP_UNSET) {
        FrFrameSetUserData(icon, GroupOf(icon));
        changed = true;
    }
    const u32 group = FrFrameGetUserData(icon);
    FrHandle stop = 0;
    for (FrHandle c = FrFrameGetRelative(m->frame, 1, 0); c; c = FrFrameGetRelative(m->frame, 5, c))
        if (IsIcon(FrFrameGetId(c)) && FrFrameGetUserData(c) > group) {
            stop = c;
            break;
        }
    // If the next sibling is already the stop, the order is right and no layout is queued.
    if (FrFrameGetRelative(m->frame, 5, icon) != stop) {
        FrFrameMoveSibling(icon, 1, stop);
        FrFrameQueueLayout(m->frame);
        changed = true;
    }
    if (changed) {
        FrFrameSetLayer(icon, i32(m->layer++));
        FrFrameSend(icon, GM_EFFECT_ICON_MSG_FLOATER, 0, 0);
    }
}

// Creates an icon child and puts it in its place. Returns 0 if the icon did not survive creation,
// placement or activation, so callers may use a nonzero result directly. The record is read during
// creation and may live on the caller's stack.
FrHandle CreateIcon(Monitor* m, u32 id, FrMsgProc proc, FrParam record) {
    ASSERT_MSG(!FrFrameGetChild(m->frame, id), "GmEffect: icon id in use");
    const u32 style = FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_COMPACT) ? kCompactIconStyle : kIconStyle;
    const FrHandle icon = FrFrameCreate(m->frame, style, id, proc, record, nullptr);
    if (!FrFrameIsValid(icon))
        return 0;
    FrFrameSetLayer(icon, i32(m->layer++));
    // Sent before Activate so that the tip side is set by the time the icon takes its place.
    FrFrameSend(icon, GM_EFFECT_ICON_MSG_PLACEMENT, m->placement, 0);
    if (!FrFrameIsValid(icon))
        return 0;
    // The unset mark has to be written before Activate, which takes it as the sign of a new icon.
    FrFrameSetUserData(icon, GM_EFFECT_GROUP_UNSET);
    FrFrameMoveSibling(icon, 1, 0);
    Activate(m, icon);
    return FrFrameIsValid(icon) ? icon : 0;
}

// Creation record read by GmEffectIconProc. It requires both fields to be nonzero.
struct IconRecord {
    u32 agent;
    u32 skill;
};
struct UpkeepRecord {
    u32 agent;
    const BuffSource* buff;
};

// Makes sure there is an icon for the effect's skill. Effects of the same skill share one icon: a
// second one creates nothing here, because the existing icon takes it from the ADDED event itself.
void AddEffect(Monitor* m, const BuffTarget* r) {
    if (!r)
        return;
    // Skill ids come from the server: beyond the table there is no icon.
    if (r->skill == 0 || r->skill > GM_EFFECT_LAST_SKILL) {
        LogPrintfA(2, "GmEffect: effect of skill %u ignored", r->skill);
        return;
    }
    if (r->skill != kMapSkill) {
        const u32 id = r->skill + GM_EFFECT_SKILL_FIRST;
        if (!FrFrameGetChild(m->frame, id)) {
            const IconRecord rec{m->agent, r->skill};
            // The new icon starts without instances, so its first one is handed over here. The
            // icon is already subscribed to ADDED by then and drops a repeat by buff id.
            if (const FrHandle icon = CreateIcon(m, id, GmEffectIconProc, FrParam(&rec)))
                FrFrameSend(icon, GM_EFFECT_ICON_MSG_ADD, FrParam(r), 0);
            if (!FrFrameIsValid(m->frame))
                return;
        }
    } else if (!FrFrameGetChild(m->frame, GM_EFFECT_MAP_ID)) {
        const u32 rec[1] = {m->agent};
        CreateIcon(m, GM_EFFECT_MAP_ID, GmEffectMapIconProc, FrParam(rec));
        if (!FrFrameIsValid(m->frame))
            return;
    }
    // Reached whether or not an icon had to be made, so a repeated effect is noted again.
    if (N().skillType(r->skill) != 8)
        N().noteSkill(r->skill);
}

// Unlike AddEffect this makes one icon per buff, so the same skill kept up on three targets gives
// three icons.
void AddUpkeep(Monitor* m, const BuffSource* b) {
    if (!b)
        return;
    // The bound on the buff id keeps the child id within 0x1000000 numbers from
    // GM_EFFECT_BUFF_FIRST.
    if (b->buffId > 0xFFFFFF || b->skill == 0 || b->skill > GM_EFFECT_LAST_SKILL) {
        LogPrintfA(2, "GmEffect: maintained buff %u of skill %u ignored", b->buffId, b->skill);
        return;
    }
    const u32 id = b->buffId + GM_EFFECT_BUFF_FIRST;
    // CreateIcon asserts that the id is free, so a repeated buff has to be turned away first.
    if (FrFrameGetChild(m->frame, id)) {
        LogPrintfA(2, "GmEffect: maintained buff %u twice ignored", b->buffId);
        return;
    }
    const UpkeepRecord rec{m->agent, b};
    CreateIcon(m, id, GmEffectUpkeepIconProc, FrParam(&rec));
}

// Adds the icon once the value is nonzero. Removal is not done here: the icon sends code 7 when
// the value falls to zero.
void EnsureValue(Monitor* m) {
    if (S().agentValue(m->agent) != 0 && !FrFrameGetChild(m->frame, GM_EFFECT_VALUE_ID)) {
        const u32 rec[1] = {m->agent};
        CreateIcon(m, GM_EFFECT_VALUE_ID, GmEffectValueIconProc, FrParam(rec));
    }
}

// Same scheme as EnsureValue, with 100 as the neutral value that needs no icon.
void EnsureMorale(Monitor* m) {
    if (N().morale(m->agent) != 100 && !FrFrameGetChild(m->frame, GM_EFFECT_MORALE_ID)) {
        const u32 rec[1] = {m->agent};
        CreateIcon(m, GM_EFFECT_MORALE_ID, GmEffectMoraleIconProc, FrParam(rec));
    }
}

// Switches the monitor to another agent by dropping its children and building them again from the
// current buff lists. Agent 0 leaves it empty, and the present agent changes nothing.
void SetAgent(Monitor* m, AgentId a) {
    if (a == m->agent)
        return;
    m->agent = a;
    FrFrameDestroyChildren(m->frame);
    if (!a)
        return;
    // The handle is copied out because m is deleted together with its frame. The tests below must
    // be able to ask about the frame without reading m.
    const FrHandle f = m->frame;
    u32 cursor = 0;
    // The style decides what the monitor lists: buffs the agent keeps on others, or effects the
    // agent is under. Value and morale icons belong to the second kind only.
    if (FrFrameTestStyle(f, GM_EFFECT_STYLE_MAINTAINED)) {
        while (const BuffSource* b = N().nextSource(a, &cursor)) {
            AddUpkeep(m, b);
            if (!FrFrameIsValid(f))
                return;
        }
        return;
    }
    EnsureValue(m);
    if (!FrFrameIsValid(f))
        return;
    EnsureMorale(m);
    if (!FrFrameIsValid(f))
        return;
    while (const BuffTarget* r = N().nextTarget(a, &cursor)) {
        AddEffect(m, r);
        if (!FrFrameIsValid(f))
            return;
    }
}

// Gives each icon its square in sibling order, which Activate keeps sorted by group.
void Layout(Monitor* m, float w, float h) {
    const GmEffectLayout l = GmEffectLayoutFor(w, h, m->iconSize);
    u32 index = 0;
    for (FrHandle c = FrFrameGetRelative(m->frame, 1, 0); c; c = FrFrameGetRelative(m->frame, 5, c)) {
        if (!IsIcon(FrFrameGetId(c)))
            continue;
        // The index advances for icons alone, so other children leave no gap in the grid.
        FrFrameSetRect(c, GmEffectIconAt(l, w, h, m->placement, index++), {l.side, l.side});
    }
}

u32 IconCount(FrHandle frame) {
    u32 n = 0;
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c; c = FrFrameGetRelative(frame, 5, c))
        n += IsIcon(FrFrameGetId(c));
    return n;
}

// Works out which part of the screen the monitor is in and passes changes on to the icons, whose
// tips open accordingly.
void Placed(Monitor* m, const FrPlaceRecord* p) {
    // The monitor's parent (the game view) covers the screen.
    u32 flags = 0;
    // Compares centres: a monitor 52 wide at x 1800 in a parent 1920 wide has its centre at 1826,
    // past 960, so it counts as right.
    if (p->x + p->width / 2 >= p->parentWidth / 2)
        flags |= GM_EFFECT_PLACE_RIGHT;
    // Interface y grows upward, so a centre below half the parent's height is the lower part of
    // the screen.
    if (p->y + p->height / 2 < p->parentHeight / 2)
        flags |= GM_EFFECT_PLACE_LOWER;
    if (p->height > p->width)
        flags |= GM_EFFECT_PLACE_TALL;
    // Moving within the same quarter and shape changes nothing for the icons, so no messages or
    // layout are caused.
    if (flags == m->placement)
        return;
    m->placement = flags;
    for (FrHandle c = FrFrameGetRelative(m->frame, 1, 0); c; c = FrFrameGetRelative(m->frame, 5, c))
        if (IsIcon(FrFrameGetId(c)))
            FrFrameSend(c, GM_EFFECT_ICON_MSG_PLACEMENT, flags, 0);
    FrFrameQueueLayout(m->frame);
}

void SetPlacement(FrHandle icon, u32 flags) {
    u32 anchor = 0, align = 0;
    GmEffectTipPlacement(flags, &anchor, &align);
    FrFrameSetTipPlacement(icon, anchor, align, {0, 0});
}

bool TipsOff() {
    return N().prefFlag(GM_EFFECT_PREF_NO_TIPS) != 0;
}

// ---- Timed effect icon ------------------------------------------------------

struct Instance {
    // One running buff of the icon's skill. The buff id identifies it in refresh and removal
    // events.
    u32 buff, source, level;
};

struct Icon {
    FrHandle frame;
    AgentId agent;
    u32 skill;
    // AddInstance inserts by ascending level, and TipLevel and IconClick start from the back.
    std::vector<Instance> instances;
    i32 tipLevel;
    // All in seconds. total is the span being counted down, elapsed the time since it started, and
    // longest the largest span so far. blinkStart and nextBlink are points on the same scale as
    // elapsed.
    float longest, elapsed, total, blinkStart, nextBlink;
    // True while the frame is subscribed to ticks, so that SetDuration does not subscribe twice.
    bool ticking;
};

FrHandle ImageOf(const Icon* i) {
    return FrFrameGetChild(i->frame, GM_EFFECT_ICON_CHILD);
}

// Sets the skill tip for the current level, or clears it when tips are turned off. Called again
// whenever the level or the preference changes.
void IconTip(Icon* i) {
    if (TipsOff()) {
        FrFrameClearTip(i->frame);
        return;
    }
    const GmTipSkillBlock b{i->skill, 0, 2, 0, u32(i->tipLevel)};
    FrFrameSetTip(i->frame, 0, GmTipSkillProc, &b, sizeof b);
}

// Takes the level from the last instance and rebuilds the tip only if it differs. Without
// instances the level is 0.
void TipLevel(Icon* i) {
    i32 level = i->instances.empty() ? 0 : i32(i->instances.back().level);
    // Levels from 100 up are shown less 100, so 112 appears as 12.
    if (level >= 100)
        level -= 100;
    if (level != i->tipLevel) {
        i->tipLevel = level;
        IconTip(i);
    }
}

// Server floats: NaN, endless or negative durations are untimed.
float Duration(float t) {
    // Zero stands for "no timer": AddInstance tests for a positive result and otherwise leaves the
    // countdown as it is.
    return std::isfinite(t) && t > 0 ? t : 0.0f;
}

// Restarts the countdown only if t outlasts what remains, so with several instances the icon
// follows the one that ends last. With total 10 and elapsed 4, a t of 5 is ignored, while a t of 8
// starts a new span of 8.
void SetDuration(Icon* i, float t) {
    if (i->total - i->elapsed >= t)
        return;
    i->longest = std::max(i->longest, t);
    i->elapsed = 0;
    i->total = t;
    const FrHandle image = ImageOf(i);
    // The image may be dimmed from blinking or from an expired span, so a restart brings it back
    // to full.
    if (image)
        FrFrameSetAlpha(image, 1.0f);
    // Blinking covers the last fifth, held between 2 and 4 seconds: a span of 30 starts blinking
    // at 26, one of 15 at 12, one of 5 at 3. For spans under 2 seconds the start is held at 0, so
    // they blink throughout.
    i->blinkStart = std::max(0.0f, t - std::clamp(t * 0.2f, 2.0f, 4.0f));
    i->nextBlink = i->blinkStart;
    if (image) {
        const GmCtlSkTimes times{t, i->longest};
        FrFrameSend(image, GM_SKIMG_MSG_DURATION, FrParam(&times), 0);
    }
    if (!i->ticking && FrFrameIsValid(i->frame)) {
        FrFrameSubscribe(i->frame, FR_MSG_TICK);
        i->ticking = true;
    }
}

// Adds one buff to the icon, extends the countdown if this buff ends later, and tells the monitor,
// which moves the icon to the end of its group.
void AddInstance(Icon* i, const BuffTarget* r) {
    const Instance in{r->buffId, r->source, r->parameter};
    const auto at = std::find_if(i->instances.begin(), i->instances.end(),
                                 [&](const Instance& x) { return x.level >= in.level; });
    // Goes in front of the first entry with an equal or higher level: a new 5 among 3 and 7 gives
    // 3, 5, 7.
    i->instances.insert(at, in);
    if (const float d = Duration(r->duration); d > 0) {
        // An effect may have begun before the icon was made, so its age is taken off: a 20 second
        // effect that started 5000 ms ago has 15 left.
        const float remaining = d - float(N().nowMs() - r->startTime) * 0.001f;
        // An effect whose time has already run out does not touch the timer but stays listed until
        // its REMOVED event.
        if (remaining > 0)
            SetDuration(i, remaining);
    }
    TipLevel(i);
    FrFrameNotifyParent(i->frame, 6, 0, 0);
}

// Advances the countdown by dt seconds, blinks the image near the end and stops ticking once the
// span is over.
void IconTick(Icon* i, float dt) {
    // A bad time step counts as zero. A single NaN added to elapsed would make the comparisons
    // below false from then on.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    i->elapsed += dt;
    const FrHandle image = ImageOf(i);
    if (i->elapsed > i->total) {
        // Running out only dims the image. The icon itself goes when the last instance is removed
        // by an event.
        if (image)
            FrFrameSetAlpha(image, GM_EFFECT_DIM);
        FrFrameUnsubscribe(i->frame, FR_MSG_TICK);
        i->ticking = false;
    } else if (i->elapsed > i->nextBlink) {
        // Flips between full and dim by looking at the present alpha, so no separate blink state
        // is kept.
        if (image)
            FrFrameSetAlpha(image, FrFrameGetAlpha(image) <= GM_EFFECT_DIM ? 1.0f : GM_EFFECT_DIM);
        // The step is an eighth of the blinking time, held within limits: 2 seconds give 0.25,
        // while 4 seconds give 0.5, cut to 0.333.
        i->nextBlink = i->elapsed + std::clamp((i->total - i->blinkStart) * 0.125f, 0.0625f, 0.333f);
    }
}

// A click selects the source of an effect, and with the modifier key held it also announces the
// effect.
void IconClick(Icon* i, const FrMouseMsg* mouse) {
    for (auto it = i->instances.rbegin(); it != i->instances.rend(); ++it)
        if (it->source && N().live(it->source)) {
            // The first word tells a double click (7) from a single one (6), the second names the
            // agent to select.
            const u32 w[2] = {mouse->doubleClick ? 7u : 6u, it->source};
            FrMsgBroadcast(GM_EFFECT_EVENT_SELECT, FrParam(w), 0);
            break;
        }
    if (!N().modifierDown())
        return;
    // This one skill is announced by kind and agent alone; the others also pass their skill
    // number.
    if (i->skill == kAnnounceSkill)
        N().announce(kEffectKind, i->agent);
    else
        N().announceEffect(i->agent, i->skill);
}

// ---- Maintained-buff icon ---------------------------------------------------

struct Upkeep {
    // State of a maintained-buff icon. The fields are copied from the buff entry in ATTACH, so the
    // entry itself is not needed afterwards.
    FrHandle frame;
    AgentId agent;
    u32 skill, value, buff, target;
};

// ---- Morale icon ------------------------------------------------------------

HFrameImageList g_moraleList = nullptr;

struct Morale {
    FrHandle frame;
    AgentId agent;
};

// Refreshes picture and number from the current morale. With notify set it also reports to the
// monitor: 7 at the neutral 100, 6 otherwise. ATTACH passes false, as the icon is still being
// created and CreateIcon activates it afterwards.
void ShowMorale(Morale* m, bool notify) {
    const u32 morale = N().morale(m->agent);
    if (morale == 100) {
        if (notify)
            FrFrameNotifyParent(m->frame, 7, 0, 0);
        return;
    }
    if (const FrHandle image = FrFrameGetChild(m->frame, 1))
        FrFrameSend(image, CTL_IMAGELIST_MSG_SET_INDEX, morale < 100 ? 1 : 0, 0);
    if (const FrHandle text = FrFrameGetChild(m->frame, 2)) {
        const std::u16string t = GmEffectMoraleText(morale);
        // The string is a local, so the text pointer is valid only for the length of this call.
        FrFrameSend(text, CTL_TEXT_MSG_SET_PLAIN, FrParam(t.c_str()), 0);
    }
    if (notify && FrFrameIsValid(m->frame))
        FrFrameNotifyParent(m->frame, 6, 0, 0);
}

bool ModifierClick(FrParam wparam) {
    const auto* mouse = reinterpret_cast<const FrMouseMsg*>(wparam);
    return mouse && mouse->button == 0 && N().modifierDown();
}

// True for the messages addressed to the class and not to one frame. Procs without shared images
// answer these with 0 before they look for an instance.
u32 ClassLevel(const FrMessage* msg) {
    return msg->id >= FR_MSG_CLASS_QUERY && msg->id <= FR_MSG_CLASS_UNREGISTER;
}

// ---- Floater ------------------------------------------------------------------

struct FloaterSpec {
    // image and floater are child ids inside the icon. layer is the floater's own layer, chosen
    // above the layers the icon gives its other children: 2 over a text on 1, and 3 over the map
    // icon's bar on 2.
    u32 image, floater, layer;
    bool skill;  // the image is a skill icon, else an image-list cell
};
constexpr FloaterSpec kTimedFloater{GM_EFFECT_ICON_CHILD, 1, 1, true};
constexpr FloaterSpec kUpkeepFloater{1, 0, 1, true};
constexpr FloaterSpec kMapFloater{1, 0, 3, false};
constexpr FloaterSpec kStateFloater{1, 0, 2, false};

// The picture the floater zooms: the skill's own icon texture (the icon's
// model carries its frame and badges), or the image list's cell.
HGrMaterial FloaterPicture(FrHandle image, bool skill, float rect[4]) {
    // A skill picture leaves rect as the caller set it, which is the full 0 to 1 square.
    if (skill) {
        const u32 file = GmCtlSkImageIconFile(image);
        if (!file)
            return nullptr;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return FrModelMaterial(name, 7, 0);
    }
    HFrameImageList list = nullptr;
    i32 index = -1;
    // Fills in a list handle that has to be closed again, which happens below whether or not a
    // cell was found. The returned material belongs to the caller.
    CtlImageListGetImage(image, &list, &index);
    HGrMaterial m = nullptr;
    if (list && index >= 0) {
        FrSize size{};
        FrPoint origin{};
        m = FrImageListGetImage(list, u32(index), &size, &origin);
        // Narrows the rectangle to the one cell, given as left, top, right and bottom.
        rect[0] = origin.x;
        rect[1] = origin.y;
        rect[2] = origin.x + size.width;
        rect[3] = origin.y + size.height;
    }
    HandleCloseSafe(list);
    return m;
}

void EnableChildren(FrHandle icon, std::initializer_list<u32> ids, bool on) {
    for (u32 id : ids)
        if (const FrHandle c = FrFrameGetChild(icon, id))
            FrFrameEnable(c, on);
}

// Starts the zooming copy of the icon's picture and disables the picture until FloaterDone enables
// it again. Does nothing if a floater is already there or no picture can be had.
void PlayFloater(FrHandle icon, const FloaterSpec& sp, std::initializer_list<u32> alsoDisabled = {}) {
    if (FrFrameGetChild(icon, sp.floater))
        return;
    const FrHandle image = FrFrameGetChild(icon, sp.image);
    if (!image)
        return;
    float rect[4] = {0, 0, 1, 1};
    HGrMaterial m = FloaterPicture(image, sp.skill, rect);
    if (!m)
        return;
    // Bit 0x400 is the difference between the compact icon style 0x700 and the normal 0x300, so
    // this passes on whether the icon is compact.
    const FrHandle f = GmEffectFloaterCreateOver(icon, sp.floater, FrFrameTestStyle(icon, 0x400) != 0, m, rect);
    // Closed before the checks below, so the early return does not leak the material.
    HandleCloseSafe(m);
    if (!FrFrameIsValid(icon) || !f || !FrFrameIsValid(f))
        return;
    FrFrameSetLayer(f, i32(sp.layer));
    FrFrameEnable(image, 0);
    EnableChildren(icon, alsoDisabled, false);
}

// True when the notification was the floater's end; the floater is gone then.
bool FloaterDone(FrHandle icon, const FloaterSpec& sp, FrParam wparam) {
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
    // Id, code and proc must all match, since the small child ids are shared with other kinds of
    // children and the notification may come from one of those.
    if (!n || n->senderId != sp.floater || n->code != GM_FLOATER_FINISHED ||
        !FrFrameHasProc(n->sender, GmEffectFloaterProc))
        return false;
    // Only the picture is enabled again. An icon that had other children disabled, such as the map
    // icon, must restore them itself.
    if (const FrHandle image = FrFrameGetChild(icon, sp.image))
        FrFrameEnable(image, 1);
    FrFrameDestroy(n->sender);
    return true;
}

bool FloaterPlaying(FrHandle icon, const FloaterSpec& sp) {
    const FrHandle f = FrFrameGetChild(icon, sp.floater);
    return f && FrFrameHasProc(f, GmEffectFloaterProc);
}

// ---- Value, morale and map-state icons -----------------------------------------

enum TipKind : u32 { kTipValue, kTipMorale, kTipMap };
struct StateTipBlock {
    u32 kind;
    u32 agent;
};

// The tip factory takes no arguments, so StateTipProc leaves the block here just before UiTipProc2
// gets the factory. StateTipText copies it, so a later tip may overwrite it.
StateTipBlock g_tipBlock;

class StateTipText : public UiTipTextProvider {
public:
    explicit StateTipText(StateTipBlock b) : m_b(b) {}
    // Builds the text from the current game state each time it is asked, so a tip shows the value
    // of the moment and not that of its creation.
    const TextWord* GetText() override {
        switch (m_b.kind) {
        case kTipValue: return GmEffectValueTip(m_b.agent);
        case kTipMorale: return GmEffectMoraleTip(m_b.agent);
        default: return GmEffectMapTip();
        }
    }
    // Nonzero when the event concerns this tip. Value and morale events carry the agent in their
    // first word and are filtered by it; the map events have no such filter.
    u32 OnMessage(const FrMessage* msg, FrParam wparam, FrParam) override {
        const u32* w = reinterpret_cast<const u32*>(wparam);
        switch (m_b.kind) {
        case kTipValue: return msg->id == GM_EFFECT_EVENT_VALUE && w && w[0] == m_b.agent;
        case kTipMorale: return msg->id == GM_EFFECT_EVENT_MORALE && w && w[0] == m_b.agent;
        default: return msg->id == GM_EFFECT_EVENT_COUNTERS || msg->id == GM_EFFECT_EVENT_MAP_BIT;
        }
    }
    // Has to name the same events that OnMessage tests for, or a case there would never be
    // reached.
    void GetSubscriptions(TArray<u32>* ids) override {
        switch (m_b.kind) {
        case kTipValue: ids->Push(GM_EFFECT_EVENT_VALUE); break;
        case kTipMorale: ids->Push(GM_EFFECT_EVENT_MORALE); break;
        default:
            ids->Push(GM_EFFECT_EVENT_COUNTERS);
            ids->Push(GM_EFFECT_EVENT_MAP_BIT);
            break;
        }
    }

private:
    StateTipBlock m_b;
};

UiTipTextProvider* NewStateTip() {
    return new StateTipText(g_tipBlock);
}

// Adapts the general tip proc: on ATTACH it takes the block out of wparam and passes a pointer to
// the factory in its place. Other messages go through unchanged.
u32 StateTipProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH) {
        const auto* b = wparam ? reinterpret_cast<const StateTipBlock*>(*reinterpret_cast<const FrParam*>(wparam))
                               : nullptr;
        ASSERT_MSG(b, "GmEffect: tooltip without its block");
        g_tipBlock = *b;
        const FrParam factory = FrParam(&NewStateTip);
        return UiTipProc2(msg, FrParam(&factory), lparam);
    }
    return UiTipProc2(msg, wparam, lparam);
}

void StateTip(FrHandle icon, u32 kind, AgentId agent) {
    if (TipsOff()) {
        FrFrameClearTip(icon);
        return;
    }
    const StateTipBlock b{kind, agent};
    FrFrameSetTip(icon, UI_TIP_NARROW, StateTipProc, &b, sizeof b);
}

// Shared by the value and the map-state icon. For the map icon the agent serves for the
// announcement and the tip block, not for the state shown.
struct StateIcon {
    FrHandle frame;
    AgentId agent;
};

HFrameImageList g_valueList = nullptr, g_mapList = nullptr;

// Children 1 (the picture) and 2 (the number) of the value and morale icons.
void ImageAndText(FrHandle f, HFrameImageList list) {
    // Starts on cell 0. The caller picks another cell afterwards where the list has more than one.
    const CtlImageRef ref{list, 0};
    const FrHandle image = FrFrameCreate(f, 0x80, 1, CtlImageListProc, FrParam(&ref), nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (image && FrFrameIsValid(image))
        FrFrameSetLayer(image, 0);
    const FrHandle text = FrFrameCreate(f, 0x25080, 2, CtlTextProc, 0, nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (text && FrFrameIsValid(text))
        FrFrameSetLayer(text, 1);
}

// Counterpart of ShowMorale with zero as the value that ends the icon. ATTACH calls it with notify
// false for the same reason.
void ShowValue(StateIcon* v, bool notify) {
    const u32 value = S().agentValue(v->agent);
    if (value == 0) {
        if (notify)
            FrFrameNotifyParent(v->frame, 7, 0, 0);
        return;
    }
    if (const FrHandle text = FrFrameGetChild(v->frame, 2))
        CtlTextSetText(text, TextEncodeIdArgs(GM_EFFECT_NUMBER_TEXT, {TextArgNum(1, value)}));
    if (notify && FrFrameIsValid(v->frame))
        FrFrameNotifyParent(v->frame, 6, 0, 0);
}

// The text and bar show only while the counters ask for them and no
// floater plays over the icon.
void MapParts(FrHandle icon, const GmEffectMapState& st) {
    // The map floater covers bar and text as well, so both stay disabled while it plays, whatever
    // the counters say.
    const bool floater = FloaterPlaying(icon, kMapFloater);
    if (const FrHandle text = FrFrameGetChild(icon, 3))
        FrFrameEnable(text, st.textShown && !floater);
    if (const FrHandle bar = FrFrameGetChild(icon, 2))
        FrFrameEnable(bar, st.barShown && !floater);
}

// Gathers the live inputs for GmEffectMapStateOf. With no map record the flags are not asked for,
// and the two bits count as not set.
GmEffectMapState CurrentMapState() {
    const u32 map = S().mapId();
    const ConstMissionRecord* r = S().mapRecord(map);
    // Both low bits must be set and no other, as the whole word is compared with 3.
    const bool bits = r && S().mapFlags34(map) == 3;
    return GmEffectMapStateOf(r, bits, S().counter1(), S().counter2());
}

void ShowMapState(FrHandle icon) {
    const GmEffectMapState st = CurrentMapState();
    if (const FrHandle image = FrFrameGetChild(icon, 1))
        FrFrameSend(image, CTL_IMAGELIST_MSG_SET_INDEX, st.image, 0);
    if (const FrHandle text = FrFrameGetChild(icon, 3); text && st.textShown)
        CtlTextSetText(text, TextEncodeIdArgs(GM_EFFECT_NUMBER_TEXT, {TextArgNum(1, S().counter1())}));
    if (const FrHandle bar = FrFrameGetChild(icon, 2)) {
        u32 before = 0;
        // The old position is read before it is replaced, since UI_PROGRESS_MSG_74 is sent only
        // when the bar rises: from 40 to 55 it is sent, from 55 to 40 it is not.
        FrFrameSend(bar, CTL_PROGRESS_MSG_GET_POS, 0, FrParam(&before));
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_MAX, st.barMax, 0);
        FrFrameSend(bar, CTL_PROGRESS_MSG_SET_POS, st.barValue, 0);
        if (before < st.barValue)
            FrFrameSend(bar, UI_PROGRESS_MSG_74, 0, 0);
        FrFrameSend(bar, UI_PROGRESS_MSG_75, st.colour, 0);
    }
    if (FrFrameIsValid(icon))
        MapParts(icon, st);
}

// Places the map icon's children in proportion to its size: the picture over the whole area, the
// bar near the top edge and the number below that edge on the right.
void MapLayout(FrHandle icon, float w, float h) {
    if (const FrHandle image = FrFrameGetChild(icon, 1))
        FrFrameSetRect(image, {0, 0}, {w, h});
    // Interface y grows upward: a top offset is taken from the upper edge.
    if (const FrHandle bar = FrFrameGetChild(icon, 2)) {
        FrSize m{};
        FrFrameMeasure(&m, bar, {w, h});
        const float p = FrGetPixelSize();
        // Four percent of the height, rounded down to whole pixels: at height 64 and pixel size 1,
        // 2.56 becomes 2. A pixel size of zero gives no offset and avoids the division.
        const float top = p > 0 ? std::floor(0.04f * h / p) * p : 0.0f;
        // The bar takes 85 percent of the width with 7.5 percent free on each side.
        FrFrameSetRect(bar, {0.075f * w, h - top - m.height}, {0.85f * w, m.height});
    }
    if (const FrHandle text = FrFrameGetChild(icon, 3)) {
        FrSize m{};
        FrFrameMeasure(&m, text, {w, h});
        // Subtracting the measured width fixes the right edge at 89 percent, so longer numbers
        // grow to the left.
        FrFrameSetRect(text, {0.89f * w - m.width, h - 0.125f * h - m.height}, m);
    }
}

// Creates picture (1), bar (2) and number (3). ShowMapState, MapParts and MapLayout find them by
// these ids and skip one that is absent.
void MakeMapChildren(FrHandle f) {
    const CtlImageRef ref{g_mapList, 0};
    const FrHandle image = FrFrameCreate(f, 0x100, 1, CtlImageListProc, FrParam(&ref), nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (image && FrFrameIsValid(image))
        FrFrameSetLayer(image, 0);
    const FrHandle bar = FrFrameCreate(f, 0x100, 2, UiCtlProgressThinProc, 0, nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (bar && FrFrameIsValid(bar)) {
        FrFrameSetLayer(bar, 2);
        FrFrameSetMouseMask(bar, 0, ~0u);
    }
    const FrHandle text = FrFrameCreate(f, 0x100, 3, CtlTextProc, 0, nullptr);
    if (!FrFrameIsValid(f))
        return;
    if (text && FrFrameIsValid(text)) {
        FrFrameSetLayer(text, 1);
        FrFrameSetMouseMask(text, 0, ~0u);
        const u32 white = 0xFFFFFFFF;
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&white), 0);
        FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 8, 0);
    }
}

// Encodes a text with an optional number and an optional agent name. Without a known name the
// argument is left out, since a null name cannot be encoded.
const TextWord* NameArgText(TextId id, const TextWord* name, bool withValue, u32 value) {
    if (withValue)
        return name ? TextEncodeIdArgs(id, {TextArgNum(1, value), TextArgCoded(TEXT_ARG_CODED_FIRST, name)})
                    : TextEncodeIdArgs(id, {TextArgNum(1, value)});
    return name ? TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)}) : TextEncodeId(id);
}

}  // namespace

const GmEffectNeighbours* GmEffectDefaultNeighbours() {
    return &kDefaults;
}

void GmEffectSetNeighbours(const GmEffectNeighbours* n) {
    // The pointer is kept, not the table's contents, so the caller's table must stay alive while
    // it is in use. Null brings back the defaults.
    g_n = n ? n : &kDefaults;
}

const GmEffectNeighbours* GmEffectNeighboursInUse() {
    return g_n;
}

// Maps a skill type to its sort group. The groups start at 4 because GroupOf uses 0 to 3 for other
// icons. Types 1 to 29 without a case of their own share 13, so type 7 gives 13, while 0 and 30
// give the unset mark.
u32 GmEffectGroupOfType(u32 type) {
    switch (type) {
    case 8: return 4;
    case 4: return 5;
    case 22: return 6;
    case 5: return 7;
    case 10: return 8;
    case 3: return 9;
    case 19: return 10;
    case 12: return 11;
    case 6: return 12;
    default: return type >= 1 && type <= 29 ? 13 : GM_EFFECT_GROUP_UNSET;
    }
}

// Turns placement bits into tip anchor and alignment, with 2 and 4 as the horizontal and 1 and 8
// as the vertical bits. The vertical bits of the two are always opposite; the horizontal ones are
// opposite only for a tall monitor. Right and lower gives 10 and 3 when wide, 10 and 5 when tall.
void GmEffectTipPlacement(u32 f, u32* anchor, u32* align) {
    const bool right = f & GM_EFFECT_PLACE_RIGHT, lower = f & GM_EFFECT_PLACE_LOWER;
    if (f & GM_EFFECT_PLACE_TALL) {
        *anchor = right ? 2 : 4;
        *align = right ? 4 : 2;
    } else {
        *anchor = *align = right ? 2 : 4;
    }
    *anchor |= lower ? 8 : 1;
    *align |= lower ? 1 : 8;
}

// Works out icon side, icons per line, number of lines and direction. A frame of 200 by 52 with
// size 52 gives side 52, three icons per line and one horizontal line.
GmEffectLayout GmEffectLayoutFor(float w, float h, float iconSize) {
    // The lower limit of 1 keeps the divisions below defined when the frame has no size yet.
    const float e = std::max(1.0f, std::min({w, h, iconSize}));
    const bool vertical = h > w;
    const float along = vertical ? h : w, across = vertical ? w : h;
    return {e, u32(std::max(0.0f, std::floor(along / e))), u32(std::max(0.0f, std::floor(across / e))), vertical};
}

// Returns the lower-left corner of one icon. The grid starts in the corner named by the flags and
// runs away from it. In a frame of 156 by 104 with side 52 and no flags, index 4 is the second
// icon of the second line, at (52, 0).
FrPoint GmEffectIconAt(const GmEffectLayout& l, float w, float h, u32 flags, u32 index) {
    const float e = l.side;
    const float x0 = flags & GM_EFFECT_PLACE_RIGHT ? w - e : 0, dx = flags & GM_EFFECT_PLACE_RIGHT ? -e : e;
    const float y0 = flags & GM_EFFECT_PLACE_LOWER ? 0 : h - e, dy = flags & GM_EFFECT_PLACE_LOWER ? e : -e;
    u32 along = index, line = 0;
    // With a single line the index is not wrapped, so surplus icons carry on along that line past
    // the frame's end. The second test also keeps the modulo from dividing by zero.
    if (l.lines > 1 && l.perLine > 0) {
        along = index % l.perLine;
        line = index / l.perLine;
    }
    if (l.vertical)
        return {x0 + float(line) * dx, y0 + float(along) * dy};
    return {x0 + float(along) * dx, y0 + float(line) * dy};
}

// Computes the size wanted for n icons, filling the short side first. Offered 200 by 110 with size
// 52 and five icons, two fit across, which needs three columns: 156 by 104.
FrSize GmEffectMeasure(float w, float h, float iconSize, u32 n) {
    const float e = std::max(1.0f, std::min({w, h, iconSize}));
    const bool wide = h <= w;
    const float longExtent = wide ? w : h, shortExtent = wide ? h : w;
    const u32 a = u32(std::max(0.0f, std::floor(longExtent / e)));
    const u32 c = u32(std::max(0.0f, std::floor(shortExtent / e)));
    const float shortSide = float(std::min(c, n)) * e;
    // Rounds up, so a started column counts in full. If no more than one icon fits along the long
    // side, the extent is a single icon.
    const float longSide = a > 1 && c > 0 ? float((n + c - 1) / c) * e : e;
    return wide ? FrSize{longSide, shortSide} : FrSize{shortSide, longSide};
}

std::u16string GmEffectMoraleText(u32 morale) {
    char s[24];
    // Shows the distance from 100 with its sign: 85 becomes -15% and 110 becomes +10%.
    std::snprintf(s, sizeof s, "%+i%%", i32(morale) - 100);
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

// Message handler of the monitor. It routes size and placement to the layout, the AGENT message to
// a rebuild, and server events to the functions that add icons.
u32 GmEffectFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (ClassLevel(msg))
        return 0;
    Monitor* m = Obj<Monitor>(msg);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        *msg->instance = new Monitor{f, 0, 52.0f, 0, 0};
        FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
        // Subscribes to the events of both kinds of monitor. The style test in each handler
        // decides which of them has an effect.
        for (u32 id : {u32(GM_EFFECT_EVENT_VALUE), u32(GM_EFFECT_EVENT_MORALE), u32(GM_EFFECT_EVENT_ADDED),
                       u32(GM_EFFECT_EVENT_SOURCE_ADDED)})
            FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        // Clearing the slot after the delete makes Obj give null for anything that still arrives.
        delete m;
        *msg->instance = nullptr;
        break;
    case kMsgObject:
        if (wparam)
            *reinterpret_cast<Monitor**>(wparam) = m;
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
            m && n && IsIcon(n->senderId) && FrFrameIsValid(n->sender)) {
            if (n->code == 6)
                Activate(m, n->sender);
            else if (n->code == 7)
                FrFrameDestroy(n->sender);
        }
        return 0;
    case FR_MSG_PLACED:
        if (m && wparam)
            Placed(m, reinterpret_cast<const FrPlaceRecord*>(wparam));
        break;
    case FR_MSG_RESIZED:
        if (m && wparam) {
            const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
            Layout(m, s->clientWidth, s->clientHeight);
        }
        break;
    // With the FILL style the monitor takes the whole offer; otherwise it asks for just the room
    // its present icons need.
    case FR_MSG_MEASURE:
        if (const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam); m && r && r->wanted) {
            *r->wanted = FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_FILL)
                             ? FrSize{r->offeredWidth, r->offeredHeight}
                             : GmEffectMeasure(r->offeredWidth, r->offeredHeight, m->iconSize, IconCount(m->frame));
        }
        return 0;
    case GM_EFFECT_MSG_AGENT:
        if (m)
            SetAgent(m, AgentId(wparam));
        return 0;
    case GM_EFFECT_MSG_ICON_SIZE:
        if (m) {
            float size;
            // The size arrives as the bit pattern of a float in wparam, so it is copied bit by bit
            // and not converted as a number.
            const u32 bits = u32(wparam);
            std::memcpy(&size, &bits, sizeof size);
            // NaN, infinite, zero and negative sizes are dropped, and an unchanged size does not
            // queue a layout.
            if (std::isfinite(size) && size > 0 && size != m->iconSize) {
                m->iconSize = size;
                FrFrameQueueLayout(m->frame);
            }
        }
        return 0;
    case GM_EFFECT_EVENT_VALUE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam);
            m && w && m->agent && w[0] == m->agent && !FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_MAINTAINED))
            EnsureValue(m);
        return 0;
    case GM_EFFECT_EVENT_MORALE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam);
            m && w && m->agent && w[0] == m->agent && !FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_MAINTAINED))
            EnsureMorale(m);
        return 0;
    case GM_EFFECT_EVENT_ADDED:
        if (const auto* e = reinterpret_cast<const BuffTargetEvent*>(wparam);
            m && e && m->agent && e->agent == m->agent && !FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_MAINTAINED))
            AddEffect(m, e->entry);
        return 0;
    case GM_EFFECT_EVENT_SOURCE_ADDED:
        if (const auto* e = reinterpret_cast<const BuffSourceEvent*>(wparam);
            m && e && m->agent && e->agent == m->agent && FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_MAINTAINED))
            AddUpkeep(m, e->entry);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message handler of the timed effect icon, which stands for one skill and keeps a list of its
// running instances.
u32 GmEffectIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (ClassLevel(msg))
        return 0;
    Icon* i = Obj<Icon>(msg);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        const auto* rec = reinterpret_cast<const IconRecord*>(CreationParam(wparam));
        ASSERT_MSG(rec && rec->agent && rec->skill, "GmEffect: timed icon record");
        i = new Icon{f, rec->agent, rec->skill, {}, 0, 0, 0, 0, 0, 0, false};
        *msg->instance = i;
        const FrHandle image = FrFrameCreate(f, 0x480, GM_EFFECT_ICON_CHILD, GmCtlSkImageProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return r;
        if (FrFrameIsValid(image)) {
            FrFrameSetMouseMask(image, 0, 0xFFFFFFFFu);
            FrFrameSend(image, GM_SKIMG_MSG_SKILL, i->skill, 0);
        }
        // Sets a first tip for level 0. TipLevel replaces it only if the first instance brings a
        // different level.
        IconTip(i);
        for (u32 id : {u32(GM_EFFECT_EVENT_ADDED), u32(GM_EFFECT_EVENT_REFRESH), u32(GM_EFFECT_EVENT_REMOVED),
                       u32(GM_EFFECT_EVENT_PREFERENCE)})
            FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete i;
        *msg->instance = nullptr;
        break;
    case kMsgObject:
        if (wparam)
            *reinterpret_cast<Icon**>(wparam) = i;
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (const auto* mouse = reinterpret_cast<const FrMouseMsg*>(wparam); i && mouse && mouse->button == 0)
            IconClick(i, mouse);
        return 0;
    case FR_MSG_TICK:
        if (i)
            IconTick(i, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
        return 0;
    case GM_EFFECT_ICON_MSG_FLOATER:
        PlayFloater(msg->frame, kTimedFloater);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (FloaterDone(msg->frame, kTimedFloater, wparam))
            return 0;
        break;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_ICON_MSG_ADD:
        if (i && wparam)
            AddInstance(i, reinterpret_cast<const BuffTarget*>(wparam));
        return 0;
    case GM_EFFECT_EVENT_ADDED:
        // The event goes to each subscribed icon, so agent and skill must both match this one.
        if (const auto* e = reinterpret_cast<const BuffTargetEvent*>(wparam);
            i && e && e->entry && e->agent == i->agent && e->entry->skill == i->skill) {
            // The monitor adds the first instance of a new icon itself.
            const u32 buff = e->entry->buffId;
            // Without this test, an icon created while the event is being delivered could count
            // its first buff twice.
            if (std::none_of(i->instances.begin(), i->instances.end(), [&](const Instance& x) { return x.buff == buff; }))
                AddInstance(i, e->entry);
        }
        return 0;
    case GM_EFFECT_EVENT_REFRESH:
        if (const auto* e = reinterpret_cast<const BuffExtendEvent*>(wparam); i && e) {
            // The event is matched by buff id alone, and icons that do not hold the buff ignore
            // it.
            const auto it = std::find_if(i->instances.begin(), i->instances.end(),
                                         [&](const Instance& x) { return x.buff == e->buffId; });
            if (it == i->instances.end())
                return 0;
            it->level = e->parameter;
            // SetDuration only lengthens, so a refresh that is shorter than the time left does not
            // cut the countdown.
            SetDuration(i, Duration(e->duration));
            TipLevel(i);
            FrFrameNotifyParent(i->frame, 6, 0, 0);
        }
        return 0;
    case GM_EFFECT_EVENT_REMOVED:
        if (i) {
            for (auto it = i->instances.rbegin(); it != i->instances.rend(); ++it)
                if (it->buff == u32(wparam)) {
                    // A reverse iterator's base() points one element further on, so stepping once
                    // before converting yields the element that was found.
                    i->instances.erase(std::next(it).base());
                    TipLevel(i);
                    // The icon stays while other instances of the skill remain. When the last is
                    // gone it asks the monitor to remove it.
                    if (i->instances.empty())
                        FrFrameNotifyParent(i->frame, 7, 0, 0);
                    break;
                }
        }
        return 0;
    case GM_EFFECT_EVENT_PREFERENCE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); i && w && w[0] == GM_EFFECT_PREF_NO_TIPS)
            IconTip(i);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message handler of the maintained-buff icon, which stands for a single buff and ends with it, so
// it keeps no list and no timer.
u32 GmEffectUpkeepIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (ClassLevel(msg))
        return 0;
    Upkeep* u = Obj<Upkeep>(msg);
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        const auto* rec = reinterpret_cast<const UpkeepRecord*>(CreationParam(wparam));
        ASSERT_MSG(rec && rec->buff, "GmEffect: maintained icon record");
        u = new Upkeep{f, rec->agent, rec->buff->skill, rec->buff->parameter, rec->buff->buffId, rec->buff->target};
        *msg->instance = u;
        const FrHandle image = FrFrameCreate(f, 0x80, 1, GmCtlSkImageProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return r;
        if (FrFrameIsValid(image)) {
            FrFrameSetLayer(image, 0);
            FrFrameSetMouseMask(image, 0, 0xFFFFFFFFu);
            FrFrameSend(image, GM_SKIMG_MSG_SKILL, u->skill, 0);
        }
        const GmUpkeepInfoBlock tip{u->buff, u->skill, AgentId(u->target)};
        FrFrameSetTip(f, 0, GmUpkeepInfoProc, &tip, sizeof tip);
        FrFrameSubscribe(f, GM_EFFECT_EVENT_SOURCE_REMOVED);
        return r;
    }
    case FR_MSG_DETACH:
        delete u;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (const auto* mouse = reinterpret_cast<const FrMouseMsg*>(wparam); u && mouse && mouse->button == 0) {
            // A double click asks to drop the buff, provided a character context exists. A single
            // click selects the target if it is live, and announces the buff when the modifier is
            // held.
            if (mouse->doubleClick) {
                if (N().ownRecord())
                    N().dropBuff(u->buff);
            } else if (N().live(u->target)) {
                N().select(u->target);
                if (N().modifierDown())
                    N().announceBuff(u->agent, u->buff);
            }
        }
        return 0;
    case GM_EFFECT_ICON_MSG_FLOATER:
        PlayFloater(msg->frame, kUpkeepFloater);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (FloaterDone(msg->frame, kUpkeepFloater, wparam))
            return 0;
        break;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_SOURCE_REMOVED:
        // The second word of this event is the buff id.
        if (const u32* w = reinterpret_cast<const u32*>(wparam); u && w && w[1] == u->buff)
            FrFrameNotifyParent(u->frame, 7, 0, 0);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message handler of the morale icon. Its class messages build and release one image list that
// icons of this class share, so registration has to come before the first icon.
u32 GmEffectMoraleIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Morale* m = Obj<Morale>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!g_moraleList, "GmEffect: morale images made twice");
        // The frame overlays every icon cell takes.
        if (!UiIconOverlays())
            UiIconOverlaysLoad();
        g_moraleList = UiIconCreateImageList(2, 0);
        // Cells are allocated in the order of kMoraleFiles, and ShowMorale relies on that for its
        // index.
        for (u32 k = 0; k < 2 && g_moraleList; ++k) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kMoraleFiles[k], name);
            UiIconSetTextureCell(g_moraleList, FrImageListAllocIndex(g_moraleList), name);
        }
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(g_moraleList);
        g_moraleList = nullptr;
        return 0;
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        const auto* rec = reinterpret_cast<const u32*>(CreationParam(wparam));
        ASSERT_MSG(rec, "GmEffect: morale icon record");
        m = new Morale{f, rec[0]};
        *msg->instance = m;
        ImageAndText(f, g_moraleList);
        if (!FrFrameIsValid(f))
            return r;
        ShowMorale(m, false);
        StateTip(f, kTipMorale, m->agent);
        // The calls above may have destroyed the frame, so it is tested before each subscription.
        for (u32 id : {u32(GM_EFFECT_EVENT_MORALE), u32(GM_EFFECT_EVENT_PREFERENCE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete m;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (m && ModifierClick(wparam))
            N().announce(kMoraleKind, m->agent);
        return 0;
    case GM_EFFECT_ICON_MSG_FLOATER:
        PlayFloater(msg->frame, kStateFloater);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (FloaterDone(msg->frame, kStateFloater, wparam))
            return 0;
        break;
    case GM_EFFECT_EVENT_PREFERENCE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); m && w && w[0] == GM_EFFECT_PREF_NO_TIPS)
            StateTip(msg->frame, kTipMorale, m->agent);
        return 0;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_MORALE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); m && w && w[0] == m->agent)
            ShowMorale(m, true);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Copies out a timed icon's counters. Returns false and leaves out untouched if the frame is not
// such an icon or has no state yet.
bool GmEffectIconStateOf(FrHandle icon, GmEffectIconState* out) {
    if (!FrFrameIsValid(icon) || !FrFrameHasProc(icon, GmEffectIconProc))
        return false;
    Icon* i = nullptr;
    FrFrameSend(icon, kMsgObject, FrParam(&i), 0);
    if (!i)
        return false;
    *out = {u32(i->instances.size()), i->tipLevel, i->longest, i->elapsed, i->total, i->blinkStart, i->ticking};
    return true;
}

// A frame that is not a monitor gives 0, which is also the value for a wide monitor in the upper
// left.
u32 GmEffectPlacementOf(FrHandle monitor) {
    const Monitor* m = MonitorOf(monitor);
    return m ? m->placement : 0;
}

// ---- Value and map-state icons ------------------------------------------------

GmEffectMapState GmEffectMapStateOf(const ConstMissionRecord* map, bool bothBits, u32 first, u32 second) {
    // Maps with this flag show the counters' meaning in the tip. That comes before the bonus texts
    // in the choice at the end.
    const bool counter = map && (map->flags & 0x10000000u);
    const bool unset = counter && second == 0;
    bool bonus = false, full = false;
    if (map && (map->mapType == 5 || map->mapType == 6)) {
        // Word 1 of the compiled record: the bonus map's sub-kind.
        const u32 sub = map->continent;
        ASSERT_MSG(sub != 1 && sub != 3, "GmEffect: a bonus map of sub-kind 1 or 3");
        bonus = true;
        full = sub == 0;
    }
    GmEffectMapState st{};
    // Cell 0 is used when a counter map has nothing in the second counter, or when a bonus map
    // lacks one of its two bits; otherwise cell 1. The colour below follows the same choice.
    st.image = unset ? 0 : (!bonus || bothBits) ? 1 : 0;
    st.textShown = second != 0;
    // Server counters: their sum is held, not wrapped.
    const u64 sum = u64(first) + second;
    st.barShown = sum != 0;
    st.barMax = u32(std::min<u64>(sum, 0xFFFFFFFFu));
    st.barValue = first;
    st.colour = st.image == 1 ? 0xFFCCAA00u : 0xFFCC0000u;
    if (counter)
        st.tipText = unset ? 64879 : 64880;
    else if (bonus)
        st.tipText = bothBits ? 64875 : full ? 64877 : 64876;
    else
        st.tipText = 64878;
    return st;
}

// Words the tip differently for the player's own agent, which needs no name, and for others, whose
// name is added if it is known.
const TextWord* GmEffectValueTip(AgentId agent) {
    const u32 value = S().agentValue(agent);
    if (agent == S().ownAgent())
        return TextEncodeIdArgs(50499, {TextArgNum(1, value)});
    return NameArgText(50498, S().agentName(agent), true, value);
}

const TextWord* GmEffectMoraleTip(AgentId agent) {
    // Exactly 100 counts with the low texts here. The icon removes itself at that value.
    const bool low = N().morale(agent) <= 100;
    if (agent == S().ownAgent())
        return TextEncodeId(low ? 50503 : 50501);
    return NameArgText(low ? 50502 : 50500, S().agentName(agent), false, 0);
}

const TextWord* GmEffectMapTip() {
    const GmEffectMapState st = CurrentMapState();
    // These two ids are the texts for counter maps, which take the first counter as their
    // argument. The others stand alone.
    if (st.tipText == 64879 || st.tipText == 64880)
        return TextEncodeIdArgs(st.tipText, {TextArgNum(1, S().counter1())});
    return TextEncodeId(st.tipText);
}

const GmEffectStateNeighbours* GmEffectStateDefaultNeighbours() {
    return &kStateDefaults;
}
void GmEffectStateSetNeighbours(const GmEffectStateNeighbours* n) {
    // As with GmEffectSetNeighbours, the table is referenced and must outlive its use; null
    // restores the defaults.
    g_s = n ? n : &kStateDefaults;
}
const GmEffectStateNeighbours* GmEffectStateNeighboursInUse() {
    return g_s;
}

// Message handler of the value icon. It works like the morale icon, with a one-cell image list, so
// updates change the number but not the picture.
u32 GmEffectValueIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    StateIcon* v = Obj<StateIcon>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!g_valueList, "GmEffect: value images made twice");
        if (!UiIconOverlays())
            UiIconOverlaysLoad();
        g_valueList = UiIconCreateImageList(1, 0);
        if (g_valueList) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(GM_EFFECT_VALUE_FILE, name);
            UiIconSetTextureCell(g_valueList, FrImageListAllocIndex(g_valueList), name);
        }
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(g_valueList);
        g_valueList = nullptr;
        return 0;
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        const auto* rec = reinterpret_cast<const u32*>(CreationParam(wparam));
        ASSERT_MSG(rec, "GmEffect: value icon record");
        v = new StateIcon{f, rec[0]};
        *msg->instance = v;
        ImageAndText(f, g_valueList);
        if (!FrFrameIsValid(f))
            return r;
        // Silent on purpose: a notification now would reach the monitor before CreateIcon has
        // marked and sorted the icon.
        ShowValue(v, false);
        StateTip(f, kTipValue, v->agent);
        for (u32 id : {u32(GM_EFFECT_EVENT_VALUE), u32(GM_EFFECT_EVENT_PREFERENCE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete v;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (v && ModifierClick(wparam))
            N().announce(kValueKind, v->agent);
        return 0;
    case GM_EFFECT_ICON_MSG_FLOATER:
        PlayFloater(msg->frame, kStateFloater);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (FloaterDone(msg->frame, kStateFloater, wparam))
            return 0;
        break;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_VALUE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); v && w && w[0] == v->agent)
            ShowValue(v, true);
        return 0;
    case GM_EFFECT_EVENT_PREFERENCE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); v && w && w[0] == GM_EFFECT_PREF_NO_TIPS)
            StateTip(msg->frame, kTipValue, v->agent);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Message handler of the map-state icon. It shows map-wide counters, so it refreshes on the
// counter and map-bit events without comparing agents.
u32 GmEffectMapIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    StateIcon* s = Obj<StateIcon>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!g_mapList, "GmEffect: map-state images made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_EFFECT_MAP_FILE, name);
        g_mapList = FrImageListCreateFromFile(0, 7, 26, 56, 56, 128, 64, name, 2);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(g_mapList);
        g_mapList = nullptr;
        return 0;
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        const auto* rec = reinterpret_cast<const u32*>(CreationParam(wparam));
        ASSERT_MSG(rec, "GmEffect: map-state icon record");
        s = new StateIcon{f, rec[0]};
        *msg->instance = s;
        MakeMapChildren(f);
        if (!FrFrameIsValid(f))
            return r;
        ShowMapState(f);
        if (!FrFrameIsValid(f))
            return r;
        StateTip(f, kTipMap, s->agent);
        for (u32 id : {u32(GM_EFFECT_EVENT_COUNTERS), u32(GM_EFFECT_EVENT_PREFERENCE), u32(GM_EFFECT_EVENT_MAP_BIT)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
        delete s;
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (s && ModifierClick(wparam))
            N().announce(kMapKind, s->agent);
        return 0;
    case FR_MSG_RESIZED:
        // Needs no state object, since the children are found through the frame.
        if (const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam))
            MapLayout(msg->frame, r->clientWidth, r->clientHeight);
        break;
    case GM_EFFECT_ICON_MSG_FLOATER:
        // Bar and number are disabled together with the picture, which FloaterDone alone would not
        // undo.
        PlayFloater(msg->frame, kMapFloater, {2, 3});
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (FloaterDone(msg->frame, kMapFloater, wparam)) {
            if (FrFrameIsValid(msg->frame))
                MapParts(msg->frame, CurrentMapState());
            return 0;
        }
        break;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_COUNTERS:
    case GM_EFFECT_EVENT_MAP_BIT:
        if (s)
            ShowMapState(msg->frame);
        return 0;
    case GM_EFFECT_EVENT_PREFERENCE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); s && w && w[0] == GM_EFFECT_PREF_NO_TIPS)
            StateTip(msg->frame, kTipMap, s->agent);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
