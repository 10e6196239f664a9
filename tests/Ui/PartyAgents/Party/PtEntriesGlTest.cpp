// The party member entries drawn on the OpenGL device (headless) at 1280 x
// 1024 from the demo interface data: the own player with two heroes, the
// ready menu, the assist button and the add-hero list; a henchman; a party
// asking to join with the pointer on it and its member tooltip open.
// The party window's town body (the formation with the own party, a join
// request and the invitation bar) and the own roster on a team map.
// Against their stored pictures in golden/. Skipped where no EGL context can
// be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace PtEntriesGlTest {
namespace {

using namespace uigltest;

// Fixed answers replace the game behind the entries, so the same frames give the same picture each
// time. SetUp fills these globals and installs hooks that read them on each call, which lets a
// test change the party or the map type before it creates its frames. Each test then places the
// frames under view, runs text and time forward, and compares one picture. SetUp assigns the
// globals afresh, so changes do not carry over to the next test; only the names in g_names are
// kept.
std::vector<PyCliPlayerEntry> g_players;
std::vector<PyCliHeroEntry> g_heroes;
std::vector<PyCliHenchmanEntry> g_henchmen;
std::vector<HeroData> g_pool;
std::map<u32, std::vector<TextWord>> g_names;
u32 g_instanceType = 0;

// Builds the coded text once per key and then returns the kept copy. The key alone decides: a
// second call with the same key and another name still gets the first name, so the extra keys 1,
// 1000, 1001 and 2000 must stay clear of the agent ids. The pointers stay good because a std::map
// does not move its elements as others are added.
const TextWord* Named(u32 agent, const char16_t* name) {
    std::vector<TextWord>& kept = g_names[agent];
    if (kept.empty()) {
        const TextWord* w = TextEncodeIdArgs(20, {TextArgStr(7, name)});
        // The extra word keeps the terminator, without which a reader of the copy would run past
        // its end.
        kept.assign(w, w + TextCodedLen(w) + 1);
    }
    return kept.data();
}

// Agents not listed share one name but each keeps a copy under its own key; player 5 of the asking
// party is agent 105 and gets the default.
const TextWord* AgentName(u32 agent) {
    switch (agent) {
    case 103: return Named(agent, u"Aldo Brenn");
    case 104: return Named(agent, u"Mira Vale");
    case 41: return Named(agent, u"Tor");
    case 42: return Named(agent, u"Ilsa");
    case 60: return Named(agent, u"Gwen");
    default: return Named(agent, u"Someone");
    }
}

class EntriesGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        // Without a device nothing below is set up. The tests skip on the same flag, and TearDown
        // undoes only what was done.
        if (!started)
            return;
        gmfuzz::StartPrefs();
        g_players = {{3, 0, 1}};
        // The second word is 3, the id of the own player, which ties both heroes to that player's
        // entry.
        g_heroes = {{41, 3, 5, 0, 0, 0}, {42, 3, 6, 0, 0, 0}};
        g_henchmen = {{60, {}, 0, 0}};
        g_pool = {HeroData{}};
        g_pool[0].hero = 7;
        g_pool[0].primary = 2;
        g_pool[0].level = 20;
        // Static, as its address is handed to the setter and has to outlive SetUp. The other hook
        // tables follow the same pattern of copying the defaults and replacing some of them.
        static GmAgentNeighbours agents;
        agents = *GmAgentDefaultNeighbours();
        agents.viewKind = [](AgentId) { return 219u; };
        agents.live = [](AgentId) { return true; };
        agents.isCharacter = [](AgentId) { return true; };
        agents.stateFlags = [](AgentId) { return 0u; };
        // The fill depends on the agent, so entries differ in the picture: with which set, agent
        // 103 gives 103 % 3 = 1 and 0.7, agent 41 gives 0.6 and agent 42 gives 0.8. With which at
        // 0 they all read 0.6.
        agents.bar = [](AgentId a, u32 which) {
            return AvCharBarReadout{which ? 0.8f - 0.1f * float(a % 3) : 0.6f, 0, 1, 0, which ? 480u : 30u};
        };
        // The first profession also follows from the agent, always within 1 to 6: agent 103 gets
        // 2, agent 41 gets 6 and agent 42 gets 1. The second is 0 for all.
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
        // The own player, two heroes and a henchman make 4, the same number the partySize hook
        // gives for party 0.
        ops.memberCount = [] { return 4u; };
        ops.ownReady = [] { return 1u; };
        ops.assistRecord = []() -> const PyCliPlayerEntry* { return nullptr; };
        ops.actionKey = [](u32) { return Named(1, u"F"); };
        PtPartySetOps(&ops);
        static PtEntryOps entry;
        entry = *PtEntryDefaultOps();
        // The team map test sets this to 1, so it has to go back to 0 for each test. The hook
        // reads it at call time, which is why a test can still change it after SetUp.
        g_instanceType = 0;
        entry.instanceType = [] { return g_instanceType; };
        entry.observing = [] { return 0u; };
        entry.mapFlags = [] { return 0u; };
        // Party 0 is the own one and reads the globals. Any other party number, such as the 9 used
        // for requests, has no heroes or henchmen and two fixed players, 4 and 5.
        entry.heroCount = [](u32 party) { return party ? 0u : u32(g_heroes.size()); };
        entry.hero = [](u32 party, u32 i) -> const PyCliHeroEntry* {
            return !party && i < g_heroes.size() ? &g_heroes[i] : nullptr;
        };
        entry.playerCount = [](u32 party) { return party ? 2u : u32(g_players.size()); };
        entry.player = [](u32 party, u32 i) -> const PyCliPlayerEntry* {
            static const PyCliPlayerEntry other[2] = {{4, 0, 1}, {5, 0, 1}};
            // The index is checked in both branches, so asking past the end gives null for either
            // sort of party.
            return party ? (i < 2 ? &other[i] : nullptr) : i < g_players.size() ? &g_players[i] : nullptr;
        };
        entry.henchmanCount = [](u32 party) { return party ? 0u : u32(g_henchmen.size()); };
        entry.henchman = [](u32 party, u32 i) -> const PyCliHenchmanEntry* {
            return !party && i < g_henchmen.size() ? &g_henchmen[i] : nullptr;
        };
        entry.heroDataNext = [](u32* cursor) -> const HeroData* {
            return *cursor < g_pool.size() ? &g_pool[(*cursor)++] : nullptr;
        };
        entry.heroAgentCount = [] { return 2u; };
        entry.heroSlots = [] { return 7u; };
        entry.partySize = [](u32 party) { return party ? 2u : 4u; };
        entry.maxPartySize = [] { return 8u; };
        entry.playerAgent = [](u32 player) { return player + 100; };
        entry.agentPlayer = [](u32 agent) { return agent > 100 ? agent - 100 : 0u; };
        entry.playerName = [](u32 player) { return AgentName(player + 100); };
        entry.agentName = [](u32 agent) { return AgentName(agent); };
        // Two keys are enough because only the parity of the agent matters: 41 and 103 read Mo20,
        // 42 and 60 read W20.
        entry.professions = [](u32 agent) { return Named(1000 + agent % 2, agent % 2 ? u"Mo20" : u"W20"); };
        PtEntrySetOps(&entry);
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The frames go first, and the tick and the release of deferred handles follow while
            // the hooks are still in place. Only then are the tables reset, so nothing torn down
            // here meets a missing hook.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            PtFormationSetOps(nullptr);
            PtEntrySetOps(nullptr);
            PtPartySetOps(nullptr);
            GmAgentSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(EntriesGl, OwnPlayerHenchmanAndARequestWithItsTooltipMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const PtEntryParam own{0, &g_players[0]}, henchman{0, &g_henchmen[0]};
    const FrHandle player = FrFrameCreate(view, 0, 1, PtPlayerProc, FrParam(&own), nullptr);
    const FrHandle hench = FrFrameCreate(view, 0, 2, PtHenchmanProc, FrParam(&henchman), nullptr);
    // Party 9 takes its two members from the player hook above, which answers the same for any
    // party but 0.
    const FrHandle party = FrFrameCreate(view, PT_REQUEST_STYLE, 3, PtPartyEntryProc, 9, nullptr);
    ASSERT_TRUE(FrFrameIsValid(player) && FrFrameIsValid(hench) && FrFrameIsValid(party));
    FrSize size{0, 0};
    // A width of 260 goes in and the height that fits comes out, so the rectangle follows the
    // content of the entry. The request below gets a fixed height of 24 instead.
    FrFrameMeasure(&size, player, FrSize{260, 0});
    FrFrameSetRect(player, {700, 600}, {260, size.height});
    FrFrameMeasure(&size, hench, FrSize{260, 0});
    FrFrameSetRect(hench, {700, 560}, {260, size.height});
    FrFrameSetRect(party, {700, 500}, {260, 24});
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    // The pointer position is a fraction of the screen. Pixel 830 of 1280 and pixel 512 of 1024 is
    // the middle of the request's rectangle, which starts at 700, 500 and measures 260 by 24.
    FrMouseEvent e{5, 0, (700 + 130) / 1280.0f, (500 + 12) / 1024.0f, 0, 0};
    FrOnMouseMove(&e);
    // The pointer rests long enough for the tooltip to open. Its text only comes up after that,
    // hence another round of text and time before the picture is taken.
    Advance(1.5f);
    PumpText();
    Advance(0.5f);
    ASSERT_TRUE(FrGetTipWindow()) << "the tooltip did not open";
    const std::vector<u32> shot = Picture();
    // Tells an empty or nearly empty picture apart from one that merely differs, before the
    // comparison with the stored one.
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the entries are missing";
    CompareGolden(shot, "party_entries", "tests/Ui/PartyAgents/golden");
}

// The formation in a town: two players (the own with two heroes), a
// henchman, one party asking to join, and the invitation bar.
TEST_F(EntriesGl, TheFormationInATownMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // Player 4 joins after SetUp but before the formation is made, so it is there when the
    // formation first reads the party.
    g_players = {{3, 0, 1}, {4, 0, 1}};
    static PtEntryOps entry;
    // Starts from the table PtEntryN returns and replaces the requests alone.
    entry = PtEntryN();
    // Lists party 9 as the one incoming request and nothing for the other direction. The room in
    // out is checked before the write.
    entry.requests = [](bool incoming, u32* out, u32 max) {
        if (!incoming || !max)
            return 0u;
        out[0] = 9;
        return 1u;
    };
    PtEntrySetOps(&entry);
    static PtFormationOps ops;
    ops = *PtFormationDefaultOps();
    ops.rules = [] { return PtMapRules{1, 0, 8}; };
    ops.battleOutpost = [] { return false; };
    ops.enterButton = [] { return true; };
    ops.formationMap = [] { return true; };
    // Two players, two heroes and the henchman make 5.
    ops.partySize = [] { return 5u; };
    ops.minPartySize = [] { return 0u; };
    ops.mapName = [] { return Named(2000, u"Demo Town"); };
    ops.queued = [] { return 0u; };
    ops.searchAvailable = [] { return 0u; };
    ops.modeAvailable = [] { return 0u; };
    // The clock stands still, so nothing that depends on this hook can change the picture from run
    // to run.
    ops.now = [] { return 0u; };
    ops.target = [] { return 0u; };
    ops.candidate = [](u32, u32*) { return false; };
    ops.playerAgent = [](u32 player) { return player + 100; };
    ops.agentName = [](u32 agent) { return AgentName(agent); };
    ops.playerName = [](u32 player) { return AgentName(player + 100); };
    ops.inviteRoom = [] { return 1u; };
    PtFormationSetOps(&ops);
    const FrHandle form = FrFrameCreate(view, 0, 1, PtFormationProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(form));
    FrFrameSetRect(form, {600, 300}, {300, 500});
    // Text and time run once before the layout pass and once after it, so text that is asked for
    // only during the layout also reaches the picture.
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    Advance(0.5f);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 2500u) << "the formation is missing";
    CompareGolden(shot, "party_town", "tests/Ui/PartyAgents/golden");
}

// On a team map (instance type 1) the own roster alone: no requests listed.
TEST_F(EntriesGl, TheOwnRosterOnATeamMapMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // Must be set before the roster is created, since the roster fills itself from the hooks and
    // the picture shows its state for this map type.
    g_instanceType = 1;
    g_players = {{3, 0, 1}, {4, 0, 1}};
    const FrHandle roster = FrFrameCreate(view, 0, 1, PtRosterProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(roster));
    FrSize size{0, 0};
    FrFrameMeasure(&size, roster, FrSize{260, 0});
    FrFrameSetRect(roster, {700, 400}, {260, size.height});
    PumpText();
    Advance(0.5f);
    FrRectRelayoutPass();
    PumpText();
    Advance(0.5f);
    // The two heroes are still in g_heroes but add nothing to the total, as they belong to the
    // entry of player 3.
    EXPECT_EQ(PtRosterCount(roster, PT_ROSTER_TOTAL), 3u);  // two players and the henchman
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 1500u) << "the roster is missing";
    CompareGolden(shot, "party_team", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace PtEntriesGlTest
