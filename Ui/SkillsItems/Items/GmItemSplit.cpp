/*
 * Runs the stack-splitting dialog: it builds the controls, keeps the chosen count and reports it
 * to the parent on OK. Typing, the spinner and Max all end in SetValue, which stores the count and
 * redraws the box and the OK button from it. ReadMax refreshes the upper limit from the item
 * client when the dialog opens and whenever the item changes. A dialog that opens with fewer than
 * two items only marks itself empty in OnAttach and is destroyed in Created, once its frame
 * stands.
 */
#include "Ui/SkillsItems/Items/GmItemSplit.h"

#include <algorithm>
#include <cstdio>

#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Items/GmSplitDialog.h"
#include "Ui/Controls/UiCtlList.h"

namespace {

constexpr TextId kIsTextCancel = 24, kIsTextMax = 962;
constexpr u32 kIsOkStyle = 0x89000, kIsMaxStyle = 0x88000, kIsCancelStyle = 0x88800;
constexpr u32 kIsEditLength = 7;

// m_value is the count OK would send and m_max the stack's last known quantity. The handlers keep
// m_value at or below m_max; 0 stands for an empty number box, during which OK is hidden.
class ItemSplit : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // wparam points to a slot that holds the creation parameter, hence the two steps of
        // indirection.
        const auto* p = reinterpret_cast<const GmItemSplitParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p && p->item, "item split: no item");
        m_item = p->item;
        FrFrameCreate(frame, 0, GM_ITEMSPLIT_PROMPT, CtlTextProc, FrParam(p->prompt), u"TxtPrompt");
        if (const FrHandle edit = FrFrameCreate(frame, CTL_EDIT_DIGITS, GM_ITEMSPLIT_EDIT, UiCtlEditProc, 0, u"EditValue"))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, kIsEditLength, 0);
        if (const FrHandle spin =
                FrFrameCreate(frame, CTL_SCROLL_ARROWS_ONLY, GM_ITEMSPLIT_SPINNER, UiCtlScrollProc, 0, u"Spinner")) {
            // The range is only nominal: the spinner's position is never read, just its line-back
            // and line-forward notifications, and the real limits are tested in OnChildNotify.
            const CtlScrollRange range{0, 1};
            FrFrameSend(spin, CTL_SCROLL_MSG_SET_RANGE, FrParam(&range), 0);
        }
        FrFrameCreate(frame, kIsOkStyle, GM_ITEMSPLIT_OK, UiCtlBtnProc, FrParam(p->okLabel), u"BtnOk");
        // Created without a label because ReadMax writes it together with the current quantity;
        // the button must therefore exist before ReadMax runs.
        FrFrameCreate(frame, kIsMaxStyle, GM_ITEMSPLIT_MAX, UiCtlBtnProc, 0, u"BtnMax");
        FrFrameCreate(frame, kIsCancelStyle, GM_ITEMSPLIT_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kIsTextCancel)),
                      u"BtnCancel");
        // Everything below works on the frame, so stop here if it did not outlast the creation of
        // its children.
        if (!FrFrameIsValid(frame))
            return;
        FrFrameApplyForm(frame, u"GmItemSplit");
        FrFrameSubscribe(frame, ITCLI_EVENT_ITEM_CHANGED);
        FrFrameSubscribe(frame, ITCLI_EVENT_ITEM_REMOVED);
        m_value = 1;
        // The stack can shrink by a server message between the store
        // request and this dialog: nothing is left to split.
        if (!ReadMax() || m_max < 2) {
            LOG_SRC(1, "item split: item %u holds %u, nothing to split", m_item, m_max);
            m_empty = true;
            return;
        }
        SetValue(1);
    }

    // Once the frame stands: a dialog with nothing to split goes, the
    // others take the focus into their number box.
    void Created() {
        // Called by GmSplitDialogProc after the controller has handled the created message, which
        // makes it possible to destroy the frame here rather than in OnAttach.
        const FrHandle frame = Frame();
        if (m_empty)
            FrFrameDestroy(frame);
        else if (const FrHandle edit = FrFrameGetChild(frame, GM_ITEMSPLIT_EDIT))
            FrFrameSetFocus(edit);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case GM_ITEMSPLIT_EDIT:
            if (n->code == CTL_EDIT_CHANGED)
                Typed(n->sender);
            break;
        case GM_ITEMSPLIT_SPINNER:
            // Line back counts up and line forward counts down, stopping at m_max and 1. From an
            // empty box (0), line back gives 1 and line forward does nothing.
            if (n->code == CTL_SCROLL_LINE_BACK && m_value < m_max)
                SetValue(m_value + 1);
            else if (n->code == CTL_SCROLL_LINE_FORWARD && m_value > 1)
                SetValue(m_value - 1);
            break;
        case GM_ITEMSPLIT_OK:
            if (n->code == CTL_BTN_CLICKED) {
                // The parent is told while the item and count are still there to read. Its handler
                // may already have destroyed this dialog, so the frame is checked before it is
                // destroyed here.
                FrFrameNotifyParent(frame, GM_ITEMSPLIT_CHOSEN, m_item, m_value);
                if (FrFrameIsValid(frame))
                    FrFrameDestroy(frame);
            }
            break;
        case GM_ITEMSPLIT_MAX:
            if (n->code == CTL_BTN_CLICKED) {
                SetValue(m_max);
                if (const FrHandle edit = FrFrameGetChild(frame, GM_ITEMSPLIT_EDIT))
                    FrFrameSetFocus(edit);
            }
            break;
        case GM_ITEMSPLIT_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameDestroy(frame);
            break;
        default:
            break;
        }
    }

    // Hands back the two words the opener stored with the set message; the dialog itself never
    // interprets them.
    u32 OnGetContext(FrParam out) {
        ASSERT_MSG(out, "item split: no place for the context");
        auto* words = reinterpret_cast<u32*>(out);
        words[0] = m_context[0];
        words[1] = m_context[1];
        return 0;
    }
    // The set message appears twice in kMessages because each handler takes one parameter: this
    // one stores wparam as word 0, OnSetContextB stores lparam as word 1.
    u32 OnSetContext(FrParam a) {
        m_context[0] = u32(a);
        return 0;
    }
    void OnSetContextB(FrParam b) { m_context[1] = u32(b); }
    // The changed event carries the item id in its first word, whereas the removed event below has
    // it in the second.
    void OnItemChanged(FrParam wparam) {
        if (!wparam || reinterpret_cast<const u32*>(wparam)[0] != m_item)
            return;
        if (!ReadMax()) {
            FrFrameDestroy(Frame());
            return;
        }
        // Only a shrinking stack alters the choice: with 8 chosen and 5 left it becomes 5, while a
        // growing stack leaves it at 8.
        if (m_value > m_max)
            SetValue(m_max);
    }
    void OnItemRemoved(FrParam wparam) {
        if (wparam && reinterpret_cast<const u32*>(wparam)[1] == m_item)
            FrFrameDestroy(Frame());
    }

    static constexpr UiCtlMsgEntry<ItemSplit> kMessages[] = {
        UiCtlAnswer(GM_ITEMSPLIT_MSG_GET_CONTEXT, &ItemSplit::OnGetContext, UI_CTL_LPARAM),
        UiCtlObserve(GM_ITEMSPLIT_MSG_SET_CONTEXT, &ItemSplit::OnSetContextB, UI_CTL_LPARAM),
        UiCtlAnswer(GM_ITEMSPLIT_MSG_SET_CONTEXT, &ItemSplit::OnSetContext),
        UiCtlObserve(ITCLI_EVENT_ITEM_CHANGED, &ItemSplit::OnItemChanged),
        UiCtlObserve(ITCLI_EVENT_ITEM_REMOVED, &ItemSplit::OnItemRemoved),
    };

