// Party rosters drawn on the OpenGL device (headless) at 1280 x 1024 from the
// demo interface data: the minion window (two minions under the first header
// and a summoned agent under the second, in the skinned window), and the
// observer's party window with two team buttons and emblems beside the
// observed-parties display with two rosters. Against their stored pictures in
// golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Text/ConstItem.h"
#include "Client/Char/ChCliObserver.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtMinionRoster.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "Ui/PartyAgents/Party/PtObserveButton.h"
#include "Ui/PartyAgents/Party/PtObservedParties.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtMinionGlTest {
namespace {

using namespace uigltest;

// Draws the party windows from fixed data and compares the result with stored pictures. SetUp
// fills these lists and installs callback tables that serve them as party 0, while other parties
// get two fixed players. Each test then creates its windows under one full-size view, lets text
// and layout settle in two rounds and takes the picture. The tables must be installed before the
// windows are created and stay in place until the windows are destroyed.
std::vector<PyCliPlayerEntry> g_players;
std::vector<PyCliHeroEntry> g_heroes;
std::vector<PyCliHenchmanEntry> g_henchmen;
std::vector<HeroData> g_pool;
// Owns the coded texts behind the pointers that Named returns. A map does not move its values when
// it grows, so earlier pointers stay valid as names are added.
std::map<u32, std::vector<TextWord>> g_names;

// The first text stored under a number wins; later calls return it whatever name they pass. The
// numbers must therefore not collide: 1 is the action key, 901 and 902 are teams, 1000 and 1001
// are profession texts, and the rest are agents.
const TextWord* Named(u32 agent, const char16_t* name) {
    std::vector<TextWord>& kept = g_names[agent];
    if (kept.empty()) {
        const TextWord* w = TextEncodeIdArgs(20, {TextArgStr(7, name)});
        // One word past the coded length is copied as well, so the kept text retains its
        // terminator.
        kept.assign(w, w + TextCodedLen(w) + 1);
    }
    return kept.data();
}

const TextWord* AgentName(u32 agent) {
    switch (agent) {
    case 201: return Named(agent, u"Bone Fiend");
    case 202: return Named(agent, u"Shambling Horror");
    case 203: return Named(agent, u"Spirit of Pain");
    default: return Named(agent, u"Someone");
    }
}

class RostersGl : public GameGlKit {
protected:
    // Returns early without a GL context and leaves view at 0; the tests check the same flag and
    // skip.
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        // One player, two heroes and one henchman make the 4 that memberCount and partySize
        // report. Change those numbers together with these lists.
        g_players = {{3, 0, 1}};
        g_heroes = {{41, 3, 5, 0, 0, 0}, {42, 3, 6, 0, 0, 0}};
        g_henchmen = {{60, {}, 0, 0}};
        g_pool = {HeroData{}};
        g_pool[0].hero = 7;
        g_pool[0].primary = 2;
        g_pool[0].level = 20;
        // Static, like the tables below, because the setters get an address that is used long
        // after SetUp ends. Each copy starts from the defaults and replaces selected entries.
        static GmAgentNeighbours agents;
        agents = *GmAgentDefaultNeighbours();
        agents.viewKind = [](AgentId) { return 219u; };
        agents.live = [](AgentId) { return true; };
        agents.isCharacter = [](AgentId) { return true; };
        agents.stateFlags = [](AgentId) { return 0u; };
        // The fill varies with the agent so that the rows differ in the picture: for a nonzero
        // which, agents 201, 202 and 203 get 0.8, 0.7 and 0.6.
        agents.bar = [](AgentId a, u32 which) {
            return AvCharBarReadout{which ? 0.8f - 0.1f * float(a % 3) : 0.6f, 0, 1, 0, which ? 480u : 30u};
        };
        // Yields 1 to 6 without a second profession; agents 201, 202 and 203 get 4, 5 and 6.
        agents.professions = [](AgentId a, u32* p, u32* s) {
            *p = 1 + a % 6;
            *s = 0;
        };
        agents.level = [](AgentId) { return 20u; };
        agents.colourByte = [](AgentId) { return 0u; };
        agents.marker = [](AgentId) { return 0u; };
        agents.nameColour = [](AgentId) { return 0xFFF0F0F0u; };
        agents.allegiance = [](AgentId) { return 1u; };
        agents.createWord = [](AgentId) { return 0u; };
        agents.selected = [] { return AgentId(0); };
        agents.target = [] { return AgentId(0); };
        agents.select = [](AgentId) {};
        // Player numbers and agent numbers are 100 apart throughout, so own player 3 is agent 103
        // in all three tables.
        agents.playerAgent = [](u32 player) { return AgentId(player + 100); };
        agents.playerName = [](u32 player) { return AgentName(player + 100); };
        agents.agentName = [](AgentId a) { return AgentName(a); };
        agents.announce = [](u32, AgentId) {};
        agents.modifierDown = [] { return false; };
        agents.instanceType = [] { return 0u; };
        agents.observing = [] { return 0u; };
        agents.mapFlags = [] { return 0u; };
        agents.ownPlayer = [] { return 3u; };
        agents.inOwnParty = [](u32) { return true; };
        agents.readyFlag = [](u32) { return 0u; };
        GmAgentSetNeighbours(&agents);
        static PtPartyOps ops;
        ops = *PtPartyDefaultOps();
        ops.ownPlayer = [] { return 3u; };
        ops.ownAgent = [] { return 103u; };
        ops.isLeader = [] { return 1u; };
        ops.entryPending = [] { return 0u; };
        ops.partyMode = [] { return 0u; };
        ops.memberCount = [] { return 4u; };
        ops.ownReady = [] { return 1u; };
        ops.assistRecord = []() -> const PyCliPlayerEntry* { return nullptr; };
        ops.actionKey = [](u32) { return Named(1, u"F"); };
        PtPartySetOps(&ops);
        static PtEntryOps entry;
        entry = *PtEntryDefaultOps();
        entry.instanceType = [] { return 0u; };
        entry.observing = [] { return 0u; };
        entry.mapFlags = [] { return 0u; };
        // Here and in the entries below, party 0 is served from the lists above, and any other
        // party has no heroes, henchmen or minions.
        entry.heroCount = [](u32 party) { return party ? 0u : u32(g_heroes.size()); };
        entry.hero = [](u32 party, u32 i) -> const PyCliHeroEntry* {
            return !party && i < g_heroes.size() ? &g_heroes[i] : nullptr;
        };
        entry.playerCount = [](u32 party) { return party ? 2u : u32(g_players.size()); };
        // The two players of other parties are static because their address is handed out. An
        // index past the end gives null.
        entry.player = [](u32 party, u32 i) -> const PyCliPlayerEntry* {
            static const PyCliPlayerEntry other[2] = {{4, 0, 1}, {5, 0, 1}};
            return party ? (i < 2 ? &other[i] : nullptr) : i < g_players.size() ? &g_players[i] : nullptr;
        };
        entry.henchmanCount = [](u32 party) { return party ? 0u : u32(g_henchmen.size()); };
        entry.henchman = [](u32 party, u32 i) -> const PyCliHenchmanEntry* {
            return !party && i < g_henchmen.size() ? &g_henchmen[i] : nullptr;
        };
        // The cursor belongs to the caller: the first call returns entry 0 and moves the cursor to
        // 1, the second finds the end and returns null.
        entry.heroDataNext = [](u32* cursor) -> const HeroData* {
            return *cursor < g_pool.size() ? &g_pool[(*cursor)++] : nullptr;
        };
        entry.heroAgentCount = [] { return 2u; };
        entry.heroSlots = [] { return 7u; };
        entry.partySize = [](u32 party) { return party ? 2u : 4u; };
        entry.maxPartySize = [] { return 8u; };
        entry.playerAgent = [](u32 player) { return player + 100; };
        // Reverses playerAgent, so 103 gives 3; numbers up to 100, such as 41, count as no player.
        entry.agentPlayer = [](u32 agent) { return agent > 100 ? agent - 100 : 0u; };
        entry.playerName = [](u32 player) { return AgentName(player + 100); };
        entry.agentName = [](u32 agent) { return AgentName(agent); };
        // Two shared texts chosen by parity: agent 103 shows "Mo20" and agent 202 shows "W20".
        entry.professions = [](u32 agent) { return Named(1000 + agent % 2, agent % 2 ? u"Mo20" : u"W20"); };
        entry.minionCount = [](u32 party) { return party ? 0u : 3u; };
        entry.minion = [](u32 party, u32 i) -> const u32* {
            static const u32 minions[3] = {201, 202, 203};
            return !party && i < 3 ? &minions[i] : nullptr;
        };
        // The flags decide the list in the minion window: 201 and 202 carry 0x100 and go under the
        // first header, 203 carries 0x4000 and goes under the second.
        entry.agentFlags = [](u32 agent) { return agent == 203 ? 0x4000u : agent > 200 ? 0x100u : 0x400u; };
        entry.petPosition = [](u32) { return 0u; };
        PtEntrySetOps(&entry);
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        // Gives the view its size before the tests place windows inside it.
        FrRectRelayoutPass();
    }
    // Frames go first, while the tables their code reads are still installed; the content tick and
    // the deferred release then finish the destruction before the device is taken down. Tables
    // that only the second test installs are reset here too, so one teardown serves both tests.
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            PtEntrySetOps(nullptr);
            PtPartySetOps(nullptr);
            PtFrameSetNeighbours(nullptr);
            PtObserveSetNeighbours(nullptr);
            PtObserveButtonSetNeighbours(nullptr);
            PtPartiesSetNeighbours(nullptr);
            GmAgentSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(RostersGl, TwoListsUnderTheirHeadersMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 45, PtMinionWindowProc, 0, u"PartyMinions");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetTitle(window, TextEncodeId(PT_MINION_TEXT_MINIONS));
    FrFrameSetRect(window, {500, 500}, {260, 200});
    // Two rounds are needed: text that the layout pass asks for is picked up by the second
    // PumpText and so still reaches the picture.
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    // Gives a clear message when nothing was drawn. As an EXPECT it does not stop the test, so the
    // picture comparison still runs.
    EXPECT_GT(CountOtherThan(shot, 0), 8000u) << "the window is missing";
    CompareGolden(shot, "minions", "tests/Ui/PartyAgents/golden");
}

