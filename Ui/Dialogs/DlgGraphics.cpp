// The advanced graphics dialog: one control per quality setting, applied
// at every change.
#include <algorithm>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlSliderSkin.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Dialogs/DlgOptGr.h"

namespace {

// Bits collected in Dialog::changes that tell Apply which of the guarded settings to write.
// Terrain, reflections and shadows have no bit because Apply writes them on every call.
enum : u32 {
    CHANGE_GAMMA = 1,
    CHANGE_SHADER = 2,
    CHANGE_TEXTURE = 4,
    CHANGE_CHECKS = 8,
    CHANGE_ALL = 15,
};

// Preferences and device settings (App/PrConst, the device's bank layout).
enum : u32 {
    // The CHOICE, VALUE and FLAG numbers index three separate preference kinds, written through
    // PrSetChoice, PrSetValue and PrSetFlag. The SET numbers index device settings, so equal
    // numbers in the two families are unrelated.
    CHOICE_REFLECTIONS = 2,
    CHOICE_SHADER = 3,
    CHOICE_SHADOW = 4,
    CHOICE_TERRAIN = 5,
    VALUE_GAMMA = 8,
    VALUE_TEXTURE_LOD = 22,
    VALUE_TEX_FILTER = 23,
    FLAG_POST_PROCESS = 44,
    FLAG_VSYNC = 65,
    FLAG_PLAYER_RESOLUTION = 82,
    SET_GAMMA = 4,
    SET_SHADER = 9,
    SET_FORCE_FILTER = 12,
    SET_TEXTURE_LOD = 13,
    SET_VSYNC = 15,
};
// Gamma and vertical sync are written to the full bank, while shader, texture detail and the
// filter go to the windowed bank.
constexpr u32 kBankFull = 0, kBankWindowed = 2;
constexpr u32 kBackendD3d8 = 2, kBackendD3d9 = 3;
constexpr u32 kLabelColour = 0xFFFFEAB8;  // bytes B 184, G 234, R 255, A 255

// One drop list entry: the id of its text and the setting value kept with it as item data.
struct Item {
    u32 text, value;
};
const Item kTerrain[] = {{1389, 1}, {1390, 2}, {1391, 3}};
const Item kReflect[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The values fall from 2 to 0 down the list, and other lists start at 1, so a row index must not
// be used as a setting value.
const Item kTexture[] = {{1407, 2}, {1408, 1}, {1409, 0}};
const Item kShadow[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}};
const Item kShader[] = {{44169, 1}, {44170, 2}, {44171, 3}};

// State of one open dialog, allocated zeroed when the frame attaches and freed when it detaches.
struct Dialog {
    u32 changes;
};

const FrGraphicsOps& Gr() {
    return FrGr();
}

u32 Backend() {
    const FrGraphicsOps& gr = Gr();
    // Without a backend query the result is 4, which equals neither Direct3D constant: the
    // post-processing box is then disabled and no interface line is created.
    return gr.deviceGetBackend ? gr.deviceGetBackend(nullptr) : 4;
}

FrHandle Child(FrHandle f, u32 id) {
    return FrFrameGetChild(f, id);
}

// Finds the row by its stored value instead of its position. The first match is selected, and a
// value that no row carries leaves the selection as it was.
void SelectValue(FrHandle f, u32 id, u32 value) {
    const FrHandle list = Child(f, id);
    const u32 n = CtlDropListGetCount(list);
    for (u32 i = 0; i < n; ++i)
        if (CtlDropListGetItemData(list, i32(i)) == value) {
            FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(i), 0);
            return;
        }
}

// The selected item's value, or `fallback` when none is selected.
u32 ListValue(FrHandle f, u32 id, u32 fallback) {
    const FrHandle list = Child(f, id);
    const i32 sel = CtlDropListGetSelection(list);
    return sel < 0 ? fallback : CtlDropListGetItemData(list, sel);
}

void SetCheck(FrHandle f, u32 id, u32 on) {
    FrFrameSend(Child(f, id), CTL_BTN_MSG_SET_CHECKED, on ? 1 : 0, 0);
}

u32 Checked(FrHandle f, u32 id) {
    return CtlBtnIsChecked(Child(f, id)) ? 1 : 0;
}

void SetGammaPosition(FrHandle f, i32 position) {
    FrFrameSend(Child(f, DLG_GR_GAMMA), CTL_SLIDER_MSG_SET_VALUE, FrParam(position), 0);
}

i32 GammaPosition(FrHandle f) {
    // Starts at 0 so that the result is defined even if nothing answers the message.
    i32 v = 0;
    FrFrameSend(Child(f, DLG_GR_GAMMA), CTL_SLIDER_MSG_GET_VALUE, FrParam(&v), 0);
    return v;
}

// Copies the settings in force into the controls. The lists must already hold their items, because
// SelectValue can only pick from existing rows.
void Reload(FrHandle f) {
    const FrGraphicsOps& gr = Gr();
    const DlgGrServices& s = DlgGrGetServices();
    // The map's detail number goes through DlgGrTerrainLevel first, since the list knows only the
    // levels 1 to 3.
    SelectValue(f, DLG_GR_TERRAIN, DlgGrTerrainLevel(s.mapGetDetail(2)));
    SelectValue(f, DLG_GR_REFLECT, s.mapGetDetail(1));
    SelectValue(f, DLG_GR_TEXTURE, gr.deviceGetSetting(nullptr, SET_TEXTURE_LOD));
    SelectValue(f, DLG_GR_SHADOW, s.shadowGetDetail());
    SelectValue(f, DLG_GR_SHADER, gr.deviceGetSetting(nullptr, SET_SHADER));
    SetGammaPosition(f, DlgGrPositionFromGamma(gr.deviceGetBankSetting(nullptr, kBankFull, SET_GAMMA)));
    SetCheck(f, DLG_GR_FORCE_FILTER, gr.deviceGetSetting(nullptr, SET_FORCE_FILTER));
    SetCheck(f, DLG_GR_POST_PROCESS, s.postProcIsEnabled());
    // Uses the same test as Apply, so the box can be operated exactly where its state is written.
    FrFrameEnable(Child(f, DLG_GR_POST_PROCESS), Backend() == kBackendD3d9);
    SetCheck(f, DLG_GR_VSYNC, gr.deviceGetBankSetting(nullptr, kBankFull, SET_VSYNC));
    SetCheck(f, DLG_GR_PLAYER_RES, PrGetFlag(FLAG_PLAYER_RESOLUTION));
}

// Writes the controls to the running systems and to the preferences together. A list with nothing
// selected falls back to the current setting, so it writes back what is already there. The change
// bits are cleared at the end, and the parent is then notified.
void Apply(FrHandle f, Dialog* d) {
    const FrGraphicsOps& gr = Gr();
    const DlgGrServices& s = DlgGrGetServices();
    if (d->changes & CHANGE_SHADER) {
        const u32 v = ListValue(f, DLG_GR_SHADER, gr.deviceGetBankSetting(nullptr, kBankWindowed, SET_SHADER));
        gr.deviceSetSetting(nullptr, kBankWindowed, SET_SHADER, v);
        PrSetChoice(CHOICE_SHADER, i32(v));
    }
    if (d->changes & CHANGE_TEXTURE) {
        const u32 v = ListValue(f, DLG_GR_TEXTURE,
                                gr.deviceGetBankSetting(nullptr, kBankWindowed, SET_TEXTURE_LOD));
        gr.deviceSetSetting(nullptr, kBankWindowed, SET_TEXTURE_LOD, v);
        PrSetValue(VALUE_TEXTURE_LOD, v);
    }
    // From here to the terrain reapply no change bit is consulted: these values are written
    // whichever control triggered the call.
    const u32 shadow = ListValue(f, DLG_GR_SHADOW, s.shadowGetDetail());
    s.shadowSetDetail(shadow);
    PrSetChoice(CHOICE_SHADOW, i32(shadow));
    const u32 terrain = ListValue(f, DLG_GR_TERRAIN, DlgGrTerrainLevel(s.mapGetDetail(2)));
    s.mapSetDetail(2, terrain);
    PrSetChoice(CHOICE_TERRAIN, i32(terrain));
    const u32 environment = ListValue(f, DLG_GR_REFLECT, s.mapGetDetail(1));
    s.mapSetDetail(1, environment);
    PrSetChoice(CHOICE_REFLECTIONS, i32(environment));
    const u32 filter = Checked(f, DLG_GR_FORCE_FILTER);
    gr.deviceSetSetting(nullptr, kBankWindowed, SET_FORCE_FILTER, filter);
    PrSetValue(VALUE_TEX_FILTER, filter);
    // On other backends both the effect and the stored preference stay untouched, so a choice made
    // under Direct3D 9 is kept.
    if (Backend() == kBackendD3d9) {
        const u32 post = Checked(f, DLG_GR_POST_PROCESS);
        if (post)
            s.postProcEnable();
        else
            s.postProcDisable();
        PrSetFlag(FLAG_POST_PROCESS, post);
    }
    // Comes after both mapSetDetail calls so that the terrain is reapplied with the new details.
    s.mapReapplyTerrain();
    // Any of the four check boxes raises this bit, but vertical sync is the one setting that
    // depends on it.
    if (d->changes & CHANGE_CHECKS) {
        const u32 vsync = Checked(f, DLG_GR_VSYNC);
        gr.deviceSetSetting(nullptr, kBankFull, SET_VSYNC, vsync);
        PrSetFlag(FLAG_VSYNC, vsync);
    }
    // The slider has 1001 steps and the device setting far more values. Writing gamma only after a
    // slider change keeps a stored value that lies between two steps from being rounded when some
    // other control is used.
    if (d->changes & CHANGE_GAMMA) {
        const u32 gamma = DlgGrGammaFromPosition(GammaPosition(f));
        gr.deviceSetSetting(nullptr, kBankFull, SET_GAMMA, gamma);
        PrSetValue(VALUE_GAMMA, gamma);
    }
    PrSetFlag(FLAG_PLAYER_RESOLUTION, Checked(f, DLG_GR_PLAYER_RES));
    d->changes = 0;
    FrFrameNotifyParent(f, 6, 0, 0);
}

