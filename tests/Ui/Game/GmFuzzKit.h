#pragma once
// What every game-view fuzz target starts from: the frame system on the
// recording graphics with one font, an empty archive, texts that are looked
// for and never found, preferences whose timers do nothing, and a parent
// frame filling the screen that the harness's frames hang under.
#include <cstdlib>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace gmfuzz {

inline void StartFrames(FakeFileLayer* files, u32 stringFiles) {
    frtest::InstallRecorder();
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, [](const FrMessage* m, FrParam w, FrParam l) {
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FileSetLayer(files);
    ArchiveSetDefault(ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr));
    TextRegisterSlot();
    RandRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static std::vector<std::u16string> names16;
    // Rooted: every text request looks for each pending file again, and a
    // relative name costs a working-folder lookup at each look.
    names16.assign(stringFiles, u"/no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : names16)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    OsUrlSetLanguage(0);  // the help guide's links
}

inline void StartPrefs() {
    static PrNeighbours pr = *PrDefaultNeighbours();
    pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrLoad();
}

// Attach and detach stop here: the parent stands for a view that is never shown.
inline FrHandle MakeParent() {
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    FrFrameSetRect(parent, {0, 0}, {1280, 1024});
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
    return parent;
}

}  // namespace gmfuzz
