/*
 * Asks the player for an amount of gold and reports the answer to the parent frame. OnAttach
 * creates the prompt, the buttons and the gold edit; after that the edit drives the dialog through
 * notifications, a non-zero value showing OK and a new maximum rewriting the Max label. OK reads
 * the amount back from the edit, notifies the parent and destroys the dialog, while Cancel
 * destroys it with no notification.
 */
#include "Ui/SkillsItems/Items/GmGoldSplit.h"

#include "Client/Item/ItCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/SkillsItems/Items/GmSplitDialog.h"
#include "Ui/SkillsItems/Items/GmGold.h"

namespace {

constexpr TextId kTextCancel = 24, kTextMax = 963;
constexpr u32 kMaxStyle = 0x8000, kOkStyle = 0x9000, kCancelStyle = 0x8800;

class GoldSplit : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        // wparam points at a slot that holds the creation parameter, hence the two dereferences.
        const auto* p = reinterpret_cast<const GmGoldSplitParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT_MSG(p, "gold split: no parameter");
        FrFrameCreate(frame, 0, GM_GOLDSPLIT_PROMPT, CtlTextProc, FrParam(p->prompt), u"TxtPrompt");
        FrFrameCreate(frame, kMaxStyle, GM_GOLDSPLIT_MAX, UiCtlBtnProc, 0, u"BtnMax");
        // OK starts hidden, so no amount can be confirmed until ShowOk reveals it.
        if (const FrHandle ok = FrFrameCreate(frame, kOkStyle, GM_GOLDSPLIT_OK, UiCtlBtnProc, FrParam(p->okLabel), u"BtnOk"))
            FrFrameShow(ok, 0);
        FrFrameCreate(frame, kCancelStyle, GM_GOLDSPLIT_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kTextCancel)),
                      u"BtnCancel");
        if (!FrFrameIsValid(frame))
            return;
        // Deposit is tested first and so wins if both bits are set; with neither, the character
        // variant is used.
        const u32 style = FrFrameTestStyle(frame, GM_GOLDSPLIT_DEPOSIT) ? GM_GOLDEDIT_DEPOSIT
                          : FrFrameTestStyle(frame, GM_GOLDSPLIT_WITHDRAW) ? GM_GOLDEDIT_WITHDRAW
                                                                           : GM_GOLDEDIT_CHARACTER;
        // Created after the buttons, so that a notification sent by the edit during its creation
        // would find OK and Max in place.
        FrFrameCreate(frame, style, GM_GOLDSPLIT_EDIT, GmGoldEditProc, 0, u"GoldEdit");
        if (!FrFrameIsValid(frame))
            return;
        FrFrameApplyForm(frame, u"GmGoldSplit");
    }

    void Created() {
        if (const FrHandle edit = FrFrameGetChild(Frame(), GM_GOLDSPLIT_EDIT))
            FrFrameSetFocus(edit);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        // Falling below the minimum closes the dialog just as Cancel does, with nothing reported
        // to the parent.
        case GM_GOLDSPLIT_EDIT:
            if (n->code == GM_GOLDEDIT_VALUE_CHANGED)
                ShowOk(n->first != 0);
            else if (n->code == GM_GOLDEDIT_MAX_CHANGED)
                MaxLabel(u32(n->first));
            else if (n->code == GM_GOLDEDIT_BELOW_MIN)
                FrFrameDestroy(frame);
            break;
        case GM_GOLDSPLIT_MAX:
            if (n->code == CTL_BTN_CLICKED) {
                FrFrameSend(FrFrameGetChild(frame, GM_GOLDSPLIT_EDIT), GM_GOLDEDIT_MSG_SET_TO_MAX, 0, 0);
                ShowOk(true);
            }
            break;
        case GM_GOLDSPLIT_OK:
            if (n->code == CTL_BTN_CLICKED) {
                // The amount is read and passed on before the destroy, because the edit goes away
                // with its parent frame.
                const u32 amount = GmGoldEditGetValue(FrFrameGetChild(frame, GM_GOLDSPLIT_EDIT));
                FrFrameNotifyParent(frame, GM_GOLDSPLIT_CHOSEN, amount, 0);
                FrFrameDestroy(frame);
            }
            break;
        case GM_GOLDSPLIT_CANCEL:
            if (n->code == CTL_BTN_CLICKED)
                FrFrameDestroy(frame);
            break;
        default:
            break;
        }
    }

private:
    void ShowOk(bool on) {
        if (const FrHandle ok = FrFrameGetChild(Frame(), GM_GOLDSPLIT_OK))
            FrFrameShow(ok, on ? 1 : 0);
    }
    // The amount is formatted as money first and goes into the label as an already coded argument.
    void MaxLabel(u32 amount) {
        if (const FrHandle max = FrFrameGetChild(Frame(), GM_GOLDSPLIT_MAX))
            FrFrameSend(max, CTL_BTN_MSG_SET_TEXT,
                        FrParam(TextEncodeIdArgs(kTextMax, {TextArgCoded(10, ItCliFormatMoney(amount, true))})), 0);
    }
};

}  // namespace

u32 GmGoldSplitProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return GmSplitDialogProc<GoldSplit>(msg, wparam, lparam);
}
