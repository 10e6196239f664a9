/*
 * Builds the sound page from a table of volume rows plus fixed controls, then keeps the controls,
 * the sound system and the stored preferences in step. The sound system is reached through s_snd,
 * a table of function pointers shared by the page and the music status icon. Attaching creates the
 * children and ends by reading the sound system into them; a child's notification travels the
 * other way, to the sound system first and then to the preferences. Sizing and measuring share one
 * stacking walk, so the wanted size and the real placement follow the same order.
 */
#include "Ui/Dialogs/DlgOptSound.h"

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Sound/SndMain.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"

namespace {

constexpr u32 kTitleText = 1410, kPlayWhileOffText = 50543, kQualityText = 1414,
              kQualityLowText = 50541, kQualityHighText = 50542, kHardwareText = 38707,
              kEaxText = 38708, kDefaultsText = 22;
constexpr u32 kQualityValue = 19, kPlayWhileOffFlag = 55, kHardwareFlag = 56, kEaxFlag = 54;
constexpr u32 kCheckStyle = 0x2300, kDefaultsStyle = 0x88300;
constexpr u32 kTitleFont = 8;

// Columns are slider child, label text, sound category and preference. Rows stand in screen order,
// not category order: the first row drives category 3. Slider ids must stay 2, 4, 6, 8, 10,
// because the label takes the id just below and kStack lists ids 1 to 10 by number.
const DlgOptSoundVolume kVolumes[DLG_OPTSND_VOLUMES] = {
    {2, 1413, 3, 27}, {4, 1411, 0, 24}, {6, 1412, 1, 26}, {8, 38705, 4, 25}, {10, 38706, 2, 28},
};

// Adapts the global focus setting to the hook's signature. The page's check box shows the inverse
// of this value.
void SetPlayWhileOff(u32 on) { SndSetGlobalFocus(on); }
u32 GetPlayWhileOff() { return SndGetGlobalFocus(); }
// State 0 has no look, so with the default hooks the status frame attaches without an icon.
u32 NoMusicAddon() { return 0; }
const DlgOptSoundHooks kSound = {
    SndSetVolume,  SndGetVolume,           SndSetQuality,           SndGetQuality,
    SndSetHardware3d, SndGetHardware3d,    SndSetEax,               SndGetEax,
    SetPlayWhileOff, GetPlayWhileOff,      SndIsHardware3dAvailable, SndIsEaxAvailable,
    SndResetOptions, NoMusicAddon,
};
// One copy for all pages. Replacing it doesn't refresh a page that is already open.
DlgOptSoundHooks s_snd = kSound;

u32 Percent(float volume) {
    // Negated so that NaN also ends here instead of reaching the integer conversion.
    if (!(volume > 0.0f))
        return 0;
    const u32 p = u32(volume * 100.0f);
    return p > 100 ? 100 : p;
}

class DlgOptSound : public UiCtlBase {
public:
    void OnAttach(FrParam) override;
    void OnChildNotify(FrParam wparam) override;
    void OnResized(FrParam wparam) override;
    void OnMeasure(FrParam wparam) override;

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }
    void Stack(FrRect* rect, FrSize* size, bool apply);
    void Refresh();
    void SetChecked(u32 id, bool on) { FrFrameSend(Child(id), CTL_BTN_MSG_SET_CHECKED, on, 0); }
    void RestoreDefaults();
};

void DlgOptSound::OnAttach(FrParam) {
    const FrHandle self = Frame();
    auto text = [self](u32 id, u32 style, u32 textId) {
        return FrFrameCreate(self, style, id, UiCtlTextProc, FrParam(TextEncodeId(textId)), nullptr);
    };
    auto slider = [self](u32 id, i32 max) {
        const FrHandle s = FrFrameCreate(self, 0, id, UiCtlSliderSkinProc, 0, nullptr);
        const CtlSliderRange range{0, max};
        FrFrameSend(s, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
    };
    auto button = [self](u32 id, u32 style, u32 textId) {
        FrFrameCreate(self, style, id, UiCtlBtnProc, FrParam(TextEncodeId(textId)), nullptr);
    };
    FrFrameSetFont(text(DLG_OPTSND_TITLE, 0x300, kTitleText), kTitleFont);
    // The label's id is derived from the slider's: slider 2 has label 1, slider 10 has label 9.
    for (const DlgOptSoundVolume& v : kVolumes) {
        text(v.slider - 1, 0, v.text);
        slider(v.slider, 100);
    }
    button(DLG_OPTSND_PLAY_WHILE_OFF, kCheckStyle, kPlayWhileOffText);
    text(DLG_OPTSND_QUALITY_LABEL, 0, kQualityText);
    text(DLG_OPTSND_QUALITY_LOW, 0, kQualityLowText);
    text(DLG_OPTSND_QUALITY_HIGH, 0, kQualityHighText);
    slider(DLG_OPTSND_QUALITY, 4);
    button(DLG_OPTSND_HARDWARE_3D, kCheckStyle, kHardwareText);
    button(DLG_OPTSND_EAX, kCheckStyle, kEaxText);
    button(DLG_OPTSND_DEFAULTS, kDefaultsStyle, kDefaultsText);
    FrFrameCreate(self, 0, DLG_OPTSND_MUSIC_STATUS, DlgSoundMusicStatusProc, 0, u"AddOnMusicStatus");
    // Must come last: it addresses the children by id and sets values that rely on the slider
    // ranges given above.
    Refresh();
}

// Takes its values from the sound system, not from the preferences, so the controls show what is
// in effect.
void DlgOptSound::Refresh() {
    for (const DlgOptSoundVolume& v : kVolumes)
        FrFrameSend(Child(v.slider), CTL_SLIDER_MSG_SET_VALUE,
                    FrParam(i32(Percent(s_snd.getVolume(v.category)))), 0);
    SetChecked(DLG_OPTSND_PLAY_WHILE_OFF, !s_snd.getPlayWhileSoundOff());
    FrFrameSend(Child(DLG_OPTSND_QUALITY), CTL_SLIDER_MSG_SET_VALUE, FrParam(i32(s_snd.getQuality())), 0);
    // Capability and setting are separate: hardware that is present but switched off leaves its
    // box enabled and unchecked, and the EAX box disabled and unchecked. EAX depends on hardware
    // 3D being on, so its own setting alone is not enough to show a check mark.
    const bool hwCapable = s_snd.hasHardware3d() != 0;
    const bool hwOn = s_snd.getHardware3d() != 0;
    FrFrameEnable(Child(DLG_OPTSND_HARDWARE_3D), hwCapable);
    SetChecked(DLG_OPTSND_HARDWARE_3D, hwOn && hwCapable);
    FrFrameEnable(Child(DLG_OPTSND_EAX), hwOn && s_snd.hasEax());
    SetChecked(DLG_OPTSND_EAX, hwOn && s_snd.getEax());
}

// The page holds no default values itself. The sound system resets first, then what it reports is
// copied to the preferences and the controls; reading before the reset would store the old
// settings.
void DlgOptSound::RestoreDefaults() {
    s_snd.restoreDefaults();
    PrSetFlag(kHardwareFlag, s_snd.getHardware3d() != 0);
    PrSetFlag(kEaxFlag, s_snd.getEax() != 0);
    PrSetFlag(kPlayWhileOffFlag, s_snd.getPlayWhileSoundOff() != 0);
    for (const DlgOptSoundVolume& v : kVolumes)
        PrSetValue(v.pref, Percent(s_snd.getVolume(v.category)));
    PrSetValue(kQualityValue, s_snd.getQuality());
    Refresh();
}

void DlgOptSound::OnChildNotify(FrParam wparam) {
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
    // Ids are unique only among siblings: the icon inside the music status frame has id 0, as the
    // title does. Notifications from deeper frames are therefore dropped here.
    if (FrFrameGetParent(n->sender) != Frame())
        return;
    const bool checked = n->code == CTL_BTN_CHECKED;
    // Separates the two check codes from other notifications of the same button, which must not be
    // taken as "unchecked".
    const bool box = checked || n->code == CTL_BTN_UNCHECKED;
    switch (n->senderId) {
    case DLG_OPTSND_PLAY_WHILE_OFF:
        if (box) {
            // The box means the opposite of the setting, so a checked box passes and stores 0.
            s_snd.setPlayWhileSoundOff(!checked);
            PrSetFlag(kPlayWhileOffFlag, !checked);
        }
        return;
    case DLG_OPTSND_QUALITY:
        if (n->code == CTL_SLIDER_CHANGED) {
            const i32 level = i32(n->first);
            s_snd.setQuality(level);
            // The sound system gets the signed level as it came, while the preference is unsigned
            // and is clamped first: -1 is stored as 0, 7 as 4.
            PrSetValue(kQualityValue, u32(level < 0 ? 0 : level > 4 ? 4 : level));
        }
        return;
    case DLG_OPTSND_HARDWARE_3D:
        if (!box)
            return;
        // Switching on makes the EAX box available if the sound system offers EAX, asked after the
        // change; its check mark isn't touched. Switching off disables and clears that box before
        // the hardware goes, so it can't be left checked without hardware 3D.
        if (checked) {
            s_snd.setHardware3d(1);
            FrFrameEnable(Child(DLG_OPTSND_EAX), s_snd.hasEax());
        } else {
            FrFrameEnable(Child(DLG_OPTSND_EAX), 0);
            SetChecked(DLG_OPTSND_EAX, false);
            s_snd.setHardware3d(0);
        }
        PrSetFlag(kHardwareFlag, checked);
        return;
    case DLG_OPTSND_EAX:
        if (box) {
            s_snd.setEax(checked);
            PrSetFlag(kEaxFlag, checked);
        }
        return;
    case DLG_OPTSND_DEFAULTS:
        if (n->code == CTL_BTN_CLICKED)
            RestoreDefaults();
        return;
    default:
        break;
    }
    if (n->code != CTL_SLIDER_CHANGED)
        return;
    // The remaining senders are looked up in the volume table. Slider position 75 sets the
    // category to 0.75 and stores 75; an id that matches no row changes nothing.
    for (const DlgOptSoundVolume& v : kVolumes) {
        if (v.slider != n->senderId)
            continue;
        const i32 p = i32(n->first);
        s_snd.setVolume(v.category, float(p) * 0.01f);
        PrSetValue(v.pref, u32(p < 0 ? 0 : p > 100 ? 100 : p));
    }
}

// The page's stacking: top to bottom in this order, with the gaps below.
constexpr u32 kLabelFlags = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_HEIGHT;  // 304
// Consumes no height, so the high-quality label that follows lands on the same line, at the right
// edge.
constexpr u32 kLowFlags = MARGINS_TOP | MARGINS_LEFT;                                    // 20
constexpr u32 kHighFlags = MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_HEIGHT;         // 280
constexpr u32 kCentredFlags = MARGINS_TOP | MARGINS_CENTER | MARGINS_CONSUME_HEIGHT;     // 274
constexpr float kEaxGap = 20.0f;
struct Placement {
    u32 id;
    u32 flags;
};
// The array order is the order on screen. A new child needs an entry here, or it is neither
// measured nor placed.
const Placement kStack[] = {
    {DLG_OPTSND_TITLE, kLabelFlags},  {1, kLabelFlags},  {2, kLabelFlags},  {3, kLabelFlags},
    {4, kLabelFlags},  {5, kLabelFlags},  {6, kLabelFlags},  {7, kLabelFlags},  {8, kLabelFlags},
    {9, kLabelFlags},  {10, kLabelFlags}, {DLG_OPTSND_PLAY_WHILE_OFF, kLabelFlags},
    {DLG_OPTSND_QUALITY_LABEL, kLabelFlags}, {DLG_OPTSND_QUALITY_LOW, kLowFlags},
    {DLG_OPTSND_QUALITY_HIGH, kHighFlags},   {DLG_OPTSND_QUALITY, kLabelFlags},
    {DLG_OPTSND_HARDWARE_3D, kLabelFlags},   {DLG_OPTSND_EAX, kLabelFlags},
    {DLG_OPTSND_DEFAULTS, kCentredFlags},    {DLG_OPTSND_MUSIC_STATUS, kCentredFlags},
};

// One walk for both passes, so they can't drift apart: with apply set it places the children,
// otherwise it adds their extents to size. The rectangle shrinks from the top as the walk goes on.
void DlgOptSound::Stack(FrRect* rect, FrSize* size, bool apply) {
    const float halfLine = FrFrameGetFontHeight(Frame()) * 0.5f;
    for (const Placement& p : kStack) {
        // These gaps come before the child lookup and so count even if the child doesn't exist;
        // the title's gap below needs the title. At a font height of 16 the half-line gap is 8,
        // while the one above EAX is a fixed 20.
        if (p.id == DLG_OPTSND_HARDWARE_3D)
            MarginsInsetRectSum(MARGINS_TOP, rect, halfLine, size);
        else if (p.id == DLG_OPTSND_EAX)
            MarginsInsetRectSum(MARGINS_TOP, rect, kEaxGap, size);
        const FrHandle f = Child(p.id);
        if (!f)
            continue;
        if (apply)
            MarginsPlace(f, p.flags, rect, nullptr);
        else
            MarginsMeasure(f, p.flags, rect, size, nullptr);
        if (p.id == DLG_OPTSND_TITLE)
            MarginsInsetRectSum(MARGINS_TOP, rect, halfLine, size);
    }
}

void DlgOptSound::OnResized(FrParam wparam) {
    const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
    // A collapsed page has no room to divide; the children keep their last placement.
    if (r->clientWidth == 0.0f || r->clientHeight == 0.0f)
        return;
    FrRect rect{0, 0, r->clientWidth, r->clientHeight};
    FrSize unused{0, 0};
    Stack(&rect, &unused, true);
}

void DlgOptSound::OnMeasure(FrParam wparam) {
    const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
    FrRect rect{0, 0, m->offeredWidth, m->offeredHeight};
    FrSize size{0, 0};
    Stack(&rect, &size, false);
    *m->wanted = size;
}

// The frame is as large as its icon. Without an icon the wanted size is left as the caller set it.
class DlgSoundMusicStatus : public UiCtlBase {
public:
    void OnAttach(FrParam) override;
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (const FrHandle icon = FrFrameGetChild(Frame(), 0))
            FrFrameMeasure(m->wanted, icon, {m->offeredWidth, m->offeredHeight});
    }
};