// Puts the recommended values into the controls and then applies them as if the user had chosen
// them. The shader list is not touched, so its present selection is what gets written.
void AutoDetect(FrHandle f, Dialog* d) {
    PrRecommendedGraphics rec{};
    PrGetRecommendedGraphics(true, &rec);
    SetCheck(f, DLG_GR_FORCE_FILTER, rec.advancedShaders);
    SetCheck(f, DLG_GR_POST_PROCESS, rec.postProcess);
    SelectValue(f, DLG_GR_REFLECT, rec.reflections);
    SelectValue(f, DLG_GR_SHADOW, rec.shadowQuality);
    SelectValue(f, DLG_GR_TERRAIN, DlgGrTerrainLevel(rec.terrainQuality));
    SelectValue(f, DLG_GR_TEXTURE, rec.textureLod);
    SetCheck(f, DLG_GR_VSYNC, 1);
    SetCheck(f, DLG_GR_PLAYER_RES, 0);
    SetGammaPosition(f, i32(DLG_GR_GAMMA_ONE));
    // All bits are set by hand so that the guarded settings are written whether or not setting the
    // controls produced notifications.
    d->changes = CHANGE_ALL;
    Apply(f, d);
}

// Creates a coloured label and its drop list. Taking the table by reference lets the compiler
// supply its length, so a table can grow without a count to update.
template <size_t N>
void AddList(FrHandle f, u32 labelId, u32 labelText, u32 listId, const Item (&items)[N]) {
    const FrHandle label =
        FrFrameCreate(f, 0, labelId, UiCtlTextProc, FrParam(TextEncodeId(labelText)), nullptr);
    const u32 colour = kLabelColour;
    FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    const FrHandle list = FrFrameCreate(f, 0, listId, UiCtlDropListProc, 0, nullptr);
    for (const Item& i : items)
        CtlDropListAddItem(list, TextEncodeId(i.text), i.value);
}

// Creates the children, then applies the form to them, and loads the current settings last, when
// the lists have items and the slider has its range.
void Build(FrHandle f) {
    FrFrameSetTitle(f, TextEncodeId(1349));
    FrFrameCreate(f, 0, 0, UiCtlTextProc, FrParam(TextEncodeId(1366)), nullptr);
    AddList(f, 1, 1388, DLG_GR_TERRAIN, kTerrain);
    AddList(f, 3, 1383, DLG_GR_REFLECT, kReflect);
    AddList(f, 5, 1406, DLG_GR_TEXTURE, kTexture);
    AddList(f, 7, 1400, DLG_GR_SHADOW, kShadow);
    AddList(f, 9, 44168, DLG_GR_SHADER, kShader);
    const FrHandle label =
        FrFrameCreate(f, 0, 11, UiCtlTextProc, FrParam(TextEncodeId(1368)), nullptr);
    const u32 colour = kLabelColour;
    FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
    const FrHandle slider = FrFrameCreate(f, 0, DLG_GR_GAMMA, UiCtlSliderSkinProc, 0, nullptr);
    // Must match the 0 to 1000 range to which both gamma conversions clamp.
    const CtlSliderRange range{0, 1000};
    FrFrameSend(slider, CTL_SLIDER_MSG_SET_RANGE, FrParam(&range), 0);
    auto check = [f](u32 id, u32 text) {
        FrFrameCreate(f, CTL_BTN_CHECK, id, UiCtlBtnProc, FrParam(TextEncodeId(text)), nullptr);
    };
    check(DLG_GR_FORCE_FILTER, 73189);
    check(DLG_GR_POST_PROCESS, 1365);
    check(DLG_GR_VSYNC, 1369);
    check(DLG_GR_PLAYER_RES, 94122);
    const u32 backend = Backend();
    // The interface line exists for these two backends only. The backend's own text is nested as a
    // coded argument inside text 1370.
    if (backend == kBackendD3d8 || backend == kBackendD3d9) {
        const TextWord* kind = TextEncodeId(backend == kBackendD3d8 ? 1371 : 1372);
        FrFrameCreate(f, 0, DLG_GR_INTERFACE, UiCtlTextProc,
                      FrParam(TextEncodeIdArgs(1370, {TextArgCoded(TEXT_ARG_CODED_FIRST, kind)})),
                      nullptr);
    }
    FrFrameCreate(f, 0x88000, DLG_GR_AUTO_DETECT, UiCtlBtnProc, FrParam(TextEncodeId(1367)),
                  nullptr);
    FrFrameApplyForm(f, u"DlgGraphics");
    Reload(f);
}

