/*
 * Brings the client's interface up and down around a graphics device. UiInitialize copies the
 * start block, picks a display mode the device accepts, checks the adapter against hardware lists,
 * and then sets up frames, languages, sound and fonts. Calls to the graphics, preference, sound
 * and frame layers go through a table of function pointers that can be exchanged. The start block
 * is kept in one static copy, which is wiped on both failing ways out of UiInitialize and in
 * UiShutdown. UiShutdown belongs after a successful UiInitialize only.
 */
#include "Ui/Pregame/UiApi.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "App/AppOptions.h"
#include "Base/crypt/CptApi.h"
#include "Base/os/File.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Str.h"
#include "Ui/Pregame/UiControlServices.h"

namespace {

ClientStartParams s_params{};
HGrDevice s_device = nullptr;  // held by the default device after start-up
// Null selects the default table. The pointer is kept as given, so the table has to outlive its
// use.
const UiNeighbours* s_n = nullptr;

const UiNeighbours& N() {
    return s_n ? *s_n : *UiDefaultNeighbours();
}

// ---- Display modes ----

struct ModeKey {
    u32 width, height, bits;
    bool operator==(const ModeKey&) const = default;
};
struct ModeKeyHash {
    // Hashes the same three fields that equality compares, so equal keys get equal hashes.
    size_t operator()(const ModeKey& k) const {
        u32 h = HASH_BYTES_SEED;
        const u32 words[3] = {k.width, k.height, k.bits};
        HashBytes(&h, words, sizeof words);
        return h;
    }
};
// Refresh rates of each size and depth, ascending, without duplicates.
using ModeTable = std::unordered_map<ModeKey, std::vector<u32>, ModeKeyHash>;

ModeTable EnumerateModes() {
    ModeTable table;
    u32 w, h, bits, refresh;
    // The device is asked for mode 0, 1, 2 and so on until it answers zero.
    for (u32 j = 0; N().deviceEnumMode(0, j, &w, &h, &bits, &refresh); ++j) {
        std::vector<u32>& rates = table[ModeKey{w, h, bits}];
        // Inserting at the lower bound keeps the rates sorted, which the binary search in
        // UiChooseDisplayMode needs. With 60 and 85 present, 75 goes between them and a second 60
        // is dropped.
        auto at = std::lower_bound(rates.begin(), rates.end(), refresh);
        if (at == rates.end() || *at != refresh)
            rates.insert(at, refresh);
    }
    return table;
}

// Preference and option numbers.
enum : u32 {
    // Values, flags and choices are read by different calls, prGetValue, prGetFlag and
    // prGetChoice, so a number has meaning only together with its prefix.
    kValueLanguage = 10,
    kValueAudioLanguage = 11,
    kValueLastDevice = 12,
    kValueRefresh = 13,
    kValueScreenX = 14,
    kValueScreenY = 15,
    kValueGamma = 8,
    kValueForceFilter = 23,
    kValueWindowX = 30,
    kValueWindowY = 31,
    kValueWindowW = 32,
    kValueWindowH = 33,
    kFlagAudioMatchesText = 19,
    kFlagWindowed = 46,
    kFlagVsync = 65,
    kChoiceAntialias = 1,
    kChoiceShaderQuality = 3,
    kChoiceUiScale = 6,
    // These two are no preferences but the device's setting banks, one for full screen and one for
    // the window.
    kBankFull = 0,
    kBankWindowed = 2,
};

// For settings that must not change when the device switches between window and full screen.
void SetBoth(HGrDevice device, u32 k, u32 value) {
    N().deviceSetSetting(device, kBankWindowed, k, value);
    N().deviceSetSetting(device, kBankFull, k, value);
}

// Leaves the full-screen bank selected even when validation fails, so the caller has to select
// another bank before going on.
bool TryFullScreen(HGrDevice device) {
    N().deviceSelectBank(device, kBankFull);
    return N().deviceValidate(device) != 0;
}

// ---- Hardware lists ----

struct HardwareRow {
    // Both ends belong to the range: 0x28 to 0x2D covers six device numbers, and equal ends name a
    // single one.
    u32 vendor, low, high;
};
// Adapters in this table bring the question at every start; those in kWarnOnce only when the
// stored device number differs.
constexpr HardwareRow kAlwaysWarn[] = {
    {0x10DE, 0x20, 0x20},     {0x10DE, 0x28, 0x2D},     {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0},     {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
constexpr HardwareRow kWarnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57},
    {0x1002, 0x5159, 0x515A}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};
constexpr u32 kListedVendors[] = {0x1002, 0x10DE, 0x8086};

template <size_t N>
bool InList(const HardwareRow (&rows)[N], u32 vendor, u32 device) {
    for (const HardwareRow& r : rows)
        if (r.vendor == vendor && device >= r.low && device <= r.high)
            return true;
    return false;
}

// Minimises the window while the question is open. Returns 0 when the answer was 0 or when the
// device no longer validates after the window is restored; otherwise it returns the answer.
u32 Warn(HGrDevice device) {
    const u32 window = N().deviceGetWindow(device);
    N().windowMinimise(window);
    const u32 answer = N().confirm(UI_TEXT_HARDWARE_WARNING, UI_TEXT_HARDWARE_CAPTION, 2);
    if (answer == 0)
        return 0;
    N().windowRestore(window);
    if (!N().deviceValidate(device))
        return 0;
    return answer;
}

// Tries the preferred code, then every code in turn, until one is taken.
void SelectLanguage(u32 first, u32 audio) {
    if (N().languageSelectIfAllowed(first, audio))
        return;
    // If none of the codes 0 to 10 is allowed either, the function returns without having selected
    // anything.
    for (u32 code = 0; code <= 10; ++code)
        if (N().languageSelectIfAllowed(code, audio))
            return;
}

// Forces an end on the fixed-size texts, so a block without terminators cannot make a reader run
// past them.
void TerminateTexts(ClientStartParams* p) {
    p->account[255] = 0;
    p->password[255] = 0;
    p->character[19] = 0;
}

}  // namespace

