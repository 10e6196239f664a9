// The posse roster and the mercenary roster over the HUD kit's frame
// system, with scripted client modules and recording dolls and previews:
// the dolls and placeholders of a roster, its layout, the pick shared by
// two rosters and the party events that change them; the mercenary slots'
// texts and buttons, the chatter spinner, the typed-name confirmation, the
// requests, the previews' dressing and the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMargins.h"
#include "Text/ConstWorld.h"
#include "Ui/Game/GmHeroCommander.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmRosterTest {

using namespace gmhudtest;

// Heroes owned by player 3 belong on the posse roster. The tests use owner 9 for somebody else's
// heroes and expect them to be left out. The own character's doll shows up as "a10" in Cells.
constexpr u32 kOwnAgent = 10, kOwnPlayer = 3;

// What the scripted client modules answer from and what the recording frames write into. The
// scripted functions are lambdas without captures, so this state has to be global. A test changes
// it before the frame reads it, then sends events or notifications and compares the logs. SetUp
// replaces the whole object, so nothing carries over from one test to the next.
struct RosterFakes {
    std::vector<PyCliHeroEntry> heroes;  // the own party's hero list
    // Runs parallel to heroes and may be shorter, in which case the entries past its end count as
    // present. A lost entry is still counted by heroCount, but hero answers null for it.
    std::vector<bool> missing;           // entries the party client lost
    // Slot s holds the record of hero 28 + s, so the eight slots cover heroes 28 to 35.
    HeroData data[8] = {};
    // Makes heroData answer null for the slot, which differs from a record that is there but
    // zeroed.
    bool noRecord[8] = {};
    std::u16string ownName = u"John Doe";
    u32 flags = 0, inventory = 77;
    std::vector<std::string> requests;
    // Class messages a doll or preview frame received: "id:w0,w1,w2".
    std::map<FrHandle, std::vector<std::string>> got;
    std::vector<float> opacity;  // per frame, the last opacity
    std::map<FrHandle, float> lastOpacity;
};
RosterFakes f;

// Turns a message into text while it is being handled, because some parameters are addresses and
// what they point at need not outlive the call. Comparing strings then checks the id, the values
// and the order at once.
std::string Words(u32 id, FrParam w, FrParam l) {
    std::string s = std::to_string(id) + ":";
    // For these ids the first parameter points at three words, so the text has three numbers, as
    // in "77:17,2,100". Listing a message here that passes plain values would make the recorder
    // read through a number.
    const bool triple = id == GM_ADOLL_VIEW || id == GM_PREVIEW_SLOT || id == GM_PREVIEW_VIEW || id == GM_PREVIEW_MODEL;
    if (triple) {
        const auto* a = reinterpret_cast<const u32*>(w);
        return s + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]);
    }
    // The opacity comes as the address of a float and prints with six decimals, as in
    // "72:0.000000".
    if (id == GM_PREVIEW_OPACITY)
        return s + std::to_string(*reinterpret_cast<const float*>(w));
    return s + std::to_string(w) + "," + std::to_string(l);
}

