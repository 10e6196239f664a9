// The feat board on the mission client as the loopback game server feeds it
// (tools/login/game_server.py --script): the board's page request reaches the
// server as message 144, the details the server answers with fill the
// page's rows, and within a minute of the answer the page shows again
// without a request.
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/MapGuildPanels/Character/FeatBoard.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Client/Mission/MissionTestKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

namespace featloopbacktest {

class FeatLoopback : public ctltest::CtlTest {};

TEST_F(FeatLoopback, ThePageRequestReachesTheServerAndItsAnswerFillsTheRows) {
    std::vector<std::string> got;
    u32 rows = 0;
    bool tipOnFirst = false, tipOnSecond = true, rowsAgain = false;
    {
        missiontest::World world;
        missiontest::Neighbours calls;
        // The world's text slot is new: its strings again.
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        chartest::RegisterCharacterStrings(m_archive, 0);
        const auto dir = peer::FreshDir("tl_feats_");
        // After the request: two details of feat 4, page 0, then the answer.
        std::ofstream(dir / "script.json") << R"({"send": [], "after": [[1, [
 ["FeatDetail", {"feat": 4, "a": 1, "b": 0, "c": 0, "d": 1200, "text": "Swift", "names": [{"name": "Ann"}, {"name": "Bo"}]}],
 ["FeatDetail", {"feat": 4, "a": 0, "b": 0, "c": 1, "d": 900, "text": "Slow", "names": [{"name": "Cyd"}]}],
 ["FeatAnswered", {"feat": 4, "value": 0}]]]]})";
        const FrHandle board = FrFrameCreate(Parent(), 0x20, 29, FeatBoardProc, 0, u"FeatBoard");
        FrFrameSetRect(board, {100, 100}, {400, 500});
        gamerun::GameRun run(dir, {MsCliMsgRegister});
        run.Connect();
        const u32 offer[2] = {0, 4};
        FrFrameSend(board, FEAT_EVENT_OFFER, FrParam(offer), 0);
        const FrHandle view = CtlPageGetPage(FrFrameGetChild(board, FEAT_BOARD_PAGES), 0);
        const FrHandle page = view ? CtlViewGetContent(view) : 0;
        ASSERT_TRUE(page);
        const FrHandle list = FrFrameGetChild(page, FEAT_PAGE_LIST);
        EXPECT_TRUE(run.PumpUntil([&] { return CtlFrameListGetItem(list, 1) != 0; })) << run.Transcript();
        for (u32 i = 0; i < 4; ++i)
            rows += CtlFrameListGetItem(list, i) ? 1 : 0;
        tipOnFirst = FrFrameHasTip(CtlFrameListGetItem(list, 0)) != 0;
        tipOnSecond = FrFrameHasTip(CtlFrameListGetItem(list, 1)) != 0;
        // Another page is asked for; back on the first within a minute of its
        // answer the kept list shows without a request; from a minute on the
        // 30-second refresh asks again. The test keeps the time from here.
        const MsCliFeat* kept = world.Mission()->feats.Head();
        EXPECT_TRUE(kept);
        static u32 s_ms;
        s_ms = kept ? kept->answeredTime + 1000 : 0;
        TimeSetSources([] { return s_ms; }, nullptr);
        const FrHandle pages = FrFrameGetChild(board, FEAT_BOARD_PAGES);
        for (const u32 shown : {1u, 0u}) {
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, shown, 0);
            const FrNotifyRecord n{pages, FEAT_BOARD_PAGES, CTL_PAGE_SELECTED, shown, 0, 0};
            FrMsgSendTop(FrHandleToRecord(board), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
        }
        rowsAgain = CtlFrameListGetItem(list, 1) != 0;
        s_ms += 59000;
        FrTimerTickAll(FEAT_REFRESH_SECONDS);
        TimeSetSources(nullptr, nullptr);
        FrFrameDestroy(board);
        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("Feat", 0) == 0)
                got.push_back(line);
    }
    // The mission kit's world takes the text slot's registration with it; the
    // fixture's own context still holds a text context to free.
    TextRegisterSlot();
    EXPECT_EQ(got, (std::vector<std::string>{"FeatRequest feat=4 value=0", "FeatRequest feat=4 value=1",
                                             "FeatRequest feat=4 value=0"}));
    EXPECT_TRUE(rowsAgain);
    EXPECT_EQ(rows, 2u);
    EXPECT_TRUE(tipOnFirst);
    EXPECT_FALSE(tipOnSecond);
}

}  // namespace featloopbacktest
