// The party search's description pane.
#include "Ui/PartyAgents/Party/PtSearchDescription.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrMargins.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/PartyAgents/Party/PtSearchList.h"
#include "Ui/PartyAgents/Party/PtUtil.h"

namespace {

// Runs the text field and the type drop list of the party search as one control. OnAttach creates
// both children, fills the list and calls Show, which copies in the own listing found through
// PtSearchNeighboursInUse. What the user does comes back through OnChildNotify and goes on to the
// parent as a note, while the parent reads text, length and type by message. Show and
// OnChildNotify share m_showing, which keeps the pane's own selection from being reported as the
// user's.
constexpr u32 kEditStyle = 0x8000, kDropStyle = 0xB00;

class Pane : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        const FrHandle edit = FrFrameCreate(frame, kEditStyle, PT_SEARCH_DESC_EDIT, GmClockEditProc, 0, nullptr);
        // Checked after each create, so that setup stops if the pane's frame went away in the
        // meantime.
        if (!FrFrameIsValid(frame))
            return;
        if (edit && FrFrameIsValid(edit)) {
            // 32 + 1 = 33, the size of the terminated buffer that Show fills.
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, PT_SEARCH_DESC_CHARS + 1, 0);
            if (FrFrameIsValid(edit))
                FrFrameSend(edit, CTL_EDIT_MSG_SET_PLACEHOLDER, FrParam(TextEncodeId(PT_SEARCH_DESC_PROMPT)), 0);
        }
        const FrHandle drop = FrFrameCreate(frame, kDropStyle, PT_SEARCH_DESC_TYPES, UiCtlDropListProc, 0, nullptr);
        if (!FrFrameIsValid(frame) || !drop || !FrFrameIsValid(drop))
            return;
        // The list position and the type are different numbers: position pos holds type
        // PtSearchTypeOrder(pos). The type goes along as item data, so OnChildNotify and OnType
        // can read it back from an index.
        for (u32 pos = 0; pos < PT_SEARCH_TYPES && FrFrameIsValid(drop); ++pos) {
            const u32 type = PtSearchTypeOrder(pos);
            CtlDropListAddItem(drop, TextEncodeId(PtSearchTypeText(type)), type);
        }
        // Comes after the fill, because Show selects by list position.
        if (FrFrameIsValid(frame))
            Show(false);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // A type selected while Show runs is dropped here, so the parent hears only of changes
        // that Show did not make.
        if (n->senderId == PT_SEARCH_DESC_EDIT && n->code == CTL_EDIT_ENTER) {
            FrFrameNotifyParent(Frame(), PT_SEARCH_DESC_ENTER, 0, 0);
        } else if (n->senderId == PT_SEARCH_DESC_TYPES && n->code == CTL_DROP_SELECTED && !m_showing) {
            const FrHandle drop = Child(PT_SEARCH_DESC_TYPES);
            // Read as signed so that a negative index is refused before the unsigned comparison
            // with the count.
            const i32 index = i32(n->first);
            if (drop && index >= 0 && u32(index) < CtlDropListGetCount(drop))
                FrFrameNotifyParent(Frame(), PT_SEARCH_DESC_TYPE, CtlDropListGetItemData(drop, index), 0);
        }
    }

    // Both children are placed from one shared rectangle, drop list first. OnMeasure takes the
    // same order and flags, so keep the two in step.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle drop = Child(PT_SEARCH_DESC_TYPES))
            MarginsPlace(drop, 0x86, &r, nullptr);
        if (const FrHandle edit = Child(PT_SEARCH_DESC_EDIT))
            MarginsPlace(edit, 0x22, &r, nullptr);
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{0, 0};
        if (const FrHandle drop = Child(PT_SEARCH_DESC_TYPES))
            MarginsMeasure(drop, 0x86, &r, &size, nullptr);
        if (const FrHandle edit = Child(PT_SEARCH_DESC_EDIT))
            MarginsMeasure(edit, 0x22, &r, &size, nullptr);
        *m->wanted = size;
    }

    u32 OnText(const FrMessage*, FrParam wparam, FrParam lparam) {
        auto* out = reinterpret_cast<char16_t*>(lparam);
        const u32 n = u32(wparam);
        // A zero size must be refused, since the last write goes to out[n - 1].
        ASSERT_MSG(out && n, "description text without a buffer");
        out[0] = 0;
        if (const FrHandle edit = Child(PT_SEARCH_DESC_EDIT))
            CtlEditGetText(edit, n, out);
        // Ends the text even when it fills the buffer: with n = 33 the terminator lands in
        // out[32].
        out[n - 1] = 0;
        return 0;
    }
    u32 OnLength(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT_MSG(out, "description length without an out pointer");
        const FrHandle edit = Child(PT_SEARCH_DESC_EDIT);
        *out = edit ? CtlEditGetLength(edit) : 0;
        return 0;
    }
    u32 OnType(FrParam wparam) {
        auto* out = reinterpret_cast<u32*>(wparam);
        ASSERT_MSG(out, "description type without an out pointer");
        const FrHandle drop = Child(PT_SEARCH_DESC_TYPES);
        // Without a list or a valid selection the answer is the type at position 0, so the caller
        // gets a type in either case.
        const i32 index = drop ? CtlDropListGetSelection(drop) : -1;
        *out = drop && index >= 0 && u32(index) < CtlDropListGetCount(drop) ? CtlDropListGetItemData(drop, index)
                                                                              : PtSearchTypeOrder(0);
        return 0;
    }
    u32 OnShowOwn(FrParam wparam) {
        Show(wparam != 0);
        return 0;
    }

    static u32 Proc(const FrMessage* msg, FrParam wparam, FrParam lparam);

    static constexpr UiCtlMsgEntry<Pane> kMessages[] = {
        UiCtlAnswer(PT_SEARCH_DESC_MSG_LENGTH, &Pane::OnLength),
        UiCtlAnswer(PT_SEARCH_DESC_MSG_TYPE, &Pane::OnType),
        UiCtlAnswer(PT_SEARCH_DESC_MSG_SHOW, &Pane::OnShowOwn),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // The own listing's text and type; without one, type 1 unless a type is
    // chosen already (f keeps the text empty and starts over at type 1).
    void Show(bool fresh) {
        const FrHandle edit = Child(PT_SEARCH_DESC_EDIT), drop = Child(PT_SEARCH_DESC_TYPES);
        const PtSearchNeighbours& n = *PtSearchNeighboursInUse();
        const u32 own = n.ownId();
        // Stays set until the end of Show. A return added in between would leave OnChildNotify
        // ignoring type choices.
        m_showing = true;
        if (own) {
            // An own id without an entry changes neither child.
            if (const PyCliSearchEntry* e = n.entry(own)) {
                char16_t text[PT_SEARCH_DESC_CHARS + 1] = {};
                // With an own listing, fresh only empties the text; the type below still comes
                // from the listing.
                if (!fresh)
                    std::copy(e->text, e->text + std::min<u32>(PT_SEARCH_DESC_CHARS, PYCLI_SEARCH_TEXT_CHARS), text);
                text[PT_SEARCH_DESC_CHARS] = 0;
                if (edit)
                    CtlEditSetText(edit, text);
                if (drop && FrFrameIsValid(drop)) {
                    // Turns the type back into a list position; -1 means the order has no place
                    // for it, and the selection then stays as it was.
                    i32 position = -1;
                    for (u32 pos = 0; pos < PT_SEARCH_TYPES; ++pos)
                        if (PtSearchTypeOrder(pos) == e->category)
                            position = i32(pos);
                    if (position >= 0)
                        FrFrameSend(drop, CTL_DROP_MSG_SELECT, FrParam(position), 0);
                    else
                        LogPrintfA(2, "PtSearchDescription: own listing of type %u has no place", e->category);
                }
            }
        } else {
            if (fresh && edit)
                CtlEditSetText(edit, u"");
            // A choice already made survives unless fresh is set.
            if (drop && FrFrameIsValid(drop) && (fresh || CtlDropListGetSelection(drop) < 0))
                FrFrameSend(drop, CTL_DROP_MSG_SELECT, 0, 0);
        }
        m_showing = false;
    }

    bool m_showing = false;
};

// The text message carries its size and buffer.
u32 Pane::Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Taken out before the table dispatch because it needs lparam as well, while the handlers in
    // kMessages get only wparam. Without an instance it returns 0 and leaves the buffer untouched.
    if (msg->id == PT_SEARCH_DESC_MSG_TEXT) {
        Pane* p = msg->instance && *msg->instance ? UiCtlInstanceGet<Pane>(msg) : nullptr;
        return p ? p->OnText(msg, wparam, lparam) : 0;
    }
    return UiCtlInstanceProc<Pane>(msg, wparam, lparam);
}

}  // namespace

u32 PtSearchDescriptionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return Pane::Proc(msg, wparam, lparam);
}
