// The interface's neighbours as linked: the subsystems that exist, and the
// least stand-in for those that do not yet (map detail and post-processing,
// agent overlays and shadows, model impostors and effects, the mission
// client's district).
#include <string>

#include "App/AppOptions.h"
#include "App/PrApi.h"
#include "Archive/AlertDlg.h"
#include "Archive/Dn.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrTex.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Platform/PlatWindow.h"
#include "Sound/SndMain.h"
#include "Text/Const.h"
#include "Text/ConstChar.h"
#include "Text/ConstTables.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiFrameGraphics.h"
#include "Ui/Pregame/UiState.h"

namespace {

std::u16string EmbeddedText(u32 row) {
    const char* text = ConstTxtEmbGet(row);
    if (!text)
        return u"";
    std::u16string wide(std::char_traits<char>::length(text) + 1, u'\0');
    OsAnsiToWide(wide.data(), text, u32(wide.size()));
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

void Alert(u32 row, u32 style) {
    AlertShowMessage(EmbeddedText(row).c_str(), style);
}

u32 Confirm(u32 row, u32 caption, u32 style) {
    return AlertAskYesNo(EmbeddedText(row).c_str(), EmbeddedText(caption).c_str(), style);
}

// The button's focus art: the texture is held until released.
HGrTexture s_focusArt = nullptr;
void FocusArt(const char16_t* name, u32, float) {
    if (s_focusArt) {
        HandleClose(s_focusArt);
        s_focusArt = nullptr;
    }
    if (name)
        s_focusArt = GrTextureOpenFile(name, 0);
}

void LoadForms(u32 fileId) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(fileId, name);
    FrFormLoadFile(name);
}

void SetSwitch(u32 preference, u32 value) {
    switch (preference) {
    case 54: SndSetEax(value); break;
    case 55: SndSetGlobalFocus(value); break;
    case 56: SndSetHardware3d(value); break;
    default: break;
    }
}

// Face reference i names the archive file holding the glyphs of code range
// i (0: no face). Files the archive lacks are left out, since a range whose
// file cannot be read draws as spaces; a row left with no face draws with
// the built-in font at its own line height.
void RegisterFont(const u32* words, u32 size1, u32 size2, const u32* faces) {
    constexpr u32 kFaces = 13;
    u32 count = 0;
    const ConstUnicodeRange* ranges = ConstUnicodeRanges(&count);
    ASSERT(count == kFaces);
    char16_t names[kFaces][FILE_NAME_CHARS];
    const char16_t* given[kFaces];
    FrFontRange spans[kFaces];
    u32 present = 0, missing = 0, firstMissing = 0;
    for (u32 i = 0; i < kFaces; ++i) {
        given[i] = u"";
        spans[i] = FrFontRange{ranges[i].first, ranges[i].last};
        if (!faces[i])
            continue;
        if (ArchiveHasDefault() && ArchiveCheckFile(nullptr, faces[i], 0)) {
            FileIdToName(faces[i], names[i]);
            given[i] = names[i];
            ++present;
        } else if (!missing++) {
            firstMissing = faces[i];
        }
    }
    if (missing)
        LogPrintfA(2, "Font %u (set %u, step %u): %u glyph range file(s) missing (first 0x%x); %s", words[2],
                   words[0], words[1], missing, firstMissing,
                   present ? "their characters draw as spaces" : "it draws with the built-in font");
    if (!present) {
        FrFontRegister(words[0], words[1], words[2], words[3], size1, size2, 0, nullptr, nullptr);
        return;
    }
    FrFontRegister(words[0], words[1], words[2], words[3], size1, size2, kFaces, given, spans);
}

void Nothing() {}
void NothingU32(u32) {}

const UiNeighbours s_defaults = {
    UiContextsCreate,
    UiContextsDestroy,
    [](u32 backend) { return GrDeviceCreate(backend, 0, nullptr); },
    [](u32 adapter, u32 index, u32* w, u32* h, u32* bits, u32* refresh) {
        return GrDeviceEnumMode(0, adapter, index, w, h, bits, refresh);
    },
    GrDeviceGetSetting,
    GrDeviceSetSetting,
    GrDeviceSelectBank,
    GrDeviceSetTitle,
    GrDeviceValidate,
    GrDeviceSetDefault,
    GrDeviceSetFlags,
    GrDeviceGetWindow,
    [](HGrDevice device) { HandleClose(device); },
    [](u32 window) {
        if (window && !PlatWindowIsMinimized(window))
            PlatWindowShow(window, PLAT_SW_MINIMIZE);
    },
    [](u32 window) {
        if (window)
            PlatWindowShow(window, PLAT_SW_RESTORE);
    },
    Alert,
    Confirm,
    [](u32 id, void (*handler)(EvtCallRecord*, const void*)) { EvtRegisterHandler(id, handler, 0); },
    [](u32 id, void (*handler)(EvtCallRecord*, const void*)) { EvtUnregisterHandler(id, handler); },
    EvtClose,
    PrGetValue,
    PrSetValue,
    PrGetFlag,
    PrGetChoice,
    [](u32 index) { return ParamGetFlag(index); },
    [](HGrDevice device) {
        UiFrameGraphicsInstall(device);
        FrSystemInit(device);
    },
    [] {
        FrSystemShutdown();
        // The broadcast lists outlive their frames until the message part goes.
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        UiFrameGraphicsInstall(nullptr);
    },
    FrSetFontSizeStep,
    FrShowUi,
    FrKeySetBindings,
    FrMsgBroadcast,
    LoadForms,
    RegisterFont,
    FrTextStyleDefine,
    ConstKeyDefaultBindings,
    [](u32 code, u32 audio) { return UiLanguageSelectIfAllowed(code, audio, nullptr); },
    UiLanguageRegisterFiles,
    [](u32 window) { SndSetWindow(reinterpret_cast<void*>(uintptr_t(window))); },
    SndSetVolume,
    [](u32 preset) { SndSetQuality(i32(preset)); },
    SetSwitch,
    [](const char16_t* name, u32 flags) { HandleCloseSafe(SndPlay(name, flags)); },
    [](u32, u32) {},
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    NothingU32,
    Nothing,
    Nothing,
    NothingU32,
    FocusArt,
    ConstSkillGet,
    ConstMissionGet,
    GcGetHomeRegion,
    GcGetCurrentRegion,
    [] { return 0u; },  // no mission client: the first language
    [](u32 level, const char* text) { LogPrintfA(level, "%s", text); },
};

}  // namespace

const UiNeighbours* UiDefaultNeighbours() {
    return &s_defaults;
}
