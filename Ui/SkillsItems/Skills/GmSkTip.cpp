/*
 * Runs two kinds of frame: a skill tooltip with name, stat lines and description, and the single
 * stat line of icon and value that the tooltip uses as a child. On attach the tooltip copies its
 * parameter block, asks GmSkStatTooltipKinds which stats the skill record has, and creates one
 * stat frame per kind with the kind as child id. Layout and measure then find the children again
 * by those ids. Subscribed events only rebuild the description; the stat lines stay as created.
 * Stat frames share one icon list, made when their class registers, so registration has to come
 * before the first stat line attaches.
 */
#include "Ui/SkillsItems/Skills/GmSkTip.h"

#include <algorithm>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/MapGuildPanels/Guild/FrBaseTip.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

namespace {

constexpr u32 kChildStyle = 0x300;
constexpr u32 kNamePlace = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_WIDTH;    // 148
constexpr u32 kStatPlace = MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH;   // 152
constexpr u32 kTextPlace = MARGINS_TOP | MARGINS_LEFT;                            // 20
constexpr float kStatMinWidth = 35.0f, kStatRaise = 4.0f, kTextGap = 5.0f, kNarrow = 200.0f;
// The order in which stat lines are placed from the right edge inward, so recharge (6) ends up
// rightmost and upkeep (7) leftmost. It names the same seven kinds that GmSkStatTooltipKinds can
// give; a kind left out here would be created but neither placed nor measured.
constexpr u32 kLayoutOrder[7] = {6, 5, 1, 3, 9, 4, 7};
constexpr u32 kUpkeepWord = SKILL_VALUE_C_MARKER;
constexpr TextId kNone = 1, kUnknownText = 3, kNumber = 4, kCount = 5, kNewLine = 7, kPercent = 858;

// Stops on an id without a record, so callers use the result without a null test.
const ConstSkillRecord* TipRecord(u32 skill) {
    const ConstSkillRecord* r = GmSkHelpersNeighboursInUse()->skill(skill);
    ASSERT_MSG(r, "GmTipSkill: no such skill");
    return r;
}

// On attach, wparam points at a word that holds the creator's parameter, hence the one extra
// dereference before the cast to the real type.
FrParam CreationParam(FrParam wparam) {
    return *reinterpret_cast<const FrParam*>(wparam);
}

const TextWord* NumberText(u32 value) {
    return TextEncodeIdArgs(kNumber, {TextArgNum(1, value)});
}

bool HasEnergy(const ConstSkillRecord& r) {
    return ConstSkillEnergyCost(r.energyCostCode) != 0;
}
// CONST_RECHARGE_NEVER is a marker and not a duration, so it counts as no recharge, just like 0.
bool HasRecharge(const ConstSkillRecord& r) {
    return r.recharge != 0 && r.recharge != CONST_RECHARGE_NEVER;
}

// ---------------------------------------------------------------- tooltip

struct SkillTip {
    // The tooltip's state, owned by the frame's instance slot from attach to detach. The block is
    // a copy, because the description is built from it again long after creation.
    FrHandle frame;
    GmTipSkillBlock block;
};

// Null when the frame has no instance slot or holds no state yet; the message cases test for that
// before they use it.
SkillTip* TipOf(const FrMessage* msg) {
    return msg->instance ? static_cast<SkillTip*>(*msg->instance) : nullptr;
}

// Builds the whole text again from the stored block, so a changed level, title or preference is
// picked up without any state to keep in step.
void RenewDescription(SkillTip* t) {
    const FrHandle text = FrFrameGetChild(t->frame, GM_TIP_SKILL_DESCRIPTION);
    if (text)
        FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(GmTipSkillDescription(t->block)), 0);
}

