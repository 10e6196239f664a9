/*
 * Checks how characters are presented: name colours and texts, highlights and labels, the
 * selection filter, hit tests, team colour and glow, and the overhead bar with its marker. The
 * tests share a live agent view whose outside world is a set of fakes; a test writes the fakes or
 * the fields of a view, calls the presenting function and compares the result or the recorded
 * calls. Many of them run a table of cases over one reused view, so the flags that a case may set
 * are cleared before the next. A text context is needed throughout, because names and labels are
 * coded in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvPresent.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Text/TextContext.h"
#include "tests/Engine/AgentView/AvLive.h"
#include "tests/Engine/AgentView/AvSoundFakes.h"

namespace AvPresentTest {

std::vector<std::u16string> s_logs;

void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

// Coded texts end in a zero word. Copying them out lets two texts be compared by content, and a
// null text becomes an empty list.
std::vector<TextWord> Words(const TextWord* t) {
    std::vector<TextWord> out;
    while (t && *t)
        out.push_back(*t++);
    return out;
}

// Names and labels are coded in the thread's text context.
struct PresentTextScope {
    // Taken by the initialiser, before the constructor body switches the thread to its own
    // context.
    PropContext* previous = PropGetContext();
    PropContext* context = nullptr;
    PresentTextScope() {
        TextRegisterSlot();
        RandRegisterSlot();  // the views draw from the thread's generator
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
    }
    ~PresentTextScope() {
        // The old context goes back first, so the thread never points at one that has been
        // destroyed. The callbacks of both slots are then set to null.
        PropSetContext(previous);
        PropContextDestroy(context);
        PropRegisterCreate(PROP_SLOT_TEXT, nullptr);
        PropRegisterDestroy(PROP_SLOT_TEXT, nullptr);
        PropRegisterCreate(PROP_SLOT_RANDOM, nullptr);
        PropRegisterDestroy(PROP_SLOT_RANDOM, nullptr);
    }
};

class AvPresentTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        FakePresent().named = 1;
        s_logs.clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        AvLiveTest::TearDown();
    }
    static void UseMap(u32 instance, u32 teamColours) {
        // The map is restarted because the instance type is read only when it starts. Bit 0x40000
        // of the map flags is the one that permits team colours.
        AvMapShutdown();
        Fake().instanceType = instance;
        AvMapInitialize();
        FakeMapFlags() = teamColours ? 0x40000 : 0;
    }
    // A character view of allegiance 1 with a model, drawn once.
    AvCharView* Make(AgentId agent, u32 player = 0) {
        Fake().agents[agent].pos = {100.0f * float(agent), 0, 0, nullptr};
        AvCreateCharView(agent, 30 + agent, player);
        AvCharView* v = AvCharViewOf(agent);
        EXPECT_NE(v, nullptr);
        HModel m = FakeModelCreate(u"char");
        v->SetModel(m);
        // The view holds its own reference from SetModel, so closing this one leaves the model
        // alive for the test.
        HandleClose(m);
        // Set by hand in place of a first Animate; without it a refresh of the team colour does
        // nothing.
        v->m_flags |= AV_FLAG_ANIMATED;
        return v;
    }
    // The team is kept in the agent's data and in the view's copy. Both are written so that they
    // agree whichever one is read.
    static void SetTeam(AvCharView* v, u32 team) {
        AvCharGetData(v->m_agent)->team = u8(team);
        v->m_copy.team = u8(team);
    }
    // As a member it is made before SetUp and destroyed after TearDown, so the views have their
    // text context for their whole life.
    PresentTextScope m_text;
};

TEST_F(AvPresentTest, NameColours) {
    struct Case {
        u32 instance, teamMap;
        u32 player, own, dead, allegiance, team, teamCount;
        i32 info;  // second word of the player's data block, -1: none
        u32 variant;
        u32 colour;
    };
    // The table pins the order of the rules as well as the colours. Death darkens a team colour to
    // three quarters per channel: 0xff becomes 0xbf, and the 0x99 of the variant becomes 0x72. A
    // foe without a team turns grey on a team map with two teams, but keeps its allegiance colour
    // with one. In a map with districts, another living player's colour depends on the second word
    // of the data block, where 0 and 1 give one colour and 2 gives another.
    const Case cases[] = {
        // Players in a map with districts.
        {0, 0, 1, 1, 0, 1, 0, 0, -1, 0, 0xff40ff40},
        {0, 1, 1, 1, 0, 3, 2, 2, -1, 1, 0xff40ff40},
        {0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0xff9bbeff},
        {0, 0, 2, 0, 0, 1, 0, 0, 0, 1, 0xff9bbeff},
        {0, 0, 2, 0, 0, 1, 0, 0, 2, 0, 0xff6060ff},
        {0, 0, 2, 0, 1, 1, 0, 0, -1, 0, 0xff6060ff},
        // Others, and players elsewhere: by allegiance and death.
        {0, 0, 0, 0, 0, 3, 0, 0, -1, 0, 0xffff0000},
        {0, 0, 0, 0, 0, 6, 0, 0, -1, 0, 0xffa0ff00},
        {0, 0, 0, 0, 0, 2, 0, 0, -1, 0, 0xff00ff00},
        {0, 0, 0, 0, 1, 3, 0, 0, -1, 0, 0xffa0a0a0},
        {1, 0, 1, 1, 0, 1, 2, 0, -1, 0, 0xff00ff00},
        {2, 1, 0, 0, 0, 1, 2, 0, -1, 0, 0xff00ff00},
        // Team colours: competitive maps with the flag.
        {1, 1, 1, 1, 0, 1, 2, 0, -1, 0, 0xffff0000},
        {1, 1, 1, 1, 0, 1, 2, 0, -1, 1, 0xffff9999},
        {1, 1, 1, 1, 1, 1, 2, 0, -1, 0, 0xffbf0000},
        {1, 1, 0, 0, 1, 3, 2, 0, -1, 1, 0xffbf7272},
        {1, 1, 0, 0, 1, 3, 1, 0, -1, 0, 0xff0000bf},
        {1, 1, 0, 0, 0, 3, 0, 2, -1, 0, 0xffa0a0a0},
        {1, 1, 0, 0, 0, 3, 0, 1, -1, 0, 0xffff0000},
        {1, 1, 0, 0, 0, 1, 0, 2, -1, 0, 0xff00ff00},
        {1, 0, 0, 0, 0, 3, 0, 2, -1, 0, 0xffff0000},
    };
    AvCharView* v = Make(5);
    for (const Case& c : cases) {
        UseMap(c.instance, c.teamMap);
        v->m_player = c.player;
        v->m_allegiance = c.allegiance;
        // The view is shared by all cases, so both flags are cleared before those of the case go
        // in.
        v->m_viewFlags &= ~(AV_CHAR_OWN | AV_CHAR_VIEW_DEAD);
        v->m_viewFlags |= (c.own ? AV_CHAR_OWN : 0u) | (c.dead ? AV_CHAR_VIEW_DEAD : 0u);
        SetTeam(v, c.team);
        FakePresent().teamCount = c.teamCount;
        FakePresent().playerInfo.clear();
        if (c.info >= 0)
            FakePresent().playerInfo[c.player] = u32(c.info);
        EXPECT_EQ(AvCharNameColour(v, c.variant), c.colour)
            << c.instance << c.teamMap << " player " << c.player << " own " << c.own << " dead "
            << c.dead << " allegiance " << c.allegiance << " team " << c.team;
        // The lookup by agent id has to agree with the call on the view.
        EXPECT_EQ(AvGetCharNameColor(5, c.variant), c.colour);
    }
    // An agent without a view gives 0, which is no colour from the table.
    EXPECT_EQ(AvGetCharNameColor(77, 0), 0u);
}

TEST_F(AvPresentTest, HighlightAndLabels) {
    UseMap(1, 1);
    AvCharView* v = Make(5);
    v->m_allegiance = 3;
    AvHighlight h;
    v->GetHighlight(1, &h);
    // The first argument changes only the alpha, 0xc0 for 1 and 0x60 for 0; the rest comes from
    // the allegiance.
    EXPECT_EQ(h.colour, 0xc0ff0000u);
    // Style 0 appears for a foe on a map with team colours. An ally there, or the same foe on a
    // map without the flag, gets style 1.
    EXPECT_EQ(h.ringStyle, 0u);
    v->GetHighlight(0, &h);
    EXPECT_EQ(h.colour, 0x60ff0000u);
    v->m_allegiance = 1;
    v->GetHighlight(0, &h);
    EXPECT_EQ(h.colour, 0x6000ff00u);
    EXPECT_EQ(h.ringStyle, 1u);
    UseMap(1, 0);
    v->m_allegiance = 3;
    v->GetHighlight(1, &h);
    EXPECT_EQ(h.ringStyle, 1u);

    // A player with a title in a map with districts.
    UseMap(0, 0);
    v->m_player = 4;
    FakePresent().titles[4] = 3;
    AvLabelRecord first, second;
    v->GetLabels(&first, &second);
    EXPECT_EQ(Words(first.text), Words(AvCharNameText(v)));
    EXPECT_EQ(first.alwaysShow, 0u);
    EXPECT_EQ(first.colour, 0xff6060ffu);
    // The name colour again, with the alpha lowered from 0xff to 0xc0.
    EXPECT_EQ(first.proximityColour, 0xc06060ffu);
    EXPECT_EQ(first.extra, 0u);
    EXPECT_EQ(Words(second.text),
              Words(TextEncodeIdArgs(903, {TextArgNum(1, 0), TextArgNum(1, 1)})));
    // Three quarters of the name colour per channel: 0x60 becomes 0x48 and 0xff becomes 0xbf, with
    // the alpha kept.
    EXPECT_EQ(second.colour, 0xff4848bfu);
    v->m_viewFlags |= AV_CHAR_BODY_VARIANT;
    // Null may be passed for a label that is not wanted.
    v->GetLabels(nullptr, &second);
    EXPECT_EQ(Words(second.text),
              Words(TextEncodeIdArgs(903, {TextArgNum(1, 1), TextArgNum(1, 1)})));
    // No title, or not in a map with districts: one label.
    FakePresent().titles.clear();
    v->GetLabels(nullptr, &second);
    EXPECT_EQ(second.text, nullptr);
    FakePresent().titles[4] = 3;
    UseMap(1, 0);
    // The title is still set, so it is the instance type alone that drops the second label. The
    // name label stays.
    v->GetLabels(&first, &second);
    EXPECT_EQ(second.text, nullptr);
    EXPECT_NE(first.text, nullptr);
}

TEST_F(AvPresentTest, NameTextWithGuildTags) {
    struct Case {
        u32 instance, player, own, override_, guild, tagKnown, ownGuild, allianceKind, dead;
        TextId id;  // 0: the plain name
    };
    // A shared guild gives text 2068 in a map with districts and 2067 elsewhere. For a foreign
    // guild the alliance kind decides: kind 2 gives 32577, but only with districts, and the other
    // kinds fall back to 2067. Without a known tag the name stays plain. The name override matters
    // for the own character only, and a dead character that is no player gets text 2027, whatever
    // its guild.
    const Case cases[] = {
        {1, 2, 0, 0, 7, 1, 7, 0, 0, 2067},  {0, 2, 0, 0, 7, 1, 7, 0, 0, 2068},
        {0, 2, 0, 0, 7, 1, 3, 2, 0, 32577}, {0, 2, 0, 0, 7, 1, 3, 1, 0, 2067},
        {0, 2, 0, 0, 7, 1, 3, 0, 0, 2067},  {1, 2, 0, 0, 7, 1, 3, 2, 0, 2067},
        {0, 2, 0, 0, 0, 1, 0, 0, 0, 0},     {0, 2, 0, 0, 7, 0, 7, 0, 0, 0},
        {0, 1, 1, 1, 7, 1, 7, 0, 0, 0},     {0, 1, 1, 0, 7, 1, 7, 0, 0, 2068},
        {0, 2, 0, 1, 7, 1, 7, 0, 1, 2068},  {0, 0, 0, 0, 7, 1, 7, 0, 1, 2027},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    AvCharView* v = Make(5);
    const TextWord* name = AvPresentOpsGet().agentName(5);
    const std::vector<TextWord> plain = Words(name);
    for (const Case& c : cases) {
        UseMap(c.instance, 0);
        v->m_player = c.player;
        v->m_viewFlags &= ~(AV_CHAR_OWN | AV_CHAR_VIEW_DEAD);
        v->m_viewFlags |= (c.own ? AV_CHAR_OWN : 0u) | (c.dead ? AV_CHAR_VIEW_DEAD : 0u);
        AvCharGetData(5)->guild = u16(c.guild);
        // The whole fake world is replaced for each case, so tags and alliances do not carry over.
        // That also clears the switch for names, which is therefore set again.
        FakePresent() = FakePresentWorld();
        FakePresent().named = 1;
        FakePresent().nameOverride = c.override_;
        if (c.tagKnown)
            FakePresent().guildTags[c.guild] = u"TAG";
        FakePresent().ownGuild = c.ownGuild;
        if (c.allianceKind)
            FakePresent().allied[c.guild] = c.allianceKind;
        std::vector<TextWord> expected = plain;
        // Text 2027 wraps the name alone; the others take the name and the guild tag.
        if (c.id == 2027)
            expected = Words(TextEncodeIdArgs(2027, {TextArgCoded(10, name)}));
        else if (c.id)
            expected =
                Words(TextEncodeIdArgs(c.id, {TextArgCoded(10, name), TextArgStr(8, u"TAG")}));
        EXPECT_EQ(Words(AvCharNameText(v)), expected)
            << c.instance << " player " << c.player << " guild " << c.guild << " id " << c.id;
    }
}

TEST_F(AvPresentTest, SelectionFilter) {
    struct Case {
        u32 mask, allegiance, player, record, marker, dead, state, focused;
        u32 pass;
        float word;
    };
    // Most exclusions are paired with a row that passes, so that a row fails for one reason. Bit
    // 0x8 selects allegiance 3 and 0x100000 takes its living members out again, while a dead one
    // with record flag 0x8 still passes. Without that record flag the dead fail. Bit 0x100 passes
    // a player of any allegiance, but not past an exclusion: with 0x40000 added, a player of
    // allegiance 1 fails.
    const Case cases[] = {
        // Allegiance bits; exclusions of the living.
        {0x8, 3, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x8 | 0x100000, 3, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x8, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x1, 1, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x2, 2, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x10, 4, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x40, 5, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x80, 6, 0, 0, 0, 0, 0, 0, 1, 0},
        {0xFF, 7, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x1 | 0x40000, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x80 | 0x800000, 6, 0, 0, 0, 0, 0, 0, 0, 0},
        // What passes at once.
        {0x100, 7, 2, 0, 0, 0, 0, 0, 1, 0},
        {0x100, 7, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x20, 7, 0, 0x10, 0, 0, 0, 0, 1, 0},
        {0x4, 7, 0, 0, 1, 0, 0, 0, 1, 0},
        {0x4, 7, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x100 | 0x40000, 1, 2, 0, 0, 0, 0, 0, 0, 0},
        // The dead.
        {0x8, 3, 0, 0, 0, 1, 0, 0, 0, 0},
        {0x8, 3, 0, 0x8, 0, 1, 0, 0, 1, 0},
        {0x8 | 0x2000, 3, 0, 0x8, 0, 1, 0, 0, 0, 0},
        {0x8 | 0x100000, 3, 0, 0x8, 0, 1, 0, 0, 1, 0},
        {0x8 | 0x20000, 3, 0, 0x8, 0, 1, 0x4, 0, 0, 0},
        {0x8 | 0x20000, 3, 0, 0x8, 0, 1, 0, 0, 1, 0},
        {0x8 | 0x4000000, 3, 0, 0x8, 0, 1, 0, 0, 1, 1.0f},
        {0x8 | 0x4000000, 3, 0, 0, 0, 0, 0, 0, 1, 0},
        // Focus and the allegiance-6 weight.
        {0x8 | 0x2000000, 3, 0, 0, 0, 0, 0, 1, 0, 0},
        {0x8 | 0x2000000, 3, 0, 0, 0, 0, 0, 0, 1, 0},
        {0x80 | 0x8000000, 6, 0, 0, 0, 0, 0, 0, 1, 1.0f},
        {0x8 | 0x8000000, 3, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    AvCharView* v = Make(5);
    for (const Case& c : cases) {
        v->m_allegiance = c.allegiance;
        v->m_player = c.player;
        Fake().recordFlags[5] = c.record;
        v->m_viewFlags &= ~(AV_CHAR_NPC_MARKER | AV_CHAR_VIEW_DEAD | AV_CHAR_FOCUSED);
        v->m_viewFlags |= (c.marker ? AV_CHAR_NPC_MARKER : 0u) | (c.dead ? AV_CHAR_VIEW_DEAD : 0u) |
                          (c.focused ? AV_CHAR_FOCUSED : 0u);
        v->m_copy.stateFlags = c.state;
        // The odd start value shows that a pass writes the word, even when the weight is 0. For a
        // refused character the word is not looked at.
        u32 word = 0xdead;
        EXPECT_EQ(v->PassesFilter(c.mask, &word), c.pass)
            << std::hex << c.mask << " " << c.allegiance;
        if (c.pass) {
            // The word carries the bits of a float, so the expected weight is turned into its bits
            // and not converted to a whole number.
            EXPECT_EQ(word, std::bit_cast<u32>(c.word)) << std::hex << c.mask;
        }
    }
    // Flag 0x10000 of the record fails every mask.
    Fake().recordFlags[5] = 0x10000 | 0x10 | 0x8;
    // The view is now a player with the marker and both helpful record flags, so nothing but the
    // refusing flag can explain a failure.
    v->m_player = 2;
    v->m_viewFlags |= AV_CHAR_NPC_MARKER;
    for (u32 mask : {0xFFFFFFFFu, 0x100u, 0x20u, 0x4u, 0x1u, 0xDBu}) {
        u32 word;
        EXPECT_EQ(v->PassesFilter(mask, &word), 0u) << std::hex << mask;
    }
}

TEST_F(AvPresentTest, HitTestBandsOfTheLivingAndTheDead) {
    struct Case {
        float z;
        u32 dead;
        u32 hit;
    };
    // Position z 0, height 100: the living from -80 to -20, the dead from
    // -20 to 0.
    const Case cases[] = {
        {-50, 0, 1}, {-79, 0, 1}, {-21, 0, 1}, {-10, 0, 0}, {-90, 0, 0},
        {-10, 1, 1}, {-50, 1, 0}, {-1, 1, 1},  {5, 1, 0},
    };
    AvCharView* v = Make(5);
    v->m_position[0] = v->m_position[1] = v->m_position[2] = 0;
    // The two numbers are the radius and the height. Up is negative z, so the figure reaches from
    // 0 to -100.
    v->m_bounds[1] = {20, 100};
    const float direction[3] = {1, 0, 0};
    for (const Case& c : cases) {
        v->m_viewFlags = (v->m_viewFlags & ~AV_CHAR_VIEW_DEAD) | (c.dead ? AV_CHAR_VIEW_DEAD : 0u);
        const float origin[3] = {-500, 0, c.z};
        float best = 1e9f;
        EXPECT_EQ(v->HitTest(origin, direction, &best), c.hit) << c.z << " " << c.dead;
        if (c.hit) {
            // The ray starts 500 units away and meets the cylinder of radius 20 at 480.
            EXPECT_FLOAT_EQ(best, 480.0f);
        }
    }
    // Nearer hits win; a transparent character is never hit.
    const float origin[3] = {-500, 0, -50};
    v->m_viewFlags &= ~AV_CHAR_VIEW_DEAD;
    // The argument holds the best distance so far. A hit at 480 is farther than 400, so it is
    // refused and the value stays untouched.
    float best = 400;
    EXPECT_EQ(v->HitTest(origin, direction, &best), 0u);
    EXPECT_EQ(best, 400.0f);
    best = 1e9f;
    v->SetBaseOpacity(0);
    EXPECT_EQ(v->HitTest(origin, direction, &best), 0u);
}

TEST_F(AvPresentTest, TeamColourCapeAndGlow) {
    UseMap(1, 1);
    AvCharView* npc = Make(5);
    HModel m = npc->m_model;
    // These count the recorded calls, not the effects now on the model, so the numbers only grow
    // during the test.
    auto effects = [&] { return FakeCallsLike(m, "add effect 10").size(); };
    auto removed = [&] { return FakeCallsLike(m, "remove effect 10").size(); };
    SetTeam(npc, 2);
    npc->m_flags &= ~AV_FLAG_ANIMATED;
    AvCharRefreshTeamColour(npc);
    EXPECT_EQ(effects(), 0u);  // not before the first Animate
    npc->m_flags |= AV_FLAG_ANIMATED;
    AvCharRefreshTeamColour(npc);
    // The second refresh finds the colour already applied and must not add the effect again.
    AvCharRefreshTeamColour(npc);
    EXPECT_EQ(effects(), 1u);
    EXPECT_TRUE(npc->m_viewFlags & AV_CHAR_TEAM_COLOUR);
    const float red[4] = {1, 0, 0, 1};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(FakeOf(m)->effects[0][i], red[i]);
    SetTeam(npc, 0);
    AvCharRefreshTeamColour(npc);
    EXPECT_EQ(removed(), 1u);
    EXPECT_FALSE(npc->m_viewFlags & AV_CHAR_TEAM_COLOUR);

    // A glow stays whatever the team does.
    AvCharApplyGlow(5, 3);
    EXPECT_EQ(effects(), 2u);
    const u32 c = ConstGlowGet(3)->colour;
    // The table packs the colour with red in the lowest byte, then green, then blue. Each byte is
    // scaled to the range 0 to 1, and the alpha is 1.
    EXPECT_FLOAT_EQ(FakeOf(m)->effects[0][0], float(c & 0xff) / 255.0f);
    EXPECT_FLOAT_EQ(FakeOf(m)->effects[0][1], float(c >> 8 & 0xff) / 255.0f);
    EXPECT_FLOAT_EQ(FakeOf(m)->effects[0][2], float(c >> 16 & 0xff) / 255.0f);
    EXPECT_FLOAT_EQ(FakeOf(m)->effects[0][3], 1.0f);
    AvCharRefreshTeamColour(npc);
    // The team is 0, which removed the colour before. The count stays at 1 because the glow now
    // holds the effect.
    EXPECT_EQ(removed(), 1u);
    // A glow index from a message beyond the table is refused.
    s_logs.clear();
    // The count is the first index past the end of the table. It is refused with one log line, and
    // the glow in place is kept.
    AvCharApplyGlow(5, CONST_GLOW_COUNT);
    EXPECT_EQ(effects(), 2u);
    EXPECT_EQ(s_logs.size(), 1u);

    // Players: the composite's cape and team.
    AvCharView* p = Make(6, 2);
    struct Case {
        u32 teamMap, hidden, team, cape;
        std::vector<std::string> calls;
    };
    // The composite is cleared first in each case. A visible cape carries the team number, which
    // is 0 on a map without team colours. With no cape to show, the team is set on the composite
    // itself, but only when the map allows it and the team is not 0.
    const Case cases[] = {
        {1, 1, 2, 0, {"clear 6", "team 6 2"}},
        {1, 0, 2, 1, {"clear 6", "cape 6 41 2"}},
        {1, 1, 0, 1, {"clear 6"}},
        {1, 0, 0, 1, {"clear 6", "cape 6 41 0"}},
        {0, 0, 2, 1, {"clear 6", "cape 6 41 0"}},
        {0, 0, 2, 0, {"clear 6"}},
        {0, 1, 2, 1, {"clear 6"}},
    };
    for (const Case& k : cases) {
        UseMap(1, k.teamMap);
        SetTeam(p, k.team);
        AvCharGetData(6)->guild = 9;
        // Starting from a new fake world empties the list of composite calls, so the comparison
        // sees this case alone.
        FakePresent() = FakePresentWorld();
        FakePresent().named = 1;
        if (k.cape)
            FakePresent().capes[9] = {41};
        p->m_viewFlags =
            (p->m_viewFlags & ~AV_CHAR_CAPE_HIDDEN) | (k.hidden ? AV_CHAR_CAPE_HIDDEN : 0u);
        AvCharRefreshTeamColour(p);
        EXPECT_EQ(FakePresent().composite, k.calls) << k.teamMap << k.hidden << k.team << k.cape;
    }
}

TEST_F(AvPresentTest, BarVerticesMatchTheOracle) {
    const std::vector<OracleCase> cases = OracleCases("bar", AV_BAR_ORACLE);
    for (const OracleCase& c : cases) {
        // A case has two inputs, the fraction and the mode. Its output is sixteen vertices of
        // seven floats.
        ASSERT_EQ(c.in.size(), 2u);
        ASSERT_EQ(c.out.size(), 16u * 7u) << c.line;
        AvBarVertex v[AV_BAR_VERTICES];
        AvBarFill(float(c.in[0]), u32(c.in[1]), v);
        // The vertices are read as one run of floats, so AvBarVertex has to stay seven floats
        // without padding.
        const float* f = &v[0].x;
        for (u32 i = 0; i < 16 * 7; ++i)
            EXPECT_FLOAT_EQ(f[i], std::stof(c.out[i])) << c.line.substr(0, 20) << " word " << i;
    }
    // The caps of a small fraction are half of it each.
    AvBarVertex v[AV_BAR_VERTICES];
    AvBarFill(0.02f, 0, v);
    // The bar is 27 units long. At 0.02 each cap takes 0.01 of that, 0.27 units, and the piece
    // between them has no length left.
    EXPECT_NEAR(v[2].y - v[0].y, 27 * 0.01f, 1e-5f);
    EXPECT_FLOAT_EQ(v[6].y - v[4].y, 0.0f);
    // Four quads of two triangles each. The pattern 0 2 1, 1 2 3 repeats with 4 added per quad.
    const u16 indices[24] = {0, 2,  1, 1, 2,  3,  4,  6,  5,  5,  6,  7,
                             8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15};
    EXPECT_EQ(std::vector<u16>(AvBarIndices(), AvBarIndices() + 24),
              std::vector<u16>(indices, indices + 24));
}

TEST_F(AvPresentTest, BarRefillsOnlyOnVisibleChanges) {
    AvCharOverheadBar* bar = AvBarCreate();
    const u32 alive = FakeBarAlive();
    // Creating the bar fills it once, so later checks work with differences in the lock count.
    EXPECT_EQ(FakeBar().locks, 1u);
    EXPECT_EQ(FakeBar().indices[bar->dynaset].size(), 24u);
    struct Step {
        float value;
        u32 refilled;
        float shown;
    };
    // A value is compared with the one last drawn, not the one last given: after 0.5, both 0.503
    // and 0.504 are skipped, and 0.51 refills. Exactly 0 is drawn even when the change is tiny, as
    // from 0.003, so an empty bar shows no remainder. Values outside 0 to 1 are clamped, and NaN
    // counts as 0.
    const Step steps[] = {
        {0.5f, 1, 0.5f},   {0.503f, 0, 0.5f}, {0.504f, 0, 0.5f}, {0.51f, 1, 0.51f},
        {0.003f, 1, 0.003f}, {0.0f, 1, 0.0f},  {0.0f, 0, 0.0f},   {-1.0f, 0, 0.0f},
        {2.0f, 1, 1.0f},   {NAN, 1, 0.0f},    {0.004f, 0, 0.0f},
    };
    for (const Step& s : steps) {
        const u32 before = FakeBar().locks;
        AvBarSetFraction(bar, s.value);
        EXPECT_EQ(FakeBar().locks - before, s.refilled) << s.value;
        EXPECT_EQ(bar->fraction, s.shown) << s.value;
    }
    AvBarSetFraction(bar, 0.25f);
    u32 before = FakeBar().locks;
    AvBarSetMode(bar, 0);
    // Setting the mode it already has costs nothing; a new mode refills the vertices with the same
    // fraction.
    EXPECT_EQ(FakeBar().locks, before);
    AvBarSetMode(bar, 1);
    EXPECT_EQ(FakeBar().locks, before + 1);
    AvBarVertex expected[AV_BAR_VERTICES];
    AvBarFill(0.25f, 1, expected);
    const std::vector<AvBarVertex>& filled = FakeBar().vertices[bar->dynaset];
    ASSERT_EQ(filled.size(), 16u);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(&filled[i], &expected[i], sizeof expected[i]), 0) << i;
    EXPECT_EQ(FakeBar().calls.back(), "unlock 0 -13.5 -1.5 0 13.5 1.5");
    AvBarSetColour(bar, 0x12345678);
    EXPECT_EQ(FakeBar().colours[bar->bar], 0x12345678u);
    EXPECT_EQ(FakeBar().colours[bar->marker], 0x12345678u);
    AvBarRelease(bar);
    // Three handles belong to one bar: its vertex set, the bar model and the marker.
    EXPECT_EQ(FakeBarAlive(), alive - 3);
}

TEST_F(AvPresentTest, SharedResourcesAndOneBarPerView) {
    const std::vector<std::string>& calls = FakeBar().calls;
    auto has = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(has("create material of texture 95099"));
    EXPECT_TRUE(has("create material of texture 104587"));
    EXPECT_TRUE(has("create model of geoset 4 6 in material of texture 104587"));
    EXPECT_EQ(FakeBarAlive(), 2u);  // textures and the geometry are closed
    // A square of 8 by 8 units around the origin, flat in x.
    const AvBarVertex marker[4] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1.0f, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1.0f, 0, 1.0f},
        {0, 4, -4, 1.0f, 1.0f, 0.5f, 1.0f},
    };
    // The handles of the shared geometry are not known here, so the marker is found by its four
    // vertices; a bar has sixteen.
    for (const auto& [h, v] : FakeBar().vertices)
        if (v.size() == 4) {
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(std::memcmp(&v[i], &marker[i], sizeof marker[i]), 0);
        }

    // Set before the view is made, because the bar takes its first colour at construction.
    Fake().allegiance[5] = 3;
    AvCharView* v = Make(5);
    ASSERT_NE(v->m_overheadBar, nullptr);
    // The two shared objects and the three of this view's bar.
    EXPECT_EQ(FakeBarAlive(), 5u);
    EXPECT_EQ(FakeBarName(v->m_overheadBar->bar), "model of dynaset in material of texture 95099");
    EXPECT_EQ(FakeBarName(v->m_overheadBar->marker),
              "clone of model of geoset 4 6 in material of texture 104587");
    // The name colour reaches the bar at construction and with an
    // allegiance change.
    EXPECT_EQ(FakeBar().colours[v->m_overheadBar->bar], 0xffff0000u);
    AvCharSetAllegiance(5, 1);
    AvFrame(0.1f);
    EXPECT_EQ(FakeBar().colours[v->m_overheadBar->marker], 0xff00ff00u);
    AvShutdown();
    EXPECT_EQ(FakeBarAlive(), 0u);
}

TEST_F(AvPresentTest, SharedResourcesWithoutTheirFiles) {
    // The shared resources are made at start, so the view is stopped and started again with
    // textures failing.
    AvShutdown();
    FakeBar().failTextures = 1;
    AvInitialize();
    AvCharView* v = Make(5);
    ASSERT_NE(v->m_overheadBar, nullptr);
    EXPECT_EQ(v->m_overheadBar->bar, nullptr);
    EXPECT_EQ(v->m_overheadBar->marker, nullptr);
    // A targeted character with half its health would normally show both the bar and the marker,
    // so the empty list below is due to the missing resources.
    v->m_flags |= AV_FLAG_TARGETED;
    v->m_copy.bars[1].value = 0.5f;
    TArray<HGrModel> list;
    AvBarDraw(v, &list);
    AvBarSetFraction(v->m_overheadBar, 0.2f);
    AvBarSetColour(v->m_overheadBar, 1);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AvPresentTest, BarDrawnOnlyWhenItMayBeSeen) {
    struct Case {
        u32 instance, own, dead;
        float distance;
        u32 flags;
        float health;
        u32 suspended;
        u32 models;  // 0 none, 1 the bar, 2 with the marker
    };
    // Both distance limits are inclusive: 100 and 3000 draw, 99 and 3001 do not. At full health
    // the bar needs a hover, secondary or target flag, and only the target flag adds the marker. A
    // map with districts, the own character, death and a suspended view each hide it whatever the
    // flags.
    const Case cases[] = {
        {1, 0, 0, 500, 0, 0.5f, 0, 1},
        {1, 0, 0, 500, 0, 1.0f, 0, 0},
        {1, 0, 0, 500, AV_FLAG_HOVERED, 1.0f, 0, 1},
        {1, 0, 0, 500, AV_FLAG_SECONDARY, 1.0f, 0, 1},
        {1, 0, 0, 500, AV_FLAG_TARGETED, 1.0f, 0, 2},
        {0, 0, 0, 500, AV_FLAG_TARGETED, 0.5f, 0, 0},
        {1, 1, 0, 500, AV_FLAG_TARGETED, 0.5f, 0, 0},
        {1, 0, 1, 500, AV_FLAG_TARGETED, 0.5f, 0, 0},
        {1, 0, 0, 100, 0, 0.5f, 0, 1},
        {1, 0, 0, 99, 0, 0.5f, 0, 0},
        {1, 0, 0, 3000, 0, 0.5f, 0, 1},
        {1, 0, 0, 3001, 0, 0.5f, 0, 0},
        {1, 0, 0, 500, 0, 0.5f, 1, 0},
    };
    AvCharView* v = Make(5);
    for (const Case& c : cases) {
        UseMap(c.instance, 0);
        v->m_viewFlags &= ~(AV_CHAR_OWN | AV_CHAR_VIEW_DEAD);
        v->m_viewFlags |= (c.own ? AV_CHAR_OWN : 0u) | (c.dead ? AV_CHAR_VIEW_DEAD : 0u);
        v->m_position[0] = c.distance;
        v->m_position[1] = 0;
        v->m_position[2] = -200;  // the eye's height
        v->m_flags = (v->m_flags & ~0x190u) | c.flags;
        v->m_copy.bars[1].value = c.health;
        if (c.suspended)
            AvSuspend();
        TArray<HGrModel> list;
        AvBarDraw(v, &list);
        if (c.suspended)
            AvResume();
        ASSERT_EQ(list.Count(), c.models) << c.distance << " " << std::hex << c.flags;
        if (c.models) {
            EXPECT_EQ(FakeBarName(list[0]), FakeBarName(v->m_overheadBar->bar));
            // Any of the three flags also moves the bar to mode 1, the second row of its texture.
            EXPECT_EQ(v->m_overheadBar->mode, c.flags ? 1u : 0u);
        }
        if (c.models == 2) {
            EXPECT_EQ(FakeBarName(list[1]), FakeBarName(v->m_overheadBar->marker));
        }
        // The list holds a reference for each model, and the caller has to close them.
        for (HGrModel m : list)
            HandleClose(m);
    }
}

TEST_F(AvPresentTest, BarTransformsFaceTheCameraAndTheMarkerBobs) {
    AvCharView* v = Make(5);
    v->m_position[0] = 300;
    v->m_position[1] = 40;
    v->m_position[2] = -100;
    v->m_bounds[1] = {20, 60};
    v->m_flags |= AV_FLAG_TARGETED;
    // The phase advances by 8 per second, so a quarter of a second gives 2.
    AvCharStepMarker(0.25f);  // phase 2
    FakeBar().calls.clear();
    TArray<HGrModel> list;
    AvBarDraw(v, &list);
    // The eye looks along +x: (hx, hy) = (1, 0).
    char marker[128];
    // The top of the figure is at -100 - 60 = -160. The marker floats 29 above it and bobs by 2.5
    // times the sine of the phase; the bar sits at -176, which is 16 above the top.
    std::snprintf(marker, sizeof marker, "2 rows -1 0 0 300 / -0 -1 0 40 / 0 0 -1 %g",
                  double(-160.0f - 29.0f + 2.5f * std::sin(2.0f)));
    // The fourth number of each row is the position. The bar is placed and listed completely
    // before the marker, and its vertices are refilled ahead of both.
    const std::vector<std::string> expected = {
        "unlock 0 -13.5 -1.5 0 13.5 1.5",  // targeted: the second texture row
        "identity 2",
        "2 rows -1 0 0 300 / -0 -1 0 40 / 0 0 -1 -176",
        "scale 2 2.25",
        "transform model of dynaset in material of texture 95099 0",
        "view model of dynaset in material of texture 95099",
        "identity 2",
        marker,
        "scale 2 1.5",
        "transform clone of model of geoset 4 6 in material of texture 104587 0",
        "view clone of model of geoset 4 6 in material of texture 104587",
    };
    EXPECT_EQ(FakeBar().calls, expected);
    for (HGrModel m : list)
        HandleClose(m);
    EXPECT_FLOAT_EQ(AvCharMarkerPhase(), 2.0f);
    AvCharStepMarker(1.0f);
    // 2 + 8 = 10 passes a full turn, so the phase wraps to about 3.717. That leaves the sine the
    // same and keeps the number small.
    EXPECT_NEAR(AvCharMarkerPhase(), 10.0f - 6.2831855f, 1e-5f);
}

TEST_F(AvPresentTest, RenderPassesCarryTheBarAndBobTheMarker) {
    AvCharView* v = Make(5);
    Fake().agents[5].pos = {500, 0, 0, nullptr};
    AvFrame(0.05f);
    // The target flag brings out the marker along with the bar, so the counts below cover both.
    v->m_flags |= AV_FLAG_TARGETED;
    const u32 alive = FakeBarAlive();
    for (u32 frame = 1; frame <= 2; ++frame) {
        TArray<HGrModel> list;
        u32 first = 0, count = 0;
        AvRender(&list, &first, 0.125f, &count);
        u32 bars = 0, markers = 0;
        for (HGrModel m : list) {
            bars += FakeBarName(m) == FakeBarName(v->m_overheadBar->bar);
            markers += FakeBarName(m) == FakeBarName(v->m_overheadBar->marker);
        }
        // One of each in the whole list, so a view adds its bar a single time per render.
        EXPECT_EQ(bars, 1u);
        EXPECT_EQ(markers, 1u);
        // A step of 0.125 s adds exactly 1, so the phase equals the number of frames. A second
        // advance within one render would show here.
        EXPECT_FLOAT_EQ(AvCharMarkerPhase(), float(frame));
        // The caller closes its references; the views keep theirs.
        for (HGrModel m : list)
            HandleClose(m);
        // The count of living objects returns to its start after each frame, so rendering leaves
        // no reference behind.
        EXPECT_EQ(FakeBarAlive(), alive);
    }
}

}  // namespace AvPresentTest
