#pragma once
// The game pictures' screen kit on the headless OpenGL device: art from the
// demo interface data as its builder writes it, decoded by the engine's own
// image readers, and the pictures' own string files (gl_strings.tsv) in a
// fake archive as language row 0, under the running program's file names.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Image/ImgFile.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Game/AtKit.h"
#include "tests/Ui/Pregame/UiDemoArtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace uigltest {

// The HUD's demo models as tools/hudbanner writes them, by file id: the
// completion window's banners and the unlocked item's model.
inline const std::map<u32, std::string>& HudModels() {
    static const std::map<u32, std::string> files = BuilderFiles("tools/hudbanner/build_banners.py");
    return files;
}

// The skill icons' textures through the icon cache: the same demo art.
inline const GmCtlTextureOps* DemoIconOps() {
    static GmCtlTextureOps ops;
    ops = *GmCtlTextureDefaultOps();
    ops.open = [](u32 fileId, u32 flags) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(fileId, name);
        return DemoArtOpen(name, flags);
    };
    return &ops;
}

class GameGlKit : public UiGlScreenKit {
protected:
    static constexpr TextId kLiteral = 20;  // "%str1%"

    GameGlKit() { m_art = DemoArtOpen; }

    // Language row 0 as the running program names it (the compiled tables'
    // text file list), file k of the built string folder `dir` (relative to
    // the build tree) under the table's k-th name: every id the tables
    // reach, profession and attribute names included, can be served.
    void RegisterStringDir(const char* dir) {
        u32 count = 0;
        const char16_t* const* names = ConstTextFiles(0, &count);
        // The row ends after the folder's last file: ids beyond it resolve as
        // missing at once instead of waiting for a file no one serves. A file
        // the folder lacks below that would be waited for: build the folder
        // with build_strings.py --fill.
        u32 used = 0;
        for (u32 file = 0; file < count; ++file) {
            std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/" + dir + "/0/" + std::to_string(file) + ".bin",
                             std::ios::binary);
            if (!in.good())
                continue;
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{FileNameToId(names[file]), 0}] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            used = file + 1;
        }
        TextSetLanguageFiles(0, used, names);
        TextSetLanguage(0);
    }
    void RegisterStrings() override { RegisterStringDir("tests/Ui/Game/gl_strings"); }
    void BeforeContext() override {
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        if (!DemoArt().empty())
            return;
        for (const auto& [id, bytes] : BuilderFiles("tools/uidata/build_uidata.py")) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(id, name);
            DemoArt()[name] = bytes;
        }
    }
    void AfterContext() override {
        HandleCloseSafe(m_archive);
        m_archive = nullptr;
    }
    // The demo interface data's forms, loaded as the program loads them.
    void LoadDemoForms() {
        constexpr u32 kForms = 96337;
        char16_t forms[FILE_NAME_CHARS];
        FileIdToName(kForms, forms);
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kForms, 0}] = DemoArt()[forms];
        FrFormLoadFile(forms);
    }
    // Texts waiting for their strings get them.
    static void PumpText() {
        for (int i = 0; i < 64 && FrTextPendingCount(); ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        EXPECT_EQ(FrTextPendingCount(), 0u) << "texts still waiting";
    }
    // The fake clock: timers, fades and ticks in steps of 1/32 s.
    void Advance(float seconds) {
        const int steps = int(seconds * 32);
        for (int k = 0; k < steps; ++k) {
            FrTimerTickAll(1.0f / 32);
            const FrTickRecord step{1.0f / 32, 1.0f / 32};
            FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&step), 0);
            Frame(1.0f / 32);
        }
    }
    static const TextWord* Literal(const char16_t* text) {
        return TextEncodeIdArgs(kLiteral, {TextArgStr(7, text)});
    }
    static const TextWord* Number(TextId id, u32 value) {
        return TextEncodeIdArgs(id, {TextArgNum(1, value)});
    }

    HArchive m_archive = nullptr;
};

}  // namespace uigltest
