// The invite box.
#include "Ui/MapGuildPanels/Guild/GuildInviteEdit.h"

#include <iterator>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/GmClock.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/MapGuildPanels/Guild/GuildOps.h"
#include "Ui/MapGuildPanels/Guild/GuildTransaction.h"
#include "Ui/SkillsItems/Items/GmGold.h"

namespace guildinviteedit {

constexpr TextId kNoText = 100267, kPlainText = 8, kYes = 25, kNo = 26;
constexpr u32 kEditStyle = 0x24B800, kGoldStyle = 0x8400, kButtonFlag = 1;
constexpr char16_t kSymbol[] = u">";
constexpr u32 kMaxName = 32;
constexpr u32 kChanged = 6, kEnter = 9;

// Indexed by the invite kind through GuildInviteKindOf, so the order of the rows is part of the
// interface.
constexpr GuildInviteKindRow kKinds[] = {
    {1000, 28231, 32, kNoText, 6, 523},
    {100, 28232, 20, kNoText, 9, 524},
    {100, 28233, 20, kNoText, 10, 525},
};

// A name field with an invite button, driven by one table row. Enter or a click leads to Invite,
// which checks the gold and may open a question; Submit then begins the request, either straight
// away or after the confirming answer.
class InviteEdit : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrParam kind = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        // Without a creation value the first row is used; a kind outside the table is fatal.
        m_row = &GuildInviteKindOf(u32(kind));
        const FrHandle f = Frame();
        if (const FrHandle b = FrFrameCreate(f, 0, GUILD_INVEDIT_BUTTON, GmClockBtnProc,
                                             FrParam(TextEncodeIdArgs(kPlainText, {TextArgStr(TEXT_ARG_STR_FIRST, kSymbol)})),
                                             u"BtnInvite");
            b && FrFrameIsValid(b)) {
            FrFrameSetProcFlags(b, GmClockBtnProc, kButtonFlag, kButtonFlag);
            FrFrameEnable(b, 0);  // hidden until a name is typed
        }
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle e = FrFrameCreate(f, kEditStyle, GUILD_INVEDIT_EDIT, GmClockEditProc, 0, u"EditInvite");
            e && FrFrameIsValid(e)) {
            FrFrameSend(e, CTL_EDIT_MSG_SET_CAPACITY, m_row->nameChars, 0);
            if (FrFrameIsValid(e) && m_row->hint != kNoText)
                FrFrameSend(e, CTL_EDIT_MSG_SET_PLACEHOLDER, FrParam(TextEncodeId(m_row->hint)), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        // A kind without a cost gets no gold child, and the form chosen below has to match that.
        if (m_row->cost) {
            if (const FrHandle g = FrFrameCreate(f, kGoldStyle, GUILD_INVEDIT_GOLD, GmGoldProc, 0, u"Gold");
                g && FrFrameIsValid(g))
                FrFrameSend(g, GM_GOLD_MSG_SET_AMOUNT, m_row->cost, 0);
            if (!FrFrameIsValid(f))
                return;
        }
        FrFrameApplyForm(f, m_row->cost ? u"GuildInviteEdit" : u"GuildInviteEdit-NoGold");
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, 0, ~0u);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        switch (n->senderId) {
        case GUILD_INVEDIT_EDIT:
            if (n->code == kChanged) {
                // The length itself decides: the button appears with the first character and goes
                // when the field is emptied.
                if (const FrHandle b = Child(GUILD_INVEDIT_BUTTON))
                    FrFrameEnable(b, Typed() ? 1 : 0);
            } else if (n->code == kEnter) {
                if (const FrHandle b = Child(GUILD_INVEDIT_BUTTON))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        case GUILD_INVEDIT_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Invite();
            break;
        case GUILD_INVEDIT_CONFIRM:
            // Button 6 is the one labelled Yes in Invite. Other codes from the box start nothing
            // here.
            if (n->code == DLG_MSG_CLICKED_6)
                Submit();
            break;
        default:
            break;
        }
    }

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    u32 Typed() const {
        u32 length = 0;
        if (const FrHandle e = Child(GUILD_INVEDIT_EDIT))
            FrFrameSend(e, CTL_EDIT_MSG_GET_LENGTH, 0, FrParam(&length));
        return length;
    }
    // The typed name, cut to the kind's length.
    void Name(char16_t (&out)[kMaxName + 1]) const {
        // Cleared first, so the result is an empty string when there is no edit field to fill it.
        for (char16_t& c : out)
            c = 0;
        if (const FrHandle e = Child(GUILD_INVEDIT_EDIT))
            FrFrameSend(e, CTL_EDIT_MSG_GET_TEXT, kMaxName + 1, FrParam(out));
        // Cuts at the kind's length: with nameChars at 20, out[20] becomes 0 and 20 characters
        // remain. The cap at kMaxName keeps the index inside the 33 elements.
        out[m_row->nameChars < kMaxName ? m_row->nameChars : kMaxName] = 0;
    }

    void Invite() {
        const FrHandle f = Frame();
        // An error or question left from an earlier click goes first, because the new box is
        // created under the same child id. Destroying it may end this frame too, hence the check
        // in the loop.
        for (const u32 id : {GUILD_INVEDIT_ERROR, GUILD_INVEDIT_CONFIRM}) {
            if (const FrHandle old = Child(id))
                FrFrameDestroy(old);
            if (!FrFrameIsValid(f))
                return;
        }
        char16_t name[kMaxName + 1];
        Name(name);
        const GuildOps& o = GuildOpsInUse();
        const u32 gold = o.gold();
        // Compared before subtracting, as the amounts are unsigned. With a cost of 100 and 40
        // gold, the message names the missing 60.
        if (gold < m_row->cost) {
            const TextWord* text = TextEncodeIdArgs(m_row->shortGold,
                                                    {TextArgCoded(TEXT_ARG_CODED_FIRST, o.money(m_row->cost - gold)),
                                                     TextArgStr(TEXT_ARG_STR_FIRST + 1, name)});
            o.errorBoxIn(f, GUILD_INVEDIT_ERROR, text);
            return;
        }
        // Nothing to pay, or no question defined for this kind: the request starts without asking.
        if (m_row->cost == 0 || m_row->confirm == kNoText) {
            Submit();
            return;
        }
        const TextWord* text = TextEncodeIdArgs(m_row->confirm, {TextArgCoded(TEXT_ARG_CODED_FIRST, o.money(m_row->cost)),
                                                                 TextArgStr(TEXT_ARG_STR_FIRST + 1, name)});
        const FrHandle box =
            FrFrameCreate(f, GUILD_INVEDIT_STYLE_CONFIRM, GUILD_INVEDIT_CONFIRM, UiDlgMsgProc, FrParam(text), nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        // Pushed onto the finished message box. Each later step checks the box again, since any
        // message may close it.
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(kYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(kNo)), 0);
    }

    void Submit() {
        char16_t name[kMaxName + 1];
        // Read from the field here because the confirming answer arrives in a later notification,
        // when Invite's local copy is gone.
        Name(name);
        const FrHandle f = Frame();
        // Begun before the field is emptied; name is a local copy, so clearing the edit does not
        // touch it.
        GuildRequestBegin(m_row->requestType, GuildArgText(name), name);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle e = Child(GUILD_INVEDIT_EDIT))
            FrFrameSend(e, CTL_EDIT_MSG_SET_TEXT, FrParam(u""), 0);
        if (!FrFrameIsValid(f))
            return;
        // Set directly, so the button's state does not depend on the edit reporting a change made
        // by the program.
        if (const FrHandle b = Child(GUILD_INVEDIT_BUTTON))
            FrFrameEnable(b, 0);
    }

    // Starts at the first row so that the pointer is never null, even before OnAttach picks the
    // real one.
    const GuildInviteKindRow* m_row = &kKinds[0];
};

}  // namespace guildinviteedit

const GuildInviteKindRow& GuildInviteKindOf(u32 kind) {
    using namespace guildinviteedit;
    if (kind >= std::size(kKinds))
        AssertFatal("invite kind", "GuildInviteEdit", __LINE__);
    return kKinds[kind];
}

u32 GuildInviteEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    using namespace guildinviteedit;
    return UiCtlInstanceProc<InviteEdit>(msg, wparam, lparam);
}