// Stands in for the doll and for the preview alike, so the id range has to span the class messages
// of both. Logged messages still go on to the default procedure.
u32 RecordingProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id >= FR_MSG_CLASS_FIRST && m->id <= GM_ADOLL_FRAMING && m->frame) {
        f.got[m->frame].push_back(Words(m->id, w, l));
        if (m->id == GM_PREVIEW_OPACITY)
            f.lastOpacity[m->frame] = *reinterpret_cast<const float*>(w);
    }
    // Attaching and detaching end here with 0 and do not reach the default procedure.
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// Starts from the default table, so a function not replaced here keeps its default. The table is
// static because its address is handed out and has to stay valid after the return.
const GmRosterNeighbours* Scripted() {
    static GmRosterNeighbours n;
    n = *GmRosterDefaultNeighbours();
    n.ownAgent = [] { return kOwnAgent; };
    n.ownPlayer = [] { return kOwnPlayer; };
    n.heroCount = [] { return u32(f.heroes.size()); };
    n.hero = [](u32 i) -> const PyCliHeroEntry* {
        // Null has two causes: an index past the end, and an entry marked as lost although
        // heroCount includes it.
        if (i >= f.heroes.size() || (i < f.missing.size() && f.missing[i]))
            return nullptr;
        return &f.heroes[i];
    };
    n.heroData = [](u32 hero) -> const HeroData* {
        // Unsigned subtraction lets one comparison check both ends: hero 27 wraps round to
        // 4294967295 and fails slot < 8 just as hero 36 does.
        const u32 slot = hero - 28;
        return slot < 8 && !f.noRecord[slot] ? &f.data[slot] : nullptr;
    };
    n.ownName = [] { return f.ownName.c_str(); };
    n.ownAppearance = [] { return 0xABCu; };
    n.characterFlags = [] { return f.flags; };
    n.inventory = [] { return f.inventory; };
    // The item number carries its slot, so slot 2 is recorded as item 502 and a mix-up of slots
    // shows in the log.
    n.equippedItem = [](u32, u32 slot) { return 500 + slot; };
    n.registerMercenary = [](u32 hero, u32 chatter) {
        f.requests.push_back("register " + std::to_string(hero) + " " + std::to_string(chatter));
    };
    n.removeMercenary = [](u32 hero) { f.requests.push_back("remove " + std::to_string(hero)); };
    n.dollProc = RecordingProc;
    n.previewProc = RecordingProc;
    return &n;
}

// Fixture for both rosters. The static helpers broadcast party events and read a roster back
// through its child frames and its query message, so the tests need no access to its internals.
class RosterTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // The fakes are cleared before the table that reads them is installed.
        f = RosterFakes{};
        GmRosterSetNeighbours(Scripted());
        // Logs each notification as sender, code and first value, so roster "a" picking agent 20
        // reads "a 6 20".
        onNotify = [this](const FrNotifyRecord* n) {
            picks.push_back(Name(n->sender) + " " + std::to_string(n->code) + " " + std::to_string(n->first));
        };
    }
    void TearDown() override {
        // The base takes the frames down first, while the scripted table is still installed. The
        // live count must then be 0, since a roster left over would keep the shared pick alive
        // into the next test.
        HudTest::TearDown();
        GmRosterSetNeighbours(nullptr);
        EXPECT_EQ(GmPosseRosterLiveCount(), 0u);
    }

public:
    FrHandle Posse(const char* name) {
        const FrHandle r = FrFrameCreate(parent, 0, 0, GmPosseRosterProc, 0, nullptr);
        names[r] = name;
        return r;
    }
    // Children in order: "a<agent>" dolls, "p<i>" placeholders.
    static std::vector<std::string> Cells(FrHandle roster) {
        std::vector<std::string> out;
        // Relation 1 gives the first child and relation 5 the next sibling, so the cells come out
        // in child order, which is the order the tests compare.
        for (FrHandle c = FrFrameGetRelative(roster, 1, 0); c; c = FrFrameGetRelative(roster, 5, c)) {
            const u32 id = FrFrameGetId(c);
            // A doll's frame id is its agent id plus GM_POSSE_DOLL_BASE, while a placeholder's id
            // is its plain index below that base. Agent 20 therefore reads "a20" and the first
            // placeholder "p0".
            out.push_back(id >= GM_POSSE_DOLL_BASE ? "a" + std::to_string(id - GM_POSSE_DOLL_BASE) : "p" + std::to_string(id));
        }
        return out;
    }
    // The roster writes its answer through the address passed. The result stays 0 if nothing is
    // written.
    static u32 Picked(FrHandle roster) {
        u32 agent = 0;
        FrFrameSend(roster, GM_POSSE_MSG_GET, FrParam(&agent), 0);
        return agent;
    }
    // Gives 0 when the roster has no doll for the agent, which the removal checks rely on.
    static FrHandle Doll(FrHandle roster, u32 agent) { return FrFrameGetChild(roster, agent + GM_POSSE_DOLL_BASE); }
    static std::vector<std::string> Take(FrHandle frame) {
        std::vector<std::string> out;
        // The swap empties the log, so each call returns only what arrived since the last one. A
        // frame that received nothing gives an empty list.
        out.swap(f.got[frame]);
        return out;
    }
    // Leaves f.heroes alone, so a doll that appears after this came from the event itself and not
    // from reading the hero list again. The entry is a local copy and lives as long as the
    // broadcast.
    static void HeroAdded(u32 party, PyCliHeroEntry e) {
        const PyCliEntryEvent ev{party, &e};
        FrMsgBroadcast(PYCLI_EVENT_HERO_ADDED, FrParam(&ev), 0);
    }
    // Like HeroAdded, this does not touch f.heroes. The roster has to act on the party, agent and
    // owner in the event.
    static void HeroRemoved(u32 party, u32 agent, u32 owner) {
        const u32 w[4] = {party, agent, owner, 1};
        FrMsgBroadcast(PYCLI_EVENT_HERO_REMOVED, FrParam(w), 0);
    }
    // The button is passed by address. Button 0 is the left one, the only one expected to pick.
    static void Press(FrHandle doll, u32 button = 0) { FrFrameNotifyParent(doll, GM_ADOLL_PRESS, FrParam(&button), 0); }

    std::vector<std::string> picks;
};

