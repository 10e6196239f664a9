// The hero commander table over scripted party hero lists, and the agent
// and pet commanders on the recording back end with scripted heroes, pets,
// targets and spies in place of the doll, effect monitors, skill bar and
// status bars: what the children are told and in which order, the requests
// the buttons send, the lock's tooltips, and the layouts against the oracle
// written from the layout steps (commander_layout_oracle.py).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmApi.h"
#include "Ui/PartyAgents/Agents/GmAgentStatus.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/PartyAgents/Agents/AgentsOracle.h"

namespace GmCommanderTest {

using namespace ctltest;

constexpr u32 kOwnPlayer = 3, kOwnAgent = 300;
// The pet's owner is the own agent, 300. Some pet broadcasts name the owner and not the pet, so
// the two ids must differ.
constexpr u32 kHero = 501, kFoe = 900, kFriend = 901, kPet = 700, kPetOwner = 300;

// The whole scripted game state. The fakes read it at the moment of each call, so a test changes
// an answer just by changing a field.
struct World {
    std::vector<PyCliHeroEntry> partyHeroes;
    std::set<u32> placements;
    std::map<u32, u32> heroAgents;  // hero -> agent (hero data)
    std::map<u32, HeroAgent> entries;  // agent -> hero-agent entry
    std::map<u32, PetInfo> pets;       // pet -> record
    std::map<u32, u32> bundles, allegiance;
    std::set<u32> live;
    u32 target = 0, instance = 1;
    // Spies, request fakes and the broadcast listener write to this one log, which is what lets a
    // test check the order between them.
    Log sent;  // requests and broadcasts, in order
};
World w;

PyCliHeroEntry Entry(u32 agent, u32 owner, u32 hero) {
    return PyCliHeroEntry{agent, owner, hero, 0, 0, 0};
}

const GmApiNeighbours* Api() {
    static GmApiNeighbours n = *GmApiDefaultNeighbours();
    n.ownPlayer = [] { return kOwnPlayer; };
    n.partyHero = [](u32 i) -> const PyCliHeroEntry* { return i < w.partyHeroes.size() ? &w.partyHeroes[i] : nullptr; };
    return &n;
}

// Spies in place of the doll, monitors, skill bar and status bars: they log
// the class messages by child id and measure as the layout test needs.
u32 SpyProc(const FrMessage* msg, FrParam wp, FrParam lp) {
    if (!msg->frame)
        return 0;
    const u32 id = FrFrameGetId(msg->frame);
    // Takes class messages only: system messages lie below this range and broadcasts start at
    // 0x10000000.
    if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < 0x10000000) {
        std::string v = std::to_string(u32(wp));
        // For these messages the parameter is left out of the log, so expectations name the
        // message alone, as in "3:82".
        if (msg->id == 82 || (msg->id == 65 && (id == 4 || id == 9) && FrFrameTestStyle(msg->frame, 0x1000)))
            v = "";
        if (msg->id == 84)
            v = std::to_string(u32(wp)) + "," + std::to_string(u32(lp));
        // The form is child id, message and value: "4:64=501" means child 4 was sent message 64
        // with 501.
        w.sent.push_back(std::to_string(id) + ":" + std::to_string(msg->id) + (v.empty() ? "" : "=" + v));
    }
    // The spy stands in for several kinds of child and tells them apart by style bits. The order
    // of the tests matters: the skill bar's style 0x5900 also has both bits of the maintained
    // monitor, so the skill bar must be tried first, and the maintained monitor before the plain
    // effects one, which shares 0x1000. The heights 26, 22, 20 and 18 are the ones handed to the
    // layout oracle and must change together with it.
    if (msg->id == FR_MSG_MEASURE && wp) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wp);
        const bool maintained = FrFrameTestStyle(msg->frame, 0x800) && FrFrameTestStyle(msg->frame, 0x1000);
        const bool effects = FrFrameTestStyle(msg->frame, 0x1000) && !FrFrameTestStyle(msg->frame, 0x8000);
        if (FrFrameTestStyle(msg->frame, 0x4000) && !FrFrameTestStyle(msg->frame, 0x20000))
            *m->wanted = {m->offeredWidth, 26};  // the skill bar
        else if (FrFrameTestStyle(msg->frame, 0x20000) || FrFrameTestStyle(msg->frame, 0x8000))
            *m->wanted = {0, 22};  // a status bar: its width comes from the panel
        else if (maintained)
            *m->wanted = {120, 18};
        else if (effects)
            *m->wanted = {150, 20};
        return 0;
    }
    return FrFrameDefProc(msg, wp, lp);
}