private:
    // False when the item is gone.
    bool ReadMax() {
        // The context is tested before the item client is asked about the item. A vanished item
        // also sets m_max to 0, so no old limit stays behind.
        if (!ItCliGetContext() || !ItCliItemExists(m_item)) {
            m_max = 0;
            return false;
        }
        m_max = ItCliGetItemQuantity(m_item);
        if (const FrHandle max = FrFrameGetChild(Frame(), GM_ITEMSPLIT_MAX))
            CtlBtnSetText(max, TextEncodeIdArgs(kIsTextMax, {TextArgNum(1, m_max)}));
        return true;
    }

    // Does no range check of its own; callers pass a value within m_max. For 0 the box is cleared
    // instead of showing "0", and OK is hidden until a count is entered.
    void SetValue(u32 v) {
        m_value = v;
        const FrHandle frame = Frame();
        if (const FrHandle edit = FrFrameGetChild(frame, GM_ITEMSPLIT_EDIT)) {
            // Twelve characters hold the longest u32, ten digits, with its terminator.
            char digits[12] = "";
            if (v)
                std::snprintf(digits, sizeof digits, "%u", v);
            char16_t text[12] = {};
            for (u32 i = 0; digits[i]; ++i)
                text[i] = char16_t(digits[i]);
            CtlEditSetText(edit, text);
        }
        if (const FrHandle ok = FrFrameGetChild(frame, GM_ITEMSPLIT_OK))
            FrFrameShow(ok, v ? 1 : 0);
    }

    // Characters other than digits are skipped, so "1a2" reads as 12. A number above m_max is
    // refused by writing the old value back: with a stack of 20 and 5 chosen, typing 57 restores
    // 5. An empty box gives 0.
    void Typed(FrHandle edit) {
        char16_t text[16] = {};
        CtlEditGetText(edit, 16, text);
        // Capping at the largest u32 after each digit keeps the next multiplication by ten well
        // inside 64 bits and the final cast lossless.
        u64 n = 0;
        for (const char16_t* p = text; *p; ++p)
            if (*p >= u'0' && *p <= u'9')
                n = std::min<u64>(n * 10 + u64(*p - u'0'), 0xFFFFFFFFull);
        SetValue(n > m_max ? m_value : u32(n));
    }

    u32 m_item = 0, m_value = 1, m_max = 0;
    u32 m_context[2] = {0, 0};
    bool m_empty = false;
};

}  // namespace

// Binds the shared split dialog procedure to this controller, which is why ItemSplit has to offer
// a public Created().
u32 GmItemSplitProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmSplitDialogProc<ItemSplit>(msg, wparam, lparam);
}