void UiSetNeighbours(const UiNeighbours* neighbours) {
    s_n = neighbours;
}

const UiNeighbours* UiNeighboursInUse() {
    return &N();
}

const ClientStartParams* UiGetStartParams() {
    return &s_params;
}

// Tries the stored full-screen mode, then the window, then a list of fallback modes. The caller
// owns the returned device and has to close it. On null nothing is left open.
HGrDevice UiChooseDisplayMode(u32 safeDisplay) {
    const UiNeighbours& n = N();
    HGrDevice device = n.deviceCreate(n.option(PARAM_DX8) ? GR_BACKEND_DX8 : 0);
    if (!device)
        return nullptr;
    ModeTable table = EnumerateModes();
    u32 width = n.prGetValue(kValueScreenX), height = n.prGetValue(kValueScreenY);
    u32 refresh = n.prGetValue(kValueRefresh);
    auto found = table.find(ModeKey{width, height, 24});
    // A size missing from the mode table, or a request for a safe display, falls back to 800 by
    // 600 at full-screen depth 24.
    if (found == table.end() || safeDisplay) {
        width = 800;
        height = 600;
        refresh = 0;
    } else if (!std::binary_search(found->second.begin(), found->second.end(), refresh)) {
        // Only the rate is dropped and the size stays: with 60 and 85 listed, a stored 75 becomes
        // 0.
        refresh = 0;
    }
    n.deviceSetSetting(device, kBankWindowed, GR_SET_WINDOW_X, n.prGetValue(kValueWindowX));
    n.deviceSetSetting(device, kBankWindowed, GR_SET_WINDOW_Y, n.prGetValue(kValueWindowY));
    n.deviceSetSetting(device, kBankWindowed, GR_SET_WIDTH, n.prGetValue(kValueWindowW));
    n.deviceSetSetting(device, kBankWindowed, GR_SET_HEIGHT, n.prGetValue(kValueWindowH));
    n.deviceSetSetting(device, kBankFull, GR_SET_WIDTH, width);
    n.deviceSetSetting(device, kBankFull, GR_SET_HEIGHT, height);
    n.deviceSetSetting(device, kBankFull, GR_SET_REFRESH, refresh);
    n.deviceSetSetting(device, kBankFull, GR_SET_COLOR_DEPTH, 24);
    SetBoth(device, GR_SET_GAMMA, n.prGetValue(kValueGamma));
    SetBoth(device, GR_SET_VSYNC, n.prGetFlag(kFlagVsync));
    SetBoth(device, GR_SET_ANTIALIAS, u32(n.prGetChoice(kChoiceAntialias)));
    SetBoth(device, GR_SET_SHADER_QUALITY, u32(n.prGetChoice(kChoiceShaderQuality)));
    SetBoth(device, GR_SET_FORCE_FILTER, n.prGetValue(kValueForceFilter));
    n.deviceSetTitle(device, UI_WINDOW_TITLE);

    // PARAM_MCE overrides both the stored flag and PARAM_WINDOWED, so full screen is tried first.
    const bool windowed = !n.option(PARAM_MCE) && (n.prGetFlag(kFlagWindowed) || n.option(PARAM_WINDOWED));
    if (!windowed && TryFullScreen(device))
        return device;
    // Reached either because a window is wanted or because full screen was refused.
    n.deviceSelectBank(device, kBankWindowed);
    if (n.deviceValidate(device))
        return device;
    // The last resort gives up antialiasing and the refresh rate, then goes from 1024 by 768 at 32
    // bits down to 640 by 480 at 16. The first mode accepted stays set.
    SetBoth(device, GR_SET_ANTIALIAS, 0);
    n.deviceSelectBank(device, kBankFull);
    n.deviceSetSetting(device, kBankFull, GR_SET_REFRESH, 0);
    static constexpr u32 kFallBacks[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto& f : kFallBacks) {
        n.deviceSetSetting(device, kBankFull, GR_SET_WIDTH, f[0]);
        n.deviceSetSetting(device, kBankFull, GR_SET_HEIGHT, f[1]);
        n.deviceSetSetting(device, kBankFull, GR_SET_COLOR_DEPTH, f[2]);
        if (TryFullScreen(device))
            return device;
    }
    n.deviceClose(device);
    return nullptr;
}

