/*
 * Runs the deck builder's skill list, profession list and window against a scripted world and
 * compares what comes back: listed skills, items, frame states, broadcasts and numbers of log
 * lines. Cases write the state they need into the shared World behind W(), then call a GmDeck
 * function directly or create a window whose proc reads that state through the installed fakes.
 * Window tests drive it further with roster picks, child notifications and broadcasts, then ask
 * the list control for its copies or its selection. World outlives a window, so the state has to
 * be in place before the window is created, or be followed by the broadcast that announces it. The
 * fixture starts every test from the same player and two heroes.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Skills/GmDeckBuilder.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Ui/SkillsItems/Skills/DeckKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmDeckBuilderTest {
namespace {

using namespace deckkit;

// Skills of the compiled table, their records rewritten per case.
constexpr u32 kA = 11, kB = 12, kC = 13, kD = 14, kE = 15, kF = 16, kG = 17;

// Starts from the skill's full record, so fields such as the name stay valid, and overwrites just
// four of them. Each call sets all four: Def(kA, 0) after a call with flags clears those flags
// again. The default link, CONST_SKILL_COUNT, stands for "no variant". Profession and track are
// narrowed to u8.
ConstSkillRecord& Def(u32 skill, u32 profession = 0, u32 flags = 0, u32 linked = CONST_SKILL_COUNT,
                      u32 track = GM_SK_NO_TITLE_TRACK) {
    ConstSkillRecord r = *ConstSkillGet(skill);
    r.profession = u8(profession);
    r.flags = flags;
    r.linkedSkill = linked;
    r.titleTrack = u8(track);
    return W().records[skill] = r;
}

// Marks all five chapters as 1, so the cases differ by agent, seed, count and full pool alone. The
// result is copied to a std::vector so that EXPECT_EQ can compare and print it.
std::vector<u32> Listed(AgentId agent, u32 seed = 0, u32 count = 0, u32 fullPool = 0) {
    const u32 chapters[5] = {1, 1, 1, 1, 1};
    TArray<u32> out;
    GmDeckListSkills(agent, seed, count, chapters, fullPool, &out);
    return std::vector<u32>(out.begin(), out.end());
}

// Hands the message to the frame's own record and returns the handler's result. The drop tests use
// it to deliver drag messages without a real mouse drag.
u32 Sys(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

class Deck : public skhelp::SkTexts {
protected:
    // The kits go in first, then the worlds are filled, then the neighbours are set, and the
    // parent frame comes last. Any frame created later therefore finds its fakes in place.
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        skbar::Install();
        sklist::Install();
        // Drops everything the previous test left in the shared world; the lines below fill in
        // only what all tests rely on.
        W() = World{};
        W().heroes = {HeroAgent{kHeroId, kHero, 0, 0, {}, 0}, HeroAgent{kHero2Id, kHero2, 0, 0, {}, 0}};
        W().heroData[kHeroId] = HeroData{};
        W().heroData[kHero2Id] = HeroData{};
        // The professions that the expected lists rest on: the player is 1 with secondary 2, the
        // heroes are 3 and 4 with no secondary.
        W().primary = {{kPlayer, 1}, {kHero, 3}, {kHero2, 4}};
        W().secondary = {{kPlayer, 2}, {kHero, 0}, {kHero2, 0}};
        // Bit n allows profession n, so 1 << 2 | 1 << 5 lets the player choose 2 or 5.
        W().mask[kPlayer] = 1 << 2 | 1 << 5;
        // Each kit keeps a world of its own, so player and heroes must be repeated here with the
        // same ids; otherwise the bar, text and list fakes would disagree about who the agent is.
        skbar::W().player = kPlayer;
        skbar::W().heroes = {kHero, kHero2};
        skhelp::W().player = kPlayer;
        skhelp::W().heroes = {kHero, kHero2};
        sklist::L().player = kPlayer;
        GmDeckSetNeighbours(&kFakes);
        GmSkListCtlSetNeighbours(&kListFakes);
        m_parent = Parent();
    }
    // Undoes SetUp backwards. The parent goes first, while the neighbours are still set, because a
    // deck window broadcasts when it is destroyed and its proc still runs then.
    void TearDown() override {
        if (FrFrameIsValid(m_parent))
            FrFrameDestroy(m_parent);
        GmSkListCtlSetNeighbours(nullptr);
        GmDeckSetNeighbours(nullptr);
        sklist::Remove();
        skbar::Remove();
        skkit::Remove();
        SkTexts::TearDown();
    }
    // The roster falls back to the player only if no agent is set yet, so an agent left by Pick
    // carries over to the next window of the same test. The Paint gives the children their places
    // before a test looks at them.
    FrHandle Window(AgentId first = 0, FrRect r = {0, 0, 600, 800}) {
        W().rosterAgent = W().rosterAgent ? W().rosterAgent : kPlayer;
        const FrHandle w = Control(m_parent, GmDeckBuilderProc, 0, FrParam(first), "deck", r);
        Paint();
        return w;
    }
    static FrHandle Pane(FrHandle w) { return FrFrameGetChild(w, GM_DECK_SKILLS); }
    static FrHandle List(FrHandle w) { return FrFrameGetChild(Pane(w), GM_DECK_PANE_LIST); }
    // The list answers through the pointer. With n starting at 0, a message nobody answers reads
    // as "no copies", so a check for 0 alone does not prove that the list exists.
    static u32 Copies(FrHandle w, u32 skill) {
        u32 n = 0;
        FrFrameSend(List(w), GM_SKLISTCTL_MSG_COPIES, skill, FrParam(&n));
        return n;
    }
    // The item is zeroed first, so an unanswered message gives skill 0 and not leftover memory.
    static GmSkListItem Selected(FrHandle w) {
        GmSkListItem item{};
        FrFrameSend(List(w), GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        return item;
    }
    // Changes the roster's agent before sending the notification, so the window sees the same
    // agent whether it reads the message or asks the roster.
    static void Pick(FrHandle w, AgentId agent) {
        W().rosterAgent = agent;
        FrFrameNotifyParent(FrFrameGetChild(w, GM_DECK_ROSTER), 6, agent, 0);
    }
    // Reads the data behind each item, which is the profession number, in list order. The index in
    // the result is thus the index a selection notification carries.
    static std::vector<u32> Professions(FrHandle w) {
        const FrHandle list = FrFrameGetChild(w, GM_DECK_PROFESSIONS);
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemData(list, i32(i)));
        return out;
    }
    FrHandle m_parent = 0;
};

// ---- What the list holds ----

TEST_F(Deck, TheListHoldsWhatTheAgentMayPutOnTheBar) {
    struct Row {
        const char* what;
        std::function<void()> setup;
        AgentId agent;
        u32 seed, count, fullPool;
        std::vector<u32> listed;
        size_t logs;
    };
    // For the player (1/2) the filter leaves kA, kB and kC: kD is of the secondary but elite, kE
    // and kF belong to profession 6, and the 0 is skipped. With the full pool the 0 is all that
    // drops out.
    auto pool = [] {
        // common, primary, secondary, secondary elite, foreign, foreign elite, a gap
        Def(kA, 0);
        Def(kB, 1);
        Def(kC, 2);
        Def(kD, 2, SKILL_FLAG_ELITE);
        Def(kE, 6);
        Def(kF, 6, SKILL_FLAG_ELITE);
        W().pool = {kA, kB, kC, kD, kE, kF, 0};
    };
    // emplace makes the set present even when no bit is set. That is a different state from a
    // reset optional, which a later row uses for a hero whose set has not arrived.
    auto unlock = [](std::vector<u32> bits) {
        W().unlocked.emplace();
        for (const u32 b : bits)
            W().unlocked->SetField(b, 1, 1);
    };
    // The last number in each row is the exact count of log lines. Input that gets cut or refused,
    // such as 20 copies reduced to 8, has to log once, and ordinary input has to stay silent.
    const Row rows[] = {
        {"known skills by count", [] { W().known = {{kA, 1}, {kB, 2}}; }, kPlayer, 0, 0, 0, {kA, kB, kB}, 0},
        {"counts past a bar's slots", [] { W().known = {{kA, 20}}; }, kPlayer, 0, 0, 0,
         std::vector<u32>(8, kA), 1},
        {"known ids past the table", [] { W().known = {{4000, 1}, {kA, 1}}; }, kPlayer, 0, 0, 0, {kA}, 1},
        {"sealed pool filtered", pool, kPlayer, 5, 20, 0, {kA, kB, kC}, 0},
        {"full pool keeps every skill", pool, kPlayer, 5, 20, 1, {kA, kB, kC, kD, kE, kF}, 0},
        {"full pool over 1000 skills is filtered",
         [&] {
             // Pads the seven entries with zeros up to 1001. The zeros add no skills, so the size
             // alone makes the list fall back to the filtered result despite fullPool being 1.
             pool();
             W().pool.resize(1001, 0);
         },
         kPlayer, 5, 20, 1, {kA, kB, kC}, 0},
        {"map type 5 lists the bar, slot 7 first",
         [] {
             // Slots are read from 7 down to 0 and empty ones skipped: kC from slot 7, kB from
             // slot 2, kA from slot 0. The seed and count in this row have no effect on the
             // outcome.
             W().mapType = 5;
             W().known = {{kA, 1}};
             W().bars[kPlayer] = {kA, 0, kB, 0, 0, 0, 0, kC};
         },
         kPlayer, 5, 20, 0, {kC, kB, kA}, 0},
        {"hero pool from the unlocked set",
         [&] {
             // The hero's primary is 3, so the common kA and the own kB stay. kC is of another
             // profession, kD has the right profession but carries title track 6, and kE has the
             // limited flag. The two large ids are not listed either, and the whole row logs one
             // line.
             Def(kA, 0);
             Def(kB, 3);
             Def(kC, 5);
             Def(kD, 3, 0, CONST_SKILL_COUNT, 6);
             Def(kE, 0, SKILL_FLAG_LIMITED);
             unlock({kA, kB, kC, kD, kE, 3409 + 1, 5000});
         },
         kHero, 0, 0, 0, {kA, kB}, 1},
        {"hero before the unlocked set arrived", [] {}, kHero, 0, 0, 0, {}, 1},
        {"an agent of nobody's", [] { W().known = {{kA, 1}}; }, kStranger, 0, 0, 0, {}, 1},
    };
    // Rows set only what they need, so everything a former row may have touched is emptied first.
    // Heroes and professions are left as SetUp made them.
    for (const Row& row : rows) {
        W().records.clear();
        W().known.clear();
        W().pool.clear();
        W().bars.clear();
        W().unlocked.reset();
        W().mapType = 0;
        row.setup();
        // Capturing starts after the setup, so only lines from building the list are counted.
        skhelp::LogLines log;
        EXPECT_EQ(Listed(row.agent, row.seed, row.count, row.fullPool), row.listed) << row.what;
        EXPECT_EQ(log.Take().size(), row.logs) << row.what;
    }
}

TEST_F(Deck, VariantsReplaceSkillsInVariantMaps) {
    // A variant applies when the map has flag 0x40000 or is of type 4, the skill lacks
    // SKILL_FLAG_LINKED and it has a linked skill. If any of these fails, the skill itself comes
    // back.
    struct Row {
        u32 mapFlags, mapType, flags, linked, expected;
    };
    const Row rows[] = {
        {0, 0, 0, kB, kA},                      // an ordinary map
        {0x40000, 0, 0, kB, kB},                // the map's flag
        {0, 4, 0, kB, kB},                      // map type 4
        {0x40000, 4, SKILL_FLAG_LINKED, kB, kA},  // the skill keeps itself
        {0x40000, 0, 0, CONST_SKILL_COUNT, kA},   // no variant
        {0, 3, 0, kB, kA},
    };
    for (const Row& r : rows) {
        Def(kA, 0, r.flags, r.linked);
        W().mapFlags = r.mapFlags;
        W().mapType = r.mapType;
        EXPECT_EQ(GmDeckVariantOf(kA), r.expected) << r.mapFlags << " " << r.mapType << " " << r.flags;
    }
    // The fill applies it to known skills.
    W().mapType = 4;
    // Clears the flags that the loop left on kA. The loop's last row left mapFlags at 0, so map
    // type 4 alone causes the replacement, and both copies of kA become kB.
    Def(kA, 0, 0, kB);
    W().known = {{kA, 2}};
    EXPECT_EQ(Listed(kPlayer), (std::vector<u32>{kB, kB}));
}

// ---- Profession list ----

TEST_F(Deck, TheProfessionListOffersTheAllowedSecondaries) {
    // selected is an index into items, not a profession; 0xFFFFFFFF means that nothing is
    // selected.
    struct Row {
        const char* what;
        AgentId agent;
        std::function<void()> setup;
        std::vector<u32> items;
        u32 selected;
        std::vector<u32> suffix;  // the hero's text appended, per item (0: none)
        size_t logs;
    };
    // The player's choices come from the mask: 0x7FF has bits 0 to 10, and without "None" and the
    // primary 1 that leaves the nine from 2 to 10. The hero rows offer everything but the primary
    // 3, plus "None", which makes ten.
    const Row rows[] = {
        // "None" is offered only while there is no secondary.
        {"player by mask", kPlayer, [] {}, {2, 5}, 0, {0, 0}, 0},
        {"player without a secondary", kPlayer, [] { W().secondary[kPlayer] = 0; }, {0, 2, 5}, 0, {0, 0, 0}, 0},
        {"the primary is never a secondary", kPlayer, [] { W().mask[kPlayer] = 0x7FF; },
         {2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, std::vector<u32>(9, 0), 0},
        {"primary equal to secondary", kPlayer,
         [] {
             // A secondary equal to the primary is treated as no secondary: with an empty mask the
             // list is just "None", and the oddity is logged once.
             W().secondary[kPlayer] = 1;
             W().mask[kPlayer] = 0;
         },
         {0}, 0, {0}, 1},
        {"hero with locked record", kHero, [] { W().heroData[kHeroId].flag = 0; }, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10},
         0, std::vector<u32>(10, 11), 0},
        {"hero with unlocked record", kHero, [] { W().heroData[kHeroId].flag = 1; },
         {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, 0, std::vector<u32>(10, 10), 0},
        {"hero without record", kHero, [] { W().heroData.erase(kHeroId); }, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, 0,
         std::vector<u32>(10, 0), 1},
        {"no agent", 0, [] {}, {}, 0xFFFFFFFFu, {}, 0},
    };
    for (const Row& row : rows) {
        // Copies only the three maps that rows change, and puts them back after the checks. A new
        // row that alters another field of the world has to add it here and below, or it leaks
        // into the rows after it.
        const World saved = [] {
            World w;
            w.secondary = W().secondary;
            w.mask = W().mask;
            w.heroData = W().heroData;
            return w;
        }();
        row.setup();
        skhelp::LogLines log;
        TArray<GmDeckProfessionItem> items;
        // Starts at 0 so that the "no agent" row proves the function writes 0xFFFFFFFF itself.
        u32 selected = 0;
        GmDeckProfessionItems(row.agent, &items, &selected);
        std::vector<u32> got, suffix;
        for (const auto& item : items) {
            got.push_back(item.profession);
            // The item's text: the names, then the hero's state text or nothing.
            const u32 p = W().primary[row.agent];
            // Item 0 shows the primary's name alone; the others go through text 44162 with the
            // primary as argument 10 and the item's profession as argument 11.
            const TextWord* base =
                item.profession == 0
                    ? TextEncodeId(ConstProfessionName(p))
                    : TextEncodeIdArgs(44162, {TextArgCoded(10, TextEncodeId(ConstProfessionName(p))),
                                               TextArgCoded(11, TextEncodeId(ConstProfessionName(item.profession)))});
            // Compares coded words with the base text plus each possible ending. appended stays 0
            // when neither matches, so the check below accepts 0 only if the text equals the bare
            // base; any other text fails there and is not taken for "no suffix".
            const auto words = skhelp::Words(item.text);
            u32 appended = 0;
            for (const u32 id : {10u, 11u})
                if (words == skhelp::Words(TextAppendId(base, id)))
                    appended = id;
            EXPECT_TRUE(appended || words == skhelp::Words(base)) << row.what << " item " << item.profession;
            suffix.push_back(appended);
        }
        EXPECT_EQ(got, row.items) << row.what;
        EXPECT_EQ(selected, row.selected) << row.what;
        EXPECT_EQ(suffix, row.suffix) << row.what;
        EXPECT_EQ(log.Take().size(), row.logs) << row.what;
        W().secondary = saved.secondary;
        W().mask = saved.mask;
        W().heroData = saved.heroData;
    }
}

// ---- The window ----

TEST_F(Deck, TheWindowShowsTheAgentAndAnswersWhoEdits) {
    // Known skills belong to the player's list, so the single copy of kA checked near the end
    // shows that the list was refilled on the switch from hero to player.
    W().known = {{kA, 1}};
    const FrHandle w = Window(kHero);
    EXPECT_EQ(W().rosterLog, (std::vector<std::string>{"preselect " + std::to_string(kHero)}));
    EXPECT_EQ(W().broadcasts.back(), (std::pair<u32, u32>{GM_SKBAR_EVENT_DECK_AGENT, kHero}));
    AgentId editing = 0;
    // The broadcast carries a pointer to the answer, and the window writes the agent it shows
    // there. editing would stay 0 if no window replied.
    FrMsgBroadcast(GM_SKBAR_EVENT_WHO_EDITS, 0, FrParam(&editing));
    EXPECT_EQ(editing, kHero);
    // Picking in the roster shows the player; the template menu follows.
    Pick(w, kPlayer);
    EXPECT_EQ(W().broadcasts.back(), (std::pair<u32, u32>{GM_SKBAR_EVENT_DECK_AGENT, kPlayer}));
    // Compares the complete log, so a second "64" for the same agent would fail just as a lost one
    // would.
    EXPECT_EQ(W().menuLog, (std::vector<std::string>{"65=0", "64=" + std::to_string(kHero),
                                                     "64=" + std::to_string(kPlayer)}));
    EXPECT_EQ(Copies(w, kA), 1u);
    FrFrameDestroy(w);
    // On its way out the window announces agent 0, so listeners stop following a window that is
    // gone.
    EXPECT_EQ(W().broadcasts.back(), (std::pair<u32, u32>{GM_SKBAR_EVENT_DECK_AGENT, 0}));
}

TEST_F(Deck, MapType5LeavesOnlyTheSkillsPane) {
    struct Row {
        u32 mapType;
        bool shown;
    };
    // The known skills (kA, kD) and the bar (kB, kC) share no skill, so the copy counts tell which
    // of the two sources filled the list.
    for (const Row& row : {Row{0, true}, Row{5, false}}) {
        W().mapType = row.mapType;
        W().known = {{kA, 1}, {kD, 1}};
        W().bars[kPlayer] = {kB, kC, 0, 0, 0, 0, 0, 0};
        const FrHandle w = Window();
        for (const u32 id : {GM_DECK_ATTRIB, GM_DECK_PROFESSIONS, GM_DECK_DIVIDER, GM_DECK_TEXT, GM_DECK_ROSTER,
                             GM_DECK_TEMPLATES})
            EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(w, id)) != 0, row.shown) << row.mapType << " child " << id;
        EXPECT_TRUE(FrFrameIsShown(Pane(w)));
        // Expected copies of the bar's skills: 1 in map type 5, else 0. A known skill is expected
        // the other way round, as 1 - bar.
        const u32 bar = row.mapType == 5 ? 1u : 0u;
        EXPECT_EQ(Copies(w, kB), bar) << row.mapType;
        EXPECT_EQ(Copies(w, kC), bar) << row.mapType;
        EXPECT_EQ(Copies(w, kA), 1 - bar) << row.mapType;
        FrFrameDestroy(w);
    }
}

TEST_F(Deck, TheWindowTakesSkillsFromElsewhereButNotFromItsList) {
    // -1 is the value answer starts with, so it stands for "not taken". Only a skill from a bar
    // slot with instance 0 is accepted, and that gives 5; the list as source or instance 1 each
    // suffice to refuse.
    struct Row {
        u32 slot, instance;
        i32 answer;
    };
    const Row rows[] = {
        {GM_SKBAR_FROM_LIST, 0, -1},
        {3, 0, 5},
        {3, 1, -1},
        {GM_SKBAR_FROM_LIST, 1, -1},
    };
    const FrHandle w = Window();
    for (const Row& r : rows) {
        W().instance = r.instance;
        const GmSkDragPayload p{kA, kPlayer, r.slot};
        i32 answer = -1;
        // The message holds the address of answer as an integer, so the window replies by writing
        // through it during the send. Both p and answer must live until Sys returns.
        FrDragMsg d{0, 0, GM_SKBAR_DRAG_KIND, &p, intptr_t(&answer), 0, 0};
        Sys(w, FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        EXPECT_EQ(answer, r.answer) << r.slot << " " << r.instance;
    }
    // Another drag kind is not the window's.
    i32 answer = -1;
    const u32 item = 5;
    FrDragMsg d{0, 0, 5, &item, intptr_t(&answer), 0, 0};
    Sys(w, FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(answer, -1);
}

TEST_F(Deck, OneSelectableProfessionHidesTheList) {
    struct Row {
        u32 mask, instance;
        bool shown;
    };
    const Row rows[] = {{1 << 2 | 1 << 5, 0, true}, {0, 0, false}, {1 << 2, 1, false}};
    // A new window is made for each row because mask, secondary and instance are changed in the
    // world without a broadcast.
    for (const Row& r : rows) {
        W().mask[kPlayer] = r.mask;
        W().secondary[kPlayer] = 0;
        W().instance = r.instance;
        const FrHandle w = Window();
        // The state is read with FrFrameIsEnabled although the column is called shown.
        EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(w, GM_DECK_PROFESSIONS)) != 0, r.shown) << r.mask;
        FrFrameDestroy(w);
    }
    // A pick sends the profession behind the item.
    W().mask[kPlayer] = 1 << 2 | 1 << 5;
    // The last row left instance at 1, with which the list is disabled.
    W().instance = 0;
    const FrHandle w = Window();
    EXPECT_EQ(Professions(w), (std::vector<u32>{0, 2, 5}));
    // The notification carries the item's index. Index 2 in {0, 2, 5} is profession 5, so a window
    // that sent the index itself would record 2.
    FrFrameNotifyParent(FrFrameGetChild(w, GM_DECK_PROFESSIONS), CTL_DROP_SELECTED, 2, 0);
    EXPECT_EQ(W().chosen, (std::vector<std::pair<AgentId, u32>>{{kPlayer, 5}}));
    // The professions broadcast refills.
    W().mask[kPlayer] = 1 << 3;
    // The first word names the agent concerned. "None" is still offered after the refill: the pick
    // above was only recorded in chosen, and the player's secondary in the world is still 0.
    const u32 words[1] = {kPlayer};
    FrMsgBroadcast(0x1000004D, FrParam(words), 0);
    EXPECT_EQ(Professions(w), (std::vector<u32>{0, 3}));
}

TEST_F(Deck, SwitchingBackToThePlayerRestoresItsSelection) {
    W().known = {{kA, 1}, {kB, 1}, {kC, 1}};
    // The hero can list kD (common) and kE (its primary, 3) once both are unlocked. Neither is
    // known to the player, so the two agents' lists share no skill and a selection cannot simply
    // survive a switch.
    Def(kD, 0);
    Def(kE, 3);
    W().unlocked.emplace();
    W().unlocked->SetField(kD, 1, 1);
    W().unlocked->SetField(kE, 1, 1);
    const FrHandle w = Window();
    FrFrameSend(List(w), GM_SKLISTCTL_MSG_SELECT, kB, 0);
    ASSERT_EQ(Selected(w).skill, kB);
    Pick(w, kHero);
    // Leaving an agent stores its selected skill: words[0] for the player, words[1] for the hero.
    // Coming back selects the stored skill again, so kB and kE must not overwrite each other.
    EXPECT_EQ(W().words[0], kB);
    EXPECT_EQ(Copies(w, kD), 1u);
    FrFrameSend(List(w), GM_SKLISTCTL_MSG_SELECT, kE, 0);
    Pick(w, kPlayer);
    EXPECT_EQ(W().words[1], kE);
    EXPECT_EQ(Selected(w).skill, kB);
    Pick(w, kHero);
    EXPECT_EQ(Selected(w).skill, kE);
}

TEST_F(Deck, BroadcastsKeepTheListInStep) {
    W().known = {{kA, 1}};
    const FrHandle w = Window();
    // The vector is a by-value parameter and so lives through the broadcast. An empty one may give
    // a null pointer, which is what 0x1000005F may arrive with.
    auto send = [](u32 id, std::vector<u32> words) { FrMsgBroadcast(id, FrParam(words.data()), 0); };
    struct Row {
        const char* what;
        std::function<void()> act;
        u32 skill, copies;
    };
    // The rows run in order on one window and build on each other: "lost" removes the copy that
    // "learned" added. The last row changes the known skills first and then broadcasts, so 3
    // copies mean that the list was read anew.
    const Row rows[] = {
        {"learned", [&] { send(0x10000051, {kB}); }, kB, 1},
        {"lost", [&] { send(0x10000060, {kB}); }, kB, 0},
        {"lost while not listed logs", [&] { send(0x10000060, {kC}); }, kC, 0},
        {"learned past the table", [&] { send(0x10000051, {5000}); }, kA, 1},
        {"hero skill while the player is shown", [&] { send(0x100000C0, {kC}); }, kC, 0},
        {"known skills reset", [&] {
             W().known = {{kA, 3}};
             send(0x1000005F, {});
         }, kA, 3},
    };
    for (const Row& r : rows) {
        r.act();
        EXPECT_EQ(Copies(w, r.skill), r.copies) << r.what;
    }
    // An emptied list shows its note instead.
    W().known.clear();
    send(0x1000005F, {});
    // The flag is set before the broadcast that announces it. A value of 1 turns descriptions off,
    // so the list's half of the pane is the one in use and the note takes the list's place.
    W().flags[GM_DECK_PREF_DESCRIPTIONS] = 1;
    send(GM_SKBAR_EVENT_PREFERENCE, {GM_DECK_PREF_DESCRIPTIONS, 1});
    const FrHandle note = FrFrameGetChild(Pane(w), GM_DECK_PANE_EMPTY);
    ASSERT_TRUE(note);
    EXPECT_TRUE(FrFrameIsShown(note));
    EXPECT_FALSE(FrFrameIsShown(List(w)));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(Pane(w), GM_DECK_PANE_DESC)));
    // A sealed seed from the skill-set option lists the pool.
    Def(kA, 0);
    W().pool = {kA, kA};
    FrMsgBroadcast(GM_DECK_EVENT_SEALED, 9, 0);  // the value itself
    // The broadcast's value 9 reaches the pool as the seed, together with a count of 20. Both
    // entries of kA are listed, so duplicates in a pool count as copies.
    EXPECT_EQ(W().poolArgs, (std::vector<u32>{9, 20}));
    EXPECT_EQ(Copies(w, kA), 2u);
    // Once the list has skills again, the note's frame no longer exists; it is not just hidden.
    EXPECT_FALSE(FrFrameGetChild(Pane(w), GM_DECK_PANE_EMPTY));
}

TEST_F(Deck, ASealedMapReadsItsSeedAtCreation) {
    struct Row {
        u32 skillSetMap, seed;
        std::vector<u32> posts;
        u32 copiesOfB;
    };
    // Profession 1 is the player's primary, so kB passes the pool filter. kA is known but not in
    // the pool, so exactly one of the two is listed and shows which source was used.
    Def(kB, 1);
    W().pool = {kB};
    W().known = {{kA, 1}};
    // The pool is used only if the map has a skill set and the stored seed is not 0. Either one
    // alone leaves the known skills in the list and posts nothing.
    for (const Row& r : {Row{1, 0, {}, 0}, Row{1, 4, {10}, 1}, Row{0, 4, {}, 0}}) {
        W().skillSetMap = r.skillSetMap;
        W().values[GM_SKLISTCTL_PREF_SEED] = r.seed;
        W().posts.clear();
        const FrHandle w = Window();
        EXPECT_EQ(W().posts, r.posts) << r.skillSetMap << " " << r.seed;
        EXPECT_EQ(Copies(w, kB), r.copiesOfB) << r.skillSetMap << " " << r.seed;
        EXPECT_EQ(Copies(w, kA), 1 - r.copiesOfB) << r.skillSetMap << " " << r.seed;
        FrFrameDestroy(w);
    }
}

TEST_F(Deck, DescriptionRowsAreMarkedUp) {
    W().bars[kPlayer] = {kA, 0, 0, 0, 0, 0, 0, 0};
    DeliverAll();
    // Skill 0 stands for an empty slot and gives a grey note: text 58888 normally, 78940 in map
    // type 5.
    const std::u16string empty = Decode(GmDeckDescriptionMarkup(0, kPlayer));
    EXPECT_EQ(empty, u"<c=#B0B0B0>" + Decode(TextEncodeId(58888)) + u"</c>");
    W().mapType = 5;
    EXPECT_EQ(Decode(GmDeckDescriptionMarkup(0, kPlayer)), u"<c=#B0B0B0>" + Decode(TextEncodeId(78940)) + u"</c>");
    W().mapType = 0;
    // The window's rows carry the markup: slot 0 holds the skill, slot 1 is empty.
    const FrHandle w = Window();
    const FrHandle view = FrFrameGetChild(Pane(w), GM_DECK_PANE_DESC);
    FrHandle desc = 0;
    // The rows are children of the view's content frame, not of the view, so that frame has to be
    // fetched first.
    FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&desc));
    ASSERT_TRUE(desc);
    DeliverAll();
    for (const u32 slot : {0u, 1u}) {
        TArray<char16_t> source;
        FrFrameSend(FrFrameGetChild(desc, GM_SKBAR_SLOTS + slot), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&source));
        // An empty array has a null pointer, from which a std::u16string must not be built.
        const std::u16string got(source.Ptr() ? source.Ptr() : u"");
        const TextWord* markup = GmDeckDescriptionMarkup(slot == 0 ? kA : 0, kPlayer);
        // Compares coded words, not decoded text, and takes the length from TextCodedLen.
        EXPECT_EQ(got, std::u16string(markup, markup + TextCodedLen(markup))) << slot;
    }
    const std::u16string name = Decode(TextEncodeId(ConstSkillGet(kA)->name));
    const std::u16string description = Decode(GmSkDescriptionAtLevel(kA, GmSkGetAttributeLevel(kA, kPlayer)));
    // The name sits in a label colour inside the grey one, and the description is the one for the
    // player's attribute level in that skill.
    EXPECT_EQ(Decode(GmDeckDescriptionMarkup(kA, kPlayer)),
              u"<c=#B0B0B0><c=@Label>" + name + u"</c>: " + description + u"</c>");
}

TEST_F(Deck, TheWindowLaysOutTopDown) {
    const FrHandle w = Window(0, {0, 0, 600, 800});
    Paint();
    const FrRect roster = Geometry(FrFrameGetChild(w, GM_DECK_ROSTER));
    const FrRect divider = Geometry(FrFrameGetChild(w, GM_DECK_DIVIDER));
    const FrRect menu = Geometry(FrFrameGetChild(w, GM_DECK_TEMPLATES));
    const FrRect text = Geometry(FrFrameGetChild(w, GM_DECK_TEXT));
    const FrRect list = Geometry(FrFrameGetChild(w, GM_DECK_PROFESSIONS));
    const FrRect attrib = Geometry(FrFrameGetChild(w, GM_DECK_ATTRIB));
    const FrRect pane = Geometry(Pane(w));
    const FrRect whole = Geometry(w);
    // Heights are top minus bottom: y grows upwards, and child rectangles count from the window's
    // lower edge. The highest child therefore ends at client.height and the lowest starts at 0.
    const FrSize client{whole.right - whole.left, whole.top - whole.bottom};
    EXPECT_FLOAT_EQ(roster.top, client.height);
    EXPECT_FLOAT_EQ(divider.top, roster.bottom - 3);
    // The line of the template menu, the heading and the professions.
    const float h = std::max({menu.top - menu.bottom, text.top - text.bottom, list.top - list.bottom});
    EXPECT_FLOAT_EQ(menu.left, 1);
    EXPECT_FLOAT_EQ(text.left, menu.right + 10);
    EXPECT_FLOAT_EQ(list.left, text.right + 5);
    EXPECT_FLOAT_EQ(list.right, client.width);
    for (const FrRect& r : {menu, text, list})
        EXPECT_FLOAT_EQ((r.top + r.bottom) / 2, divider.bottom - h / 2);
    EXPECT_FLOAT_EQ(attrib.top, divider.bottom - h);
    // The pane reaches 6 units up over the attributes' lower edge, as the divider does by 3 over
    // the roster's.
    EXPECT_FLOAT_EQ(pane.top, attrib.bottom - 6);
    EXPECT_FLOAT_EQ(pane.bottom, 0);
    EXPECT_FLOAT_EQ(pane.right - pane.left, client.width);
}

TEST_F(Deck, ThePaneShowsDescriptionsOrTheBarAndList) {
    W().known = {{kA, 1}};
    const FrHandle w = Window();
    const FrHandle pane = Pane(w);
    auto shown = [&](u32 id) { return FrFrameIsShown(FrFrameGetChild(pane, id)) != 0; };
    const FrHandle toggle = FrFrameGetChild(pane, GM_DECK_PANE_TOGGLE);
    // Descriptions first (flag 12 clear, the toggle checked).
    EXPECT_TRUE(shown(GM_DECK_PANE_DESC));
    EXPECT_FALSE(shown(GM_DECK_PANE_LIST));
    EXPECT_FALSE(shown(GM_DECK_PANE_BAR));
    EXPECT_TRUE(CtlBtnIsChecked(toggle));
    // One click saves the flag as 1 and swaps the halves at once; the visibility checks below need
    // no Paint. The Paint further down is for the positions.
    FrFrameNotifyParent(toggle, CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(W().flags[GM_DECK_PREF_DESCRIPTIONS], 1u);
    EXPECT_FALSE(shown(GM_DECK_PANE_DESC));
    EXPECT_TRUE(shown(GM_DECK_PANE_LIST));
    EXPECT_TRUE(shown(GM_DECK_PANE_BAR));
    EXPECT_FALSE(CtlBtnIsChecked(toggle));
    Paint();
    // The bar sits centred on the lower half's bottom, the list above it.
    const FrRect bar = Geometry(FrFrameGetChild(pane, GM_DECK_PANE_BAR));
    const FrRect list = Geometry(FrFrameGetChild(pane, GM_DECK_PANE_LIST));
    const FrRect t = Geometry(toggle);
    const FrRect p = Geometry(pane);
    EXPECT_FLOAT_EQ(bar.bottom, 0);
    // The tolerance of 0.5 allows the bar to be placed on a whole unit when the space left over is
    // odd.
    EXPECT_NEAR((bar.left + bar.right) / 2, (p.right - p.left) / 2, 0.5);
    EXPECT_FLOAT_EQ(list.bottom, bar.top + 2);
    EXPECT_FLOAT_EQ(list.top, p.top - p.bottom);
    EXPECT_FLOAT_EQ(t.bottom, bar.top);
    EXPECT_FLOAT_EQ(t.right - t.left, 64);
    EXPECT_FLOAT_EQ(t.top - t.bottom, 12);
}

}  // namespace
}  // namespace GmDeckBuilderTest
