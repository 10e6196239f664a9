// The party search's listings page, its groups, rows and column header.
#include "Ui/PartyAgents/Party/PtSearchList.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextLang.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

// Shows party search listings in collapsible groups by type, under a row of column captions.
// Client events enter at Page, which sends them to the Group holding the listing, and the Group
// passes them to its Row frames. Clicks travel the other way as notifications, until Page records
// one selection and tells its parent. A Row keeps the listing's id and looks the record up again
// through the neighbour table when it redraws. Creating a frame or sending it a message can end
// with frames destroyed, which is why handles are tested again between steps.
constexpr u32 kAllMouse = 0xFFFFFFFF;
constexpr u32 kShowAllFlag = 43;
constexpr u32 kHeaderAll = 57884, kHeaderSome = 57885;
constexpr u32 kNameText = 1222;
constexpr u32 kSizeTip = 57778, kDistrictTip = 57776;
constexpr u32 kDescTip = 57775, kDescList = 57736;
constexpr u32 kRelationBoth = 57772, kRelationUs = 57770, kRelationWe = 57771;
constexpr u32 kColourOwn = 0xFFA0A0A0, kColourOther = 0xFFF0F0F0, kColourOwnSel = 0xFFB4B4B4, kColourSel = 0xFFFFEAB8;
constexpr u32 kColumnFont = 3, kTipNameFont = 8;
constexpr u32 kCaptionText[4] = {47766, 47767, 47768, 47769};
constexpr u32 kCaptionStyle[4] = {0x20800, 0x21000, 0x21000, 0x20800};
// The row layout and the image list share kIconW and kIconH, so the icon cell and the loaded
// images keep one size.
constexpr float kIconW = 32, kIconH = 16, kTipWidth = 400, kRowHeight = 24;
// Private codes a Row sends to the list around it. Group::OnChildNotify looks for kAskActivate
// inside the list's item note.
constexpr u32 kAskSelect = 7, kAskActivate = 8;
// Quoting one character: the markup reads the next unit as text.
constexpr std::u16string_view kQuote = u"<quote=1>";

// Shared by the Row frames: filled in Row::Register, released in Row::Unregister, and read when a
// row makes its icon child.
HFrameImageList g_icons = nullptr;

// The client reports the region signed while a listing stores it unsigned. Casting first makes
// both sides compare as the same bits, so -1 matches 0xFFFFFFFF.
u32 Region(i32 r) {
    return u32(r);
}

// The page reaches the client, map, preferences and chat filter through this table, so another
// table can be put in its place. The order of the initialisers must match the fields of
// PtSearchNeighbours. The two district lambdas answer 0 while there is no mission context.
const PtSearchNeighbours s_defaults = {
    PyCliSearchNextEntry,
    PyCliSearchGetEntry,
    PyCliSearchGetOwnIndex,
    PyCliSearchHasRequestFrom,
    PyCliSearchHasRequestTo,
    PyCliGetPartyOption,
    [] { return PtPartySizeNoHenchmen(0); },
    PtMapMaxPartySize,
    [] { return MsCliGetContext() ? MsCliGetDistrictNumber() : 0; },
    [] { return MsCliGetContext() ? MsCliGetDistrictRegion() : 0; },
    [] { return PtIsRegionTwo() ? 1u : 0u; },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    PrGetBubbleMode,
    CtFilterText,
};
const PtSearchNeighbours* s_n = &s_defaults;
const PtSearchNeighbours& N() {
    return *s_n;
}

// On attach, wparam points at the creation parameter instead of being it. A null pointer reads as
// 0, which a Row takes as no listing and a Group as type 0.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

bool KnownType(u32 type) {
    return type < PT_SEARCH_TYPES;
}

// A server string of `max` units, terminated whatever it holds.
std::u16string Terminated(const char16_t* s, u32 max) {
    // The bound is tested before the character, so a name that fills its field with no terminator
    // is read up to max units and no further.
    u32 n = 0;
    while (n < max && s[n])
        ++n;
    return std::u16string(s, n);
}

// Packs both request directions into the two bits that Row::m_relation, the sort rank and the icon
// table use: 0 for none, 3 when each side has asked the other.
u32 Relation(u32 id) {
    return (N().incoming(id) ? PT_SEARCH_ASKED_US : 0u) | (N().outgoing(id) ? PT_SEARCH_WE_ASKED : 0u);
}

// Collects the facts at the moment of the call, so a changed preference or district takes effect
// when the rows are next filtered. The decision itself is in PtSearchHidden.
bool Hidden(const PyCliSearchEntry& e) {
    const PtSearchFilterFacts f{N().regionTwo() != 0, N().incoming(e.index) != 0, N().outgoing(e.index) != 0,
                                N().prFlag(kShowAllFlag) != 0, Region(N().districtRegion()) == e.districtRegion};
    return PtSearchHidden(f);
}

// Does nothing for a child that does not exist, which lets the row and tip layouts name children
// that only one of them creates. The rectangle goes by pointer because placing a child can take
// its space out of it.
void Place(FrHandle parent, u32 id, u32 flags, FrRect* r, MarginsSizeSpec* spec = nullptr) {
    if (const FrHandle c = FrFrameGetChild(parent, id))
        MarginsPlace(c, flags, r, spec);
}

// ---------------------------------------------------------------- row

class Row : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // The creation parameter is the address of an id, not the id itself. The value is copied
        // here because Group::Add passes the address of a local variable.
        const auto* id = reinterpret_cast<const u32*>(CreationParam(wparam));
        m_listing = id ? *id : 0;
        // The same class serves as list row and as the tip over a row; the style bit decides
        // which. A tip has the relation line but neither icon nor highlight, and a row the
        // reverse.
        m_tip = FrFrameTestStyle(frame, PT_SEARCH_TIP_FORM) != 0;
        m_relation = Relation(m_listing);
        if (!m_tip) {
            const CtlImageRef icons{g_icons, -1};
            const FrHandle icon = Make(PT_SEARCH_ROW_ICON, 0, CtlImageListProc, FrParam(&icons));
            if (!FrFrameIsValid(frame))
                return;
            // Starts hidden; Icon() shows it once the listing has a relation.
            if (icon)
                FrFrameShow(icon, 0);
            const FrHandle highlight = Make(PT_SEARCH_ROW_HIGHLIGHT, 0, GmCtlSelectionProc, 0);
            if (!FrFrameIsValid(frame))
                return;
            // Layer -1 puts the highlight behind the row's texts, which would otherwise be covered
            // by it.
            if (highlight)
                FrFrameSetLayer(highlight, -1);
        }
        const FrHandle name = MakeText(PT_SEARCH_ROW_NAME, 0x20300, CtlTextProc);
        if (!FrFrameIsValid(frame))
            return;
        if (m_tip && name)
            FrFrameSetFont(name, kTipNameFont);
        // The relation line exists in the tip alone. A failed creation is tolerated while the
        // frame itself lives, because RelationLine() returns when the child is missing.
        if (m_tip && !MakeText(PT_SEARCH_ROW_RELATION, 0x300, CtlTextProc) && !FrFrameIsValid(frame))
            return;
        for (u32 c : {PT_SEARCH_ROW_SIZE, PT_SEARCH_ROW_DISTRICT, PT_SEARCH_ROW_DESCRIPTION}) {
            const u32 style = c == PT_SEARCH_ROW_DESCRIPTION && m_tip ? 0x300 : 0xB00;
            const FrHandle t = MakeText(c, style, CtlTextMlProc);
            if (!FrFrameIsValid(frame))
                return;
            if (!t)
                continue;
            // The row answers the mouse itself in OnMouseDown, so the children lying over it give
            // up their mouse bits.
            FrFrameSetMouseMask(t, 0, kAllMouse);
            // Asks the control to report its decoded text before use. That report comes back to
            // OnChildNotify, where the chat filter is applied.
            if (c == PT_SEARCH_ROW_DESCRIPTION)
                FrFrameSend(t, CTLTEXTML_MSG_FILTER, 1, 0);
        }
        for (FrHandle f : {Child(PT_SEARCH_ROW_ICON), Child(PT_SEARCH_ROW_HIGHLIGHT)})
            if (f)
                FrFrameSetMouseMask(f, 0, kAllMouse);
        FrFrameSubscribe(frame, PT_SEARCH_CHAT_FILTER_CHANGED);
        if (m_tip) {
            FrFramePushProc(frame, UiCtlTipProc, 0);
            if (!FrFrameIsValid(frame))
                return;
        }
        // Runs last because the refresh steps look their children up by id and skip those not yet
        // made.
        Refresh();
    }

    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // A row the filter hides cannot be chosen.
        if (m_tip || !m || m->button != 0 || !FrFrameIsShown(Frame()))
            return;
        // Only the request goes up; the row does not mark itself selected. The list answers with
        // CTL_FRAMELIST_ITEM_SELECTED, which is what changes the colours.
        FrFrameNotifyParent(Frame(), (m->doubleClick & 1) ? kAskActivate : kAskSelect, 0, 0);
    }

    void OnHover(FrParam wparam) override {
        if (const FrHandle h = Child(PT_SEARCH_ROW_HIGHLIGHT))
            FrFrameSend(h, GM_SELECTION_MSG_HOVERED, wparam ? 1 : 0, 0);
    }

    void OnPlaced(FrParam) override {
        if (m_tip)
            return;
        // Compares the row's horizontal centre with that of the root frame and picks the tip
        // placement for that half of the screen. With a root 1000 wide, a row from 600 to 900 has
        // its centre at 750, past 500, and takes the right-hand values.
        const FrRect self = FrHandleToRecord(Frame())->rect.client, all = FrRootRecord()->rect.client;
        const bool right = (self.left + self.right) / 2 > (all.left + all.right) / 2;
        FrFrameSetTipPlacement(Frame(), right ? 3 : 5, right ? 12 : 10, FrPoint{0, 0});
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Filters the description after its markup has been decoded, in the control's own array.
        // The level is read anew each time, so a refilter picks up a changed preference.
        if (n->senderId == PT_SEARCH_ROW_DESCRIPTION && n->code == CTLTEXTML_FILTER && n->first)
            PtSearchFilterDecoded(reinterpret_cast<TArray<char16_t>*>(n->first), N().filter, N().filterLevel());
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (m_tip) {
            const float line = FrFrameGetFontHeight(frame);
            Place(frame, PT_SEARCH_ROW_NAME, 0x130, &r);
            if (const FrHandle rel = Child(PT_SEARCH_ROW_RELATION); rel && FrFrameIsShown(rel))
                MarginsPlace(rel, 0x130, &r, nullptr);
            // Leaves one empty line between the heading and the details. OnMeasure starts its
            // height with the same line, so the two must change together.
            MarginsInsetRect(MARGINS_TOP, &r, line);
            for (u32 c : {PT_SEARCH_ROW_SIZE, PT_SEARCH_ROW_DISTRICT, PT_SEARCH_ROW_DESCRIPTION})
                Place(frame, c, 0x130, &r);
            return;
        }
        // From here the widths must agree with Columns::OnResized, or the captions drift off their
        // columns. The name starts at 4 + 32 + 2 = 38, the inset used there, followed by widths of
        // 200, 50 and 60 with gaps of 2.
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        Place(frame, PT_SEARCH_ROW_HIGHLIGHT, 0x60, &r);
        MarginsInsetRect(MARGINS_TOP | MARGINS_BOTTOM, &r, 2);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, 4);
        MarginsSizeSpec icon{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kIconW, kIconH, 0, 0, 0, 0};
        Place(frame, PT_SEARCH_ROW_ICON, 0x86, &r, &icon);
        MarginsInsetRect(MARGINS_LEFT, &r, 2);
        MarginsSizeSpec name{MARGINS_WIDTH_FIXED, 200, 0, 0, 0, 0, 0};
        Place(frame, PT_SEARCH_ROW_NAME, 0x86, &r, &name);
        MarginsInsetRect(MARGINS_LEFT, &r, 2);
        for (const auto& [c, w] : {std::pair{PT_SEARCH_ROW_SIZE, 50.f}, std::pair{PT_SEARCH_ROW_DISTRICT, 60.f}}) {
            // These two cells are cut by hand: the right edge is clamped to what is left, so a
            // narrow row shortens the cell instead of letting it run past the row. The next cell
            // starts w + 2 further on, for example 52 after the size column.
            FrRect cell{r.left, r.bottom, std::min(r.left + w, r.right), r.top};
            Place(frame, c, 0x02, &cell);
            MarginsInsetRect(MARGINS_LEFT, &r, w + 2);
        }
        Place(frame, PT_SEARCH_ROW_DESCRIPTION, 0x22, &r);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // Rows have a fixed height and take the full offered width; only the tip is measured from
        // its texts.
        if (!m_tip) {
            *m->wanted = FrSize{m->offeredWidth, kRowHeight};
            return;
        }
        const float width = std::min(m->offeredWidth, kTipWidth);
        // Begins with the height of the blank line that OnResized leaves under the heading, then
        // adds the shown children measured at the tip's width.
        float height = FrFrameGetFontHeight(Frame());
        for (u32 c : {PT_SEARCH_ROW_NAME, PT_SEARCH_ROW_RELATION, PT_SEARCH_ROW_SIZE, PT_SEARCH_ROW_DISTRICT,
                      PT_SEARCH_ROW_DESCRIPTION})
            if (const FrHandle f = Child(c); f && FrFrameIsShown(f)) {
                FrSize size{};
                // The height offered is large enough to be no limit in practice, so wrapped text
                // reports the full height it needs at this width.
                FrFrameMeasure(&size, f, FrSize{width, 1e6f});
                height += size.height;
            }
        *m->wanted = FrSize{width, height};
    }

    u32 OnDeselect(FrParam) { return Select(false); }
    u32 OnSelect(FrParam) { return Select(true); }
    u32 OnSize(FrParam) {
        SizeColumn();
        return 0;
    }
    u32 OnRefresh(FrParam) {
        Refresh();
        return 0;
    }
    u32 OnRelation(FrParam wparam, FrParam lparam) {
        const u32 was = m_relation;
        // Clears the bits named in lparam, then sets those in wparam, and keeps two bits. With
        // relation 1, bits 2 and mask 0 give 3; bits 0 and mask 3 give 0. An unchanged result
        // skips the redraw.
        m_relation = (u32(wparam) | (m_relation & ~u32(lparam))) & 3;
        if (m_relation != was) {
            Icon();
            if (FrFrameIsValid(Frame()))
                RelationLine();
            // Sets the tip again, since the tip reads its relation when it attaches.
            if (FrFrameIsValid(Frame()))
                SetTip();
        }
        return 0;
    }
    u32 OnChanged(FrParam wparam) {
        // Zero flags stand for a whole new record and redraw everything. Otherwise bit 1 redraws
        // the size and bit 2 the description, and other bits touch no column. The tip is set again
        // in either case.
        const u32 flags = u32(wparam);
        const FrHandle frame = Frame();
        if (!flags) {
            Colours();
            SizeColumn();
            Description();
            District();
            Icon();
            Name();
            RelationLine();
        } else {
            if (flags & 1)
                SizeColumn();
            if ((flags & 2) && FrFrameIsValid(frame))
                Description();
        }
        if (FrFrameIsValid(frame))
            SetTip();
        return 0;
    }
    u32 OnFilterChanged(FrParam) {
        // Sends the description through the filter again without encoding new text; the control
        // answers with the same notification that OnChildNotify handles.
        if (const FrHandle d = Child(PT_SEARCH_ROW_DESCRIPTION))
            FrFrameSend(d, CTLTEXTML_MSG_REFILTER, 1, 0);
        return 0;
    }

    static void Register(FrParam) {
        // Runs on class registration, not per row. A second registration without a release between
        // would lose the first handle, hence the assertion.
        ASSERT_MSG(!g_icons, "party search icons registered twice");
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(PT_SEARCH_RELATION_ICONS, name);
        g_icons = FrImageListCreateFromFile(2, 7, 0, u32(kIconW), u32(kIconH), 128, 16, name, 3);
    }
    static void Unregister(FrParam) {
        HandleCloseSafe(g_icons);
        // Cleared so that a later Register passes its assertion.
        g_icons = nullptr;
    }

    static u32 Proc(const FrMessage* msg, FrParam w, FrParam l);

    static constexpr UiCtlMsgEntry<Row> kMessages[] = {
        UiCtlObserveFn<Row>(FR_MSG_CLASS_REGISTER, &Row::Register),
        UiCtlObserveFn<Row>(FR_MSG_CLASS_UNREGISTER, &Row::Unregister),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Row::OnDeselect),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Row::OnSelect),
        UiCtlAnswer(PT_SEARCH_ROW_MSG_SIZE, &Row::OnSize),
        UiCtlAnswer(PT_SEARCH_ROW_MSG_REFRESH, &Row::OnRefresh),
        UiCtlAnswer(PT_SEARCH_ROW_MSG_CHANGED, &Row::OnChanged),
        UiCtlAnswer(PT_SEARCH_CHAT_FILTER_CHANGED, &Row::OnFilterChanged),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    FrHandle Make(u32 id, u32 style, FrMsgProc proc, FrParam param) {
        // Returns 0 if the creation destroyed either the row or the new child, so a non-zero
        // result can be used at once. Callers still test the row itself, because 0 does not tell
        // which of the two failed.
        const FrHandle f = FrFrameCreate(Frame(), style, id, proc, param, nullptr);
        return f && FrFrameIsValid(Frame()) && FrFrameIsValid(f) ? f : 0;
    }
    FrHandle MakeText(u32 id, u32 style, FrMsgProc proc) {
        const FrHandle f = Make(id, style, proc, 0);
        return f;
    }
    const PyCliSearchEntry* Entry() const {
        // Looked up on each use, as the record belongs to the client and may be gone by the time a
        // row redraws. Callers return on null and leave the old text standing.
        const PyCliSearchEntry* e = N().entry(m_listing);
        if (!e)
            LogPrintfA(2, "PtSearchParty: listing %u is gone", m_listing);
        return e;
    }
    // The id is tested for zero first, because ownId() may be 0 too and a row without a listing
    // must not count as ours.
    bool Own() const { return m_listing && m_listing == N().ownId(); }

    u32 Select(bool on) {
        m_state = on ? 1 : 0;
        Colours();
        return 0;
    }

    void Refresh() {
        const FrHandle frame = Frame();
        Colours();
        // Any step may end with the row destroyed, so the frame is tested before each one. SetTip
        // comes last, after the columns it accompanies.
        for (void (Row::*step)() : {&Row::SizeColumn, &Row::Description, &Row::District, &Row::Icon, &Row::Name,
                                    &Row::RelationLine, &Row::SetTip}) {
            if (!FrFrameIsValid(frame))
                return;
            (this->*step)();
        }
    }

    void Colours() {
        if (m_tip)
            return;
        const bool own = Own(), selected = m_state & 1;
        // Selection and ownership are independent, which gives four colours. Our own listing keeps
        // a grey in both states.
        const u32 colour = selected ? (own ? kColourOwnSel : kColourSel) : (own ? kColourOwn : kColourOther);
        // The name is a plain text control and takes the colour by address, while the other three
        // are markup controls and take it by value. The local must therefore stay alive during the
        // send.
        if (const FrHandle n = Child(PT_SEARCH_ROW_NAME))
            FrFrameSend(n, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        for (u32 c : {PT_SEARCH_ROW_SIZE, PT_SEARCH_ROW_DISTRICT, PT_SEARCH_ROW_DESCRIPTION})
            if (const FrHandle t = FrFrameIsValid(Frame()) ? Child(c) : 0)
                FrFrameSend(t, CTLTEXTML_MSG_TEXT_COLOUR, colour, 0);
        if (const FrHandle h = FrFrameIsValid(Frame()) ? Child(PT_SEARCH_ROW_HIGHLIGHT) : 0)
            FrFrameSend(h, GM_SELECTION_MSG_SELECTED, selected ? 1 : 0, 0);
    }

    void SetMarkup(u32 id, const TextWord* text) {
        if (const FrHandle t = Child(id))
            FrFrameSend(t, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
    }

    void SizeColumn() {
        const PyCliSearchEntry* e = Entry();
        if (!e)
            return;
        const u32 limit = N().mapPartyLimit();
        // The size the party would reach if both joined: ours plus the listing's. With 3 of us and
        // a listing of 4, a limit of 8 leaves room, a limit of 7 is an exact fit and a limit of 6
        // is too small.
        const u32 total = N().ownPartySize() + e->valueG;
        const u32 text = PtSearchSizeText(PtSearchFit(Own(), total, limit), PtSearchSizeForm(e->valueH, m_tip));
        const TextWord* line =
            TextEncodeIdArgs(text, {TextArgNum(1, e->valueG), TextArgNum(2, limit), TextArgNum(3, e->valueH)});
        // The tip wraps the finished line in a labelled text; the table row shows the line alone.
        if (m_tip)
            line = TextEncodeIdArgs(kSizeTip, {TextArgCoded(10, line)});
        SetMarkup(PT_SEARCH_ROW_SIZE, line);
    }

    void District() {
        const PyCliSearchEntry* e = Entry();
        if (!e)
            return;
        const bool two = N().regionTwo() != 0;
        // Our own listing takes the same wording as one from another district, even when the
        // number and region match.
        const bool elsewhere = Own() || u32(N().districtNumber()) != e->valueF ||
                               Region(N().districtRegion()) != e->districtRegion;
        const u32 text = elsewhere ? (two ? 57761 : 52269) : (two ? 57762 : 52270);
        // The tip and the narrow column use different name texts for the same region.
        const u32 language = m_tip ? LangNameTextId(e->districtRegion) : LangNameTextIdAlt(e->districtRegion);
        const TextWord* line =
            TextEncodeIdArgs(text, {TextArgCoded(10, TextEncodeId(language)), TextArgNum(1, e->valueF)});
        if (m_tip)
            line = TextEncodeIdArgs(kDistrictTip, {TextArgCoded(10, line)});
        SetMarkup(PT_SEARCH_ROW_DISTRICT, line);
    }

    void Description() {
        const PyCliSearchEntry* e = Entry();
        const FrHandle d = Child(PT_SEARCH_ROW_DESCRIPTION);
        if (!e || !d)
            return;
        // The line is shown when there is a description or when bit 0 of valueE is set, and hidden
        // otherwise. Visibility is settled first because layout and measuring skip hidden children
        // of the tip.
        const bool hasText = e->text[0] != 0, flag = e->valueE & 1;
        FrFrameShow(d, hasText || flag ? 1 : 0);
        if (!FrFrameIsValid(d) || !(hasText || flag))
            return;
        // With the flag clear the text is 8. With it set, the choice depends on whether the
        // listing is ours and then on our own party's option, so a change to our listing can alter
        // this line in other rows; Page::OnChanged refreshes them for that reason.
        const u32 which = !flag ? 8 : Own() ? 64898 : N().ownPartyFlag4() ? 64057 : 64056;
        const TextWord* line = TextEncodeId(which);
        if (hasText) {
            TArray<char16_t> quoted;
            // The description was typed by a player, so its markup is quoted before it enters a
            // markup control. The quoted array must outlive the encoding call that takes its
            // pointer.
            PtSearchQuoteMarkup(e->text, PYCLI_SEARCH_TEXT_CHARS, &quoted);
            const TextWord* q = TextEncodeIdArgs(m_tip ? kDescTip : kDescList, {TextArgStr(7, quoted.Ptr())});
            line = TextEncodeIdArgs(which, {TextArgCoded(10, q)});
        }
        SetMarkup(PT_SEARCH_ROW_DESCRIPTION, line);
        // The text may now need another height, which the tip's measured size depends on.
        if (FrFrameIsValid(Frame()))
            FrFrameQueueLayout(Frame());
    }

    void Icon() {
        const FrHandle icon = Child(PT_SEARCH_ROW_ICON);
        if (!icon)
            return;
        // Indexed by the relation bits: none has no image, asked us is 0, we asked is 1, both is
        // 2. The icon is hidden for -1 and the index message is not sent.
        static constexpr i32 kImage[4] = {-1, 0, 1, 2};
        const i32 image = kImage[m_relation & 3];
        if (image >= 0)
            FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_INDEX, FrParam(image), 0);
        if (FrFrameIsValid(icon))
            FrFrameShow(icon, image >= 0 ? 1 : 0);
    }

    void Name() {
        const PyCliSearchEntry* e = Entry();
        const FrHandle n = Child(PT_SEARCH_ROW_NAME);
        if (!e || !n)
            return;
        const std::u16string leader = Terminated(e->name, PYCLI_NAME_CHARS);
        // The last value is clamped before the cast so that a large unsigned number cannot turn
        // negative: 0xFFFFFFFF becomes 2147483647.
        const TextWord* prof = GmProfessionText(e->valueI, e->valueJ, i32(std::min(e->valueK, 0x7FFFFFFFu)));
        TArray<TextWord> profession;
        // The coded profession is copied into a buffer of its own, which lives until the name line
        // has been encoded around it.
        TextBufAppendCoded(&profession, prof);
        CtlTextSetText(n, TextEncodeIdArgs(kNameText, {TextArgCoded(10, profession.Ptr()), TextArgStr(8, leader.c_str())}));
    }

    void RelationLine() {
        const FrHandle line = Child(PT_SEARCH_ROW_RELATION);
        if (!line)
            return;
        const PyCliSearchEntry* e = Entry();
        const u32 r = m_relation & 3;
        // Hidden when there is no relation or no record. The tip's layout and measuring skip a
        // hidden relation line, so it takes no space.
        FrFrameShow(line, e && r ? 1 : 0);
        if (!e || !r || !FrFrameIsValid(line))
            return;
        const std::u16string leader = Terminated(e->name, PYCLI_NAME_CHARS);
        // The wording is picked from the relation bits with "both" tested first, since 3 contains
        // each of the single bits.
        const u32 text = r == 3 ? kRelationBoth : r == PT_SEARCH_ASKED_US ? kRelationUs : kRelationWe;
        CtlTextSetText(line, TextEncodeIdArgs(text, {TextArgStr(7, leader.c_str())}));
    }

    void SetTip() {
        // The tip is this same class under another style. It is handed the listing's id with its
        // size, and the new frame reads the record by that id. A tip does not set a tip of its
        // own.
        if (!m_tip)
            FrFrameSetTip(Frame(), PT_SEARCH_TIP_FORM, PtSearchPartyProc, &m_listing, sizeof m_listing);
    }

    // Bit 0 of m_state is the selection. m_relation holds the Relation() bits and is read on
    // attach, then changed by relation messages.
    u32 m_state = 0, m_relation = 0, m_listing = 0;
    bool m_tip = false;
};

// ---------------------------------------------------------------- group

class Group : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // A group's creation parameter is the type by value, unlike a row's, which is the address
        // of an id.
        m_type = u32(CreationParam(wparam));
        ASSERT_MSG(KnownType(m_type), "party search group type");
        m_own = N().ownId();
        const FrHandle header = FrFrameCreate(frame, 0x300, PT_SEARCH_GROUP_HEADER, UiCtlGroupHeaderProc,
                                              FrParam(TextEncodeId(PtSearchTypeText(m_type))), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle list = FrFrameCreate(frame, 0x1200, PT_SEARCH_GROUP_LIST, CtlFrameListSelectProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (list && FrFrameIsValid(list))
            FrFrameSetMouseMask(list, 0, kAllMouse);
        // The stored preference means collapsed, so an unset flag leaves the group open.
        const bool open = N().prFlag(PtSearchCollapsedFlag(m_type)) == 0;
        if (header && FrFrameIsValid(header))
            FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        if (list && FrFrameIsValid(list))
            FrFrameShow(list, open ? 1 : 0);
        if (FrFrameIsValid(frame))
            HeaderText();
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == PT_SEARCH_GROUP_HEADER && n->code == UI_GROUP_TOGGLED) {
            const bool open = n->first != 0;
            // Saved inverted to match: closing the group writes 1, which OnAttach reads back as
            // not open.
            N().prSetFlag(PtSearchCollapsedFlag(m_type), open ? 0 : 1);
            if (const FrHandle list = List())
                FrFrameShow(list, open ? 1 : 0);
            if (FrFrameIsValid(frame)) {
                // Showing or hiding the list changes the group's height, so the layout is queued
                // and then run at once.
                FrFrameQueueLayout(frame);
                FrFrameUpdateLayout(frame);
            }
            return;
        }
        if (n->senderId != PT_SEARCH_GROUP_LIST)
            return;
        // Selection goes up as the listing's id, with 0 for a deselection. Activation carries no
        // id; Page keeps the selected listing and gives it out on PT_SEARCH_PAGE_MSG_SELECTION.
        if (n->code == CTL_FRAMELIST_SELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_SELECTED, n->first, 0);
        else if (n->code == CTL_FRAMELIST_DESELECTED)
            FrFrameNotifyParent(frame, PT_SEARCH_SELECTED, 0, 0);
        else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first &&
                 reinterpret_cast<const CtlFrameListNote*>(n->first)->code == kAskActivate)
            FrFrameNotifyParent(frame, PT_SEARCH_ACTIVATED, 0, 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Place(Frame(), PT_SEARCH_GROUP_HEADER, 0x130, &r);
        if (const FrHandle list = List(); list && FrFrameIsShown(list))
            MarginsPlace(list, 0x60, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle h = FrFrameGetChild(Frame(), PT_SEARCH_GROUP_HEADER))
            MarginsMeasure(h, 0x130, &r, &size, nullptr);
        // A collapsed list adds nothing, which leaves the group as tall as its header.
        if (const FrHandle list = List(); list && FrFrameIsShown(list))
            MarginsMeasure(list, 0x130, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnAdd(FrParam wparam) {
        Add(wparam, true);
        return 0;
    }
    u32 OnAddQuiet(FrParam wparam) {
        Add(wparam, false);
        return 0;
    }
    u32 OnOwn(FrParam wparam) {
        // Clears the relation bits of the rows before the refresh, so their icons and relation
        // lines are not redrawn from requests tied to the former own listing.
        ForRows(PT_SEARCH_ROW_MSG_RELATION, 0, ~FrParam(0) & 0xFFFFFFFF);
        m_own = u32(wparam);
        ForRows(PT_SEARCH_ROW_MSG_REFRESH, 0, 0);
        return 0;
    }
    u32 OnPartySize(FrParam) {
        ForRows(PT_SEARCH_ROW_MSG_SIZE, 0, 0);
        return 0;
    }
    u32 OnSort(FrParam) {
        // The rows added quietly at start-up are ordered here, once the comparator is set, and the
        // header they left untouched is written now.
        if (const FrHandle list = List())
            CtlFrameListSetComparator(list, Compare);
        if (FrFrameIsValid(Frame()))
            HeaderText();
        return 0;
    }
    u32 OnVisible(FrParam wparam) {
        // Answers with the number of rows the filter lets through. Page hides the whole group when
        // it is 0.
        if (auto* out = reinterpret_cast<u32*>(wparam))
            *out = m_visible;
        return 0;
    }
    u32 OnRemove(const FrMessage*, FrParam wparam, FrParam lparam) {
        auto* out = reinterpret_cast<u32*>(lparam);
        const u32 id = u32(wparam);
        const FrHandle list = List();
        const bool had = list && CtlFrameListGetItem(list, id);
        // Tells Page::RemoveRow whether this group held the listing, so that it can stop searching
        // the others.
        if (out)
            *out = had ? 1 : 0;
        if (!had)
            return 0;
        // Read before the removal, when the item still exists. Both counts are settled before the
        // send as well, so they are right for anything that runs during it.
        const bool shown = CtlFrameListIsItemShown(list, id);
        --m_rows;
        if (shown)
            --m_visible;
        FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, id, 0);
        if (FrFrameIsValid(Frame()))
            HeaderText();
        return 0;
    }
    u32 OnSelectFirst(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        u32 id = 0;
        if (const FrHandle list = List()) {
            FrHandle item = 0;
            // Takes the first row that is shown, skipping those the filter hides. If there is none
            // the id is reset to 0, which tells Page to try the next group.
            CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
            if (item)
                CtlFrameListSelect(list, id);
            else
                id = 0;
        }
        if (out)
            *out = id;
        return 0;
    }
    u32 OnRelationChange(FrParam wparam) {
        auto* c = reinterpret_cast<PtSearchRelationChange*>(wparam);
        const FrHandle list = List();
        const FrHandle row = c && list ? CtlFrameListGetItem(list, c->listing) : 0;
        if (!row)
            return 0;
        // Set before the row is touched, so Page stops at this group even if the sends below
        // destroy frames.
        c->handled = 1;
        FrFrameSend(row, PT_SEARCH_ROW_MSG_RELATION, c->bits, c->mask);
        if (!FrFrameIsValid(list))
            return 0;
        // Relation decides both order and visibility: a request moves a listing up and can reveal
        // one the filter hid. Both read the relation from the client, not from the row's own bits.
        CtlFrameListResortItem(list, c->listing);
        Filter(c->listing);
        if (FrFrameIsValid(Frame()))
            HeaderText();
        return 0;
    }
    u32 OnSelectRow(FrParam wparam) {
        const FrHandle list = List();
        if (!list)
            return 0;
        const u32 id = u32(wparam);
        // Zero clears the selection. A hidden or missing row is left alone, and the list keeps the
        // selection it has.
        if (!id)
            CtlFrameListClearSelection(list);
        else if (CtlFrameListGetItem(list, id) && CtlFrameListIsItemShown(list, id))
            CtlFrameListSelect(list, id);
        return 0;
    }
    u32 OnRowsChanged(FrParam wparam) {
        ForRows(PT_SEARCH_ROW_MSG_CHANGED, wparam, 0);
        return 0;
    }
    u32 OnRefilter(FrParam) {
        // Works on a copy of the ids. Hidden rows are included, since one of them may have to be
        // shown again.
        std::vector<u32> ids = Ids();
        for (u32 id : ids) {
            if (!FrFrameIsValid(Frame()))
                return 0;
            Filter(id);
        }
        if (FrFrameIsValid(Frame()))
            HeaderText();
        return 0;
    }
    u32 OnChanged(const FrMessage*, FrParam wparam, FrParam lparam) {
        auto* c = reinterpret_cast<PtSearchRowChange*>(lparam);
        const FrHandle list = List();
        const u32 id = u32(wparam);
        const FrHandle row = list ? CtlFrameListGetItem(list, id) : 0;
        // Unhandled means the listing is not in this group, for example because its type changed.
        // Page then removes it from wherever it is and adds it anew.
        if (c)
            c->handled = row ? 1 : 0;
        if (!row)
            return 0;
        FrFrameSend(row, PT_SEARCH_ROW_MSG_CHANGED, c ? c->flags : 0, 0);
        // A whole new record may come from another district region.
        if (FrFrameIsValid(list))
            Filter(id);
        if (FrFrameIsValid(Frame()))
            HeaderText();
        return 0;
    }

    // Relation ranks first and the sort key second. A listing whose record is gone gets the
    // highest key, so it sorts to the end among those of equal rank.
    static u32 Compare(FrHandle a, FrHandle b) {
        const u32 x = FrFrameGetId(a), y = FrFrameGetId(b);
        const PyCliSearchEntry* ex = N().entry(x);
        const PyCliSearchEntry* ey = N().entry(y);
        return PtSearchSortsAfter(Relation(x), ex ? ex->sortKey : ~0u, Relation(y), ey ? ey->sortKey : ~0u) ? 1 : 0;
    }

    static u32 Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);

    static constexpr UiCtlMsgEntry<Group> kMessages[] = {
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_ADD, &Group::OnAdd),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_ADD_QUIET, &Group::OnAddQuiet),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_OWN, &Group::OnOwn),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_PARTY_SIZE, &Group::OnPartySize),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_SORT, &Group::OnSort),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_VISIBLE, &Group::OnVisible),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_SELECT_FIRST, &Group::OnSelectFirst),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_RELATION, &Group::OnRelationChange),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_SELECT, &Group::OnSelectRow),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_ROWS_CHANGED, &Group::OnRowsChanged),
        UiCtlAnswer(PT_SEARCH_GROUP_MSG_REFILTER, &Group::OnRefilter),
    };

