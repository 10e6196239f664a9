/*
 * Drives character views through their queueing calls and checks what a simulated run of frames
 * makes of them. A test creates views, queues actions and effects, steps the clock with AvFrame
 * and then reads the results. Installed hooks stand in for the presentation side: Play records
 * each call in s_calls and s_order, log text lands in s_logs, and interface events are read back
 * from Fake().events. The party sets, character records and melee delays are the inputs a test
 * scripts, and they must be filled before the call or frame that reads them. The fixture installs
 * the hooks and clears these shared globals around each test, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvCharTest {

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

// Holds its own copy of the six words, so a test can read them long after the hook returned.
// Floats sit in here as raw bits and are read through F.
struct Call {
    AgentId agent;
    std::string hook;
    std::array<u32, 6> words;
};

std::vector<Call> s_calls;
// Hooks as "Name agent" and whatever a test adds, in the order they came.
std::vector<std::string> s_order;
// Filled by Listen, which is registered only between SetUp and TearDown.
std::vector<std::u16string> s_logs;
// The attack hook schedules the melee moment of these agents this far ahead.
std::map<AgentId, float> s_meleeDelay;
// Keyed by player number, while the three sets below are keyed by agent. The ops look in them at
// each question, so a change made in mid-test shows as soon as the engine asks again.
std::set<u32> s_partyPlayers;
std::set<AgentId> s_henchmen, s_heroes, s_records;
// Keyed by character number, which Make sets to 30 + agent: the record for agent 10 goes under 40.
std::map<u32, AvCharRecordInfo> s_characters;

// Records the call first and then, for an attack, sets the melee moment the test asked for. An
// agent without a delay gets no trigger from here.
void Play(AvCharView* view, AvCharPlayCall* call) {
    Call c = {view->m_agent, AvCharHookName(call->hook), {}};
    // The whole source range is copied without a bound, so call->words may hold at most six
    // values. A shorter range would leave the rest zero from the initialiser above.
    std::copy(std::begin(call->words), std::end(call->words), c.words.begin());
    s_calls.push_back(c);
    s_order.push_back(c.hook + " " + std::to_string(view->m_agent));
    if (call->hook == AvCharHook::Attack) {
        // Uses find and not operator[], which would insert a delay of 0 for an agent the test
        // never scripted.
        auto it = s_meleeDelay.find(view->m_agent);
        if (it != s_meleeDelay.end())
            view->CreateTrigger(AV_CTRIG_MELEE, it->second);
    }
}

// The entries are matched to AvCharOps by position. The lambdas capture nothing, so their answers
// have to come from the namespace-level sets and not from a fixture member.
const AvCharOps kOps = {
    [](u32 player) -> u32 { return s_partyPlayers.count(player); },
    [](AgentId a) -> u32 { return s_henchmen.count(a); },
    [](AgentId a) -> u32 { return s_heroes.count(a); },
    [](AgentId a) -> u32 { return s_records.count(a); },
    [](u32 character, AvCharRecordInfo* out) -> u32 {
        // The output is written on a miss as well, as an empty record, so a caller that ignores
        // the returned 0 still reads defined values.
        auto it = s_characters.find(character);
        *out = it == s_characters.end() ? AvCharRecordInfo{} : it->second;
        return it != s_characters.end();
    },
    Play,
};

// The first argument is ignored, so tests tell log lines apart by their text alone.
void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

// Counts lines that contain the part, not occurrences: a line holding it twice adds 1. An empty
// part would match each line.
u32 LogCount(const std::u16string& part) {
    u32 n = 0;
    for (const std::u16string& l : s_logs)
        n += l.find(part) != std::u16string::npos;
    return n;
}

// Runs at both ends of a test. A new script or record container needs its line here, or one test's
// entries would reach the next.
void ClearScripts() {
    s_calls.clear();
    s_order.clear();
    s_logs.clear();
    s_meleeDelay.clear();
    s_partyPlayers.clear();
    s_henchmen.clear();
    s_heroes.clear();
    s_records.clear();
    s_characters.clear();
}

// Reinterprets the bits and does not convert the number: 0xBE800000 gives -0.25f. memcpy does this
// without breaking the aliasing rules.
float F(u32 w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// The hooks and the log listener surround the base class's set-up and tear-down, so calls played
// while the engine starts or stops are recorded too.
class AvCharTest : public AvLiveTest {
protected:
    void SetUp() override {
        // Hooks and listener have to be in place before the base SetUp, or whatever it plays or
        // logs would be missed.
        ClearScripts();
        AvCharOpsInstall(&kOps);
        LogAddListener(Listen);
        AvLiveTest::SetUp();
    }
    void TearDown() override {
        AvLiveTest::TearDown();
        // These leak checks hold only after the base TearDown: no template view, carried item or
        // emote object may outlive the engine, whatever the test left behind.
        EXPECT_EQ(AvCharTemplate(), nullptr);
        EXPECT_EQ(AvCharCarriedCount(), 0u);
        EXPECT_EQ(AvCharEmoteObjectCount(), 0u);
        LogRemoveListener(Listen);
        AvCharOpsInstall(nullptr);
        ClearScripts();
    }
    // A character view that counts as drawn (the melee moment looks for it).
    AvCharView* Make(AgentId agent, u32 player = 0) {
        // The position must be known before the view is created. Agents stand 100 units apart
        // along x by their number, so agent 2 is at x = 200.
        Fake().agents[agent].pos = {100.0f * float(agent), 0, 0, nullptr};
        AvCreateCharView(agent, 30 + agent, player);
        AvCharView* v = AvCharViewOf(agent);
        if (v)
            v->m_flags |= AV_FLAG_ANIMATED;
        // May be null when no view was made. Most callers use the result unchecked.
        return v;
    }
    // The pointers lead into s_calls, so the next recorded hook may reallocate the vector and
    // leave them dangling. Fetch them again after each AvFrame.
    static std::vector<const Call*> Calls(const std::string& hook, AgentId agent) {
        std::vector<const Call*> out;
        for (const Call& c : s_calls)
            if (c.hook == hook && c.agent == agent)
                out.push_back(&c);
        return out;
    }
    static size_t Count(const std::string& hook, AgentId agent) { return Calls(hook, agent).size(); }
    // Index of the first exact match, or s_order.size() when there is none. An entry that never
    // came therefore compares as later than one that did, so check that the later entry exists
    // before relying on an order between two.
    static size_t Position(const std::string& entry) {
        for (size_t i = 0; i < s_order.size(); ++i)
            if (s_order[i] == entry)
                return i;
        return s_order.size();
    }
    // Slots of parked may be null, so the number of actions waiting is the number of filled slots
    // and not the size of the array.
    static u32 ParkedOn(const CTrigger* t) {
        u32 n = 0;
        for (ActionChar* a : t->parked)
            n += a != nullptr;
        return n;
    }
};

// The character events in the words the interface reads.
std::vector<std::string> Transcript() {
    std::vector<std::string> out;
    char line[96];
    for (const FakeEvent& e : Fake().events) {
        // The id decides which payload member is read. Ids not listed hit the continue, which
        // skips the append below, so unrelated events do not disturb the exact comparisons.
        switch (e.id) {
        case AV_EVENT_STATE_FLAGS:
        case AV_EVENT_RANK:
        case AV_EVENT_PROFESSIONS:
        case AV_EVENT_INDICATOR:
        case AV_EVENT_SKILL_MOMENT:
        case AV_EVENT_SKILL_END:
            std::snprintf(line, sizeof line, "%x %u %x %x", e.id, e.character.agent, e.character.a,
                          e.character.b);
            break;
        // Here the skill prints in decimal, while the group above prints its words in hex: skill
        // 77 reads 77 in this event and 4d in the skill moment.
        case AV_EVENT_SKILL_ACTIVATED:
            std::snprintf(line, sizeof line, "%x %u %u %g %g", e.id, e.skill.agent, e.skill.skill,
                          double(e.skill.hitTime), double(e.skill.activationTime));
            break;
        case AV_EVENT_NOTICE:
            std::snprintf(line, sizeof line, "%x %g %g %u", e.id, double(e.notice.size),
                          double(e.notice.seconds), e.notice.agent);
            break;
        default:
            continue;
        }
        out.emplace_back(line);
    }
    return out;
}

// Collects the cases of the four kinds, then lets the first word of each line choose the bar
// function to check. An unknown word fails the test and is not skipped.
TEST_F(AvCharTest, BarsMatchTheOracle) {
    std::vector<OracleCase> all;
    for (const char* kind : {"add", "change", "tick", "max"})
        for (const OracleCase& c : OracleCases(kind, AV_CHAR_ORACLE))
            all.push_back(c);
    for (const OracleCase& c : all) {
        SCOPED_TRACE(c.line);
        const std::vector<double>& in = c.in;
        // Expected values are parsed as float and compared with EXPECT_EQ, so the bar functions
        // must round exactly as the cases do. A change in the order of their arithmetic can fail
        // here.
        std::vector<float> want;
        for (const std::string& w : c.out)
            want.push_back(std::stof(w));
        const std::string kind = c.line.substr(0, c.line.find(' '));
        if (kind == "add") {
            // The second expected number is the change that really took effect, recovered by
            // subtracting the start value in float.
            const float r = AvCharBarAdd(float(in[0]), float(in[1]));
            EXPECT_EQ(r, want[0]);
            EXPECT_EQ(r - float(in[0]), want[1]);
        } else if (kind == "change") {
            // The return value is checked against the second output and the stored value against
            // the first. The field order of the case is value, cap, change.
            IAgentView::CharBar bar;
            bar.value = float(in[0]);
            bar.cap = float(in[1]);
            EXPECT_EQ(AvCharBarChange(&bar, float(in[2])), want[1]);
            EXPECT_EQ(bar.value, want[0]);
        } else if (kind == "tick") {
            IAgentView::CharBar bar;
            bar.value = float(in[0]);
            bar.valueRate = float(in[1]);
            bar.cap = float(in[2]);
            bar.capRate = float(in[3]);
            AvCharBarTick(&bar, float(in[4]));
            EXPECT_EQ(bar.value, want[0]);
            EXPECT_EQ(bar.cap, want[1]);
        } else if (kind == "max") {
            // The old and the new maximum come first, in[0] and in[1], so the bar's own fields
            // start at in[2].
            IAgentView::CharBar bar;
            bar.maximum = u32(in[0]);
            bar.value = float(in[2]);
            bar.valueRate = float(in[3]);
            bar.cap = float(in[4]);
            bar.capRate = float(in[5]);
            AvCharBarSetMaximum(&bar, u32(in[1]));
            EXPECT_EQ(bar.value, want[0]);
            EXPECT_EQ(bar.valueRate, want[1]);
            EXPECT_EQ(bar.cap, want[2]);
            EXPECT_EQ(bar.capRate, want[3]);
            EXPECT_EQ(bar.maximum, u32(want[4]));
        } else {
            ADD_FAILURE() << "unknown case";
        }
    }
    // The two named in the rules, in points.
    IAgentView::CharBar grow;
    // Growth is added in points: 0.5 of 100 is 50 points, the maximum grows by 50, and 100 of 150
    // points remain, a value of about 0.667. Scaling in proportion would give only 75.
    grow.maximum = 100;
    grow.value = 0.5f;
    AvCharBarSetMaximum(&grow, 150);
    EXPECT_FLOAT_EQ(grow.value * 150.0f, 100.0f);
    IAgentView::CharBar shrink;
    // The value stays at its default here. The result is a fraction of the new maximum and has to
    // be exactly 1.0, never above it.
    shrink.maximum = 150;
    AvCharBarSetMaximum(&shrink, 100);
    EXPECT_EQ(shrink.value, 1.0f);
}

TEST_F(AvCharTest, EffectAfterAnAttackMessagePlaysInTheNextUpdate) {
    Make(1);
    AvCharView* target = Make(2);
    AvCharQueueAttack(1, 2, 0);
    AvCharQueueHit(2, 1, -0.25f, 7, 0);
    ASSERT_NE(target->m_effects.Head(), nullptr);
    // An attack message alone holds nothing back. With no cause to wait for, the hit plays in the
    // first frame, unlike a hit queued behind a melee message.
    EXPECT_EQ(target->m_effects.Head()->cause, nullptr);
    EXPECT_EQ(Count("Hit", 2), 0u);
    AvFrame(0.05f);
    ASSERT_EQ(Count("Hit", 2), 1u);
    // The hook plays on the target, and words[0] names the agent that hit it.
    EXPECT_EQ(Calls("Hit", 2)[0]->words[0], 1u);
    EXPECT_EQ(F(Calls("Hit", 2)[0]->words[2]), -0.25f);  // the applied change
    EXPECT_TRUE(target->m_effects.IsEmpty());
}

// The clock runs 0.1, 0.5, 0.7 s. The attack plays in the first frame and puts the moment at 0.1 +
// 0.5 = 0.6 s, so the hit is still held at 0.5 and out at 0.7.
TEST_F(AvCharTest, EffectAfterAMeleeMessageWaitsForTheMeleeMoment) {
    AvCharView* attacker = Make(1);
    AvCharView* target = Make(2);
    s_meleeDelay[1] = 0.5f;
    AvCharQueueAttack(1, 2, 0);
    AvCharQueueMelee(1);
    // Must be queued after the melee message: the hit takes the attacker's newest action as its
    // cause, which the check below compares with the tail of the queue.
    AvCharQueueHit(2, 1, -0.25f, 7, 0);
    ASSERT_NE(target->m_effects.Head(), nullptr);
    EXPECT_EQ(target->m_effects.Head()->cause, attacker->m_actions.Tail());

    AvFrame(0.1f);  // the attack plays; the melee action parks on its moment at 0.6 s
    EXPECT_EQ(Count("Attack", 1), 1u);
    EXPECT_TRUE(attacker->m_animState & AV_ANIM_BLOCKED);
    // A parked action has left m_actions and waits in m_finished until its trigger fires. The
    // blocked bit stays set for the same time.
    EXPECT_TRUE(attacker->m_actions.IsEmpty());
    EXPECT_FALSE(attacker->m_finished.IsEmpty());
    AvFrame(0.4f);
    EXPECT_EQ(Count("Hit", 2), 0u);
    AvFrame(0.2f);
    ASSERT_EQ(Count("Hit", 2), 1u);
    // The reaction shows on the target before the hit, which says so.
    ASSERT_EQ(Count("HitReaction", 1), 1u);
    // The reaction is played on the attacker, with the target in words[0].
    EXPECT_EQ(Calls("HitReaction", 1)[0]->words[0], 2u);
    EXPECT_LT(Position("HitReaction 1"), Position("Hit 2"));
    EXPECT_EQ(Calls("Hit", 2)[0]->words[4], AV_HIT_REACTED);
    EXPECT_EQ(Count("RemoveLink0", 1), 1u);
    EXPECT_FALSE(attacker->m_animState & AV_ANIM_BLOCKED);
    EXPECT_TRUE(attacker->m_finished.IsEmpty());
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
    // Both sides are in combat stance.
    EXPECT_TRUE(attacker->m_viewFlags & AV_CHAR_COMBAT);
    EXPECT_TRUE(target->m_viewFlags & AV_CHAR_COMBAT);
}

// Points to s_order, so deferred calls are noted among the hook entries and their place can be
// compared with them. ClearScripts empties it along with s_order.
std::vector<std::string>* s_deferred = &s_order;

TEST_F(AvCharTest, DeferredCallRunsWhenTheLastEarlierActionIsReleased) {
    // With no action queued there is nothing to wait for, so the callback runs inside this call,
    // without a frame.
    AvCharDefer([] { s_deferred->push_back("at once"); });
    EXPECT_EQ(s_order, std::vector<std::string>{"at once"});
    s_order.clear();

    Make(1);
    Make(2);
    s_meleeDelay[1] = 0.5f;
    s_meleeDelay[2] = 2.0f;
    AvCharQueueAttack(1, 0, 0);
    AvCharQueueMelee(1);
    // Bound to the actions queued so far, those of agent 1. Agent 1's moment comes at 0.6 s and
    // agent 2's at 2.1 s. The frames end at 0.1, 0.7 and 2.7 s, so the callback must appear in the
    // second.
    AvCharDefer([] { s_deferred->push_back("deferred"); });
    AvCharQueueAttack(2, 0, 0);  // queued later, released later
    AvCharQueueMelee(2);
    AvFrame(0.1f);
    // A position equal to the size means the entry has not come yet.
    EXPECT_EQ(Position("deferred"), s_order.size());
    AvFrame(0.6f);
    const size_t released = Position("RemoveLink0 1");
    ASSERT_LT(released, s_order.size());
    ASSERT_LT(released + 1, s_order.size());
    // The very next entry: the callback runs as part of the release, before another hook gets its
    // turn.
    EXPECT_EQ(s_order[released + 1], "deferred");
    EXPECT_EQ(Count("RemoveLink0", 2), 0u);
    AvFrame(2.0f);
    EXPECT_EQ(Count("RemoveLink0", 2), 1u);
    EXPECT_GT(Position("RemoveLink0 2"), Position("deferred"));
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
}

// The view is blocked from the first frame, at 0.5 s. At 6.0 s it has waited 5.5 s and still
// holds. At 6.5 s it has waited 6 s and gives way, long before the moment due at 10.5 s.
TEST_F(AvCharTest, BlockedQueueLogsCongestionOnceAndGoesOn) {
    AvCharView* v = Make(1);
    s_meleeDelay[1] = 10.0f;
    AvCharQueueAttack(1, 0, 0);
    AvCharQueueMelee(1);
    // Queued behind the blocked melee action. Its hook shows whether the queue has moved on.
    AvCharQueueSequence(1, 0xAB, 0, 0);
    for (u32 i = 0; i < 12; ++i) {  // up to 6.0 s
        AvFrame(0.5f);
        ASSERT_TRUE(v->m_animState & AV_ANIM_BLOCKED) << i;
    }
    EXPECT_EQ(LogCount(u"ActionChar queue congestion"), 0u);
    EXPECT_EQ(Count("Sequence", 1), 0u);
    AvFrame(0.5f);  // 6.5 s
    EXPECT_EQ(LogCount(u"ActionChar queue congestion"), 1u);
    ASSERT_EQ(Count("Sequence", 1), 1u);
    EXPECT_EQ(Calls("Sequence", 1)[0]->words[0], 0xABu);
    EXPECT_TRUE(v->m_actions.IsEmpty());
    // Two more frames make sure the message is not repeated once the queue is free.
    AvFrame(0.5f);
    AvFrame(0.5f);
    EXPECT_EQ(LogCount(u"ActionChar queue congestion"), 1u);
    EXPECT_EQ(Count("RemoveLink0", 1), 1u);  // the melee action got its moment too
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
}

// No attack is queued, so Play creates no trigger and the melee moment has to come from the
// actions themselves. The second action must join the first one's trigger, and both are released
// when it fires.
TEST_F(AvCharTest, TwoMeleeActionsParkOnOneTrigger) {
    AvCharView* v = Make(1);
    AvCharQueueMelee(1);
    AvCharQueueMelee(1);
    AvFrame(0.1f);
    EXPECT_TRUE(v->m_actions.IsEmpty());
    u32 melee = 0;
    // Counted by hand because FindTrigger returns a single trigger and would not reveal a second
    // of the same kind.
    for (CTrigger* t : v->m_triggers)
        melee += t->kind == AV_CTRIG_MELEE;
    EXPECT_EQ(melee, 1u);
    const CTrigger* t = v->FindTrigger(AV_CTRIG_MELEE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ParkedOn(t), 2u);
    AvFrame(0.1f);
    EXPECT_EQ(Count("RemoveLink0", 1), 2u);
    EXPECT_TRUE(v->m_finished.IsEmpty());
    EXPECT_FALSE(v->m_animState & AV_ANIM_BLOCKED);
}

// The moment is due at 1.1 s, but the attacker goes at 0.1 s. Effects waiting on its actions have
// to play before those actions disappear, or the target would keep a cause that no longer exists.
TEST_F(AvCharTest, RemovingAHalfPlayedAttackPlaysItsHitsFirst) {
    Make(1);
    AvCharView* target = Make(2);
    s_meleeDelay[1] = 1.0f;
    AvCharQueueAttack(1, 2, 0);
    AvCharQueueMelee(1);
    AvCharQueueHit(2, 1, -0.25f, 7, 0);
    AvCharSetStateFlagsHit(2, 0x10);  // the killing blow
    AvFrame(0.1f);
    EXPECT_EQ(Count("Hit", 2), 0u);
    // The attacker's view is gone after this call, which is why the test keeps a pointer to the
    // target only.
    AvRemoveCharView(1);
    ASSERT_EQ(Count("Hit", 2), 1u);
    // The death behind it makes the hit fatal; the reaction was shown.
    EXPECT_EQ(Calls("Hit", 2)[0]->words[4], AV_HIT_FATAL | AV_HIT_REACTED);
    EXPECT_EQ(Calls("HitReaction", 1).at(0)->words[2] & AV_HIT_FATAL, AV_HIT_FATAL);
    EXPECT_EQ(Count("StateChange", 2), 1u);
    EXPECT_TRUE(target->m_effects.IsEmpty());
    // Removal plays the hit and the state change at once, but the death itself is only marked and
    // waits for the next frame.
    EXPECT_TRUE(target->m_viewFlags & AV_CHAR_DEATH_PENDING);
    AvFrame(0.1f);  // the death plays
    EXPECT_EQ(Count("Death", 2), 1u);
    EXPECT_TRUE(target->m_viewFlags & AV_CHAR_VIEW_DEAD);
    EXPECT_FALSE(target->m_viewFlags & AV_CHAR_COMBAT);
    EXPECT_EQ(AvActionCharCount(), 0u);
}

// Covers the limit on the shared action list, which has its own message. At the sixth frame after
// queueing the melee action has been blocked for 5 s, less than the 5.5 s a single view is shown
// to bear above, so it is the shared list that gives way.
TEST_F(AvCharTest, GlobalCongestionFlushesEveryView) {
    Make(1);
    AvCharView* target = Make(2);
    AvFrame(31.0f);
    s_meleeDelay[1] = 100.0f;
    AvCharQueueAttack(1, 2, 0);
    AvCharQueueMelee(1);
    AvCharQueueHit(2, 1, -0.25f, 7, 0);
    // Five seconds after queueing nothing may have moved yet. The sixth second brings the flush.
    for (u32 i = 0; i < 5; ++i)
        AvFrame(1.0f);
    EXPECT_EQ(LogCount(u"Sequence queue congestion"), 0u);
    EXPECT_EQ(Count("Hit", 2), 0u);
    AvFrame(1.0f);
    EXPECT_EQ(LogCount(u"Sequence queue congestion"), 1u);
    EXPECT_EQ(Count("Hit", 2), 1u);
    EXPECT_TRUE(target->m_effects.IsEmpty());
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
    EXPECT_EQ(AvActionCharCount(), 0u);
    AvFrame(1.0f);
    EXPECT_EQ(LogCount(u"Sequence queue congestion"), 1u);
}

TEST_F(AvCharTest, CharacterEventsComeInOrderWithTheirWords) {
    // The run function performs the calls, and want lists the resulting events as Transcript
    // prints them, order included.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"state flags with a view wait for the update",
         [this] {
             Make(1);
             // The event carries the new flags and then the bits that changed: 0 to 0x12 gives "12
             // 12", and 0x12 to 0x2 gives "2 10".
             AvCharSetStateFlags(1, 0x12);
             EXPECT_TRUE(Transcript().empty());
             AvFrame(0.1f);
             AvCharSetStateFlags(1, 0x2);
             AvFrame(0.1f);
             AvCharSetStateFlags(1, 0x2);  // no change, no event
             AvFrame(0.1f);
         },
         {"10000009 1 12 12", "10000009 1 2 10"}},
        {"state flags without a view",
         [] {
             AvCharSetStateFlags(9, 0x80);
             // The flags already stand at 0x80, so this sends nothing. The next call goes from
             // 0x80 to 0x10, and its changed bits are 0x80 ^ 0x10 = 0x90.
             AvCharSetStateFlagsHit(9, 0x80);
             AvCharSetStateFlagsHit(9, 0x10);
         },
         {"10000009 9 80 8892", "10000009 9 10 90"}},
        {"rank at once and queued",
         [this] {
             Make(1);
             // Called first but reported second: the queued rank 41 (29 in hex) waits for the
             // frame, while 42 (2a) goes out at once. Agent 9 has no view to wait for, so its
             // queued rank is sent without a frame.
             AvCharSetRankQueued(1, 41);
             AvCharSetRank(1, 42);
             AvFrame(0.1f);
             AvCharSetRankQueued(9, 7);
         },
         {"10000014 1 2a 0", "10000014 1 29 0", "10000014 9 7 0"}},
        {"professions without a view", [] { AvCharSetProfessions(9, 3, 4); },
         {"1000001d 9 3 4"}},
        {"indicator: a new one replaces the waiting one; 0 at once",
         [this] {
             Make(1);
             AvCharSetIndicator(1, 5);
             AvCharSetIndicator(1, 6);
             AvFrame(0.1f);
             AvCharSetIndicator(1, 0);
         },
         {"1000000a 1 6 0", "1000000a 1 0 0"}},
        {"skill activation, its moment and its end",
         [this] {
             Make(1);
             // Applies to the skill queued next, whose event shows 0.5 twice. The attack skill
             // later in this case reports 0 0, so the time is not carried over.
             AvCharQueueActivationTime(1, 0.5f);
             AvCharQueueSkill(1, 2, 77);
             AvCharQueueSkillMoment(1);
             AvCharQueueSkillEnd(1);
             AvFrame(0.1f);
             AvFrame(0.1f);
             // Must come before the attack skill is queued. The check after the loop finds the
             // mark in words[3] of its hook.
             AvCharMarkNextAttackSpecial(1);
             AvCharQueueAttackSkill(1, 2, 88);
             AvFrame(0.1f);
         },
         {"10000027 1 77 0.5 0.5", "10000024 1 4d 0", "10000026 1 0 0", "10000027 1 88 0 0"}},
        {"notice", [this] {
             Make(1);
             AvCharQueueNotice(1);
             AvFrame(0.1f);
         },
         {"10000072 16 0.25 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared at the start of each case, after the restart, so events sent while the engine
        // stops or starts are not counted.
        Fake().events.clear();
        c.run();
        EXPECT_EQ(Transcript(), c.want);
        // A full restart drops the views and records of this case, so agent 1 can be made anew in
        // the next.
        AvShutdown();
        AvInitialize();
    }
    // s_calls is not cleared between the cases, so the attack skill from the skill case can still
    // be read here.
    const std::vector<const Call*> special = Calls("AttackSkill", 1);
    ASSERT_EQ(special.size(), 1u);
    EXPECT_EQ(special[0]->words[3], 1u);  // the special-attack flag
}

TEST_F(AvCharTest, ConstructionTakesTheRecordAndTheState) {
    // One character built from a record and a set of state flags, with what its view must show
    // before a frame has run.
    struct Row {
        const char* name;
        u32 stateFlags;
        u32 player;
        AvCharRecordInfo record;
        u32 viewFlags;  // expected, besides water and ally bits
        u8 rank;
        bool idle;
    };
    const Row rows[] = {
        {"plain", 0, 0, {0, 9, 0, 0}, 0, 9, true},
        {"dead, link 6", AV_CHAR_DEAD | 0x200, 0, {0, 255, 0, 0}, AV_CHAR_VIEW_DEAD, 255, false},
        {"own player, body variant", 0, 1, {0, 3, 0, 1}, AV_CHAR_OWN | AV_CHAR_BODY_VARIANT, 3, true},
        {"another player in a special pose", 0x1000, 2, {0, 3, 0, 0}, 0, 3, false},
    };
    AvCharView* t = AvCharTemplate();
    ASSERT_NE(t, nullptr);
    // The template stands for no agent and has no record behind it, so code that walks over views
    // must not expect m_data to be set on it.
    EXPECT_EQ(t->m_agent, 0u);
    EXPECT_EQ(t->m_allegiance, 1u);
    EXPECT_EQ(t->m_data, nullptr);
    AgentId agent = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Record and state flags have to be in place before Make, because construction reads them.
        // Agent 10 uses record 40, agent 11 record 41 and so on.
        s_characters[30 + agent] = row.record;
        AvCharGetData(agent)->stateFlags = row.stateFlags;
        AvCharView* v = Make(agent, row.player);
        ASSERT_NE(v, nullptr);
        // Water and ally bits are masked out: they come from the fake map and the party rules,
        // which this table does not vary.
        EXPECT_EQ(v->m_viewFlags & ~(AV_CHAR_IN_WATER | AV_CHAR_ALLY), row.viewFlags);
        EXPECT_EQ(v->m_copy.rank, row.rank);
        EXPECT_EQ(AvCharFindData(agent)->rank, row.rank);
        EXPECT_EQ((v->m_flags & AV_FLAG_GROUND_ALIGN) != 0, (row.stateFlags & AV_CHAR_DEAD) != 0);
        // No frame has run yet, so these hooks can only have been played during creation.
        EXPECT_EQ(Count("RestIdle", agent), row.idle ? 1u : 0u);
        EXPECT_EQ(Count("SpecialPose", agent), (row.stateFlags & 0x1000) ? 1u : 0u);
        EXPECT_EQ(Count("AttachLink6", agent), (row.stateFlags & 0x200) ? 1u : 0u);
        ++agent;
    }
    // A rank already known stays.
    AvCharSetRank(20, 5);
    // Record 50 belongs to agent 20. Its rank 9 must lose to the 5 that was set before the view
    // existed.
    s_characters[50] = {0, 9, 0, 0};
    EXPECT_EQ(Make(20)->m_copy.rank, 5u);
}

TEST_F(AvCharTest, AllyRuleAndTheCombatCounter) {
    // The party function fills the sets that the ops answer from. Agent 5 is used in each row, so
    // only the rule under test changes.
    struct Row {
        const char* name;
        u32 instanceType;
        u32 player;
        u32 recordFlags;
        std::function<void()> party;
        bool ally;
    };
    const Row rows[] = {
        {"player in the party", 1, 4, 0, [] { s_partyPlayers.insert(4); }, true},
        {"player elsewhere", 1, 4, 0, [] {}, false},
        {"henchman in the party", 1, 0, 0x10, [] { s_henchmen.insert(5); }, true},
        {"hero of the party", 1, 0, 0x20, [] { s_heroes.insert(5); }, true},
        {"hero of someone else", 1, 0, 0x20, [] { s_records.insert(5); }, false},
        {"listed agent", 1, 0, 0, [] { s_records.insert(5); }, true},
        {"district: a player", 0, 4, 0, [] {}, true},
        {"district: a henchman", 0, 0, 0x10, [] {}, true},
        {"district: a monster", 0, 0, 0, [] { s_records.insert(5); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts a fresh engine, and the sets and fake records are filled before
        // AvInitialize, so neither the combat counter nor agent 5's record comes from the row
        // before.
        AvShutdown();
        s_partyPlayers.clear();
        s_henchmen.clear();
        s_heroes.clear();
        s_records.clear();
        Fake().instanceType = row.instanceType;
        Fake().recordFlags[5] = row.recordFlags;
        row.party();
        AvInitialize();
        AvCharView* v = Make(5, row.player);
        EXPECT_EQ((v->m_viewFlags & AV_CHAR_ALLY) != 0, row.ally);
        // A hit puts it in combat stance; allies hold the combat counter.
        AvCharQueueHit(5, 0, -0.1f, 0, 0);
        AvFrame(0.1f);
        EXPECT_TRUE(v->m_viewFlags & AV_CHAR_COMBAT);
        // The counter rises for allies only. An enemy enters the stance just the same but leaves
        // it at 0.
        EXPECT_EQ(AvInCombat(), row.ally ? 1u : 0u);
        // The hit played at 0.1 s. This frame ends 3.8 s after it, still in stance, and the next
        // one 4.1 s after it, past the end.
        AvFrame(3.8f);
        EXPECT_TRUE(v->m_viewFlags & AV_CHAR_COMBAT);
        AvFrame(0.3f);  // 4 s after the hit
        EXPECT_FALSE(v->m_viewFlags & AV_CHAR_COMBAT);
        EXPECT_EQ(AvInCombat(), 0u);
    }
    // Joining and leaving the party during combat moves the counter.
    AvShutdown();
    Fake().instanceType = 1;
    Fake().recordFlags.clear();
    s_partyPlayers.clear();
    AvInitialize();
    AvCharView* v = Make(6, 8);
    AvCharQueueHit(6, 0, -0.1f, 0, 0);
    AvFrame(0.1f);
    EXPECT_EQ(AvInCombat(), 0u);
    s_partyPlayers.insert(8);
    // A changed party set does nothing by itself; the ally bit follows only when an update is
    // asked for. The view is still in its stance, so becoming an ally raises the counter at once.
    AvCharUpdateAllAllies();
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_ALLY);
    EXPECT_EQ(AvInCombat(), 1u);
    s_partyPlayers.clear();
    AvCharUpdateAlly(6);
    EXPECT_EQ(AvInCombat(), 0u);
    // Removal in combat lowers the counter too.
    s_partyPlayers.insert(8);
    AvCharUpdateAlly(6);
    EXPECT_EQ(AvInCombat(), 1u);
    // The view is still an ally in combat here. Without giving back its share on removal, the
    // counter would stay at 1 with nobody left to lower it.
    AvRemoveCharView(6);
    EXPECT_EQ(AvInCombat(), 0u);
}

TEST_F(AvCharTest, RemovalResetsTheRecordUnlessAnAlly) {
    // Set before the restart, so the views made below are judged by the district rule, where a
    // player is an ally and a plain agent is not.
    Fake().instanceType = 0;
    AvShutdown();
    AvInitialize();
    Make(1, 3);  // a player: an ally here
    Make(2);
    AvCharSetRank(1, 11);
    AvCharSetRank(2, 12);
    AvCharAttachCarried(40, 2);
    AvCharViewOf(1)->m_animState |= AV_ANIM_EMOTE;  // a player mid-emote
    AvCharViewOf(2)->m_animState |= AV_ANIM_EMOTE;  // not a player
    AvRemoveCharView(1);
    AvRemoveCharView(2);
    // Stopping the emote sound takes both the emote bit and a player. Agent 2 has the bit alone.
    EXPECT_EQ(Count("StopEmoteSound", 1), 1u);
    EXPECT_EQ(Count("StopEmoteSound", 2), 0u);
    EXPECT_EQ(Count("Release", 1), 1u);
    EXPECT_EQ(Count("Release", 2), 1u);
    EXPECT_EQ(AvCharFindData(1)->rank, 11u);
    // Back to 255, so a later view takes its rank from its character record again. The ally's 11
    // above is kept.
    EXPECT_EQ(AvCharFindData(2)->rank, 255u);
    // A carried item stays with a living carrier's entry until the carrier dies.
    EXPECT_EQ(AvCharCarriedCount(), 1u);
    // The carried entry belongs to the agent and not to a view, so it outlasts the first view and
    // is dropped when agent 2 dies under its second.
    AvCharView* v = Make(2);
    AvCharSetStateFlags(2, AV_CHAR_DEAD);
    AvFrame(0.1f);  // the state change
    AvFrame(0.1f);  // the death
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_VIEW_DEAD);
    EXPECT_EQ(AvCharCarriedCount(), 0u);
}

TEST_F(AvCharTest, UpdateFollowsTheRecordFadesAndShowsHealth) {
    AvCharView* v = Make(1);
    // One update: waiting-free effects, then actions, then movement and mouth.
    s_order.clear();
    // Queued before the aura but expected after it, since an update serves waiting-free effects
    // first and actions second.
    AvCharQueueSequence(1, 0xCD, 0, 0);
    AvCharQueueAura(1, 3, 1);
    AvFrame(0.1f);
    const std::vector<std::string> want = {"Aura 1", "Sequence 1", "Movement 1", "Mouth 1"};
    std::vector<std::string> got;
    // Keeps the entries of agent 1. The space in the suffix matters: "Aura 11" ends in a 1 too but
    // not in " 1".
    for (const std::string& o : s_order)
        if (o.size() > 2 && o.compare(o.size() - 2, 2, " 1") == 0)
            got.push_back(o);
    EXPECT_EQ(got, want);

    // Bar copies follow the record while no effect waits.
    AvCharSetBarValue(1, 1, 0.25f);
    // The value of bar 0 is left alone. Its copy still shows 0.5 below, because the cap holds the
    // displayed level down.
    AvCharSetBarCap(1, 0, 0.5f, 0.0f);
    AvFrame(0.1f);
    EXPECT_EQ(v->m_copy.bars[1].value, 0.25f);
    EXPECT_EQ(v->m_copy.bars[0].cap, 0.5f);
    EXPECT_EQ(v->m_copy.bars[0].value, 0.5f);  // the displayed level
    // Health below full shows on the overhead bar.
    EXPECT_EQ(v->m_overheadFraction, 0.25f);
    // An effect waiting for a cause keeps the copies as they were.
    s_meleeDelay[2] = 5.0f;
    Make(2);
    AvCharQueueAttack(2, 1, 0);
    AvCharQueueMelee(2);
    // The record takes the change at once, 0.25 - 0.2 = 0.05, while the copy stays at 0.25 until
    // the hit is shown.
    AvCharQueueHit(1, 2, -0.2f, 0, 0);
    AvFrame(0.1f);
    EXPECT_EQ(v->m_copy.bars[1].value, 0.25f);
    EXPECT_FLOAT_EQ(AvCharFindData(1)->bars[1].value, 0.05f);

    // Fading: 0 ms at once, else at the rate, never past the target.
    AvCharFadeTo(1, 0.0f, 0);
    EXPECT_EQ(v->m_baseOpacity, 0u);
    EXPECT_TRUE(v->m_flags & AV_FLAG_CINEMATIC_KEEP);
    // Over 1000 ms the fade gains 0.5 in half a second, and 0.5 * 255 = 127.5 is cut to 127. The
    // next 0.75 s would reach 1.25 but stops at 1.0.
    AvCharFadeTo(1, 1.0f, 1000);
    AvFrame(0.5f);
    EXPECT_NEAR(v->m_fade, 0.5f, 1e-5);
    EXPECT_EQ(v->m_baseOpacity, 127u);
    AvFrame(0.75f);
    EXPECT_EQ(v->m_fade, 1.0f);
    EXPECT_EQ(v->m_baseOpacity, 255u);
    EXPECT_FALSE(v->m_flags & AV_FLAG_CINEMATIC_KEEP);

    // Water: the fake map's surface is 5 units above the ground.
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_IN_WATER);
    EXPECT_FALSE(v->m_viewFlags & AV_CHAR_DEEP_WATER);

    // The cape flag refreshes the team colour only when it changes.
    AvCharShowCape(1, 1);
    EXPECT_EQ(Count("TeamColour", 1), 0u);
    AvCharShowCape(1, 0);
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_CAPE_HIDDEN);
    EXPECT_EQ(Count("TeamColour", 1), 1u);
}

TEST_F(AvCharTest, BarOperationsWithAndWithoutAView) {
    AvCharView* v = Make(1);
    AvCharSetBarMaximum(1, 1, 100);  // from 0: stored, and the copy takes it at once
    EXPECT_EQ(AvCharFindData(1)->bars[1].maximum, 100u);
    EXPECT_EQ(v->m_copy.bars[1].maximum, 100u);
    AvCharChangeBar(1, 0, 1, -0.5f, 0, 0);
    AvCharSetBarMaximum(1, 1, 150);
    EXPECT_FLOAT_EQ(AvCharFindData(1)->bars[1].value * 150.0f, 100.0f);
    AvFrame(0.1f);  // effect 14 rescales the copy, then it follows the record
    EXPECT_EQ(v->m_copy.bars[1].maximum, 150u);
    EXPECT_EQ(v->m_copy.bars[1].value, AvCharFindData(1)->bars[1].value);
    // Without a view the maximum is only stored.
    AvCharSetBarMaximum(9, 1, 100);
    AvCharChangeBar(9, 0, 1, -0.5f, 0, 0);
    AvCharSetBarMaximum(9, 1, 150);
    // Only the maximum changes without a view. The fraction stays 0.5, so 50 points become 75,
    // where the view's agent above went from 50 to 100.
    EXPECT_EQ(AvCharFindData(9)->bars[1].value, 0.5f);
    EXPECT_EQ(AvCharFindData(9)->bars[1].maximum, 150u);
    // A flag-1 change passes a record without a view by.
    AvCharChangeBar(9, 0, 1, -0.25f, 0, 0x1);
    EXPECT_EQ(AvCharFindData(9)->bars[1].value, 0.5f);
    // Bar 0 through its own change; the copy catches up in the update.
    AvCharChangeBar0(1, -0.25f);
    // The copy still lags until this frame, which brings it to 1 - 0.25 = 0.75.
    AvFrame(0.1f);
    EXPECT_EQ(v->m_copy.bars[0].value, 0.75f);
}

TEST_F(AvCharTest, ServerValuesThatCannotBeShownAreDropped) {
    AvCharView* v = Make(1);
    // A hit that would heal is dropped; flag 2 lets it through unapplied.
    AvCharQueueHit(1, 0, 0.5f, 0, 0);
    // Dropped with a log line, and the record stays untouched: nothing is queued and the bar
    // remains full.
    EXPECT_EQ(LogCount(u"without flag 2 dropped"), 1u);
    EXPECT_TRUE(v->m_effects.IsEmpty());
    EXPECT_EQ(AvCharFindData(1)->bars[1].value, 1.0f);
    AvCharQueueHit(1, 0, 0.5f, 0, 0x2);
    ASSERT_NE(v->m_effects.Head(), nullptr);
    EXPECT_EQ(F(v->m_effects.Head()->words[2]), 0.0f);
    // Attack timing needs both values.
    const float timings[][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    // One zero in either place must leave both fields at their defaults, not only the one that was
    // zero.
    for (const auto& t : timings)
        AvCharSetAttackTiming(1, t[0], t[1]);
    EXPECT_EQ(v->m_attackDuration, 0.0f);
    EXPECT_EQ(v->m_attackFactor, 1.0f);
    AvCharSetAttackTiming(1, 0.8f, 1.5f);
    EXPECT_EQ(v->m_attackDuration, 0.8f);
    // A burst of more actions than one serve takes waits for the next update.
    for (u32 i = 0; i < 600; ++i)
        AvCharQueueEquip(1, 0, i);
    AvFrame(0.1f);
    // One serve stops at 500 actions. The count adds up over frames, so 600 after the next one
    // means the other 100 came through with none lost or repeated.
    EXPECT_EQ(Count("Equip", 1), 500u);
    EXPECT_EQ(LogCount(u"actions of agent 1 in one serve"), 1u);
    AvFrame(0.1f);
    EXPECT_EQ(Count("Equip", 1), 600u);
    // A flight time that is no number lands at once.
    const float point[3] = {0, 0, 0};
    // These are the bits of a float NaN. Comparisons with it are false, so an arrival time built
    // from it would never count as reached and the impact would stay parked for good.
    AvCharQueueProjectile(1, 3, 0x7fc00000u, 0, point);
    AvCharQueueImpact(1, 3, 0);
    for (u32 i = 0; i < 4; ++i)
        AvFrame(0.1f);
    EXPECT_EQ(Count("LaunchProjectile", 1), 1u);
    EXPECT_TRUE(v->m_finished.IsEmpty());
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
}

TEST_F(AvCharTest, EmoteObjectsMarkerAndCombatIdles) {
    AvCharView* v = Make(1);
    // An emote object stays while an emote animation plays, then goes.
    v->m_animType = 12;
    // Agent 3 below has no view, yet its object is counted, since the objects are kept by agent.
    AvCharSetEmoteObject(1, FakeModelCreate(u"emote"));
    AvCharSetEmoteObject(3, FakeModelCreate(u"other"));
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_EMOTE_OBJECT);
    AvFrame(0.1f);
    EXPECT_EQ(AvCharEmoteObjectCount(), 2u);
    // Written by hand because Play starts no animation. Agent 1's own update then drops its
    // object, while agent 3 has no view to do so and needs the explicit removal below.
    v->m_animType = 2;
    AvFrame(0.1f);
    EXPECT_FALSE(v->m_viewFlags & AV_CHAR_EMOTE_OBJECT);
    EXPECT_EQ(AvCharEmoteObjectCount(), 1u);
    AvCharRemoveEmoteObject(3);
    EXPECT_EQ(AvCharEmoteObjectCount(), 0u);

    // Combat stance swaps the resting idle for the combat idle and back.
    AvCharQueueHit(1, 0, -0.1f, 0, 0);
    AvFrame(0.1f);
    ASSERT_EQ(Count("CombatIdle", 1), 1u);
    EXPECT_EQ(Calls("CombatIdle", 1)[0]->words[0], 3u);
    // Same value as words[0] of the CombatIdle call. It must be set here, or the view would not
    // look as if it were in the combat idle when the stance ends 4 s after the hit.
    v->m_animType = 3;
    AvFrame(4.0f);
    EXPECT_EQ(Calls("RestIdle", 1).back()->words[0], 2u);
    EXPECT_EQ(Count("RestIdle", 1), 2u);  // at creation and now

    // The marker turns 8 radians a second, modulo a full turn.
    const float before = AvCharMarkerPhase();
    AvCharStepMarker(0.5f);
    // Half a second adds 8 * 0.5 = 4 radians. The full second after it adds 8, more than one turn,
    // so the phase has to wrap to stay below 6.2831853.
    EXPECT_FLOAT_EQ(AvCharMarkerPhase(), std::fmod(before + 4.0f, 6.2831853f));
    AvCharStepMarker(1.0f);
    EXPECT_LT(AvCharMarkerPhase(), 6.2831853f);
}

TEST_F(AvCharTest, ProjectileHitsWaitForTheImpact) {
    AvCharView* shooter = Make(1);
    Make(2);
    const float point[3] = {200, 0, 0};
    u32 flight;
    const float seconds = 0.5f;
    // The flight time travels as raw float bits in a u32, the reverse of what F does.
    std::memcpy(&flight, &seconds, sizeof flight);
    AvCharQueueProjectile(1, 7, flight, 33, point);
    AvCharQueueImpact(1, 7, 0);
    AvCharQueueHit(2, 1, -0.25f, 0, 0);
    ASSERT_NE(AvCharViewOf(2)->m_effects.Head(), nullptr);
    // The cause is the impact, queued last, and not the projectile. Waiting on the launch would
    // show the hit before the shot has arrived.
    EXPECT_EQ(AvCharViewOf(2)->m_effects.Head()->cause, shooter->m_actions.Tail());
    AvCharDefer([] { s_deferred->push_back("deferred"); });

    AvFrame(0.1f);  // the projectile parks on the hit moment, the impact waits behind it
    EXPECT_EQ(Count("LaunchProjectile", 1), 0u);
    AvFrame(0.1f);  // the moment: launched; the impact parks on its arrival at 0.7 s
    ASSERT_EQ(Count("LaunchProjectile", 1), 1u);
    EXPECT_EQ(Calls("LaunchProjectile", 1)[0]->words[0], 7u);
    EXPECT_EQ(Calls("LaunchProjectile", 1)[0]->words[2], 33u);
    // The impact left the global list: the deferred call did not wait for it.
    EXPECT_LT(Position("deferred"), s_order.size());
    EXPECT_EQ(Count("Hit", 2), 0u);
    // The clock is now at 0.6 s, short of the arrival at 0.7 s. The next frame ends at 0.8 s and
    // brings the hit.
    AvFrame(0.4f);
    EXPECT_EQ(Count("Hit", 2), 0u);
    AvFrame(0.2f);
    EXPECT_EQ(Count("Hit", 2), 1u);
    EXPECT_TRUE(shooter->m_finished.IsEmpty());
    EXPECT_EQ(AvActionCharCount(), 0u);
}

TEST_F(AvCharTest, StrikeTakesTheTargetFromTheMeleeMoment) {
    AvCharView* v = Make(1);
    Make(2);
    s_meleeDelay[1] = 0.2f;
    AvCharQueueAttack(1, 2, 0);
    AvCharQueueMelee(1);
    AvCharQueueHit(2, 1, -0.1f, 0, 0);
    AvCharQueueStrike(1);
    AvFrame(0.05f);  // both park: melee on its moment, strike on a strike trigger
    // Looked up again after later frames and not kept, because a trigger that has fired is no
    // longer in the view's list.
    CTrigger* strike = v->FindTrigger(AV_CTRIG_STRIKE);
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(ParkedOn(strike), 1u);
    // The strike trigger is due at once, before the melee moment: it fires
    // without a target and releases the strike.
    AvFrame(0.05f);
    EXPECT_EQ(Count("HitReaction", 1), 0u);
    EXPECT_EQ(v->FindTrigger(AV_CTRIG_STRIKE), nullptr);
    // A strike trigger pending at the melee moment is told the hit agent.
    v->CreateTrigger(AV_CTRIG_STRIKE, 1.0f);
    // The clock goes from 0.1 to 0.3 s and passes the melee moment at 0.05 + 0.2 = 0.25 s. The new
    // strike trigger is due at 1.1 s, so it is still pending then and receives agent 2 as its
    // parameter.
    AvFrame(0.2f);
    ASSERT_EQ(Count("HitReaction", 1), 1u);
    EXPECT_EQ(v->FindTrigger(AV_CTRIG_STRIKE)->parameter, 2u);
    AvFrame(1.0f);
    // The count is cumulative: entry 0 is the reaction from the melee moment, entry 1 the one from
    // the strike trigger that fires in this frame.
    ASSERT_EQ(Count("HitReaction", 1), 2u);
    EXPECT_EQ(Calls("HitReaction", 1)[1]->words[0], 2u);
    EXPECT_EQ(Calls("HitReaction", 1)[1]->words[1], 0u);  // no flinch from the strike
    EXPECT_TRUE(AvCharGlobalActions().IsEmpty());
}

}  // namespace AvCharTest
