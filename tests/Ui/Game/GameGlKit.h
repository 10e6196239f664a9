#pragma once
// The game pictures' screen kit on the headless OpenGL device: art from the
// demo interface data as its builder writes it, decoded by the engine's own
// image readers, and the pictures' own string files (gl_strings.tsv) in a
// fake archive as language row 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/os/File.h"
#include "Engine/Image/ImgFile.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Game/AtKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace uigltest {

// Art the fixtures open: the demo data's files by name.
inline std::map<std::u16string, std::string>& DemoArt() {
    static std::map<std::u16string, std::string> files;
    return files;
}

// A demo file decoded to a texture; names the demo data lacks open clear.
inline HGrTexture DemoArtOpen(const char16_t* name, u32) {
    const auto it = DemoArt().find(name);
    if (it == DemoArt().end()) {
        const std::vector<u32> clear(32 * 32, 0);
        return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, 0, clear.data());
    }
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format;
    ImgSize size;
    u32 levels = 0;
    if (!GrImageLoad(u32(it->second.size()), it->second.data(), &pixels, &palette, &format, &size, &levels)) {
        ADD_FAILURE() << "a demo picture does not decode";
        return nullptr;
    }
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, size, 1, nullptr);
    GrImageBlt(argb, nullptr, IMG_FMT_ARGB8888, pixels, palette, format, size, 1, 0);
    const HGrTexture texture = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, size.width, size.height, 1, 0, argb[0]);
    GrImageFree(argb);
    GrImageFree(pixels);
    return texture;
}

// The files a demo data builder of tools/ (`tool`, relative to the source
// tree) writes over an empty dependency list, by file id.
inline std::map<u32, std::string> BuilderFiles(const std::string& tool) {
    std::map<u32, std::string> out;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("game_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const char emptyList[4] = {};
    std::ofstream((dir / "abc").string(), std::ios::binary).write(emptyList, sizeof emptyList);
    int status = 0;
    const std::string said = Shell(std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/" + tool + "' '" +
                                       dir.string() + "' abc",
                                   &status);
    EXPECT_EQ(status, 0) << said;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        char* end = nullptr;
        const std::string stem = entry.path().filename().string();
        const unsigned long id = std::strtoul(stem.c_str(), &end, 16);
        if (*end || id >= 0x10000000)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[u32(id)].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return out;
}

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
    static constexpr u32 kFirstStringFile = 0x4C000;
    static constexpr u32 kStringFiles = 68;  // text ids up to 69631
    static constexpr TextId kLiteral = 20;   // "%str1%"

    GameGlKit() { m_art = DemoArtOpen; }

    void RegisterStrings() override {
        const char16_t* names[kStringFiles];
        for (u32 file = 0; file < kStringFiles; ++file) {
            std::string path = TL_TEST_BUILD_DIR;
            path += "/tests/Ui/Game/gl_strings/0/";
            path += std::to_string(file);
            path += ".bin";
            std::ifstream in(path, std::ios::binary);
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstStringFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstStringFile + file, m_stringNames[file]);
            names[file] = m_stringNames[file];
        }
        TextSetLanguageFiles(0, kStringFiles, names);
        TextSetLanguage(0);
    }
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
    // The text cache keeps the names; they outlive every fixture.
    static inline char16_t m_stringNames[kStringFiles][FILE_NAME_CHARS] = {};
};

}  // namespace uigltest