private:
    FrHandle List() const { return FrFrameGetChild(Frame(), PT_SEARCH_GROUP_LIST); }

    // Walks the items with GetRelative rather than GetRelativeShown, so filtered rows are in the
    // result too. A null item ends the walk; a missing list gives an empty vector.
    std::vector<u32> Ids() const {
        std::vector<u32> out;
        const FrHandle list = List();
        FrHandle item = 0;
        u32 id = 0;
        if (list)
            for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
                 CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
                out.push_back(id);
        return out;
    }

    void ForRows(u32 message, FrParam w, FrParam l) {
        const FrHandle list = List();
        // Goes over a snapshot, because a message to a row may change the list. The row is looked
        // up again by id just before its send, and one that has gone is skipped.
        for (u32 id : Ids()) {
            if (!list || !FrFrameIsValid(list))
                return;
            if (const FrHandle row = CtlFrameListGetItem(list, id))
                FrFrameSend(row, message, w, l);
        }
    }

    void Add(FrParam wparam, bool header) {
        const u32* id = reinterpret_cast<const u32*>(wparam);
        const FrHandle list = List();
        if (!id || !list)
            return;
        // Keeps a listing to one row per group, and m_rows in step with the list. A listing
        // without a record is refused, as its row would have nothing to draw.
        if (CtlFrameListGetItem(list, *id) || !N().entry(*id)) {
            LogPrintfA(2, "PtSearchPartyCategory: listing %u added twice or unknown", *id);
            return;
        }
        // A local copy, whose address becomes the new row's creation parameter; Row::OnAttach
        // copies the value out of it.
        const u32 listing = *id;
        const CtlFrameListItem item{0, listing, PtSearchPartyProc, FrParam(&listing)};
        CtlFrameListAddItem(list, &item);
        // The counts rise only if the row really exists after the call, so a failed creation does
        // not leave the header claiming too many.
        if (!FrFrameIsValid(list) || !CtlFrameListGetItem(list, listing))
            return;
        ++m_rows;
        ++m_visible;  // shown as made; the filter may hide it
        Filter(listing);
        if (header && FrFrameIsValid(Frame()))
            HeaderText();
    }

    // Shows or hides the row by the filter, keeping the count of shown rows.
    void Filter(u32 id) {
        const FrHandle list = List();
        if (!list || !CtlFrameListGetItem(list, id))
            return;
        const PyCliSearchEntry* e = N().entry(id);
        // A listing without a record stays visible, as there is nothing to filter it by.
        const bool show = !e || !Hidden(*e);
        const bool shown = CtlFrameListIsItemShown(list, id);
        // Returning when nothing changes keeps m_visible exact however often a row is filtered.
        if (show == shown)
            return;
        if (show)
            ++m_visible;
        else
            --m_visible;
        CtlFrameListShowItem(list, id, show ? 1 : 0);
    }

    void HeaderText() {
        const FrHandle header = FrFrameGetChild(Frame(), PT_SEARCH_GROUP_HEADER);
        if (!header)
            return;
        TArray<TextWord> name;
        TextBufEncodeId(&name, PtSearchTypeText(m_type));
        // With 3 of 5 rows shown the title names both numbers; with 5 of 5 it uses the text with a
        // single number.
        const TextWord* text =
            m_visible < m_rows
                ? TextEncodeIdArgs(kHeaderSome, {TextArgCoded(10, name.Ptr()), TextArgNum(1, m_visible), TextArgNum(2, m_rows)})
                : TextEncodeIdArgs(kHeaderAll, {TextArgCoded(10, name.Ptr()), TextArgNum(1, m_rows)});
        FrFrameSend(header, UI_GROUP_MSG_SET_TITLE, FrParam(text), 0);
    }

    // m_visible counts the rows the filter lets through and stays at or below m_rows. Add,
    // OnRemove and Filter maintain the two.
    u32 m_own = 0, m_rows = 0, m_visible = 0, m_type = PT_SEARCH_NO_TYPE;
};