std::string Hex(u32 v) {
    return std::to_string(v);  // as the recorder prints words
}

// ---------------------------------------------------------------- posse roster

TEST_F(RosterTest, WithoutHeroesTheOwnDollAndSevenPlaceholders) {
    const FrHandle r = Posse("r");
    // The row has eight cells to fill: one own doll and seven placeholders.
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "p0", "p1", "p2", "p3", "p4", "p5", "p6"}));
    EXPECT_EQ(Picked(r), kOwnAgent);
    // The last two messages are the ones a pick sends, as TwoRostersShareThePick shows, so the own
    // doll is picked as part of building the row. The member colour goes to index 1 and the
    // selected colour to index 0.
    EXPECT_EQ(Take(Doll(r, kOwnAgent)),
              (std::vector<std::string>{"78:10,0", "82:0,0,14", "84:3,1", "79:" + Hex(GmPosseRosterMemberColor) + ",1",
                                        "79:" + Hex(GM_POSSE_SELECTED_COLOR) + ",0", "81:1,0"}));
    EXPECT_EQ(Take(FrFrameGetChild(r, 0)),
              (std::vector<std::string>{"82:0,0,14", "79:" + Hex(GmPosseRosterEmptyColor) + ",1"}));
    // The first pick is silent: the parent hears only of later changes.
    EXPECT_TRUE(picks.empty());
}

TEST_F(RosterTest, OwnHeroesInPartyOrderAndPlaceholdersAlwaysLast) {
    // Agent 30 belongs to player 9 and is left out. The own doll and two heroes leave 8 - 3 = 5
    // placeholders.
    f.heroes = {{20, kOwnPlayer, 1, 0, 0, 0}, {30, 9, 2, 0, 0, 0}, {40, kOwnPlayer, 3, 0, 0, 0}};
    const FrHandle r = Posse("r");
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "a20", "a40", "p0", "p1", "p2", "p3", "p4"}));
    HeroAdded(0, {50, kOwnPlayer, 4, 0, 0, 0});
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "a20", "a40", "a50", "p0", "p1", "p2", "p3"}));
    HeroRemoved(0, 20, kOwnPlayer);
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "a40", "a50", "p0", "p1", "p2", "p3", "p4"}));
    // Six more heroes join the three dolls still there, which makes nine. The row grows past eight
    // with no placeholder left, and no hero is cut off.
    for (u32 a = 60; a < 66; ++a)
        HeroAdded(0, {a, kOwnPlayer, 5, 0, 0, 0});
    EXPECT_EQ(Cells(r).size(), 9u);
    EXPECT_EQ(Cells(r).back(), "a65");
}