// Non-zero means the start may go on, 0 that it has to stop. The device stays open in both cases.
u32 UiCheckGraphicsHardware(HGrDevice device) {
    const UiNeighbours& n = N();
    const u32 id = n.deviceGetSetting(device, GR_SET_PCI_DEVICE);
    const u32 vendor = n.deviceGetSetting(device, GR_SET_PCI_VENDOR);
    if (InList(kAlwaysWarn, vendor, id))
        return Warn(device);
    // The adapter is the one seen last time, so the check ends without a question.
    if (id == n.prGetValue(kValueLastDevice))
        return 1;
    // Stored before the question is asked, so the number is remembered whatever the answer.
    n.prSetValue(kValueLastDevice, id);
    const bool listed = std::find(std::begin(kListedVendors), std::end(kListedVendors), vendor) !=
                        std::end(kListedVendors);
    // A vendor outside the three listed ones is treated like an entry of kWarnOnce.
    if (!listed || InList(kWarnOnce, vendor, id))
        return Warn(device);
    return 1;
}

void UiOnDriverError(EvtCallRecord*, const void*) {
    N().alert(UI_TEXT_DRIVER_ERROR, 6);
    N().log(2, "Driver internal error encountered.");
    N().contextEnd();
}

void UiApplyStartPreferences() {
    const UiNeighbours& n = N();
    const ClientStartParams& p = s_params;
    // choice[] holds enumerated preferences 2, 4, 5; value[] value
    // preferences 22, 27, 24, 25, 26, 28, 19.
    n.mapSetDetail(1, p.choice[0]);
    // The two map settings are made first and take effect together through mapApplyDetail.
    n.mapSetDetail(2, p.choice[2]);
    n.mapApplyDetail();
    n.avSetShadowDetail(p.choice[1]);
    const struct {
        u32 category, value;
    } volumes[] = {{3, p.value[1]}, {0, p.value[2]}, {1, p.value[4]}, {4, p.value[3]}, {2, p.value[5]}};
    // The preferences hold percentages: 80 becomes 0.8. The pairing is not in index order, as
    // category 4 takes value[3] and category 1 takes value[4].
    for (const auto& v : volumes)
        n.sndSetVolume(v.category, float(v.value) * 0.01f);
    n.sndSetPreset(p.value[6]);
    n.sndSetSwitch(56, p.prefFlag56);
    n.sndSetSwitch(54, p.prefFlag54);
    n.sndSetSwitch(55, p.prefFlag55);
    // UiInitialize sets s_device only around its call of this function. At other times the texture
    // setting is left alone.
    if (s_device) {
        n.deviceSetSetting(s_device, kBankWindowed, GR_SET_TEXTURE_REDUCE, p.value[0]);
        n.deviceSetSetting(s_device, kBankFull, GR_SET_TEXTURE_REDUCE, p.value[0]);
    }
}