// The two-argument messages of the group.
u32 Group::Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // These messages need both parameters, while the handlers in kMessages receive one, so they
    // are picked out here. The instance is tested first, since a message can arrive before one
    // exists or after it has gone; the rest go through the table.
    if (msg->id == PT_SEARCH_GROUP_MSG_REMOVE || msg->id == PT_SEARCH_GROUP_MSG_CHANGED) {
        Group* g = msg->instance && *msg->instance ? UiCtlInstanceGet<Group>(msg) : nullptr;
        if (!g)
            return 0;
        return msg->id == PT_SEARCH_GROUP_MSG_REMOVE ? g->OnRemove(msg, wparam, lparam) : g->OnChanged(msg, wparam, lparam);
    }
    return UiCtlInstanceProc<Group>(msg, wparam, lparam);
}

// The row's relation message carries bits and mask.
u32 Row::Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == PT_SEARCH_ROW_MSG_RELATION) {
        Row* r = msg->instance && *msg->instance ? UiCtlInstanceGet<Row>(msg) : nullptr;
        return r ? r->OnRelation(wparam, lparam) : 0;
    }
    return UiCtlInstanceProc<Row>(msg, wparam, lparam);
}

// ---------------------------------------------------------------- page

class Page : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0, PT_SEARCH_PAGE_COLUMNS, PtSearchColumnsProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The view creates the list as its content from this description, and List() fetches it
        // back from the view.
        const CtlViewContent content{0x1000, CtlFrameListProc, 0};
        const FrHandle view =
            FrFrameCreate(frame, 0x8000, PT_SEARCH_PAGE_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (view && FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        const FrHandle list = List();
        if (!list)
            return;
        for (u32 pos = 0; pos < PT_SEARCH_TYPES; ++pos) {
            // The order on screen comes from PtSearchTypeOrder, while the item's id is the type
            // itself, so later lookups do not depend on position.
            const u32 type = PtSearchTypeOrder(pos);
            const CtlFrameListItem item{0, type, PtSearchPartyCategoryProc, FrParam(type)};
            CtlFrameListAddItem(list, &item);
            if (!FrFrameIsValid(list))
                return;
            // Groups start hidden. Visibility() shows those that hold a visible row once the
            // listings are in.
            if (CtlFrameListGetItem(list, type))
                CtlFrameListShowItem(list, type, 0);
        }
        u32 position = 0;
        while (const PyCliSearchEntry* e = N().next(&position)) {
            if (!FrFrameIsValid(list))
                return;
            if (!KnownType(e->category)) {
                LogPrintfA(2, "PtSearchPartyList: listing %u of type %u has no group; not shown", e->index, e->category);
                continue;
            }
            const u32 id = e->index;
            // Added quietly, so the header text is not rebuilt for each listing; the SORT message
            // below orders the rows and writes it once.
            SendGroup(e->category, PT_SEARCH_GROUP_MSG_ADD_QUIET, FrParam(&id), 0);
        }
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(frame); ++t)
            SendGroup(t, PT_SEARCH_GROUP_MSG_SORT, 0, 0);
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(frame); ++t)
            Visibility(t);
        // The first selectable row by numeric type order, told to no one.
        m_quiet = true;
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(frame); ++t) {
            if (!CtlFrameListIsItemShown(list, t))
                continue;
            u32 id = 0;
            // The list reports its own selection back through OnChildNotify while this send runs.
            // The flag drops that echo, and Select() then records the choice.
            m_selecting = true;
            SendGroup(t, PT_SEARCH_GROUP_MSG_SELECT_FIRST, FrParam(&id), 0);
            m_selecting = false;
            if (id) {
                Select(t, id, false);
                break;
            }
        }
        m_quiet = false;
        if (!FrFrameIsValid(frame))
            return;
        // Subscribed after the first fill. The events are answered by the handlers named in
        // kMessages.
        for (u32 code : {PYCLI_EVENT_SEARCH_ADDED, PYCLI_EVENT_SEARCH_OWN, PYCLI_EVENT_SEARCH_GONE,
                         PYCLI_EVENT_SEARCH_CHANGED, PYCLI_EVENT_SEARCH_FROM, PYCLI_EVENT_SEARCH_CLEARED,
                         PYCLI_EVENT_SEARCH_TO})
            FrFrameSubscribe(frame, code);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != PT_SEARCH_PAGE_VIEW || n->code != CTL_FRAMELIST_ITEM_NOTE || !n->first)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (note->code == PT_SEARCH_ACTIVATED)
            FrFrameNotifyParent(Frame(), PT_SEARCH_ACTIVATED, 0, 0);
        else if (note->code == PT_SEARCH_SELECTED && !m_selecting)
            Select(note->id, u32(note->first), !m_quiet);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Place(Frame(), PT_SEARCH_PAGE_COLUMNS, 0x130, &r);
        Place(Frame(), PT_SEARCH_PAGE_VIEW, 0x60, &r);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle h = FrFrameGetChild(Frame(), PT_SEARCH_PAGE_COLUMNS))
            MarginsMeasure(h, 0x114, &r, &size, nullptr);
        if (const FrHandle v = FrFrameGetChild(Frame(), PT_SEARCH_PAGE_VIEW))
            MarginsMeasure(v, 0x130, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnGetSelection(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT_MSG(out, "party search selection without an out pointer");
        *out = m_selected;
        return 0;
    }
    u32 OnPartySize(FrParam wparam) {
        ForGroups(PT_SEARCH_GROUP_MSG_PARTY_SIZE, wparam);
        return 0;
    }
    u32 OnRecount(FrParam) {
        // The district or the filter preference may have changed, so each group filters its rows
        // again, and then its own visibility is settled from the new count.
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(Frame()); ++t) {
            SendGroup(t, PT_SEARCH_GROUP_MSG_REFILTER, 0, 0);
            if (FrFrameIsValid(Frame()))
                Visibility(t);
        }
        return 0;
    }

    u32 OnAdded(FrParam wparam) {
        if (const auto* e = reinterpret_cast<const PyCliSearchEntry*>(wparam))
            AddTo(e->index, e->category);
        return 0;
    }
    u32 OnRemoved(FrParam wparam) {
        if (const auto* id = reinterpret_cast<const u32*>(wparam))
            RemoveRow(*id);
        return 0;
    }
    u32 OnChanged(FrParam wparam) {
        const auto* c = reinterpret_cast<const PyCliSearchChangeEvent*>(wparam);
        if (!c || !c->entry)
            return 0;
        const FrHandle frame = Frame();
        const u32 id = c->entry->index, type = c->entry->category, mask = c->mask;
        // Taken down with the other values before anything is sent, since the event's record is
        // not looked at again after that.
        const bool own = id && id == N().ownId();
        // Starts unhandled, so an unknown type or an absent group ends up in the remove-and-add
        // path below.
        PtSearchRowChange change{mask, 0};
        if (KnownType(type))
            SendGroup(type, PT_SEARCH_GROUP_MSG_CHANGED, id, FrParam(&change));
        if (!FrFrameIsValid(frame))
            return 0;
        // Rebuilds the row when its group did not know it, or when bit 4 changed on our own
        // listing. If listing 7 moves from type 0 to type 2, group 2 reports it unhandled,
        // RemoveRow finds it in group 0 and AddTo puts it into group 2.
        if (!change.handled || (own && (mask & 4))) {
            RemoveRow(id);
            if (FrFrameIsValid(frame))
                AddTo(id, type);
        }
        // The other rows' description wording depends on our own party's option, so a change of
        // bit 2 on our listing redraws that column in the groups.
        if (own && (mask & 2) && FrFrameIsValid(frame))
            ForGroups(PT_SEARCH_GROUP_MSG_ROWS_CHANGED, 2);
        return 0;
    }
    // The two request events add a bit and clear none, so a request in one direction does not
    // erase the other. The ended event clears both.
    u32 OnAskedUs(FrParam wparam) { return RelationEvent(wparam, PT_SEARCH_ASKED_US, 0); }
    u32 OnWeAsked(FrParam wparam) { return RelationEvent(wparam, PT_SEARCH_WE_ASKED, 0); }
    u32 OnRequestEnded(FrParam wparam) { return RelationEvent(wparam, 0, 3); }
    u32 OnOwnChanged(FrParam wparam) {
        const auto* id = reinterpret_cast<const u32*>(wparam);
        // A null id counts as having no listing. The rows are refreshed first and filtered
        // afterwards, as losing or gaining a listing also changes which requests stand.
        ForGroups(PT_SEARCH_GROUP_MSG_OWN, id ? *id : 0);
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(Frame()); ++t) {
            SendGroup(t, PT_SEARCH_GROUP_MSG_REFILTER, 0, 0);
            if (FrFrameIsValid(Frame()))
                Visibility(t);
        }
        return 0;
    }

    static constexpr UiCtlMsgEntry<Page> kMessages[] = {
        UiCtlAnswer(PT_SEARCH_PAGE_MSG_SELECTION, &Page::OnGetSelection),
        UiCtlAnswer(PT_SEARCH_PAGE_MSG_PARTY_SIZE, &Page::OnPartySize),
        UiCtlAnswer(PT_SEARCH_PAGE_MSG_RECOUNT, &Page::OnRecount),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_ADDED, &Page::OnAdded),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_OWN, &Page::OnOwnChanged),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_GONE, &Page::OnRemoved),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_CHANGED, &Page::OnChanged),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_FROM, &Page::OnAskedUs),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_CLEARED, &Page::OnRequestEnded),
        UiCtlAnswer(PYCLI_EVENT_SEARCH_TO, &Page::OnWeAsked),
    };

private:
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), PT_SEARCH_PAGE_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrHandle GroupOf(u32 type) const {
        // Gives 0 for an unknown type or a missing group, and SendGroup then does nothing. Callers
        // see that from the reply variables they set beforehand keeping their values.
        const FrHandle list = List();
        return list && KnownType(type) ? CtlFrameListGetItem(list, type) : 0;
    }
    void SendGroup(u32 type, u32 message, FrParam w, FrParam l) {
        if (const FrHandle g = GroupOf(type))
            FrFrameSend(g, message, w, l);
    }
    void ForGroups(u32 message, FrParam w) {
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(Frame()); ++t)
            SendGroup(t, message, w, 0);
    }

    void Visibility(u32 type) {
        const FrHandle list = List();
        if (!GroupOf(type))
            return;
        // Stays 0 if the group does not answer, which hides it.
        u32 visible = 0;
        SendGroup(type, PT_SEARCH_GROUP_MSG_VISIBLE, FrParam(&visible), 0);
        if (FrFrameIsValid(list) && CtlFrameListGetItem(list, type))
            CtlFrameListShowItem(list, type, visible ? 1 : 0);
    }

    void AddTo(u32 id, u32 type) {
        if (!KnownType(type)) {
            LogPrintfA(2, "PtSearchPartyList: listing %u of type %u has no group; not shown", id, type);
            return;
        }
        SendGroup(type, PT_SEARCH_GROUP_MSG_ADD, FrParam(&id), 0);
        if (FrFrameIsValid(Frame()))
            Visibility(type);
    }

    void RemoveRow(u32 id) {
        // The event names the listing but not its group, and a changed listing may already carry a
        // new type, so the groups are searched in turn until one reports the removal.
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(Frame()); ++t) {
            u32 removed = 0;
            SendGroup(t, PT_SEARCH_GROUP_MSG_REMOVE, id, FrParam(&removed));
            if (removed) {
                if (FrFrameIsValid(Frame()))
                    Visibility(t);
                return;
            }
        }
    }

    u32 RelationEvent(FrParam wparam, u32 bits, u32 mask) {
        const auto* id = reinterpret_cast<const u32*>(wparam);
        if (!id || !*id)
            return 0;
        for (u32 t = 0; t < PT_SEARCH_TYPES && FrFrameIsValid(Frame()); ++t) {
            // A fresh record for each group, with handled at 0. The first group that holds the
            // listing sets it and ends the search; its visibility may have changed because a
            // request can reveal a hidden row.
            PtSearchRelationChange c{*id, bits, mask, 0};
            SendGroup(t, PT_SEARCH_GROUP_MSG_RELATION, FrParam(&c), 0);
            if (c.handled) {
                if (FrFrameIsValid(Frame()))
                    Visibility(t);
                break;
            }
        }
        return 0;
    }

    void Select(u32 type, u32 listing, bool notify) {
        const FrHandle frame = Frame();
        const u32 previous = m_group;
        // Each group's list has a selection of its own, so picking in one must clear the one in
        // the group chosen before. The flag keeps the notifications from both sends from coming
        // back in as new choices.
        m_selecting = true;
        if (type != PT_SEARCH_NO_TYPE)
            SendGroup(type, PT_SEARCH_GROUP_MSG_SELECT, listing, 0);
        if (FrFrameIsValid(frame) && previous != type && previous != PT_SEARCH_NO_TYPE)
            SendGroup(previous, PT_SEARCH_GROUP_MSG_SELECT, 0, 0);
        m_selecting = false;
        if (!FrFrameIsValid(frame))
            return;
        // Recorded before the parent is told, so a parent that asks for the selection during the
        // notification gets the new one.
        m_selected = listing;
        m_group = type;
        if (notify)
            FrFrameNotifyParent(frame, PT_SEARCH_SELECTED, listing, 0);
    }

    // m_group is the type of the group last chosen from, needed to clear its list when the choice
    // moves. m_quiet holds back the notice to the parent during the first fill, and m_selecting
    // drops echoes of the page's own selections.
    u32 m_selected = 0, m_group = PT_SEARCH_NO_TYPE;
    bool m_quiet = false, m_selecting = false;
};

