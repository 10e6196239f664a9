/*
 * Runs the graphics options page, whose resolution, refresh rate and antialiasing lists act on the
 * device as soon as a row is chosen. TryApply writes the changed settings and validates the
 * device; Commit then records the chosen rows in the lists' user data, and Revert selects those
 * recorded rows and applies them again. A changed full-screen mode is committed only after the
 * timed box is confirmed. The quality slider instead writes a whole preset to the device, the
 * service table and the preferences. All of this works on the single Page in s_page, which lives
 * from attach to detach.
 */
#include "Ui/Dialogs/DlgOptGr.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "App/Evt.h"
#include "App/PrApi.h"
#include "Archive/AlertDlg.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/Const.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgTimeout.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiCtlText.h"

namespace {

constexpr u32 kLiteralText = 8;

// Preferences (App/PrConst).
enum : u32 {
    CHOICE_MULTISAMPLE = 1,
    CHOICE_REFLECTIONS = 2,
    CHOICE_SHADER = 3,
    CHOICE_SHADOW = 4,
    CHOICE_TERRAIN = 5,
    CHOICE_UI_SCALE = 6,
    VALUE_REFRESH = 13,
    VALUE_TEXTURE_LOD = 22,
    VALUE_TEX_FILTER = 23,
    FLAG_POST_PROCESS = 44,
    FLAG_PLAYER_RESOLUTION = 82,
};

// Device settings.
enum : u32 {
    SET_IME_NO_AA = 2,
    SET_MULTISAMPLE = 5,
    SET_REFRESH = 8,
    SET_SHADER = 9,
    SET_WIDTH = 10,
    SET_HEIGHT = 11,
    SET_FORCE_FILTER = 12,
    SET_TEXTURE_LOD = 13,
    SET_CAPS = 18,
};
// The device keeps one set of settings per bank. Width, height and refresh rate are read from and
// written to the full-screen bank only.
constexpr u32 kBankFull = 0, kBankWindowed = 2;

constexpr u32 kConfirmSeconds = 15;

struct Preset {
    u32 terrain, environment, shader, forceFilter, shadow, textureLod, post, playerRes;
};
// Indexed by the slider position, 0 to 3. PlaceQuality works the position out again from terrain,
// environment, shadow and post, so a changed row may need a change there too.
const Preset kPresets[4] = {
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 2, 0, 1, 0},
    {3, 3, 3, 1, 3, 0, 1, 1},
};

struct Page {
    FrHandle frame = 0;
    // Maps an antialiasing level to its row in the list; a level the device lacks maps to row 0.
    u32 msIndex[4] = {};
    // One flat pool for all modes: a mode owns the rateCount entries that start at its firstRate.
    TArray<u32> rates;
    TArray<DlgOptGrMode> modes;
};
// Non-null only between attach and detach.
Page* s_page = nullptr;

// Stand-ins until the map, the post-processing and the agent view are here.
u32 s_terrain = 2, s_environment = 2, s_shadow = 2, s_post = 0;
u32 StandGetDetail(u32 kind) {
    return kind == 2 ? s_terrain : s_environment;
}
void StandSetDetail(u32 kind, u32 value) {
    (kind == 2 ? s_terrain : s_environment) = value;
}
void StandReapply() {}
void StandPostOn() {
    s_post = 1;
}
void StandPostOff() {
    s_post = 0;
}
u32 StandPostIs() {
    return s_post;
}
u32 StandShadowGet() {
    return s_shadow;
}
void StandShadowSet(u32 level) {
    s_shadow = level;
}
void NativeAlert(const char* text, u32) {
    std::u16string wide;
    // The cast to unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9. A null text is shown as an empty one.
    for (const char* p = text ? text : ""; *p; ++p)
        wide.push_back(char16_t(static_cast<unsigned char>(*p)));
    AlertShowMessage(wide.c_str(), 0);
}
const DlgGrServices kStandIns = {StandGetDetail, StandSetDetail, StandReapply, StandPostOn,
                                 StandPostOff,   StandPostIs,    StandShadowGet, StandShadowSet,
                                 NativeAlert,    EvtQuit};
