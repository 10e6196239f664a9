// The party list entries over the control kit's frame system with a
// scripted party: hero slots, presence, the ready menu, the assist button's
// side, the request party's count and tooltip and the add-hero list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Char/ChCliHero.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtEntriesTest {

// The lambdas in SetUp capture nothing and read this global at call time, so a test scripts the
// party by changing g. A change alone informs no frame: a test must still broadcast the matching
// event before it expects an entry to follow.
struct Fake {
    u32 ownPlayer = 3, ready = 0, instance = 0, mapFlags = 0, heroAgents = 0, size = 1, max = 8, petPosition = 0;
    std::vector<PyCliPlayerEntry> players;
    std::vector<PyCliHeroEntry> heroes;
    std::vector<PyCliHenchmanEntry> henchmen;
    std::vector<HeroData> pool;
    std::vector<u32> minions, incoming, flags100;
    std::vector<std::string> sent;
} g;

void Send(const std::string& s) {
    g.sent.push_back(s);
}

// Builds a pool record with every other field zeroed. A nonzero agent stands for a hero already in
// the party, and agent 0 for one that can still be added.
HeroData Pooled(u32 hero, u32 agent, u32 primary, u32 flags = 0) {
    HeroData d{};
    d.hero = hero;
    d.agent = agent;
    d.level = 20;
    d.primary = primary;
    d.flags = flags;
    return d;
}

// Copies a coded text by its coded length, without a terminator, so two texts compare by content
// and not by pointer. Null becomes the empty string.
std::u16string Coded(const TextWord* w) {
    return w ? std::u16string(w, w + TextCodedLen(w)) : u"";
}

class EntriesTest : public ctltest::CtlTest {
protected:
    // The base comes up first, then g returns to its defaults so nothing scripted by an earlier
    // test remains, and only then are the ops installed.
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        // PtPartySetOps gets the address of this struct, so it has static storage and outlives
        // SetUp. Copying the defaults anew for each test drops changes from the test before; the
        // entry ops below follow the same pattern.
        static PtPartyOps ops;
        ops = *PtPartyDefaultOps();
        ops.ownPlayer = [] { return g.ownPlayer; };
        ops.isLeader = [] { return 1u; };
        ops.entryPending = [] { return 0u; };
        ops.ownReady = [] { return g.ready; };
        ops.assistRecord = []() -> const PyCliPlayerEntry* { return nullptr; };
        ops.agentLive = [](u32 a) { return a ? 1u : 0u; };
        ops.actionKey = [](u32) -> const TextWord* { return nullptr; };
        ops.selectAgent = [](u32 a) { Send("select " + std::to_string(a)); };
        ops.sendReady = [](u32 r) { Send("179 " + std::to_string(r)); };
        ops.addHero = [](u32 h) { Send("34 " + std::to_string(h)); };
        PtPartySetOps(&ops);
        static PtEntryOps entry;
        entry = *PtEntryDefaultOps();
        entry.instanceType = [] { return g.instance; };
        entry.observing = [] { return 0u; };
        entry.mapFlags = [] { return g.mapFlags; };
        entry.heroCount = [](u32) { return u32(g.heroes.size()); };
        entry.hero = [](u32, u32 i) -> const PyCliHeroEntry* { return i < g.heroes.size() ? &g.heroes[i] : nullptr; };
        entry.playerCount = [](u32) { return u32(g.players.size()); };
        entry.player = [](u32, u32 i) -> const PyCliPlayerEntry* { return i < g.players.size() ? &g.players[i] : nullptr; };
        entry.henchmanCount = [](u32) { return u32(g.henchmen.size()); };
        entry.henchman = [](u32, u32 i) -> const PyCliHenchmanEntry* { return i < g.henchmen.size() ? &g.henchmen[i] : nullptr; };
        // An iterator over the pool: it returns the record at the cursor and advances it, then
        // null once the cursor reaches the end. A caller starts from cursor 0 and passes the same
        // variable each time.
        entry.heroDataNext = [](u32* cursor) -> const HeroData* {
            return *cursor < g.pool.size() ? &g.pool[(*cursor)++] : nullptr;
        };
        entry.heroAgentCount = [] { return g.heroAgents; };
        entry.heroSlots = [] { return 7u; };
        entry.partySize = [](u32) { return g.size; };
        entry.maxPartySize = [] { return g.max; };
        // Player and agent ids differ by 100, so player 7 is agent 107, and agentPlayer reverses
        // it. Agents up to 100, such as the heroes and henchmen in these tests, map to player 0,
        // meaning no player.
        entry.playerAgent = [](u32 player) { return player + 100; };
        entry.agentPlayer = [](u32 agent) { return agent > 100 ? agent - 100 : 0u; };
        // Names and professions are numbered texts with the id as argument: 900 for a player, 901
        // for an agent, 902 for professions. A test can rebuild the exact expected text from these
        // numbers.
        entry.playerName = [](u32 player) { return TextEncodeIdArgs(900, {TextArgNum(1, player)}); };
        entry.agentName = [](u32 agent) { return TextEncodeIdArgs(901, {TextArgNum(1, agent)}); };
        entry.professions = [](u32 agent) { return TextEncodeIdArgs(902, {TextArgNum(1, agent)}); };
        // Only agent 80 can have a place among the pets, and it is 0, no pet record, until a test
        // sets petPosition.
        entry.petPosition = [](u32 agent) { return agent == 80 ? g.petPosition : 0u; };
        entry.minionCount = [](u32) { return u32(g.minions.size()); };
        entry.minion = [](u32, u32 i) -> const u32* { return i < g.minions.size() ? &g.minions[i] : nullptr; };
        entry.agentFlags = [](u32 agent) {
            return std::find(g.flags100.begin(), g.flags100.end(), agent) != g.flags100.end() ? 0x100u : 0u;
        };
        // Writes at most max ids and returns how many were written. Outgoing requests are always
        // an empty list here.
        entry.requests = [](bool incoming, u32* out, u32 max) {
            u32 n = 0;
            for (u32 p : incoming ? g.incoming : std::vector<u32>{})
                if (n < max)
                    out[n++] = p;
            return n;
        };
        PtEntrySetOps(&entry);
    }
    void TearDown() override {
        PtEntrySetOps(nullptr);
        PtPartySetOps(nullptr);
        CtlTest::TearDown();
    }
    // The param lives on this stack frame and is good only while FrFrameCreate runs, while the
    // entry it points to belongs to g.players. The name registered here labels the frame in the
    // kit's log of notes.
    FrHandle PlayerEntry(FrHandle parent, const PyCliPlayerEntry* e) {
        const PtEntryParam param{0, e};
        const FrHandle f = FrFrameCreate(parent, 0, 1, PtPlayerProc, FrParam(&param), nullptr);
        names[f] = "player";
        return f;
    }
    // The two events have different payloads: an addition carries the party and a pointer to the
    // entry, a removal carries plain words for party, agent, owner and hero id. Neither changes
    // g.heroes, so the entry must act on the payload.
    static void HeroEvent(u32 code, const PyCliHeroEntry& h) {
        if (code == PYCLI_EVENT_HERO_ADDED) {
            const PyCliEntryEvent e{0, &h};
            FrMsgBroadcast(code, FrParam(&e), 0);
        } else {
            const u32 words[4] = {0, h.agent, h.owner, h.heroId};
            FrMsgBroadcast(code, FrParam(words), 0);
        }
    }
};

TEST_F(EntriesTest, HeroSlotsCloseUpAndAnEighthHeroGetsNoEntry) {
    g.players = {{3, 0, 1}};
    // Each record starts with agent and owner: 41 to 43 belong to player 3, while 44 belongs to
    // player 4 and must not appear under this entry.
    g.heroes = {{41, 3, 5, 0, 0, 0}, {42, 3, 6, 0, 0, 0}, {43, 3, 7, 0, 0, 0}, {44, 4, 8, 0, 0, 0}};
    const FrHandle parent = Parent();
    const FrHandle player = PlayerEntry(parent, &g.players[0]);
    EXPECT_EQ(PtPlayerHeroSlot(player, 0), 41u);
    EXPECT_EQ(PtPlayerHeroSlot(player, 2), 43u);
    EXPECT_FALSE(FrFrameGetChild(player, 44 + PT_PLAYER_HERO_BASE));  // another player's
    // Removing 42 from the slots 41, 42, 43 moves 43 from slot 2 to slot 1 and leaves slot 2
    // empty, which reads as 0.
    HeroEvent(PYCLI_EVENT_HERO_REMOVED, g.heroes[1]);
    EXPECT_FALSE(FrFrameGetChild(player, 42 + PT_PLAYER_HERO_BASE));
    EXPECT_EQ(PtPlayerHeroSlot(player, 1), 43u);
    EXPECT_EQ(PtPlayerHeroSlot(player, 2), 0u);
    EXPECT_EQ(PtHeroSlotOf(FrFrameGetChild(player, 43 + PT_PLAYER_HERO_BASE)), 1);
    // Own heroes carry the commander button, others' not.
    EXPECT_TRUE(FrFrameGetChild(FrFrameGetChild(player, 43 + PT_PLAYER_HERO_BASE), PT_HERO_COMMANDER));
    // Eight heroes from the server: the eighth has no entry; unknown removals change nothing.
    std::vector<PyCliHeroEntry> more;
    // Two heroes remain, 41 and 43, so 50 to 54 fill slots 2 to 6 and bring the count to seven.
    // Agent 55 is the eighth and gets no child frame.
    for (u32 a = 50; a < 56; ++a)
        more.push_back({a, 3, 9, 0, 0, 0});
    for (const auto& h : more)
        HeroEvent(PYCLI_EVENT_HERO_ADDED, h);
    EXPECT_EQ(PtPlayerHeroSlot(player, 6), 54u);
    EXPECT_FALSE(FrFrameGetChild(player, 55 + PT_PLAYER_HERO_BASE));
    // A repeated addition must not take another slot or push out a hero, and removing agent 99,
    // which was never added, must not close up any slot. Slot 6 therefore still holds 54.
    HeroEvent(PYCLI_EVENT_HERO_ADDED, more[0]);  // again
    HeroEvent(PYCLI_EVENT_HERO_REMOVED, PyCliHeroEntry{99, 3, 1, 0, 0, 0});
    EXPECT_EQ(PtPlayerHeroSlot(player, 6), 54u);
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, SelectionsPresenceReadyAndAssist) {
    // The second number is the assist target, agent 77, so the assist button starts out enabled.
    g.players = {{3, 77, 1}};
    // Agent 0x10000 is the first value that needs a seventeenth bit. It gets an entry like the
    // other hero, but it cannot be packed together with its owner into one selection value.
    g.heroes = {{41, 3, 5, 0, 0, 0}, {0x10000, 3, 6, 0, 0, 0}};
    const FrHandle parent = Parent();
    const FrHandle player = PlayerEntry(parent, &g.players[0]);
    const FrHandle assist = FrFrameGetChild(player, PT_PLAYER_ASSIST);
    const FrHandle ready = FrFrameGetChild(player, PT_PLAYER_READY);
    ASSERT_TRUE(assist && ready && FrFrameGetChild(player, PT_PLAYER_BAR));
    EXPECT_TRUE(FrFrameIsEnabled(assist));  // the record names an assist target
    // Bar clicks become selection records; a hero whose ids do not pack raises none.
    std::vector<std::string> selections;
    // The note's first word points to the selection record, so its fields are turned into text at
    // once as kind:flag:value. Filtering on the sender shows that a hero's click reaches the
    // parent as a note from the player entry.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == PT_ENTRY_NOTE_SELECT && n->sender == player) {
            const auto* s = reinterpret_cast<const PtSelection*>(n->first);
            selections.push_back(std::to_string(s->kind) + ":" + std::to_string(s->flag) + ":" + std::to_string(s->value));
        }
    };
    // Note 6 from a bar is its click. Three bars are clicked but two records are expected: kind 9
    // with player 3, and kind 3 with the packed owner 3 and agent 41.
    FrFrameNotifyParent(FrFrameGetChild(player, PT_PLAYER_BAR), 6, 1, 0);
    FrFrameNotifyParent(FrFrameGetChild(FrFrameGetChild(player, 41 + PT_PLAYER_HERO_BASE), PT_HERO_BAR), 6, 1, 0);
    FrFrameNotifyParent(FrFrameGetChild(FrFrameGetChild(player, 0x10000 + PT_PLAYER_HERO_BASE), PT_HERO_BAR), 6, 1, 0);
    EXPECT_EQ(selections, (std::vector<std::string>{"9:1:3", "3:1:" + std::to_string(PtPackIds(3, 41))}));
    // Removing the selected hero deselects it.
    const PtSelection s{PT_SEL_HERO, 1, PtPackIds(3, 41)};
    // The entry has to know the selection before the removal, since it is then the one to raise
    // the same record with flag 0. Clearing the list afterwards keeps only what the removal
    // raises.
    FrFrameSend(player, PT_ENTRY_MSG_SELECT, FrParam(&s), 0);
    selections.clear();
    HeroEvent(PYCLI_EVENT_HERO_REMOVED, g.heroes[0]);
    EXPECT_EQ(selections, (std::vector<std::string>{"3:0:" + std::to_string(PtPackIds(3, 41))}));

    // The ready menu asks only for a change.
    for (u32 type : {1u, 2u}) {
        // Type 1 asks for ready and type 2 for not ready. Of the four pairs, only type 1 while not
        // ready sends 179 1 and only type 2 while ready sends 179 0; the other two match the
        // current state and send nothing.
        for (u32 was : {0u, 1u}) {
            g.ready = was;
            FrFrameNotifyParent(ready, 7, type, 0);
        }
    }
    EXPECT_EQ(g.sent, (std::vector<std::string>{"179 1", "179 0"}));
    // A type other than 1 or 2 ends the process. The death test runs the statement in a child
    // process, so the frames and g here stay as they were.
    EXPECT_DEATH(FrFrameNotifyParent(ready, 7, 3, 0), "");

    // Assist: the button selects its live target; a clearing disables it.
    g.sent.clear();
    FrFrameNotifyParent(assist, 6, 0, 0);
    EXPECT_EQ(g.sent, (std::vector<std::string>{"select 77"}));
    // The first word is the player and the second the new target. A change for player 5 leaves bit
    // 0 of the button's state clear, while the same event for player 3 sets it.
    const u32 other[3] = {5, 88, 0};
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_VALUE, FrParam(other), 0);
    EXPECT_EQ(PtAssistBtnState(assist) & 1, 0u);
    const u32 mine[3] = {3, 90, 0};
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_VALUE, FrParam(mine), 0);
    EXPECT_EQ(PtAssistBtnState(assist) & 1, 1u);
    // This event carries a pointer to the entry, unlike the value event above, which carries bare
    // words.
    const PyCliEntryEvent gone{0, &g.players[0]};
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_FLAG0_CLEARED, FrParam(&gone), 0);
    EXPECT_FALSE(FrFrameIsEnabled(assist));
    // The bar hides and shows with the entry.
    const FrHandle bar = FrFrameGetChild(player, PT_PLAYER_BAR);
    FrFrameShow(player, 0);
    EXPECT_FALSE(FrFrameIsShown(bar));
    FrFrameShow(player, 1);
    EXPECT_TRUE(FrFrameIsShown(bar));
    FrFrameDestroy(parent);
}