void DlgSoundMusicStatus::OnAttach(FrParam) {
    u32 image = 0, text = 0;
    // The state is read once, at attach; a later change shows when the frame is created again.
    if (!DlgSoundMusicStatusLook(s_snd.musicAddonState(), &image, &text))
        return;
    const FrHandle icon = FrFrameCreate(Frame(), 0x280, 0, CtlImageListProc, 0, nullptr);
    FrFrameSetMouseMask(icon, 0x10, 0);
    HFrameImageList list = UiArtImageList(DLG_SOUND_MUSIC_FILE, 64, 64, 128, 128, 4);
    const CtlImageRef ref{list, i32(image)};
    FrFrameSend(icon, CTL_IMAGELIST_MSG_SET_IMAGE, FrParam(&ref), 0);
    // Closed only after the message above, because ref carries this handle.
    HandleClose(list);
    const TextWord* coded = TextEncodeId(text);
    // The size is in bytes and includes the terminator: a coded text of 5 words passes 6 *
    // sizeof(TextWord).
    FrFrameSetTip(icon, 0, UiTipProc, coded, (TextCodedLen(coded) + 1) * sizeof(TextWord));
}

}  // namespace

const DlgOptSoundVolume* DlgOptSoundVolumeGet(u32 k) {
    ASSERT(k < DLG_OPTSND_VOLUMES);
    return &kVolumes[k];
}

// Copies the table, so the caller's may go away afterwards. Entries are called without a null
// check, so the ones in use must be set.
void DlgOptSoundSetHooks(const DlgOptSoundHooks* hooks) {
    s_snd = hooks ? *hooks : kSound;
}

// Leaves both outputs untouched when it returns false. Image numbers don't follow the state: state
// 2 uses image 3, state 3 image 0.
bool DlgSoundMusicStatusLook(u32 state, u32* image, u32* text) {
    switch (state) {
    case 1: *image = 1; *text = 481; return true;
    case 2: *image = 3; *text = 482; return true;
    case 3: *image = 0; *text = 483; return true;
    default: return false;
    }
}

u32 DlgOptSoundProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<DlgOptSound>(msg, wparam, lparam);
}

u32 DlgSoundMusicStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<DlgSoundMusicStatus>(msg, wparam, lparam);
}
