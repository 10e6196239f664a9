#include <gtest/gtest.h>

#include <functional>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace {

std::vector<std::u16string> s_logs;

void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

bool Logged(const std::u16string& part) {
    for (const std::u16string& l : s_logs)
        if (l.find(part) != std::u16string::npos)
            return true;
    return false;
}

class AvApiTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        s_logs.clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        s_logs.clear();
        AvLiveTest::TearDown();
    }
    AvCharView* MakeChar(AgentId agent, float x = 100) {
        Fake().agents[agent].pos = {x, 0, 0, nullptr};
        AvCreateCharView(agent, 30);
        return static_cast<AvCharView*>(AvGetCharView(agent));
    }
};

u32 Word(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(AvApiTest, FrameStepsOnlyWhenTimePasses) {
    Fake().scene.clear();
    AvFrame(0.0f);
    EXPECT_TRUE(Fake().scene.empty());
    EXPECT_EQ(AvTriggerClock(), 0.0);
    AvFrame(0.2504f);
    EXPECT_EQ(Fake().scene.back(), "advance 250");
    EXPECT_NEAR(AvTriggerClock(), 0.2504, 1e-6);
    const size_t calls = Fake().scene.size();
    AvFrame(-1.0f);
    EXPECT_EQ(Fake().scene.size(), calls);
}

TEST_F(AvApiTest, MusicThemes) {
    struct Row {
        u32 theme;
        const char* call;  // null: ignored
    };
    const Row rows[] = {
        {0, "music 4 811640621"},   // 0x3060A72D
        {21, "music 4 1413734861"},  // 0x5443E1CD
        {22, "music 0 805308235"},   // 0x3000074B
        {23, nullptr},
        {1000, nullptr},
    };
    for (const Row& row : rows) {
        Fake().scene.clear();
        AvSetMusicTheme(row.theme);
        if (row.call)
            EXPECT_EQ(Fake().scene, std::vector<std::string>{row.call}) << row.theme;
        else
            EXPECT_TRUE(Fake().scene.empty()) << row.theme;
    }
}

// Each operation on agent 9 without a view: what its record must hold and
// the events it posts; the operations that need a view leave no record.
TEST_F(AvApiTest, CharacterOperationsWithoutAViewReachOnlyTheRecord) {
    using Data = IAgentView::CCharData;
    struct Row {
        const char* name;
        std::function<void()> op;
        std::function<void(Data&)> expect;  // null: no record at all
        std::vector<AvCharEvent> events;
        u32 eventId;
    };
    const AgentId a = 9;
    const Row rows[] = {
        {"queued rank", [] { AvCharSetRankQueued(9, 5); }, [](Data& d) { d.rank = 5; }, {{a, 5, 0}},
         AV_EVENT_RANK},
        {"rank", [] { AvCharSetRank(9, 6); }, [](Data& d) { d.rank = 6; }, {{a, 6, 0}}, AV_EVENT_RANK},
        {"hit", [] { AvCharQueueHit(9, 3, -0.25f, 7, 0); }, [](Data& d) { d.bars[1].value = 0.75f; }, {}, 0},
        {"hit without damage", [] { AvCharQueueHit(9, 3, -0.25f, 7, 0x2); }, nullptr, {}, 0},
        {"bar change", [] { AvCharChangeBar(9, 3, 0, -0.5f, 7, 0); }, [](Data& d) { d.bars[0].value = 0.5f; },
         {}, 0},
        {"bar change flag 1", [] { AvCharChangeBar(9, 3, 0, -0.5f, 7, 0x1); }, nullptr, {}, 0},
        {"bar cap", [] { AvCharSetBarCap(9, 1, 0.5f, 0.1f); },
         [](Data& d) {
             d.bars[1].cap = 0.5f;
             d.bars[1].capRate = 0.1f;
         },
         {}, 0},
        {"bar maximum", [] { AvCharSetBarMaximum(9, 1, 480); }, [](Data& d) { d.bars[1].maximum = 480; }, {}, 0},
        {"bar rate", [] { AvCharSetBarRate(9, 0, 0.05f); }, [](Data& d) { d.bars[0].valueRate = 0.05f; }, {}, 0},
        {"bar 0 change", [] { AvCharChangeBar0(9, -0.125f); }, [](Data& d) { d.bars[0].value = 0.875f; }, {}, 0},
        {"bar value", [] { AvCharSetBarValue(9, 1, 0.25f); }, [](Data& d) { d.bars[1].value = 0.25f; }, {}, 0},
        {"state flags", [] { AvCharSetStateFlags(9, 0x12); },
         [](Data& d) {
             d.stateFlags = 0x12;
             d.bars[0].value = d.bars[1].value = 0;
         },
         {{a, 0x12, 0x8892}}, AV_EVENT_STATE_FLAGS},
        {"state flags with a hit", [] { AvCharSetStateFlagsHit(9, 0x80); }, [](Data& d) { d.stateFlags = 0x80; },
         {{a, 0x80, 0x80}}, AV_EVENT_STATE_FLAGS},
        {"state flags with a hit, no event bits", [] { AvCharSetStateFlagsHit(9, 0x1); },
         [](Data& d) { d.stateFlags = 0x1; }, {}, 0},
        {"guild", [] { AvCharSetGuild(9, 12); }, [](Data& d) { d.guild = 12; }, {}, 0},
        {"professions", [] { AvCharSetProfessions(9, 3, 4); },
         [](Data& d) {
             d.primary = 3;
             d.secondary = 4;
         },
         {{a, 3, 4}}, AV_EVENT_PROFESSIONS},
        {"team", [] { AvCharSetTeam(9, 2); }, [](Data& d) { d.team = 2; }, {}, 0},
        {"pose", [] { AvCharSetPose(9, 7); }, [](Data& d) { d.pose = 7; }, {}, 0},
        {"melee", [] { AvCharQueueMelee(9); }, nullptr, {}, 0},
        {"attack", [] { AvCharQueueAttack(9, 3, 1); }, nullptr, {}, 0},
        {"aura", [] { AvCharQueueAura(9, 4, 1); }, nullptr, {}, 0},
        {"guild 16", [] { AvCharSetGuild16(9, 4); }, nullptr, {}, 0},
        {"knock down", [] { AvCharKnockDown(9, 2.0f); }, nullptr, {}, 0},
        {"attack timing", [] { AvCharSetAttackTiming(9, 1.0f, 1.0f); }, nullptr, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fake().events.clear();
        row.op();
        const Data* got = AvCharFindData(a);
        if (!row.expect) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            Data want;
            row.expect(want);
            EXPECT_EQ(std::memcmp(got, &want, sizeof want), 0);
        }
        ASSERT_EQ(Fake().events.size(), row.events.size());
        for (size_t i = 0; i < row.events.size(); ++i) {
            EXPECT_EQ(Fake().events[i].id, row.eventId);
            EXPECT_EQ(Fake().events[i].character.agent, row.events[i].agent);
            EXPECT_EQ(Fake().events[i].character.a, row.events[i].a);
            EXPECT_EQ(Fake().events[i].character.b, row.events[i].b);
        }
        EXPECT_EQ(AvGetView(a), nullptr);
        AvCharDataFreeAll();
    }
}

TEST_F(AvApiTest, CharacterOperationsForwardToTheView) {
    AvCharSetRank(5, 40);  // before the view: the view takes the record
    AvCharView* v = MakeChar(5);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_copy.rank, 40u);
    EXPECT_EQ(AvGetCharRank(5), 40u);
    Fake().events.clear();
    const float point[3] = {1, 2, 3};
    AvCharMarkNextAttackSpecial(5);
    AvCharQueueAttack(5, 6, 77);
    AvCharQueueAttack(5, 6, 78);
    AvCharQueueSequence(5, 0xABC, 2, 0x10);
    AvCharQueueProjectile(5, 6, 1, 2, point);
    AvCharQueueHit(5, 6, -0.5f, 11, 0);
    AvCharChangeBar(5, 6, 1, 0.25f, 12, 0x1);
    AvCharSetRankQueued(5, 41);
    AvCharSetStateFlags(5, 0x80);
    struct Want {
        u32 effect, type;
        std::vector<uintptr_t> words;
    };
    const Want want[] = {
        {0, 3, {6, 0, 77, 1}},
        {0, 3, {6, 0, 78, 0}},
        {0, 5, {0xABC, 0x10, 2}},
        {0, 11, {6, 1, 2, Word(1), Word(2), Word(3)}},
        {1, 2, {6, Word(-0.5f), Word(-0.5f), 11, 0}},
        {1, 11, {6, 1, Word(0.25f), Word(0.25f), 12, 1}},  // with a view flag 1 applies too
        {1, 6, {41}},
        {1, 17, {0x80}},
    };
    std::vector<const Want*> actions, effects;
    for (const Want& w : want)
        (w.effect ? effects : actions).push_back(&w);
    u32 i = 0;
    for (IAgentView::ActionChar* a : v->m_actions) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, actions.size());
        EXPECT_EQ(a->type, actions[i]->type);
        for (size_t k = 0; k < actions[i]->words.size(); ++k)
            EXPECT_EQ(a->words[k], actions[i]->words[k]) << k;
        ++i;
    }
    EXPECT_EQ(i, actions.size());
    i = 0;
    for (IAgentView::EffectChar* e : v->m_effects) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, effects.size());
        EXPECT_EQ(e->type, effects[i]->type);
        for (size_t k = 0; k < effects[i]->words.size(); ++k)
            EXPECT_EQ(e->words[k], effects[i]->words[k]) << k;
        ++i;
    }
    EXPECT_EQ(i, effects.size());
    const IAgentView::CCharData* d = AvCharFindData(5);
    EXPECT_EQ(d->bars[1].value, 0.75f);
    EXPECT_EQ(d->rank, 41u);
    EXPECT_EQ(d->stateFlags, 0x80u);
    // The queued rank and the state flags post nothing while a view exists.
    EXPECT_TRUE(Fake().events.empty());
}