// ---------------------------------------------------------------- column header

class Columns : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameSetFont(frame, kColumnFont);
        FrFrameCreate(frame, 0, 0, UiCtlDividerProc, 0, nullptr);
        // Captions take the ids 1 to 4, because 0 is the divider made above. OnResized places them
        // by the same ids.
        for (u32 i = 0; i < 4 && FrFrameIsValid(frame); ++i)
            FrFrameCreate(frame, kCaptionStyle[i], i + 1, CtlTextProc, FrParam(TextEncodeId(kCaptionText[i])), nullptr);
    }
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // The divider is placed in a copy, so that it takes no space from the captions.
        FrRect rule = r;
        Place(frame, 0, 0x21, &rule);
        // Equals the row's left margin, icon and gap, 4 + 32 + 2, so the first caption starts
        // above the names. The widths and the gaps of 2 below repeat those in Row::OnResized.
        MarginsInsetRect(MARGINS_LEFT, &r, 38);
        const float widths[3] = {200, 50, 60};
        for (u32 i = 0; i < 3; ++i) {
            MarginsSizeSpec w{MARGINS_WIDTH_FIXED, widths[i], 0, 0, 0, 0, 0};
            Place(frame, i + 1, 0x94, &r, &w);
            MarginsInsetRect(MARGINS_LEFT, &r, 2);
        }
        Place(frame, 4, 0x30, &r);
    }
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{m->offeredWidth, FrFrameGetFontHeight(Frame()) + 6};
    }
};

}  // namespace