const GmCommanderNeighbours* Fakes() {
    static GmCommanderNeighbours n;
    n.placementSet = [](u32 i) -> u32 { return w.placements.count(i); };
    // Found and having an agent are separate answers: a hero stored with agent 0 returns success
    // and 0, while an unknown hero returns failure and 0.
    n.heroDataAgent = [](u32 hero, u32* agent) -> u32 {
        auto it = w.heroAgents.find(hero);
        *agent = it == w.heroAgents.end() ? 0 : it->second;
        return it != w.heroAgents.end();
    };
    n.heroAgent = [](u32 agent) -> const HeroAgent* {
        auto it = w.entries.find(agent);
        return it == w.entries.end() ? nullptr : &it->second;
    };
    n.pet = [](u32 pet, PetInfo* out) -> u32 {
        auto it = w.pets.find(pet);
        if (it == w.pets.end())
            return 0;
        *out = it->second;
        return 1;
    };
    // Looks before indexing, since indexing a map with an absent key would add it.
    n.bundleItem = [](u32 a) { return w.bundles.count(a) ? w.bundles[a] : 0u; };
    n.agentName = [](u32) { return TextEncodeId(kAb); };
    n.itemName = [](u32) { return TextEncodeId(kSave); };
    n.ownAgent = [] { return kOwnAgent; };
    n.target = [] { return w.target; };
    n.live = [](u32 a) { return w.live.count(a) != 0; };
    // Kind 219 marks a live agent here, so taking an agent out of the live set changes both
    // answers.
    n.viewKind = [](u32 a) { return w.live.count(a) ? 219u : 0u; };
    n.allegiance = [](u32 a) { return w.allegiance.count(a) ? w.allegiance[a] : 1u; };
    n.instanceType = [] { return w.instance; };
    // Requests are logged by number and arguments: 23 sets a mode, 24 locks a target, 25 drops a
    // hero's bundle and 50 the own one.
    n.aiMode = [](u32 a, u32 m) { w.sent.push_back("23 " + std::to_string(a) + " " + std::to_string(m)); };
    n.lockTarget = [](u32 a, u32 t) { w.sent.push_back("24 " + std::to_string(a) + " " + std::to_string(t)); };
    n.dropHeroBundle = [](u32 a) { w.sent.push_back("25 " + std::to_string(a)); };
    n.dropOwnBundle = [] { w.sent.push_back("50"); };
    n.dollProc = SpyProc;
    n.effectProc = SpyProc;
    n.skillBarProc = SpyProc;
    n.statusProc = SpyProc;
    return &n;
}

// Broadcasts of the commanders and the table, logged as "B <id> <first word>".
u32 ListenProc(const FrMessage* msg, FrParam wp, FrParam lp) {
    // The parameter is read as a pointer to a word, so only broadcasts that carry one may be
    // subscribed to this listener.
    if (msg->id >= 0x10000000 && wp) {
        std::ostringstream s;
        s << "B " << std::hex << msg->id << std::dec << " " << *reinterpret_cast<const u32*>(wp);
        w.sent.push_back(s.str());
    }
    return FrFrameDefProc(msg, wp, lp);
}

const GmContextNeighbours kNoNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                           [] {}, [] {}, [] {}, [] {}, [] {}};

class CommanderTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // A fresh world for each test, so no heroes, pets or log lines carry over.
        w = World{};
        GmApiSetNeighbours(Api());
        GmCommanderSetNeighbours(Fakes());
        GmContextSetNeighbours(&kNoNeighbours);
        GmContextCreate();
        parent = Parent();
        const FrHandle listener = FrFrameCreate(parent, 0, 999, ListenProc, 0, nullptr);
        // The listener hears only these ids; a new broadcast has to be added here before a test
        // can expect it.
        for (u32 id : {0x1000017Fu, 0x10000181u, 0x10000182u, 0x10000196u, 0x100001ACu, 0x100001A9u})
            FrFrameSubscribe(listener, id);
        // Agents not listed, such as 12345 in the lock test, count as gone.
        w.live = {kFoe, kFriend, kPet, kHero};
        w.allegiance[kFoe] = 3;
        w.allegiance[kFriend] = 1;
    }
    void TearDown() override {
        // Delivers what is still queued while the listener and the panels exist, before the parent
        // takes them down.
        Deliver();
        FrFrameDestroy(parent);
        FrContentTick(0);
        GmContextDestroy();
        GmContextSetNeighbours(nullptr);
        GmCommanderSetNeighbours(nullptr);
        GmApiSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // Button 0 is the left one. The message goes to the top procedure of the child itself, so no
    // hit testing is involved.
    static void Press(FrHandle f, u32 button = 0) {
        const FrMouseMsg m{button, 0, 1, 1, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    static FrRect Rect(FrHandle f) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        return FrRect{at.x, at.y, at.x + size.width, at.y + size.height};
    }
    // Empties the log as it returns it, so each check sees only what came in since the previous
    // one.
    static Log Take() {
        Log out;
        out.swap(w.sent);
        return out;
    }
    // Gives a hero both its hero data and its hero-agent entry. It does not touch the party list,
    // so a test that needs a numbered window must add an Entry there and call GmHeroCommanderAdd
    // as well.
    void Hero(u32 hero, u32 agent, u32 mode = 1, u32 target = 0) {
        w.heroAgents[hero] = agent;
        w.entries[agent] = HeroAgent{hero, agent, 0, mode, {}, target};
    }

    FrHandle parent = 0;
};

// Copies the words up to the terminating zero, so texts are compared by content and not by
// pointer. A null text gives an empty vector.
std::vector<TextWord> Words(const TextWord* t) {
    std::vector<TextWord> v;
    for (; t && *t; ++t)
        v.push_back(*t);
    return v;
}

// ---------------------------------------------------------------- the table

std::vector<std::string> Table() {
    // Each window is written as hero@slot#position, in slot order: "13@3#2" is hero 13 in window
    // 3, third among the own heroes.
    std::vector<std::string> out;
    u32 cursor = 0;
    while (const GmHeroCommanderEntry* e = GmHeroCommanderNext(&cursor))
        out.push_back(std::to_string(e->heroId) + "@" + std::to_string(e->slot) + "#" +
                      std::to_string(e->partyPosition));
    return out;
}

TEST_F(CommanderTest, SevenHeroesFillTheWindowsAndARemovalRenumbers) {
    // Another player's heroes are neither numbered nor given windows.
    for (u32 i = 0; i < 7; ++i) {
        // Own and foreign heroes alternate, so list index and position differ: hero 13 is at index
        // 6 of the list but has position 3.
        w.partyHeroes.push_back(Entry(1000 + i, kOwnPlayer, 10 + i));
        w.partyHeroes.push_back(Entry(2000 + i, 4, 60 + i));
        w.heroAgents[10 + i] = 1000 + i;
    }
    // Hero id 0 marks a free window: it gets none.
    w.partyHeroes.push_back(Entry(999, kOwnPlayer, 0));
    for (u32 i = 0; i < 7; ++i)
        ASSERT_TRUE(GmHeroCommanderAdd(10 + i));
    // All seven windows are taken by now. Hero 60 also belongs to another player, and 0 can never
    // be a hero.
    EXPECT_EQ(GmHeroCommanderAdd(60), nullptr);
    EXPECT_EQ(GmHeroCommanderAdd(0), nullptr);
    EXPECT_EQ(Table(), (std::vector<std::string>{"10@0#0", "11@1#1", "12@2#2", "13@3#3", "14@4#4", "15@5#5",
                                                 "16@6#6"}));
    Take();
    // The party client has dropped hero 12 from its list when it reports it.
    w.partyHeroes.pop_back();
    // Index 4 is hero 12, because the foreign heroes sit between the own ones.
    w.partyHeroes.erase(w.partyHeroes.begin() + 4);
    GmHeroCommanderRemove(12);
    Deliver();
    // Windows stay where they are and only positions close up: hero 13 keeps window 3 and goes
    // from position 3 to 2.
    EXPECT_EQ(Table(), (std::vector<std::string>{"10@0#0", "11@1#1", "13@3#2", "14@4#3", "15@5#4", "16@6#5"}));
    // Only heroes whose position changed are announced, by agent. Heroes 10 and 11 stood before
    // the removed one and are not.
    EXPECT_EQ(Take(), (Log{"B 10000182 1003", "B 10000182 1004", "B 10000182 1005", "B 10000182 1006"}));
    EXPECT_EQ(GmHeroCommanderGetWindow(2), nullptr);
    // The next hero takes the freed window.
    w.partyHeroes.push_back(Entry(1020, kOwnPlayer, 20));
    w.heroAgents[20] = 1020;
    GmHeroCommanderEntry* e = GmHeroCommanderAdd(20);
    ASSERT_TRUE(e);
    // Window and position part ways here: hero 20 fills the gap at window 2 but comes last in the
    // party, at position 6.
    EXPECT_EQ(e->slot, 2u);
    EXPECT_EQ(e->partyPosition, 6);
    EXPECT_EQ(GmHeroCommanderGetWindow(2), e);
    // Windows run from 0 to 6, so 7 is out of range and gives null.
    EXPECT_EQ(GmHeroCommanderGetWindow(7), nullptr);
    EXPECT_EQ(GmHeroCommanderFind(12), nullptr);
    // A renumbered hero without data or agent is logged, not broadcast.
    w.heroAgents.erase(14);
    w.heroAgents[15] = 0;
    // Hero 10 is still in the party list at this point, yet the heroes behind it are renumbered:
    // the removal itself moves them down, without waiting for the list to change.
    GmHeroCommanderRemove(10);
    Deliver();
    EXPECT_EQ(Take(), (Log{"B 10000182 1001", "B 10000182 1003", "B 10000182 1006", "B 10000182 1020"}));
    EXPECT_TRUE(GmHeroCommanderConsistent());
}

TEST_F(CommanderTest, SyncOpensOnlyWindowsWithAPlacement) {
    // Hero 11 belongs to player 4, which leaves eight own heroes for seven windows.
    for (u32 i = 0; i < 9; ++i)
        w.partyHeroes.push_back(Entry(1000 + i, i == 1 ? 4u : kOwnPlayer, 10 + i));
    // The placement for windows 0 to 2 is 50 plus the window, and for windows 3 to 6 it is 90 plus
    // the window. So 50, 52, 93 and 96 open windows 0, 2, 3 and 6, which hold heroes 10, 13, 14
    // and 17. 91 is there to show that window 1 asks for 51 and not for 91.
    w.placements = {50, 52, 93, 96, 51 + 40};
    GmHeroCommanderSync();
    Deliver();
    // The eighth own hero (18) is left without a window.
    EXPECT_EQ(Table(), (std::vector<std::string>{"10@0#0", "12@1#1", "13@2#2", "14@3#3", "15@4#4", "16@5#5",
                                                 "17@6#6"}));
    EXPECT_EQ(Take(), (Log{"B 10000196 10", "B 10000196 13", "B 10000196 14", "B 10000196 17"}));
    // Unchanged: the same broadcasts again; a hero gone frees its window.
    w.partyHeroes.erase(w.partyHeroes.begin());
    GmHeroCommanderSync();
    Deliver();
    EXPECT_EQ(Table(), (std::vector<std::string>{"18@0#6", "12@1#0", "13@2#1", "14@3#2", "15@4#3", "16@5#4",
                                                 "17@6#5"}));
    // The announcements follow the party order, not the windows: hero 18 now sits in window 0,
    // which has a placement, but comes last.
    EXPECT_EQ(Take(), (Log{"B 10000196 13", "B 10000196 14", "B 10000196 17", "B 10000196 18"}));
}

TEST_F(CommanderTest, RandomOperationsKeepTheTableConsistent) {
    // The fixed seed makes a failure repeatable, and the trace below names its round and step.
    std::mt19937 rng(297);
    for (int round = 0; round < 200; ++round) {
        GmContextClear(GmContextGet());
        w.partyHeroes.clear();
        for (int step = 0; step < 40; ++step) {
            // Twelve ids for seven windows, so the table fills up, and repeats and heroes missing
            // from the list are common. Id 0 is left out.
            const u32 hero = 1 + rng() % 12;
            switch (rng() % 5) {
            case 0:
                w.partyHeroes.push_back(Entry(hero + 100, rng() % 3 ? kOwnPlayer : 4u, hero));
                break;
            case 1:
                if (!w.partyHeroes.empty())
                    w.partyHeroes.erase(w.partyHeroes.begin() + rng() % w.partyHeroes.size());
                break;
            case 2: GmHeroCommanderAdd(hero); break;
            case 3: GmHeroCommanderRemove(hero); break;
            default: GmHeroCommanderSync(); break;
            }
            ASSERT_TRUE(GmHeroCommanderConsistent()) << round << " " << step;
        }
    }
}

// ---------------------------------------------------------------- agent commander

TEST_F(CommanderTest, SettingTheAgentTellsTheChildrenInOrder) {
    w.partyHeroes.push_back(Entry(kHero, kOwnPlayer, 7));
    Hero(7, kHero);
    GmHeroCommanderAdd(7);
    // The loop value is used as the instance type, where 0 is the town and 1 is not.
    for (u32 town : {0u, 1u}) {
        SCOPED_TRACE(town);
        w.instance = town;
        Take();
        const FrHandle panel = FrFrameCreate(parent, 0, 17, GmAgentCommanderProc, 0, nullptr);
        // In instance type 0 the skill bar is created with the extra style bit 0x800.
        EXPECT_EQ(FrFrameTestStyle(FrFrameGetChild(panel, 5), 0xFFFFFF), town ? 0x5100u : 0x5900u);
        EXPECT_EQ(Take(), (Log{"3:82"}));
        EXPECT_EQ(notes.back(), "?7");
        FrFrameSend(panel, 64, kHero, 0);
        // The monitors, skill bar and status bars get the agent first, then the doll in child 3,
        // and the broadcast goes out last, when the children already show the new agent.
        EXPECT_EQ(Take(), (Log{"4:64=501", "5:65=501", "6:64=501", "7:64=501", "9:64=501", "3:78=501", "3:84=3,1",
                               "B 10000181 501"}));
        FrFrameSend(panel, 64, kHero, 0);
        // Setting the same agent again is a no-op, with no messages to the children and no second
        // broadcast.
        EXPECT_EQ(Take(), Log{});
        // In a town the lock is hidden, whatever the target.
        w.target = kFoe;
        FrMsgBroadcast(0x10000020, 0, 0);
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(panel, 8)) != 0, town == 1);
        // Asked whether a commander shows that agent.
        for (u32 agent : {kHero, kFoe}) {
            // The answer comes back through the second parameter. It starts at 0, so it stays 0
            // when no panel claims the agent.
            u32 open = 0;
            FrMsgBroadcast(0x10000180, FrParam(&agent), FrParam(&open));
            EXPECT_EQ(open, agent == kHero ? 1u : 0u);
        }
        FrFrameClose(panel);
        EXPECT_EQ(Take(), (Log{"B 1000017f 501"}));
        EXPECT_FALSE(FrFrameIsValid(panel));
        // The next pass must start without a target, as the first did.
        w.target = 0;
    }
}

