// The chat log and the chat window drawn on the OpenGL device (headless) at
// 1280 x 1024 from the demo interface data's art and forms and the chat's
// own strings, against the stored pictures in golden/: the full log with
// lines of six channels, a sender's name and a template link; the window
// passive with two fading lines, full on tab 3, and input-only on the
// whisper tab with a name. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Base/rtl/Profile.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmChatTabs.h"
#include "tests/Client/ChatApi/CtTestKit.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmChatLogGlTest {
namespace {

using namespace uigltest;

class ChatLogGl : public GameGlKit {
protected:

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
    void RegisterStrings() override { RegisterStringDir("tests/Ui/Game/chat_strings"); }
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

class ChatWindowGl : public ChatLogGl {
protected:
    void SetUp() override {
        ChatLogGl::SetUp();
        if (!started)
            return;
        s_values[GM_CHAT_VALUE_STATE] = s_values[GM_CHAT_VALUE_TAB] = 0;
        static GmChatNeighbours n;
        n = *GmChatDefaultNeighbours();
        n.send = [](const char16_t*, u32) {};
        n.post = [](u32, const TextWord*) {};
        n.observing = n.developer = n.instanceType = n.unrestricted = [] { return 0u; };
        n.region = [] { return 0; };
        n.selectedAgent = n.target = [] { return 0u; };
        n.getFlag = [](u32) { return 0u; };
        n.setFlag = [](u32, u32) {};
        n.getValue = [](u32 i) { return i < 3 ? s_values[i] : 0u; };
        n.setValue = [](u32 i, u32 v) {
            if (i < 3)
                s_values[i] = v;
        };
        GmChatSetNeighbours(&n);
        // The demo data's forms, read as the program reads the form file.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(96337, name);
        const std::string& bytes = DemoArt()[name];
        ASSERT_FALSE(bytes.empty());
        const std::u16string text = u"\xFEFF" + std::u16string(bytes.begin(), bytes.end());
        const HProfile profile = ProfileCreate();
        ProfileParse(profile, text.data(), u32(text.size()));
        FrFormLoadProfile(profile);
        ProfileClose(profile);
    }
    void TearDown() override {
        if (started) {
            if (chat)
                FrFrameDestroy(chat);
            GmChatSetNeighbours(nullptr);
        }
        ChatLogGl::TearDown();
    }
    // The window as the HUD places it, in the stored state and tab, with
    // two lines in its log.
    void Open(u32 state, u32 tab) {
        s_values[GM_CHAT_VALUE_STATE] = state;
        s_values[GM_CHAT_VALUE_TAB] = tab;
        chat = FrFrameCreate(0, 0, 12, GmChatFrameProc, 0, u"Chat");
        ASSERT_TRUE(chat);
        FrFrameSetRect(chat, {40, 40}, {480, 240});
        const FrHandle log = FrFrameGetChild(chat, GM_CHAT_CHILD_LOG);
        GmChatLogAddLine(log, 3, Literal(u"<a=1>Aldo</a>: <quote>Anyone heading to the lake?"), 0);
        GmChatLogAddLine(log, 11, Literal(u"<a=1>Dara</a>: <quote>Push left, then hold"), 0);
        Settle();
    }
    void Settle() {
        PumpText();
        for (int i = 0; i < 3; ++i) {
            Frame(0.05f);
            PumpText();
        }
    }
    // The caret blinks: the shot is taken without a focus.
    std::vector<u32> Shot() {
        FrFrameSetFocus(0);
        Frame(0.05f);
        return Picture();
    }
    FrHandle Edit(u32 id) { return FrFrameGetChild(chat, id); }

    static inline u32 s_values[3] = {};
    FrHandle chat = 0;
    cttest::Fake fake;
};

TEST_F(ChatWindowGl, PassiveWithTwoFadingLinesMatchesTheStoredPicture) {
    Open(GM_CHAT_PASSIVE, 0);
    ASSERT_EQ(GmChatGetState(chat), u32(GM_CHAT_PASSIVE));
    // The lines grew old and are a second into their fading.
    FrTimerTickAll(GM_CHAT_LINE_SECONDS + 0.1f);
    Frame(1.0f);
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 500u) << "the lines are missing";
    CompareGolden(shot, "chat_passive", "tests/Ui/Game/golden");
}

TEST_F(ChatWindowGl, FullOnTab3MatchesTheStoredPicture) {
    Open(GM_CHAT_FULL, 3);
    ASSERT_EQ(GmChatGetTab(chat), 3u);
    CtlEditSetText(Edit(GM_CHAT_CHILD_MESSAGE), u"on my way");
    Settle();
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the window is missing";
    CompareGolden(shot, "chat_full", "tests/Ui/Game/golden");
}

TEST_F(ChatWindowGl, InputOnlyOnTheWhisperTabMatchesTheStoredPicture) {
    Open(GM_CHAT_PASSIVE, 0);
    FrFrameSend(chat, GM_CHAT_MSG_WHISPER, FrParam(u"Ann (Guild)"), 0);
    ASSERT_EQ(GmChatGetState(chat), u32(GM_CHAT_INPUT));
    ASSERT_EQ(GmChatGetTab(chat), 5u);
    CtlEditSetText(Edit(GM_CHAT_CHILD_MESSAGE), u"see you there");
    Settle();
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the input is missing";
    CompareGolden(shot, "chat_whisper", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmChatLogGlTest
