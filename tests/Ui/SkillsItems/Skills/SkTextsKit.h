#pragma once
// The skill texts' demo language strings (skill_strings.tsv) as a language
// row of its own over the control kit, with the scripted skill world.
#include <fstream>
#include <iterator>
#include <string>

#include "Text/TextDecode.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"

namespace skhelp {

class SkTexts : public ctltest::CtlTest {
protected:
    // A row of its own: the kit holds rows 0 and 1.
    static constexpr u32 kRow = 2, kFirstFile = 0x4E000, kFileCount = 72;
    void SetUp() override {
        CtlTest::SetUp();
        skhelp::Install();
        W().realSkills = true;
        const char16_t* names[kFileCount];
        for (u32 file = 0; file < kFileCount; ++file) {
            std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Ui/SkillsItems/Skills/sk_strings/0/" +
                                 std::to_string(file) + ".bin",
                             std::ios::binary);
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstFile + file, m_files[file]);
            names[file] = m_files[file];
        }
        TextSetLanguageFiles(kRow, kFileCount, names);
        TextSetLanguage(kRow);
    }
    void TearDown() override {
        skhelp::Remove();
        CtlTest::TearDown();
    }
    // Texts waiting for their strings get them.
    void DeliverAll() {
        m_layer.ready = true;
        for (int i = 0; i < 200 && FrTextPendingCount(); ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
    }
    std::u16string Decode(const TextWord* coded) { return DecodeNow(coded); }
    // A frame's rectangle in its parent.
    static FrRect Geometry(FrHandle f) {
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }
    char16_t m_files[kFileCount][FILE_NAME_CHARS] = {};
};

}  // namespace skhelp
