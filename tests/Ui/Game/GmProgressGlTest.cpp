// The progress bars, the mission status panel and the match introduction
// drawn on the OpenGL device (headless) at 1280 x 1024 from the demo
// interface data's art and the pictures' own strings, each against its
// stored picture in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmProgress.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmProgressGlTest {
namespace {

using namespace uigltest;

using Words = std::vector<TextWord>;
// Copies a coded text with its closing zero, hence the + 1, so that the words stay valid for as
// long as the copy does, whatever happens to the storage the encoder returned.
Words Kept(const TextWord* coded) {
    return Words(coded, coded + TextCodedLen(coded) + 1);
}

// The records point into the words held in texts, so an entry there must not be replaced while its
// record is in use. Adding further entries is harmless, since a std::map does not move the ones it
// has.
struct World {
    std::map<u32, MsCliProgress> records;
    std::map<u32, Words> texts;
    std::map<u32, u32> flags;
    u32 clockMs = 0;
    Words name;
};
World w;

// Starts from the default table and replaces only what the picture depends on, so the values drawn
// are the same in every run. The table is static because its address is handed out.
const GmProgressNeighbours* Progress() {
    static GmProgressNeighbours n;
    n = *GmProgressDefaultNeighbours();
    // Copies the record, but not its texts: the copy's pointers still lead into w.texts.
    n.missionProgress = [](u32 index, MsCliProgress* out) -> u32 {
        const auto it = w.records.find(index);
        if (it == w.records.end())
            return 0;
        *out = it->second;
        return 1;
    };
    n.mapId = [] { return 100u; };
    n.counter = [](u32 i) { return i == 0 ? 5400u : i == 9 ? 3u : 0u; };
    n.prefFlag = [](u32 i) { return w.flags[i]; };
    n.setPrefFlag = [](u32 i, u32 v) { w.flags[i] = v; };
    return &n;
}

u32 TeamIndex(u32 key) {
    return key;
}

// The picture holds the panel's lines; the score tray (empty, yet asking
// for its room) has a picture of its own.
u32 NoScoreTray(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // A measure without a record goes on to the default procedure, since there is nothing to write
    // the size to.
    if (msg->id == FR_MSG_MEASURE && wparam) {
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{0, 0};
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

const GmMissionNeighbours* Mission() {
    static GmMissionNeighbours n;
    n = *GmMissionDefaultNeighbours();
    n.scoreBox = NoScoreTray;
    n.partyFlag6 = [] { return 0u; };
    n.partyFlag7 = [] { return 0u; };
    n.partyStateOn = [] { return 0u; };
    n.firstPartyPlayer = [](u32* p) -> u32 {
        *p = 1;
        return 1;
    };
    n.playerName = [](u32) -> const TextWord* { return w.name.data(); };
    n.cancelEntry = [] {};
    n.clockMs = [](u32* ms) -> u32 {
        *ms = w.clockMs;
        return 1;
    };
    // A type other than 0 keeps button 1 off the clock line, as does the party state of 0 above.
    n.instanceType = [] { return 1u; };
    n.mapField12 = [] { return 3u; };
    n.teamKeys = [](TArray<u32>* out) {
        for (u32 k : {1u, 2u, 3u, 4u})
            out->Push(k);
    };
    // *team is written even for an unknown key; only the return value says whether it may be used.
    n.findTeam = [](u32 key, u32* team) -> u32 {
        *team = TeamIndex(key);
        return key >= 1 && key <= 4 ? 1 : 0;
    };
    n.teamName = [](u32 t) {
        // The teams are numbered from 1 to 4, so the empty first entry is not drawn; the remainder
        // keeps any other number inside the table.
        static const char16_t* const names[5] = {u"", u"Iron Wolves", u"Dawn Keepers", u"Salt Guard", u"Red Hollow"};
        return TextEncodeIdArgs(20, {TextArgStr(7, names[t % 5])});
    };
    n.teamKind = [](u32 t) { return t - 1; };
    // Ranks are 3, 6, 9 and, for team 4, none; ratings are 1237, 0, 1311 and 1348. The picture so
    // holds an unranked team and one without a rating beside two with both.
    n.teamRank = [](u32 t) { return t == 4 ? 0u : t * 3; };
    n.teamRating = [](u32 t) { return t == 2 ? 0u : 1200 + 37 * t; };
    n.teamValue = [](u32 t) { return t; };
    n.teamEmblem = [](u32) -> const u32* { return nullptr; };
    return &n;
}

class HudGl : public GameGlKit {
protected:
    // Returning here does not skip the test itself, so started stays false and each test checks it
    // again before it touches a frame.
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        w = World{};
        GmProgressSetNeighbours(Progress());
        GmMissionSetNeighbours(Mission());
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    // The view goes first and takes the frames below it along while the fakes are still set. The
    // base, which SetUp started first, is closed last.
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrHandleReleaseDeferred();
            GmProgressSetNeighbours(nullptr);
            GmMissionSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }
    // Texts use two slots for each record, index * 2 for the title and the next one for the tip,
    // so record 1 has slots 2 and 3. They are stored before the record takes their addresses.
    // Without a tip text2 stays null.
    static void Record(u32 index, const char16_t* title, const char16_t* tip, float fill, i32 arrows, u32 fillColour,
                       u32 frameColour) {
        w.texts[index * 2] = Kept(Literal(title));
        if (tip)
            w.texts[index * 2 + 1] = Kept(Literal(tip));
        MsCliProgress& p = w.records[index];
        p = MsCliProgress{};
        p.index = index;
        p.text1 = reinterpret_cast<const char16_t*>(w.texts[index * 2].data());
        p.text2 = tip ? reinterpret_cast<const char16_t*>(w.texts[index * 2 + 1].data()) : nullptr;
        p.fill = fill;
        p.value = arrows;
        p.pair0 = fillColour;
        p.pair1 = frameColour;
    }

    FrHandle view = 0;
};

TEST_F(HudGl, ProgressBarsMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    Record(0, u"Shrines held", nullptr, 0.6f, 0, 0xFF3FA0FF, 0xFFD0B070);
    Record(1, u"Supplies delivered", u"Carts that reached the keep", 0.3f, 1, 0xFF60D060, 0xFFD0B070);
    w.flags[GM_LEVEL_REMINDER_FLAG] = 1;
    const FrHandle missions = FrFrameCreate(view, 0, 83, GmMissionProgressProc, 0, nullptr);
    FrFrameSetRect(missions, {60, 60}, {360, 140});
    // The event carries only a pointer to the index, so the records must be in w before this; the
    // details are fetched through missionProgress.
    for (u32 index : {0u, 1u})
        FrMsgBroadcast(MSCLI_EVENT_PROGRESS_ADDED, FrParam(&index), 0);
    const FrHandle level = FrFrameCreate(view, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(level, {440, 300}, {400, 16});
    PumpText();
    Advance(0.5f);
    // The pointer rests on the second item until its tooltip opens.
    FrRectRelayoutPass();
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(FrFrameGetChild(missions, 1), &at, &size, nullptr, nullptr);
    // The mouse position is a fraction of the 1280 x 1024 screen. The item's place is relative to
    // its parent, so the 60 by which missions is set in is added, and half the size leads to the
    // item's middle.
    FrMouseEvent e{5, 0, (60 + at.x + size.width / 2) / 1280.0f, (60 + at.y + size.height / 2) / 1024.0f, 0, 0};
    FrOnMouseMove(&e);
    Advance(1.5f);
    PumpText();
    Advance(0.5f);
    ASSERT_TRUE(FrGetTipWindow()) << "the tooltip did not open";
    const std::vector<u32> shot = Picture();
    // A nearly empty picture fails here even when the stored picture is being written anew and
    // there is nothing to compare with.
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the bars are missing";
    CompareGolden(shot, "progress", "tests/Ui/Game/golden");
}

TEST_F(HudGl, MissionStatusPanelMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    w.name = Kept(Literal(u"Ayla"));
    // 754 seconds, or 12 minutes and 34 seconds. The fake clock stands still, so the time drawn
    // does not depend on how far the test advances.
    w.clockMs = 754000;
    const FrHandle panel = FrFrameCreate(view, 0x300, 0, GmMissionStatusProc, 0, nullptr);
    FrFrameSetRect(panel, {340, 700}, {600, 300});
    const Words text = Kept(Literal(u"Your party enters the arena in"));
    // 45 seconds stay above the 30 at which the party button starts to blink, so the picture does
    // not depend on the phase of the blinking.
    const PyCliNoticeEvent countdown{reinterpret_cast<const char16_t*>(text.data()), 1, 45};
    FrMsgBroadcast(GM_STATUS_EVENT_COUNTDOWN, FrParam(&countdown), 0);
    const Words clockText = Kept(Literal(u"Time left"));
    const MsCliClockEvent clock{1, 0, reinterpret_cast<const char16_t*>(clockText.data())};
    FrMsgBroadcast(GM_STATUS_EVENT_CLOCK, FrParam(&clock), 0);
    PumpText();
    Advance(0.5f);
    PumpText();
    Advance(0.1f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the lines are missing";
    CompareGolden(shot, "mission_status", "tests/Ui/Game/golden");
}

TEST_F(HudGl, MatchIntroductionMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle overlay = FrFrameCreate(view, 0xA0, 0, GmMatchProc, 0, nullptr);
    ASSERT_TRUE(overlay);
    PumpText();
    Advance(4.0f);  // every panel in full
    PumpText();
    Advance(0.1f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 20000u) << "the panels are missing";
    CompareGolden(shot, "match_intro", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace GmProgressGlTest