// Only the pointer is kept, so an installed table must outlive its use here.
const DlgGrServices* s_services = &kStandIns;

const FrGraphicsOps& Gr() {
    return FrGr();
}

HGrDevice Dev() {
    return nullptr;  // the default device
}

const TextWord* Literal(const char* text) {
    char16_t wide[32];
    u32 n = 0;
    // Keeps at most 31 characters, leaving room for the closing 0; longer text is cut.
    for (; text[n] && n + 1 < 32; ++n)
        wide[n] = char16_t(text[n]);
    wide[n] = 0;
    return TextEncodeIdArgs(kLiteralText, {TextArgStr(TEXT_ARG_STR_FIRST, wide)});
}

FrHandle Child(FrHandle frame, u32 id) {
    return FrFrameGetChild(frame, id);
}

void Select(FrHandle list, i32 index) {
    FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(index), 0);
}

// Returns the first matching row, or -1 when the list has none.
i32 IndexOfData(FrHandle list, u32 data) {
    const u32 n = CtlDropListGetCount(list);
    for (u32 i = 0; i < n; ++i)
        if (CtlDropListGetItemData(list, i32(i)) == data)
            return i32(i);
    return -1;
}

// ---- Mode list ----

void BuildModes(Page* p) {
    p->modes.SetChunk(12);
    p->rates.SetChunk(64);
    // Row 0 is the windowed mode. It gets the single rate 0, so that FillRefresh finds at least
    // one rate for it as for any other mode.
    p->modes.Push({kBankWindowed, 0, 0, p->rates.Count(), 1});
    p->rates.Push(0);
    // Sizes in order of width, then height, each with its rates ascending
    // and 0 first.
    std::map<std::pair<u32, u32>, std::vector<u32>> groups;
    const FrGraphicsOps& gr = Gr();
    // Without this optional entry the list holds just the windowed row.
    if (gr.deviceEnumMode) {
        u32 w = 0, h = 0, bits = 0, rate = 0;
        for (u32 i = 0; gr.deviceEnumMode(Dev(), 0, i, &w, &h, &bits, &rate); ++i) {
            // Keeps modes of at least 24 bits and 800 by 600; 800 x 600 at 32 bits passes, the
            // same size at 16 bits does not.
            if (bits <= 23 || w <= 799 || h <= 599)
                continue;
            std::vector<u32>& g = groups[{w, h}];
            if (g.empty())
                g.push_back(0);
            // The same size and rate can turn up at several colour depths, and a rate must be
            // listed once.
            if (std::find(g.begin(), g.end(), rate) == g.end())
                g.push_back(rate);
        }
    }
    for (auto& [size, rates] : groups) {
        std::sort(rates.begin(), rates.end());
        // The offset is taken before the rates are pushed. If the first size has rates 0, 60 and
        // 75, it gets offset 1 after the windowed 0, and the next size gets offset 4.
        p->modes.Push({kBankFull, size.first, size.second, p->rates.Count(), u32(rates.size())});
        for (u32 r : rates)
            p->rates.Push(r);
    }
    const FrHandle list = Child(p->frame, DLG_OPTGR_RESOLUTION);
    // Row and mode index must stay equal: FillRefresh and TryApply use the selected row directly
    // as an index into modes.
    for (u32 i = 0; i < p->modes.Count(); ++i) {
        const DlgOptGrMode& m = p->modes[i];
        if (i == 0) {
            CtlDropListAddItem(list, TextEncodeId(1351), i);
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%u x %u", unsigned(m.width), unsigned(m.height));
        CtlDropListAddItem(list, Literal(text), i);
    }
}

void FillRefresh(Page* p) {
    const FrHandle res = Child(p->frame, DLG_OPTGR_RESOLUTION);
    const i32 sel = CtlDropListGetSelection(res);
    if (sel < 0)
        AssertFatal("no resolution selected", "DlgOptGr", __LINE__);
    const DlgOptGrMode& m = p->modes[u32(sel)];
    if (m.rateCount == 0)
        AssertFatal("a mode without refresh rates", "DlgOptGr", __LINE__);
    const FrHandle list = Child(p->frame, DLG_OPTGR_REFRESH);
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    for (u32 i = 0; i < m.rateCount; ++i) {
        const u32 r = p->rates[m.firstRate + i];
        const TextWord* t = r ? TextEncodeIdArgs(1354, {TextArgNum(TEXT_ARG_NUM_FIRST, r)})
                              : TextEncodeId(1355);
        CtlDropListAddItem(list, t, r);
    }
    // Row 0 is only the starting choice; SelectCurrentMode and ResetLists pick the wanted rate
    // afterwards, and a user's change of resolution leaves it at 0.
    Select(list, 0);
    FrFrameEnable(list, m.bank == kBankFull);
}

void SelectCurrentMode(Page* p) {
    const FrGraphicsOps& gr = Gr();
    const u32 bank = gr.deviceGetBank(Dev());
    const u32 w = gr.deviceGetBankSetting(Dev(), kBankFull, SET_WIDTH);
    const u32 h = gr.deviceGetBankSetting(Dev(), kBankFull, SET_HEIGHT);
    // A full-screen size that is not in the list falls back to the windowed row.
    i32 row = 0;
    for (u32 i = 0; i < p->modes.Count(); ++i) {
        const DlgOptGrMode& m = p->modes[i];
        if (m.bank == bank && (bank != kBankFull || (m.width == w && m.height == h))) {
            row = i32(i);
            break;
        }
    }
    Select(Child(p->frame, DLG_OPTGR_RESOLUTION), row);
    FillRefresh(p);
    const FrHandle refresh = Child(p->frame, DLG_OPTGR_REFRESH);
    // The rates have just been refilled for the selected row, so the device's rate can be absent;
    // row 0 then stays selected.
    const i32 rate = IndexOfData(refresh, gr.deviceGetBankSetting(Dev(), kBankFull, SET_REFRESH));
    if (rate >= 0)
        Select(refresh, rate);
}

void FillAntialias(Page* p) {
    const FrGraphicsOps& gr = Gr();
    const FrHandle list = Child(p->frame, DLG_OPTGR_MULTISAMPLE);
    FrFrameSend(list, CTL_DROP_MSG_CLEAR, 0, 0);
    const u32 caps = gr.deviceGetBankSetting(Dev(), kBankFull, SET_CAPS);
    // Capability bit of each level; level 0 has none and is listed in any case.
    static const u32 kMask[4] = {0, 0x100, 0x200, 0x400};
    u32 n = 0;
    for (u32 level = 0; level < 4; ++level) {
        p->msIndex[level] = 0;
        if (level && !(caps & kMask[level]))
            continue;
        // Rows close up over missing levels. With caps 0x500 levels 0, 1 and 3 take rows 0, 1 and
        // 2, while level 2 keeps index 0, so a device set to 2 shows row 0.
        p->msIndex[level] = n++;
        CtlDropListAddItem(list, TextEncodeId(1360 + level), level);
    }
    const u32 bank = gr.deviceGetBank(Dev());
    const u32 level = std::min(gr.deviceGetSetting(Dev(), SET_MULTISAMPLE), 3u);
    Select(list, i32(p->msIndex[level]));
    // In full screen this setting locks the list; in a window the list stays usable.
    FrFrameEnable(list, !(bank == kBankFull &&
                          gr.deviceGetBankSetting(Dev(), kBankFull, SET_IME_NO_AA) != 0));
}

const u32 kLists[3] = {DLG_OPTGR_RESOLUTION, DLG_OPTGR_REFRESH, DLG_OPTGR_MULTISAMPLE};

void Commit(Page* p) {
    for (u32 id : kLists) {
        const FrHandle list = Child(p->frame, id);
        // A list without a selection stores -1 as an unsigned value, and ResetLists casts it back
        // to -1.
        FrFrameSetUserData(list, u32(CtlDropListGetSelection(list)));
    }
}

void ResetLists(Page* p) {
    const FrHandle res = Child(p->frame, DLG_OPTGR_RESOLUTION);
    Select(res, i32(FrFrameGetUserData(res)));
    // The resolution must be restored first: refilling the rates clears that list, and the saved
    // refresh row only has its meaning among the rates of the saved resolution.
    FillRefresh(p);
    for (u32 id : {DLG_OPTGR_REFRESH, DLG_OPTGR_MULTISAMPLE}) {
        const FrHandle list = Child(p->frame, id);
        Select(list, i32(FrFrameGetUserData(list)));
    }
}

// Bits, not alternatives: one TryApply can report both. Apply looks at the failure first.
enum : u32 { APPLY_CONFIRM = 1, APPLY_FAILED = 2 };

// Carries the selected rows over to the device and returns APPLY bits. It commits nothing itself,
// so the rows saved by the last Commit remain available to Revert.
u32 TryApply(Page* p) {
    const FrGraphicsOps& gr = Gr();
    u32 result = 0;
    const i32 sel = CtlDropListGetSelection(Child(p->frame, DLG_OPTGR_RESOLUTION));
    if (sel < 0)
        AssertFatal("no resolution selected", "DlgOptGr", __LINE__);
    const DlgOptGrMode m = p->modes[u32(sel)];
    if (m.bank == kBankFull) {
        const FrHandle refresh = Child(p->frame, DLG_OPTGR_REFRESH);
        const i32 r = CtlDropListGetSelection(refresh);
        if (r < 0)
            AssertFatal("no refresh rate selected", "DlgOptGr", __LINE__);
        const u32 rate = CtlDropListGetItemData(refresh, r);
        // Comparing first keeps an unchanged mode from asking for confirmation. The three
        // comparisons are separate, so a new rate at the same size still asks.
        if (gr.deviceGetBankSetting(Dev(), kBankFull, SET_WIDTH) != m.width) {
            gr.deviceSetSetting(Dev(), kBankFull, SET_WIDTH, m.width);
            result |= APPLY_CONFIRM;
        }
        if (gr.deviceGetBankSetting(Dev(), kBankFull, SET_HEIGHT) != m.height) {
            gr.deviceSetSetting(Dev(), kBankFull, SET_HEIGHT, m.height);
            result |= APPLY_CONFIRM;
        }
        if (gr.deviceGetBankSetting(Dev(), kBankFull, SET_REFRESH) != rate) {
            gr.deviceSetSetting(Dev(), kBankFull, SET_REFRESH, rate);
            PrSetValue(VALUE_REFRESH, rate);
            result |= APPLY_CONFIRM;
        }
    }
    // The bank is switched after its size and rate are written. Going from a window to an
    // unchanged full-screen size still needs confirming; going to a window does not.
    if (gr.deviceGetBank(Dev()) != m.bank) {
        gr.deviceSelectBank(Dev(), m.bank);
        if (m.bank == kBankFull)
            result |= APPLY_CONFIRM;
    }
    const FrHandle ms = Child(p->frame, DLG_OPTGR_MULTISAMPLE);
    const i32 msSel = CtlDropListGetSelection(ms);
    if (msSel >= 0) {
        const u32 level = CtlDropListGetItemData(ms, msSel);
        // Compared in the bank of the chosen mode, but written to both, so that the level survives
        // a change between window and full screen. The full-screen bank is skipped while its
        // SET_IME_NO_AA is set.
        if (level != gr.deviceGetBankSetting(Dev(), m.bank, SET_MULTISAMPLE)) {
            gr.deviceSetSetting(Dev(), kBankWindowed, SET_MULTISAMPLE, level);
            if (gr.deviceGetBankSetting(Dev(), kBankFull, SET_IME_NO_AA) == 0)
                gr.deviceSetSetting(Dev(), kBankFull, SET_MULTISAMPLE, level);
            PrSetChoice(CHOICE_MULTISAMPLE, i32(level));
        }
    }
    // The immediate check is optional. Without it the device is validated with no answer to read,
    // and the attempt counts as successful.
    const u32 ok = gr.deviceValidateNow ? gr.deviceValidateNow(Dev())
                                        : (gr.deviceValidate(Dev()), 1u);
    if (!ok)
        result |= APPLY_FAILED;
    return result;
}

// Back to the committed choices. A device that takes neither the new nor
// the old settings leaves nothing to show the game in.
// The old settings are not confirmed again: they were running before.
bool Revert(Page* p) {
    ResetLists(p);
    // Works through the same comparisons as a user's change, so only what the failed or rejected
    // attempt altered is written back.
    if (TryApply(p) & APPLY_FAILED) {
        s_services->alertShow(ConstTxtEmbGet(60), 1);
        s_services->quit();
        // False tells Apply to leave the page alone and show no further box.
        return false;
    }
    Commit(p);
    return true;
}

void Apply(Page* p) {
    const u32 r = TryApply(p);
    if (r & APPLY_FAILED) {
        // The failure box belongs to the page, so it is opened only if the revert worked and the
        // page's frame still exists.
        if (!Revert(p) || !FrFrameIsValid(p->frame))
            return;
        const FrHandle box = FrFrameCreate(p->frame, 0x22020, 1, UiDlgMsgProc,
                                           FrParam(TextEncodeId(1356)), nullptr);
        if (!FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_5, FrParam(TextEncodeId(23)), 0);
        return;
    }
    // Nothing needs confirming, for example after a change of antialiasing alone, so the new rows
    // become the ones to return to.
    if (!(r & APPLY_CONFIRM)) {
        Commit(p);
        return;
    }
    // A second change while the box is open replaces it. No Commit has happened in between, so
    // Revert still leads back to the rows from before the first change.
    if (const FrHandle old = Child(p->frame, DLG_OPTGR_CONFIRM))
        FrFrameDestroy(old);
    const FrHandle box = FrFrameCreate(p->frame, FR_STYLE_WINDOW, DLG_OPTGR_CONFIRM,
                                       DlgTimeoutProc, FrParam(TextEncodeId(1373)), nullptr);
    if (!FrFrameIsValid(box))
        return;
    FrFramePushProc(box, UiCtlDlgProc, 0);
    // The frame is tested again before each use because any of these calls may have ended it.
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, FrParam(TextEncodeId(30)), 0);
    if (FrFrameIsValid(box))
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, FrParam(TextEncodeId(1374)), 0);
    // The countdown starts last, once both buttons have their labels.
    if (FrFrameIsValid(box))
        DlgTimeoutStart(box, kConfirmSeconds);
}

// ---- Quality ----

void PlaceQuality(Page* p) {
    const DlgGrServices& s = *s_services;
    // Terrain gives the base position, post-processing raises it to at least 2, and environment 3
    // with shadow 3 forces 3. Preset 1 has terrain 2 and no post-processing, so it gives 2 - 1 =
    // 1; presets 2 and 3 share terrain 3 and are told apart by the last test.
    i32 pos = i32(DlgGrTerrainLevel(s.mapGetDetail(2))) - 1;
    if (s.postProcIsEnabled())
        pos = std::max(pos, 2);
    if (s.mapGetDetail(1) == 3 && s.shadowGetDetail() == 3)
        pos = 3;
    FrFrameSend(Child(p->frame, DLG_OPTGR_QUALITY), CTL_SLIDER_MSG_SET_VALUE, FrParam(pos), 0);
}

// Writes both banks so that the value holds in whichever one is selected later.
void SetBoth(u32 setting, u32 value) {
    Gr().deviceSetSetting(Dev(), kBankWindowed, setting, value);
    Gr().deviceSetSetting(Dev(), kBankFull, setting, value);
}

// Sets each value twice, in the running system and in the preferences. A negative slider value
// converts to a large unsigned one and ends in the assertion.
void ApplyPreset(u32 position) {
    if (position > 3)
        AssertFatal("quality position", "DlgOptGr", __LINE__);
    const Preset& q = kPresets[position];
    const DlgGrServices& s = *s_services;
    s.mapSetDetail(2, q.terrain);
    PrSetChoice(CHOICE_TERRAIN, i32(q.terrain));
    s.mapSetDetail(1, q.environment);
    PrSetChoice(CHOICE_REFLECTIONS, i32(q.environment));
    SetBoth(SET_SHADER, q.shader);
    PrSetChoice(CHOICE_SHADER, i32(q.shader));
    SetBoth(SET_FORCE_FILTER, q.forceFilter);
    PrSetValue(VALUE_TEX_FILTER, q.forceFilter);
    s.shadowSetDetail(q.shadow);
    PrSetChoice(CHOICE_SHADOW, i32(q.shadow));
    SetBoth(SET_TEXTURE_LOD, q.textureLod);
    PrSetValue(VALUE_TEXTURE_LOD, q.textureLod);
    if (q.post)
        s.postProcEnable();
    else
        s.postProcDisable();
    PrSetFlag(FLAG_POST_PROCESS, q.post);
    PrSetFlag(FLAG_PLAYER_RESOLUTION, q.playerRes);
    // Comes last so that the terrain is reapplied with the whole preset in place.
    s.mapReapplyTerrain();
}