TEST_F(AvApiTest, ViewsComeAndGo) {
    AvCharView* c = MakeChar(7);
    EXPECT_EQ(Fake().events.back().id, AV_EVENT_CHAR_CREATED);
    EXPECT_EQ(AvGetViewKind(7), u32(AV_KIND_CHAR));
    (void)c;
    // An item over a character: logged, the character view goes first.
    AvCreateItemView(7, 99);
    EXPECT_TRUE(Logged(u"Agentview type 219 replaced by item"));
    EXPECT_EQ(AvGetViewKind(7), u32(AV_KIND_ITEM));
    EXPECT_TRUE(AvCharViewList().IsEmpty());
    // A held item stays; a free one goes.
    AvGetView(7)->m_flags |= AV_FLAG_ITEM_HELD;
    AvRemoveItemView(7);
    EXPECT_EQ(AvGetViewKind(7), u32(AV_KIND_ITEM));
    AvGetView(7)->m_flags &= ~AV_FLAG_ITEM_HELD;
    AvRemoveItemView(7);
    EXPECT_EQ(AvGetViewKind(7), 0u);
    // A character view over a gadget: the manager logs the replacement.
    Fake().agents[8].pos = {50, 0, 0, nullptr};
    AvCreateGadgetView(8, 3);
    MakeChar(8);
    EXPECT_TRUE(Logged(u"Agentview type 512 replaced"));
    EXPECT_EQ(AvGetViewKind(8), u32(AV_KIND_CHAR));
    Fake().events.clear();
    AvRemoveCharView(8);
    AvRemoveCharView(8);  // the event also without a view
    ASSERT_EQ(Fake().events.size(), 2u);
    EXPECT_EQ(Fake().events[1].id, AV_EVENT_CHAR_REMOVED);
    // Ids the agent world never gives are refused.
    AvCreateCharView(0, 1);
    AvCreateItemView(0x40000, 1);
    EXPECT_EQ(AvViewTableCount(), 0u);
    EXPECT_TRUE(Logged(u"refused"));
}

