/*
 * Shows the message and the button, and passes a click on to the installed host creator. The
 * button is disabled before the host is made and comes back when the host reports a cancel or when
 * none was made. The panel or a child may be gone after a call that creates, enables, measures or
 * places a frame, so handles are checked again before further use.
 */
#include "Ui/Controls/UiReauth.h"

#include "Engine/Controls/CtlBtn.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kButtonStyle = 0xc9000;
constexpr u32 kTextStyle = 0x9000;  // centred both ways

// A zero handle counts as no host, so OnChildNotify enables the button again.
FrHandle NoHost(FrHandle, u32) {
    return 0;
}
UiReauthHostFn s_host = NoHost;

class Reauth : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        FrFrameCreate(frame, kButtonStyle, UI_REAUTH_BUTTON, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(UI_REAUTH_BUTTON_TEXT)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, kTextStyle, UI_REAUTH_TEXT, UiCtlTextProc,
                      reinterpret_cast<FrParam>(TextEncodeId(UI_REAUTH_MESSAGE_TEXT)), nullptr);
    }

    void OnChildNotify(FrParam wparam) override {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        const FrHandle button = FrFrameGetChild(frame, UI_REAUTH_BUTTON);
        if (n->senderId == UI_REAUTH_BUTTON && n->code == CTL_BTN_CLICKED && button) {
            // Disabled first, so that a cancel arriving while the host is being made is not undone
            // afterwards.
            FrFrameEnable(button, 0);
            if (!FrFrameIsValid(frame))
                return;
            const FrHandle host = s_host(frame, UI_REAUTH_HOST);
            // Without a host nothing would ever give the button back.
            if (FrFrameIsValid(frame) && (!host || !FrFrameIsValid(host)) &&
                FrFrameIsValid(button) && !FrFrameGetChild(frame, UI_REAUTH_HOST))
                FrFrameEnable(button, 1);
        } else if (n->senderId == UI_REAUTH_HOST && n->code == UI_REAUTH_HOST_CANCELLED && button) {
            FrFrameEnable(button, 1);
        }
    }

    void OnResized(FrParam wparam) override {
        auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = r->clientWidth, h = r->clientHeight;
        const FrHandle frame = Frame();
        // With a 400 x 200 client the text gets 300 x 100 at (50, 90), and a button measured 120
        // wide goes to (140, 50).
        if (const FrHandle text = FrFrameGetChild(frame, UI_REAUTH_TEXT))
            FrFrameSetRect(text, FrPoint{0.125f * w, 0.45f * h}, FrSize{0.75f * w, 0.5f * h});
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle button = FrFrameGetChild(frame, UI_REAUTH_BUTTON)) {
            FrSize size{};
            FrFrameMeasure(&size, button, FrSize{w, h});
            if (FrFrameIsValid(button))
                FrFrameSetRect(button, FrPoint{(w - size.width) / 2, 0.25f * h}, size);
        }
    }
};

}  // namespace

void UiReauthSetHostCreator(UiReauthHostFn fn) {
    // Keeps s_host from being null, so the click can call it without a check.
    s_host = fn ? fn : NoHost;
}

u32 UiReauthProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Reauth>(msg, wparam, lparam);
}
