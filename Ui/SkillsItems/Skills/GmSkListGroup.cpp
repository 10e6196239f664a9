/*
 * Runs one collapsible skill group and the entries inside it, and arranges entries in a grid for
 * the two icon layouts. A skill added to the group becomes an item of its inner list; the new
 * entry copies the skill and flags, then receives the group's agent and layout, and builds its
 * child frames when the layout arrives. Presses, drag questions and selections travel the other
 * way, from entry to list to group, and the group passes on those its parent needs. The group does
 * not open itself when its header is toggled: it reports the toggle and waits for the open
 * message. Sends and notifications can end with the frame destroyed, so handles are tested again
 * before further use.
 */
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

// kBareStyle has the same value as GM_SKLISTCTL_NO_CARD. The group tests it on its own frame and
// hands it to each entry it adds, where ShowSelected then refuses the selected look.
constexpr u32 kHeaderStyle = 0x300, kEntriesStyle = 0x2300, kBareStyle = 0x400;
constexpr u32 kNameStyle = 0x20100, kTagStyle = 0x22100, kStatStyle = 0x100;
constexpr u32 kNameFont = 0, kTagFont = 2;
constexpr u32 kTextChunk = 128;
// Bounds the skill id and also the copy number, the two parts that together make a list item id.
constexpr u32 kMaxIdPart = 0xFFFF;
// One past the real layouts 0 to 2. An entry in this state has no children and measures 0 by 0.
constexpr u32 kNoLayout = 3;
// Layout 0 uses the large square cell, layout 1 the small one and layout 2 the row height.
// kDragSide is the size of the drag picture unless the parent writes another.
constexpr float kLargeCell = 84.0f, kSmallCell = 44.0f, kRowHeight = 26.0f, kDragSide = 56.0f;

// Replaces the array's content with the coded words plus a closing 0. Null or zero-length text
// leaves the array empty without a terminator, and the group reads that zero count as having no
// header.
void SetCoded(TArray<TextWord>* out, const TextWord* coded) {
    out->SetChunk(kTextChunk);
    out->Truncate(0);
    if (!coded)
        return;
    const u32 n = TextCodedLen(coded);
    for (u32 i = 0; i < n; ++i)
        out->Push(coded[i]);
    if (n)
        out->Push(0);
}

// Looks the record up through the neighbours in use, so a replaced skill source applies here too.
// An unknown skill is an assertion failure, so callers need not test the result.
const ConstSkillRecord& SkillRecord(u32 skill) {
    const ConstSkillRecord* r = GmSkHelpersNeighboursInUse()->skill(skill);
    ASSERT_MSG(r, "GmSkListGroup: no such skill");
    return *r;
}

// ---------------------------------------------------------------- entry

struct SkEntry : CtlObject {
    // skill and flags are copied from the item at creation and do not change later; agent stays 0
    // until the group sends one. In flags, bit 0 dims the icon, while bits 1 and 2 choose the tag
    // text.
    u32 skill = 0, flags = 0, agent = 0;
    // The decoded name with its closing 0 counted in. It is empty until the first text answer
    // arrives.
    TArray<char16_t> name;
    u32 layout = kNoLayout;

    // Bit 1 wins over bit 2, so flags 6 gives the first text. A result of 0 means there is no tag.
    u32 TagText() const {
        return (flags & 2) ? GM_SKENTRY_TAG_TEXT_1 : (flags & 4) ? GM_SKENTRY_TAG_TEXT_2 : 0;
    }
    // Decides where the tag goes. Flags 3 gives a separate tag child that replaces the stat
    // columns; flags 2 keeps the columns and lets RefreshName join the tag to the name.
    bool TagShown() const { return TagText() && (flags & 1); }

    // Must run again when the agent changes, since the block carries the agent and the choice
    // between its own level and the ranges.
    void SetTip() {
        GmTipSkillBlock b{skill, 0, agent ? GM_TIP_SKILL_OWN_LEVEL : GM_TIP_SKILL_RANGES, agent, 0};
        FrFrameSetTip(Frame(), 0, GmTipSkillProc, &b, sizeof b);
    }

    // The text comes back later through OnTextReady with the same tag. Tag 0 makes the entry
    // report its name as ready, which leads the group to sort it again.
    void RequestName(u32 tag) {
        FrFrameRequestText(Frame(), TextEncodeId(SkillRecord(skill).name), tag);
    }

    // Takes what it needs from the item and builds no children, because the layout is not known
    // yet. The name is requested at once, so sorting does not depend on the layout.
    void OnCreate(FrParam p) {
        // The message carries the address of the creation parameter, which is itself the item
        // pointer, hence the two levels.
        const auto* item = p ? *reinterpret_cast<const GmSkListItem* const*>(p) : nullptr;
        ASSERT_MSG(item && item->skill != 0, "GmSkListEntry: skill 0");
        skill = item->skill;
        flags = item->flags;
        name.SetChunk(kTextChunk);
        RequestName(0);
        SetTip();
        FrFrameSubscribe(Frame(), FR_MSG_LANGUAGE);
    }

