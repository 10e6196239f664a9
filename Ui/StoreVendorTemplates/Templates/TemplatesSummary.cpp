/*
 * Shows one template as a titled summary with a skills or equipment part, an error line and an
 * optional code button. Messages change the Summary record; SumRefresh reads a stored entry if one
 * is set, SumTypeChild keeps the matching part and sends it the agent and then the template, and
 * the part updates its own icons and lines. Each arrange function serves both measuring and
 * placing, so the two walk the children in the same order. Creating, destroying or messaging a
 * frame can run other handlers, which is why handles are tested again between steps. The coded
 * text lines, the encodability tests and a recording item icon are also usable from outside.
 */
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

constexpr TextId kSumLiteral = 8, kSumUnknown = 3, kSumBoth = 767, kSumAttribute = 47348, kSumJoin = 9,
                 kSumCodeButton = 59953, kSumNumber = 4;
constexpr u32 kSumTitleFont = 7, kSumTitleColour = 0xFFFFEAB8u;
constexpr u32 kSumButtonStyle = 0x8300;
constexpr u32 kSumSlots = 8, kSumRows = 7;
constexpr float kSumIconSmall = 32, kSumItemIcon = 36, kSumEquipMinWidth = 400;
// A part's lines fill its width when placed, but are measured at their own
// width: a tooltip is only as wide as what it shows.
constexpr u32 kSumRowMeasure = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT;

using SumWords = std::vector<TextWord>;

// The pushed zero ends the copy, so data() can be sent as coded text: a text of 3 words gives a
// vector of 4. Null gives an empty vector, which SumRefresh takes to mean that there is no such
// text.
SumWords SumCopy(const TextWord* coded) {
    if (!coded)
        return {};
    SumWords w(coded, coded + TextCodedLen(coded));
    w.push_back(0);
    return w;
}

