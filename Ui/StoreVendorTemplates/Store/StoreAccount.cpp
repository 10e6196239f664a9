#include "Ui/StoreVendorTemplates/Store/StoreAccount.h"

#include <algorithm>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/StoreVendorTemplates/Store/StoreControls.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

// Named: the library is built in unity batches with the other pages.
namespace storeaccount {

constexpr TextId kLinkText = 34852, kCreateText = 34851, kNameHint = 34877, kPasswordHint = 172, kIntroText = 34850;
constexpr u32 kRadioStyle = 0x10300, kPasswordStyle = 0x400000, kLabelStyle = 0x300;
constexpr u32 kImageFile = 200561;
constexpr float kImageWidth = 256, kImageHeight = 128;
constexpr u32 kBright = 0xFFF0F0F0u, kGrey = 0xFFA0A0A0u;
constexpr u32 kPlaceTopLeft = 0x114;

FrHandle EditOf(FrHandle box) {
    return box ? FrFrameGetChild(box, UI_LEDIT_EDIT) : 0;
}

class LinkPage : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        if (const FrHandle back = FrFrameCreate(f, 0, STORE_LINK_BACKGROUND, UiCtlBackgroundProc, 0, nullptr))
            FrFrameSetMouseMask(back, 0, ~0u);
        const struct {
            u32 id;
            TextId text;
        } kRadios[] = {{STORE_LINK_RADIO_LINK, kLinkText}, {STORE_LINK_RADIO_CREATE, kCreateText}};
        for (const auto& r : kRadios) {
            if (!FrFrameIsValid(f))
                return;
            FrFrameCreate(f, kRadioStyle, r.id, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(r.text)), nullptr);
        }
        const struct {
            u32 id, style;
            TextId hint;
        } kEdits[] = {{STORE_LINK_NAME, 0, kNameHint}, {STORE_LINK_PASSWORD, kPasswordStyle, kPasswordHint}};
        for (const auto& e : kEdits) {
            if (!FrFrameIsValid(f))
                return;
            const UiLabelledEdit edit{e.style, TextEncodeId(e.hint)};
            const FrHandle box =
                FrFrameCreate(f, 0, e.id, UiCtlLabelledEditProc, reinterpret_cast<FrParam>(&edit), nullptr);
            if (box && FrFrameIsValid(box)) {
                if (const FrHandle inner = EditOf(box))
                    FrFramePushProc(inner, StoreMarkupFilterProc, 0);
                if (FrFrameIsValid(box))
                    FrFrameSend(box, UI_LEDIT_MSG_LABEL_COLOUR, kGrey, 0);
            }
        }
        if (!FrFrameIsValid(f))
            return;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kImageFile, name);
        HGrMaterial material = FrModelMaterial(name, 7, 0);
        const CtlImgRecord image{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{kImageWidth, kImageHeight}};
        FrFrameCreate(f, 0, STORE_LINK_IMAGE, CtlImgProc, reinterpret_cast<FrParam>(&image), nullptr);
        HandleCloseSafe(material);
        if (FrFrameIsValid(f))
            FrFrameCreate(f, kLabelStyle, STORE_LINK_TEXT, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kIntroText)),
                          nullptr);
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, STORE_BC_ACCOUNT_PAGES);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if ((n->senderId == STORE_LINK_NAME || n->senderId == STORE_LINK_PASSWORD) && n->code == CTL_EDIT_CHANGED) {
            Report();
        } else if (n->senderId == STORE_LINK_RADIO_LINK && n->code == CTL_BTN_CLICKED) {
            LinkLook(true);
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, 7, 1, 0);
            if (FrFrameIsValid(f))
                Report();
        } else if (n->senderId == STORE_LINK_RADIO_CREATE && n->code == CTL_BTN_CLICKED) {
            CreateLook();
            if (FrFrameIsValid(f))
                FrFrameNotifyParent(f, 7, 0, 0);
        }
    }

    void OnResized(FrParam w) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(w);
        if (!r)
            return;
        const FrHandle f = Frame();
        const float a = FrFrameGetFontHeight(f) / 2;
        if (const FrHandle back = FrFrameGetChild(f, STORE_LINK_BACKGROUND))
            FrFrameSetRect(back, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
        FrRect rect{0, 0, r->clientWidth, r->clientHeight};
        FrFrameGetMargins(&rect, f);
        rect = FrRect{rect.left, rect.bottom, r->clientWidth - rect.right, r->clientHeight - rect.top};
        for (u32 id : {u32(STORE_LINK_IMAGE), u32(STORE_LINK_TEXT)}) {
            if (const FrHandle c = FrFrameGetChild(f, id))
                MarginsPlace(c, kPlaceTopLeft, &rect, nullptr);
            MarginsInsetRect(MARGINS_TOP, &rect, a);
        }
        // The radios stacked at the width of the wider; the edits indented by it.
        float radio = 0;
        for (u32 id : {u32(STORE_LINK_RADIO_LINK), u32(STORE_LINK_RADIO_CREATE)}) {
            FrSize s{0, 0};
            if (const FrHandle c = FrFrameGetChild(f, id))
                FrFrameMeasure(&s, c, FrSize{rect.right - rect.left, rect.top - rect.bottom});
            radio = std::max(radio, s.width);
        }
        for (u32 id : {u32(STORE_LINK_RADIO_LINK), u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD),
                       u32(STORE_LINK_RADIO_CREATE)}) {
            const FrHandle c = FrFrameGetChild(f, id);
            if (!c)
                continue;
            const bool edit = id == STORE_LINK_NAME || id == STORE_LINK_PASSWORD;
            FrRect row = rect;
            row.left += edit ? radio : 0;
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED, edit ? row.right - row.left : radio, 0, 0, 0, 0, 0};
            MarginsPlace(c, kPlaceTopLeft, &row, &spec);
            rect.top = row.top - a;
        }
    }

    u32 OnEmptyPassword(FrParam) {
        if (const FrHandle edit = EditOf(FrFrameGetChild(Frame(), STORE_LINK_PASSWORD)))
            CtlEditSetText(edit, u"");
        return 0;
    }

    u32 OnFill(FrParam w) {
        auto* out = reinterpret_cast<char16_t*>(w);
        if (!out)
            return 0;
        const FrHandle f = Frame();
        if (const FrHandle edit = EditOf(FrFrameGetChild(f, STORE_LINK_NAME)))
            CtlEditGetText(edit, STORE_LINK_PASSWORD_AT, out);
        if (const FrHandle edit = EditOf(FrFrameGetChild(f, STORE_LINK_PASSWORD)))
            CtlEditGetText(edit, STORE_LINK_CHARS - STORE_LINK_PASSWORD_AT, out + STORE_LINK_PASSWORD_AT);
        out[STORE_LINK_PASSWORD_AT - 1] = 0;
        out[STORE_LINK_CHARS - 1] = 0;
        return 0;
    }

    // The store rebuilt its account states: the choice shown again, told
    // to no one.
    u32 OnRebuilt(FrParam) {
        const FrHandle create = FrFrameGetChild(Frame(), STORE_LINK_RADIO_CREATE);
        u32 checked = 0;
        if (create)
            FrFrameSend(create, CTL_BTN_MSG_GET_CHECKED, 0, reinterpret_cast<FrParam>(&checked));
        if (checked)
            CreateLook();
        else
            ShowEdits(true);
        return 0;
    }

    static constexpr UiCtlMsgEntry<LinkPage> kMessages[] = {
        UiCtlAnswer(STORE_PAGE_MSG_64, &LinkPage::OnEmptyPassword),
        UiCtlAnswer(STORE_PAGE_MSG_65, &LinkPage::OnFill),
        UiCtlAnswer(STORE_BC_ACCOUNT_PAGES, &LinkPage::OnRebuilt),
    };

