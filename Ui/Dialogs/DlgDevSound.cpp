/*
 * Shows a developer form of sliders for the 3D sound settings and for the volumes of the sound
 * groups. Attach creates the children, registers their layout and then fills in ranges and values;
 * later a slider notification is mapped from its child id to a setting or a group. A setting is
 * stored, shown, used to refresh the two derived distances and sent to the apply function, while a
 * group volume is just stored and shown. The values are file-wide state that outlives the dialog,
 * so one dialog at a time may be open.
 */
#include "Ui/Dialogs/DlgDevSound.h"

#include <algorithm>
#include <cstdio>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrNonclient.h"
#include "Sound/SndMain.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlTip.h"

namespace {

constexpr u32 kLiteralText = 8;

struct Setting {
    const char16_t* label;
    i32 min, max, start;
};
const Setting kSettings[DLG_DEVSOUND_SETTINGS] = {
    {u"FallOff", 0, 1000, 100},
    {u"MinDist", 0, 100, 30},
    {u"MaxDist", 1, 10000, 1200},
    {u"DefDist", 1, 500, 90},
};
// Indexes into kSettings and s_settings alike; the rows of both tables must keep this order.
enum : u32 { FALLOFF, MINDIST, MAXDIST, DEFDIST };

const char* const kGroups[DLG_DEVSOUND_GROUPS] = {
    "default", "fires",   "watfall", "shrine", "skillb", "skills",  "skillw", "axehit",
    "hamhit",  "swohit",  "arrhit",  "maghit", "woosh",  "plyvoc",  "monvoc", "ambloop",
    "ambone",  "feet",    "chamhit", "caxehit", "cmaghit", "carrhit", "speech",
};
constexpr i32 kGroupMin = -4000, kGroupMax = 0, kReportedVolume = 0;

// Kept for the run: a reopened dialog shows the last settings.
i32 s_settings[DLG_DEVSOUND_SETTINGS] = {100, 30, 1200, 90};
// Build overwrites these with the reported volume at each opening, so unlike the settings a moved
// group slider does not carry over to the next dialog.
i32 s_groups[DLG_DEVSOUND_GROUPS] = {};
u32 s_open = 0;

void SoundApply(float falloff, float minFactor, float maxFactor, float defaultDistance) {
    SndSet3dSettings(falloff, minFactor, maxFactor, defaultDistance);
}
DlgDevSoundApplyFn s_apply = SoundApply;

// Layout: rows 24 high from y = 24 (form coordinates run downwards).
constexpr i32 kRowHeight = 24, kFirstRow = 24;
// The columns touch: the label ends at 20 + 64 = 84 where the slider starts, the slider at 84 +
// 256 = 340 where the value starts, and the value at 340 + 64 = 404, the form's width.
constexpr i32 kLabelX = 20, kLabelW = 64, kSliderX = 84, kSliderW = 256, kValueX = 340,
              kValueW = 64, kDerivedW = 192, kWidth = 404;
// One row per setting, two for the derived distances, then one per group.
constexpr u32 kRows = DLG_DEVSOUND_SETTINGS + 2 + DLG_DEVSOUND_GROUPS;

const TextWord* Literal(const char16_t* text) {
    return TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

void SetPlain(FrHandle frame, u32 child, const char* text) {
    char16_t wide[64];
    u32 n = 0;
    // Copies at most 63 characters and leaves room for the terminator. The cast through unsigned
    // char keeps bytes above 127 from being sign-extended.
    for (; text[n] && n + 1 < 64; ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    CtlTextSetPlainText(FrFrameGetChild(frame, child), wide);
}

// Each setting owns three child ids in a row: label, slider, value. Setting 2 has 6, 7 and 8, so
// its value text is 3 * 2 + 2 = 8.
void ShowSetting(FrHandle frame, u32 k) {
    char buf[64];
    const i32 v = s_settings[k];
    switch (k) {
    // The slider holds whole hundredths, so 100 is shown as 1.00.
    case FALLOFF: std::snprintf(buf, sizeof buf, "%.2f", double(float(v) * 0.01f)); break;
    case MINDIST:
    case MAXDIST: std::snprintf(buf, sizeof buf, "%u%%", unsigned(v)); break;
    default: std::snprintf(buf, sizeof buf, "%u'", unsigned(v)); break;
    }
    SetPlain(frame, 3 * k + 2, buf);
}

// The minimum and maximum are percentages of the default distance. With 90, 30% and 1200% the
// lines read 27.00 and 1080.00.
void ShowDerived(FrHandle frame) {
    char buf[64];
    const float def = float(s_settings[DEFDIST]);
    std::snprintf(buf, sizeof buf, "DefMinDist: %.2f'",
                  double(def * float(s_settings[MINDIST]) * 0.01f));
    SetPlain(frame, DLG_DEVSOUND_DEF_MIN, buf);
    std::snprintf(buf, sizeof buf, "DefMaxDist: %.2f'",
                  double(def * float(s_settings[MAXDIST]) * 0.01f));
    SetPlain(frame, DLG_DEVSOUND_DEF_MAX, buf);
}

void ShowGroup(FrHandle frame, u32 i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", int(s_groups[i]));
    SetPlain(frame, DLG_DEVSOUND_FIRST_GROUP + 2 + 3 * i, buf);
}

// Turns slider units into what the apply function takes: hundredths become factors and the
// distance is multiplied by 12. The initial settings 100, 30, 1200 and 90 give 1.0, 0.3, 12.0 and
// 1080.
void Apply() {
    s_apply(float(s_settings[FALLOFF]) * 0.01f, float(s_settings[MINDIST]) * 0.01f,
            float(s_settings[MAXDIST]) * 0.01f, float(s_settings[DEFDIST]) * 12.0f);
}

void InitSlider(FrHandle frame, u32 child, i32 min, i32 max, i32 value) {
    const FrHandle slider = FrFrameGetChild(frame, child);
    const CtlSliderRange range{min, max};
    // The range goes first, so that the value is set against the slider's real limits.
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_VALUE, FrParam(value), 0);
}

void RegisterForm(FrHandle frame) {
    FrFormControl controls[DLG_DEVSOUND_CHILDREN] = {};
    const u32 anchors = FR_FORM_LEFT | FR_FORM_TOP;
    auto row = [](u32 r) { return kFirstRow + kRowHeight * i32(r); };
    auto put = [&](u32 child, i32 x, i32 y, i32 w) {
        // The array is indexed by child id, so a child added to the dialog needs its own call here
        // or its entry stays zero.
        controls[child] = FrFormControl{child, x, y, u32(w), u32(kRowHeight), anchors, 0, 0, 0};
    };
    auto triple = [&](u32 first, u32 r) {
        put(first, kLabelX, row(r), kLabelW);
        put(first + 1, kSliderX, row(r), kSliderW);
        put(first + 2, kValueX, row(r), kValueW);
    };
    for (u32 k = 0; k < DLG_DEVSOUND_SETTINGS; ++k)
        triple(3 * k, k);
    put(DLG_DEVSOUND_DEF_MIN, kLabelX, row(DLG_DEVSOUND_SETTINGS), kDerivedW);
    put(DLG_DEVSOUND_DEF_MAX, kLabelX, row(DLG_DEVSOUND_SETTINGS + 1), kDerivedW);
    for (u32 i = 0; i < DLG_DEVSOUND_GROUPS; ++i)
        triple(DLG_DEVSOUND_FIRST_GROUP + 3 * i, DLG_DEVSOUND_SETTINGS + 2 + i);
    // The last row ends at row(kRows); the extra row height leaves a margin of 24 below it, equal
    // to the one above the first row.
    const FrSize designed{float(kWidth), float(row(kRows) + kRowHeight)};
    FrFormRegister(frame, u"GmView-DlgDevSound", designed, DLG_DEVSOUND_CHILDREN, controls);
}

// The children are created first because the layout and the value code address them by id.
void Build(FrHandle frame) {
    FrFrameSetTitle(frame, Literal(u"DlgDevSound"));
    auto text = [frame](u32 id, const char16_t* label) {
        const FrHandle t = FrFrameCreate(frame, 0, id, CtlTextProc, 0, nullptr);
        if (label)
            CtlTextSetPlainText(t, label);
    };
    auto slider = [frame](u32 id) {
        FrFrameCreate(frame, 0, id, CtlSliderProc, 0, nullptr);
    };
    for (u32 k = 0; k < DLG_DEVSOUND_SETTINGS; ++k) {
        text(3 * k, kSettings[k].label);
        slider(3 * k + 1);
        text(3 * k + 2, nullptr);
    }
    text(DLG_DEVSOUND_DEF_MIN, nullptr);
    text(DLG_DEVSOUND_DEF_MAX, nullptr);
    for (u32 i = 0; i < DLG_DEVSOUND_GROUPS; ++i) {
        // Holds 15 characters and the terminator. The copy loop relies on the group names being no
        // longer than that.
        char16_t name[16];
        u32 n = 0;
        for (; kGroups[i][n]; ++n)
            name[n] = char16_t(kGroups[i][n]);
        name[n] = 0;
        text(DLG_DEVSOUND_FIRST_GROUP + 3 * i, name);
        slider(DlgDevSoundGroupSlider(i));
        text(DLG_DEVSOUND_FIRST_GROUP + 2 + 3 * i, nullptr);
    }
    RegisterForm(frame);

    for (u32 k = 0; k < DLG_DEVSOUND_SETTINGS; ++k) {
        InitSlider(frame, 3 * k + 1, kSettings[k].min, kSettings[k].max, s_settings[k]);
        ShowSetting(frame, k);
    }
    ShowDerived(frame);
    for (u32 i = 0; i < DLG_DEVSOUND_GROUPS; ++i) {
        // The sound system reports every group at 0 here.
        s_groups[i] = std::clamp(kReportedVolume, kGroupMin, kGroupMax);
        InitSlider(frame, DlgDevSoundGroupSlider(i), kGroupMin, kGroupMax, s_groups[i]);
        ShowGroup(frame, i);
    }
}

// Maps a slider's child id back to its value. The middle id of each triple is the slider, so child
// 7 gives 7 % 3 = 1 and setting 7 / 3 = 2, the maximum distance.
void OnSlider(FrHandle frame, u32 child, i32 value) {
    if (child < DLG_DEVSOUND_DEF_MIN) {
        if (child % 3 != 1)
            return;
        const u32 k = child / 3;
        s_settings[k] = value;
        ShowSetting(frame, k);
        ShowDerived(frame);
        Apply();
        return;
    }
    // The first test drops the ids of the derived lines and also keeps the unsigned subtraction
    // from wrapping.
    if (child < DLG_DEVSOUND_FIRST_GROUP || (child - DLG_DEVSOUND_FIRST_GROUP) % 3 != 1)
        return;
    const u32 i = (child - DLG_DEVSOUND_FIRST_GROUP) / 3;
    if (i >= DLG_DEVSOUND_GROUPS)
        return;
    s_groups[i] = value;
    ShowGroup(frame, i);
}

}  // namespace

i32 DlgDevSoundSetting(u32 k) {
    ASSERT_MSG(k < DLG_DEVSOUND_SETTINGS, "sound setting index");
    return s_settings[k];
}

i32 DlgDevSoundGroupVolume(u32 i) {
    ASSERT_MSG(i < DLG_DEVSOUND_GROUPS, "sound group index");
    return s_groups[i];
}

const char* DlgDevSoundGroupName(u32 i) {
    ASSERT_MSG(i < DLG_DEVSOUND_GROUPS, "sound group index");
    return kGroups[i];
}

// The key is computed from the name, so renaming a group changes it.
u32 DlgDevSoundGroupKey(u32 i) {
    return StrHashA(DlgDevSoundGroupName(i));
}

// Null brings back the direct call to the sound system. The new function is first called at the
// next change of a setting.
void DlgDevSoundSetApply(DlgDevSoundApplyFn fn) {
    s_apply = fn ? fn : SoundApply;
}

u32 DlgDevSoundProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= FR_STYLE_WINDOW;
        q->base = UiCtlTipProc;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // Two dialogs would share the same stored values while each showed its own copy of them.
        ASSERT_MSG(s_open == 0, "second developer sound dialog");
        ++s_open;
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            Build(msg->frame);
        return r;
    }
    case FR_MSG_DETACH:
        ASSERT_MSG(s_open > 0, "developer sound dialog destroyed twice");
        --s_open;
        break;
    case FR_MSG_CHILD_NOTIFY: {
        auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Ids have a meaning here only for direct children. The notification still goes on to the
        // base afterwards.
        if (n->code == CTL_SLIDER_CHANGED && FrFrameGetParent(n->sender) == msg->frame)
            OnSlider(msg->frame, n->senderId, i32(n->first));
        break;
    }
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}
