/*
 * Drives character views through the animation player on a fake model and checks which type,
 * speed, state bits, triggers, footsteps, shadows and sounds come out. A test usually asks for a
 * type, runs a frame of zero length so the sequence starts and queues its triggers, then moves the
 * trigger clock with AvTriggerStep. Results are read from the view's fields, from the call lists
 * of the fakes and from the captured log. The log lines and character records are globals shared
 * with plain callbacks, so the fixture clears them before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvCharPlayTest {

using IAgentView::CTrigger;

std::vector<std::string> s_logs;
// Keyed by character number, not by agent. View() creates agent n as character 30 + n, so an entry
// at 31 belongs to agent 1.
std::map<u32, AvCharRecordInfo> s_records;

// Narrows each UTF-16 unit to one char, which keeps ASCII text intact and is enough for the
// substring searches in Logged.
void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    s_logs.emplace_back(t.begin(), t.end());
}

// Counts matching lines rather than matches: a line that holds the text twice still adds one.
u32 Logged(const std::string& part) {
    u32 n = 0;
    for (const std::string& l : s_logs)
        n += l.find(part) != std::string::npos;
    return n;
}

const AvCharOps kOps = {
    [](u32) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](u32 character, AvCharRecordInfo* out) -> u32 {
        // A character without an entry gets a zeroed record and a result of 0, so a test only has
        // to register the characters whose flags matter.
        auto it = s_records.find(character);
        *out = it == s_records.end() ? AvCharRecordInfo{} : it->second;
        return it != s_records.end();
    },
    AvCharPresent,
};

constexpr float kLength = 1.0f;
constexpr u32 kLongKey = 0x7777;  // a sequence of 2 s

// A sequence for every type in class 0 (feet at 0.25 s and 0.75 s), one of
// 2 s, and the fidget variation 0x3036f616.
std::vector<FakeSequence> EveryType(std::set<u32> without = {}) {
    // The set merges types that share a key and hands the keys out in ascending order, so the
    // model's sequences are sorted by key and each key occurs once. Types in `without` are left
    // out, unless their key is also one of the two extra ones or belongs to another type.
    std::set<u32> keys = {kLongKey, 0x3036f616};
    for (u32 t = 0; t < AV_ANIM_TYPES; ++t)
        if (!without.count(t))
            keys.insert(AvAnimKey(AvAnimTypeGet(t).key, 0));
    std::vector<FakeSequence> out;
    for (u32 k : keys)
        out.push_back({k, k == kLongKey ? 2.0f : kLength, {{2, 0.25f}, {6, 0.75f}}});
    return out;
}

// Finds the first sequence with the key, which matters when a test adds duplicates. The -1 for an
// absent key is also what the tests pass to AvCharPlayAnimation for "no sequence".
i32 IndexOf(HModel m, u32 key) {
    const std::vector<FakeSequence>& s = FakeOf(m)->sequences;
    for (u32 i = 0; i < s.size(); ++i)
        if (s[i].key == key)
            return i32(i);
    return -1;
}

class AvCharPlayTest : public AvLiveTest {
protected:
    // The listener and the operations go in before the base fixture starts, so they are already in
    // place for whatever its setup calls.
    void SetUp() override {
        s_logs.clear();
        s_records.clear();
        LogAddListener(Listen);
        AvCharOpsInstall(&kOps);
        AvLiveTest::SetUp();
    }
    // Runs in the reverse order: the base fixture is torn down while the operations and the
    // listener are still installed. Shadow mode is global, so it goes back to 0 here for the tests
    // that follow.
    void TearDown() override {
        AvLiveTest::TearDown();
        AvShadowSetMode(0);
        AvCharOpsInstall(nullptr);
        LogRemoveListener(Listen);
        s_logs.clear();
        s_records.clear();
    }
    // Builds a view that is ready to animate: agent, view, model, base set, then the animated
    // flag. Agent numbers must stay below 10, because the number becomes a single digit in the
    // file name that keeps the models' sets apart.
    AvCharView* View(AgentId agent, u32 player = 0, std::vector<FakeSequence> seqs = EveryType()) {
        Fake().agents[agent].pos = {100.0f * float(agent), 0, 0, nullptr};
        AvCreateCharView(agent, 30 + agent, player);
        AvCharView* v = AvCharViewOf(agent);
        // A file of its own: sets are shared by file name.
        const std::u16string file = u"body" + std::u16string(1, char16_t(u'0' + agent));
        HModel m = FakeModelCreate(file.c_str());
        // The sequences must be on the model before SetModel and AvCharAnimGet see it, since the
        // base set is taken from this model.
        FakeOf(m)->sequences = std::move(seqs);
        v->SetModel(m);
        // Gives up only the local handle; the view's own m_model is what the next line and the
        // tests go on using.
        HandleClose(m);
        AvCharSetBaseSet(v, AvCharAnimGet(v->m_model, 1));
        v->m_flags |= AV_FLAG_ANIMATED;
        return v;
    }
    // Triggers that have fired may still be in the list, so they are skipped; only those yet to
    // come are counted.
    static u32 Pending(AvCharView* v, u32 kind) {
        u32 n = 0;
        for (CTrigger* t : v->m_triggers)
            n += t->kind == kind && !t->fired;
        return n;
    }
    // A frame of 0 s starts the requested sequence and queues its triggers without advancing time,
    // so the AvTriggerStep amounts in the tests count from the start of the sequence.
    static void Start(AvCharView* v) {
        TArray<HGrModel> list;
        AvCharAnimate(v, 0, 0.0f, &list);
    }
};

// Speed is sequence length over wanted duration: 2 s in 4 s gives 0.5, 2 s in 0.04 s gives exactly
// 50, which is still allowed. Above that, or for a duration of zero or less, the speed falls back
// to 1 and one line is logged. Without a sequence the length counts as 1 s and the speed stays 1
// with no log line, even for 0.01 s.
TEST_F(AvCharPlayTest, SpeedFillsTheWantedDuration) {
    AvCharView* v = View(1);
    const i32 longIndex = IndexOf(v->m_model, kLongKey);
    const struct {
        i32 index;
        float duration;
        float speed;
        u32 logged;
    } rows[] = {
        {longIndex, 0.03f, 1.0f, 1},  // 66.7 is above the limit
        {longIndex, 0.04f, 50.0f, 0},
        {longIndex, 1.0f, 2.0f, 0},
        {longIndex, 4.0f, 0.5f, 0},
        {longIndex, AV_ANIM_UNLIMITED, 1.0f, 0},
        {longIndex, 0.0f, 1.0f, 1},
        {longIndex, -2.0f, 1.0f, 1},
        {-1, 0.01f, 1.0f, 0},
    };
    for (const auto& r : rows) {
        s_logs.clear();
        AvCharPlayAnimation(v, 8, kLongKey, r.index, r.duration);
        EXPECT_FLOAT_EQ(v->m_animSpeed, r.speed) << r.duration;
        EXPECT_EQ(Logged("Animation scale limit exceeded"), r.logged) << r.duration;
        EXPECT_EQ(v->m_seqIndex, r.index);
        EXPECT_FLOAT_EQ(v->m_seqLength, r.index < 0 ? 1.0f : 2.0f);
    }
    // 63 is the value AvCharMovementType returns for "nothing to play"; handing it on as a type
    // must abort.
    EXPECT_DEATH(AvCharPlayAnimation(v, 63, 0, -1, 1.0f), "");
}

// The steps run on one view without a reset between them, so each row also proves that the bits of
// the type before it are dropped. After 55 leaves 0x410, for example, 34 must keep 0x400 and lose
// 0x10.
TEST_F(AvCharPlayTest, StateBitsFollowTheTypes) {
    AvCharView* v = View(1);
    const struct {
        u32 type;
        u32 bits;  // of 0x1, 0x2, 0x8, 0x10, 0x20, 0x400
    } steps[] = {{36, 0x1}, {35, 0x20}, {3, 0x20}, {7, 0x20}, {2, 0}, {12, 0x2},
                 {17, 0x8}, {55, 0x410}, {34, 0x400}, {41, 0x20}, {62, 0x400}, {0, 0}};
    // Clears one bit more than the loop compares: 0x4 is in this mask but not in 0x43b, so its
    // value is left unchecked.
    v->m_animState &= ~0x43fu;
    for (const auto& s : steps) {
        AvCharPlayType(v, s.type, AV_ANIM_UNLIMITED);
        EXPECT_EQ(v->m_animState & 0x43b, s.bits) << s.type;
        EXPECT_EQ(v->m_animType, s.type);
    }
}

// Each row sets every input again, so the rows do not depend on their order. The expected type
// comes from the speed, the angle between velocity and facing, and the player, combat and 0x8
// state; the turn bits count only when standing still.
TEST_F(AvCharPlayTest, MovementTableBySectorRowAndTurning) {
    AvCharView* v = View(1);
    constexpr float kPi = 3.14159265f;
    const struct {
        float speed;
        float angle;  // of the velocity from the facing, in eighths of a turn
        u32 player, combat, state8, turn;
        u32 type;
    } rows[] = {
        {400, 0, 1, 0, 0, 0, 30},  {400, 1, 1, 0, 0, 0, 30},  {400, 2, 1, 0, 0, 0, 25},
        {400, -2, 1, 0, 0, 0, 26}, {400, -3, 1, 0, 0, 0, 20}, {400, 3, 1, 0, 0, 0, 19},
        {400, 0, 0, 0, 0, 0, 24},  {200, 1, 0, 0, 0, 0, 27},  {200, -1, 0, 0, 0, 0, 28},
        {200, 0, 0, 1, 0, 0, 21},  {200, 1, 0, 1, 0, 0, 22},  {200, -1, 0, 1, 0, 0, 23},
        {100, 0, 1, 0, 0, 0, 17},  {100, 2, 0, 1, 0, 0, 17},  {400, 0, 1, 0, 1, 0, 29},
        {400, 3, 1, 1, 1, 0, 19},
        // Straight backwards is 18 in every row.
        {400, 4, 1, 0, 0, 0, 18},  {200, 4, 0, 0, 0, 0, 18},  {200, 4, 0, 1, 0, 0, 18},
        {50, 4, 0, 0, 0, 0, 18},   {400, 4, 1, 1, 1, 0, 18},
        // Standing still: turning, else nothing.
        {0, 0, 0, 0, 0, 0x2000, 31}, {0, 0, 1, 1, 0, 0x4000, 32}, {0, 0, 0, 0, 0, 0, 63},
    };
    for (const auto& r : rows) {
        // A facing off the axes makes sure the angle is taken relative to it. For angle 2 the
        // velocity points at 0.3 + 1.57 = 1.87 rad, yet the type must be the one for a quarter
        // turn.
        const float facing = 0.3f;
        v->m_direction[0] = std::cos(facing);
        v->m_direction[1] = std::sin(facing);
        const float a = facing + r.angle * kPi / 4.0f;
        v->m_velocity[0] = r.speed * std::cos(a);
        v->m_velocity[1] = r.speed * std::sin(a);
        v->m_player = r.player;
        v->m_viewFlags = (v->m_viewFlags & ~AV_CHAR_COMBAT) | (r.combat ? u32(AV_CHAR_COMBAT) : 0u);
        v->m_copy.stateFlags = r.state8 ? 0x8 : 0;
        v->m_flags = (v->m_flags & ~0x6000u) | r.turn;
        EXPECT_EQ(AvCharMovementType(v), r.type) << r.speed << " " << r.angle;
        // With 63 there is no movement to show and the resting animation picks an idle instead,
        // which the checks after the loop cover.
        if (r.type != 63) {
            EXPECT_EQ(AvCharRestingAnimation(v), r.type);
        }
    }
    // The last row left the view standing, not turning and without state flags, so from here only
    // the flags set below choose the idle.
    v->m_viewFlags &= ~AV_CHAR_COMBAT;
    EXPECT_EQ(AvCharRestingAnimation(v), 2u);
    v->m_copy.stateFlags = 0x2000;
    EXPECT_EQ(AvCharRestingAnimation(v), 1u);
    v->m_copy.stateFlags = 0x4000;
    EXPECT_EQ(AvCharRestingAnimation(v), 0u);
    v->m_copy.stateFlags = AV_CHAR_DEAD;
    // Moving while dead: the dead flag must win over the velocity, or a walking type would come
    // back.
    v->m_velocity[0] = 300;
    EXPECT_EQ(AvCharRestingAnimation(v), 61u);
    v->m_viewFlags |= AV_CHAR_COMBAT;
    v->m_copy.stateFlags = 0;
    v->m_velocity[0] = v->m_velocity[1] = 0;
    // In combat both 3 and 7 are valid idles, so each of the 50 results may be either; the loop
    // does not require that both turn up.
    for (u32 i = 0; i < 50; ++i) {
        const u32 t = AvCharRestingAnimation(v);
        EXPECT_TRUE(t == 3 || t == 7) << t;
    }
    v->m_viewFlags &= ~AV_CHAR_COMBAT;
    v->m_player = 0;
}

// The priority check sits in AvCharMovementStep, not in AvCharPlayType: the step leaves 55 alone,
// while a direct request for 24 replaces it. From idle 2 the step is free to switch to 24 again.
TEST_F(AvCharPlayTest, MovementNeverInterruptsAHigherPriority) {
    AvCharView* v = View(1);
    v->m_direction[0] = 1;
    v->m_direction[1] = 0;
    v->m_velocity[0] = 200;
    AvCharPlayType(v, 55, AV_ANIM_UNLIMITED);  // knocked down, priority 512
    AvCharMovementStep(v);
    EXPECT_EQ(v->m_animType, 55u);
    AvCharPlayType(v, 24, AV_ANIM_UNLIMITED);  // asked for directly: obeyed
    EXPECT_EQ(v->m_animType, 24u);
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    AvCharMovementStep(v);
    EXPECT_EQ(v->m_animType, 24u);
    // Standing still after moving: the idle; turning in place: 31.
    v->m_velocity[0] = 0;
    AvCharMovementStep(v);
    EXPECT_EQ(v->m_animType, 2u);
    v->m_flags |= AV_FLAG_TURN_POSITIVE;
    AvCharMovementStep(v);
    EXPECT_EQ(v->m_animType, 31u);
    v->m_flags &= ~AV_FLAG_TURN_POSITIVE;
}

// Each ended type with what plays next, through the end trigger on the
// trigger clock.
TEST_F(AvCharPlayTest, FollowUpsOnTheTriggerClock) {
    // A set with more than one type lists the allowed outcomes, as for the combat idles 3 and 7.
    // The marker 99 stands alone in its set, so looking at the first element is enough to
    // recognise it.
    const struct {
        u32 type;
        u32 combat;
        std::set<u32> next;  // 99: the same type with its sequence restarted
    } rows[] = {
        {0, 0, {0}},   {1, 0, {1}},   {2, 0, {2}},       {3, 0, {2}},   {3, 1, {3, 7}},
        {4, 0, {0}},   {5, 0, {1}},   {6, 0, {2}},       {7, 0, {3}},   {12, 0, {2}},
        {59, 0, {2}},  {13, 0, {13}}, {60, 0, {60}},     {17, 0, {99}}, {20, 0, {99}},
        {24, 0, {99}}, {30, 0, {99}}, {21, 0, {21}},     {35, 0, {35}}, {40, 0, {40}},
        {41, 0, {3, 7}}, {52, 0, {3, 7}}, {8, 0, {2}},   {16, 0, {2}},  {33, 0, {2}},
        {34, 0, {2}},  {55, 0, {2}},  {56, 0, {57}},     {57, 0, {57}}, {58, 0, {2}},
        {53, 0, {53}}, {61, 0, {61}},
    };
    AvCharView* v = View(1);
    for (const auto& r : rows) {
        if (r.combat)
            v->EnterCombat();
        AvCharPlayType(v, r.type, AV_ANIM_UNLIMITED);
        Start(v);
        // Exactly one: the end trigger of the previous row must not remain pending beside the new
        // one, or it would end this sequence early.
        ASSERT_EQ(Pending(v, AV_CTRIG_ANIM_END), 1u) << r.type;
        // Half the length must change nothing; the second step ends 0.001 s past the 1 s sequence,
        // so the end trigger is surely reached despite rounding.
        AvTriggerStep(kLength * 0.5f);
        EXPECT_EQ(v->m_animType, r.type);
        // Taken before the end is reached, so an equal count afterwards shows that the loop went
        // on without a new play call.
        const u32 restarts = u32(FakeCallsLike(v->m_model, "play index").size());
        AvTriggerStep(kLength * 0.5f + 0.001f);
        const u32 want = *r.next.begin();
        if (want == 99) {
            // A looping sequence runs on; only its triggers start again.
            EXPECT_EQ(v->m_animType, r.type);
            Start(v);
            EXPECT_EQ(FakeCallsLike(v->m_model, "play index").size(), restarts) << r.type;
            EXPECT_EQ(Pending(v, AV_CTRIG_ANIM_END), 1u) << r.type;
        } else {
            EXPECT_TRUE(r.next.count(v->m_animType)) << r.type << " -> " << v->m_animType;
        }
        // Types 41 to 52 must leave the view in combat even though these rows never call
        // EnterCombat, which is why 3 or 7 follows them.
        if (r.type >= 41 && r.type <= 52) {
            EXPECT_TRUE(v->m_viewFlags & AV_CHAR_COMBAT);
        }
        // Puts the view out of combat again, so a row is in combat only if it asks for it or its
        // type brings it about.
        v->EndCombatNow();
        Start(v);
    }
    AvRemoveView(v);

    // 56 without a 57 in the set stays; 62 releases the queue, fades the
    // shadow and tells the focused agent's windows.
    AvCharView* w = View(2, 0, EveryType({57}));
    AvCharPlayType(w, 56, AV_ANIM_UNLIMITED);
    Start(w);
    AvTriggerStep(kLength + 0.001f);
    EXPECT_EQ(w->m_animType, 56u);
    w->SetFocused(1);
    // Blocking comes before queueing so that the action waits in the queue; the IsEmpty check
    // means something only if the action was still there when 62 ended.
    w->m_animState |= AV_ANIM_BLOCKED;
    w->QueueAction(AV_ACT_EQUIP);
    AvCharPlayType(w, 62, AV_ANIM_UNLIMITED);
    Start(w);
    AvTriggerStep(kLength + 0.001f);
    EXPECT_TRUE(w->m_actions.IsEmpty());
    EXPECT_EQ(
        std::count(FakeAnim().calls.begin(), FakeAnim().calls.end(), "shadow fade 2 5.000000"), 1);
    bool told = false;
    // One event with this id is enough; its other contents are not checked.
    for (const FakeEvent& e : Fake().events)
        told = told || e.id == 0x1000008a;
    EXPECT_TRUE(told);
}

// Three views cover the three delay ranges: a player, a character whose record has 0x200, and one
// with neither. AvCharFidgetDelay only draws a number, so after 1000 calls there is still a single
// fidget trigger pending.
TEST_F(AvCharPlayTest, FidgetsPlayAndComeBackWithinTheirDelays) {
    // Set before the views exist, so the records are there for lookups made during creation. The
    // player's character 33 has no entry and reads as all zero.
    s_records[31] = {0, 0, 0, 0};
    s_records[32] = {0x200, 0, 0, 0};
    AvCharView* other = View(1);
    AvCharView* fidgeter = View(2);
    AvCharView* player = View(3, 7);
    const struct {
        AvCharView* view;
        float lo, hi;
    } rows[] = {{player, 5, 20}, {fidgeter, 60, 400}, {other, 5, 15}};
    for (const auto& r : rows) {
        float lo = 1e9f, hi = 0;
        for (u32 i = 0; i < 1000; ++i) {
            const float d = AvCharFidgetDelay(r.view);
            ASSERT_GE(d, r.lo);
            ASSERT_LT(d, r.hi);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // The draws spread over the range.
        EXPECT_LT(lo, r.lo + (r.hi - r.lo) * 0.05f);
        // Lowest and highest draw must fall in the outer 5% of the range: for the player's 5 to 20
        // that means below 5.75 and above 19.25. With an even spread, 1000 draws miss such a band
        // with a chance of 0.95^1000, practically nil.
        EXPECT_GT(hi, r.hi - (r.hi - r.lo) * 0.05f);
        EXPECT_EQ(Pending(r.view, AV_CTRIG_FIDGET), 1u);
    }
    // Idles 0, 1 and 2 lead to their fidgets 4, 5 and 6, while combat idle 3 stays. The 0x200
    // character plays 12 from idle 2 instead. Each call must leave one trigger for the next
    // fidget, not add to the old one.
    const struct {
        AvCharView* view;
        u32 playing, next;
    } plays[] = {{other, 1, 5}, {other, 0, 4}, {other, 2, 6}, {other, 3, 3}, {fidgeter, 2, 12}};
    for (const auto& p : plays) {
        AvCharPlayType(p.view, p.playing, AV_ANIM_UNLIMITED);
        AvCharFidget(p.view);
        EXPECT_EQ(p.view->m_animType, p.next);
        EXPECT_EQ(Pending(p.view, AV_CTRIG_FIDGET), 1u);
    }
    EXPECT_EQ(fidgeter->m_seqKey, 0x3036f616u);
    EXPECT_EQ(fidgeter->m_animState & AV_ANIM_EMOTE, 0u);  // no state-bit update
    AvCinematicBegin();
    // During a cinematic the trigger left over from the plays above must be gone and no new one
    // queued.
    AvCharFidget(other);
    EXPECT_EQ(Pending(other, AV_CTRIG_FIDGET), 0u);
    AvCinematicEnd();
}

// Water picks rows 8 and 9 ahead of the ground, except on map 677, where the ground still decides.
// On the dry rows a nonzero ground gives row ground / 4, so 44 gives 11; ground 0 gives 1, or 3 on
// plane 2. An effect appears only for the focused view and only on some grounds.
TEST_F(AvCharPlayTest, FootstepsByGroundType) {
    AvCharView* v = View(1);
    v->m_copy.primary = 3;
    const struct {
        u32 water, deep, map, ground, plane, focused;
        u32 row;
        u32 effect;  // file of the one-shot effect, 0: none
    } rows[] = {
        {0, 0, 10, 4, 0, 1, 1, 9167},    {0, 0, 10, 44, 0, 1, 11, 51367},
        {0, 0, 10, 24, 0, 1, 6, 74041},  {0, 0, 10, 48, 0, 1, 12, 153614},
        {0, 0, 10, 48, 0, 0, 12, 0},     {0, 0, 10, 28, 0, 1, 7, 0},
        {0, 0, 10, 0, 0, 1, 1, 0},       {0, 0, 10, 0, 2, 1, 3, 0},
        {1, 0, 10, 4, 0, 1, 8, 0},       {1, 1, 10, 4, 0, 1, 9, 0},
        {1, 1, 677, 44, 0, 1, 11, 51367}, {0, 0, 10, 60, 0, 0, 15, 0},
    };
    for (u32 id : {9167u, 51367u, 74041u, 153614u})
        Fake().fileSequences[FakeFileName(id)] = {{0, 5.0f, {}}};
    // Starts from a copy of the current operations so that only the ground lookup is replaced.
    AvWorldOps world = AvWorld();
    // Static because a lambda that becomes a plain function pointer cannot capture a local; the
    // loop sets it before each footstep.
    static u32 s_ground;
    world.groundType = [](const AvGroundPos*) { return s_ground; };
    AvWorldInstall(&world);
    for (const auto& r : rows) {
        s_ground = r.ground;
        Fake().mapId = r.map;
        v->m_viewFlags &= ~(AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER);
        v->m_viewFlags |= (r.water ? u32(AV_CHAR_IN_WATER) : 0u) | (r.deep ? u32(AV_CHAR_DEEP_WATER) : 0u);
        v->m_plane = r.plane;
        v->SetFocused(r.focused);
        // Created files pile up over the whole test, so each row compares against the count just
        // before its own step.
        const size_t made = Fake().createdFiles.size();
        FakeAnim().steps.clear();
        AvCharFootstep(v, 1);
        ASSERT_EQ(FakeAnim().steps.size(), 1u);
        EXPECT_EQ(FakeAnim().steps[0].row, r.row) << r.ground;
        EXPECT_EQ(FakeAnim().steps[0].foot, 1u);
        EXPECT_EQ(FakeAnim().steps[0].profession, 3u);
        EXPECT_EQ(FakeAnim().steps[0].focused, r.focused);
        if (r.effect) {
            ASSERT_EQ(Fake().createdFiles.size(), made + 1) << r.ground;
            EXPECT_EQ(Fake().createdFiles.back(), FakeFileName(r.effect));
        } else {
            EXPECT_EQ(Fake().createdFiles.size(), made) << r.ground;
        }
    }
    // The installed table is a local variable, so it is taken out while it still exists.
    AvWorldInstall(nullptr);
    v->m_plane = 0;
    // Footprints: at the foot's attach point when drawn, else at the
    // position; kinds 2 and 3 (or the foot for the body variant).
    FakeAnim().prints.clear();
    // Only one foot gets an attach point. Foot 1 finds it and prints at x = 7; foot 0 has none on
    // this model and falls back to the view's position.
    FakeOf(v->m_model)->points[1595537138] = {{7, 8, 9}};
    AvCharFootstep(v, 1);
    AvCharFootstep(v, 0);
    // The body variant makes the kind equal to the foot, 1 here instead of 3. With the animated
    // flag off, the print goes to the view's position although the attach point is still there.
    v->m_viewFlags |= AV_CHAR_BODY_VARIANT;
    v->m_flags &= ~AV_FLAG_ANIMATED;
    AvCharFootstep(v, 1);
    ASSERT_EQ(FakeAnim().prints.size(), 3u);
    EXPECT_EQ(FakeAnim().prints[0].kind, 3u);
    EXPECT_FLOAT_EQ(FakeAnim().prints[0].position[0], 7.0f);
    EXPECT_EQ(FakeAnim().prints[1].kind, 2u);
    EXPECT_FLOAT_EQ(FakeAnim().prints[1].position[0], v->m_position[0]);
    EXPECT_EQ(FakeAnim().prints[2].kind, 1u);
    EXPECT_FLOAT_EQ(FakeAnim().prints[2].position[0], v->m_position[0]);
}

// A second frame must not start the sequence or queue its triggers again. The overlong frame would
// advance 600 x 50 = 30000 s; it is logged and the model gets just under or exactly 10000.
TEST_F(AvCharPlayTest, AnimateStartsOnceAndClampsALongFrame) {
    AvCharView* v = View(1, 1);
    ASSERT_EQ(AvMapGetInstanceType(), 1u);
    v->m_viewFlags |= AV_CHAR_ALLY;  // allies step audibly in instance type 1
    AvCharPlayType(v, 17, 0.5f);  // speed 2
    Start(v);
    EXPECT_EQ(FakeCallsLike(v->m_model, "play index").size(), 1u);
    EXPECT_EQ(Pending(v, AV_CTRIG_FOOTSTEP), 2u);
    EXPECT_EQ(Pending(v, AV_CTRIG_ANIM_END), 1u);
    EXPECT_TRUE(v->m_animState & AV_ANIM_LOOPS);
    Start(v);
    EXPECT_EQ(FakeCallsLike(v->m_model, "play index").size(), 1u);
    // Steps at 0.125 s and 0.375 s, the end at 0.5 s.
    FakeAnim().steps.clear();
    AvTriggerStep(0.2f);
    EXPECT_EQ(FakeAnim().steps.size(), 1u);
    AvTriggerStep(0.2f);
    EXPECT_EQ(FakeAnim().steps.size(), 2u);

    // 600 s at speed 50 is past the limit: logged, the model takes less.
    const i32 longIndex = IndexOf(v->m_model, kLongKey);
    AvCharPlayAnimation(v, 8, kLongKey, longIndex, 0.04f);
    // The calls are cleared so that the first "update" found below belongs to the long frame.
    FakeCallsOf(v->m_model).clear();
    s_logs.clear();
    TArray<HGrModel> list;
    EXPECT_EQ(AvCharAnimate(v, 0, 600.0f, &list), 1u);
    EXPECT_EQ(Logged("scale=50 elapsed=600"), 1u);
    const std::vector<std::string> updates = FakeCallsLike(v->m_model, "update");
    ASSERT_EQ(updates.size(), 1u);
    // "update " is seven characters long, so the number starts at index 7.
    const float advanced = std::stof(updates[0].substr(7));
    EXPECT_LE(advanced, 10000.0f);
    EXPECT_GT(advanced, 9999.0f);
    // Culled: advanced without drawing.
    AvCharAnimate(v, 1, 0.1f, &list);
    // Two in total: the one from the long frame and one from the culled frame, as the list was not
    // cleared in between.
    EXPECT_EQ(FakeCallsLike(v->m_model, "update").size(), 2u);
}

// The view moves in, out and back in again. The frames at 100 and 1400 share one shadow, 1600
// releases it and 200 creates a new one, so three shadow calls are expected and not one per frame.
TEST_F(AvCharPlayTest, ShadowWithinFifteenHundredUnits) {
    AvShadowSetMode(1);
    AvCharView* v = View(1);
    TArray<HGrModel> list;
    const struct {
        float x;
        u32 shadow;
    } steps[] = {{100, 1}, {1400, 1}, {1600, 0}, {200, 1}};
    for (const auto& s : steps) {
        v->m_position[0] = s.x;
        AvCharAnimate(v, 0, 0.01f, &list);
        EXPECT_EQ(v->m_shadow, s.shadow) << s.x;
    }
    const std::vector<std::string> want = {"shadow create 1 0", "shadow release 1",
                                           "shadow create 1 0"};
    std::vector<std::string> got;
    for (const std::string& c : FakeAnim().calls)
        if (c.rfind("shadow", 0) == 0)
            got.push_back(c);
    EXPECT_EQ(got, want);
}

}  // namespace AvCharPlayTest

namespace AvCharPlayTest {

// Two sequences share one key to act as variants, numbered from 1 and wrapping past the last. The
// final argument chooses looped type 60 or one-time type 59, and the result is the index of the
// sequence, or -1 for an unknown key, which leaves the current type alone.
TEST_F(AvCharPlayTest, ScriptedSequencesAndSpecialPoses) {
    const u32 key = 0x5150;
    std::vector<FakeSequence> seqs = EveryType();
    seqs.push_back({key, 1.0f, {}});
    seqs.push_back({key, 1.0f, {}});
    seqs.push_back({0xb0c99972, 1.0f, {}});  // pose 1
    // Sorting restores the ascending key order of EveryType and puts the two equal keys side by
    // side, which the check for first + 1 relies on.
    std::sort(seqs.begin(), seqs.end(),
              [](const FakeSequence& a, const FakeSequence& b) { return a.key < b.key; });
    AvCharView* v = View(1, 0, seqs);
    const i32 first = IndexOf(v->m_model, key);
    EXPECT_EQ(AvCharViewPlayScripted(v, key, 2, 1), first + 1);
    EXPECT_EQ(v->m_animType, 60u);
    EXPECT_EQ(AvCharViewPlayScripted(v, key, 3, 0), first);  // (3 - 1) mod 2
    EXPECT_EQ(v->m_animType, 59u);
    EXPECT_EQ(AvCharViewPlayScripted(v, 0x5151, 0, 0), -1);
    AvCharViewEndScripted(v);  // 59 is not looped: stays
    EXPECT_EQ(v->m_animType, 59u);
    AvCharViewPlayScripted(v, key, 1, 1);
    AvCharViewEndScripted(v);
    EXPECT_EQ(v->m_animType, 2u);
    AvCharPlayType(v, 61, AV_ANIM_UNLIMITED);  // priority 1280
    // Refused because 61 has the higher priority: the call returns 768 and the type does not
    // change.
    EXPECT_EQ(AvCharViewPlayScripted(v, key, 1, 1), 768);
    EXPECT_EQ(v->m_animType, 61u);

    // A pose the model has plays by its key; others take type 16 of the set.
    AvCharStartPose(v, 1);
    EXPECT_EQ(v->m_animType, 16u);
    EXPECT_EQ(v->m_seqKey, 0xb0c99972u);
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_SPECIAL_POSE);
    AvCharStartPose(v, 4);
    EXPECT_EQ(v->m_seqKey, AvAnimKey(AvAnimTypeGet(16).key, 0));
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    AvCharEndPose(v);
    EXPECT_EQ(v->m_animType, 2u);
    v->m_viewFlags &= ~AV_CHAR_SPECIAL_POSE;
    // With the special pose flag cleared by hand, the same call that just left type 2 alone now
    // plays 16.
    AvCharEndPose(v);
    EXPECT_EQ(v->m_animType, 16u);

    // Overlays for cinematics.
    AvCharViewOverlayStart(v, 0x99, 0);
    AvCharViewOverlayStart(v, 0x98, 1);
    AvCharViewOverlaySetWeight(v, 0x99, 0.25f);
    AvCharViewOverlayStop(v, 0x99);
    const std::vector<std::string> want = {"overlay start 153 1.000000 4",
                                           "overlay start 152 1.000000 12",
                                           "overlay weight 153 0.250000", "overlay stop 153"};
    // Compares the whole call list, so any unexpected shadow, voice or emote call earlier in the
    // test would fail here too. The keys appear in decimal: 0x99 is 153 and 0x98 is 152.
    EXPECT_EQ(FakeAnim().calls, want);
}

TEST_F(AvCharPlayTest, VoicesLipSoundAndTheEmoteSound) {
    AvCharView* v = View(1, 4);
    FakeAnim().soundActive = 1;
    AvCharViewPlayVoice(v, u"hello", 0x10041);
    AvCharViewPlayVoice(v, u"again", 0);  // the first still plays
    FakeAnim().soundLevel = 3.0f;
    AvCharMouthStep(v);
    FakeAnim().soundLevel = 0.4f;
    AvCharMouthStep(v);
    FakeAnim().soundActive = 0;
    AvCharMouthStep(v);
    EXPECT_EQ(v->m_lipSound, nullptr);
    AvCharViewPlayVoice(v, u"third", 0x2);
    const std::vector<std::string> want = {
        "voice hello 73729",  // 0x10041 without 0x40, with 0x2000 for a player
        "overlay start 866041874 1.000000 4",
        "overlay weight 866041874 1.000000",
        "overlay weight 866041874 0.400000",
        "overlay stop 866041874",
        "voice third 8194",
    };
    EXPECT_EQ(FakeAnim().calls, want);

    // The emote sound starts and stops with the explicit sequence bit.
    FakeAnim().calls.clear();
    // Three plays give only two calls: 12 starts the sound with its key, 0x4321 = 17185, and it is
    // stopped once with the largest u32. Type 13 must not start a second sound with its own key.
    // The index of -1 shows that no sequence in the model is needed.
    AvCharPlayAnimation(v, 12, 0x4321, -1, AV_ANIM_UNLIMITED);
    AvCharPlayAnimation(v, 13, 0x4322, -1, AV_ANIM_UNLIMITED);
    AvCharPlayAnimation(v, 2, 0x4323, -1, AV_ANIM_UNLIMITED);
    const std::vector<std::string> emote = {"emote 1 17185", "emote 1 4294967295"};
    EXPECT_EQ(FakeAnim().calls, emote);
    AvRemoveView(v);  // the voice handle is closed with the view
}

}  // namespace AvCharPlayTest