// Creates a text child and returns 0 if it did not survive its creation. A null text leaves it
// empty for a later set-text message, which is how the description starts out.
FrHandle MakeText(FrHandle parent, u32 id, u32 colour, const TextWord* text) {
    const FrHandle f = FrFrameCreate(parent, kChildStyle, id, CtlTextMlProc, 0, nullptr);
    if (!FrFrameIsValid(f))
        return 0;
    FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    FrFrameSend(f, CTLTEXTML_MSG_TEXT_COLOUR, colour, 0);
    if (text)
        FrFrameSend(f, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    return f;
}

void TipAttach(const FrMessage* msg, FrParam wparam) {
    const auto* block = reinterpret_cast<const GmTipSkillBlock*>(CreationParam(wparam));
    ASSERT_MSG(block, "GmTipSkill: no parameter block");
    ASSERT_MSG(block->skill, "GmTipSkill: no skill");
    // The state is stored before any child exists, so a resize or measure message that comes in
    // while children are created finds it.
    auto* t = new SkillTip{msg->frame, *block};
    *msg->instance = t;
    const ConstSkillRecord* r = TipRecord(block->skill);
    // Sized for the most kinds GmSkStatTooltipKinds can write; the two have to grow together.
    u32 kinds[7];
    const u32 count = GmSkStatTooltipKinds(*r, kinds);
    for (u32 i = 0; i < count; ++i) {
        // The parameter lives on the stack for one pass of the loop. That is enough, as StatAttach
        // copies both fields while the frame is being created.
        const GmSkStatParam p{block->skill, kinds[i]};
        const FrHandle stat =
            FrFrameCreate(msg->frame, kChildStyle, kinds[i], GmCtlSkStatProc, reinterpret_cast<FrParam>(&p), nullptr);
        // Creating a child can end with this frame destroyed, and its detach deletes t. Each
        // creation is therefore followed by this test, and t must not be touched once it fails.
        if (!FrFrameIsValid(msg->frame))
            return;
        if (FrFrameIsValid(stat))
            FrFrameSetMouseMask(stat, 0, 0xFFFFFFFFu);
    }
    MakeText(msg->frame, GM_TIP_SKILL_NAME, GM_TIP_SKILL_NAME_COLOUR, TextEncodeId(r->name));
    if (!FrFrameIsValid(msg->frame))
        return;
    MakeText(msg->frame, GM_TIP_SKILL_DESCRIPTION, GM_TIP_SKILL_TEXT_COLOUR, nullptr);
    if (!FrFrameIsValid(msg->frame))
        return;
    RenewDescription(t);
    // Only this mode takes the level from the agent, so only it follows attribute and title
    // changes. The other modes have their level or ranges fixed by the block, but the preference
    // event below concerns all modes.
    if (t->block.mode == GM_TIP_SKILL_OWN_LEVEL) {
        FrFrameSubscribe(msg->frame, CH_ATTRIB_EVENT_ENTRY);
        FrFrameSubscribe(msg->frame, PROGRESS_EVENT_SLOT);
    }
    FrFrameSubscribe(msg->frame, PR_EVENT_FLAG);
}

// Puts the name at the left and the stats at the right of one row, then the description under the
// taller of the two. With a name 20 high and stats 28 high, the row counts as max(20, 28 - 4) =
// 24, and the gap of 5 starts the description 29 from the top.
void TipLayout(SkillTip* t, const FrSizeRecord* size) {
    const FrHandle f = t->frame;
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    float nameHeight = 0, statHeight = 0;
    if (const FrHandle name = FrFrameGetChild(f, GM_TIP_SKILL_NAME)) {
        MarginsSizeSpec spec{};
        MarginsPlace(name, kNamePlace, &rect, &spec);
        nameHeight = std::max(spec.resultHeight, 0.0f);
    }
    // The stats are shifted by this amount against the name; the description's offset below takes
    // the same amount off their height.
    rect.top += kStatRaise;
    for (u32 kind : kLayoutOrder)
        if (const FrHandle stat = FrFrameGetChild(f, kind)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kStatMinWidth, 0, 0, 0, 0, 0};
            MarginsPlace(stat, kStatPlace, &rect, &spec);
            statHeight = std::max(statHeight, spec.resultHeight);
        }
    // A fresh rectangle, since placing the name and stats has used up width from the first one.
    FrRect rest{0, 0, size->clientWidth, size->clientHeight};
    MarginsInsetRect(MARGINS_TOP, &rest, std::max({nameHeight, statHeight - kStatRaise, 0.0f}) + kTextGap);
    if (const FrHandle text = FrFrameGetChild(f, GM_TIP_SKILL_DESCRIPTION))
        MarginsPlace(text, kTextPlace, &rest, nullptr);
}