// Wraps plain characters as the argument of a coded text, so that names and markup tags can go
// wherever coded text is expected.
const TextWord* SumLiteral(const char16_t* text) {
    return TextEncodeIdArgs(kSumLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

void SumIgnoreMouse(FrHandle frame) {
    if (FrFrameIsValid(frame))
        FrFrameSetMouseMask(frame, 0, 0xFFFFFFFFu);
}

FrMsgProc s_itemIconProc = nullptr;

FrMsgProc ItemIconClass() {
    return s_itemIconProc ? s_itemIconProc : TemplatesItemIconStandIn;
}

// ---------------------------------------------------------------- summary

struct Summary {
    FrHandle frame;
    u32 agent;
    u32 type;  // 0 skills, 1 equipment, 2 nothing
    // Both kinds are kept side by side, and the type says which one is shown.
    EquipmentTemplate equipment;
    SkillTemplate skills;
    // Non-zero makes each refresh read the template again from storage; zero leaves the template
    // that was handed in directly.
    u32 entry;
    // Replaces the entry's stored name as the title.
    SumWords name;
    // Wins over both the entry's name and the name above when it is set.
    SumWords title;
};

template <class Part>
Part* PartOf(const FrMessage* msg) {
    auto* p = static_cast<Part*>(*msg->instance);
    ASSERT_MSG(p, "template summary part without controller");
    return p;
}

Summary* SumOf(const FrMessage* msg) {
    return PartOf<Summary>(msg);
}

bool SumTooltip(FrHandle frame) {
    return FrFrameTestStyle(frame, TEMPLATES_SUMMARY_TOOLTIP) != 0;
}

FrHandle SumCreate(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param, bool noMouse) {
    const FrHandle child = FrFrameCreate(parent, style, id, proc, param, nullptr);
    if (noMouse)
        SumIgnoreMouse(child);
    return child;
}

// Makes the line on first use, updates it afterwards and destroys it when the text is null. An
// existing line keeps its class, so a given id must be used with the same markup value each time.
void SumSetLine(FrHandle frame, u32 id, const TextWord* text, bool markup, bool noMouse) {
    FrHandle line = FrFrameGetChild(frame, id);
    if (!text) {
        if (line)
            FrFrameDestroy(line);
        return;
    }
    if (!line) {
        line = SumCreate(frame, 0, id, markup ? CtlTextMlProc : CtlTextProc, 0, noMouse);
        // Creation can run handlers that take down the line or its parent, so both are tested
        // before the font is set.
        if (!FrFrameIsValid(line) || !FrFrameIsValid(frame))
            return;
        if (!markup) {
            FrFrameSetFont(line, kSumTitleFont);
            const u32 colour = kSumTitleColour;
            FrFrameSend(line, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        }
    }
    if (FrFrameIsValid(line))
        FrFrameSend(line, markup ? u32(CTLTEXTML_MSG_SET_TEXT) : u32(CTL_TEXT_MSG_SET_TEXT), FrParam(text), 0);
}

// Leaves at most one part alive: the one for the current type is made or reused and the other is
// destroyed. With TEMPLATE_TYPE_NONE both go, and so does the code button.
void SumTypeChild(Summary* s) {
    const FrHandle frame = s->frame;
    for (u32 type : {TEMPLATE_TYPE_SKILLS, TEMPLATE_TYPE_EQUIPMENT}) {
        const u32 id = type == TEMPLATE_TYPE_SKILLS ? TEMPLATES_SUMMARY_SKILLS : TEMPLATES_SUMMARY_EQUIPMENT;
        FrHandle child = FrFrameGetChild(frame, id);
        if (type != s->type) {
            if (child)
                FrFrameDestroy(child);
            continue;
        }
        if (!child) {
            const bool tip = SumTooltip(frame);
            child = SumCreate(frame, tip ? 0x700 : 0x300, id,
                              type == TEMPLATE_TYPE_SKILLS ? TemplatesSkillSummary : TemplatesEquipSummary, 0, tip);
        }
        if (!FrFrameIsValid(child) || !FrFrameIsValid(frame))
            return;
        // The agent goes first because the template message triggers the refresh that uses it. The
        // equipment part merely stores the agent, so in the reverse order it would show
        // professions for the old one.
        FrFrameSend(child, TEMPLATES_PART_MSG_AGENT, s->agent, 0);
        if (FrFrameIsValid(child))
            FrFrameSend(child, TEMPLATES_PART_MSG_TEMPLATE,
                        type == TEMPLATE_TYPE_SKILLS ? FrParam(&s->skills) : FrParam(&s->equipment), 0);
    }
    // Destroying a part may have taken this frame with it.
    if (!FrFrameIsValid(frame))
        return;
    FrHandle button = FrFrameGetChild(frame, TEMPLATES_SUMMARY_CODE);
    const bool wanted = FrFrameTestStyle(frame, TEMPLATES_SUMMARY_CODE_BUTTON) && s->type != TEMPLATE_TYPE_NONE;
    if (!wanted && button)
        FrFrameDestroy(button);
    else if (wanted && !button)
        FrFrameCreate(frame, kSumButtonStyle, TEMPLATES_SUMMARY_CODE, UiCtlBtnProc,
                      FrParam(TextEncodeId(kSumCodeButton)), nullptr);
}

// Rebuilds the whole summary from the record. The type child comes first, as it depends on the
// type settled by reading the entry; the error and title lines follow once the frame is known to
// have survived.
void SumRefresh(Summary* s) {
    const TemplatesNeighbours& n = TemplatesN();
    SumWords title, error;
    if (s->entry) {
        // Copied at once, because building further coded texts follows while this one is still
        // needed.
        title = SumCopy(SumLiteral(n.entryName(s->entry)));
        const u32 type = n.entryType(s->entry);
        u32 code = ACCTCLI_TEMPLATE_DONE, ok = 0;
        if (type == TEMPLATE_TYPE_EQUIPMENT) {
            ok = n.readEquipment(s->entry, &s->equipment, &code);
            if (ok)
                TemplatesPackEquipment(&s->equipment);
        } else {
            ok = n.readSkills(s->entry, &s->skills, &code);
        }
        if (ok) {
            // A stored type other than equipment was read as skills above, so it is recorded as
            // skills here too.
            s->type = type == TEMPLATE_TYPE_EQUIPMENT ? TEMPLATE_TYPE_EQUIPMENT : TEMPLATE_TYPE_SKILLS;
        } else {
            // A failed read hides parts and button, leaving the title with an error that depends
            // on the reported code.
            s->type = TEMPLATE_TYPE_NONE;
            const TextId id = code == ACCTCLI_TEMPLATE_UNDECODABLE   ? TEMPLATES_ERROR_UNDECODABLE
                              : code == ACCTCLI_TEMPLATE_FILE_FAILED ? TEMPLATES_ERROR_UNREADABLE
                                                                     : TEMPLATES_ERROR_OTHER;
            error = SumCopy(TextEncodeId(id));
        }
    }
    // The order of these overrides sets the priority: entry name "A", name "B" and title "C" show
    // "C"; without the title, "B".
    if (!s->name.empty())
        title = s->name;
    SumTypeChild(s);
    if (!FrFrameIsValid(s->frame))
        return;
    if (!s->title.empty())
        title = s->title;
    const bool tip = SumTooltip(s->frame);
    // A null text here removes the error line left by an earlier failed read.
    SumSetLine(s->frame, TEMPLATES_SUMMARY_ERROR, error.empty() ? nullptr : error.data(), true, tip);
    if (FrFrameIsValid(s->frame))
        SumSetLine(s->frame, TEMPLATES_SUMMARY_TITLE, title.empty() ? nullptr : title.data(), false, tip);
}

// A template that the code cannot carry (more attributes than it holds,
// values out of its ranges) gets no code: the codec refuses it fatally.
bool SumSkillsEncodable(const SkillTemplate& t) {
    // Professions 0 to 10 pass. The attribute test is strict, so a template with exactly
    // TEMPLATE_MAX_ATTRIBUTES attributes is refused as well.
    if (t.primary > 10 || t.secondary > 10 || t.attributeCount >= TEMPLATE_MAX_ATTRIBUTES)
        return false;
    for (u32 i = 0; i < t.attributeCount; ++i)
        if (t.attributes[i] >= CONST_ATTRIBUTE_COUNT || t.ranks[i] > 12)
            return false;
    // Each skill slot is tested, used or not; 0 passes as it lies below the count.
    for (u32 skill : t.skills)
        if (skill >= CONST_SKILL_COUNT)
            return false;
    return true;
}

// Accepts at most 7 items with slots 0 to 6, item ids below 340, colours below 14 and up to 3
// upgrades with ids below 390. Entries past itemCount or upgradeCount aren't looked at, so
// leftovers there don't matter.
bool SumEquipmentEncodable(const EquipmentTemplate& t) {
    if (t.itemCount > 7)
        return false;
    for (u32 i = 0; i < t.itemCount; ++i) {
        const AcctEquipItem& it = t.items[i];
        if (it.slot >= 7 || it.item >= 340 || it.upgradeCount > 3 || it.colour >= 14)
            return false;
        for (u32 k = 0; k < it.upgradeCount; ++k)
            if (it.upgrades[k] >= 390)
                return false;
    }
    return true;
}

// Encodes the template on show and broadcasts it to the code window under the title the user sees.
// The range tests have to come before the encoder, and a template that fails them is logged and
// sends nothing.
void SumOpenCode(Summary* s) {
    if (s->type == TEMPLATE_TYPE_NONE)
        return;
    TArray<char16_t> name;
    if (const FrHandle title = FrFrameGetChild(s->frame, TEMPLATES_SUMMARY_TITLE))
        FrFrameSend(title, CTL_TEXT_MSG_GET_DISPLAY, 0, FrParam(&name));
    // The name is passed on as a bare character pointer, so it must end in zero. Without a title
    // line the array is empty and becomes a single zero, an empty name.
    if (name.Count() == 0 || name[name.Count() - 1] != 0)
        name.Push(0);
    TArray<char16_t> code;
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        if (!SumSkillsEncodable(s->skills)) {
            LogPrintfA(2, "Templates: the skill template shown has no code (%u attributes)", s->skills.attributeCount);
            return;
        }
        AcctCliTemplateEncodeSkills(&s->skills, &code);
    } else {
        if (!SumEquipmentEncodable(s->equipment)) {
            LogPrintfA(2, "Templates: the equipment template shown has no code");
            return;
        }
        AcctCliTemplateEncodeEquipment(&s->equipment, &code);
    }
    // The name and code arrays are locals, so this record is good only while the broadcast runs.
    // Agent 0 is passed, unlike from the templates menu.
    const TemplateCodeParam p{0, s->type, &code, name.Ptr()};
    TemplatesN().broadcast(TEMPLATE_EVENT_CODE, FrParam(&p), 0);
}

// Title, 2 units, the type child, half a line, the error, half a line, the
// button: top down.
FrSize SumArrange(FrHandle frame, FrRect r, bool apply) {
    // Stays zero when placing; just the measuring path adds to it. In both cases the rectangle
    // shrinks from the top as children and gaps use it up, which puts each child below the one
    // before.
    FrSize size{};
    const float half = FrFrameGetFontHeight(frame) / 2;
    constexpr u32 kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
    auto place = [&](FrHandle child, u32 flags) {
        if (!child)
            return;
        if (apply)
            MarginsPlace(child, flags, &r, nullptr);
        else
            MarginsMeasure(child, flags, &r, &size, nullptr);
    };
    auto gap = [&](float amount) {
        if (apply)
            MarginsInsetRect(MARGINS_TOP, &r, amount);
        else
            MarginsInsetRectSum(MARGINS_TOP, &r, amount, &size);
    };
    const FrHandle title = FrFrameGetChild(frame, TEMPLATES_SUMMARY_TITLE);
    place(title, kRow);
    // Gaps belong to the child beside them: with no title, error or button, its gap is left out
    // too. For a font height of 14 the half-line gaps are 7.
    if (title)
        gap(2);
    for (u32 id : {TEMPLATES_SUMMARY_SKILLS, TEMPLATES_SUMMARY_EQUIPMENT})
        place(FrFrameGetChild(frame, id), kRow);
    if (const FrHandle error = FrFrameGetChild(frame, TEMPLATES_SUMMARY_ERROR)) {
        gap(half);
        place(error, kRow);
    }
    if (const FrHandle button = FrFrameGetChild(frame, TEMPLATES_SUMMARY_CODE)) {
        gap(half);
        // Unlike the rows above, the button doesn't fill the width but stays at the left.
        place(button, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_HEIGHT);
    }
    return size;
}

// ---------------------------------------------------------------- skills

struct SkillPart {
    FrHandle frame;
    SkillTemplate t;
    u32 agent;
    // False until the first template arrives. It keeps the agent and event messages from drawing a
    // line for the zeroed record, and lets the first template through even if its bytes are all
    // zero.
    bool shown;
};

SkillPart* SkillOf(const FrMessage* msg) {
    return PartOf<SkillPart>(msg);
}

bool PartNoMouse(FrHandle frame) {
    return FrFrameTestStyle(frame, TEMPLATES_PART_NO_MOUSE) != 0;
}

// Rewrites just the profession line, so a change of agent or of its secondary professions leaves
// icons and attributes alone.
void SkillProfessions(SkillPart* p) {
    SumSetLine(p->frame, TEMPLATES_SKILL_PROFESSIONS, TemplatesSkillProfessionLine(p->agent, p->t), true,
               PartNoMouse(p->frame));
}

// Finds the rank the template gives to a skill's own attribute. With attributes 4 and 9 at ranks
// 10 and 12, a skill of attribute 9 gets 12. A skill without a record, without a valid attribute
// or with one the template doesn't list gets 0.
u32 SkillLevel(const SkillTemplate& t, u32 skill) {
    const ConstSkillRecord* r = TemplatesN().skill(skill);
    if (!r || r->attribute >= CONST_ATTRIBUTE_COUNT)
        return 0;
    // The count comes from the template, so it is capped at the array size before it is used as a
    // bound.
    for (u32 i = 0; i < std::min<u32>(t.attributeCount, TEMPLATE_MAX_ATTRIBUTES); ++i)
        if (t.attributes[i] == r->attribute)
            return t.ranks[i];
    return 0;
}

void SkillRefresh(SkillPart* p) {
    const FrHandle frame = p->frame;
    const bool noMouse = PartNoMouse(frame);
    for (u32 slot = 0; slot < kSumSlots && FrFrameIsValid(frame); ++slot) {
        FrHandle icon = FrFrameGetChild(frame, slot);
        if (!icon)
            icon = SumCreate(frame, 0x300, slot, GmCtlSkImageProc, 0, noMouse);
        if (!FrFrameIsValid(icon) || !FrFrameIsValid(frame))
            return;
        // An id outside the skill table is shown as an empty slot and never used as an index.
        const u32 stored = p->t.skills[slot] < CONST_SKILL_COUNT ? p->t.skills[slot] : 0;
        const u32 skill = stored ? TemplatesShownSkill(stored) : 0;
        FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
        // Icons that ignore the mouse can't be hovered, so they get no tip.
        if (!FrFrameIsValid(icon) || noMouse)
            continue;
        if (skill) {
            // The block sits on the stack; it is handed over together with its size.
            const GmTipSkillBlock block{skill, 0, GM_TIP_SKILL_GIVEN_LEVEL, 0, SkillLevel(p->t, skill)};
            FrFrameSetTip(icon, 0, GmTipSkillProc, &block, sizeof block);
        } else {
            FrFrameClearTip(icon);
        }
    }
    if (!FrFrameIsValid(frame))
        return;
    const TextWord* attributes = TemplatesAttributeLine(p->t);
    // With no attributes the line gets a placeholder text and is disabled below, and SkillArrange
    // gives disabled lines no room. The frame is thereby kept for the next template.
    SumSetLine(frame, TEMPLATES_SKILL_ATTRIBUTES, attributes ? attributes : TextEncodeId(1), true, noMouse);
    if (const FrHandle line = FrFrameGetChild(frame, TEMPLATES_SKILL_ATTRIBUTES))
        FrFrameEnable(line, attributes ? 1 : 0);
    if (FrFrameIsValid(frame))
        SkillProfessions(p);
}

FrSize SkillArrange(FrHandle frame, FrRect r, bool apply) {
    FrSize size{};
    constexpr u32 kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
    for (u32 id : {TEMPLATES_SKILL_PROFESSIONS, TEMPLATES_SKILL_ATTRIBUTES}) {
        const FrHandle line = FrFrameGetChild(frame, id);
        // Skips a line that is missing or was disabled by SkillRefresh.
        if (!line || !FrFrameIsEnabled(line))
            continue;
        if (apply)
            MarginsPlace(line, kRow, &r, nullptr);
        else
            MarginsMeasure(line, kSumRowMeasure, &r, &size, nullptr);
    }
    // Measured as placed: a width shares itself among the slots.
    const float cell = PartNoMouse(frame) || r.right <= r.left ? kSumIconSmall : (r.right - r.left) / float(kSumSlots);
    // Cells are square and share the width: 400 units give 50 each, so slot 3 starts 150 from the
    // left. Without mouse, or with no width offered, a cell is 32 and the row 256 wide.
    // Subtracting the cell from the top gives the lower edge, as y grows upwards.
    if (apply) {
        for (u32 slot = 0; slot < kSumSlots; ++slot)
            if (const FrHandle icon = FrFrameGetChild(frame, slot))
                FrFrameSetRect(icon, {r.left + slot * cell, r.top - cell}, {cell, cell});
    } else {
        size.width = std::max(size.width, cell * kSumSlots);
        size.height += cell;
    }
    return size;
}

// ---------------------------------------------------------------- equipment

struct EquipPart {
    FrHandle frame;
    EquipmentTemplate t;
    // Used the next time EquipRefresh runs; a new agent alone doesn't redraw the part.
    u32 agent;
};

EquipPart* EquipOf(const FrMessage* msg) {
    return PartOf<EquipPart>(msg);
}

// Makes an icon on first use and afterwards reuses it. A null record disables the icon but doesn't
// destroy it, and EquipArrange then leaves it out. What it was last told to show stays unchanged
// in that case.
void EquipIcon(EquipPart* p, u32 id, const TemplatesItemIconShow* show) {
    const FrHandle frame = p->frame;
    FrHandle icon = FrFrameGetChild(frame, id);
    if (!icon)
        icon = SumCreate(frame, 0, id, ItemIconClass(), 0, PartNoMouse(frame));
    if (!FrFrameIsValid(icon) || !FrFrameIsValid(frame))
        return;
    if (show)
        FrFrameSend(icon, TEMPLATES_ITEM_ICON_MSG_SHOW, FrParam(show), 0);
    if (FrFrameIsValid(icon))
        FrFrameEnable(icon, show ? 1 : 0);
}

void EquipRefresh(EquipPart* p) {
    const FrHandle frame = p->frame;
    const TextWord* line = TemplatesEquipProfessionLine(p->agent, p->t);
    SumSetLine(frame, TEMPLATES_EQUIP_PROFESSIONS, line ? line : TextEncodeId(1), true, PartNoMouse(frame));
    if (const FrHandle l = FrFrameGetChild(frame, TEMPLATES_EQUIP_PROFESSIONS))
        FrFrameEnable(l, line ? 1 : 0);
    // Caps the template's own count at the seven rows there are icons for.
    const u32 count = std::min<u32>(p->t.itemCount, kSumRows);
    for (u32 j = 0; j < kSumRows && FrFrameIsValid(frame); ++j) {
        const AcctEquipItem& it = p->t.items[j];
        // A row counts as empty when it lies past the count, has slot 7 or 8, or names item 0. Its
        // upgrades are then hidden along with it.
        const bool used = j < count && it.slot != 7 && it.slot != 8 && it.item != 0;
        const TemplatesItemIconShow item{it.colour, it.item, 1};
        EquipIcon(p, j + 1, used ? &item : nullptr);
        for (u32 k = 0; k < 3 && FrFrameIsValid(frame); ++k) {
            const bool has = used && k < it.upgradeCount;
            const TemplatesItemIconShow up{0, has ? it.upgrades[k] : 0, 2};
            // Child ids encode the position: items take 1 to 7, and the three upgrade columns
            // start at 11, 21 and 31. Row j = 2 with upgrade k = 1 gives 2 + 11 + 10 = 23.
            // EquipArrange repeats this numbering, so the two must change together.
            EquipIcon(p, j + 11 + 10 * k, has ? &up : nullptr);
        }
    }
}

FrSize EquipArrange(FrHandle frame, FrRect r, bool apply) {
    FrSize size{};
    constexpr u32 kRow = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;
    if (const FrHandle line = FrFrameGetChild(frame, TEMPLATES_EQUIP_PROFESSIONS); line && FrFrameIsEnabled(line)) {
        if (apply)
            MarginsPlace(line, kRow, &r, nullptr);
        else
            MarginsMeasure(line, kSumRowMeasure, &r, &size, nullptr);
    }
    float top = r.top;
    for (u32 j = 0; j < kSumRows; ++j) {
        const FrHandle item = FrFrameGetChild(frame, j + 1);
        // An unused row takes no height, so the rows after it move up.
        if (!item || !FrFrameIsEnabled(item))
            continue;
        float x = r.left;
        for (u32 id : {j + 1, j + 11, j + 21, j + 31}) {
            const FrHandle icon = FrFrameGetChild(frame, id);
            if (!icon || !FrFrameIsEnabled(icon))
                continue;
            if (apply)
                FrFrameSetRect(icon, {x, top - kSumItemIcon}, {kSumItemIcon, kSumItemIcon});
            // Advances only past icons that are enabled, which leaves no holes. An item with two
            // upgrades takes 3 * 36 = 108 units of width and 36 of height.
            x += kSumItemIcon;
        }
        size.width = std::max(size.width, x - r.left);
        top -= kSumItemIcon;
        size.height += kSumItemIcon;
    }
    return size;
}

// Message 45 places the children by `arrange`, message 46 measures them.
u32 PartLayout(const FrMessage* msg, FrParam wparam, FrParam lparam, FrSize (*arrange)(FrHandle, FrRect, bool)) {
    // Measuring is answered here in full, while a resize places the children and still goes on to
    // the default procedure.
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = arrange(msg->frame, FrRect{0, 0, m->offeredWidth, m->offeredHeight}, false);
        return 0;
    }
    const auto* z = reinterpret_cast<const FrSizeRecord*>(wparam);
    arrange(msg->frame, FrRect{0, 0, z->clientWidth, z->clientHeight}, true);
    return FrFrameDefProc(msg, wparam, lparam);
}

// Creates the record behind a part and must run before other messages ask for it through PartOf.
// The fields start at zero and the frame is set here; PartDetach is its counterpart.
template <class Part>
Part* PartAttach(const FrMessage* msg) {
    ASSERT_MSG(!*msg->instance, "second template summary part");
    auto* p = new (MEMALLOC(sizeof(Part), MEM_FLAG_ZERO)) Part{};
    p->frame = msg->frame;
    *msg->instance = p;
    return p;
}

// The destructor is called by hand because placement new was used. Summary holds vectors, whose
// storage would leak if the block were merely freed.
template <class Part>
void PartDetach(const FrMessage* msg) {
    Part* p = CtlTakeInstance<Part>(msg, "template summary part without controller");
    p->~Part();
    MemFree(p);
}

}  // namespace

