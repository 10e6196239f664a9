/*
 * Shows a list of missions, headed by a random entry, beside a pane for choosing a variant, and
 * reports one mission and one variant to the parent. The window filters the caller's missions and
 * fills the list; a click on an entry makes the list select it, and the window passes that
 * selection to the pane's title. Accepting reads the list's selection, asks the pane for its
 * variant, resolves random picks, notifies the parent and destroys the window. Creating a child or
 * notifying a parent can end the frame, so its handle is kept in a local and tested again after
 * such steps.
 */
#include "Ui/Game/GmSelectMission.h"

#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"

namespace {

constexpr u32 kAcceptText = 31436, kCancelText = 24;
constexpr u32 kRandomTitle = 841, kRandomDescription = 840;
constexpr u32 kRandomVariant = 838, kRandomVariantDescription = 839, kVariantLabel = 837;
constexpr u32 kTitleFont = 8;
constexpr u32 kAllMouse = 0xFFFFFFFF;
constexpr u32 kCloseTimer = 1;
constexpr float kButtonWidth = 100;
// An entry's notifications: the selectable list selects it on 7; 8 reaches
// the window as the list's item note.
constexpr u32 kAskSelect = 7, kAskAccept = 8;

// Guards the ids given to ConstMissionGet. Mission 0 passes too; an entry treats it as the random
// one.
bool KnownMission(u32 mission) {
    return mission < CONST_MISSION_COUNT;
}

// On attach, wparam points at the creation parameter rather than being it. A null wparam reads as
// parameter 0.
FrParam CreationParam(FrParam wparam) {
    return wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
}

// The text belongs to the view's inner content frame, so it is sent there. Nothing happens when
// the view or its content is missing.
void SetMarkup(FrHandle view, const TextWord* text) {
    if (const FrHandle content = view ? CtlViewGetContent(view) : 0)
        FrFrameSend(content, CTLTEXTML_MSG_SET_TEXT, FrParam(text), 0);
}

// The content record is a local, so it is valid just while the view is being created. The handle
// returned is the view's; SetMarkup finds the text frame inside it.
FrHandle MarkupView(FrHandle parent, u32 id, const TextWord* text) {
    const CtlViewContent content{0, CtlTextMlProc, FrParam(text)};
    return FrFrameCreate(parent, 0x8100, id, UiCtlViewProc, FrParam(&content), nullptr);
}

// ---------------------------------------------------------------- entry

class Item : public UiCtlBase {
public:
    // The creation parameter is the mission id itself, not a pointer. Id 0 has no record and shows
    // the random title and description.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const u32 mission = u32(CreationParam(wparam));
        ASSERT_MSG(KnownMission(mission), "mission selection entry");
        const ConstMissionRecord* record = mission ? ConstMissionGet(mission) : nullptr;
        const FrHandle highlight = FrFrameCreate(frame, 0, GM_SELECT_ITEM_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(highlight))
            FrFrameSetLayer(highlight, -1);
        const FrHandle view = MarkupView(
            frame, GM_SELECT_ITEM_DESCRIPTION, TextEncodeId(record ? record->description : kRandomDescription));
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle title = FrFrameCreate(frame, 0x20100, GM_SELECT_ITEM_TITLE, CtlTextProc,
                                             FrParam(TextEncodeId(record ? record->name : kRandomTitle)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(title))
            FrFrameSetFont(title, kTitleFont);
        const FrHandle picture =
            FrFrameCreate(frame, 0x100, GM_SELECT_ITEM_PICTURE, UiCtlMissionImageProc, FrParam(mission), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // The view and its content are separate frames, so both are listed. A part that could not
        // be created is skipped.
        for (FrHandle f : {highlight, view, view ? CtlViewGetContent(view) : FrHandle(0), title, picture})
            if (f && FrFrameIsValid(f))
                FrFrameSetMouseMask(f, 0, kAllMouse);
    }

    // Button 0 selects the entry; a double click then also accepts it. Selecting has to come
    // first, because the window's Accept reads the list's current selection.
    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (m->button != 0)
            return;
        const FrHandle frame = Frame();
        // Read before the first notification, which may end this frame.
        const bool accept = m->doubleClick & 1;
        FrFrameNotifyParent(frame, kAskSelect, 0, 0);
        if (accept && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, kAskAccept, 0, 0);
    }