// Hides a listing only when all five facts agree. In region two, a listing from another district
// region with no request either way and the show-all flag off is hidden; a single request in
// either direction brings it back.
bool PtSearchHidden(const PtSearchFilterFacts& f) {
    return f.regionTwo && !f.incoming && !f.outgoing && !f.showAllFlag && !f.sameDistrictRegion;
}

u32 PtSearchCollapsedFlag(u32 type) {
    static constexpr u32 kFlags[PT_SEARCH_TYPES] = {39, 40, 41, 42, 38};
    // An unknown type gives 0 instead of reading past the table.
    return KnownType(type) ? kFlags[type] : 0;
}

u32 PtSearchRelationRank(u32 bits) {
    static constexpr u32 kRank[4] = {3, 2, 1, 0};  // none, it asked, we asked, both
    return kRank[bits & 3];
}

// A lower rank comes first. A listing without a relation has rank 3 and sorts after one with
// requests both ways, rank 0, whatever their keys. With equal ranks, keys 5 and 9 keep 5 in front,
// and equal keys count as not after.
bool PtSearchSortsAfter(u32 bitsA, u32 keyA, u32 bitsB, u32 keyB) {
    const u32 a = PtSearchRelationRank(bitsA), b = PtSearchRelationRank(bitsB);
    return a != b ? a > b : keyA > keyB;
}

u32 PtSearchSizeText(u32 fit, u32 form) {
    static constexpr u32 kTable[9] = {52271, 57787, 57788, 52272, 57789, 57790, 52273, 57791, 57792};
    // Three forms for each fit: fit 1 and form 2 give index 5, which is 57790. Values above 2 are
    // clamped to stay within the nine entries.
    return kTable[std::min(fit, 2u) * 3 + std::min(form, 2u)];
}

u32 PtSearchFit(bool own, u32 total, u32 limit) {
    // Our own listing counts as fitting, because its members are already in our party's size and
    // the total would count them twice.
    if (own || total < limit)
        return 0;
    return total == limit ? 1 : 2;
}

u32 PtSearchSizeForm(u32 second, bool tip) {
    // A zero second number needs no extra form; otherwise the tip and the column have one each.
    return second == 0 ? 0 : tip ? 1 : 2;
}

// Puts the quote tag before each '<', so "a<b" becomes "a<quote=1><b". Reading stops at a null, at
// a terminator or after max units, and the result ends with a terminator in each case, even when
// empty.
void PtSearchQuoteMarkup(const char16_t* text, u32 max, TArray<char16_t>* out) {
    out->SetCount(0);
    for (u32 i = 0; text && i < max && text[i]; ++i) {
        if (text[i] == u'<')
            for (char16_t c : kQuote)
                out->Push(c);
        out->Push(text[i]);
    }
    out->Push(0);
}

void PtSearchFilterDecoded(TArray<char16_t>* text, void (*filter)(char16_t*, u32), u32 level) {
    if (!text || !text->Count() || !filter)
        return;
    // A full copy, terminator included, because the filter overwrites the text in place and the
    // guarded characters are restored from it below.
    const std::u16string before(text->Ptr(), text->Count());
    filter(text->Ptr(), level);
    (*text)[text->Count() - 1] = 0;
    // The quotes and the characters they guard keep their value: a masked
    // quote would let the rest be read as markup.
    const std::u16string_view b(before);
    // The tag's 9 units and the one character it quotes. In "a<quote=1><b" the tag starts at 1, so
    // units 1 to 10 are restored, and the search goes on from 11, past the quoted '<'. A tag with
    // nothing after it is left as filtered.
    const size_t guard = kQuote.size() + 1;
    for (size_t at = b.find(kQuote); at != std::u16string_view::npos && at + guard <= b.size();
         at = b.find(kQuote, at + guard))
        for (size_t i = at; i < at + guard; ++i)
            (*text)[u32(i)] = b[i];
}

const PtSearchNeighbours* PtSearchDefaultNeighbours() {
    return &s_defaults;
}

void PtSearchSetNeighbours(const PtSearchNeighbours* n) {
    // The pointer is kept, not the contents, so the caller's table must outlive its use here. Null
    // goes back to the defaults.
    s_n = n ? n : &s_defaults;
}

const PtSearchNeighbours* PtSearchNeighboursInUse() {
    return s_n;
}

u32 PtSearchPartyListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Page>(msg, wparam, lparam);
}

u32 PtSearchColumnsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Columns>(msg, wparam, lparam);
}

u32 PtSearchPartyCategoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Group::Proc(msg, wparam, lparam);
}

u32 PtSearchPartyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Row::Proc(msg, wparam, lparam);
}
