// The chat log drawn on the OpenGL device (headless) at 1280 x 1024 in the
// full state from the demo interface data's art and the log's own strings:
// lines of six channels, a sender's name and a template link, against the
// stored picture in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include "Ui/Game/GmChatLog.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmChatLogGlTest {
namespace {

using namespace uigltest;

class ChatLogGl : public GameGlKit {
protected:
    static constexpr u32 kChatStringFiles = 74;  // text ids up to 75775

    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        static GmChatLogNeighbours n;
        n = *GmChatLogDefaultNeighbours();
        n.templateKind = [](const char16_t* code) { return code[0] == u'E' ? 1u : code[0] == u'S' ? 0u : 2u; };
        n.filterMode = [] { return 0u; };
        n.channelHidden = [](u32) { return 0u; };
        n.nextLine = [](u32*, u32*) -> const TextWord* { return nullptr; };
        GmChatLogSetNeighbours(&n);
    }
    void TearDown() override {
        if (started)
            GmChatLogSetNeighbours(nullptr);
        GameGlKit::TearDown();
    }
    void RegisterStrings() override {
        const char16_t* names[kChatStringFiles];
        for (u32 file = 0; file < kChatStringFiles; ++file) {
            std::string path = TL_TEST_BUILD_DIR;
            path += "/tests/Ui/Game/chat_strings/0/";
            path += std::to_string(file);
            path += ".bin";
            std::ifstream in(path, std::ios::binary);
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstStringFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstStringFile + file, s_names[file]);
            names[file] = s_names[file];
        }
        TextSetLanguageFiles(0, kChatStringFiles, names);
        TextSetLanguage(0);
    }
    static inline char16_t s_names[kChatStringFiles][FILE_NAME_CHARS] = {};
};

TEST_F(ChatLogGl, FullLogOfSixChannelsMatchesTheStoredPicture) {
    const FrHandle log = FrFrameCreate(0, 0, 4, GmChatLogProc, 0, nullptr);
    ASSERT_TRUE(log);
    FrFrameSetRect(log, {40, 40}, {520, 260});
    GmChatLogSetInteractive(log, 1);
    struct Line {
        u32 channel;
        const char16_t* text;
    };
    const Line lines[] = {
        {3, u"<a=1>Aldo</a>: <quote>Anyone heading to the lake?"},
        {0, u"<a=1>Bria</a>: <quote>The market opens at dawn."},
        {9, u"<a=1>Cato</a>: <quote>Guild hall, tonight."},
        {11, u"<a=1>Dara</a>: <quote>Push left<p>then hold"},
        {12, u"<a=1>Eli</a>: <quote>Trade: two gems for a bow"},
        {13, u"<quote>Welcome to the demo map."},
        {0, u"<a=1>Fen</a>: <quote>Try [Healer;S1234] or [Plate;E99] <b>bold?</b>"},
    };
    for (const Line& l : lines)
        GmChatLogAddLine(log, l.channel, Literal(l.text), 0);
    PumpText();
    for (int i = 0; i < 3; ++i) {
        Frame(0.05f);
        PumpText();
    }
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the log is missing";
    CompareGolden(shot, "chatlog", "tests/Ui/Game/golden");
    FrFrameDestroy(log);
}

}  // namespace
}  // namespace GmChatLogGlTest