    void OnHover(FrParam wparam) override {
        if (const FrHandle highlight = FrFrameGetChild(Frame(), GM_SELECT_ITEM_HIGHLIGHT))
            FrFrameSend(highlight, GM_SELECTION_MSG_HOVERED, wparam ? 1 : 0, 0);
    }

    // Works inward through one rectangle, so the order of placing matters: highlight and picture
    // are placed before the text margins are taken off. With a font height of 13 the half-line
    // margin b is 6.5 rounded up to 7.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float f = FrFrameGetFontHeight(frame), b = std::ceil(f / 2);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Place(GM_SELECT_ITEM_HIGHLIGHT, 0x60, &r);
        Place(GM_SELECT_ITEM_PICTURE, 0xC4, &r);
        MarginsInsetRect(MARGINS_LEFT, &r, b);
        MarginsInsetRect(MARGINS_BOTTOM, &r, b);
        MarginsInsetRect(MARGINS_TOP, &r, f);
        Place(GM_SELECT_ITEM_TITLE, 0x114, &r);
        MarginsInsetRect(MARGINS_BOTTOM, &r, f);
        Place(GM_SELECT_ITEM_DESCRIPTION, 0x130, &r);
    }

    // Takes the width on offer at a fixed height of 100, however long the description is.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{m->offeredWidth, 100};
    }

    // The list tells an entry about its selection through two messages; both end here and are
    // passed on to the highlight.
    u32 OnSelected(FrParam selected) {
        if (const FrHandle highlight = FrFrameGetChild(Frame(), GM_SELECT_ITEM_HIGHLIGHT))
            FrFrameSend(highlight, GM_SELECTION_MSG_SELECTED, selected, 0);
        return 0;
    }
    u32 OnDeselect(FrParam) { return OnSelected(0); }
    u32 OnSelect(FrParam) { return OnSelected(1); }

    static constexpr UiCtlMsgEntry<Item> kMessages[] = {
        UiCtlAnswer(CTL_FRAMELIST_ITEM_DESELECTED, &Item::OnDeselect),
        UiCtlAnswer(CTL_FRAMELIST_ITEM_SELECTED, &Item::OnSelect),
    };

private:
    void Place(u32 id, u32 flags, FrRect* r) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            MarginsPlace(c, flags, r, nullptr);
    }
};

// ---------------------------------------------------------------- detail pane

class Detail : public UiCtlBase {
public:
    // The creation parameter points at the choice. Its variants are copied, because the pane needs
    // them long after creation and keeps no pointer to the caller's data.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const auto* choice = reinterpret_cast<const GmSelectMissionChoice*>(CreationParam(wparam));
        ASSERT_MSG(choice, "mission selection variants");
        m_variants.SetCount(0);
        // A null array counts as no variants, whatever the count says.
        for (u32 i = 0; choice->variants && i < choice->variantCount; ++i)
            m_variants.Push(choice->variants[i]);
        const FrHandle drop = FrFrameCreate(frame, 0x100, GM_SELECT_DETAIL_VARIANTS, UiCtlDropListProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        MarkupView(frame, GM_SELECT_DETAIL_DESCRIPTION, TextEncodeId(kRandomVariantDescription));
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x20100, GM_SELECT_DETAIL_LABEL, CtlTextProc, FrParam(TextEncodeId(kVariantLabel)),
                      nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle title = FrFrameCreate(frame, 0x20100, GM_SELECT_DETAIL_TITLE, CtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(title))
            FrFrameSetFont(title, kTitleFont);
        // Tested last, so the title, label and description exist even if the drop list could not
        // be created.
        if (!FrFrameIsValid(drop))
            return;
        // Row 0 is the random variant and row i + 1 is m_variants[i]. ShowDescription and
        // OnVariant rely on this shift by one.
        CtlDropListAddItem(drop, TextEncodeId(kRandomVariant), 0);
        for (u32 i = 0; i < m_variants.Count(); ++i)
            CtlDropListAddItem(drop, TextEncodeId(m_variants[i].name), i + 1);
        FrFrameSend(drop, CTL_DROP_MSG_SELECT, 0, 0);
        // Sets the first description directly instead of waiting for a selection notification from
        // the drop list.
        ShowDescription(0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == GM_SELECT_DETAIL_VARIANTS && n->code == CTL_DROP_SELECTED)
            ShowDescription(u32(n->first));
    }

    // Places the title, then the label and the drop list on one line, then the description in what
    // is left. The label's width is not known beforehand, so it is read from how far placing it
    // moves the rectangle's left edge.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float f = FrFrameGetFontHeight(frame), b = std::ceil(f / 2);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_LEFT, &r, b);
        MarginsInsetRect(MARGINS_BOTTOM, &r, f);
        MarginsInsetRect(MARGINS_TOP, &r, b);
        Place(GM_SELECT_DETAIL_TITLE, 0x114, &r);
        MarginsInsetRect(MARGINS_LEFT, &r, b);
        MarginsInsetRect(MARGINS_BOTTOM, &r, b);
        // Kept because the label is placed in a rectangle cut down to one line, while the drop
        // list and description need the full height again.
        const FrRect kept = r;
        FrSize drop{};
        // Measured with practically unlimited room, to get the height the list asks for by itself.
        if (const FrHandle d = FrFrameGetChild(frame, GM_SELECT_DETAIL_VARIANTS))
            FrFrameMeasure(&drop, d, FrSize{1e6f, 1e6f});
        // The label shares the drop list's line.
        if (r.top - drop.height > r.bottom)
            r.bottom = r.top - drop.height;
        const float left = r.left;
        Place(GM_SELECT_DETAIL_LABEL, 0x86, &r);
        // If the left edge goes from 7 to 67, the label took 60, and the drop list starts 60 plus
        // one margin further in.
        const float moved = r.left - left;
        r = kept;
        MarginsInsetRect(MARGINS_LEFT, &r, moved);
        MarginsInsetRect(MARGINS_LEFT, &r, b);
        Place(GM_SELECT_DETAIL_VARIANTS, 0x130, &r);
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT | MARGINS_BOTTOM, &r, b);
        Place(GM_SELECT_DETAIL_DESCRIPTION, 0x130, &r);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{m->offeredWidth, 160};
    }

    // Writes the variant's value, not its index, through the pointer in wparam. The result is 0
    // when there are no variants. A random pick is drawn anew on each call, so two calls may
    // differ.
    u32 OnVariant(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT(out);
        *out = 0;
        if (!m_variants.Count())
            return 0;
        const FrHandle drop = FrFrameGetChild(Frame(), GM_SELECT_DETAIL_VARIANTS);
        const i32 row = drop ? CtlDropListGetSelection(drop) : 0;
        u32 index = 0;
        // Covers the random row, a missing drop list and a negative selection alike.
        if (row <= 0)
            index = RandU32() % m_variants.Count();
        else
            index = std::min(u32(row) - 1, m_variants.Count() - 1);
        *out = m_variants[index].value;
        return 0;
    }

    // Sets the pane's title to the mission selected in the list. An id out of range leaves the old
    // title standing.
    u32 OnMission(FrParam mission) {
        const FrHandle title = FrFrameGetChild(Frame(), GM_SELECT_DETAIL_TITLE);
        if (!title)
            return 0;
        if (mission == GM_SELECT_RANDOM)
            CtlTextSetText(title, TextEncodeId(kRandomTitle));
        else if (KnownMission(u32(mission)))
            CtlTextSetText(title, TextEncodeId(ConstMissionGet(u32(mission))->name));
        return 0;
    }

    static constexpr UiCtlMsgEntry<Detail> kMessages[] = {
        UiCtlAnswer(GM_SELECT_DETAIL_MSG_VARIANT, &Detail::OnVariant),
        UiCtlAnswer(GM_SELECT_DETAIL_MSG_MISSION, &Detail::OnMission),
    };

private:
    void Place(u32 id, u32 flags, FrRect* r) {
        if (const FrHandle c = FrFrameGetChild(Frame(), id))
            MarginsPlace(c, flags, r, nullptr);
    }

    // Row 0 and rows past the last variant show the random description. A negative row turns into
    // a huge unsigned number and falls back the same way.
    void ShowDescription(u32 row) {
        u32 text = kRandomVariantDescription;
        if (row > 0 && row <= m_variants.Count())
            text = m_variants[row - 1].description;
        SetMarkup(FrFrameGetChild(Frame(), GM_SELECT_DETAIL_DESCRIPTION), TextEncodeId(text));
    }

    TArray<GmSelectMissionVariant> m_variants;
};

// ---------------------------------------------------------------- window

class Window : public UiCtlBase {
public:
    // The caller's parameter is needed just during this call: the missions are copied into
    // m_missions and the detail pane copies the variants.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        const auto* param = reinterpret_cast<const GmSelectMissionParam*>(CreationParam(wparam));
        if (!param || !param->choice) {
            LogPrintfA(2, "GmSelectMission: no choice to show; the window closes");
            // The close is left to a timer so that the frame does not go away in the middle of its
            // own creation.
            FrFrameSetTimer(frame, kCloseTimer, 0);
            return;
        }
        const GmSelectMissionChoice& choice = *param->choice;
        for (u32 i = 0; choice.missions && i < choice.missionCount; ++i) {
            const u32 mission = choice.missions[i];
            // The random marker counts as already seen, since its entry is added separately below
            // and Accept must not draw it as a mission. Given the marker, 12 and 12 again, just
            // one 12 is kept.
            bool seen = mission == GM_SELECT_RANDOM;
            for (u32 m : m_missions)
                seen = seen || m == mission;
            if (!KnownMission(mission) || seen) {
                LogPrintfA(2, "GmSelectMission: mission %u left out", mission);
                continue;
            }
            m_missions.Push(mission);
        }
        // The controls are still built after this, because the parent may refuse the close. Accept
        // and the pane's OnVariant therefore check for empty lists themselves.
        if (!m_missions.Count() || !choice.variants || !choice.variantCount) {
            LogPrintfA(2, "GmSelectMission: nothing to choose; the window closes");
            FrFrameSetTimer(frame, kCloseTimer, 0);
        }
        FrFrameCreate(frame, 0x8100, GM_SELECT_ACCEPT, UiCtlBtnProc, FrParam(TextEncodeId(kAcceptText)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x8100, GM_SELECT_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancelText)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const CtlViewContent content{0x6000, CtlFrameListSelectProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8000, GM_SELECT_LIST, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (FrFrameIsValid(view))
            FrFramePushProc(view, UiCtlBackgroundProc, 0);
        FrFrameCreate(frame, 0x100, GM_SELECT_DETAIL, GmSelectMissionDetailProc, FrParam(&choice), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle list = List();
        if (!list)
            return;
        // An entry's list id is also its mission id, which is why the selection can be used
        // directly as a mission and why ids must not repeat.
        const CtlFrameListItem random{0, GM_SELECT_RANDOM, GmSelectMissionItemProc, GM_SELECT_RANDOM};
        CtlFrameListAddItem(list, &random);
        for (u32 mission : m_missions) {
            // Adding an entry creates a frame and runs Item::OnAttach, so the list is tested
            // before each further one.
            if (!FrFrameIsValid(list))
                return;
            const CtlFrameListItem entry{0, mission, GmSelectMissionItemProc, FrParam(mission)};
            CtlFrameListAddItem(list, &entry);
        }
    }

    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (t->id != kCloseTimer)
            return;
        // Ends the timer before asking, so a refused close is not asked for again.
        FrFrameKillTimer(Frame(), kCloseTimer);
        // The framework's close asks the parent (code 1), which may refuse.
        FrFrameClose(Frame());
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        switch (n->senderId) {
        case GM_SELECT_ACCEPT:
            if (n->code == CTL_BTN_CLICKED)
                Accept();
            break;
        case GM_SELECT_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameDestroy(Frame());
            break;
        case GM_SELECT_LIST:
            // The meaning of first depends on the code: here it points at a note record, while for
            // a selection below it is the selected id.
            if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
                const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                // A double click is turned into a click on the accept button, so it ends in Accept
                // by the same route as the button.
                if (note->code == kAskAccept)
                    if (const FrHandle accept = FrFrameGetChild(Frame(), GM_SELECT_ACCEPT))
                        FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
            } else if (n->code == CTL_FRAMELIST_SELECTED) {
                if (const FrHandle detail = FrFrameGetChild(Frame(), GM_SELECT_DETAIL))
                    FrFrameSend(detail, GM_SELECT_DETAIL_MSG_MISSION, n->first, 0);
            }
            break;
        default:
            break;
        }
    }