// ---------------------------------------------------------------- lines

const TextWord* TemplatesWarning(const TextWord* coded) {
    // The tags take effect just in a markup line, so text that may carry a warning has to go to
    // SumSetLine with markup set.
    const TextWord* open = SumLiteral(u"<c=@Warning>");
    const TextWord* close = SumLiteral(u"</c>");
    return TextConcat(TextConcat(open, coded), close);
}

// With agent 0 no check is made and the names come out without warnings. With an agent, each name
// is marked by its own reason bit, so the primary can be flagged while the secondary is not.
const TextWord* TemplatesSkillProfessionLine(u32 agent, const SkillTemplate& t) {
    u32 reasons = 0;
    if (agent) {
        const u32 ok = TemplatesCheckSkills(agent, &t, &reasons);
        // The check must agree with itself: a template it accepts may not come with reasons
        // against it.
        ASSERT_MSG(!ok || reasons == 0, "a loadable template with reasons");
    }
    if (t.primary == 0 || t.primary >= TEMPLATE_NO_PROFESSION)
        return TextEncodeId(kSumUnknown);
    const TextWord* primary = TextEncodeId(ConstProfessionName(t.primary));
    if (reasons & TEMPLATE_REASON_PROFESSION)
        primary = TemplatesWarning(primary);
    // The secondary profession is named only if the template makes use of it and its value is in
    // range; otherwise the primary stands alone.
    if (!AcctCliTemplateUsesSecondary(&t) || t.secondary >= TEMPLATE_NO_PROFESSION)
        return primary;
    const TextWord* secondary = TextEncodeId(ConstProfessionName(t.secondary));
    if (reasons & TEMPLATE_REASON_SECONDARY)
        secondary = TemplatesWarning(secondary);
    return TextEncodeIdArgs(kSumBoth, {TextArgCoded(10, primary), TextArgCoded(11, secondary)});
}

