// The agreement dialog over an agreement file of any bytes (UTF-16 either
// way round, 8-bit, marks or none), laid out at any width, reloaded on a
// language change and answered: nothing may crash, assert or read past
// the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Text/TextCache.h"
#include "Ui/Pregame/UiLogin.h"
#include "Ui/Pregame/UiNotice.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {

// The tables and the file layer are static because they are installed by address once and serve
// all later inputs.
FrGraphicsOps g_graphics;
// The recorder's own capability function, kept here because the lambda that wraps it must convert
// to a plain function pointer and so cannot capture it.
u32 (*g_caps)() = nullptr;
FakeFileLayer g_files;
UiLoginOps g_ops;
// What the textLanguage entry answers. It has to be set before the dialog is created or told of a
// change.
u32 g_language = 0;
HArchive g_archive = nullptr;

u32 ParentProc(const FrMessage* m, FrParam w, FrParam l) {
    return m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH ? 0 : FrFrameDefProc(m, w, l);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char16_t text[] = u"\uFEFFTERMS\n\nBy playing you agree to play fair with everyone.\n";
    // Three control bytes lead, with an explicit length because one of them is zero: 0x40, 0 and 1
    // give width 64 * 3 - 40 = 152, language 0 and one reload. The size less 2 leaves out the
    // terminator.
    seeds->push_back(std::string("\x40\x00\x01", 3) + std::string(reinterpret_cast<const char*>(text), sizeof text - 2));
    // The width byte 8 gives 8 * 3 - 40 = -16, so this seed starts with a negative width.
    seeds->push_back(std::string("\x08\x02\x00", 3) + "\xef\xbb\xbf" + "Ma\xc3\xb1" + "ana habr\xc3\xa1 m\xc3\xa1s");
    seeds->push_back(std::string("\xff\x01\x01", 3) + "\xfe\xff\x00T\x00E\x00R\x00M");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs for the first input only; the root frame, archive and tables then stay for the whole
    // process.
    static bool once = [] {
        frtest::InstallRecorder();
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
        // Installed before the archive is opened, so that the open goes to the fake files.
        FileSetLayer(&g_files);
        g_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(g_archive);
        PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
        TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
        static const std::vector<std::u16string> files(100, u"/no-such-strings-file");
        std::vector<const char16_t*> names;
        for (const std::u16string& f : files)
            names.push_back(f.c_str());
        TextSetLanguageFiles(0, u32(names.size()), names.data());
        g_ops = *UiLoginDefaultOps();
        g_ops.textLanguage = [] { return g_language; };
        g_ops.log = [](u32, const char*) {};
        UiSetLoginOps(&g_ops);
        std::atexit([] {
            // Frames are destroyed while the message system is still up, and it is shut down last.
            if (FrFrameRecord* root = FrRootRecordOrNull())
                FrFrameRecordDestroy(root);
            FrHandleReleaseDeferred();
            FrMsgShutdown();
        });
        return true;
    }();
    (void)once;
    // The three control bytes are read without further checks, so shorter inputs stop here.
    if (size < 3)
        return 0;
    // Ranges from -40 to 725, so negative and very narrow widths occur.
    const float width = float(data[0]) * 3.0f - 40.0f;
    // Goes up to 19, beyond the languages 0 to 10 that are given a file below.
    const u32 language = data[1] % 20;
    const u32 steps = data[2] % 4;
    // The file of every text language holds the bytes; one language has none.
    const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    auto& streams = FakeFileLayer::Archive(FileGetVolume(g_archive))->streams;
    // The archive outlives the input, so the previous input's files must go first.
    streams.clear();
    for (u32 l = 0; l <= 10; ++l)
        if (l != 4)
            streams[{ConstEulaGet(0)->languages[l], 0}] = bytes;
    g_language = language;
    const FrHandle parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    u32 number = 0;
    const FrHandle d = FrFrameCreate(parent, 0, 10, ActDlgEulaProc, reinterpret_cast<FrParam>(&number), nullptr);
    if (d) {
        FrFrameSetRect(d, FrPoint{0, 0}, FrSize{width, 300});
        FrRectRelayoutPass();
    }
    // Validity is tested again before each step, in case the last one ended the dialog. From
    // language 2 the steps go to 3, 6 and 9.
    for (u32 s = 0; s < steps && d && FrFrameIsValid(d); ++s) {
        g_language = (language + 3 * s + 1) % 12;
        FrLanguageRecord change{g_language, 0};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_LANGUAGE, reinterpret_cast<FrParam>(&change), 0);
        // Each step narrows the dialog further: 152 becomes 76, then about 51, then 38.
        FrFrameSetSize(d, FrSize{width / float(s + 2), 300});
        FrRectRelayoutPass();
    }
    // The answer shares its byte with the width: odd accepts, even declines.
    if (d && FrFrameIsValid(d))
        if (const FrHandle b = FrFrameGetChild(d, data[0] & 1 ? ACT_EULA_ACCEPT : ACT_EULA_DECLINE))
            FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
    // Takes the dialog along if the answer has not ended it; the handles put off until later are
    // then released before the next input.
    FrFrameDestroy(parent);
    FrHandleReleaseDeferred();
    return 0;
}