TEST_F(RosterTest, OtherPlayersAndOtherPartiesLeaveItUnchanged) {
    f.heroes = {{20, kOwnPlayer, 1, 0, 0, 0}};
    const FrHandle r = Posse("r");
    const std::vector<std::string> before = Cells(r);
    // Each of the four events has one thing wrong, either the owner (9) or the party (2 or 1).
    // Only party 0 together with the own player may change the row.
    HeroAdded(0, {30, 9, 2, 0, 0, 0});
    HeroAdded(2, {31, kOwnPlayer, 2, 0, 0, 0});
    HeroRemoved(0, 20, 9);
    HeroRemoved(1, 20, kOwnPlayer);
    EXPECT_EQ(Cells(r), before);
}

// Ids come from the server: each slip is skipped, the roster carries on.
TEST_F(RosterTest, BadAgentIdsAreSkipped) {
    // In order: agent 0, an id that is too large, a valid 20, its duplicate, the own agent, and an
    // entry that the missing list turns into null. Only 20 gets a doll, leaving six placeholders.
    f.heroes = {{0, kOwnPlayer, 1, 0, 0, 0}, {0x1000000, kOwnPlayer, 1, 0, 0, 0}, {20, kOwnPlayer, 1, 0, 0, 0},
                {20, kOwnPlayer, 1, 0, 0, 0}, {kOwnAgent, kOwnPlayer, 1, 0, 0, 0}, {30, kOwnPlayer, 1, 0, 0, 0}};
    f.missing = {false, false, false, false, false, true};
    const FrHandle r = Posse("r");
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "a20", "p0", "p1", "p2", "p3", "p4", "p5"}));
    // Removing an unknown agent or agent 0 changes nothing, and neither does adding 20 a second
    // time.
    HeroRemoved(0, 99, kOwnPlayer);
    HeroRemoved(0, 0, kOwnPlayer);
    HeroAdded(0, {20, kOwnPlayer, 1, 0, 0, 0});
    EXPECT_EQ(Cells(r), (std::vector<std::string>{"a10", "a20", "p0", "p1", "p2", "p3", "p4", "p5"}));
    // A query without an address for the result stops the program. The death test runs it in a
    // child process, so this one carries on.
    EXPECT_DEATH(FrFrameSend(r, GM_POSSE_MSG_GET, 0, 0), "query without a result");
}

TEST_F(RosterTest, PortraitsShareTheWidthUpTo45) {
    f.heroes = {{20, kOwnPlayer, 1, 0, 0, 0}, {21, kOwnPlayer, 1, 0, 0, 0}};
    const FrHandle r = Posse("r");
    struct Case {
        float width;
        float w, h;
    } cases[] = {{240, 30, 45}, {720, 45, 67.5f}, {80, 10, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FrSize m{};
        FrFrameMeasure(&m, r, FrSize{c.width, 100});
        EXPECT_FLOAT_EQ(m.width, 8 * c.w);
        EXPECT_FLOAT_EQ(m.height, c.h);
        FrFrameSetRect(r, FrPoint{0, 0}, FrSize{c.width, 100});
        // The children's geometry is read only after a layout pass has applied the new size.
        FrRectRelayoutPass();
        float right = 0;
        for (FrHandle k = FrFrameGetRelative(r, 1, 0); k; k = FrFrameGetRelative(r, 5, k)) {
            FrPoint pos{};
            FrSize size{};
            FrFrameGetGeometry(k, &pos, &size, nullptr, nullptr);
            EXPECT_FLOAT_EQ(size.width, c.w);
            EXPECT_FLOAT_EQ(size.height, c.h);
            // Each cell starts where the one before it ended, so there are no gaps or overlaps.
            EXPECT_FLOAT_EQ(pos.x, right);
            EXPECT_FLOAT_EQ(pos.y + size.height, 100);  // along the top edge
            right = pos.x + size.width;
        }
        // The row is not stretched: at width 720 it ends at 8 * 45 = 360.
        EXPECT_FLOAT_EQ(right, 8 * c.w);
    }
}

TEST_F(RosterTest, TwoRostersShareThePick) {
    f.heroes = {{20, kOwnPlayer, 1, 0, 0, 0}, {30, kOwnPlayer, 2, 0, 0, 0}};
    const FrHandle a = Posse("a"), b = Posse("b");
    // Drops the messages from building the row, so the check below sees only those of the pick.
    Take(Doll(a, 20));
    Press(Doll(a, 20), 1);  // not the left button
    EXPECT_EQ(Picked(a), kOwnAgent);
    Press(Doll(a, 20));
    EXPECT_EQ(Picked(a), 20u);
    EXPECT_EQ(Picked(b), 20u);
    EXPECT_EQ(GmPosseRosterSharedAgent(), 20u);
    // Both rosters notify, once each, although only a doll in "a" was pressed. The press with
    // button 1 added no entry.
    EXPECT_EQ(picks, (std::vector<std::string>{"a 6 20", "b 6 20"}));
    EXPECT_EQ(Take(Doll(a, 20)), (std::vector<std::string>{"79:" + Hex(GM_POSSE_SELECTED_COLOR) + ",0", "81:1,0"}));
    EXPECT_EQ(Take(Doll(a, kOwnAgent)).back(), "81:0,0");
    // Code 9 goes back to the doll as 80.
    FrFrameNotifyParent(Doll(b, 30), GM_ADOLL_OTHER, 7, 0);
    EXPECT_EQ(Take(Doll(b, 30)).back(), "80:7,0");
    // Removing the picked hero picks the own character everywhere.
    picks.clear();
    // The removal is broadcast, so both rosters drop their doll and both fall back.
    HeroRemoved(0, 20, kOwnPlayer);
    EXPECT_EQ(Picked(a), kOwnAgent);
    EXPECT_EQ(Picked(b), kOwnAgent);
    EXPECT_EQ(Doll(a, 20), 0u);
    EXPECT_EQ(Doll(b, 20), 0u);
    FrFrameSend(b, GM_POSSE_MSG_SET, 30, 0);
    EXPECT_EQ(Picked(a), 30u);
    // The last roster gone, the next first one starts at the own character.
    FrFrameDestroy(a);
    // The pick outlives the roster it was made in as long as another one lives. Only when the last
    // is destroyed does it return to 0.
    EXPECT_EQ(GmPosseRosterSharedAgent(), 30u);
    FrFrameDestroy(b);
    EXPECT_EQ(GmPosseRosterLiveCount(), 0u);
    EXPECT_EQ(GmPosseRosterSharedAgent(), 0u);
    const FrHandle c = Posse("c");
    EXPECT_EQ(Picked(c), kOwnAgent);
}

TEST_F(RosterTest, ARebuildWithoutThePickedHeroPicksTheOwnCharacter) {
    f.heroes = {{20, kOwnPlayer, 1, 0, 0, 0}};
    const FrHandle r = Posse("r");
    FrFrameSend(r, GM_POSSE_MSG_SET, 20, 0);
    f.heroes.clear();
    // This event makes the roster read the hero list again. The list is now empty, so the picked
    // agent 20 is gone and the pick moves to agent 10.
    FrMsgBroadcast(PYCLI_EVENT_OWN_PARTY, 0, 0);
    EXPECT_EQ(Picked(r), kOwnAgent);
    EXPECT_EQ(Cells(r).front(), "a10");
    EXPECT_EQ(Cells(r).size(), 8u);
}

// ---------------------------------------------------------------- mercenary roster

class MercTest : public RosterTest {
public:
    // Slot 1 is occupied from the start and the other slots are empty. The window is not opened
    // here, so a test can still change the records before it calls Open.
    void SetUp() override {
        RosterTest::SetUp();
        Occupy(1, u"Ann Bell", 0x1234, {0x00020011, 0, 0x00000013, 0, 0});
    }
    // Needs at least five words, since the loop reads that many unchecked. A nonzero word i gets
    // colour 100 + i and a zero word gets colour 0, so the words in SetUp give colours 100 and
    // 102.
    static void Occupy(u32 slot, const std::u16string& name, u32 appearance, std::vector<u32> words) {
        HeroData& d = f.data[slot];
        d.hero = 28 + slot;
        d.appearanceMode = appearance;
        for (u32 i = 0; i < 5; ++i) {
            d.appearance[i] = words[i];
            d.colours[i] = words[i] ? 100 + i : 0;
        }
        // Copies no terminator and relies on the zeros already in the record. Writing a shorter
        // name over a longer one would leave the old tail behind.
        std::copy(name.begin(), name.end(), d.name);
    }
    // Has to come before Child, Info, Pick and Item, which all start from the window stored here.
    FrHandle Open() {
        window = FrFrameCreate(parent, 0, 41, GmMercenaryRosterProc, 0, nullptr);
        names[window] = "window";
        return window;
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(window, id); }
    static std::u16string Source(FrHandle text) {
        TArray<char16_t> s;
        FrFrameSend(text, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&s));
        std::u16string out(s.Ptr(), s.Count());
        // Trailing zeros are dropped so that a terminator in the returned source does not spoil
        // the comparison with Coded.
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }
    static std::u16string Coded(const TextWord* w) { return std::u16string(w, w + TextCodedLen(w)); }
    std::u16string Info() const { return Source(Child(GM_MERC_INFO)); }
    // Acts as the picker reporting a chosen slot: code 8 with the slot as its value.
    void Pick(u32 slot) { FrFrameNotifyParent(Child(GM_MERC_PICKER), 8, slot, 0); }
    // The items sit two levels down: the picker's child 0 is a view, and that view's content is
    // the frame list holding one item per slot.
    FrHandle Item(u32 slot) const { return CtlFrameListGetItem(CtlViewGetContent(FrFrameGetChild(Child(GM_MERC_PICKER), 0)), slot); }

    FrHandle window = 0;
};

TEST_F(MercTest, SlotTextsAndButtons) {
    Open();
    struct Case {
        const char* name;
        u32 slot;
        std::u16string ownName;
        std::u16string info;
        bool apply, reg, spinner;
    } cases[] = {
        {"occupied", 1, u"John Doe", Coded(TextEncodeIdArgs(8, {TextArgStr(7, u"Ann Bell")})), true, false, false},
        {"empty, not yet a mercenary", 0, u"John Doe", Coded(TextEncodeId(93734)), false, true, true},
        {"empty, already a mercenary", 0, u"Ann Bell", Coded(TextEncodeId(93733)), false, false, false},
        {"the slot count picks slot 0", 8, u"John Doe", Coded(TextEncodeId(93734)), false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has to be set before the pick. The second and third cases pick the same slot 0
        // under different names, so picking a slot again must also refresh the texts.
        f.ownName = c.ownName;
        Pick(c.slot);
        EXPECT_EQ(Info(), c.info);
        EXPECT_EQ(FrFrameIsShown(Child(GM_MERC_APPLY)) != 0, c.apply);
        EXPECT_EQ(FrFrameIsShown(Child(GM_MERC_REGISTER)) != 0, c.reg);
        EXPECT_EQ(FrFrameIsEnabled(Child(GM_MERC_SPINNER)) != 0, c.spinner);
        EXPECT_EQ(FrFrameIsEnabled(Child(GM_MERC_CHATTER)) != 0, c.spinner);
    }
}

// A slot whose hero record has not arrived reads as empty.
TEST_F(MercTest, ASlotWithoutARecordIsEmpty) {
    f.noRecord[1] = true;
    Open();
    Pick(1);
    EXPECT_EQ(Info(), Coded(TextEncodeId(93734)));
    EXPECT_EQ(f.lastOpacity[Item(1)], 0.0f);
}

TEST_F(MercTest, ChatterWrapsBothWaysThroughAllFourteen) {
    // The texts follow 93735 + 16 * i only up to index 9 (93879). Indexes 10 and 11 are 12 and 13
    // steps from the start, and 12 and 13 go back to 10 and 11 steps, so a plain formula would
    // fail.
    const u32 expected[14] = {93735, 93751, 93767, 93783, 93799, 93815, 93831, 93847, 93863, 93879, 93927, 93943, 93895, 93911};
    for (u32 i = 0; i < 14; ++i)
        EXPECT_EQ(GmMercChatterText(i), expected[i]) << i;
    Open();
    const FrHandle spinner = Child(GM_MERC_SPINNER);
    EXPECT_EQ(Source(Child(GM_MERC_CHATTER)), Coded(TextEncodeId(93735)));
    FrFrameNotifyParent(spinner, 6, 0, 0);  // previous from 0
    EXPECT_EQ(Source(Child(GM_MERC_CHATTER)), Coded(TextEncodeId(93911)));
    // The spinner stands on 13 here, so the first step wraps to 0 and the fourteenth ends on 13
    // again.
    for (u32 i = 0; i < 14; ++i) {
        FrFrameNotifyParent(spinner, 7, 0, 0);
        EXPECT_EQ(Source(Child(GM_MERC_CHATTER)), Coded(TextEncodeId(expected[i]))) << i;
    }
    // One more step wraps from 13 to 0, which is the chatter number in the request. Hero 28 is
    // slot 0, the slot in use when nothing has been picked.
    FrFrameNotifyParent(spinner, 7, 0, 0);
    FrFrameNotifyParent(Child(GM_MERC_REGISTER), 6, 0, 0);
    EXPECT_EQ(f.requests, (std::vector<std::string>{"register 28 0"}));
}

TEST_F(MercTest, RemovingAsksForTheNameTypedRight) {
    // Done before the window opens. The name now equals the own character's, and it is as long as
    // "Ann Bell", so nothing of the old name remains.
    Occupy(1, u"John Doe", 0x1234, {0x00020011, 0, 0, 0, 0});
    Open();
    Pick(1);
    FrFrameNotifyParent(Child(GM_MERC_APPLY), 6, 0, 0);
    const FrHandle dlg = Child(GM_MERC_CONFIRM);
    ASSERT_NE(dlg, 0u);
    const FrHandle edit = FrFrameGetChild(dlg, GM_MCONF_EDIT), ok = FrFrameGetChild(dlg, GM_MCONF_OK);
    EXPECT_FALSE(FrFrameIsShown(ok));
    // Letter case, outer spaces and repeated spaces do not count, but every letter does. The last
    // entry is only the beginning of the name, and it must hide the button that the second one
    // showed.
    for (const auto& [typed, shown] : {std::pair{u"Jon Doe", false}, {u"  jOHN   doe ", true}, {u"John Do", false}}) {
        FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(typed), 0);
        FrFrameNotifyParent(edit, 6, 0, 0);
        EXPECT_EQ(FrFrameIsShown(ok) != 0, shown) << Narrow(typed);
    }
    FrFrameNotifyParent(edit, 6, 0, 0);
    EXPECT_TRUE(f.requests.empty());
    FrFrameNotifyParent(FrFrameGetChild(dlg, GM_MCONF_CANCEL), 6, 0, 0);
    // Cancelling destroys the dialog and sends nothing. The next apply opens a new one, so its
    // controls have to be looked up again.
    EXPECT_FALSE(FrFrameIsValid(dlg));
    EXPECT_TRUE(f.requests.empty());
    FrFrameNotifyParent(Child(GM_MERC_APPLY), 6, 0, 0);
    const FrHandle again = Child(GM_MERC_CONFIRM);
    FrFrameSend(FrFrameGetChild(again, GM_MCONF_EDIT), CTL_EDIT_MSG_SET_TEXT, FrParam(u"john doe"), 0);
    FrFrameNotifyParent(FrFrameGetChild(again, GM_MCONF_EDIT), 6, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(again, GM_MCONF_OK), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(again));
    // Slot 1 is hero 28 + 1 = 29.
    EXPECT_EQ(f.requests, (std::vector<std::string>{"remove 29"}));
}

TEST_F(MercTest, PreviewDressesTheSlot) {
    Open();
    const FrHandle preview = Child(GM_MERC_PREVIEW);
    // Drops the messages from opening the window, which showed slot 0.
    Take(preview);
    Pick(1);
    std::vector<std::string> occupied;
    for (const std::string& m : Take(preview))
        if (m.rfind("79:", 0) != 0)
            occupied.push_back(m);
    // 4660 is the 0x1234 that SetUp gave as the appearance. The nine messages after these two are
    // not compared.
    EXPECT_EQ(std::vector<std::string>(occupied.begin(), occupied.begin() + 2), (std::vector<std::string>{"68:0,0", "65:4660,0"}));
    // The word 0x00020011 splits into low half 17 and high half 2, with colour 100. The word
    // 0x00000013 gives 19 and is expected with 43, its high half being 0. The three zero words
    // give no message.
    EXPECT_EQ(std::vector<std::string>(occupied.begin() + 11, occupied.end() - 1),
              (std::vector<std::string>{"77:17,2,100", "77:19,43,102"}));
    EXPECT_EQ(occupied.back(), "72:0.000000");
    struct Case {
        u32 flags;
        u32 lastSlot;
        bool seven;
    } cases[] = {{0, 6, false}, {0x10, 7, true}, {0x40, 8, false}, {0x50, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        f.flags = c.flags;
        // The flags are read at the pick, so slot 0 is picked again for each case.
        Pick(0);
        std::vector<std::string> shown;
        for (const std::string& m : Take(preview))
            if (m.rfind("70:", 0) == 0)
                shown.push_back(m);
        std::vector<std::string> want;
        for (u32 s = 2; s <= c.lastSlot; ++s)
            if (s != 7 || c.seven)
                want.push_back("70:" + std::to_string(500 + s) + "," + std::to_string(s) + ",0");
        EXPECT_EQ(shown, want);
    }
    // With no inventory, no item may be shown at all.
    f.inventory = 0;
    Pick(0);
    for (const std::string& m : Take(preview))
        EXPECT_NE(m.rfind("70:", 0), 0u) << m;
}

TEST_F(MercTest, PickerFadesOccupiedItemsOnly) {
    Open();
    const auto fades = [&] {
        return std::vector<float>{f.lastOpacity[Item(0)], f.lastOpacity[Item(1)], f.lastOpacity[Child(GM_MERC_PREVIEW)]};
    };
    Pick(1);
    EXPECT_EQ(fades(), (std::vector<float>{0, 0, 0}));
    // The opacity grows by the time ticked: 0.5 after this step, then 0.5 + 0.75 = 1.25, which is
    // held at 1. The item of empty slot 0 stays at 0.
    Tick(0.5f);
    EXPECT_EQ(fades(), (std::vector<float>{0, 0.5f, 0.5f}));
    Tick(0.75f);  // clamped at the end
    EXPECT_EQ(fades(), (std::vector<float>{0, 1, 1}));
    // An empty map makes a further step visible as a new entry. The fades helper must not run
    // before the check, because its lookups would add entries themselves.
    f.lastOpacity.clear();
    Tick(0.5f);  // finished: no more steps
    EXPECT_TRUE(f.lastOpacity.empty());
    // The picked item carries the selected colour.
    const std::vector<std::string> item = Take(Item(1));
    EXPECT_NE(std::find(item.begin(), item.end(), "81:1,0"), item.end());
}

TEST_F(MercTest, CancelClosesTheWindow) {
    Open();
    FrFrameNotifyParent(Child(GM_MERC_CANCEL), 6, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(window));
}

}  // namespace GmRosterTest
