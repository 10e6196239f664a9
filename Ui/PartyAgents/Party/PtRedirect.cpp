// The redirect dialog.
#include "Ui/PartyAgents/Party/PtRedirect.h"

#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

// Runs a dialog with one button and one text, both of which follow whether the player leads the
// party. Creation builds the children, Refresh sets them from the current answer, and
// PYCLI_EVENT_LEADER runs Refresh again; the dialog stores no state of its own. A click goes out
// through the table in g_redirectN, whose defaults do nothing without a party context.
const PtRedirectNeighbours kRedirectDefaults = {
    [] { return PyCliGetContext() ? PyCliIsLeader() : 0u; },
    [] {
        if (PyCliGetContext())
            PyCliAcceptRedirect();
    },
};
const PtRedirectNeighbours* g_redirectN = &kRedirectDefaults;

struct Redirect : CtlObject {
    void OnCreate(FrParam) {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, 0x88000, PT_REDIRECT_BUTTON, UiCtlBtnProc, FrParam(TextEncodeId(PT_REDIRECT_BUTTON_TEXT)),
                      u"BtnRedirect");
        // Creating a child may take the dialog down, so the frame is tested before each further
        // use.
        if (FrFrameIsValid(frame))
            FrFrameCreate(frame, 0x9000, PT_REDIRECT_TEXT, CtlTextProc, FrParam(TextEncodeId(PT_REDIRECT_LEADER_TEXT)),
                          u"TxtRedirect");
        if (!FrFrameIsValid(frame))
            return;
        // The text was created with the leader's wording; this corrects both children before the
        // first event.
        Refresh();
        FrFrameSubscribe(frame, PYCLI_EVENT_LEADER);
        FrFrameApplyForm(frame, u"PtRedirect");
    }

    void Refresh() {
        const FrHandle frame = Frame();
        // With the default table and no party context this is false, so the button is off and text
        // 1225 is shown.
        const bool leader = g_redirectN->isLeader() != 0;
        if (const FrHandle b = FrFrameGetChild(frame, PT_REDIRECT_BUTTON))
            FrFrameEnable(b, leader ? 1 : 0);
        if (const FrHandle t = FrFrameGetChild(frame, PT_REDIRECT_TEXT))
            CtlTextSetText(t, TextEncodeId(leader ? PT_REDIRECT_LEADER_TEXT : PT_REDIRECT_MEMBER_TEXT));
        if (FrFrameIsValid(frame))
            FrFrameEnable(frame, 1);
    }

    void OnChildNotify(FrParam wparam) {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId == PT_REDIRECT_BUTTON && n->code == CTL_BTN_CLICKED)
            g_redirectN->redirect();
    }

    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id == PYCLI_EVENT_LEADER)
            Refresh();
    }
};

}  // namespace

u32 PtRedirectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Redirect>(msg, wparam, lparam);
}

const PtRedirectNeighbours* PtRedirectDefaultNeighbours() {
    return &kRedirectDefaults;
}

void PtRedirectSetNeighbours(const PtRedirectNeighbours* n) {
    // The pointer is kept, so the table must stay alive until another is set.
    g_redirectN = n ? n : &kRedirectDefaults;
}

const PtRedirectNeighbours& PtRedirectN() {
    return *g_redirectN;
}
