// The quantity spinner.
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"

#include <cstdio>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrKey.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

// Holds one number and keeps the edit box, the arrows and the parent in agreement with it. User
// input arrives in OnChildNotify, and the parent's messages arrive through kMessages. Except for a
// new step, which is only stored, both end in Set, which clamps, stores, and then rewrites the box
// or notifies the parent as its two flags say. Typed text is clamped without touching the box, so
// the box may differ from the value until it loses focus and WriteEdit puts the value back.
constexpr u32 kVnQuantityDigits = 10;
constexpr TextId kVnQuantityLabel = 1044;

class VnQuantity : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrParam param = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        const FrHandle f = Frame();
        if (const FrHandle edit = FrFrameCreate(f, CTL_EDIT_DIGITS, VN_QUANTITY_EDIT, UiCtlEditProc, 0, u"Edit"))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_CAPACITY, kVnQuantityDigits + 1, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle arrows =
                FrFrameCreate(f, CTL_SCROLL_ARROWS_ONLY, VN_QUANTITY_ARROWS, UiCtlScrollProc, 0, u"Spinner")) {
            const CtlScrollRange range{0, 1};
            FrFrameSend(arrows, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<FrParam>(&range), 0);
        }
        if (!FrFrameIsValid(f))
            return;
        FrFrameCreate(f, 0xA000, VN_QUANTITY_LABEL, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnQuantityLabel)),
                      u"TxtLabel");
        if (!FrFrameIsValid(f))
            return;
        FrFrameApplyForm(f, u"VnQuantity");
        if (!FrFrameIsValid(f))
            return;
        // The step and maximum must be stored before Set, which clamps against them. The parent is
        // not notified of this first value.
        if (const auto* p = reinterpret_cast<const VnQuantityParam*>(param)) {
            m_step = p->step;
            m_maximum = p->maximum;
            Set(p->value, true, false);
        }
        // Shown also when the value stayed the default.
        if (FrFrameIsValid(f))
            WriteEdit();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_QUANTITY_ARROWS) {
            if (n->code == CTL_SCROLL_LINE_FORWARD) {
                // Unsigned wrap-around marks a step below zero: 3 - 5 gives 4294967294, which is
                // above 3, so the step itself is used. The other arrow tests for the opposite wrap
                // and then uses the maximum.
                const u32 v = m_value - m_step;
                Set(v > m_value ? m_step : v, true, true);
            } else if (n->code == CTL_SCROLL_LINE_BACK) {
                const u32 v = m_value + m_step;
                Set(v < m_value ? m_maximum : v, true, true);
            }
        } else if (n->senderId == VN_QUANTITY_EDIT) {
            switch (n->code) {
            case CTL_EDIT_CHANGED: {
                char16_t text[kVnQuantityDigits + 2] = {};
                if (const FrHandle edit = FrFrameGetChild(Frame(), VN_QUANTITY_EDIT))
                    FrFrameSend(edit, CTL_EDIT_MSG_GET_TEXT, kVnQuantityDigits + 2, reinterpret_cast<FrParam>(text));
                // The last element is forced to zero so that VnQuantityParse finds an end whatever
                // the edit wrote. Without an edit the text stays empty and parses as 0.
                text[kVnQuantityDigits + 1] = 0;
                // The box is left alone so that typing is not overwritten midway. With step 10 and
                // maximum 50, typing 25 makes the value 10 after the 2 and 20 after the 5, while
                // the box still reads 25.
                Set(VnQuantityParse(text), false, true);
                break;
            }
            case CTL_EDIT_UNFOCUSED:
                WriteEdit();
                break;
            case CTL_EDIT_ENTER:
            // Escape does not restore an earlier number: the value already followed each edit
            // change, and this only drops the focus.
            case CTL_EDIT_ESCAPE:
            case CTL_EDIT_TAB:
                FrFrameSetFocus(0);
                break;
            default:
                break;
            }
        }
    }

    u32 OnGet(FrParam) { return m_value; }
    u32 OnStep(FrParam w) {
        m_step = u32(w);
        return 0;
    }
    u32 OnMaximum(FrParam w) {
        m_maximum = u32(w);
        // Lowering the maximum can change the value without a notification. With step 10, a value
        // of 40 under a new maximum of 20 becomes 20, and the parent learns it only by asking with
        // VN_QUANTITY_GET.
        Set(m_value, true, false);
        return 0;
    }
    u32 OnValue(FrParam w) {
        Set(u32(w), true, false);
        return 0;
    }

    static constexpr UiCtlMsgEntry<VnQuantity> kMessages[] = {
        UiCtlAnswer(VN_QUANTITY_GET, &VnQuantity::OnGet),
        UiCtlAnswer(VN_QUANTITY_SET_STEP, &VnQuantity::OnStep),
        UiCtlAnswer(VN_QUANTITY_SET_MAXIMUM, &VnQuantity::OnMaximum),
        UiCtlAnswer(VN_QUANTITY_SET_VALUE, &VnQuantity::OnValue),
    };

private:
    void WriteEdit() {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u", m_value);
        char16_t text[16] = {};
        // The digits are plain ASCII, so widening each one is enough. The zeroed array supplies
        // the terminator, and a u32 needs at most ten digits.
        for (u32 i = 0; buf[i]; ++i)
            text[i] = char16_t(buf[i]);
        if (const FrHandle edit = FrFrameGetChild(Frame(), VN_QUANTITY_EDIT))
            FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text), 0);
    }

    void Set(u32 v, bool updateEdit, bool notify) {
        const u32 c = VnQuantityClamp(v, m_step, m_maximum);
        if (c == m_value)
            return;
        // Stored before WriteEdit, which prints m_value, and before the parent hears of it, so a
        // parent that asks back gets the new value.
        m_value = c;
        if (updateEdit)
            WriteEdit();
        if (notify && FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), VN_QUANTITY_CHANGED, c, 0);
    }

    u32 m_step = 1, m_maximum = 1, m_value = 1;
};

}  // namespace

u32 VnQuantityClamp(u32 v, u32 step, u32 maximum) {
    if (v > maximum)
        return maximum;
    if (v < step)
        return step;
    // A step of 0 (never sent by the windows) keeps the value as it is.
    return step ? v - v % step : v;
}

u32 VnQuantityParse(const char16_t* text) {
    u64 v = 0;
    for (const char16_t* c = text; c && *c; ++c) {
        if (*c < u'0' || *c > u'9')
            break;
        v = v * 10 + u32(*c - u'0');
        // Capping after each digit keeps v small enough that the next multiplication by ten cannot
        // overflow 64 bits. "12a3" gives 12, and "99999999999" gives 4294967295.
        if (v > 0xFFFFFFFFull)
            v = 0xFFFFFFFFull;
    }
    return u32(v);
}

u32 VnQuantityProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnQuantity>(msg, wparam, lparam);
}