// Mirrors TipLayout, so both must use the same minimum width, raise and gap. The width starts as
// name + stats + 2: a name of 90 with stats of 30 and 42 gives 90 + 35 + 42 + 2 = 169.
void TipMeasure(SkillTip* t, const FrMeasureRecord* m) {
    const FrHandle f = t->frame;
    const FrSize offered{m->offeredWidth, m->offeredHeight};
    FrSize name{0, 0};
    if (const FrHandle n = FrFrameGetChild(f, GM_TIP_SKILL_NAME))
        FrFrameMeasure(&name, n, offered);
    float statWidth = 0, statHeight = 0;
    for (u32 kind : kLayoutOrder)
        if (const FrHandle stat = FrFrameGetChild(f, kind)) {
            FrSize s{0, 0};
            FrFrameMeasure(&s, stat, offered);
            statWidth += std::max(kStatMinWidth, s.width);
            statHeight = std::max(statHeight, s.height);
        }
    statHeight = std::max(statHeight - kStatRaise, 0.0f);
    float width = name.width + statWidth + 2;
    const FrHandle text = FrFrameGetChild(f, GM_TIP_SKILL_DESCRIPTION);
    // A heading narrower than 200 lets the description widen the tooltip: from 169, a description
    // that wants 180 when offered 200 makes it 180. A heading of 200 or more sets the width alone.
    if (width < kNarrow && text) {
        FrSize d{0, 0};
        FrFrameMeasure(&d, text, FrSize{kNarrow, m->offeredHeight});
        width = std::max(width, d.width);
    }
    // Measured again at the final width, because the wrapped height depends on it.
    FrSize d{0, 0};
    if (text)
        FrFrameMeasure(&d, text, FrSize{width, m->offeredHeight});
    m->wanted->width = width;
    m->wanted->height = std::max(name.height, statHeight) + d.height + kTextGap;
}

