// The HUD's queued notices drawn on the OpenGL device (headless) at 1280 x
// 1024 from the demo interface data's art and the pictures' own strings,
// each in a real frame queue as the game view holds them: a blurb of a
// heading and two lines, a hint with its picture on the left, and an unlock
// notice of each kind, each against its stored picture in golden/. Skipped
// where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the pictures
// anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmHudGlTest {
namespace {

using namespace uigltest;

constexpr u32 kHintPicture = 190000;  // the demo data's hint picture
constexpr u32 kSkill = 5, kSkillIcon = 0x10005, kMap = 7, kHero = 3;
constexpr u32 kItemModel = 229700;  // the demo's unlocked item

std::vector<std::pair<std::vector<TextWord>, u32>> g_lines;  // the character client's stored lines

const GmHudNeighbours* Scripted() {
    static GmHudNeighbours n;
    n = *GmHudDefaultNeighbours();
    n.nextBlurbLine = [](u32* cursor, const char16_t** text, u32* flags) -> u32 {
        if (*cursor >= g_lines.size())
            return 0;
        const auto& l = g_lines[(*cursor)++];
        *text = reinterpret_cast<const char16_t*>(l.first.data());
        *flags = l.second;
        return 1;
    };
    n.playUiSound = [](u32) {};
    n.postChat = [](u32, const TextWord*) {};
    n.skillbarSkill = [](u32) { return kSkill; };
    // The skill's line as the stored picture shows it: the demo skill's
    // type has no name, so its description stands there.
    n.skillTypeText = [](u32 skill) { return TextEncodeId(ConstSkillGet(skill)->description); };
    return &n;
}


class HudNoticesGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        g_lines.clear();
        GmHudSetNeighbours(Scripted());
        GmCtlTextureSetOps(DemoIconOps());
        UiMissionImageSetRequester([](u32, const u32*, u32) {});
        UiFrameQueueSetSequence(0);
        // The skill icon looks for its file in the archive before it shows.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kSkillIcon, name);
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kSkillIcon, 0}] = DemoArt()[name];
        // The unlocked item's picture is its model's interface picture.
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kItemModel, 0}] = HudModels().at(kItemModel);
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            GmHudSetNeighbours(nullptr);
            GmCtlTextureSetOps(nullptr);
            UiMissionImageSetRequester(nullptr);
        }
        GameGlKit::TearDown();
    }
    // A queue of the view over the rectangle, as the view's form places one.
    FrHandle Queue(FrPoint at, FrSize size) {
        const FrHandle q = FrFrameCreate(view, 0, next++, UiFrameQueueProc, 1, nullptr);
        FrFrameSetRect(q, at, size);
        return q;
    }
    static FrHandle Add(FrHandle queue, FrMsgProc proc, const void* param) {
        const UiPlacementChild c{0, 0, proc, FrParam(param)};
        return FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&c), 0);
    }
    std::vector<u32> Shot() {
        PumpText();
        Advance(1.5f);  // faded in
        PumpText();
        return Picture();
    }
    static std::vector<TextWord> Words(const char16_t* text) {
        const TextWord* coded = Literal(text);
        return std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1);
    }

    FrHandle view = 0;
    u32 next = 93;
};

TEST_F(HudNoticesGl, BlurbOfAHeadingAndTwoLinesMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle queue = Queue({440, 560}, {400, 300});
    const FrHandle blurb = Add(queue, GmBlurbProc, nullptr);
    ASSERT_TRUE(blurb);
    const std::vector<TextWord> lines[3] = {Words(u"Festival of the Lanterns"),
                                            Words(u"Lanterns are sold in every town."),
                                            Words(u"Bring three to the keeper for a gift.")};
    const u32 flags[3] = {GM_BLURB_LINE_HEADING | GM_BLURB_LINE_NEW_NOTICE, 0, 0};
    for (u32 k = 0; k < 3; ++k) {
        const GmBlurbLine line{reinterpret_cast<const char16_t*>(lines[k].data()), flags[k]};
        FrMsgBroadcast(GM_BLURB_EVENT_LINE, FrParam(&line), 0);
    }
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameIsValid(blurb));
    EXPECT_GT(CountOtherThan(shot, 0), 4000u) << "the blurb is missing";
    CompareGolden(shot, "hud_blurb", "tests/Ui/Game/golden");
}

TEST_F(HudNoticesGl, HintWithItsPictureOnTheLeftMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle queue = Queue({100, 500}, {500, 300});
    const std::vector<TextWord> text = Words(u"Click an enemy with the left mouse button to attack it.");
    const GmHintRecord record{12, text.data(), kHintPicture, 0, 0};
    const FrHandle hint = Add(queue, GmHintProc, &record);
    ASSERT_TRUE(hint);
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameGetChild(hint, GM_HINT_IMAGE));
    EXPECT_GT(CountOtherThan(shot, 0), 8000u) << "the hint is missing";
    CompareGolden(shot, "hud_hint", "tests/Ui/Game/golden");
}

// The queues show one notice at a time: a picture of each kind.
TEST_F(HudNoticesGl, UnlockNoticeOfEachKindMatchesItsStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const GmUnlockWords hero{kHero, 0, 0, 0}, map{kMap, 0, 0, 0}, skill{kSkill, 0, 0, 0};
    const std::vector<TextWord> name = Words(u"Lantern of the Deep");
    const std::vector<TextWord> description = Words(u"A lamp that never goes out, not even under water.");
    const GmUnlockItem item{1, name.data(), description.data(), kItemModel};
    const struct {
        GmUnlockParam param;
        const char* golden;
    } kCases[] = {
        {{GM_UNLOCK_HERO, &hero}, "hud_unlock_hero"},
        {{GM_UNLOCK_ITEM, &item}, "hud_unlock_item"},
        {{GM_UNLOCK_MAP, &map}, "hud_unlock_map"},
        {{GM_UNLOCK_SKILL, &skill}, "hud_unlock_skill"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.golden);
        const FrHandle queue = Queue({360, 500}, {560, 300});
        const FrHandle notice = Add(queue, GmUnlockBlurbProc, &c.param);
        ASSERT_TRUE(notice);
        const std::vector<u32> shot = Shot();
        EXPECT_TRUE(FrFrameIsValid(notice));
        EXPECT_GT(CountOtherThan(shot, 0), 6000u) << "the notice is missing";
        CompareGolden(shot, c.golden, "tests/Ui/Game/golden");
        FrFrameDestroy(queue);
        FrContentTick(0);
    }
}

}  // namespace
}  // namespace GmHudGlTest
