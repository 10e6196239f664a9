/*
 * Shows a screen with two picture cards and Back and Next buttons, and reports the outcome to its
 * parent frame. Attaching builds the buttons, title and card selector, then fills the selector and
 * selects the first card. The selector holds the current choice; this class keeps no copy and asks
 * for it when Next is clicked or a card is activated. Back hides the screen before telling the
 * parent, while choosing leaves it visible and passes on the selected index.
 */
#include "Ui/Pregame/UiPlayType.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiCardSelect.h"

namespace {

constexpr u32 kTitleText = 379, kBackText = 27, kNextText = 28;
constexpr u32 kCardFont = 9;
constexpr UiCardSelectParams kCards{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

FrParam Coded(u32 id) {
    return reinterpret_cast<FrParam>(TextEncodeId(id));
}

// Returns null when the art cannot be opened. The local texture handle is closed whether or not
// the material was created, so the caller has just the returned material to release.
HGrMaterial CardMaterial(u32 art) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(UiArtFile(art).text, 0x40);
    if (!texture)
        return nullptr;
    const u32 op = 0, stage = 384;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 256, 0);
    HandleClose(texture);
    return material;
}

void Click() {
    UiPlaySound(UiArtFile(UI_PLAY_TYPE_CLICK_SOUND).text, 0);
}

class PlayType : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x8800, UI_PLAY_TYPE_BACK, UiCtlBtnProc, Coded(kBackText), nullptr);
        FrFrameCreate(f, 0x9000, UI_PLAY_TYPE_NEXT, UiCtlBtnProc, Coded(kNextText), nullptr);
        // Creating children can run other code, so the frame is checked again before more is built
        // on it; the same test follows the creation of the selector.
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle title = FrFrameCreate(f, 0x9000, UI_PLAY_TYPE_TITLE, UiCtlTextProc, Coded(kTitleText),
                                                 u"Title"))
            FrFrameSetLayer(title, 1);
        const FrHandle cards = FrFrameCreate(f, FR_STYLE_FILL_PARENT, UI_PLAY_TYPE_CARDS, UiCardSelectProc,
                                             reinterpret_cast<FrParam>(&kCards), nullptr);
        if (!FrFrameIsValid(f) || !cards)
            return;
        FrFrameSetLayer(cards, -1);
        FrFrameSetFont(cards, kCardFont);
        for (u32 i = 0; i < 2; ++i) {
            const UiPlayTypeCard& shown = UI_PLAY_TYPE_CARDS_SHOWN[i];
            // The material may be null if its art did not open; the card is still added, which
            // keeps the caption index below in step with the order of adding.
            UiCardAddRecord add{1, CardMaterial(shown.art), {0.0f, 0.0f, 1.0f, 1.0f}};
            FrFrameSend(cards, UI_CARD_ADD, reinterpret_cast<FrParam>(&add), 0);
            // Releases this function's own handle once the selector has handled the add message.
            HandleCloseSafe(add.material);
            const UiCardCaptionRecord caption{i, 0, 0, TextEncodeId(shown.caption)};
            FrFrameSend(cards, UI_CARD_CAPTION, reinterpret_cast<FrParam>(&caption), 0);
        }
        // Selection comes after the loop, when card 0 exists, and the form is applied last, when
        // all the children it may place are there.
        FrFrameSend(cards, UI_CARD_SELECT, 0, 0);
        FrFrameApplyForm(f, UI_PLAY_TYPE_FORM);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1))
            UiArtAddBanner(Frame(), p->width, nullptr);
    }

    // Only enabling restarts the selector; a zero parameter, meaning disable, leaves it as it is.
    void OnEnable(FrParam wparam) override {
        if (!wparam)
            return;
        if (const FrHandle cards = FrFrameGetChild(Frame(), UI_PLAY_TYPE_CARDS))
            FrFrameSend(cards, UI_CARD_RESTART, 0, 0);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle f = Frame();
        switch (n->senderId) {
        case UI_PLAY_TYPE_CARDS:
            // Merely moving the selection also sends this note, so it counts as a choice only when
            // a record is attached and its activation field is set.
            if (n->code == UI_CARD_NOTE_SELECT && n->first &&
                reinterpret_cast<const UiCardSelectNote*>(n->first)->activation)
                Chosen();
            break;
        case UI_PLAY_TYPE_BACK:
            if (n->code == CTL_BTN_CLICKED) {
                FrFrameShow(f, 0);
                FrFrameNotifyParent(f, UI_PLAY_TYPE_NOTE_BACK, 0, 0);
                // The click sound uses no frame or member, so it can follow a notification in
                // which the parent may have acted on this screen.
                Click();
            }
            break;
        case UI_PLAY_TYPE_NEXT:
            if (n->code == CTL_BTN_CLICKED) {
                Chosen();
                Click();
            }
            break;
        default: break;
        }
    }

private:
    void Chosen() {
        const FrHandle f = Frame();
        // The selector writes the index through this pointer. It stays -1 if the selector is
        // missing or writes nothing, and that value is sent on, so the parent must check it before
        // using it as a card number.
        i32 index = -1;
        if (const FrHandle cards = FrFrameGetChild(f, UI_PLAY_TYPE_CARDS))
            FrFrameSend(cards, UI_CARD_SELECTED, 0, reinterpret_cast<FrParam>(&index));
        FrFrameNotifyParent(f, UI_PLAY_TYPE_NOTE_CHOSEN, FrParam(index), 0);
    }
};

}  // namespace

u32 CharCreatePvpPvmProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<PlayType>(msg, wparam, lparam);
}