void UiSetButtonFocusArt() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(UI_FOCUS_ART_FILE, name);
    N().btnSetFocusArt(name, 16, 3.0f);
}

// Returns 1 when the interface is up. On 0 the device is closed, the start block wiped and the
// context ended, so the caller has nothing to undo with UiShutdown.
u32 UiInitialize(const ClientStartParams* params) {
    const UiNeighbours& n = N();
    UiInstallControlServices();
    n.contextsCreate();
    std::memcpy(&s_params, params, sizeof s_params);
    // A replayed start block comes from a record file.
    TerminateTexts(&s_params);
    HGrDevice device = UiChooseDisplayMode(s_params.modifierChord);
    if (!device) {
        n.alert(UI_TEXT_NO_DEVICE, 1);
        CptWipe(&s_params, sizeof s_params);  // no shut-down follows
        n.contextEnd();
        return 0;
    }
    if (!UiCheckGraphicsHardware(device)) {
        n.deviceClose(device);
        CptWipe(&s_params, sizeof s_params);
        n.contextEnd();
        return 0;
    }
    n.registerHandler(UI_EVENT_DRIVER_ERROR, UiOnDriverError);
    n.deviceSetDefault(device);
    if (n.option(PARAM_NOSHADERS))
        n.deviceSetFlags(device, 0x181000);
    n.frameInit(device);
    const u32 text = n.prGetValue(kValueLanguage);
    SelectLanguage(text, 0);
    // When audio follows the text, it starts from the stored preference, not from the code
    // SelectLanguage may have fallen back to.
    SelectLanguage(n.prGetFlag(kFlagAudioMatchesText) ? text : n.prGetValue(kValueAudioLanguage), 1);
    n.languageRegisterFiles();
    n.frameSetUiScale(n.prGetChoice(kChoiceUiScale));
    n.sndSetWindow(n.deviceGetWindow(device));
    // Needed by UiApplyStartPreferences below, which writes the texture setting through it.
    s_device = device;
    if (n.option(PARAM_NOUI)) {
        n.frameShowUi(0);
        n.avHideOverlays();
    }
    // Registering the table broadcasts 57 (bindings changed).
    n.frameSetKeyBindings(117, n.defaultKeyBindings());
    if (s_params.prefFlag44)
        n.mapPostProcessEnable();
    UiApplyStartPreferences();
    // The start preferences set a device setting through the local handle;
    // the event context keeps its own.
    s_device = nullptr;
    // Gives up only this function's handle; the default device set above keeps the device alive.
    n.deviceClose(device);
    n.impostorsInit();
    n.modelEffectsLoad(UI_MODEL_EFFECTS_FILE);
    n.frameRegisterFonts();
    n.frameRegisterTextStyles();
    UiSetButtonFocusArt();
    n.frameLoadForms(UI_FORM_FILE);
    return 1;
}

// Detaches the focus art, the driver handler and the sound window before the frames shut down. The
// contexts, created ahead of the device, are destroyed after the frames.
void UiShutdown() {
    const UiNeighbours& n = N();
    n.btnSetFocusArt(nullptr, 0, 0.0f);
    n.unregisterHandler(UI_EVENT_DRIVER_ERROR, UiOnDriverError);
    n.sndSetWindow(0);
    n.mapPostProcessShutdown();
    n.impostorsShutdown();
    n.frameShutdown();
    n.contextsDestroy();
    s_device = nullptr;
    // The copy holds the password.
    CptWipe(&s_params, sizeof s_params);
}