TEST_F(CommanderTest, TheTitleNumbersHeroesAndSurvivesARefusedOne) {
    w.partyHeroes.push_back(Entry(kHero, kOwnPlayer, 7));
    Hero(7, kHero);
    Hero(8, kHero + 1);  // never given a window
    GmHeroCommanderAdd(7);
    const struct {
        u32 agent;
        TextId id;
        // The number comes from the hero's window, not from its hero data: kHero+1 has data and an
        // entry but no window, so it gets the plain title, like an agent that is no hero.
        bool numbered;
    } kCases[] = {{kHero, GM_COMMANDER_TITLE_HERO, true}, {kHero + 1, GM_COMMANDER_TITLE_AGENT, false},
                  {kFriend, GM_COMMANDER_TITLE_AGENT, false}};
    for (const auto& c : kCases) {
        const FrHandle panel = FrFrameCreate(parent, 0, 17, GmAgentCommanderProc, 0, nullptr);
        FrFrameSend(panel, 64, c.agent, 0);
        const TextWord* prof = GmAgentProfessionText(c.agent, true);
        const std::vector<TextWord> profWords = Words(prof);
        std::vector<TextWord> want;
        if (c.numbered)
            want = Words(TextEncodeIdArgs(c.id, {TextArgNum(1, 1), TextArgCoded(10, prof),
                                                 TextArgCoded(11, TextEncodeId(kAb))}));
        else
            want = Words(TextEncodeIdArgs(c.id, {TextArgCoded(10, prof), TextArgCoded(11, TextEncodeId(kAb))}));
        EXPECT_EQ(Words(GmAgentCommanderTitle(c.agent)), want) << c.agent;
        FrFrameDestroy(panel);
    }
}

TEST_F(CommanderTest, ModeButtonsAskForTheirModeWithTheLeftButtonOnly) {
    Hero(7, kHero, 2);
    const FrHandle panel = FrFrameCreate(parent, 0, 17, GmAgentCommanderProc, 0, nullptr);
    FrFrameSend(panel, 64, kHero, 0);
    Take();
    // Three presses per button but one request expected for each: buttons 1 and 2 must do nothing.
    // Mode 2 is already the hero's mode and is requested all the same.
    for (u32 mode = 0; mode < 3; ++mode) {
        Press(FrFrameGetChild(panel, mode), 1);
        Press(FrFrameGetChild(panel, mode), 2);
        Press(FrFrameGetChild(panel, mode));
    }
    EXPECT_EQ(Take(), (Log{"23 501 0", "23 501 1", "23 501 2"}));
    // Only the hero's own mode shows selected; without an entry none does.
    const struct {
        u32 agent, mode, cell;
    } kCells[] = {{kHero, 0, 0}, {kHero, 1, 2}, {kHero, 2, 5}, {kFriend, 2, 4}, {0, 1, 2}};
    for (const auto& c : kCells)
        EXPECT_EQ(GmAgentModeCell(c.agent, c.mode), c.cell) << c.agent << " " << c.mode;
    // Without a hero entry nothing goes out.
    w.entries.clear();
    Press(FrFrameGetChild(panel, 1));
    EXPECT_EQ(Take(), Log{});
}

