// The profession button and the reward points.
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"

namespace {

// Provides two controls: a button that shows a profession's icon, and a line of text that shows
// the reward points held or a cost in points. The button builds on the engine's button, passing on
// what it does not handle, and shares its images with the other buttons through a count raised at
// attach and lowered at detach. The points line rewrites its child text when its cost, kind or
// points change, and colours it by whether the points suffice. The points are read through a
// replaceable function.
constexpr TextId kVnRewardDisplayText = 1070, kVnRewardNoCostText = 3, kVnRewardCostText = 1075,
                 kVnRewardCostText2 = 1081;
constexpr float kVnProfessionSize = 32.0f;

// The handles are shared by the buttons, and refs counts the attached ones. The images are loaded
// as it leaves 0 and closed as it returns there.
struct VnProfessionArt {
    HFrameImageList sheet = nullptr, checked = nullptr, hover = nullptr;
    u32 refs = 0;
};
VnProfessionArt s_vnProfessionArt;

HFrameImageList VnProfessionLoad(u32 file, u32 sheetWidth, u32 sheetHeight, u32 count) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(3, 1, 0, 32, 32, sheetWidth, sheetHeight, name, count);
}
void VnProfessionArtAcquire() {
    // The test sees the count before the increment, so just the button that finds 0 goes on to
    // load.
    if (s_vnProfessionArt.refs++)
        return;
    // A 256 x 128 sheet holds 8 x 4 tiles of 32 x 32. Of these 32 places 22 are used: a normal and
    // a pressed image for each of the slots 0 to 10 in VnProfessionImage.
    s_vnProfessionArt.sheet = VnProfessionLoad(VN_PROFESSION_SHEET, 256, 128, 22);
    s_vnProfessionArt.checked = VnProfessionLoad(VN_PROFESSION_CHECKED_ART, 32, 32, 1);
    s_vnProfessionArt.hover = VnProfessionLoad(VN_PROFESSION_HOVER_ART, 32, 32, 1);
}
void VnProfessionArtRelease() {
    // A release with nothing acquired is ignored, so the count cannot wrap below 0. Otherwise the
    // button that brings it to 0 closes the images.
    if (!s_vnProfessionArt.refs || --s_vnProfessionArt.refs)
        return;
    HandleCloseSafe(s_vnProfessionArt.sheet);
    HandleCloseSafe(s_vnProfessionArt.checked);
    HandleCloseSafe(s_vnProfessionArt.hover);
    // Puts the handles back to null, which the drawing tests for, and lets the next acquire load
    // them again.
    s_vnProfessionArt = VnProfessionArt{};
}

struct VnProfessionButton {
    u32 profession = VN_PROFESSION_NONE;
};
// Null until attach has stored the object and again once detach has cleared it, so callers test
// the result.
VnProfessionButton* VnProfessionOf(const FrMessage* msg) {
    return msg->instance ? static_cast<VnProfessionButton*>(*msg->instance) : nullptr;
}

void VnProfessionDraw(const FrMessage* msg, const FrPaintRecord* p) {
    const VnProfessionButton* b = VnProfessionOf(msg);
    if (!b || !p)
        return;
    const FrHandle f = msg->frame;
    const FrRect r{0, 0, p->width, p->height};
    // Each dirty bit stands for one layer: 1, 2 and 4 for layers 0, 1 and 2. A layer is added when
    // its bit is set, its image is loaded and, for the upper two, the button is checked or
    // hovered.
    if ((p->dirty & 1u) && s_vnProfessionArt.sheet)
        FrFrameAddImage(f, r, s_vnProfessionArt.sheet, VnProfessionImage(b->profession, CtlBtnIsPressed(f) != 0), 0,
                        nullptr);
    if ((p->dirty & 2u) && s_vnProfessionArt.checked && CtlBtnIsChecked(f))
        FrFrameAddImage(f, r, s_vnProfessionArt.checked, 0, 1, nullptr);
    if ((p->dirty & 4u) && s_vnProfessionArt.hover && FrFrameIsHovered(f))
        FrFrameAddImage(f, r, s_vnProfessionArt.hover, 0, 2, nullptr);
}

