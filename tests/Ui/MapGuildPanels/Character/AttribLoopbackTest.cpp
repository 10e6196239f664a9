// The attribute point list on the character client as the loopback game
// server feeds it (tools/login/game_server.py --script): a raise and a lower
// from the buttons reach the server as 15 and 13, the level changes at once,
// and the server's confirmation keeps what is shown (its change id is free
// again for the lower).
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Login/Gc.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "tests/Client/Char/ChCliFeatureKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

namespace attribloopbacktest {

// The character client's events reach the frames, as in the program.
const ChCliSeamOps& FrameSeam() {
    static const ChCliSeamOps ops = [] {
        ChCliSeamOps o = chclifeaturekit::Seam();
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    return ops;
}

class AttribLoopback : public ctltest::CtlTest {
public:
    std::u16string Level(FrHandle row) {
        Deliver();
        TArray<char16_t> shown;
        CtlTextGetDisplayText(FrFrameGetChild(FrFrameGetChild(row, ATTRIB_ROW_LEVEL), 0), &shown);
        return shown.Count() ? std::u16string(shown.Ptr()) : u"";
    }
};

TEST_F(AttribLoopback, ButtonsSendRaiseAndLowerAndTheConfirmationKeepsTheLevel) {
    std::vector<std::string> got;
    std::vector<std::u16string> levels;
    {
        chclifeaturekit::Scope scope;
        ChCliSeamInstall(&FrameSeam());
        ChCliAttribSetSendOps(nullptr);
        // The scope's text slot is new: its strings again.
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        chartest::RegisterCharacterStrings(m_archive, 0);
        const auto dir = peer::FreshDir("tl_attrib_list_");
        // The raise is confirmed with the server's own values for it.
        std::ofstream(dir / "script.json") << R"({"send": [
 ["AttribCreate", {"agent": 11, "points": 10, "second_points": 0}],
 ["ProfessionSet", {"agent": 11, "primary": 1, "secondary": 2, "flag": 1}],
 ["AttribSetOne", {"agent": 11, "attribute": 1, "rank": 3, "value": 4}]],
 "after": [[1, [["AttribConfirm", {"agent": 11, "change_id": 0}],
                ["AttribSetOne", {"agent": 11, "attribute": 1, "rank": 4, "value": 5}]]]]})";
        const FrHandle list = FrFrameCreate(Parent(), 0x700, 0, AttribListProc, 0, nullptr);
        FrFrameSetRect(list, {0, 0}, {400, 400});
        {
            gamerun::GameRun run(dir, {CharMsgRegister});
            run.Connect();
            EXPECT_TRUE(run.PumpUntil([&] {
                const ChCliAttribEntry* e = ChCliGetAttribute(11, 1);
                return e && e->rank == 3;
            })) << run.Transcript();
            FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, 11, 0);
            const FrHandle row = CtlFrameListGetItem(FrFrameGetChild(list, ATTRIB_LIST_VIEW), 1);
            EXPECT_TRUE(row);
            if (row) {
                levels.push_back(Level(row));
                FrFrameSend(FrFrameGetChild(FrFrameGetChild(row, ATTRIB_ROW_INC), 0), CTL_BTN_MSG_CLICK, 0, 0);
                levels.push_back(Level(row));  // at once
                EXPECT_TRUE(run.PumpUntil([&] { return ChCliAttribFind(11)->pending.Count() == 0; }))
                    << run.Transcript();
                levels.push_back(Level(row));  // confirmed
                FrFrameSend(FrFrameGetChild(FrFrameGetChild(row, ATTRIB_ROW_DEC), 0), CTL_BTN_MSG_CLICK, 0, 0);
                levels.push_back(Level(row));
            }
            FrFrameDestroy(list);
            for (const std::string& line : run.ReceivedAfterLeaving())
                if (line.rfind("Attrib", 0) == 0)
                    got.push_back(line);
        }
        ChCliSeamInstall(nullptr);
    }
    TextRegisterSlot();
    EXPECT_EQ(got, (std::vector<std::string>{"AttribRaise agent=11 change_id=0 attribute=1",
                                             "AttribLower agent=11 change_id=0 attribute=1"}));
    EXPECT_EQ(levels, (std::vector<std::u16string>{u"4", u"5", u"5", u"4"}));
}

}  // namespace attribloopbacktest