// Turns a control's notification into change bits and one Apply. Notifications from frames that
// are not direct children, and codes that do not report a new value, return early and write
// nothing.
void OnNotify(FrHandle f, Dialog* d, const FrNotifyRecord* n) {
    if (FrFrameGetParent(n->sender) != f)
        return;
    switch (n->senderId) {
    case DLG_GR_TERRAIN:
    case DLG_GR_REFLECT:
    case DLG_GR_TEXTURE:
    case DLG_GR_SHADOW:
    case DLG_GR_SHADER:
        if (n->code != CTL_DROP_SELECTED)
            return;
        // Shader and texture need a bit because Apply skips them otherwise; the other three lists
        // go straight on to Apply.
        if (n->senderId == DLG_GR_SHADER)
            d->changes |= CHANGE_SHADER;
        if (n->senderId == DLG_GR_TEXTURE)
            d->changes |= CHANGE_TEXTURE;
        break;
    case DLG_GR_GAMMA:
        if (n->code != CTL_SLIDER_CHANGED)
            return;
        d->changes |= CHANGE_GAMMA;
        break;
    case DLG_GR_FORCE_FILTER:
    case DLG_GR_POST_PROCESS:
    case DLG_GR_VSYNC:
    case DLG_GR_PLAYER_RES:
        if (n->code != CTL_BTN_CHECKED && n->code != CTL_BTN_UNCHECKED)
            return;
        d->changes |= CHANGE_CHECKS;
        break;
    case DLG_GR_AUTO_DETECT:
        if (n->code == CTL_BTN_CLICKED)
            AutoDetect(f, d);
        // AutoDetect has already applied the settings, so this must not fall through to the Apply
        // below.
        return;
    default:
        return;
    }
    Apply(f, d);
}

}  // namespace

// Written rounded up and read rounded down, exactly in integers, so that a
// position survives the trip through the device setting.
u32 DlgGrGammaFromPosition(i32 position) {
    // Position 0 gives 32768 and 1000 gives 229376, which is gamma 0.5 to 3.5 with 65536 as 1.0.
    // Position 166 gives 32768 + 32637 = 65405, which reads back as 166; rounded down it would be
    // 65404 and read back as 165.
    const u64 p = u64(std::clamp(position, 0, 1000));
    return u32(32768 + (p * 196608 + 999) / 1000);
}

i32 DlgGrPositionFromGamma(u32 setting) {
    // A setting of 0 counts as gamma 1.0, which lands on position 166, since 32768000 / 196608 is
    // 166.67 before rounding down.
    const i64 g = setting ? i64(setting) : 65536;
    const i64 scaled = (g - 32768) * 1000;
    // Floor for negative values too: a stored gamma below 0.5 clamps to 0.
    const i64 pos = scaled >= 0 ? scaled / 196608 : -((-scaled + 196607) / 196608);
    // Settings above 229376 lie beyond the slider's end and show as 1000.
    return i32(std::clamp<i64>(pos, 0, 1000));
}

u32 DlgGraphicsProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    (void)lparam;
    Dialog* d = nullptr;
    if (msg->instance) {
        // Allocated once, on attach. The zero fill means the dialog starts with no pending
        // changes.
        if (!*msg->instance && msg->id == FR_MSG_ATTACH)
            *msg->instance = MEMALLOC(sizeof(Dialog), MEM_FLAG_ZERO);
        d = static_cast<Dialog*>(*msg->instance);
    }
    switch (msg->id) {
    case FR_MSG_ATTACH:
        ASSERT_MSG(d, "graphics dialog without an instance");
        Build(msg->frame);
        return 0;
    case FR_MSG_DETACH:
        if (d) {
            MemFree(d);
            // The instance slot is written only while the frame is still valid.
            if (FrFrameIsValid(msg->frame))
                *msg->instance = nullptr;
        }
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (d)
            OnNotify(msg->frame, d, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    // Lets other code have the controls reread after it has changed the settings itself.
    case DLG_GR_MSG_RELOAD:
        Reload(msg->frame);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