// ---- Text size ----

const struct {
    u32 text;
    // Stored as unsigned item data and cast back in OnNotify: -1 becomes 0xFFFFFFFF and then -1
    // again.
    i32 step;
} kScales[4] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

void EvaluateScale(Page* p) {
    const FrHandle list = Child(p->frame, DLG_OPTGR_SCALE);
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    const float pixel = FrGetPixelSize();
    // In pixels: below the smallest layout the sizes are not offered.
    const bool small =
        pixel <= 0.0f || w / pixel + 0.5f < 801.0f || h / pixel + 0.5f < 601.0f;
    if (small || FrIsFontSizeAuto()) {
        Select(list, 0);
        FrFrameEnable(list, 0);
        return;
    }
    FrFrameEnable(list, 1);
    const i32 step = FrGetFontSizeStep();
    // A step outside -1 to 2 matches no row and leaves the selection alone.
    for (u32 i = 0; i < 4; ++i)
        if (kScales[i].step == step)
            Select(list, i32(i));
}

// ---- Build ----

void Build(Page* p) {
    const FrHandle f = p->frame;
    auto text = [f](u32 id, u32 textId, u32 style) {
        FrFrameCreate(f, style, id, UiCtlTextProc, FrParam(TextEncodeId(textId)), nullptr);
    };
    auto drop = [f](u32 id) { FrFrameCreate(f, 0, id, UiCtlDropListProc, 0, nullptr); };
    FrFrameCreate(f, 0, DLG_OPTGR_ADVANCED, DlgGraphicsProc, 0, nullptr);
    text(3, 1349, 0);
    text(4, 1350, 0);
    drop(DLG_OPTGR_RESOLUTION);
    text(6, 1353, 0);
    drop(DLG_OPTGR_REFRESH);
    text(8, 1364, 0);
    drop(DLG_OPTGR_MULTISAMPLE);
    text(10, 1357, 0);
    text(11, 1358, 0);
    text(12, 1359, 0x2000);
    const FrHandle slider = FrFrameCreate(f, 0, DLG_OPTGR_QUALITY, UiCtlSliderSkinProc, 0, nullptr);
    // Four positions, one for each row of kPresets.
    const CtlSliderRange range{0, 3};
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
    text(14, 1395, 0);
    drop(DLG_OPTGR_SCALE);
    FrFrameSubscribe(f, FR_MSG_IME_LANGUAGE);
    FrFrameSubscribe(f, FR_MSG_SCREEN_RESIZED);
    FrFrameApplyForm(f, u"Options-Graphics");

    // The modes must exist before one can be selected, and the text sizes must be listed before
    // EvaluateScale picks one. The closing Commit makes the device's state at opening the first
    // one to return to.
    BuildModes(p);
    SelectCurrentMode(p);
    FillAntialias(p);
    PlaceQuality(p);
    const FrHandle scale = Child(f, DLG_OPTGR_SCALE);
    for (const auto& s : kScales)
        CtlDropListAddItem(scale, TextEncodeId(s.text), u32(s.step));
    EvaluateScale(p);
    Commit(p);
}

void OnNotify(Page* p, const FrNotifyRecord* n) {
    if (FrFrameGetParent(n->sender) != p->frame)
        return;
    switch (n->senderId) {
    case DLG_OPTGR_CONFIRM:
        // Button 6 keeps the new mode, button 4 goes back to the committed one.
        if (n->code == DLG_MSG_CLICKED_6)
            Commit(p);
        else if (n->code == DLG_MSG_CLICKED_4)
            Revert(p);
        break;
    case DLG_OPTGR_RESOLUTION:
        if (n->code != CTL_DROP_SELECTED)
            break;
        // TryApply reads the refresh list, which must first hold the rates of the new resolution.
        FillRefresh(p);
        Apply(p);
        break;
    case DLG_OPTGR_REFRESH:
    case DLG_OPTGR_MULTISAMPLE:
        if (n->code == CTL_DROP_SELECTED)
            Apply(p);
        break;
    case DLG_OPTGR_QUALITY:
        if (n->code != CTL_SLIDER_CHANGED)
            break;
        ApplyPreset(u32(n->first));
        // A preset changes values that the advanced page also shows, so that page is told to
        // reload.
        if (const FrHandle adv = Child(p->frame, DLG_OPTGR_ADVANCED))
            FrFrameSend(adv, DLG_GR_MSG_RELOAD, 0, 0);
        break;
    case DLG_OPTGR_SCALE: {
        if (n->code != CTL_DROP_SELECTED)
            break;
        const i32 step = i32(CtlDropListGetItemData(n->sender, i32(n->first)));
        FrSetFontSizeStep(step);
        PrSetChoice(CHOICE_UI_SCALE, step);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Out-of-range details are pulled in: 0 gives 1 and 7 gives 3, so PlaceQuality starts from 0 to 2.
u32 DlgGrTerrainLevel(u32 detail) {
    return std::clamp(detail, 1u, 3u);
}

void DlgGrSetServices(const DlgGrServices* services) {
    s_services = services ? services : &kStandIns;
}

const DlgGrServices& DlgGrGetServices() {
    return *s_services;
}

// This and the two accessors below require the given page to be the open one; row and index must
// be within the counts.
u32 DlgOptGrModeCount(FrHandle page) {
    ASSERT_MSG(s_page && s_page->frame == page, "graphics page");
    return s_page->modes.Count();
}

DlgOptGrMode DlgOptGrModeAt(FrHandle page, u32 row) {
    ASSERT_MSG(s_page && s_page->frame == page && row < s_page->modes.Count(), "graphics page");
    return s_page->modes[row];
}

u32 DlgOptGrRate(FrHandle page, u32 index) {
    ASSERT_MSG(s_page && s_page->frame == page && index < s_page->rates.Count(), "graphics page");
    return s_page->rates[index];
}

u32 DlgOptGrProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        if (s_page)
            AssertFatal("second graphics page", "DlgOptGr", __LINE__);
        // The memory comes from MEMALLOC, so detach has to call the destructor itself and then
        // MemFree. The pointer is set before Build, so messages sent to the frame during Build
        // already find the page.
        s_page = new (MEMALLOC(sizeof(Page), MEM_FLAG_ZERO)) Page();
        s_page->frame = msg->frame;
        Build(s_page);
        return 0;
    }
    case FR_MSG_DETACH:
        if (s_page && s_page->frame == msg->frame) {
            s_page->~Page();
            MemFree(s_page);
            s_page = nullptr;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (s_page && s_page->frame == msg->frame)
            OnNotify(s_page, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_RESIZED:
        if (s_page && s_page->frame == msg->frame) {
            SelectCurrentMode(s_page);
            // While the box is open the new mode is not confirmed; committing here would overwrite
            // the rows that Revert needs.
            if (!Child(msg->frame, DLG_OPTGR_CONFIRM))
                Commit(s_page);
        }
        return 0;
    case FR_MSG_IME_LANGUAGE: {
        auto* r = reinterpret_cast<const FrImeLanguageRecord*>(wparam);
        // Refilled because whether the antialiasing list is enabled depends on SET_IME_NO_AA.
        if (s_page && r && r->current == 3)
            FillAntialias(s_page);
        return 0;
    }
    case FR_MSG_SCREEN_RESIZED:
        if (s_page)
            EvaluateScale(s_page);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
