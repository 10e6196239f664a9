// The map title label, the cinematic letterbox and the completion
// celebration drawn on the OpenGL device (headless) at 1280 x 1024 from the
// demo interface data's art, the demo banner models and the pictures' own
// strings, each against its stored picture in golden/. Skipped where no EGL
// context can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Cinematic/CiScript.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmStage.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmStageGlTest {
namespace {

using namespace uigltest;

ConstMissionRecord g_record{};

const GmStageNeighbours* Scripted() {
    static GmStageNeighbours n;
    n = *GmStageDefaultNeighbours();
    n.mapId = [] { return 100u; };
    n.instanceType = [] { return 0u; };
    n.mapFlag2 = [] { return 0u; };
    n.mapState = [](u32) { return 0u; };
    n.mapRecord = [](u32) -> const ConstMissionRecord* { return &g_record; };
    n.guildHall = [](const char16_t**, const char16_t**) { return 0u; };
    n.mapGuild = [](u32, const char16_t**, const char16_t**) { return 0u; };
    n.requestSkip = [] {};
    n.postChat = [](u32, const TextWord*) {};
    n.partyFlags = [] { return 0u; };
    return &n;
}

// The program's model system, as the engine start installs it.
const ModelOps kModels = {
    ModelApiCreate,
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

class StageGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        g_record = ConstMissionRecord{};
        g_record.name = 30001;
        GmStageSetNeighbours(Scripted());
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrHandleReleaseDeferred();
            GmStageSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }
    // The fake clock: timers and fades in steps of 1/32 s.
    void Advance(float seconds) {
        const int steps = int(seconds * 32);
        for (int k = 0; k < steps; ++k) {
            FrTimerTickAll(1.0f / 32);
            Frame(1.0f / 32);
        }
    }

    FrHandle view = 0;
};

class CompletionGl : public StageGl {
protected:
    void SetUp() override {
        StageGl::SetUp();
        if (!started)
            return;
        for (const auto& [id, bytes] : HudModels())
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{id, 0}] = bytes;
        ModelInstall(&kModels);
    }
    void TearDown() override {
        if (started) {
            if (FrFrameIsValid(window))
                FrFrameDestroy(window);
            FrHandleReleaseDeferred();
            ModelFlushCaches();
            ModelInstall(nullptr);
        }
        StageGl::TearDown();
    }
    FrHandle window = 0;
};

TEST_F(StageGl, MapTitleLabelMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle label = GmLabelShowMapTitle(view);
    ASSERT_TRUE(label);
    PumpText();
    Advance(6.5f);  // both lines in full
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 300u) << "the label is missing";
    CompareGolden(shot, "hud_map_title", "tests/Ui/Game/golden");
}

TEST_F(StageGl, LetterboxWithSubtitleSkipAndCounterMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle fx = FrFrameCreate(view, 0x80, 1, GmCinematicEffectsProc, 0, nullptr);
    ASSERT_TRUE(fx);
    FrFrameSetLayer(fx, 5);
    const u32 payload = 1;
    FrMsgBroadcast(GM_CINE_START, FrParam(&payload), 0);
    std::vector<TextWord> line;
    const TextWord* said = Literal(u"The gates will hold until dawn.");
    line.assign(said, said + TextCodedLen(said) + 1);
    const CiLineEvent subtitle{line.data(), 60000};
    FrMsgBroadcast(GM_CINE_SUBTITLE, FrParam(&subtitle), 0);
    const u32 counts[2] = {1, 4};
    FrMsgBroadcast(GM_CINE_SKIP_COUNT, FrParam(counts), 0);
    PumpText();
    Advance(0.5f);
    // A slate world behind, so that the black bars show.
    const u32 slate = 0xFF405060u;
    GrDeviceClear(device, 3, &slate);
    const std::vector<u32> shot = Draw(0.05f);
    EXPECT_GT(CountOtherThan(shot, 0), 1280u * 400) << "the world is covered";
    EXPECT_LT(CountOtherThan(shot, 0x405060), 1280u * 1024 - 1280u * 400) << "the bars are missing";
    CompareGolden(shot, "hud_letterbox", "tests/Ui/Game/golden");
}

// A level-1 completion on an explorable map: the banner of file 175190 over
// the world, the title near the top and the list of rewards near the bottom.
TEST_F(CompletionGl, BubblesOverTheBannerMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    g_record.mapType = 2;
    window = FrFrameCreate(view, 128, 8, GmQuestCompleteProc, 0, nullptr);
    ASSERT_TRUE(window);
    FrFrameSetLayer(window, 6);
    std::vector<TextWord> title;
    const TextWord* said = Literal(u"The Siege of Harrowmere");
    title.assign(said, said + TextCodedLen(said) + 1);
    const ChCliNotice rewards[] = {{1, 1500, 0, 0}, {2, 250, 0, 0}, {3, 40, 0, 0}};
    const NoticeListEvent event{reinterpret_cast<const char16_t*>(title.data()), 3, rewards, 1};
    FrMsgBroadcast(GM_COMPLETE_FIRST + 2, FrParam(&event), 0);
    ASSERT_TRUE(FrFrameGetChild(window, GM_COMPLETE_TITLE));
    ASSERT_TRUE(FrFrameGetChild(window, GM_COMPLETE_REWARDS));
    PumpText();
    Advance(1.5f);  // the bubbles faded in, the banner half way through
    const u32 slate = 0xFF405060u;
    GrDeviceClear(device, 3, &slate);
    const std::vector<u32> shot = Draw(0.05f);
    EXPECT_NE(shot[size_t(H / 2) * W + W / 2] & 0xFFFFFF, 0x405060u) << "the banner is missing";
    EXPECT_GT(CountOtherThan(shot, 0x405060), 20000u) << "the banner or the bubbles are missing";
    CompareGolden(shot, "hud_completion", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmStageGlTest
