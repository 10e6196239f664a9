// The attribute point list on the character client as the loopback game
// server feeds it (tools/login/game_server.py --script): a raise and a lower
// from the buttons reach the server as 15 and 13, the level changes at once,
// and the server's confirmation keeps what is shown (its change id is free
// again for the lower). The character sheet's title page on the tracks the
// server sent: checking a title's box asks the server to show it (91),
// unchecking asks for none (92).
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlPage.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "Ui/MapGuildPanels/Character/AttribTitles.h"
#include "Ui/MapGuildPanels/Character/AttribTournament.h"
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

u32 DollStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrFrameDefProc(msg, wparam, lparam);
}
// The sheet's statistics read nothing.
const GmClientHooks kNoStats = {
    [](u32, u32 attribute) { return GmCharAttribute{attribute, 0, 0, 0, 0}; },
    [](u32) { return 0u; },
    [](u32) { return 0; },
    [] { return 0u; },
    [] { return 0u; },
};

TEST_F(AttribLoopback, CheckingATitleAsksTheServerToShowItAndUncheckingToShowNone) {
    std::vector<std::string> got;
    u32 checked[2] = {9, 9};
    bool tip = false;
    {
        chclifeaturekit::Scope scope;
        ChCliSeamInstall(&FrameSeam());
        // The slot table and the titled values come with the progress handlers.
        static const ChCliMsgOps ops = [] {
            ChCliMsgOps o = chclifeaturekit::Ops();
            ChCliProgressApplyOps(&o);
            return o;
        }();
        ChCliMsgSetOps(&ops);
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        chartest::RegisterCharacterStrings(m_archive, 0);
        // The title reading and the requests are the client's; the rest of
        // the sheet reads fixed values.
        AttribSheetReaders readers = *AttribSheetDefaultReaders();
        readers.ownAgent = [] { return 11u; };
        readers.ownName = []() -> const char16_t* { return u"Aria"; };
        readers.primary = readers.secondary = [](u32) { return 0u; };
        readers.progress = [](u32) { return 0u; };
        readers.levelRange = [](u32, u64* start, u64* next) { *start = 0, *next = 100; };
        readers.factionMax = [](u32) { return 0u; };
        readers.mapWorld = [] { return 0u; };
        readers.rankName = [](u32) -> const TextWord* { return nullptr; };
        readers.tournamentHead = []() -> const char16_t* { return nullptr; };
        readers.tournamentEntryProc = AttribTournamentEntryStandIn;
        readers.dollProc = DollStandIn;
        AttribSheetSetReaders(&readers);
        GmClientInstall(&kNoStats);
        const auto dir = peer::FreshDir("tl_attrib_titles_");
        // Title 10 past its first shown rank; rank 2 has a titled value. Its
        // name is a coded string, its tip a broken one.
        std::ofstream(dir / "script.json") << R"({"send": [
 ["TitledValue", {"number": 2, "value_1": 0, "value_2": 20, "code": ""}],
 ["SlotSet", {"slot": 10, "value_1": 0, "value_2": 150, "value_3": 2, "value_4": 100,
              "value_5": 3, "value_6": 300, "value_7": 0, "value_8": 1,
              "code_1": "\u0114\u0107Way\u0001", "code_2": "\u0105\u010A"}]]})";
        {
            gamerun::GameRun run(dir, {CharMsgRegister});
            run.Connect();
            EXPECT_TRUE(run.PumpUntil([&] {
                const ChCliSlotEntry* e = ChCliGetSlotEntry(10);
                return e && e->words[1] == 150 && ChCliGetTitledEntry(2);
            })) << run.Transcript();
            const FrHandle window = FrFrameCreate(Parent(), 0, 25, AttribFrameProc, 0, u"Attributes");
            FrFrameSetRect(window, {0, 0}, {400, 500});
            const FrHandle pages = FrFrameGetChild(window, ATTRIB_CHILD_PAGES);
            const FrHandle page = pages ? CtlPageGetPage(pages, ATTRIB_PAGE_TITLES) : 0;
            const FrHandle list = page ? FrFrameGetChild(page, ATTRIB_TITLES_VIEW) : 0;
            const FrHandle entry = list ? CtlFrameListGetItem(list, 10) : 0;
            const FrHandle box = entry ? FrFrameGetChild(entry, ATTRIB_ENTRY_BOX) : 0;
            EXPECT_TRUE(box) << "no entry for the server's title";
            if (box) {
                for (u32& state : checked) {
                    FrFrameSend(box, CTL_BTN_MSG_CLICK, 0, 0);
                    FrFrameSend(box, CTL_BTN_MSG_GET_CHECKED, 0, FrParam(&state));
                }
            }
            // The broken tip and the nameless next rank leave the title's own name.
            const TextWord* shown = AttribTitleTip(10);
            const TextWord* name = TextEncodeId(ConstTitleGet(10)->name);
            tip = TextCodedLen(shown) == TextCodedLen(name) && std::equal(shown, shown + TextCodedLen(shown), name);
            FrFrameDestroy(window);
            for (const std::string& line : run.ReceivedAfterLeaving())
                if (line.rfind("Title", 0) == 0)
                    got.push_back(line);
        }
        AttribSheetSetReaders(nullptr);
        GmClientInstall(nullptr);
        ChCliSeamInstall(nullptr);
    }
    TextRegisterSlot();
    EXPECT_EQ(checked[0], 1u);
    EXPECT_EQ(checked[1], 0u);
    EXPECT_TRUE(tip);
    EXPECT_EQ(got, (std::vector<std::string>{"TitleChoose value=10", "TitleRequest"}));
}

}  // namespace attribloopbacktest