TEST_F(CommanderTest, TheLockControlsTipsAndClicks) {
    w.instance = 1;
    // The rows run in order of precedence. A carried bundle wins even over a lock, and its click
    // drops it. A locked hero is released with target 0, even when another target is selected. A
    // free hero is sent the selected target, whether foe, friend or 0. The town changes the tip
    // and the cell but not what a click sends.
    const struct Case {
        const char* what;
        u32 agent, bundle, locked, target, instance;
        TextId tip;       // 0: cleared
        u32 arg11;        // 0: none; 1 the bundle's name; 2 the target's name; 704 text 704
        u32 cell;
        const char* sent;
    } kCases[] = {
        {"own bundle", kOwnAgent, 77, 0, 0, 1, 57912, 1, 3, "50"},
        {"hero bundle", kHero, 77, kFoe, kFoe, 1, 57912, 1, 3, "25 501"},
        {"locked, another target", kHero, 0, kFoe, kFriend, 1, 56286, 2, 1, "24 501 0"},
        {"locked on a gone agent", kHero, 0, 12345, 0, 1, 56286, 704, 1, "24 501 0"},
        {"free, foe selected", kHero, 0, 0, kFoe, 1, 56285, 2, 0, "24 501 900"},
        {"free, friend selected", kHero, 0, 0, kFriend, 1, 56287, 0, 2, "24 501 901"},
        {"free, nothing selected", kHero, 0, 0, 0, 1, 56287, 0, 2, "24 501 0"},
        {"town", kHero, 0, 0, kFoe, 0, 56288, 0, 2, "24 501 900"},
        {"no hero entry", kFriend, 0, 0, kFoe, 1, 0, 0, 2, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        w.entries.clear();
        w.bundles.clear();
        // kFriend is the row without a hero entry, so it is left out of the entries on purpose.
        if (c.agent != kFriend)
            Hero(7, c.agent, 0, c.locked);
        if (c.bundle)
            w.bundles[c.agent] = c.bundle;
        w.target = c.target;
        w.instance = c.instance;
        const TextWord* tip = GmTargetLockTip(c.agent);
        if (!c.tip) {
            EXPECT_EQ(tip, nullptr);
        } else {
            const std::vector<TextWord> got = Words(tip);
            const TextArg name = TextArgCoded(10, TextEncodeId(kAb));
            // Agent and target share one scripted name, so only the bundle's name and text 704 for
            // a gone target can be told apart from it.
            const TextWord* second = c.arg11 == 1 ? TextEncodeId(kSave)
                                     : c.arg11 == 2 ? TextEncodeId(kAb)
                                                    : TextEncodeId(704);
            const std::vector<TextWord> want =
                Words(c.arg11 ? TextEncodeIdArgs(c.tip, {name, TextArgCoded(11, second)})
                              : TextEncodeIdArgs(c.tip, {name}));
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(GmTargetLockCell(c.agent), c.cell);
        // The lock is made on its own, without a commander around it, and is given its agent by
        // message 64.
        const FrHandle lock = FrFrameCreate(parent, 0x100, 8, GmAgentTargetLockProc, 0, nullptr);
        FrFrameSend(lock, 64, c.agent, 0);
        Take();
        // The press with button 1 must add nothing, so the log holds the left button's request or
        // stays empty.
        Press(lock, 1);
        Press(lock);
        EXPECT_EQ(Take(), c.sent[0] ? Log{c.sent} : Log{});
        FrFrameDestroy(lock);
    }
}

TEST_F(CommanderTest, LayoutFollowsTheSteps) {
    const std::vector<std::string> lines =
        agentstest::RunOracle("commander_layout_oracle.py", "agent 300 120 26 20 18\nagent 420 90 26 20 18\n"
                                                             "pet 240 80 22 20 18\npet 200 60 22 20 18\n");
    // The loop below indexes these lines by panel, so a short answer has to stop the test here.
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        bool pet;
        float width, height;
    } kPanels[] = {{false, 300, 120}, {false, 420, 90}, {true, 240, 80}, {true, 200, 60}};
    // Without a record the pet panel would close itself as soon as it is made.
    w.pets[kPet] = PetInfo{kPetOwner, kPet, u"Rex", 0, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        const FrHandle panel = kPanels[i].pet
                                   ? FrFrameCreate(parent, 0, 47, GmPetCommanderProc, kPet, nullptr)
                                   : FrFrameCreate(parent, 0, 17, GmAgentCommanderProc, 0, nullptr);
        ASSERT_TRUE(FrFrameIsValid(panel));
        FrFrameSetRect(panel, {100, 400}, {kPanels[i].width, kPanels[i].height});
        Paint();
        std::ostringstream got;
        const char* sep = "";
        // Goes through the child ids in order and skips absent ones, so a child too many or too
        // few also shows as a difference in the text.
        for (u32 id = 0; id < 10; ++id) {
            const FrHandle c = FrFrameGetChild(panel, id);
            if (!c)
                continue;
            FrPoint at{};
            FrSize size{};
            FrFrameGetGeometry(c, &at, &size, nullptr, nullptr);
            // The monitors take their measured width.
            const bool monitor = kPanels[i].pet ? (id == 5 || id == 7) : (id == 4 || id == 9);
            // For the monitors the panel's right edge is written instead of their own. In the
            // agent panel 300 wide, the 150 wide effects monitor is reported with 300 as its right
            // edge. Left edge, top and bottom are still the measured ones.
            const float right = monitor ? kPanels[i].width : at.x + size.width;
            got << sep << id << ":" << at.x << "," << at.y << "," << right << "," << at.y + size.height;
            sep = " ";
        }
        EXPECT_EQ(got.str(), lines[i]);
        FrFrameDestroy(panel);
    }
}

// ---------------------------------------------------------------- pets

TEST_F(CommanderTest, PetModeZeroOnTheSameTargetReleasesIt) {
    // The record starts in mode 2 with kFoe as its target, and both show up in what the clicks
    // send.
    w.pets[kPet] = PetInfo{kPetOwner, kPet, u"Rex", 0, 0, 2, kFoe};
    const FrHandle panel = FrFrameCreate(parent, 0, 47, GmPetCommanderProc, kPet, nullptr);
    ASSERT_TRUE(FrFrameIsValid(panel));
    // As with a hero, the children are told first and the broadcast that the panel is open comes
    // last. Here the doll is child 4.
    EXPECT_EQ(Take(), (Log{"4:82", "5:64=700", "6:64=700", "7:64=700", "4:78=700", "4:84=3,1", "B 100001ac 700"}));
    // The pet is fixed at creation, so message 64 serves as a question and returns it.
    EXPECT_EQ(FrFrameSend(panel, 64, 0, 0), kPet);
    // The server reports the lock; mode 0 on the same target releases it
    // and resends the stored mode.
    const u32 locked[2] = {kPet, kFoe};
    FrMsgBroadcast(0x1000004C, FrParam(locked), 0);
    w.target = kFoe;
    Press(FrFrameGetChild(panel, 0));
    // The request to free the target goes out before the mode, and the mode is the stored 2, not
    // the 0 of the button.
    EXPECT_EQ(Take(), (Log{"24 700 0", "23 700 2"}));
    // With another target it locks that one; the stored target was cleared
    // by the click, so a second press locks again.
    w.target = kFriend;
    Press(FrFrameGetChild(panel, 0));
    // The press with button 1 adds nothing to the expected pair.
    Press(FrFrameGetChild(panel, 0), 1);
    EXPECT_EQ(Take(), (Log{"24 700 901", "23 700 0"}));
    // Modes 1 and 2 free the target and set their mode; 64 presses too.
    Press(FrFrameGetChild(panel, 2));
    FrFrameSend(FrFrameGetChild(panel, 1), 64, 0, 0);
    EXPECT_EQ(Take(), (Log{"24 700 0", "23 700 2", "24 700 0", "23 700 1"}));
}

TEST_F(CommanderTest, PetPanelFollowsOnlyItsOwnPet) {
    w.pets[kPet] = PetInfo{kPetOwner, kPet, u"Rex", 0, 0, 1, 0};
    w.pets[kPet + 1] = PetInfo{kPetOwner + 1, kPet + 1, u"Fang", 0, 0, 1, 0};
    const FrHandle panel = FrFrameCreate(parent, 0, 47, GmPetCommanderProc, kPet, nullptr);
    Take();
    // While a target is stored the server's mode does not reach the buttons.
    const u32 target[2] = {kPetOwner, kFoe};
    FrMsgBroadcast(0x1000004C, FrParam(target), 0);
    const u32 mode[2] = {kPetOwner, 2};
    FrMsgBroadcast(0x1000004B, FrParam(mode), 0);
    w.target = 0;
    Press(FrFrameGetChild(panel, 0));
    // With nothing selected, mode 0 also releases the target. It resends the record's mode 1 and
    // not the 2 just reported, which shows that the report was held back.
    EXPECT_EQ(Take(), (Log{"24 700 0", "23 700 1"}));
    // Asked whether a panel shows a pet.
    for (u32 pet : {kPet, kPet + 1}) {
        // Here the question is asked by pet id, not by owner, and an answer of 0 means no panel
        // claimed it.
        u32 open = 0;
        FrMsgBroadcast(0x100001AA, FrParam(&pet), FrParam(&open));
        EXPECT_EQ(open, pet == kPet ? 1u : 0u);
    }
    // Another pet's removal leaves it; its own closes it.
    FrMsgBroadcast(0x1000004A, kPetOwner + 1, 0);
    EXPECT_TRUE(FrFrameIsValid(panel));
    FrMsgBroadcast(0x1000004A, kPetOwner, 0);
    EXPECT_FALSE(FrFrameIsValid(panel));
    // A pet gone before its panel opens: the panel closes itself.
    const FrHandle late = FrFrameCreate(parent, 0, 48, GmPetCommanderProc, kPet + 5, nullptr);
    // Creation may return 0 or a handle that is already dead; either is accepted.
    EXPECT_FALSE(late && FrFrameIsValid(late));
    // The panel must go without a trace: no messages to children, no open or close broadcast.
    EXPECT_EQ(Take(), Log{});
}

}  // namespace GmCommanderTest