private:
    void ShowEdits(bool on) {
        const FrHandle f = Frame();
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)}) {
            const FrHandle box = FrFrameIsValid(f) ? FrFrameGetChild(f, id) : 0;
            if (!box)
                continue;
            FrFrameShow(box, on ? 1 : 0);
            if (FrFrameIsValid(box))
                FrFrameSend(box, UI_LEDIT_MSG_LABEL_COLOUR, on ? kBright : kGrey, 0);
        }
    }
    void LinkLook(bool focus) {
        ShowEdits(true);
        if (focus && FrFrameIsValid(Frame()))
            if (const FrHandle edit = EditOf(FrFrameGetChild(Frame(), STORE_LINK_NAME)))
                FrFrameSetFocus(edit);
    }
    void CreateLook() {
        ShowEdits(false);
        if (FrFrameIsValid(Frame()))
            FrFrameSetFocus(0);
    }
    void Report() {
        const FrHandle f = Frame();
        bool filled = true;
        for (u32 id : {u32(STORE_LINK_NAME), u32(STORE_LINK_PASSWORD)}) {
            const FrHandle edit = EditOf(FrFrameGetChild(f, id));
            filled = filled && edit && CtlEditGetLength(edit) > 0;
        }
        FrFrameNotifyParent(f, 6, filled ? 1 : 0, 0);
    }
};

}  // namespace storeaccount

u32 StoreLinkPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDefGroupProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<storeaccount::LinkPage>(msg, wparam, lparam);
}