    // The buttons are placed first to learn their height; list and detail pane share the area
    // above them.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        float c = 0;
        // Both buttons are cut from the same rectangle, so this order decides which gets the outer
        // place. With result heights of 24 and 26, c becomes 26.
        for (u32 id : {GM_SELECT_CANCEL, GM_SELECT_ACCEPT}) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
            if (const FrHandle button = FrFrameGetChild(frame, id)) {
                MarginsPlace(button, 0x89, &r, &spec);
                c = std::max(c, spec.resultHeight);
            }
        }
        // Starts again from the full client area, because placing the buttons has used up part of
        // the rectangle.
        r = FrRect{0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(MARGINS_BOTTOM, &r, c);
        if (const FrHandle detail = FrFrameGetChild(frame, GM_SELECT_DETAIL))
            MarginsPlace(detail, 0x121, &r, nullptr);
        if (const FrHandle view = FrFrameGetChild(frame, GM_SELECT_LIST))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

private:
    // The list is the content of a scrolling view, so it is reached through the view. Returns 0
    // when the view is missing.
    FrHandle List() const {
        const FrHandle view = FrFrameGetChild(Frame(), GM_SELECT_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Without a selection or without any mission it logs and leaves the window open.
    void Accept() {
        const FrHandle frame = Frame();
        const FrHandle list = List();
        u32 id = 0;
        if (!list || !CtlFrameListGetSelection(list, &id) || !m_missions.Count()) {
            LogPrintfA(2, "GmSelectMission: accepted without a selection");
            return;
        }
        GmSelectMissionResult result{id, 0};
        // The parent gets a real mission id, not the random marker: with three missions the
        // remainder is 0, 1 or 2.
        if (id == GM_SELECT_RANDOM)
            result.mission = m_missions[RandU32() % m_missions.Count()];
        // The pane writes straight into the result. Without a pane the variant stays 0.
        if (const FrHandle detail = FrFrameGetChild(frame, GM_SELECT_DETAIL))
            FrFrameSend(detail, GM_SELECT_DETAIL_MSG_VARIANT, FrParam(&result.variant), 0);
        // The result is a local, so the parent must read it during the notification. The parent
        // may also destroy the window there, hence the test that follows.
        FrFrameNotifyParent(frame, GM_SELECT_ACCEPTED, FrParam(&result), 0);
        if (FrFrameIsValid(frame))
            FrFrameDestroy(frame);
    }

    // The missions on offer after filtering: in range, without repeats and without the random
    // marker.
    TArray<u32> m_missions;
};

}  // namespace

// The creation parameter points at a GmSelectMissionParam, which need not outlive the creation.
// The parent hears GM_SELECT_ACCEPTED on acceptance; the cancel button destroys the window without
// that notification.
u32 GmSelectMissionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Window>(msg, wparam, lparam);
}

u32 GmSelectMissionItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Item>(msg, wparam, lparam);
}

u32 GmSelectMissionDetailProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Detail>(msg, wparam, lparam);
}