// The ready button keeps its picture while its presses open and close the
// menu, and the popup's teardown tells it so.
TEST_F(EntriesTest, ReadyButtonOpensAndClosesItsMenu) {
    g.players = {{3, 0, 1}};
    const FrHandle parent = Parent();
    const FrHandle player = PlayerEntry(parent, &g.players[0]);
    const FrHandle ready = FrFrameGetChild(player, PT_PLAYER_READY);
    FrHandle button = 0;
    // The button is a frame inside the drop menu, so its handle is fetched by message, written
    // through the pointer passed here.
    FrFrameSend(ready, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    const FrMouseMsg press{0, 0, 1, 1, 1, 1, 0};
    // Sends the press straight to the button's record, so the test does not depend on where the
    // button lies on the screen.
    const auto Press = [&] { FrMsgSendTop(FrHandleToRecord(button), FR_MSG_MOUSE_DOWN, FrParam(&press), 0); };
    Press();
    ASSERT_TRUE(FrFrameGetChild(ready, 1));  // the popup
    Paint();
    Press();
    EXPECT_FALSE(FrFrameGetChild(ready, 1));
    FrMsgSendTop(FrHandleToRecord(ready), FR_MSG_RENDER, 0, 0);  // the next picture
    Press();
    ASSERT_TRUE(FrFrameGetChild(ready, 1));
    // Closed from outside (the entry's own notice), then the item chosen.
    FrFrameNotifyParent(button, UI_MENUBTN_CLOSE, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(ready, 1));
    // Ready is still 0 at this point, so choosing item 1 is a real change and sends one message.
    // Opening and closing the menu before it sent nothing.
    FrFrameNotifyParent(ready, UI_DROPMENU_CHOSEN, 1, 0);
    EXPECT_EQ(g.sent, (std::vector<std::string>{"179 1"}));
    g.ready = 1;
    // The event has no payload here, so the handler must manage with null, and the new state can
    // only come through the ownReady op.
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_FLAG1, 0, 0);
    Paint();
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, AssistSideAndTooltipSideByTheScreensMiddle) {
    g.players = {{3, 0, 1}, {4, 0, 1}};
    const FrHandle parent = Parent();
    struct Case {
        float x;  // left edge of a 200-wide entry on a 1600-wide screen
        u32 mirrored, anchor;
    };
    // The middle is at 800 and an entry's centre is its left edge plus 100. At 700 the centre is
    // exactly 800 and still counts as the left half; at 701 it is 801 and both the button side and
    // the tooltip anchor switch.
    for (const Case& c : {Case{700, 1, 12}, Case{701, 0, 10}, Case{100, 1, 12}}) {
        const FrHandle player = PlayerEntry(parent, &g.players[1]);
        const FrHandle party = FrFrameCreate(parent, 0, 2, PtPartyEntryProc, 9, nullptr);
        for (FrHandle f : {player, party})
            FrFrameSetRect(f, FrPoint{c.x, 300}, FrSize{200, 40});
        // The sides are read only after this pass, once the new rectangles have been laid out.
        FrRectRelayoutPass();
        // Bit 0 of the state is the one tested with the assist events, so it is shifted away to
        // leave the mirrored side.
        EXPECT_EQ(PtAssistBtnState(FrFrameGetChild(player, PT_PLAYER_ASSIST)) >> 1, c.mirrored) << c.x;
        EXPECT_EQ(PtPartyEntryTipAnchor(party), c.anchor) << c.x;
        // Each case makes its frames anew under the same child ids, 1 and 2, so the old ones have
        // to go first.
        FrFrameDestroy(player);
        FrFrameDestroy(party);
    }
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, RequestPartyCountAndTooltip) {
    g.players = {{7, 0, 1}};
    g.size = 1;
    const FrHandle parent = Parent();
    // The creation parameter is the party's id, 9. A party of one shows no count and no tooltip.
    const FrHandle party = FrFrameCreate(parent, PT_REQUEST_STYLE, 2, PtPartyEntryProc, 9, nullptr);
    names[party] = "party";
    EXPECT_FALSE(PtPartyEntryHasCount(party));
    EXPECT_FALSE(FrFrameHasTip(party));
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(party, PT_PARTY_COUNT)));
    g.size = 2;
    g.henchmen.push_back(PyCliHenchmanEntry{60, {}, 0, 0});
    const PyCliEntryEvent other{8, &g.henchmen[0]}, mine{9, &g.henchmen[0]};
    // The size is already 2, but an event for party 8 must not refresh the entry of party 9. The
    // count appears only with the second broadcast, which names 9.
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(&other), 0);
    EXPECT_FALSE(PtPartyEntryHasCount(party));
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(&mine), 0);
    EXPECT_TRUE(PtPartyEntryHasCount(party));
    EXPECT_TRUE(FrFrameHasTip(party));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(party, PT_PARTY_COUNT)));
    // The stored text can end in zero words, while Coded leaves the terminator out, so the zeros
    // are trimmed before the two are compared.
    TArray<char16_t> stored;
    FrFrameSend(FrFrameGetChild(party, PT_PARTY_COUNT), CTL_TEXT_MSG_GET_STORED, 0, FrParam(&stored));
    std::u16string count(stored.Ptr(), stored.Count());
    while (!count.empty() && count.back() == 0)
        count.pop_back();
    EXPECT_EQ(count, Coded(TextEncodeIdArgs(PT_PARTY_COUNT_TEXT, {TextArgNum(1, 2)})));
    // Lines of the players, their heroes and the henchmen, joined by text 2.
    g.heroes = {{41, 7, 5, 0, 0, 0}};
    auto line = [](u32 id, u32 agent, const TextWord* name) {
        return std::make_pair(id, std::make_pair(agent, Coded(name)));
    };
    // The expected text starts from text 1 and grows line by line, with the professions as
    // argument 10 and the name as argument 11. Text 2 goes only between lines, so three lines take
    // two of them.
    const TextWord* want = TextEncodeId(1);
    const std::vector<std::pair<u32, std::pair<u32, std::u16string>>> lines = {
        line(PT_PARTY_TIP_LINE, 107, TextEncodeIdArgs(900, {TextArgNum(1, 7)})),
        line(PT_PARTY_TIP_HERO_LINE, 41, TextEncodeIdArgs(901, {TextArgNum(1, 41)})),
        line(PT_PARTY_TIP_LINE, 60, TextEncodeIdArgs(901, {TextArgNum(1, 60)})),
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        want = TextAppendIdArgs(want, lines[i].first,
                                {TextArgCoded(10, TextEncodeIdArgs(902, {TextArgNum(1, lines[i].second.first)})),
                                 TextArgCoded(11, reinterpret_cast<const TextWord*>(lines[i].second.second.c_str()))});
        if (i + 1 < lines.size())
            want = TextAppendId(want, 2);
    }
    EXPECT_EQ(Coded(PtPartyTipText(9)), Coded(want));
    // A click raises the entry's kind: a join request under the request style.
    std::vector<std::string> selections;
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == PT_ENTRY_NOTE_SELECT) {
            const auto* sel = reinterpret_cast<const PtSelection*>(n->first);
            selections.push_back(std::to_string(sel->kind) + ":" + std::to_string(sel->flag) + ":" +
                                 std::to_string(sel->value));
        }
    };
    // The entry needs a rectangle that covers the point 10, 10 before the click can land on it.
    FrFrameSetRect(party, FrPoint{0, 0}, FrSize{200, 40});
    Click(10, 10);
    // Agent 107 maps back to player 7, who is in this party, so targeting it raises the same 4:1:9
    // record as the click.
    const u32 target[1] = {107};  // the leader's agent targeted
    FrMsgBroadcast(0x10000020, FrParam(target), 0);
    EXPECT_EQ(selections, (std::vector<std::string>{"4:1:9", "4:1:9"}));
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, AddHeroListListsHeroesOutsideThePartyByProfession) {
    g.players = {{3, 0, 1}};
    // The arguments are hero, agent and profession. Hero 7 already has agent 41, so it is in the
    // party, and the last record has hero id 0.
    g.pool = {Pooled(5, 0, 2), Pooled(6, 0, 1), Pooled(7, 41, 1), Pooled(8, 0, 1, CH_HERO_DISABLED), Pooled(0, 0, 1)};
    const FrHandle parent = Parent();
    const FrHandle player = PlayerEntry(parent, &g.players[0]);
    const FrHandle addHero = FrFrameGetChild(player, PT_PLAYER_ADD_HERO);
    ASSERT_TRUE(addHero);
    const FrHandle list = FrFrameGetChild(addHero, 0);
    ASSERT_TRUE(list);
    // Reads the item data row by row through the list's own message, with the row index going in
    // and the hero id coming back. Row 0 is the placeholder, whose data is 0.
    auto data = [&] {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
            CtlDropListData d{i32(i), 0};
            FrFrameSend(list, CTL_DROP_MSG_GET_DATA, FrParam(&d), 0);
            out.push_back(d.data);
        }
        return out;
    };
    // Profession 1 first (6, then the disabled 8), then 2; the hero in the
    // party and the record of id 0 are not listed.
    EXPECT_EQ(data(), (std::vector<u32>{0, 6, 8, 5}));
    EXPECT_EQ(CtlDropListGetSelection(list), 0);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    // Choosing the placeholder row sends nothing. Choosing row 1 sends the hero id stored there,
    // 6, and not the row number.
    FrFrameNotifyParent(list, CTL_DROP_SELECTED, 0, 0);
    FrFrameNotifyParent(list, CTL_DROP_SELECTED, 1, 0);
    EXPECT_EQ(g.sent, (std::vector<std::string>{"34 6"}));
    // A hero joined: the list is filled anew and the placeholder selected.
    g.pool[1].agent = 42;
    g.heroAgents = 7;
    // Moves the selection off the placeholder first, so that finding it back at 0 after the event
    // proves a reset.
    FrFrameSend(list, CTL_DROP_MSG_SELECT, 2, 0);
    FrMsgBroadcast(0x10000038, 0, 0);
    EXPECT_EQ(data(), (std::vector<u32>{0, 8, 5}));
    EXPECT_EQ(CtlDropListGetSelection(list), 0);
    EXPECT_FALSE(FrFrameIsEnabled(list));  // seven heroes
    // One hero is well below the seven slots, so only the party size of 8, equal to the maximum,
    // can keep the list disabled now.
    g.heroAgents = 1;
    g.size = 8;
    const u32 own[2] = {0, 0};
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_ADDED, FrParam(own), 0);
    EXPECT_FALSE(FrFrameIsEnabled(list));  // the party is full
    g.size = 2;
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_ADDED, FrParam(own), 0);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    // Without hero records the list goes; in maps of flag 26 it is never made.
    g.pool.clear();
    FrMsgBroadcast(0x10000039, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(player, PT_PLAYER_ADD_HERO));
    FrFrameDestroy(parent);
}

// A pet panel open for the agent answers the query; the rest are recorded.
std::vector<std::string> g_petEvents;
// Stands in for an open panel and logs each message as its offset from 0x10000000 in decimal:
// 0x1AA is 426, 0x1AB is 427 and 0x1A8 is 424.
struct PetPanel : CtlObject {
    void OnCreate(FrParam) {
        for (u32 id : {0x100001AAu, 0x100001ABu, 0x100001A8u})
            FrFrameSubscribe(Frame(), id);
    }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
        // Lower ids are the frame's own messages, whose first parameter need not be a pointer.
        // They and null are dropped before the word is read as an agent.
        if (msg->id < 0x10000000 || !wparam)
            return;
        const u32 agent = *reinterpret_cast<const u32*>(wparam);
        // The query passes a place for the answer in the second parameter, and writing 1 there
        // says that a panel is open.
        if (msg->id == 0x100001AA && lparam)
            *reinterpret_cast<u32*>(lparam) = 1;
        g_petEvents.push_back(std::to_string(msg->id - 0x10000000) + " " + std::to_string(agent));
    }
};

TEST_F(EntriesTest, TeamAgentNumbersPetsAndFollowsTheirPanels) {
    g_petEvents.clear();
    const FrHandle parent = Parent();
    // The panel must be subscribed before agent 80 becomes a pet, because the button asks at that
    // moment whether one is open.
    const FrHandle panel = FrFrameCreate(parent, 0, 9, CtlInstanceProc<PetPanel>, 0, nullptr);
    ASSERT_TRUE(panel);
    const u32 agent = 80;
    const PtEntryParam param{0, &agent};
    const FrHandle team = FrFrameCreate(parent, 0, 4, PtTeamAgentProc, FrParam(&param), nullptr);
    names[team] = "team";
    const FrHandle button = FrFrameGetChild(team, PT_TEAM_COMMANDER);
    ASSERT_TRUE(button && FrFrameGetChild(team, PT_TEAM_BAR));
    EXPECT_FALSE(FrFrameIsEnabled(button));  // no pet record
    EXPECT_EQ(PtTeamAgentNumber(team), 0u);
    EXPECT_TRUE(g_petEvents.empty());
    // It became a pet: hero agents first, then the pet's place in the list.
    g.heroAgents = 3;
    g.petPosition = 2;
    TakeNotes();
    const u32 words[1] = {agent}, other[1] = {81};
    // The same event for agent 81 must raise nothing. For agent 80 the entry raises note 6 with
    // its agent, logged as team6=80.
    FrMsgBroadcast(0x10000049, FrParam(other), 0);
    EXPECT_TRUE(TakeNotes().empty());
    FrMsgBroadcast(0x10000049, FrParam(words), 0);
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"team6=80"}));
    EXPECT_TRUE(FrFrameIsEnabled(button));
    // Three hero agents plus place 2 among the pets gives 5.
    EXPECT_EQ(PtTeamAgentNumber(team), 5u);
    EXPECT_TRUE(CtlBtnIsChecked(button));  // the open panel answered
    u32 number = 0;
    // The number can also be asked for by broadcast: the entry whose agent matches writes it
    // through the second parameter.
    FrMsgBroadcast(0x100001A2, FrParam(words), FrParam(&number));
    EXPECT_EQ(number, 5u);
    // These two events change the button's check without a click, and they must not be answered
    // with an open or close message, or the panel's log below would be longer.
    FrMsgBroadcast(0x100001A9, FrParam(words), 0);
    EXPECT_FALSE(CtlBtnIsChecked(button));
    FrMsgBroadcast(0x100001AC, FrParam(words), 0);
    EXPECT_TRUE(CtlBtnIsChecked(button));
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);  // unchecked by the player
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_petEvents, (std::vector<std::string>{"426 80", "424 80", "427 80"}));  // ask, close, open
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, RosterCountsListsAndReselects) {
    g.players = {{3, 0, 1}};
    g.henchmen = {{60, {}, 0, 0}, {61, {}, 0, 0}};
    g.minions = {80, 90, 91};
    g.flags100 = {80, 91};  // 80 has a pet record, 91 none: 91 is not listed
    g.petPosition = 1;
    const FrHandle parent = Parent();
    std::vector<std::string> events;
    // Keeps only note 6 from direct children of the parent, so notes that entries raise inside the
    // roster are left out.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == 6 && FrFrameGetParent(n->sender) == parent)
            events.push_back("6=" + std::to_string(n->first));
    };
    const FrHandle roster = FrFrameCreate(parent, 0, 1, PtRosterProc, 0, nullptr);
    names[roster] = "roster";
    // Filling three members at creation raises a single note, not one for each member.
    EXPECT_EQ(events, (std::vector<std::string>{"6=1"}));
    EXPECT_EQ(PtRosterCount(roster, PT_SEL_PLAYER), 1u);
    EXPECT_EQ(PtRosterCount(roster, PT_SEL_HENCHMAN), 2u);
    EXPECT_EQ(PtRosterCount(roster, PT_ROSTER_TOTAL), 3u);  // team agents never count
    const FrHandle pets = FrFrameGetChild(roster, PT_ROSTER_PETS), agents = FrFrameGetChild(roster, PT_ROSTER_AGENTS);
    EXPECT_TRUE(CtlFrameListGetItem(pets, 80));
    EXPECT_TRUE(CtlFrameListGetItem(agents, 90));
    EXPECT_FALSE(CtlFrameListGetItem(agents, 91) || CtlFrameListGetItem(pets, 91));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(roster, PT_ROSTER_PETS_HEADER)));
    u32 changed = 0;
    FrFrameSend(roster, PT_ROSTER_MSG_CHANGED, FrParam(&changed), 0);
    EXPECT_EQ(changed, 1u);
    // A henchman selected, then every henchman gone: the selection clears.
    const PtSelection pick{PT_SEL_HENCHMAN, 1, 61};
    // Clicks the bar, child 0 of the item for henchman 61, so the selection travels the same way
    // as a player's click.
    FrFrameNotifyParent(FrFrameGetChild(CtlFrameListGetItem(FrFrameGetChild(roster, PT_ROSTER_HENCHMEN), 61), 0), 6, 1, 0);
    PtSelection now{};
    // The message returns the selected kind, or 0 when nothing is selected, and fills in the
    // record.
    EXPECT_EQ(FrFrameSend(roster, PT_ROSTER_MSG_SELECTION, FrParam(&now), 0), u32(PT_SEL_HENCHMAN));
    EXPECT_EQ(now.value, pick.value);
    const u32 cleared[1] = {0};
    FrMsgBroadcast(PYCLI_EVENT_HENCHMEN_CLEARED, FrParam(cleared), 0);
    EXPECT_EQ(FrFrameSend(roster, PT_ROSTER_MSG_SELECTION, FrParam(&now), 0), 0u);
    EXPECT_EQ(PtRosterCount(roster, PT_ROSTER_TOTAL), 1u);
    // Another party's removal changes nothing; the last member's raises 6 with 0.
    const u32 other[2] = {4, 3}, last[2] = {0, 3};
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_REMOVED, FrParam(other), 0);
    EXPECT_EQ(PtRosterCount(roster, PT_ROSTER_TOTAL), 1u);
    events.clear();
    FrMsgBroadcast(PYCLI_EVENT_PLAYER_REMOVED, FrParam(last), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"6=0"}));
    // Team agents leave without counting.
    const u32 gone[2] = {0, 90};
    FrMsgBroadcast(PYCLI_EVENT_MINION_REMOVED, FrParam(gone), 0);
    EXPECT_FALSE(CtlFrameListGetItem(agents, 90));
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(roster, PT_ROSTER_AGENTS_HEADER)));
    FrFrameDestroy(parent);
}

TEST_F(EntriesTest, RequestRosterSelectsTheNextThenThePreviousRequest) {
    g.incoming = {7, 8, 9};
    const FrHandle parent = Parent();
    const FrHandle roster = FrFrameCreate(parent, PT_ROSTER_REQUEST_MODE, 1, PtRosterProc, 0, nullptr);
    // Gives the selected request's id, or 0 when the roster reports no selection.
    auto selected = [&] {
        PtSelection s{};
        return FrFrameSend(roster, PT_ROSTER_MSG_SELECTION, FrParam(&s), 0) ? s.value : 0u;
    };
    EXPECT_EQ(selected(), 7u);
    EXPECT_FALSE(FrFrameGetChild(roster, PT_ROSTER_PLAYERS));
    struct Step {
        u32 leaves, selected;
    };
    // While a later request exists the selection moves on, 7 to 8 to 9, and after 9 the list is
    // empty and nothing is selected. g.incoming never changes, so the roster must follow the
    // events.
    for (const Step& st : {Step{7, 8}, Step{8, 9}, Step{9, 0}}) {
        const u32 left[2] = {st.leaves, 0};  // kind 0: the join-request list
        FrMsgBroadcast(PYCLI_EVENT_LIST_LEFT, FrParam(left), 0);
        EXPECT_EQ(selected(), st.selected) << st.leaves;
    }
    // The previous one when the last is taken away; a new first request is selected.
    const u32 a[1] = {20}, b[1] = {21};
    FrMsgBroadcast(PYCLI_EVENT_INCOMING, FrParam(a), 0);
    EXPECT_EQ(selected(), 20u);
    FrMsgBroadcast(PYCLI_EVENT_INCOMING, FrParam(b), 0);
    const PtSelection last{PT_SEL_JOIN_REQUEST, 1, 21};
    // Selects 21 by raising note 7 from its list item, with the selection record passed by
    // pointer.
    FrFrameNotifyParent(CtlFrameListGetItem(FrFrameGetChild(roster, PT_ROSTER_JOIN), 21), 7, FrParam(&last), 0);
    EXPECT_EQ(selected(), 21u);
    // The second word is 2 here and not 0, and 21 still leaves the list. No request follows it, so
    // the selection falls back to 20.
    const u32 left21[2] = {21, 2};
    FrMsgBroadcast(PYCLI_EVENT_LIST_LEFT, FrParam(left21), 0);
    EXPECT_EQ(selected(), 20u);
    FrFrameDestroy(parent);
}

}  // namespace PtEntriesTest