// Stored under 901 and 902, apart from the agents' names. Key 1 is Azure Wardens and any other key
// gives Crimson Oath.
const TextWord* TeamName(u32 key) {
    return Named(900 + key, key == 1 ? u"Azure Wardens" : u"Crimson Oath");
}

TEST_F(RostersGl, ObserverWindowAndObservedPartiesMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    static PtFrameNeighbours frame;
    frame = *PtFrameDefaultNeighbours();
    // Observing is what selects the observe panel as the window's body, and with it the team
    // buttons.
    frame.observing = [] { return 1u; };
    frame.instanceType = [] { return 1u; };
    frame.formationMap = [] { return false; };
    frame.partySize = [] { return 0u; };
    frame.maxPartySize = [] { return 8u; };
    frame.ownTeamKey = [] { return 0u; };
    frame.teamColour = [](u32 key) { return key ? ConstTeamColor(key) : 0u; };
    frame.teamName = TeamName;
    frame.actionKey = [](u32) -> const TextWord* { return nullptr; };
    PtFrameSetNeighbours(&frame);
    static PtObserveNeighbours observe;
    observe = *PtObserveDefaultNeighbours();
    // Writes no more than max keys but returns the full count of 2, so the result can exceed the
    // number written.
    observe.teamKeys = [](u32* out, u32 max) {
        for (u32 i = 0; i < 2 && i < max; ++i)
            out[i] = i + 1;
        return 2u;
    };
    observe.teamKnown = [](u32 key) { return key == 1 || key == 2 ? 1u : 0u; };
    observe.teamName = TeamName;
    PtObserveSetNeighbours(&observe);
    // Blue and red teams under the demo data's emblem; the real texture edits.
    static PtObserveButtonNeighbours button;
    button = *PtObserveButtonDefaultNeighbours();
    button.teamColour = [](u32 key) { return key; };
    // The record is static because the caller receives its address.
    button.teamEmblem = [](u32) -> const u32* {
        static const u32 emblem[7] = {0, 0, 0, 0, 0, 173, 0};
        return emblem;
    };
    PtObserveButtonSetNeighbours(&button);
    // Filled by position, so the order must follow the fields of the struct. The real roster
    // procedure is used, so the display draws actual rosters.
    static const PtPartiesNeighbours parties{
        [](u32 key) { return key == 1 || key == 2 ? 1u : 0u; }, [] {}, PtRosterProc};
    PtPartiesSetNeighbours(&parties);

    const FrHandle window = FrFrameCreate(view, 0x20, 88, PtFrameProc, 0, u"Party");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetRect(window, {60, 420}, {260, 300});
    const FrHandle hud = FrFrameCreate(view, 0x300, 87, PtObservedPartiesHudProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(hud));
    FrFrameSetRect(hud, {700, 700}, {520, 260});
    // The display is shown first and then told the ranking, whose keys 1 and 2 are the teams that
    // teamKnown accepts. ranking and keys are locals, so receivers may read them only during the
    // broadcast.
    FrMsgBroadcast(PT_PARTIES_SHOW, 0, 0);
    const u32 keys[2] = {1, 2};
    const ObserverRanking ranking{2, keys};
    FrMsgBroadcast(CH_OBSERVER_EVENT, FrParam(&ranking), 0);
    // Settles text and layout in the same two rounds as the minion picture.
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 15000u) << "the windows are missing";
    CompareGolden(shot, "observe", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PtMinionGlTest