    // Serves both the entry's own icon and the picture under the cursor during a drag, so the two
    // look alike. An invalid handle is accepted and ignored.
    void SetUpIcon(FrHandle icon) const {
        if (!FrFrameIsValid(icon))
            return;
        FrFrameSend(icon, GM_SKIMG_MSG_VEIL, GmSkSkillAllowedHere(skill) ? 0 : 1, 0);
        if (FrFrameIsValid(icon))
            FrFrameSend(icon, GM_SKIMG_MSG_DIMMED, flags & 1, 0);
        if (FrFrameIsValid(icon))
            FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
    }

    // Called both when the name child is built and when the text arrives, so the two may happen in
    // either order. Before the text arrives the child shows an empty string, and in the icon
    // layouts there is no child to fill.
    void RefreshName() {
        const FrHandle text = FrFrameGetChild(Frame(), GM_SKENTRY_NAME);
        if (!text)
            return;
        const char16_t* n = name.Count() ? name.Ptr() : u"";
        if (TagText() && !(flags & 1)) {
            const TextWord* coded = TextEncodeIdArgs(
                GM_SKENTRY_NAME_AND_TAG,
                {TextArgStr(TEXT_ARG_STR_FIRST, n), TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(TagText()))});
            FrFrameSend(text, CTL_TEXT_MSG_SET_TEXT, FrParam(coded), 0);
        } else {
            FrFrameSend(text, CTL_TEXT_MSG_SET_PLAIN, FrParam(n), 0);
        }
    }

    // Stat kinds for columns 2 to 5 (0: none).
    static void StatKinds(const ConstSkillRecord& r, u32 kinds[4]) {
        // Energy and adrenaline share the first column, so a record may have just one of them.
        const u32 energy = u32(ConstSkillEnergyCost(r.energyCostCode));
        ASSERT_MSG(!(energy && r.adrenaline), "GmSkListEntry: a skill with energy and adrenaline");
        ASSERT_MSG(!(r.valueC0 == SKILL_VALUE_C_MARKER && r.percentageCost),
                   "GmSkListEntry: a maintained skill with a percentage cost");
        kinds[0] = energy ? GM_SK_STAT_ENERGY : r.adrenaline ? GM_SK_STAT_ADRENALINE : 0;
        kinds[1] = r.activation != 0.0f ? GM_SK_STAT_ACTIVATION : 0;
        // A recharge of 0 and the "never" value both leave the column empty.
        kinds[2] = r.recharge != 0 && r.recharge != CONST_RECHARGE_NEVER ? GM_SK_STAT_RECHARGE : 0;
        // Three costs compete for the last column and the first match wins. The upkeep field
        // counts only together with its flag bit, and it is then shown as overcast.
        kinds[3] = r.valueC0 == SKILL_VALUE_C_MARKER        ? GM_SK_STAT_UPKEEP
                   : r.percentageCost                       ? GM_SK_STAT_EXHAUSTION
                   : r.upkeep && (r.flags & SKILL_FLAG_UPKEEP) ? GM_SK_STAT_OVERCAST
                                                              : 0;
    }

    // Returns 0 when the child could not be made and also when the entry itself went away
    // meanwhile. Callers that carry on must therefore test the entry's own frame separately.
    FrHandle Child(u32 style, u32 id, FrMsgProc proc, FrParam param) {
        const FrHandle f = Frame();
        const FrHandle c = FrFrameCreate(f, style, id, proc, param, nullptr);
        return FrFrameIsValid(f) && FrFrameIsValid(c) ? c : 0;
    }

    // Expects the old children to be gone already. Layouts 0 and 1 stop after the icon; layout 2
    // adds the highlight, the name and either the tag or the stat columns.
    void Build() {
        const FrHandle f = Frame();
        const FrHandle icon = Child(0, GM_SKENTRY_ICON, GmCtlSkImageProc, 0);
        if (!FrFrameIsValid(f))
            return;
        if (icon) {
            FrFrameSetMouseMask(icon, 0, 0xFFFFFFFFu);
            SetUpIcon(icon);
        }
        if (layout != 2 || !FrFrameIsValid(f))
            return;
        if (const FrHandle hl = Child(0, GM_SKENTRY_HIGHLIGHT, GmCtlSelectionProc, 0))
            FrFrameSetLayer(hl, -1);
        if (!FrFrameIsValid(f))
            return;
        const FrHandle text = Child(kNameStyle, GM_SKENTRY_NAME, CtlTextProc, 0);
        if (text) {
            FrFrameSetFont(text, kNameFont);
            if (SkillRecord(skill).flags & SKILL_FLAG_ELITE) {
                const u32 colour = GM_SKENTRY_ELITE_COLOUR;
                FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        if (TagShown()) {
            if (const FrHandle tag = Child(kTagStyle, GM_SKENTRY_TAG, CtlTextProc, 0)) {
                FrFrameSetFont(tag, kTagFont);
                FrFrameSend(tag, CTL_TEXT_MSG_SET_TEXT, FrParam(TextEncodeId(TagText())), 0);
            }
        } else {
            u32 kinds[4];
            StatKinds(SkillRecord(skill), kinds);
            // The child id is the cost id plus the column index, so the ids for cost, activation,
            // recharge and upkeep must stay consecutive in that order. OnResized looks the same
            // children up by name.
            for (u32 i = 0; i < 4 && FrFrameIsValid(f); ++i) {
                if (!kinds[i])
                    continue;
                const GmSkStatParam p{skill, kinds[i]};
                if (const FrHandle s = Child(kStatStyle, GM_SKENTRY_COST + i, GmCtlSkStatProc, FrParam(&p)))
                    FrFrameSetMouseMask(s, 0, 0xFFFFFFFFu);
            }
        }
        if (FrFrameIsValid(f))
            RefreshName();
    }

    // For a row the tip placement depends on which half of the root frame holds the row's centre.
    // With a root 1000 wide, a centre at 600 takes the first placement and one at 400 the second;
    // exactly 500 also takes the second. The icon layouts use one fixed placement.
    void PlaceTip() {
        const FrHandle f = Frame();
        if (layout != 2) {
            FrFrameSetTipPlacement(f, 12, 3, FrPoint{0, 0});
            return;
        }
        FrSize size{}, root{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrFrameGetGeometry(0, nullptr, &root, nullptr, nullptr);
        FrPoint centre{};
        FrFramePointToFrame(&centre, f, FrPoint{size.width / 2, size.height / 2}, 0);
        if (centre.x > root.width / 2)
            FrFrameSetTipPlacement(f, 3, 12, FrPoint{0, 0});
        else
            FrFrameSetTipPlacement(f, 5, 10, FrPoint{0, 0});
    }

    // Rebuilds the entry from nothing, since the layouts differ in which children they have. Once
    // a real layout is set there is no way back to kNoLayout: the value 3 then fails the
    // assertion.
    void SetLayout(u32 value) {
        if (value == layout)
            return;
        ASSERT_MSG(value <= 2, "GmSkListEntry: layout out of range");
        layout = value;
        const FrHandle f = Frame();
        FrFrameDestroyChildren(f);
        if (!FrFrameIsValid(f))
            return;
        Build();
        if (!FrFrameIsValid(f))
            return;
        // Comes after the layout value has changed, because the placement rule depends on it.
        PlaceTip();
        FrFrameUpdateLayout(f);
        FrFrameQueueLayout(f);
    }

    // Works through one rectangle that shrinks as children are placed, so the order of the steps
    // fixes the columns. The y axis points up: top is the larger value.
    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        const FrHandle f = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (layout == 0 || layout == 1) {
            MarginsInsetRect(MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP, &r, 2);
            if (const FrHandle icon = FrFrameGetChild(f, GM_SKENTRY_ICON))
                MarginsPlace(icon, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
            return;
        }
        if (layout != 2)
            return;
        MarginsInsetRect(MARGINS_BOTTOM, &r, 1);
        if (const FrHandle hl = FrFrameGetChild(f, GM_SKENTRY_HIGHLIGHT))
            MarginsPlace(hl, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &r, 1);
        // At the row height of 26, the bottom inset leaves 25 and the icon becomes 23 by 23. The
        // lower limit of 0 covers rows too short for the margin.
        const float side = std::max(0.0f, r.top - r.bottom - 2);
        if (const FrHandle icon = FrFrameGetChild(f, GM_SKENTRY_ICON)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, side, side, 0, 0, 0, 0};
            MarginsPlace(icon, MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH, &r, &spec);
        }
        MarginsInsetRect(MARGINS_RIGHT, &r, 2);
        if (const FrHandle tag = FrFrameGetChild(f, GM_SKENTRY_TAG)) {
            MarginsInsetRect(MARGINS_TOP, &r, 8);
            MarginsPlace(tag, MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_WIDTH, &r, nullptr);
            // Undoes the inset made for the tag, since the name applies its own 8 below. Without
            // this the name would sit 16 below the top whenever a tag is shown.
            r.top += 8;
        } else {
            // Columns fill from the right edge inwards, so recharge ends up rightmost and upkeep
            // nearest the name.
            for (const u32 id : {GM_SKENTRY_RECHARGE, GM_SKENTRY_ACTIVATION, GM_SKENTRY_COST, GM_SKENTRY_UPKEEP}) {
                const FrHandle stat = FrFrameGetChild(f, id);
                if (stat) {
                    MarginsSizeSpec spec{MARGINS_WIDTH_MIN, GM_SKENTRY_STAT_WIDTH, 0, 0, 0, 0, 0};
                    MarginsPlace(stat, MARGINS_RIGHT | MARGINS_CENTER | MARGINS_CONSUME_WIDTH, &r, &spec);
                } else if (id != GM_SKENTRY_UPKEEP) {
                    // A missing recharge, activation or cost still uses up its width, which keeps
                    // these columns aligned from row to row. A missing upkeep leaves its space to
                    // the name.
                    MarginsInsetRect(MARGINS_RIGHT, &r, GM_SKENTRY_STAT_WIDTH);
                }
            }
        }
        MarginsInsetRect(MARGINS_LEFT, &r, 3);
        MarginsInsetRect(MARGINS_RIGHT, &r, 5);
        MarginsInsetRect(MARGINS_TOP, &r, 8);
        if (const FrHandle text = FrFrameGetChild(f, GM_SKENTRY_NAME))
            MarginsPlace(text, MARGINS_TOP | MARGINS_LEFT, &r, nullptr);
    }

    // A row takes the full width offered, while the icon layouts ask for a fixed square regardless
    // of the offer. The grid relies on this to derive its column count.
    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        switch (layout) {
        case 0: *m->wanted = {kLargeCell, kLargeCell}; break;
        case 1: *m->wanted = {kSmallCell, kSmallCell}; break;
        case 2: *m->wanted = {m->offeredWidth, kRowHeight}; break;
        default: *m->wanted = {0, 0}; break;
        }
    }

    void OnHover(FrParam p) {
        const u32 on = u32(p) ? 1 : 0;
        if (layout == 2) {
            if (const FrHandle hl = FrFrameGetChild(Frame(), GM_SKENTRY_HIGHLIGHT))
                FrFrameSend(hl, GM_SELECTION_MSG_HOVERED, on, 0);
        } else if (const FrHandle icon = FrFrameGetChild(Frame(), GM_SKENTRY_ICON)) {
            FrFrameSend(icon, GM_SKIMG_MSG_HOVER, on, 0);
        }
    }

    // A bare entry ignores being selected but still accepts being unselected. Rows show the state
    // on the highlight child; the icon layouts have none and use the picture's drop look instead.
    void ShowSelected(u32 on) {
        if (on && FrFrameTestStyle(Frame(), kBareStyle))
            return;
        if (layout == 2) {
            if (const FrHandle hl = FrFrameGetChild(Frame(), GM_SKENTRY_HIGHLIGHT))
                FrFrameSend(hl, GM_SELECTION_MSG_SELECTED, on, 0);
        } else if (const FrHandle icon = FrFrameGetChild(Frame(), GM_SKENTRY_ICON)) {
            FrFrameSend(icon, GM_SKIMG_MSG_DROP, on, 0);
        }
    }

    // Reports the press first, then asks the parent whether a drag may start and how large its
    // picture should be. Each notification can destroy the entry, so its frame is tested after
    // each one.
    void OnMouseDown(FrParam p) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(p);
        const FrHandle f = Frame();
        if (!m || m->button != 0)
            return;
        FrFrameNotifyParent(f, GM_SKENTRY_PRESSED, 0, 0);
        if (!FrFrameIsValid(f))
            return;
        // Starts at 0, so a parent that does not answer refuses the drag.
        u32 allowed = 0;
        FrFrameNotifyParent(f, GM_SKENTRY_DRAG_ALLOWED, 0, FrParam(&allowed));
        if (!FrFrameIsValid(f) || !allowed)
            return;
        float size[2] = {kDragSide, kDragSide};
        FrFrameNotifyParent(f, GM_SKENTRY_DRAG_SIZE, 0, FrParam(size));
        if (!FrFrameIsValid(f))
            return;
        // The size is read after the parent had its chance to change it. Half the size is the
        // picture's hot point, so the default 56 by 56 is held at 28, 28.
        SetUpIcon(FrDragImageCreate(0, GmCtlSkImageProc, 0, FrSize{size[0], size[1]},
                                    FrPoint{size[0] / 2, size[1] / 2}));
        if (!FrFrameIsValid(f))
            return;
        const u32 payload[3] = {skill, agent, GM_SKENTRY_NOT_FROM_BAR};
        FrFrameBeginDrag(f, 0, 0, GM_SKENTRY_DRAG_KIND, payload, sizeof payload);
    }

    // Counterpart of the picture created in OnMouseDown.
    void OnDragEnd(FrParam) { FrDragImageDestroy(); }
    // A move can carry a row into the other half of the screen, which changes its tip placement.
    void OnPlaced(FrParam) { PlaceTip(); }

    // Stores the text before refreshing, so a later rebuild can show the name without a new
    // request. A null text leaves just the terminator.
    void OnTextReady(FrParam p) {
        const auto* t = reinterpret_cast<const FrTextReady*>(p);
        if (!t)
            return;
        name.Truncate(0);
        for (const char16_t* c = t->text; c && *c; ++c)
            name.Push(*c);
        name.Push(0);
        RefreshName();
        // Sent after the name is stored, because the sort that follows may ask for it. Requests
        // with another tag change the shown name without this report.
        if (t->tag == 0 && FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), GM_SKENTRY_NAME_READY, 0, 0);
    }

    // The record's flag becomes the request tag, so a flag of 0, or no record at all, also leads
    // to a new sort once the text arrives.
    void OnLanguageChanged(FrParam p) {
        const auto* r = reinterpret_cast<const FrLanguageRecord*>(p);
        RequestName(r ? r->flag : 0);
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        switch (msg->id) {
        case GM_SKENTRY_MSG_UNSELECTED: ShowSelected(0); break;
        case GM_SKENTRY_MSG_SELECTED: ShowSelected(1); break;
        case GM_SKENTRY_MSG_NAME: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(w);
            out->Truncate(0);
            for (const char16_t c : name)
                out->Push(c);
            // The stored name already includes its terminator; this covers the time before the
            // first answer, so the receiver gets a terminated string either way.
            if (!out->Count())
                out->Push(0);
            break;
        }
        case GM_SKENTRY_MSG_ITEM: *reinterpret_cast<GmSkListItem*>(w) = {skill, flags}; break;
        case GM_SKENTRY_MSG_AGENT:
            if (agent != u32(w)) {
                agent = u32(w);
                SetTip();
            }
            break;
        case GM_SKENTRY_MSG_LAYOUT: SetLayout(u32(w)); break;
        default: break;
        }
    }
};

// ---------------------------------------------------------------- group

struct SkGroup : CtlObject {
    u32 agent = 0;
    // Kept for the group's lifetime because the header text is encoded again from it whenever the
    // count changes.
    TArray<TextWord> title;
    // count follows Add and Remove and feeds the header. A group starts closed, and it remembers
    // its layout so that entries added later receive it too.
    u32 count = 0, open = 0, category = 0xFFFFFFFFu, layout = kNoLayout;

    FrHandle Header() const { return FrFrameGetChild(Frame(), GM_SKGROUP_HEADER); }
    FrHandle Entries() const { return FrFrameGetChild(Frame(), GM_SKGROUP_ENTRIES); }

    // Reads the id before calling fn, since the entry may be gone afterwards, and steps on by id.
    // Clearing item first makes the loop end when the list finds no successor. The walk also stops
    // if fn brings down the list.
    template <class Fn>
    void EachEntry(Fn fn) const {
        const FrHandle list = Entries();
        if (!list)
            return;
        FrHandle item = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, nullptr);
        while (item) {
            const u32 id = FrFrameGetId(item);
            fn(item);
            item = 0;
            if (!FrFrameIsValid(list))
                return;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, nullptr);
        }
    }

    // The title must be stored before the header is made, as its words are the header's creation
    // parameter. A group without a title gets no header, and its entries are then not indented.
    void OnCreate(FrParam p) {
        const auto* c = p ? *reinterpret_cast<const GmSkListGroupCreate* const*>(p) : nullptr;
        const FrHandle f = Frame();
        SetCoded(&title, c ? c->title : nullptr);
        category = c ? c->category : 0xFFFFFFFFu;
        if (title.Count()) {
            const FrHandle h = FrFrameCreate(f, kHeaderStyle, GM_SKGROUP_HEADER, UiCtlGroupHeaderProc,
                                             FrParam(title.Ptr()), nullptr);
            if (!FrFrameIsValid(f))
                return;
            if (FrFrameIsValid(h))
                FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, open, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        const FrHandle list = FrFrameCreate(f, kEntriesStyle,
                                            GM_SKGROUP_ENTRIES, CtlFrameListSelectProc, 0, nullptr);
        if (!FrFrameIsValid(f) || !FrFrameIsValid(list))
            return;
        if (c && c->compare)
            CtlFrameListSetComparator(list, c->compare);
        // A closed group keeps its entries where they were last placed, so
        // they must not be drawn, not merely refuse input.
        FrFrameShow(list, open);
        RefreshHeader();
    }

    // Combines title and count in one text, so it has to run after each change of count. It does
    // nothing in a group without a header.
    void RefreshHeader() {
        const FrHandle h = Header();
        if (!h)
            return;
        const TextWord* text =
            TextEncodeIdArgs(GM_SKGROUP_HEADER_TEXT, {TextArgCoded(TEXT_ARG_CODED_FIRST, title.Ptr()),
                                                      TextArgNum(TEXT_ARG_NUM_FIRST, count)});
        FrFrameSend(h, UI_GROUP_MSG_SET_TITLE, FrParam(text), 0);
    }

    // Tries copy 0, 1, 2 and so on until an id is free. Three copies of skill 5 have the ids 5, 5
    // + step and 5 + 2 * step, giving 3. This works only while the copy numbers have no gaps,
    // which Remove preserves. The search ends at 65536, a result Add rejects.
    u32 Copies(u32 skill) const {
        const FrHandle list = Entries();
        u32 n = 0;
        while (list && n <= kMaxIdPart && CtlFrameListGetItem(list, skill + n * GM_SKGROUP_COPY_STEP))
            ++n;
        return n;
    }

    // The new entry takes the next free copy number. The item needs to live only until the entry
    // has been created, since the entry copies its fields.
    void Add(const GmSkListItem* item) {
        ASSERT_MSG(item && item->skill != 0 && item->skill <= kMaxIdPart, "GmSkListGroup: skill out of range");
        const u32 copy = Copies(item->skill);
        ASSERT_MSG(copy <= kMaxIdPart, "GmSkListGroup: too many copies");
        const FrHandle f = Frame(), list = Entries();
        if (!list)
            return;
        const CtlFrameListItem rec{FrFrameTestStyle(f, kBareStyle) ? kBareStyle : 0,
                                   item->skill + copy * GM_SKGROUP_COPY_STEP, GmCtlSkListEntryProc, FrParam(item)};
        const FrHandle entry = CtlFrameListAddItem(list, &rec);
        if (!FrFrameIsValid(f))
            return;
        if (FrFrameIsValid(entry)) {
            FrFrameSend(entry, GM_SKENTRY_MSG_AGENT, agent, 0);
            // The layout makes the entry build its children. Without one yet, the entry stays
            // empty until SetLayout reaches it.
            if (FrFrameIsValid(entry) && layout != kNoLayout)
                FrFrameSend(entry, GM_SKENTRY_MSG_LAYOUT, layout, 0);
        }
        ++count;
        RefreshHeader();
    }

    // Removes the copy with the highest number: of three copies, number 2 goes, and 0 and 1 stay
    // without a gap. The skill must be present in the group.
    void Remove(u32 skill) {
        const u32 n = Copies(skill);
        ASSERT_MSG(n > 0 && count > 0, "GmSkListGroup: removing a skill the group does not hold");
        const FrHandle f = Frame();
        FrFrameSend(Entries(), CTL_FRAMELIST_MSG_REMOVE, skill + (n - 1) * GM_SKGROUP_COPY_STEP, 0);
        if (!FrFrameIsValid(f))
            return;
        --count;
        RefreshHeader();
    }

    // Treats any nonzero value as open. The header, the list's visibility and the group's own
    // layout must change together, because a closed list is left out of OnMeasure.
    void SetOpen(u32 value) {
        value = value ? 1 : 0;
        if (value == open)
            return;
        open = value;
        const FrHandle f = Frame();
        if (const FrHandle h = Header())
            FrFrameSend(h, UI_GROUP_MSG_SET_OPEN, open, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle list = Entries())
            FrFrameShow(list, open);
        FrFrameQueueLayout(f);
        FrFrameUpdateLayout(f);
    }

    // Passes the layout to existing entries and then switches how the list arranges them.
    void SetLayout(u32 value) {
        if (value == layout)
            return;
        layout = value;
        EachEntry([&](FrHandle e) { FrFrameSend(e, GM_SKENTRY_MSG_LAYOUT, value, 0); });
        const FrHandle list = Entries();
        if (!list)
            return;
        const bool grid = value == 0 || value == 1;
        CtlFrameListSetLayoutProc(list, grid ? GmSkListGridLayout : nullptr);
        // The arranging and measuring procedures are switched as a pair, since both must use the
        // same column count for the list's height to fit its rows.
        FrFrameSend(list, CTL_FRAMELIST_MSG_SET_MEASURE, grid ? FrParam(GmSkListGridMeasure) : 0, 0);
    }

    void SetAgent(u32 value) {
        if (value == agent)
            return;
        agent = value;
        EachEntry([&](FrHandle e) { FrFrameSend(e, GM_SKENTRY_MSG_AGENT, value, 0); });
    }

    // Picks copy 0, whose id is the bare skill id. A skill the group lacks leaves the selection as
    // it was. The old selection is read beforehand because afterwards it could not be told from a
    // fresh one.
    void Select(u32 skill) {
        const FrHandle list = Entries();
        if (!list || !CtlFrameListGetItem(list, skill))
            return;
        u32 id = 0;
        const u32 had = CtlFrameListGetSelection(list, &id);
        CtlFrameListSelect(list, skill);
        // A fresh selection is reported by the list's own notification.
        if (had && id == skill && FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), GM_SKGROUP_WANTS_SELECTION, 0, 0);
    }

    // Leaves an existing selection alone and does nothing in an empty group.
    void SelectFirst() {
        const FrHandle list = Entries();
        u32 id = 0;
        if (!list || CtlFrameListGetSelection(list, &id))
            return;
        FrHandle first = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &first, nullptr);
        if (first)
            CtlFrameListSelect(list, FrFrameGetId(first));
    }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        const FrHandle f = Frame();
        if (n->senderId == GM_SKGROUP_HEADER) {
            // Passed on without changing open; the state changes when the parent answers with the
            // open message.
            if (n->code == UI_GROUP_TOGGLED)
                FrFrameNotifyParent(f, GM_SKGROUP_TOGGLE, 0, 0);
            else if (n->code == UI_GROUP_TITLE_SHOWN && n->first == 0)
                FrFrameNotifyParent(f, GM_SKGROUP_TEXT_SHOWN, 0, 0);
            return;
        }
        if (n->senderId != GM_SKGROUP_ENTRIES)
            return;
        switch (n->code) {
        // The list wraps an entry's notification in this note. The second value is forwarded
        // untouched, so the parent writes its answer straight into the variable in the entry's
        // OnMouseDown.
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (!note)
                return;
            if (note->code == GM_SKENTRY_DRAG_SIZE)
                FrFrameNotifyParent(f, GM_SKGROUP_DRAG_SIZE, note->first, note->second);
            else if (note->code == GM_SKENTRY_DRAG_ALLOWED)
                FrFrameNotifyParent(f, GM_SKGROUP_DRAG_ALLOWED, note->first, note->second);
            else if (note->code == GM_SKENTRY_NAME_READY)
                CtlFrameListResortItem(n->sender, note->id);
            return;
        }
        case CTL_FRAMELIST_DESELECTED: FrFrameNotifyParent(f, GM_SKGROUP_DESELECTED, 0, 0); return;
        case CTL_FRAMELIST_SELECTED: {
            const u32 id = u32(n->first);
            // Goes out before the selected item itself, so the parent hears of the change first.
            // The entry is looked up again afterwards, as that call may have altered the list.
            FrFrameNotifyParent(f, GM_SKGROUP_WANTS_SELECTION, 0, 0);
            if (!FrFrameIsValid(f))
                return;
            // The item id may include a copy step, so the skill is asked from the entry rather
            // than taken from the id. If the entry has gone, the parent receives zeros.
            GmSkListItem item{};
            if (const FrHandle list = Entries())
                if (const FrHandle e = CtlFrameListGetItem(list, id))
                    FrFrameSend(e, GM_SKENTRY_MSG_ITEM, FrParam(&item), 0);
            FrFrameNotifyParent(f, GM_SKGROUP_ENTRY_SELECTED, FrParam(&item), 0);
            return;
        }
        default: return;
        }
    }

    void OnResized(FrParam p) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(p);
        if (s->clientWidth == 0 || s->clientHeight == 0)
            return;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const FrHandle h = Header();
        if (h)
            MarginsPlace(h, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT, &r, nullptr);
        if (!open)
            return;
        // Must match the indent in OnMeasure, or the list would get a width other than the one it
        // was measured for.
        if (h)
            MarginsInsetRect(MARGINS_LEFT, &r, GM_SKGROUP_INDENT);
        if (const FrHandle list = Entries())
            MarginsPlace(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r, nullptr);
    }

    // Adds up the header and, when open, the list. A header 20 high over entries 168 high gives
    // 188 when open and 20 when closed.
    void OnMeasure(FrParam p) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(p);
        FrSize total{0, 0}, size{0, 0};
        const FrHandle h = Header();
        if (h) {
            FrFrameMeasure(&size, h, {m->offeredWidth, 0});
            total = {m->offeredWidth, size.height};
        }
        if (open)
            if (const FrHandle list = Entries()) {
                const float indent = h ? GM_SKGROUP_INDENT : 0.0f;
                FrFrameMeasure(&size, list, {std::max(0.0f, m->offeredWidth - indent), 0});
                total.width = std::max(total.width, size.width + indent);
                total.height += size.height;
            }
        *m->wanted = total;
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam l) {
        switch (msg->id) {
        case GM_SKGROUP_MSG_CLEAR_SELECTION:
            if (const FrHandle list = Entries())
                CtlFrameListClearSelection(list);
            break;
        case GM_SKGROUP_MSG_SELECT_FIRST: SelectFirst(); break;
        case GM_SKGROUP_MSG_ADD: Add(reinterpret_cast<const GmSkListItem*>(w)); break;
        case GM_SKGROUP_MSG_REMOVE: Remove(u32(w)); break;
        case GM_SKGROUP_MSG_IS_EMPTY: *reinterpret_cast<u32*>(w) = count == 0; break;
        case GM_SKGROUP_MSG_TEXT: {
            // Without a header the result is an empty array that has no terminator.
            auto* out = reinterpret_cast<TArray<char16_t>*>(w);
            out->Truncate(0);
            if (const FrHandle h = Header())
                FrFrameSend(h, UI_GROUP_MSG_GET_TITLE, FrParam(out), 0);
            break;
        }
        case GM_SKGROUP_MSG_SELECTED: {
            // Cleared first, so a skill of 0 tells the caller that nothing is selected.
            auto* out = reinterpret_cast<GmSkListItem*>(w);
            *out = {};
            const FrHandle list = Entries();
            u32 id = 0;
            if (list && CtlFrameListGetSelection(list, &id))
                if (const FrHandle e = CtlFrameListGetItem(list, id))
                    FrFrameSend(e, GM_SKENTRY_MSG_ITEM, FrParam(out), 0);
            break;
        }
        case GM_SKGROUP_MSG_COPIES: *reinterpret_cast<u32*>(l) = Copies(u32(w)); break;
        case GM_SKGROUP_MSG_ITEMS: {
            // Appends without clearing, unlike the text message, so a caller can collect several
            // groups in one array.
            auto* out = reinterpret_cast<TArray<GmSkListItem>*>(w);
            EachEntry([&](FrHandle e) {
                GmSkListItem item{};
                FrFrameSend(e, GM_SKENTRY_MSG_ITEM, FrParam(&item), 0);
                out->Push(item);
            });
            break;
        }
        case GM_SKGROUP_MSG_CATEGORY: *reinterpret_cast<u32*>(w) = category; break;
        case GM_SKGROUP_MSG_SELECT: Select(u32(w)); break;
        case GM_SKGROUP_MSG_AGENT: SetAgent(u32(w)); break;
        case GM_SKGROUP_MSG_LAYOUT: SetLayout(u32(w)); break;
        case GM_SKGROUP_MSG_OPEN: SetOpen(u32(w)); break;
        default: break;
        }
    }
};