// Returns null if no valid attribute is left, which SkillRefresh uses to hide the line. Entries
// with an unknown attribute id are dropped, not shown blank.
const TextWord* TemplatesAttributeLine(const SkillTemplate& t) {
    struct Entry {
        u32 order, id, value;
    };
    std::vector<Entry> list;
    for (u32 i = 0; i < std::min<u32>(t.attributeCount, TEMPLATE_MAX_ATTRIBUTES); ++i)
        if (t.attributes[i] < CONST_ATTRIBUTE_COUNT)
            list.push_back({i, t.attributes[i], t.ranks[i]});
    if (list.empty())
        return nullptr;
    // Ascending by value; equal values in reverse template order.
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        // The tie-break makes the result definite, as std::sort doesn't keep the order of equal
        // elements. Ranks 12, 9, 12 at positions 0, 1, 2 come out as positions 1, 2, 0.
        return a.value != b.value ? a.value < b.value : a.order > b.order;
    });
    const TextWord* line = nullptr;
    for (const Entry& e : list) {
        const TextWord* item = TextEncodeIdArgs(
            kSumAttribute, {TextArgCoded(10, TextEncodeIdArgs(kSumNumber, {TextArgNum(1, e.value)})),
                            TextArgCoded(11, TextEncodeId(ConstAttributeName(e.id)))});
        // Joins from the left: three items become the join of the first two, joined again with the
        // third. A single item is returned without a join.
        line = line ? TextEncodeIdArgs(kSumJoin, {TextArgCoded(10, line), TextArgCoded(11, item)}) : item;
    }
    return line;
}