TEST_F(AvApiTest, ReadersOfCharacters) {
    EXPECT_EQ(AvGetCharAllegiance(3), 7u);
    const AvCharBarReadout none = AvGetCharBar(3, 1);
    EXPECT_EQ(none.level, 1.0f);
    EXPECT_EQ(none.cap, 0.0f);
    Fake().allegiance[3] = 3;
    MakeChar(3);
    EXPECT_EQ(AvGetCharAllegiance(3), 3u);
    AvCharSetBarCap(3, 1, 0.5f, 0);
    EXPECT_EQ(AvGetCharBar(3, 1).level, 0.5f);
    AvCharSetStateFlags(3, 0x10);
    const AvCharBarReadout dead = AvGetCharBar(3, 1);
    EXPECT_EQ(dead.level, 0.0f);
    EXPECT_EQ(dead.rate, 0.0f);
    EXPECT_EQ(dead.cap, 1.0f);
    EXPECT_TRUE(AvAgentIsLive(3));
    Fake().inactive.insert(3);
    EXPECT_FALSE(AvAgentIsLive(3));
    float p[3];
    AvGetAgentPosition(3, p);
    EXPECT_EQ(p[0], 100.0f);
    EXPECT_EQ(AvGetAgentHeight(3), 0.0f);  // no model: no bounds
}