u32 VnRealPoints() { return ChCliGetProgressValue(VN_REWARD_COUNTER); }
u32 (*s_vnRewardPoints)() = VnRealPoints;

// The display style splits this control in two: with it the line shows the points held and ignores
// cost and kind; without it the line shows a cost.
class VnRewardPoints : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameSubscribe(f, PROGRESS_EVENT_COUNTER);
        FrFrameCreate(f, 0x380, 0, UiCtlTextProc, 0, nullptr);
        if (FrFrameIsValid(f))
            Redraw();
    }
    // A display line has no price to pay, so it answers 0 whatever the points are.
    u32 OnCanPay(FrParam) { return Display() ? 0 : VnRewardCanPay(m_kind, m_cost, s_vnRewardPoints()) ? 1 : 0; }
    u32 OnCost(FrParam w) {
        // An unchanged cost causes no redraw.
        if (!Display() && u32(w) != m_cost) {
            m_cost = u32(w);
            Redraw();
        }
        return 0;
    }
    u32 OnKind(FrParam w) {
        // Kinds above 4 are read as no cost.
        const u32 kind = u32(w) > VN_REWARD_NO_COST ? VN_REWARD_NO_COST : u32(w);
        if (!Display() && kind != m_kind) {
            m_kind = kind;
            Redraw();
        }
        return 0;
    }
    void OnCounter(FrParam index) {
        if (index != VN_REWARD_COUNTER)
            return;
        // In display mode the number itself has changed, so the text is rebuilt. A cost text stays
        // the same and at most its colour changes, which matters under the coloured style alone.
        if (Display())
            Redraw();
        else if (FrFrameTestStyle(Frame(), VN_REWARD_COLOURED))
            Colour();
    }

    static constexpr UiCtlMsgEntry<VnRewardPoints> kMessages[] = {
        UiCtlAnswer(VN_REWARD_CAN_PAY, &VnRewardPoints::OnCanPay),
        UiCtlAnswer(VN_REWARD_SET_COST, &VnRewardPoints::OnCost),
        UiCtlAnswer(VN_REWARD_SET_KIND, &VnRewardPoints::OnKind),
        UiCtlObserve(PROGRESS_EVENT_COUNTER, &VnRewardPoints::OnCounter),
    };

private:
    bool Display() const { return FrFrameTestStyle(Frame(), VN_REWARD_DISPLAY) != 0; }

    void Redraw() {
        const FrHandle text = FrFrameGetChild(Frame(), 0);
        if (!text)
            return;
        const TextWord* t = nullptr;
        if (Display())
            t = TextEncodeIdArgs(kVnRewardDisplayText, {TextArgNum(1, s_vnRewardPoints())});
        else if (m_kind == VN_REWARD_NO_COST)
            t = TextEncodeId(kVnRewardNoCostText);
        else
            t = TextEncodeIdArgs(m_kind <= 1 ? kVnRewardCostText : kVnRewardCostText2, {TextArgNum(1, m_cost)});
        CtlTextSetText(text, t);
        if (FrFrameIsValid(text))
            Colour();
    }
    void Colour() {
        const FrHandle text = FrFrameGetChild(Frame(), 0);
        if (!text)
            return;
        bool shortOf = false;
        // Without the coloured style the normal colour is sent. With it, a display line counts as
        // short at 0 points, and a cost of 500 is short at 499 points but not at 500.
        if (FrFrameTestStyle(Frame(), VN_REWARD_COLOURED))
            shortOf = Display() ? s_vnRewardPoints() == 0 : !VnRewardCanPay(m_kind, m_cost, s_vnRewardPoints());
        u32 colour = shortOf ? VN_REWARD_COLOUR_SHORT : VN_REWARD_COLOUR_NORMAL;
        // The colour is passed by address, so the local has to live through the send.
        FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
    }

    u32 m_cost = 0, m_kind = VN_REWARD_NO_COST;
};

}  // namespace