// What wparam holds depends on the event: a pointer to an attribute event, the title track number
// itself, or a pointer to a preference index.
void TipBroadcast(SkillTip* t, const FrMessage* msg, FrParam wparam) {
    const ConstSkillRecord* r = TipRecord(t->block.skill);
    switch (msg->id) {
    case CH_ATTRIB_EVENT_ENTRY: {
        const auto* e = reinterpret_cast<const ChCliAttribEvent*>(wparam);
        const auto* entry = e ? reinterpret_cast<const ChCliAttribEntry*>(e->second) : nullptr;
        // Changes of other agents or of attributes this skill does not use leave the text as it
        // is.
        if (entry && e->agent == t->block.agent && entry->attribute == r->attribute)
            RenewDescription(t);
        break;
    }
    case PROGRESS_EVENT_SLOT:
        if (u32(wparam) == r->titleTrack)
            RenewDescription(t);
        break;
    case PR_EVENT_FLAG: {
        const auto* index = reinterpret_cast<const u32*>(wparam);
        if (index && *index == GM_SK_PREF_CONCISE)
            RenewDescription(t);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- stat line

HFrameImageList s_statIcons = nullptr;

struct StatLine {
    FrHandle frame;
    u32 skill, kind;
};

StatLine* StatOf(const FrMessage* msg) {
    return msg->instance ? static_cast<StatLine*>(*msg->instance) : nullptr;
}

// Builds the icon and the value once from the record. Nothing refreshes them later, so a different
// skill or kind needs a new frame.
void StatAttach(const FrMessage* msg, FrParam wparam) {
    const auto* p = reinterpret_cast<const GmSkStatParam*>(CreationParam(wparam));
    ASSERT_MSG(p, "GmCtlSkStat: no parameter");
    ASSERT(p->kind < GM_SK_STAT_KINDS);
    *msg->instance = new StatLine{msg->frame, p->skill, p->kind};
    const ConstSkillRecord* r = TipRecord(p->skill);
    const CtlImageRef icon{s_statIcons, i32(GmSkStatIconCell(p->kind))};
    FrFrameCreate(msg->frame, kChildStyle, GM_SK_STAT_ICON, CtlImageListProc, reinterpret_cast<FrParam>(&icon),
                  nullptr);
    if (!FrFrameIsValid(msg->frame))
        return;
    const TextWord* value = GmSkStatValueText(*r, p->kind);
    // The value text is set by a message after creation, and only once both this frame and the
    // child have been found still alive.
    const FrHandle text = FrFrameCreate(msg->frame, 0x22300, GM_SK_STAT_VALUE, CtlTextProc, 0, nullptr);
    if (!FrFrameIsValid(msg->frame))
        return;
    if (FrFrameIsValid(text))
        FrFrameSend(text, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<FrParam>(value), 0);
    // The line is fixed at creation, so is its tooltip: the kind's text
    // around the value.
    const TextWord* tip = TextEncodeIdArgs(GmSkStatTipText(p->kind), {TextArgCoded(TEXT_ARG_CODED_FIRST, value)});
    // The size is in bytes, and the extra word takes in the terminator, so the coded text is
    // handed over whole.
    FrFrameSetTip(msg->frame, 0, UiTipProc, tip, (TextCodedLen(tip) + 1) * sizeof(TextWord));
}

// The icon takes the right edge and the value goes to its left. The top inset comes between the
// two placements, so it shifts the value only.
void StatLayout(StatLine* s, const FrSizeRecord* size) {
    FrRect rect{0, 0, size->clientWidth, size->clientHeight};
    if (const FrHandle icon = FrFrameGetChild(s->frame, GM_SK_STAT_ICON))
        MarginsPlace(icon, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH, &rect, nullptr);
    MarginsInsetRect(MARGINS_TOP, &rect, kStatRaise);
    if (const FrHandle text = FrFrameGetChild(s->frame, GM_SK_STAT_VALUE))
        MarginsPlace(text, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH, &rect, nullptr);
}

void StatMeasure(StatLine* s, const FrMeasureRecord* m) {
    FrSize icon{0, 0}, text{0, 0};
    const FrSize offered{m->offeredWidth, m->offeredHeight};
    if (const FrHandle i = FrFrameGetChild(s->frame, GM_SK_STAT_ICON))
        FrFrameMeasure(&icon, i, offered);
    if (const FrHandle t = FrFrameGetChild(s->frame, GM_SK_STAT_VALUE))
        FrFrameMeasure(&text, t, offered);
    m->wanted->width = icon.width + text.width;
    m->wanted->height = std::max(icon.height, text.height);
}

}  // namespace

// ---------------------------------------------------------------- texts

const TextWord* GmTipSkillDescription(const GmTipSkillBlock& b) {
    // Bits 0 and 1 each pick a different hint line and there is room for one, so setting both is a
    // caller's error.
    ASSERT_MSG((b.hints & 3) != 3, "GmTipSkill: two hint lines");
    const TextWord* text = nullptr;
    switch (b.mode) {
    case GM_TIP_SKILL_OWN_LEVEL:
        text = GmSkDescriptionAtLevel(b.skill, GmSkGetAttributeLevel(b.skill, b.agent));
        break;
    case GM_TIP_SKILL_RANGES: text = GmSkDescriptionGeneric(b.skill); break;
    case GM_TIP_SKILL_GIVEN_LEVEL: text = GmSkDescriptionAtLevel(b.skill, b.level); break;
    default: ASSERT_MSG(false, "GmTipSkill: no such mode");
    }
    if (!(b.hints & 3))
        return text;
    u32 position = 0, key = 0;
    // With no key bound to the action, the action's own number is passed to ConstKeyName instead,
    // so the hint still gets a name.
    const TextWord* keyName =
        FrKeyFindKeyForAction(GM_TIP_SKILL_HINT_ACTION, &position, &key) ? ConstKeyName(key)
                                                                          : ConstKeyName(GM_TIP_SKILL_HINT_ACTION);
    text = TextAppendId(text, kNewLine);
    // Bit 0 picks the first text, bit 1 the second; hints = 2 gives index 1.
    return TextAppendIdArgs(text, GM_TIP_SKILL_HINT_TEXTS[(b.hints & 1) ? 0 : 1],
                            {TextArgCoded(TEXT_ARG_CODED_FIRST, keyName)});
}

// Kind names and record fields do not match up: the exhaustion kind prints percentageCost as a
// percentage, and the overcast kind prints the upkeep field. Sacrifice and upkeep print the
// constants 5 and 1 whatever the record holds.
const TextWord* GmSkStatValueText(const ConstSkillRecord& r, u32 kind) {
    switch (kind) {
    // Rounds up to whole units of 25: 100 gives 4, 101 gives 5.
    case GM_SK_STAT_ADRENALINE: return NumberText((u32(r.adrenaline) + 24) / 25);
    case GM_SK_STAT_SACRIFICE: return TextEncodeIdArgs(kPercent, {TextArgCoded(TEXT_ARG_CODED_FIRST, NumberText(5))});
    case GM_SK_STAT_ENERGY: return NumberText(u32(ConstSkillEnergyCost(r.energyCostCode)));
    case GM_SK_STAT_EXHAUSTION:
        return TextEncodeIdArgs(kPercent, {TextArgCoded(TEXT_ARG_CODED_FIRST, NumberText(r.percentageCost))});
    case GM_SK_STAT_ACTIVATION: return GmSkFormatQuarters(r.activation);
    case GM_SK_STAT_RECHARGE: return NumberText(r.recharge);
    case GM_SK_STAT_UPKEEP: return TextEncodeIdArgs(kCount, {TextArgNum(1, 1)});
    case GM_SK_STAT_OVERCAST: return NumberText(r.upkeep);
    default: return TextEncodeId(kUnknownText);
    }
}

// Maps a kind to its cell in the shared icon list; energy (3) gives cell 1. The table is indexed
// by kind, so its order has to follow the GM_SK_STAT constants.
u32 GmSkStatIconCell(u32 kind) {
    constexpr u32 kCells[GM_SK_STAT_KINDS] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
    ASSERT(kind < GM_SK_STAT_KINDS);
    return kCells[kind];
}

// Indexed by kind in the same way: adrenaline (1) gives 905. StatAttach fills the line's value
// into the text as its first argument.
TextId GmSkStatTipText(u32 kind) {
    constexpr TextId kTips[GM_SK_STAT_KINDS] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};
    ASSERT(kind < GM_SK_STAT_KINDS);
    return kTips[kind];
}

// Each test stands alone, so a skill can give from none to seven lines. This order only decides
// creation; kLayoutOrder decides where the lines stand. A new kind needs a place there and in the
// callers' arrays.
u32 GmSkStatTooltipKinds(const ConstSkillRecord& r, u32 kinds[7]) {
    u32 n = 0;
    if (r.adrenaline)
        kinds[n++] = GM_SK_STAT_ADRENALINE;
    if (HasEnergy(r))
        kinds[n++] = GM_SK_STAT_ENERGY;
    if (r.percentageCost)
        kinds[n++] = GM_SK_STAT_EXHAUSTION;
    // The upkeep field counts only together with its flag; a number without the flag gives no
    // line.
    if (r.upkeep && (r.flags & SKILL_FLAG_UPKEEP))
        kinds[n++] = GM_SK_STAT_OVERCAST;
    if (HasRecharge(r))
        kinds[n++] = GM_SK_STAT_RECHARGE;
    if (r.activation != 0.0f)
        kinds[n++] = GM_SK_STAT_ACTIVATION;
    if (r.valueC0 == kUpkeepWord)
        kinds[n++] = GM_SK_STAT_UPKEEP;
    return n;
}

// Unlike the tooltip's packed list, the slots have fixed meanings: cost, activation, recharge, and
// one extra. A skill with energy and recharge alone gives {3, 0, 6, 0}.
void GmSkStatCardKinds(const ConstSkillRecord& r, u32 slots[4]) {
    const bool energy = HasEnergy(r);
    // One slot serves both costs, so a record with both would silently lose one without this stop.
    ASSERT_MSG(!(energy && r.adrenaline), "GmCtlSkStat: a skill with both costs");
    ASSERT_MSG(!(r.valueC0 == kUpkeepWord && r.percentageCost), "GmCtlSkStat: upkeep with a kind-4 value");
    slots[0] = energy ? GM_SK_STAT_ENERGY : r.adrenaline ? GM_SK_STAT_ADRENALINE : 0;
    slots[1] = r.activation != 0.0f ? GM_SK_STAT_ACTIVATION : 0;
    slots[2] = HasRecharge(r) ? GM_SK_STAT_RECHARGE : 0;
    // First match wins: the upkeep marker, then the percentage, then the flagged upkeep field.
    slots[3] = r.valueC0 == kUpkeepWord              ? GM_SK_STAT_UPKEEP
               : r.percentageCost                    ? GM_SK_STAT_EXHAUSTION
               : (r.upkeep && (r.flags & SKILL_FLAG_UPKEEP)) ? GM_SK_STAT_OVERCAST
                                                              : 0;
}

// ---------------------------------------------------------------- procedures

u32 GmTipSkillProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        FrBaseIsUiCtlTip(reinterpret_cast<FrClassQuery*>(wparam));
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base handles the attach first and its result is returned. It may leave the frame
        // destroyed, so the tooltip is built only if the frame is still valid.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            TipAttach(msg, wparam);
        return r;
    }
    case FR_MSG_DETACH:
        // The slot is cleared after the delete, so later messages during teardown find no state.
        delete TipOf(msg);
        *msg->instance = nullptr;
        break;
    case FR_MSG_RESIZED:
        if (SkillTip* t = TipOf(msg))
            TipLayout(t, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        if (SkillTip* t = TipOf(msg))
            TipMeasure(t, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    default:
        // Ids from the attribute event upward are taken as broadcasts, so the other events handled
        // in TipBroadcast must not have lower ids. The message still goes on to the base
        // afterwards.
        if (SkillTip* t = TipOf(msg); t && msg->id >= CH_ATTRIB_EVENT_ENTRY)
            TipBroadcast(t, msg, wparam);
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 GmCtlSkStatProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        // The list belongs to the class and not to a frame: one is made here for all stat lines,
        // and a second registration without an unregister between would leak the first.
        ASSERT_MSG(!s_statIcons, "stat icons made twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_SK_STAT_ICON_FILE, name);
        s_statIcons = FrImageListCreateFromFile(17, 7, 10, 16, 16, 128, 32, name, 11);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_statIcons);
        // Cleared so that the class can be registered again without tripping the check above.
        s_statIcons = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            StatAttach(msg, wparam);
        return r;
    }
    case FR_MSG_DETACH:
        delete StatOf(msg);
        *msg->instance = nullptr;
        break;
    case FR_MSG_RESIZED:
        if (StatLine* s = StatOf(msg))
            StatLayout(s, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_MEASURE:
        if (StatLine* s = StatOf(msg))
            StatMeasure(s, reinterpret_cast<const FrMeasureRecord*>(wparam));
        return 0;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