TEST_F(AvApiTest, CinematicSuspendsAndReequipsOnTheWayOut) {
    AvShadowSetMode(3);
    AvCharView* v = MakeChar(4);
    Fake().held[{4, 0}] = 55;
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(AvIsActive());
    EXPECT_EQ(AvShadowGetMode(), 1u);
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_TRUE(AvIsActive());
    EXPECT_EQ(AvShadowGetMode(), 3u);
    IAgentView::ActionChar* a = v->m_actions.Head();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, 9u);
    EXPECT_EQ(a->words[1], 55u);
    EXPECT_EQ(v->m_actions.Next(a), nullptr);
    AvShadowSetMode(0);
}

TEST_F(AvApiTest, ShutdownLeavesNothingBehind) {
    MakeChar(1);
    MakeChar(2, 300);
    Fake().agents[3].pos = {500, 0, 0, nullptr};
    AvCreateItemView(3, 5);
    AvSelectAgent(1);
    AvSetHoveredAgent(2);
    const AgentPos at = {0, 0, 0, nullptr};
    AvPlaceFlag(1, at);
    AvPlaceGroundMarker(at);
    AvCharSetRank(60, 3);
    AvTriggerCreateCallback(0, [](IAgentView::CTrigger*) {}, {5.0f, 0, 0});
    const float from[3] = {0, 0, -50}, to[3] = {400, 0, -50};
    Fake().profile = {{0, 0, -41}, {200, 0, -41}, {400, 0, -41}};
    ASSERT_NE(AvProjLaunch(u"arrow", from, to, 1.0f, 0), nullptr);
    AvFrame(0.1f);
    TArray<HGrModel> list;
    u32 first, count;
    AvRender(&list, &first, 0.1f, &count);
    AvSelectNearest(~0u);
    Fake().scene.clear();
    AvShutdown();
    ASSERT_FALSE(Fake().scene.empty());
    EXPECT_EQ(Fake().scene.front(), "remove all 1");
    EXPECT_EQ(AvGetFlag(1), nullptr);
    EXPECT_EQ(AvGetGroundMarker(), nullptr);
    // TearDown checks the tables, pools and handles.
}

}  // namespace
