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
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

const GmEffectNeighbours kDefaults = {
    [](u32 skill) -> u32 {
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
const GmEffectNeighbours* g_n = &kDefaults;

const GmEffectNeighbours& N() {
    return *g_n;
}

constexpr u32 kMsgObject = FR_MSG_CLASS_FIRST + 63;  // wparam: T** out
constexpr u32 kMapSkill = 1912, kAnnounceSkill = 2854;
constexpr u32 kIconStyle = 0x300, kCompactIconStyle = 0x700;
constexpr u32 kMoraleKind = 7, kEffectKind = 8;
constexpr u32 kMoraleFiles[2] = {32745, 32746};

template <typename T>
T* Obj(const FrMessage* msg) {
    return msg->instance ? static_cast<T*>(*msg->instance) : nullptr;
}

FrParam CreationParam(FrParam w) {
    return w ? *reinterpret_cast<const FrParam*>(w) : 0;
}

bool IsIcon(u32 id) {
    return id < GM_EFFECT_NOT_ICON;
}

// ---- Monitor ---------------------------------------------------------------

struct Monitor {
    FrHandle frame;
    AgentId agent;
    float iconSize;
    u32 layer;
    u32 placement;
};

Monitor* MonitorOf(FrHandle frame) {
    Monitor* m = nullptr;
    if (frame && FrFrameHasProc(frame, GmEffectFrameProc))
        FrFrameSend(frame, kMsgObject, FrParam(&m), 0);
    return m;
}

u32 GroupOf(FrHandle icon) {
    const u32 k = FrFrameGetId(icon);
    ASSERT_MSG(k != 0, "GmEffect: icon id 0");
    if (k == 1)
        return 0;
    if (k == 2)
        return 2;
    if (k == GM_EFFECT_MORALE_ID)
        return 1;
    if (k >= GM_EFFECT_BUFF_FIRST)
        return 3;
    const u32 skill = k - GM_EFFECT_SKILL_FIRST;
    const u32 type = N().skillType(skill);
    const u32 group = GmEffectGroupOfType(type);
    if (group == GM_EFFECT_GROUP_UNSET)
        LogPrintfA(2,
                   "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: "
                   "%u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                   type, skill);
    return group;
}

void Activate(Monitor* m, FrHandle icon) {
    bool changed = false;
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

FrHandle CreateIcon(Monitor* m, u32 id, FrMsgProc proc, FrParam record) {
    ASSERT_MSG(!FrFrameGetChild(m->frame, id), "GmEffect: icon id in use");
    const u32 style = FrFrameTestStyle(m->frame, GM_EFFECT_STYLE_COMPACT) ? kCompactIconStyle : kIconStyle;
    const FrHandle icon = FrFrameCreate(m->frame, style, id, proc, record, nullptr);
    if (!FrFrameIsValid(icon))
        return 0;
    FrFrameSetLayer(icon, i32(m->layer++));
    FrFrameSend(icon, GM_EFFECT_ICON_MSG_PLACEMENT, m->placement, 0);
    if (!FrFrameIsValid(icon))
        return 0;
    FrFrameSetUserData(icon, GM_EFFECT_GROUP_UNSET);
    FrFrameMoveSibling(icon, 1, 0);
    Activate(m, icon);
    return FrFrameIsValid(icon) ? icon : 0;
}

struct IconRecord {
    u32 agent;
    u32 skill;
};
struct UpkeepRecord {
    u32 agent;
    const BuffSource* buff;
};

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
            if (const FrHandle icon = CreateIcon(m, id, GmEffectIconProc, FrParam(&rec)))
                FrFrameSend(icon, GM_EFFECT_ICON_MSG_ADD, FrParam(r), 0);
        }
    }
    // The map-state icon is not built yet: its effect is only noted.
    if (N().skillType(r->skill) != 8)
        N().noteSkill(r->skill);
}

void AddUpkeep(Monitor* m, const BuffSource* b) {
    if (!b)
        return;
    if (b->buffId > 0xFFFFFF || b->skill == 0 || b->skill > GM_EFFECT_LAST_SKILL) {
        LogPrintfA(2, "GmEffect: maintained buff %u of skill %u ignored", b->buffId, b->skill);
        return;
    }
    const u32 id = b->buffId + GM_EFFECT_BUFF_FIRST;
    if (FrFrameGetChild(m->frame, id)) {
        LogPrintfA(2, "GmEffect: maintained buff %u twice ignored", b->buffId);
        return;
    }
    const UpkeepRecord rec{m->agent, b};
    CreateIcon(m, id, GmEffectUpkeepIconProc, FrParam(&rec));
}

void EnsureMorale(Monitor* m) {
    if (N().morale(m->agent) != 100 && !FrFrameGetChild(m->frame, GM_EFFECT_MORALE_ID)) {
        const u32 rec[1] = {m->agent};
        CreateIcon(m, GM_EFFECT_MORALE_ID, GmEffectMoraleIconProc, FrParam(rec));
    }
}

void SetAgent(Monitor* m, AgentId a) {
    if (a == m->agent)
        return;
    m->agent = a;
    FrFrameDestroyChildren(m->frame);
    if (!a)
        return;
    const FrHandle f = m->frame;
    u32 cursor = 0;
    if (FrFrameTestStyle(f, GM_EFFECT_STYLE_MAINTAINED)) {
        while (const BuffSource* b = N().nextSource(a, &cursor)) {
            AddUpkeep(m, b);
            if (!FrFrameIsValid(f))
                return;
        }
        return;
    }
    EnsureMorale(m);
    while (const BuffTarget* r = N().nextTarget(a, &cursor)) {
        AddEffect(m, r);
        if (!FrFrameIsValid(f))
            return;
    }
}

void Layout(Monitor* m, float w, float h) {
    const GmEffectLayout l = GmEffectLayoutFor(w, h, m->iconSize);
    u32 index = 0;
    for (FrHandle c = FrFrameGetRelative(m->frame, 1, 0); c; c = FrFrameGetRelative(m->frame, 5, c)) {
        if (!IsIcon(FrFrameGetId(c)))
            continue;
        FrFrameSetRect(c, GmEffectIconAt(l, w, h, m->placement, index++), {l.side, l.side});
    }
}

u32 IconCount(FrHandle frame) {
    u32 n = 0;
    for (FrHandle c = FrFrameGetRelative(frame, 1, 0); c; c = FrFrameGetRelative(frame, 5, c))
        n += IsIcon(FrFrameGetId(c));
    return n;
}

void Placed(Monitor* m, const FrPlaceRecord* p) {
    // The monitor's parent (the game view) covers the screen.
    u32 flags = 0;
    if (p->x + p->width / 2 >= p->parentWidth / 2)
        flags |= GM_EFFECT_PLACE_RIGHT;
    if (p->y + p->height / 2 < p->parentHeight / 2)
        flags |= GM_EFFECT_PLACE_LOWER;
    if (p->height > p->width)
        flags |= GM_EFFECT_PLACE_TALL;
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
    u32 buff, source, level;
};

struct Icon {
    FrHandle frame;
    AgentId agent;
    u32 skill;
    std::vector<Instance> instances;
    i32 tipLevel;
    float longest, elapsed, total, blinkStart, nextBlink;
    bool ticking;
};

FrHandle ImageOf(const Icon* i) {
    return FrFrameGetChild(i->frame, GM_EFFECT_ICON_CHILD);
}

void IconTip(Icon* i) {
    if (TipsOff()) {
        FrFrameClearTip(i->frame);
        return;
    }
    const GmTipSkillBlock b{i->skill, 0, 2, 0, u32(i->tipLevel)};
    FrFrameSetTip(i->frame, 0, GmTipSkillProc, &b, sizeof b);
}

void TipLevel(Icon* i) {
    i32 level = i->instances.empty() ? 0 : i32(i->instances.back().level);
    if (level >= 100)
        level -= 100;
    if (level != i->tipLevel) {
        i->tipLevel = level;
        IconTip(i);
    }
}

// Server floats: NaN, endless or negative durations are untimed.
float Duration(float t) {
    return std::isfinite(t) && t > 0 ? t : 0.0f;
}

void SetDuration(Icon* i, float t) {
    if (i->total - i->elapsed >= t)
        return;
    i->longest = std::max(i->longest, t);
    i->elapsed = 0;
    i->total = t;
    const FrHandle image = ImageOf(i);
    if (image)
        FrFrameSetAlpha(image, 1.0f);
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

void AddInstance(Icon* i, const BuffTarget* r) {
    const Instance in{r->buffId, r->source, r->parameter};
    const auto at = std::find_if(i->instances.begin(), i->instances.end(),
                                 [&](const Instance& x) { return x.level >= in.level; });
    i->instances.insert(at, in);
    if (const float d = Duration(r->duration); d > 0) {
        const float remaining = d - float(N().nowMs() - r->startTime) * 0.001f;
        if (remaining > 0)
            SetDuration(i, remaining);
    }
    TipLevel(i);
    FrFrameNotifyParent(i->frame, 6, 0, 0);
}

void IconTick(Icon* i, float dt) {
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    i->elapsed += dt;
    const FrHandle image = ImageOf(i);
    if (i->elapsed > i->total) {
        if (image)
            FrFrameSetAlpha(image, GM_EFFECT_DIM);
        FrFrameUnsubscribe(i->frame, FR_MSG_TICK);
        i->ticking = false;
    } else if (i->elapsed > i->nextBlink) {
        if (image)
            FrFrameSetAlpha(image, FrFrameGetAlpha(image) <= GM_EFFECT_DIM ? 1.0f : GM_EFFECT_DIM);
        i->nextBlink = i->elapsed + std::clamp((i->total - i->blinkStart) * 0.125f, 0.0625f, 0.333f);
    }
}

void IconClick(Icon* i, const FrMouseMsg* mouse) {
    for (auto it = i->instances.rbegin(); it != i->instances.rend(); ++it)
        if (it->source && N().live(it->source)) {
            const u32 w[2] = {mouse->doubleClick ? 7u : 6u, it->source};
            FrMsgBroadcast(GM_EFFECT_EVENT_SELECT, FrParam(w), 0);
            break;
        }
    if (!N().modifierDown())
        return;
    if (i->skill == kAnnounceSkill)
        N().announce(kEffectKind, i->agent);
    else
        N().announceEffect(i->agent, i->skill);
}

// ---- Maintained-buff icon ---------------------------------------------------

struct Upkeep {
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

void ShowMorale(Morale* m) {
    const u32 morale = N().morale(m->agent);
    if (morale == 100) {
        FrFrameNotifyParent(m->frame, 7, 0, 0);
        return;
    }
    if (const FrHandle image = FrFrameGetChild(m->frame, 1))
        FrFrameSend(image, CTL_IMAGELIST_MSG_SET_INDEX, morale < 100 ? 1 : 0, 0);
    if (const FrHandle text = FrFrameGetChild(m->frame, 2)) {
        const std::u16string t = GmEffectMoraleText(morale);
        FrFrameSend(text, CTL_TEXT_MSG_SET_PLAIN, FrParam(t.c_str()), 0);
    }
    if (FrFrameIsValid(m->frame))
        FrFrameNotifyParent(m->frame, 6, 0, 0);
}

bool ModifierClick(FrParam wparam) {
    const auto* mouse = reinterpret_cast<const FrMouseMsg*>(wparam);
    return mouse && mouse->button == 0 && N().modifierDown();
}

u32 ClassLevel(const FrMessage* msg) {
    return msg->id >= FR_MSG_CLASS_QUERY && msg->id <= FR_MSG_CLASS_UNREGISTER;
}

}  // namespace

const GmEffectNeighbours* GmEffectDefaultNeighbours() {
    return &kDefaults;
}

void GmEffectSetNeighbours(const GmEffectNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

const GmEffectNeighbours* GmEffectNeighboursInUse() {
    return g_n;
}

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

GmEffectLayout GmEffectLayoutFor(float w, float h, float iconSize) {
    const float e = std::max(1.0f, std::min({w, h, iconSize}));
    const bool vertical = h > w;
    const float along = vertical ? h : w, across = vertical ? w : h;
    return {e, u32(std::max(0.0f, std::floor(along / e))), u32(std::max(0.0f, std::floor(across / e))), vertical};
}

FrPoint GmEffectIconAt(const GmEffectLayout& l, float w, float h, u32 flags, u32 index) {
    const float e = l.side;
    const float x0 = flags & GM_EFFECT_PLACE_RIGHT ? w - e : 0, dx = flags & GM_EFFECT_PLACE_RIGHT ? -e : e;
    const float y0 = flags & GM_EFFECT_PLACE_LOWER ? 0 : h - e, dy = flags & GM_EFFECT_PLACE_LOWER ? e : -e;
    u32 along = index, line = 0;
    if (l.lines > 1 && l.perLine > 0) {
        along = index % l.perLine;
        line = index / l.perLine;
    }
    if (l.vertical)
        return {x0 + float(line) * dx, y0 + float(along) * dy};
    return {x0 + float(along) * dx, y0 + float(line) * dy};
}

FrSize GmEffectMeasure(float w, float h, float iconSize, u32 n) {
    const float e = std::max(1.0f, std::min({w, h, iconSize}));
    const bool wide = h <= w;
    const float longExtent = wide ? w : h, shortExtent = wide ? h : w;
    const u32 a = u32(std::max(0.0f, std::floor(longExtent / e)));
    const u32 c = u32(std::max(0.0f, std::floor(shortExtent / e)));
    const float shortSide = float(std::min(c, n)) * e;
    const float longSide = a > 1 && c > 0 ? float((n + c - 1) / c) * e : e;
    return wide ? FrSize{longSide, shortSide} : FrSize{shortSide, longSide};
}

std::u16string GmEffectMoraleText(u32 morale) {
    char s[24];
    std::snprintf(s, sizeof s, "%+i%%", i32(morale) - 100);
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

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
        for (u32 id : {u32(GM_EFFECT_EVENT_MORALE), u32(GM_EFFECT_EVENT_ADDED), u32(GM_EFFECT_EVENT_SOURCE_ADDED)})
            FrFrameSubscribe(f, id);
        return r;
    }
    case FR_MSG_DETACH:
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
            const u32 bits = u32(wparam);
            std::memcpy(&size, &bits, sizeof size);
            if (std::isfinite(size) && size > 0 && size != m->iconSize) {
                m->iconSize = size;
                FrFrameQueueLayout(m->frame);
            }
        }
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
        return 0;  // the floater comes with the effect floater's owner
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_ICON_MSG_ADD:
        if (i && wparam)
            AddInstance(i, reinterpret_cast<const BuffTarget*>(wparam));
        return 0;
    case GM_EFFECT_EVENT_ADDED:
        if (const auto* e = reinterpret_cast<const BuffTargetEvent*>(wparam);
            i && e && e->entry && e->agent == i->agent && e->entry->skill == i->skill) {
            // The monitor adds the first instance of a new icon itself.
            const u32 buff = e->entry->buffId;
            if (std::none_of(i->instances.begin(), i->instances.end(), [&](const Instance& x) { return x.buff == buff; }))
                AddInstance(i, e->entry);
        }
        return 0;
    case GM_EFFECT_EVENT_REFRESH:
        if (const auto* e = reinterpret_cast<const BuffExtendEvent*>(wparam); i && e) {
            const auto it = std::find_if(i->instances.begin(), i->instances.end(),
                                         [&](const Instance& x) { return x.buff == e->buffId; });
            if (it == i->instances.end())
                return 0;
            it->level = e->parameter;
            SetDuration(i, Duration(e->duration));
            TipLevel(i);
            FrFrameNotifyParent(i->frame, 6, 0, 0);
        }
        return 0;
    case GM_EFFECT_EVENT_REMOVED:
        if (i) {
            for (auto it = i->instances.rbegin(); it != i->instances.rend(); ++it)
                if (it->buff == u32(wparam)) {
                    i->instances.erase(std::next(it).base());
                    TipLevel(i);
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
        return 0;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_SOURCE_REMOVED:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); u && w && w[1] == u->buff)
            FrFrameNotifyParent(u->frame, 7, 0, 0);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 GmEffectMoraleIconProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    Morale* m = Obj<Morale>(msg);
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        ASSERT_MSG(!g_moraleList, "GmEffect: morale images made twice");
        // The frame overlays every icon cell takes.
        if (!UiIconOverlays())
            UiIconOverlaysLoad();
        g_moraleList = UiIconCreateImageList(2, 0);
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
        const CtlImageRef ref{g_moraleList, 0};
        const FrHandle image = FrFrameCreate(f, 0x80, 1, CtlImageListProc, FrParam(&ref), nullptr);
        if (FrFrameIsValid(image))
            FrFrameSetLayer(image, 0);
        const FrHandle text = FrFrameCreate(f, 0x25080, 2, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(f))
            return r;
        if (FrFrameIsValid(text))
            FrFrameSetLayer(text, 1);
        FrFrameSubscribe(f, GM_EFFECT_EVENT_MORALE);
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
        // The first activation shows the value; the floater itself is the
        // effect floater owner's.
        if (m)
            ShowMorale(m);
        return 0;
    case GM_EFFECT_ICON_MSG_PLACEMENT:
        SetPlacement(msg->frame, u32(wparam));
        return 0;
    case GM_EFFECT_EVENT_MORALE:
        if (const u32* w = reinterpret_cast<const u32*>(wparam); m && w && w[0] == m->agent)
            ShowMorale(m);
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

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

u32 GmEffectPlacementOf(FrHandle monitor) {
    const Monitor* m = MonitorOf(monitor);
    return m ? m->placement : 0;
}