// Each slot holds two neighbouring images, normal then pressed: profession 3 has slot 5, so it
// gives 10 or 11. Professions 0 and 11 share slot 10. The assertion comes before the lookup, which
// would otherwise read past the 12 entries.
u32 VnProfessionImage(u32 profession, bool pressed) {
    constexpr u32 kSlots[12] = {10, 0, 1, 5, 4, 2, 3, 6, 7, 9, 8, 10};
    if (profession > VN_PROFESSION_NONE)
        AssertFatal("profession", "VnProfession", __LINE__);
    return 2 * kSlots[profession] + (pressed ? 1 : 0);
}

u32 VnProfessionButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        // Naming CtlBtnProc as the base supplies the pressed and checked states that the drawing
        // asks for.
        q->base = CtlBtnProc;
        q->baseParam = 0;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base attaches first. If the frame is gone after that, neither the object nor the
        // images are taken.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        *msg->instance = new VnProfessionButton;
        VnProfessionArtAcquire();
        FrFrameSetTipPlacement(f, 8, 1, FrPoint{0, 0});
        return r;
    }
    case FR_MSG_DETACH:
        // Images are released only if there was an object, which pairs each release with the
        // acquire made at attach. The slot is cleared before the delete, so a later lookup finds
        // null and not a freed object.
        if (VnProfessionButton* b = VnProfessionOf(msg)) {
            *msg->instance = nullptr;
            delete b;
            VnProfessionArtRelease();
        }
        break;
    case FR_MSG_PAINT:
        // Kept from the base; the button's images are added on the paint request instead.
        return 0;
    case FR_MSG_PAINT_REQUEST:
        VnProfessionDraw(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_HOVER:
        // The hover layer depends on this state, so the content is redrawn; the base still gets
        // the message afterwards.
        FrFrameInvalidateContent(f);
        break;
    case FR_MSG_MARGINS:
        if (lparam)
            *reinterpret_cast<FrRect*>(lparam) = FrRect{0, 0, 0, 0};
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{kVnProfessionSize, kVnProfessionSize};
        return 0;
    case VN_PROFESSION_GET:
        return VnProfessionOf(msg) ? VnProfessionOf(msg)->profession : VN_PROFESSION_NONE;
    case VN_PROFESSION_SET: {
        VnProfessionButton* b = VnProfessionOf(msg);
        if (!b)
            return 0;
        // Checked here so that the drawing never meets a bad one.
        VnProfessionImage(u32(wparam), false);
        b->profession = u32(wparam);
        const TextWord* name = TextEncodeId(ConstProfessionName(b->profession));
        // The size is in bytes and takes in one word beyond the counted length, for the
        // terminator.
        FrFrameSetTip(f, 0, UiTipProc, name, (TextCodedLen(name) + 1) * sizeof(TextWord));
        FrFrameInvalidateContent(f);
        return 0;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// A cost equal to the points can be paid. The no-cost kind gives false whatever the points are.
bool VnRewardCanPay(u32 kind, u32 cost, u32 points) { return kind < VN_REWARD_NO_COST && points >= cost; }

u32 VnRewardPointsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Taken before the instance procedure, as the control's size is that of its child text.
    // Without a child or a place for the result, the message goes on as usual.
    if (msg->id == FR_MSG_MEASURE) {
        // The text's desired size.
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const FrHandle text = msg->frame ? FrFrameGetChild(msg->frame, 0) : 0;
        if (m && m->wanted && text) {
            FrFrameMeasure(m->wanted, text, FrSize{m->offeredWidth, m->offeredHeight});
            return 0;
        }
    }
    return UiCtlInstanceProc<VnRewardPoints>(msg, wparam, lparam);
}

// Null brings back the real counter. Lines already on screen are not told, so they keep their text
// until something else redraws them.
void VnRewardSetPointsSource(u32 (*points)()) { s_vnRewardPoints = points ? points : VnRealPoints; }
