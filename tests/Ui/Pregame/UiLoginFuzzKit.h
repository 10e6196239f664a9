#pragma once
// Shared by the fuzz targets of the login frame and its dialogs: the input
// reader, and the frame system set up once on the recording graphics with
// the given login operations.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "Ui/Pregame/UiLogin.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace loginfuzz {

using Reader = FuzzReader;

// Login operations that change nothing and answer "none": a harness sets
// the answers its input varies.
inline UiLoginOps QuietOps() {
    return UiLoginOps{
        [](u32) { return 0u; },
        [](u32, u32) {},
        [](u32) -> const char16_t* { return u"kept@example.com"; },
        [](u32, const char16_t*) {},
        [](u32 slot) -> const char16_t* { return slot == ACT_LOGIN_OPTION_EMAIL ? u"me@example.com" : nullptr; },
        [](u32) { return 0u; },
        [] { return 0u; },
        [] { return 0u; },
        [] { return i32(0); },
        [] { return i32(-1); },
        [](i32* out) -> i32 {
            *out = -1;
            return -1;
        },
        [] { return i32(-1); },
        [](const char16_t*, const char16_t*, const char16_t*, const char16_t*, u32) {},
        [] {},
        [] {},
        [](u32) {},
        [](u32) {},
        [](u32) {},
        [](const char16_t*) {},
        [](const char16_t*) {},
        [](const GcLoginResult* r) { return r->byteValue & 0xFF; },
        [](const GcLoginResult* r) { return r->marker; },
        [](const GcLoginResult* r) -> const void* { return r->extraBytes; },
        [](u32) { return 0u; },
        [] {},
        [] {},
        [](u32) {},
        [] {},
        [](u32) {},
        [](u32, FrParam, FrParam) {},
        [](u32) -> const char16_t* { return nullptr; },
        [](u32) -> FrMsgProc { return nullptr; },
        []() -> FrMsgProc { return nullptr; },
        [](u32, const char*) {},
    };
}

// One input's end: its frame and whatever it left behind go.
inline void Close(FrHandle frame) {
    if (FrFrameIsValid(frame))
        FrFrameDestroy(frame);
    FrHandleReleaseDeferred();
    TextBuffersRecycle();
}

// A payload of the given length, as much of it from the input as is left.
inline const u8* Payload(Reader& r, u32 length, std::vector<u8>* payload) {
    payload->assign(length, 0);
    for (u32 i = 0; i < length && r.More(); ++i)
        (*payload)[i] = u8(r.Byte());
    return payload->data();
}

inline FrGraphicsOps g_graphics;
inline u32 (*g_caps)() = nullptr;
inline FakeFileLayer g_files;

// The recorder, a screen, one font, the root frame, texts that are never
// found, and the login operations; at exit the frames go, then the message
// system with what it holds.
inline void Start(const UiLoginOps* ops) {
    frtest::InstallRecorder();
    // The pointer is the adapter's: no cursor model on the recorder.
    g_graphics = FrGr();
    g_caps = g_graphics.adapterCaps;
    g_graphics.adapterCaps = [] { return (g_caps ? g_caps() : 0u) | FR_GR_CAP_HW_CURSOR; };
    FrGraphicsInstall(&g_graphics);
    FrScreenSetSize(1024, 768);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    FileSetLayer(&g_files);
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Rooted: every text request looks for each pending file again, and a
    // relative name costs a working-folder lookup at each look.
    static const std::vector<std::u16string> files(100, u"/no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    OsUrlSetLanguage(0);
    UiSetLoginOps(ops);
    UiCtlHideUiSetInputHook([](u32, EvtHandler, bool) {});
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

}  // namespace loginfuzz