// The grid's cell and column count for an available width.
struct GridShape {
    float cw, ch;
    u32 columns;
};
// Measures the first item and takes it to stand for the rest, so the list must not be empty and
// its entries must share one layout. A width of 300 with cells of 84 gives 3 columns.
GridShape ShapeOf(const TArray<FrHandle>* items, float width) {
    FrSize cell{0, 0};
    FrFrameMeasure(&cell, (*items)[0], {width, 0});
    const float fit = cell.width > 0 ? std::floor(width / cell.width) : 1.0f;
    // At least one column remains even if the cell is wider than the space, because callers divide
    // by this number. The upper limit keeps the float within what u32 can hold.
    const u32 columns = fit >= 1.0f ? (fit < 65536.0f ? u32(fit) : 65536u) : 1u;
    return {cell.width, cell.height, columns};
}

}  // namespace

// Fills rows from left to right and top to bottom, with the block of columns centred. At width 300
// and three cells of 84, the left edge is (300 - 252) / 2 = 24.
void GmSkListGridLayout(const TArray<FrHandle>* items, const FrSizeRecord* size) {
    if (!items || items->Count() == 0)
        return;
    const float w = size->clientWidth;
    const GridShape g = ShapeOf(items, w);
    const float x0 = (w - float(g.columns) * g.cw) / 2;
    float top = size->clientHeight;
    for (u32 i = 0; i < items->Count(); ++i) {
        const u32 column = i % g.columns;
        // Steps down at the first item of a row, except the very first. With three columns of 84
        // by 84, item 4 lands at x 108, its lower edge 168 below the top.
        if (column == 0 && i)
            top -= g.ch;
        FrFrameSetRect((*items)[i], FrPoint{x0 + float(column) * g.cw, top - g.ch}, FrSize{g.cw, g.ch});
    }
}

void GmSkListGridMeasure(const TArray<FrHandle>* items, const FrMeasureRecord* measure) {
    if (!items || items->Count() == 0) {
        *measure->wanted = {0, 0};
        return;
    }
    const GridShape g = ShapeOf(items, measure->offeredWidth);
    // Rounds up so that a partly filled row counts: 5 items in 3 columns give 2 rows, and cells of
    // 84 then want 252 by 168. The width returned is a whole number of cells, without the centring
    // space.
    const u32 rows = (items->Count() + g.columns - 1) / g.columns;
    *measure->wanted = {float(g.columns) * g.cw, float(rows) * g.ch};
}

// The creation parameter may be null: the group then has no header, no comparator and the category
// 0xFFFFFFFF.
u32 GmCtlSkListGroupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<SkGroup>(msg, wparam, lparam);
}

// Needs a creation parameter that points to an item with a nonzero skill; SkGroup::Add supplies it
// through the list.
u32 GmCtlSkListEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<SkEntry>(msg, wparam, lparam);
}