const TextWord* TemplatesEquipProfessionLine(u32 agent, const EquipmentTemplate& t) {
    // With no agent given, the player's own is used for the check, whereas the skill line skips
    // its check in that case.
    const u32 own = agent ? agent : TemplatesN().playerAgent();
    u32 reasons = 0, profession = TEMPLATE_NO_PROFESSION;
    if (own)
        TemplatesCheckEquipment(own, &t, &reasons, &profession);
    // The preset value remains if the check finds no profession or couldn't run; null then tells
    // EquipRefresh to hide the line.
    if (profession >= TEMPLATE_NO_PROFESSION)
        return nullptr;
    const TextWord* name = TextEncodeId(ConstProfessionName(profession));
    return (reasons & TEMPLATE_REASON_PROFESSION) ? TemplatesWarning(name) : name;
}

// ---------------------------------------------------------------- procedures

u32 TemplatesSummary(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // A tooltip summary ignores the mouse, so a button in it could never be clicked.
        ASSERT_MSG(!(FrFrameTestStyle(frame, TEMPLATES_SUMMARY_CODE_BUTTON) &&
                     FrFrameTestStyle(frame, TEMPLATES_SUMMARY_TOOLTIP)),
                   "template summary with a code button in a tooltip");
        Summary* s = PartAttach<Summary>(msg);
        // Needed because the zeroed record would otherwise mean skills, and the first refresh
        // would show an empty skill template.
        s->type = TEMPLATE_TYPE_NONE;
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame)) {
            if (SumTooltip(frame))
                SumIgnoreMouse(frame);
            FrFrameSubscribe(frame, TEMPLATE_EVENT_ENTRY_CHANGED);
        }
        return r;
    }
    case FR_MSG_DETACH:
        PartDetach<Summary>(msg);
        break;
    case TEMPLATES_SUMMARY_MSG_TITLE: {
        Summary* s = SumOf(msg);
        SumWords title = SumCopy(reinterpret_cast<const TextWord*>(wparam));
        // Comparing first saves a refresh, which with an entry set would read storage again.
        if (title != s->title) {
            s->title = std::move(title);
            SumRefresh(s);
        }
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_NAME:
        // Doesn't refresh, so the name should be sent before the message that sets the template or
        // entry.
        SumOf(msg)->name = SumCopy(reinterpret_cast<const TextWord*>(wparam));
        return 0;
    case TEMPLATES_SUMMARY_MSG_AGENT: {
        Summary* s = SumOf(msg);
        if (s->agent != u32(wparam)) {
            s->agent = u32(wparam);
            SumRefresh(s);
        }
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_EQUIPMENT: {
        Summary* s = SumOf(msg);
        ASSERT(wparam);
        std::memcpy(&s->equipment, reinterpret_cast<const void*>(wparam), sizeof s->equipment);
        TemplatesPackEquipment(&s->equipment);
        // Drops any entry; a non-zero one would make SumRefresh read storage over the template
        // just copied.
        s->entry = 0;
        s->type = TEMPLATE_TYPE_EQUIPMENT;
        SumRefresh(s);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SKILLS: {
        Summary* s = SumOf(msg);
        ASSERT(wparam);
        std::memcpy(&s->skills, reinterpret_cast<const void*>(wparam), sizeof s->skills);
        s->entry = 0;
        s->type = TEMPLATE_TYPE_SKILLS;
        SumRefresh(s);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_ENTRY: {
        Summary* s = SumOf(msg);
        s->entry = u32(wparam);
        // Entry 0 empties the summary. A non-zero entry gets its type from SumRefresh once it has
        // been read.
        if (!s->entry)
            s->type = TEMPLATE_TYPE_NONE;
        SumRefresh(s);
        return 0;
    }
    case TEMPLATE_EVENT_ENTRY_CHANGED: {
        Summary* s = SumOf(msg);
        const u32* id = reinterpret_cast<const u32*>(wparam);
        // A changed entry matters only if it is the one on show.
        if (id && s->entry && *id == s->entry)
            SumRefresh(s);
        return 0;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The parent test keeps out notices from deeper frames whose id happens to be the same.
        if (n && n->senderId == TEMPLATES_SUMMARY_CODE && n->code == CTL_BTN_CLICKED &&
            FrFrameGetParent(n->sender) == frame) {
            SumOpenCode(SumOf(msg));
            return 0;
        }
        break;
    }
    case FR_MSG_RESIZED: {
        const auto* z = reinterpret_cast<const FrSizeRecord*>(wparam);
        SumArrange(frame, FrRect{0, 0, z->clientWidth, z->clientHeight}, true);
        break;
    }
    case FR_MSG_MEASURE: {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrSize size = SumArrange(frame, FrRect{0, 0, m->offeredWidth, m->offeredHeight}, false);
        if (SumTooltip(frame)) {
            const Summary* s = SumOf(msg);
            const u32 id = s->type == TEMPLATE_TYPE_EQUIPMENT ? TEMPLATES_SUMMARY_EQUIPMENT : TEMPLATES_SUMMARY_SKILLS;
            FrSize child{};
            if (const FrHandle c = FrFrameGetChild(frame, id))
                FrFrameMeasure(&child, c, FrSize{m->offeredWidth, m->offeredHeight});
            // A tooltip takes its width from the part alone, so a long title doesn't widen it. An
            // equipment part of 144 units is raised to 400; if 300 are offered the result is 300,
            // while an offer of 0 sets no limit.
            float width = child.width;
            if (s->type == TEMPLATE_TYPE_EQUIPMENT)
                width = std::max(width, kSumEquipMinWidth);
            size.width = m->offeredWidth > 0 ? std::min(width, m->offeredWidth) : width;
        }
        *m->wanted = size;
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 TemplatesSkillSummary(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        PartAttach<SkillPart>(msg);
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(frame))
            FrFrameSubscribe(frame, TEMPLATE_EVENT_SECONDARY_BITS);
        return r;
    }
    case FR_MSG_DETACH:
        PartDetach<SkillPart>(msg);
        break;
    case TEMPLATES_PART_MSG_AGENT: {
        SkillPart* p = SkillOf(msg);
        if (p->agent != u32(wparam)) {
            p->agent = u32(wparam);
            // Before the first template there is nothing to check against the agent; the refresh
            // that comes with the template uses the stored value.
            if (p->shown)
                SkillProfessions(p);
        }
        return 0;
    }
    case TEMPLATES_PART_MSG_TEMPLATE: {
        SkillPart* p = SkillOf(msg);
        ASSERT(wparam);
        // Skips the refresh if nothing changed. The comparison is by bytes, so a difference in
        // unused parts of the record merely costs an extra refresh.
        if (p->shown && std::memcmp(&p->t, reinterpret_cast<const void*>(wparam), sizeof p->t) == 0)
            return 0;
        std::memcpy(&p->t, reinterpret_cast<const void*>(wparam), sizeof p->t);
        p->shown = true;
        SkillRefresh(p);
        return 0;
    }
    case TEMPLATE_EVENT_SECONDARY_BITS: {
        SkillPart* p = SkillOf(msg);
        const u32* agent = reinterpret_cast<const u32*>(wparam);
        // The profession line depends on the agent's secondary professions, so it is redone, but
        // for this part's own agent alone.
        if (agent && p->shown && *agent == p->agent)
            SkillProfessions(p);
        return 0;
    }
    case FR_MSG_RESIZED:
    case FR_MSG_MEASURE:
        return PartLayout(msg, wparam, lparam, SkillArrange);
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 TemplatesEquipSummary(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        PartAttach<EquipPart>(msg);
        break;
    case FR_MSG_DETACH:
        PartDetach<EquipPart>(msg);
        break;
    case TEMPLATES_PART_MSG_AGENT:
        // Relies on a template message to follow, as SumTypeChild sends one each time.
        EquipOf(msg)->agent = u32(wparam);
        return 0;
    case TEMPLATES_PART_MSG_TEMPLATE: {
        EquipPart* p = EquipOf(msg);
        ASSERT(wparam);
        // Not compared with the old template, unlike in the skill part: a skipped refresh would
        // also lose a new agent.
        std::memcpy(&p->t, reinterpret_cast<const void*>(wparam), sizeof p->t);
        EquipRefresh(p);
        return 0;
    }
    case FR_MSG_RESIZED:
    case FR_MSG_MEASURE:
        return PartLayout(msg, wparam, lparam, EquipArrange);
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

bool TemplatesSkillsEncodable(const SkillTemplate& t) {
    return SumSkillsEncodable(t);
}

bool TemplatesEquipmentEncodable(const EquipmentTemplate& t) {
    return SumEquipmentEncodable(t);
}

// ---------------------------------------------------------------- item icon stand-in

namespace {

struct IconStandIn {
    // Holds a copy of the last record received, so the sender's own may go out of scope.
    TemplatesItemIconShow shown;
    // Tells an icon that was never given a record from one that was given zeros.
    bool set;
};

}  // namespace

// Records what an item icon is told to show and hands it back on request; it does no drawing of
// its own and leaves other messages to the default procedure.
u32 TemplatesItemIconStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        *msg->instance = new (MEMALLOC(sizeof(IconStandIn), MEM_FLAG_ZERO)) IconStandIn{};
        break;
    case FR_MSG_DETACH: {
        IconStandIn* s = CtlTakeInstance<IconStandIn>(msg, "item icon stand-in without its record");
        s->~IconStandIn();
        MemFree(s);
        break;
    }
    case TEMPLATES_ITEM_ICON_MSG_SHOW: {
        auto* s = static_cast<IconStandIn*>(*msg->instance);
        if (s && wparam) {
            s->shown = *reinterpret_cast<const TemplatesItemIconShow*>(wparam);
            s->set = true;
        }
        return 0;
    }
    case TEMPLATES_ITEM_ICON_MSG_GET: {
        auto* s = static_cast<IconStandIn*>(*msg->instance);
        // An answer of 0 means nothing was copied and the caller's record is untouched; 1 means it
        // was filled.
        if (!s || !s->set || !lparam)
            return 0;
        *reinterpret_cast<TemplatesItemIconShow*>(lparam) = s->shown;
        return 1;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Requires an answer of exactly 1, so an icon class set through TemplatesSetItemIconProc has to
// handle the same request for this to succeed. A null icon gives false without a send.
bool TemplatesItemIconShown(FrHandle icon, TemplatesItemIconShow* out) {
    return icon && FrFrameSend(icon, TEMPLATES_ITEM_ICON_MSG_GET, 0, FrParam(out)) == 1;
}

void TemplatesSetItemIconProc(FrMsgProc proc) {
    s_itemIconProc = proc;
}

FrMsgProc TemplatesItemIconProc() {
    return ItemIconClass();
}
