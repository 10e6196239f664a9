/*
 * Drives the combat side of character views against fakes: attack timing, skills, hits,
 * knock-downs, weapon display, links, composites, death and resurrection. The op tables below
 * answer from one global World and write what they are asked into it; tests compare those records,
 * the Fake() world and the view's fields with literal rows or with oracle cases. The fixture fills
 * World and installs the tables before the base set-up, so a view made by View() already builds
 * its model from them. A model copies World's sequences when it is made, so a test changes World
 * first or edits the view's copy through Seq().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharCombat.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvCharCombatTest {

using IAgentView::CTrigger;

// Composites, the item and character clients and the skill table as
// tables; what they are asked is traced.
struct World {
    // Entries stand in call order and several tests compare the whole list, so an op that gains,
    // loses or rewords an entry changes what they expect. Tests clear it after their set-up steps.
    std::vector<std::string> trace;
    // One entry per request as "agent what w0 w1", for example "1 2 3 32".
    std::vector<std::string> sounds;
    std::vector<std::string> logs;
    std::map<u32, AvCharRecordInfo> records;
    std::map<u32, AvSkillInfo> skills;
    std::map<AgentId, u32> appearance;
    // {agent, slot} -> item word. The word is more than the id: 0x20005 is traced as item 5 in the
    // player composite test.
    std::map<std::pair<AgentId, u32>, u32> equipment;
    std::map<std::pair<u32, u32>, std::pair<u32, u32>> modifiers;  // {item, id} -> {value, arg}
    // Keyed by the address of the fake model behind a composite. Entries are not erased with their
    // model, so a later model at the same address would find old values.
    std::map<FakeModel*, std::map<u32, u32>> slots;
    // Handed out with each new composite; set it before the view is created.
    float scale = 1.0f;
    u32 mapType = 0;
    // Copied into each model that MakeComposite creates; later changes here do not reach models
    // that already exist.
    std::vector<FakeSequence> sequences;
};
// Global because the ops are lambdas without captures and have no other way to reach a test's
// data.
World s_w;

// Narrows each UTF-16 unit to one char, which keeps ASCII texts readable for Logged().
void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    s_w.logs.emplace_back(t.begin(), t.end());
}

// Counts log lines that contain the part, not occurrences: a line that holds it twice still counts
// once.
u32 Logged(const std::string& part) {
    u32 n = 0;
    for (const std::string& l : s_w.logs)
        n += l.find(part) != std::string::npos;
    return n;
}

// Makes the model and hands out two handles on it, one through *model and one as the composite.
// Both lead FakeOf() to the same FakeModel, which is why the slot ops can use it as their key.
// Each handle has to be closed by its receiver.
HandleRecord* MakeComposite(const char16_t* file, HModel* model, float* scale) {
    HModel m = FakeModelCreate(file);
    FakeOf(m)->sequences = s_w.sequences;
    // The only attach point the model gets. Links that ask for this key find it, others take the
    // fallback, and LinkAttachPoints relies on both.
    FakeOf(m)->points[0x5f19ea9b] = {};
    *model = m;
    *scale = s_w.scale;
    // The composite is one more reference on its model.
    return HandleDup(m);
}

// Filled by position, so the entries must keep the order of the members in AvCharOps. The first
// four answer 0.
const AvCharOps kOps = {
    [](u32) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](AgentId) -> u32 { return 0; },
    [](u32 character, AvCharRecordInfo* out) -> u32 {
        // An unknown character gives a cleared record and 0, so tests that set no record run on
        // zeros instead of on leftovers in *out.
        auto it = s_w.records.find(character);
        *out = it == s_w.records.end() ? AvCharRecordInfo{} : it->second;
        return it != s_w.records.end();
    },
    AvCharPresent,
};

// Filled by position like kOps: an entry moved here would answer for another op, and the compiler
// notices only when the signatures differ.
const AvCharModelOps kModel = {
    [](u32 mode, u32 detail, u32 appearance, const float*, HModel* model, float* scale) {
        s_w.trace.push_back("player " + std::to_string(mode) + " " + std::to_string(detail) + " " +
                            std::to_string(appearance));
        return MakeComposite(u"player", model, scale);
    },
    [](AgentId agent, u32 character, const float*, HModel* model, float* scale) {
        s_w.trace.push_back("monster " + std::to_string(agent) + " " + std::to_string(character));
        // The file name tells the looks apart: character 901 becomes "beast" and 30 or 31
        // "monster", which is how the transformation test sees that the model was exchanged.
        return MakeComposite(character >= 900 ? u"beast" : u"monster", model, scale);
    },
    [](HandleRecord*, u32 id, u32 dye, u32 flag) {
        s_w.trace.push_back("item " + std::to_string(id) + " " + std::to_string(dye) + " " +
                            std::to_string(flag));
    },
    [](HandleRecord* c, u32 slot, u32 item) {
        // Stored as well as traced, so the reading op below returns what was last put in. A slot
        // never written reads as 0, the same as an emptied one.
        s_w.slots[FakeOf(c)][slot] = item;
        s_w.trace.push_back("slot " + std::to_string(slot) + " " + std::to_string(item));
    },
    [](HandleRecord* c, u32 slot) -> u32 { return s_w.slots[FakeOf(c)][slot]; },
    [](HandleRecord*, u32 slot) -> u32 { return slot == 2 ? 0x800u : 0u; },
    [](HandleRecord*) { s_w.trace.push_back("default"); },
    [](HandleRecord* c) -> HModel { return HandleDup(c); },
    // Only the model file of composite id 3000 draws.
    [](HModel m) -> u32 { return FakeOf(m)->file == FakeFileName(3000); },
    [](HModel) { return 1.0f; },
    [](HModel) -> u32 { return 0x10; },
    [](HModel, u32 index, float end, float fadeIn, float fadeOutAt, float weight) {
        char b[96];
        // %g keeps six significant digits, so a float from the code and a double computed in a
        // test print alike: 0.05 + 0.2 + 0.05 gives 0.3 on both sides.
        std::snprintf(b, sizeof b, "range %u %g %g %g %g", index, double(end), double(fadeIn),
                      double(fadeOutAt), double(weight));
        s_w.trace.push_back(b);
    },
    [](AgentId agent, u32* out) -> u32 {
        auto it = s_w.appearance.find(agent);
        *out = it == s_w.appearance.end() ? 0 : it->second;
        return it != s_w.appearance.end();
    },
    [](AgentId agent, u32 slot, u32* dye) -> u32 {
        *dye = 70 + slot;
        // The dye is 70 plus the slot even for an empty slot, so a traced dye of 73 shows that the
        // item came from slot 3.
        auto it = s_w.equipment.find({agent, slot});
        return it == s_w.equipment.end() ? 0 : it->second;
    },
    [](u32 character) -> u32 { return 5000 + character; },
    [](u32 item, u32 id, u32* value, u32* arg) -> u32 {
        // Without an entry the op returns 0 and leaves *value and *arg as they were; a caller may
        // read them only after a 1.
        auto it = s_w.modifiers.find({item, id});
        if (it == s_w.modifiers.end())
            return 0;
        *value = it->second.first;
        *arg = it->second.second;
        return 1;
    },
    []() { return s_w.mapType; },
    []() -> u32 { return 0; },
    [](u32 marker, u32 column) -> u32 { return marker < 4 ? 60000 + marker * 10 + column : 0; },
};

const AvCharCombatOps kCombat = {
    [](u32 id, AvSkillInfo* out) -> u32 {
        // An id missing from the table gives a cleared skill and 0, the answer the unknown-skill
        // test depends on.
        auto it = s_w.skills.find(id);
        *out = it == s_w.skills.end() ? AvSkillInfo{} : it->second;
        return it != s_w.skills.end();
    },
    [](AvCharView* v, u32 what, const u32* w, const float*) {
        // Reads w[0] and w[1] without a check, so a request has to bring at least two words. The
        // float pointer is not recorded.
        s_w.sounds.push_back(std::to_string(v->m_agent) + " " + std::to_string(what) + " " +
                             std::to_string(w[0]) + " " + std::to_string(w[1]));
    },
};

constexpr u32 kBase = 0x30500000;  // an explicit animation base key

// A sequence for every type in class 0, and one for the explicit base.
std::vector<FakeSequence> EveryType() {
    // A set because several types may share a key: each key yields one sequence. It also yields
    // them in ascending order, which ExplicitAndReactionSequences restores by sorting after it
    // adds its own.
    std::set<u32> keys = {AvAnimKey(kBase, 0)};
    for (u32 t = 0; t < AV_ANIM_TYPES; ++t)
        keys.insert(AvAnimKey(AvAnimTypeGet(t).key, 0));
    std::vector<FakeSequence> out;
    for (u32 k : keys)
        out.push_back({k, 1.0f, {}});
    return out;
}

// Effect files play one sequence of a second.
void OneShots(std::initializer_list<u32> files) {
    // Registered by file name, so it has to happen before the effect's model is created from that
    // file.
    for (u32 f : files)
        Fake().fileSequences[FakeFileName(f)] = {{1, 1.0f, {}}};
}

// Reads a float out of a trigger's u32 parameter by its bits, not by conversion: 0x3f000000 gives
// 0.5. memcpy does this without breaking the aliasing rules.
float Word(u32 w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Every test starts with a fresh World, one-second sequences for every type, and the three op
// tables installed. The helpers make views, edit their sequences and turn the pending triggers
// into sorted {kind, seconds} pairs that can be set against an oracle line.
class AvCharCombatTest : public AvLiveTest {
protected:
    // The base set-up comes last, so the ops and the log listener are in place before it runs.
    void SetUp() override {
        // Replaces the whole World, so the sequences have to be filled in after this line and
        // before the first view.
        s_w = World();
        s_w.sequences = EveryType();
        LogAddListener(Listen);
        AvCharOpsInstall(&kOps);
        AvCharModelInstall(&kModel);
        AvCharCombatInstall(&kCombat);
        AvLiveTest::SetUp();
    }
    // The exact reverse of SetUp: the base goes first, while the ops can still be called, and only
    // then are the tables taken out one by one.
    void TearDown() override {
        AvLiveTest::TearDown();
        AvCharCombatInstall(nullptr);
        AvCharModelInstall(nullptr);
        AvCharOpsInstall(nullptr);
        LogRemoveListener(Listen);
        // Drops the slot entries too, whose keys point at models of the finished test.
        s_w = World();
    }
    // Creates a view at x = 100 * agent, so agents 1 and 2 stand 100 apart. The position is set
    // before the view exists, because creation may already read it. Character 30 and no player are
    // the defaults. The view is not the caller's to delete; tests that need it gone use
    // AvRemoveView.
    AvCharView* View(AgentId agent, u32 character = 30, u32 player = 0) {
        Fake().agents[agent].pos = {100.0f * float(agent), 0, 0, nullptr};
        AvCreateCharView(agent, character, player);
        AvCharView* v = AvCharViewOf(agent);
        // Set by hand, as WeaponModel gives no model to a view without this flag.
        v->m_flags |= AV_FLAG_ANIMATED;
        return v;
    }
    // Returns the sequence inside the view's own model, so edits affect this view only and leave
    // s_w.sequences alone. The index must come from a successful lookup: -1 would be cast to a
    // huge u32 and read far outside the vector.
    static FakeSequence& Seq(AvCharView* v, i32 index) {
        return FakeOf(v->m_model)->sequences[u32(index)];
    }
    // The pending triggers of the kinds: {kind, seconds from now}, sorted.
    static std::vector<std::pair<u32, double>> Pending(AvCharView* v, std::set<u32> kinds) {
        // Due times are absolute, so the clock is subtracted. A trigger can still be in the list
        // after it has fired; such entries are skipped, as are kinds that were not asked for.
        std::vector<std::pair<u32, double>> out;
        for (CTrigger* t : v->m_triggers)
            if (!t->fired && kinds.count(t->kind))
                out.push_back({t->kind, double(t->Due()) - AvTriggerClock()});
        // Pairs compare by kind first and time second, the order ExpectTriggers needs for its
        // element by element check.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Takes the head anew each time, since cancelling changes the list under an iterator. The loop
    // ends because each cancelled trigger leaves the list.
    static void CancelAll(AvCharView* v) {
        while (CTrigger* t = v->m_triggers.Head())
            v->CancelTrigger(t);
    }
    // Reads a counted list from an oracle line: the count at w[at], then that many kind and time
    // pairs. With at = 2 and a count of 2 the pairs fill words 3 to 6 and *next becomes 2 + 1 + 4
    // = 7. The pairs are not sorted here, so the oracle has to list them by kind and time.
    static std::vector<std::pair<u32, double>> Expected(const std::vector<std::string>& w,
                                                        size_t at, size_t* next) {
        const u32 n = u32(std::stoul(w[at]));
        std::vector<std::pair<u32, double>> out;
        for (u32 i = 0; i < n; ++i)
            out.push_back({u32(std::stoul(w[at + 1 + 2 * i])), std::stod(w[at + 2 + 2 * i])});
        *next = at + 1 + 2 * n;
        return out;
    }
    // Compares both lists entry by entry and prints the oracle line on a mismatch.
    static void ExpectTriggers(const std::vector<std::pair<u32, double>>& got,
                               const std::vector<std::pair<u32, double>>& want,
                               const std::string& line) {
        // Guards the loop below, which indexes both lists by the size of the first. A failed
        // ASSERT leaves only this helper; the calling test goes on with its next check.
        ASSERT_EQ(got.size(), want.size()) << line;
        // Both sorted by kind, then time; equal kinds compare in time order.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first) << line;
            // The tolerance covers float due times set against decimal text from the oracle.
            EXPECT_NEAR(got[i].second, want[i].second, 1e-5) << line;
        }
    }
    // Checks type and speed. A sequence squeezed into a given length plays at seqLength / length,
    // so one second played in half a second needs speed 2. The word "unlimited" stands for natural
    // speed, 1. The tolerance grows with the speed, because the error of the division does too.
    static void ExpectPlayed(AvCharView* v, const std::string& type, const std::string& length,
                             float seqLength, const std::string& line) {
        EXPECT_EQ(v->m_animType, u32(std::stoul(type))) << line;
        if (length == "unlimited")
            EXPECT_FLOAT_EQ(v->m_animSpeed, 1.0f) << line;
        else
            EXPECT_NEAR(v->m_animSpeed, seqLength / std::stof(length), 1e-4 * v->m_animSpeed)
                << line;
    }
};

// Every attack of the oracle (the Part's cases first, then random ones):
// what plays, the out values, and every trigger's kind and due time.
TEST_F(AvCharCombatTest, AttackTimingAgreesWithTheOracle) {
    // Inputs by column: 0 type, 1 to 4 arguments of AttackTiming, 5 main-hand type, 6 sequence
    // length, 7 to 9 the times of events 1, 19 and 21. Outputs: type, play length, the trigger
    // list, then length, hit time, projectile and follow-through.
    const std::vector<OracleCase> cases = OracleCases("attack", AV_COMBAT_ORACLE);
    // A lower bound on the cases, so that an empty or shortened table fails instead of passing
    // with nothing checked.
    ASSERT_GE(cases.size(), 505u);
    AvCharView* v = View(1);
    for (const OracleCase& c : cases) {
        // One view serves all cases, so the triggers and the animation of the case before must go
        // first; otherwise they would be counted or mistaken for this case's result.
        CancelAll(v);
        AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
        const u32 type = u32(c.in[0]);
        u32 key;
        // Gives both the index that Seq() and AttackTiming need and the key that the
        // follow-through trigger must carry later.
        const i32 index = AvCharLookupAnimation(v, type, &key);
        ASSERT_GE(index, 0) << c.line;
        // A reference into the model, so the length and events set here are what AttackTiming
        // reads.
        FakeSequence& s = Seq(v, index);
        s.length = float(c.in[6]);
        s.events.clear();
        // A negative time means that the sequence lacks the event. This works only because the
        // events of the previous case were cleared just above.
        if (c.in[7] >= 0)
            s.events[1] = float(c.in[7]);
        if (c.in[8] >= 0)
            s.events[19] = float(c.in[8]);
        if (c.in[9] >= 0)
            s.events[21] = float(c.in[9]);
        // Written directly instead of through Equip, which would need an item for each type and
        // would change the weapon class as well.
        AvCharLookOf(v)->mainType = u32(c.in[5]);
        float length = 0, hit = 0;
        u32 projectile = 0;
        AttackTiming(v, type, key, index, u32(c.in[1]), float(c.in[2]), u32(c.in[3]),
                     u32(c.in[4]), &length, &hit, &projectile);
        ExpectPlayed(v, c.out[0], c.out[1], s.length, c.line);
        size_t at;
        // Leaves at on the first word after the trigger list, whose size differs from case to
        // case; the four remaining outputs are read relative to it.
        ExpectTriggers(Pending(v, {2, 4, 6, 7, 8, 18}), Expected(c.out, 2, &at), c.line);
        // Relative above one second and absolute below: 3 s may be off by 3e-4, 0.2 s by 1e-4.
        EXPECT_NEAR(length, std::stod(c.out[at]), 1e-4 * std::max(1.0, std::stod(c.out[at])))
            << c.line;
        EXPECT_NEAR(hit, std::stod(c.out[at + 1]), 1e-5) << c.line;
        EXPECT_EQ(projectile, u32(std::stoul(c.out[at + 2]))) << c.line;
        const long follow = std::stol(c.out[at + 3]);
        // Only lines with a follow-through of 0 or more name a trigger to look for.
        if (follow >= 0) {
            CTrigger* t = v->FindTrigger(AV_CTRIG_FOLLOW);
            ASSERT_NE(t, nullptr) << c.line;
            EXPECT_EQ(t->parameter, key) << c.line;
            // The oracle's number already sits in its final bits, so the sequence index is simply
            // or-ed in. The cast trigger of the skill test differs: its word is shifted by 16
            // first.
            EXPECT_EQ(t->data, u32(follow) | u32(index)) << c.line;
        }
    }
}

// The follow-through plays the attack at natural speed once the swing-in
// is over; a streak runs for the time left to the hit.
TEST_F(AvCharCombatTest, FollowThroughPlaysTheAttackAfterTheSwingIn) {
    AvCharView* v = View(1);
    u32 key;
    const i32 index = AvCharLookupAnimation(v, 41, &key);
    // An event at 0.3 s in the one-second sequence. It has to be set before AttackTiming, which
    // works out its triggers when called.
    Seq(v, index).events[1] = 0.3f;
    float length, hit;
    u32 projectile = 0;
    AttackTiming(v, 41, key, index, 0, 1.0f, 4, 2, &length, &hit, &projectile);
    // The swing-in is a type of its own, 35. The requested 41 takes over only after the frame of
    // 0.2 s below, when the follow trigger has fired.
    EXPECT_EQ(v->m_animType, 35u);
    AvFrame(0.2f);
    EXPECT_EQ(v->m_animType, 41u);
    EXPECT_EQ(v->m_seqIndex, index);
    EXPECT_FLOAT_EQ(v->m_animSpeed, 1.0f);
    // Exactly one streak, and its text carries the 4 that was passed to AttackTiming above.
    ASSERT_EQ(Fake().streaks.size(), 1u);
    EXPECT_NE(Fake().streaks[0].find(" 4 "), std::string::npos) << Fake().streaks[0];
}

TEST_F(AvCharCombatTest, SkillActivationAgreesWithTheOracle) {
    // Inputs by column: 0 activation time, 1 whether there is a target, 2 whether flag 0x100 is
    // set, 3 skill type, 4 time of event 1 or negative for none, 5 sequence length.
    const std::vector<OracleCase> cases = OracleCases("skill", AV_COMBAT_ORACLE);
    ASSERT_GE(cases.size(), 6u);
    AvCharView* v = View(1);
    // The target must exist as a view, since cases with a target name agent 2.
    View(2);
    for (const OracleCase& c : cases) {
        CancelAll(v);
        AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
        AvSkillInfo s = {};
        s.activation = float(c.in[0]);
        s.flags = c.in[2] ? 0x100 : 0;
        s.type = u32(c.in[3]);
        s.animation[1] = kBase;
        for (u32& p : s.preload)
            p = 2077;
        // The same id is overwritten for each case; the skill op looks it up again at every call.
        s_w.skills[7] = s;
        u32 index;
        // index is usable only after a successful search, so a failure has to stop the test here.
        ASSERT_TRUE(AvCharAnimFindBase(v->m_baseSet, 0, kBase, &index));
        FakeSequence& seq = Seq(v, i32(index));
        seq.length = float(c.in[5]);
        seq.events.clear();
        if (c.in[4] >= 0)
            seq.events[1] = float(c.in[4]);
        float times[2] = {0, 0};
        // Target 0 stands for a skill without a target. Both entries of times start at 0 and must
        // end up as the activation time.
        AvCharSkillActivation(v, c.in[1] ? 2 : 0, 7, times);
        EXPECT_FLOAT_EQ(times[0], s.activation) << c.line;
        EXPECT_FLOAT_EQ(times[1], s.activation) << c.line;
        // "-1" means that the skill plays nothing, so the resting type 2 set at the start of the
        // loop must still be there.
        if (c.out[0] == "-1")
            EXPECT_EQ(v->m_animType, 2u) << c.line;
        else
            ExpectPlayed(v, c.out[0], c.out[1], seq.length, c.line);
        size_t at;
        ExpectTriggers(Pending(v, {5, 6}), Expected(c.out, 2, &at), c.line);
        if (CTrigger* t = v->FindTrigger(AV_CTRIG_CAST)) {
            EXPECT_EQ(t->parameter, kBase) << c.line;
            // Two halves in one word: the oracle's number above, the sequence index in the low 16
            // bits. A number of 3 with index 5 gives 0x30005.
            EXPECT_EQ(t->data, (u32(std::stoul(c.out[at])) << 16) | index) << c.line;
        }
    }
}

// Through the queue: a skill under 0.1 s plays nothing and is announced
// at once; an activation override replaces the skill's time once.
TEST_F(AvCharCombatTest, QueuedSkillsAnnounceTheirTimes) {
    AvCharView* v = View(1);
    AvSkillInfo s = {};
    s.activation = 0.05f;
    for (u32& p : s.preload)
        p = 2077;
    s_w.skills[9] = s;
    s.activation = 2.0f;
    s_w.skills[10] = s;
    // Type at rest, to show that the short skill leaves the animation alone.
    const u32 before = v->m_animType;
    AvCharQueueSkill(1, 0, 9);
    AvFrame(0.01f);
    EXPECT_EQ(v->m_animType, before);
    AvCharQueueActivationTime(1, 0.5f);
    // Queued twice on purpose. The first takes the 0.5 s override and uses it up, the second falls
    // back to the skill's own 2.0 s, so the three events carry 0.05, 0.5 and 2.0.
    AvCharQueueSkill(1, 0, 10);
    AvCharQueueSkill(1, 0, 10);
    AvFrame(0.01f);
    // Other events may be raised in the same frames, so only the activations are picked out, in
    // the order they were sent.
    std::vector<AvSkillEvent> events;
    for (const FakeEvent& e : Fake().events)
        if (e.id == AV_EVENT_SKILL_ACTIVATED)
            events.push_back(e.skill);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].skill, 9u);
    EXPECT_FLOAT_EQ(events[0].hitTime, 0.05f);
    EXPECT_FLOAT_EQ(events[0].activationTime, 0.05f);
    EXPECT_FLOAT_EQ(events[1].activationTime, 0.5f);
    EXPECT_FLOAT_EQ(events[2].activationTime, 2.0f);
}

// An attack skill plays its explicit sequence as type 45 and is announced
// with its hit time; the target enters combat stance.
TEST_F(AvCharCombatTest, AttackSkillPlaysItsSequence) {
    // Gives the effect file a sequence before the skill can ask for it.
    OneShots({AvCharEffectFile(620)});
    AvCharView* v = View(1);
    AvCharView* target = View(2);
    AvSkillInfo s = {};
    s.type = 14;
    s.activation = 1.0f;
    s.streak = 5;
    s.animation[1] = kBase;
    for (u32& p : s.preload)
        p = 2077;
    s_w.skills[11] = s;
    u32 index;
    ASSERT_TRUE(AvCharAnimFindBase(v->m_baseSet, 0, kBase, &index));
    // Sequence and activation both last one second, so no scaling moves the event and the
    // announced hit time stays 0.5.
    Seq(v, i32(index)).events[1] = 0.5f;
    AvCharQueueAttackSkill(1, 2, 11);
    AvFrame(0.01f);
    EXPECT_EQ(v->m_animType, 45u);
    EXPECT_EQ(v->m_seqIndex, i32(index));
    EXPECT_TRUE(target->m_viewFlags & AV_CHAR_COMBAT);
    AvSkillEvent got = {};
    for (const FakeEvent& e : Fake().events)
        if (e.id == AV_EVENT_SKILL_ACTIVATED)
            got = e.skill;
    EXPECT_EQ(got.skill, 11u);
    EXPECT_FLOAT_EQ(got.hitTime, 0.5f);
    EXPECT_FLOAT_EQ(got.activationTime, 1.0f);
    ASSERT_EQ(Fake().streaks.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the prefix: the skill's
    // streak number 5 comes first.
    EXPECT_EQ(Fake().streaks[0].rfind("streak 5 ", 0), 0u) << Fake().streaks[0];
}

// An unknown skill id is logged and plays nothing, for attack skills and
// activations alike; the queue goes on.
TEST_F(AvCharCombatTest, UnknownSkillsAreLoggedAndPlayNothing) {
    AvCharView* v = View(1);
    // Set so that the complaint about a missing attack duration cannot be the reason why nothing
    // plays.
    v->m_attackDuration = 1.0f;
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    AvCharQueueAttackSkill(1, 2, 60000);
    AvCharQueueSkill(1, 2, 3409);
    // The largest u32, to show that an extreme id goes the same way as any other unknown one.
    AvCharQueueSkill(1, 2, 0xFFFFFFFFu);
    AvFrame(0.01f);
    EXPECT_EQ(Logged("unknown skill"), 3u);
    EXPECT_EQ(v->m_animType, 2u);
    EXPECT_TRUE(Pending(v, {2, 4, 5, 6, 7, 8, 18}).empty());
    // All three entries were taken off the queue; an unknown skill must not block the actions
    // behind it.
    EXPECT_TRUE(v->m_actions.IsEmpty());
}

TEST_F(AvCharCombatTest, KnockDownAgreesWithTheOracle) {
    // Inputs: 0 the time on the ground passed to KnockDown, 1 the length of the fall, 2 the length
    // of the get-up. Outputs: how long the fall plays, when the get-up starts and how long it
    // plays.
    const std::vector<OracleCase> cases = OracleCases("down", AV_COMBAT_ORACLE);
    ASSERT_GE(cases.size(), 3u);
    AvCharView* v = View(1);
    u32 fallKey, upKey;
    const i32 fall = AvCharLookupAnimation(v, 56, &fallKey);
    const i32 up = AvCharLookupAnimation(v, 58, &upKey);
    ASSERT_GE(fall, 0);
    ASSERT_GE(up, 0);
    for (const OracleCase& c : cases) {
        CancelAll(v);
        AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
        Seq(v, fall).length = float(c.in[1]);
        Seq(v, up).length = float(c.in[2]);
        KnockDown(v, float(c.in[0]));
        EXPECT_EQ(v->m_animType, 56u) << c.line;
        // Length divided by speed is the real playing time, which is what the oracle gives.
        EXPECT_NEAR(Seq(v, fall).length / v->m_animSpeed, std::stod(c.out[0]), 1e-5) << c.line;
        const auto got = Pending(v, {AV_CTRIG_GET_UP});
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_NEAR(got[0].second, std::stod(c.out[1]), 1e-5) << c.line;
        // The trigger carries the get-up's playing time as float bits in its parameter, hence
        // Word().
        EXPECT_NEAR(Word(v->FindTrigger(AV_CTRIG_GET_UP)->parameter), std::stod(c.out[2]), 1e-5)
            << c.line;
    }
    // The get-up plays for its scaled length when the trigger fires.
    CancelAll(v);
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    // Fall and get-up need 0.8 + 0.8 = 1.6 s but get one second, so both are shortened to 0.5 s.
    // The get-up therefore starts after half a second and plays at 0.8 / 0.5 = 1.6 times its
    // speed.
    Seq(v, fall).length = 0.8f;
    Seq(v, up).length = 0.8f;
    KnockDown(v, 1.0f);
    AvFrame(0.5f);
    EXPECT_EQ(v->m_animType, 58u);
    EXPECT_NEAR(0.8f / v->m_animSpeed, 0.5f, 1e-5);
}

// Weapon class and sound class for every main-hand type the table names,
// with the off-hand rule.
TEST_F(AvCharCombatTest, WeaponClassTable) {
    // Main type 6 becomes class 3 or 6 by the value for modifier 598, and type 22 changes its
    // sound class by the argument of modifier 587. Off-hand type 24 turns main types 2, 5 and 46
    // into class 1 and leaves their sound class, while 22 and 36 keep their own class.
    const struct {
        u32 main, off, m598, arg587, weaponClass, soundClass;
    } rows[] = {
        {2, 46, 0, 14, 2, 2},   {5, 46, 0, 14, 4, 1},   {6, 46, 1, 14, 3, 0},
        {6, 46, 0, 14, 6, 0},   {15, 46, 0, 14, 3, 3},  {22, 46, 0, 14, 7, 3},
        {22, 46, 0, 7, 7, 10},  {26, 46, 0, 4, 8, 12},  {27, 46, 0, 14, 2, 7},
        {28, 46, 0, 14, 5, 0},  {42, 46, 0, 14, 5, 0},  {32, 46, 0, 14, 9, 4},
        {35, 46, 0, 14, 10, 5}, {36, 46, 0, 14, 11, 6}, {46, 46, 0, 14, 0, 0},
        {0, 46, 0, 14, 0, 0},   {22, 24, 0, 14, 7, 3},  {36, 24, 0, 14, 11, 6},
        {2, 24, 0, 14, 1, 2},   {46, 24, 0, 14, 1, 0},  {5, 24, 0, 14, 1, 1},
    };
    for (const auto& r : rows) {
        // 99 appears in no row, so an output that the function fails to write shows up as a
        // mismatch.
        u32 c = 99, s = 99;
        AvCharWeaponClassOf(r.main, r.off, r.m598, r.arg587, &c, &s);
        EXPECT_EQ(c, r.weaponClass) << r.main << " + " << r.off;
        EXPECT_EQ(s, r.soundClass) << r.main << " + " << r.off;
    }
    // Through the item client: types and modifiers of the held items.
    AvCharView* v = View(1);
    Fake().items[501] = {800, 0, 22};
    Fake().items[502] = {801, 0, 24};
    Fake().items[503] = {802, 0, 2};
    Fake().items[504] = {803, 0, 6};
    // The pair is {value, argument}: for 587 the argument 8 matters, for 598 the value 1.
    s_w.modifiers[{501, 587}] = {0, 8};
    s_w.modifiers[{504, 598}] = {1, 0};
    // The steps build on each other. Item 501 gives 7; 502 in the off hand does not change that;
    // 503 in the main hand beside 502 gives 1; emptying the off hand gives 2; 504 with its
    // modifier gives 3.
    const struct {
        u32 slot, item, weaponClass, soundClass;
    } steps[] = {{0, 501, 7, 14}, {1, 502, 7, 14}, {0, 503, 1, 2}, {1, 0, 2, 2}, {0, 504, 3, 0}};
    for (const auto& st : steps) {
        Equip(v, st.slot, st.item);
        EXPECT_EQ(v->m_weaponClass, st.weaponClass) << st.item;
        EXPECT_EQ(AvCharLookOf(v)->soundClass, st.soundClass) << st.item;
    }
    // The weapon model: none before the model is animated, then the held
    // item's model.
    v->m_flags &= ~AV_FLAG_ANIMATED;
    EXPECT_EQ(WeaponModel(v), nullptr);
    v->m_flags |= AV_FLAG_ANIMATED;
    // A new handle that belongs to the caller, closed below. Item 504 is still in the main hand
    // from the last step.
    HModel weapon = WeaponModel(v);
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(FakeCallsLike(weapon, "composite 504").size(), 1u);
    HandleClose(weapon);
    // The resting animation follows a new class.
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    // Goes from class 3 back to 2 while type 2 is playing; the type must survive the change of
    // class.
    Equip(v, 0, 503);
    EXPECT_EQ(v->m_animType, 2u);
    EXPECT_EQ(v->m_weaponClass, 2u);
}

// An unknown item is logged and changes nothing; the hands' items go into
// the composite slots.
TEST_F(AvCharCombatTest, EquipOfUnknownItemsIsIgnored) {
    AvCharView* v = View(1);
    Fake().items[503] = {802, 0, 2};
    Equip(v, 0, 503);
    // Creating the view and the valid Equip have filled the trace; cleared here, anything found
    // later comes from the calls that must do nothing.
    s_w.trace.clear();
    Equip(v, 0, 999);
    Equip(v, 4, 998);
    // A known item in a slot that is not a hand: it too must leave the trace and the weapon class
    // as they are.
    Equip(v, 9, 503);
    EXPECT_EQ(Logged("equipped unreported item #999"), 1u);
    EXPECT_EQ(Logged("equipped unreported item #998"), 1u);
    EXPECT_TRUE(s_w.trace.empty());
    EXPECT_EQ(v->m_weaponClass, 2u);
    Unequip(v, 0);
    EXPECT_EQ(v->m_weaponClass, 0u);
    ASSERT_FALSE(s_w.trace.empty());
    EXPECT_EQ(s_w.trace.back(), "slot 0 0");
}

// Describes each link as "kind:file;file;" in list order, skipping empty model places. A view
// without a look gives an empty list. Models are named by file, so tests need no pointers.
std::vector<std::string> LinkFiles(AvCharView* v) {
    std::vector<std::string> out;
    if (!v->m_look)
        return out;
    for (IAgentView::LinkObject* l : v->m_look->links) {
        std::string s = std::to_string(l->kind) + ":";
        for (HModel m : l->models)
            if (m) {
                const std::u16string& f = FakeOf(m)->file;
                s += std::string(f.begin(), f.end()) + ";";
            }
        out.push_back(s);
    }
    return out;
}

// Ends in ";" like the entries of LinkFiles, so rows can join two names for a link with two
// models. Tests that need the bare name cut off the last character.
std::string Name(u32 file) {
    const std::u16string n = FakeFileName(file);
    return std::string(n.begin(), n.end()) + ";";
}

// The weapon display by stance (bits 16..23) and weapon state (bits
// 24..30): the models, their link kinds, the emptied hands and the class.
TEST_F(AvCharCombatTest, WeaponDisplayByStanceAndState) {
    Fake().items[503] = {802, 0, 2};
    Fake().items[505] = {804, 0, 5};
    Fake().items[502] = {801, 0, 24};
    // 0x00010000 is stance 1 and 0x02000000 is weapon state 2. Main type 2 in stance 1 is replaced
    // by a model and empties slot 0 but not slot 1, stance 2 empties both. Main type 5 gets no
    // model in stance 3, though its slot is emptied, and in state 2 it keeps both hands.
    const struct {
        u32 main, off, flags;
        std::vector<std::string> links;
        u32 weaponClass;
        // Item expected in each hand's composite slot after the refresh; 0 is an emptied hand.
        u32 slot0, slot1;
    } rows[] = {
        {503, 502, 0x00010000, {"9:" + Name(369360)}, 11, 0, 502},
        {503, 502, 0x00020000, {"9:" + Name(369359), "10:" + Name(369356)}, 1, 0, 0},
        {503, 502, 0x00030000, {"9:" + Name(14392)}, 1, 0, 502},
        {505, 0, 0x00030000, {}, 4, 0, 0},
        {503, 0, 0x00050000, {"9:" + Name(14392)}, 2, 0, 0},
        {0, 0, 0x00050000, {"9:" + Name(14392)}, 2, 0, 0},
        {505, 502, 0x01000000, {"8:" + Name(175885)}, 1, 505, 0},
        {503, 502, 0x02000000, {"8:" + Name(230701)}, 9, 503, 0},
        {505, 502, 0x02000000, {}, 1, 505, 502},
        {503, 502, 0x00000000, {}, 1, 503, 502},
    };
    for (const auto& r : rows) {
        AvCharView* v = View(1);
        // Written straight into the view's copy, so the display is refreshed only by the explicit
        // call below and no other effect of a state change takes part.
        v->m_copy.stateFlags = r.flags;
        AvCharLook* look = AvCharLookOf(v);
        // The new model may have the address of one from an earlier row, whose entries would then
        // pass for its own.
        s_w.slots[FakeOf(look->composite)].clear();
        if (r.main)
            Equip(v, 0, r.main);
        if (r.off)
            Equip(v, 1, r.off);
        // After both Equip calls, because it decides from the items held in both hands.
        RefreshWeaponDisplay(v);
        const std::string what = std::to_string(r.main) + " " + std::to_string(r.flags);
        EXPECT_EQ(LinkFiles(v), r.links) << what;
        EXPECT_EQ(v->m_weaponClass, r.weaponClass) << what;
        std::map<u32, u32>& slots = s_w.slots[FakeOf(look->composite)];
        EXPECT_EQ(slots[0], r.slot0) << what;
        EXPECT_EQ(slots[1], r.slot1) << what;
        // Each row needs a view without links or hands left from the row before.
        AvRemoveView(v);
    }
}

// Sheathed models by main-hand type, only while no stance is set.
TEST_F(AvCharCombatTest, SheathedDisplay) {
    Fake().items[503] = {802, 0, 2};
    Fake().items[506] = {805, 0, 32};
    Fake().items[507] = {806, 0, 6};
    Fake().items[508] = {807, 0, 28};
    // 0x8000 alone sheathes the weapon. Type 2 gets one model, type 32 one link with two, and
    // types 6 and 28 have none and stay in the hand. In 0x18000 stance 1 is set too and wins,
    // giving the same model as in the stance test.
    const struct {
        u32 main, flags;
        std::vector<std::string> links;
        u32 slot0;
    } rows[] = {
        {503, 0x8000, {"9:" + Name(153621)}, 0},
        {506, 0x8000, {"7:" + Name(164529) + Name(164529)}, 0},
        {507, 0x8000, {}, 507},
        {508, 0x8000, {}, 508},
        {503, 0x0, {}, 503},
        {503, 0x18000, {"9:" + Name(369360)}, 0},
    };
    for (const auto& r : rows) {
        AvCharView* v = View(1);
        Equip(v, 0, r.main);
        // Takes the normal way here: the flags are queued as a state change and the frame applies
        // them.
        AvCharSetStateFlags(1, r.flags);
        AvFrame(0.01f);
        EXPECT_EQ(LinkFiles(v), r.links) << r.main << " " << r.flags;
        EXPECT_EQ(s_w.slots[FakeOf(AvCharLookOf(v)->composite)][0], r.slot0) << r.main;
        AvRemoveView(v);
    }
}

// A link whose models need time fades and goes by its trigger; adding it
// again meanwhile makes a second link; a rebuild drops all at once.
TEST_F(AvCharCombatTest, FadingLinks) {
    AvCharView* v = View(1);
    ASSERT_EQ(AddLink(v, AV_LINK_AURA, 5, 9000, 0.0f, 0), 0u);
    ASSERT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 1u);
    IAgentView::LinkObject* first = v->m_look->links[0];
    // The model reports 1.5 s until it has ended, so the link cannot be dropped at once and is
    // marked as fading instead.
    FakeOf(first->models[0])->endSeconds = 1.5f;
    RemoveLink(v, AV_LINK_AURA, 5);
    EXPECT_EQ(first->fading, 1u);
    const auto pending = Pending(v, {AV_CTRIG_FADED_LINKS});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NEAR(pending[0].second, 1.5, 1e-6);
    // Unique adds ignore fading links.
    EXPECT_EQ(AddLink(v, AV_LINK_AURA, 5, 9000, 0.0f, AV_LINK_UNIQUE), 0u);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 2u);
    // Now a live link of the same kind and id exists, so the unique add finds it and the count
    // stays at 2.
    EXPECT_EQ(AddLink(v, AV_LINK_AURA, 5, 9000, 0.0f, AV_LINK_UNIQUE), 0u);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 2u);
    IAgentView::LinkObject* second = v->m_look->links[1];
    AvFrame(1.0f);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 2u);
    // 1.0 + 0.6 = 1.6 s, past the 1.5 s of the trigger. Only the fading link may go, although both
    // have the same kind and id.
    AvFrame(0.6f);
    ASSERT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 1u);
    EXPECT_EQ(v->m_look->links[0], second);
    EXPECT_EQ(second->fading, 0u);
    // Two-handed kinds carry two models; the preload gates unflagged adds.
    EXPECT_EQ(AddLink(v, AV_LINK_EMOTE, 0, 9001, 0.0f, 0), 2u);
    Fake().preloadReady = 0;
    // Returns 0 just like a successful add, so only the count shows that the link was refused.
    EXPECT_EQ(AddLink(v, AV_LINK_AURA, 6, 9002, 0.0f, 0), 0u);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 1u);
    EXPECT_EQ(AddLink(v, AV_LINK_AURA, 6, 9002, 0.0f, AV_LINK_NO_PRELOAD), 0u);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_AURA), 2u);
    Fake().preloadReady = 1;
    // A fading link and the rest go with a rebuild, at once.
    FakeOf(v->m_look->links[0]->models[0])->endSeconds = 3.0f;
    RemoveLink(v, AV_LINK_AURA, 5);
    // The fading aura 5, the emote link and aura 6: a fading link stays in the list until its
    // trigger fires.
    EXPECT_EQ(v->m_look->links.Count(), 3u);
    BuildComposite(v);
    EXPECT_EQ(v->m_look->links.Count(), 0u);
    AvFrame(3.5f);  // the stale trigger finds nothing
    EXPECT_EQ(v->m_look->links.Count(), 0u);
}

// Attach points: the kind's key when the set lists it, else the fallback.
TEST_F(AvCharCombatTest, LinkAttachPoints) {
    // The fake model lists a single point. Kinds 9 and 0 ask for it, 8 and 1 ask for keys it does
    // not have.
    AvCharView* v = View(1);
    EXPECT_EQ(AvCharLinkAttachKey(v, 9, 0, nullptr), 0x5f19ea9bu);
    EXPECT_EQ(AvCharLinkAttachKey(v, 0, 0, nullptr), 0x5f19ea9bu);
    EXPECT_EQ(AvCharLinkAttachKey(v, 8, 0, nullptr), AV_ATTACH_FALLBACK);
    EXPECT_EQ(AvCharLinkAttachKey(v, 1, 0, nullptr), AV_ATTACH_FALLBACK);
    AddLink(v, 9, 0, 9000, 0.0f, 0);
    EXPECT_EQ(FakeCallsLike(v->m_model, "attach child").back(),
              "attach child " + Name(9000).substr(0, Name(9000).size() - 1) + " at " +
                  std::to_string(0x5f19ea9bu) + " 2");
}

// A composite scale outside (0.05, 20) is logged and clamped into it.
TEST_F(AvCharCombatTest, CompositeScaleIsClamped) {
    // Both limits lie outside the allowed range, so 0.05 and 20 are clamped as well. NaN has a row
    // of its own because it fails every comparison: a check for "too small or too large" would let
    // it through.
    const struct {
        float scale;
        bool clamped;
    } rows[] = {{1.5f, false}, {0.05f, true}, {0.0f, true}, {-3.0f, true},
                {20.0f, true}, {1e30f, true}, {NAN, true}, {19.5f, false}};
    for (const auto& r : rows) {
        s_w.logs.clear();
        // Set before View(), as the scale is taken when the composite is built.
        s_w.scale = r.scale;
        AvCharView* v = View(1);
        EXPECT_GT(v->m_scale, 0.05f) << r.scale;
        EXPECT_LT(v->m_scale, 20.0f) << r.scale;
        if (!r.clamped) {
            EXPECT_FLOAT_EQ(v->m_scale, r.scale);
        }
        EXPECT_EQ(Logged("clamped"), r.clamped ? 1u : 0u) << r.scale;
        AvRemoveView(v);
    }
}

// Player composites take the equipment slots; slot 2 with a drawn model
// file is attached instead; players on maps of type 3 get the decoration.
TEST_F(AvCharCombatTest, PlayerCompositeFromAppearanceAndEquipment) {
    s_w.appearance[1] = 77;
    s_w.equipment[{1, 0}] = 0x20005;
    // 3000 is the one id whose model file draws, so it must be missing from the "item" entries
    // below and appear as an attached child instead.
    s_w.equipment[{1, 2}] = 3000;
    s_w.equipment[{1, 3}] = 12;
    // Agent 2 is created without a player number, so this equipment must never be asked for.
    s_w.equipment[{2, 2}] = 3001;
    s_w.mapType = 3;
    Fake().fileLinks[FakeFileName(3000)] = {4242, 0};
    AvCharView* v = View(1, 30, 1);
    const std::vector<std::string> want = {"player 0 0 77", "item 5 70 2", "item 12 73 43",
                                           "default"};
    EXPECT_EQ(s_w.trace, want);
    const std::u16string hat = FakeFileName(3000);
    // The first child attached, at the point given for its file in fileLinks; the map decoration
    // comes later.
    EXPECT_EQ(FakeCallsLike(v->m_model, "attach child").front(),
              "attach child " + std::string(hat.begin(), hat.end()) + " at 4242 0");
    EXPECT_EQ(LinkFiles(v), std::vector<std::string>{"2:" + Name(14930)});
    // A monster look for others, and the transformation and its end.
    s_w.trace.clear();
    AvCharView* m = View(2, 31);
    EXPECT_EQ(s_w.trace, std::vector<std::string>{"monster 2 31"});
    EXPECT_TRUE(LinkFiles(m).empty());
    // Added to show that a transformation drops links for good: after EndTransform only the
    // decoration is back, not this aura.
    AddLink(v, AV_LINK_AURA, 1, 9000, 0.0f, 0);
    Transform(v, 901);
    EXPECT_EQ(FakeOf(v->m_model)->file, u"beast");
    EXPECT_TRUE(LinkFiles(v).empty());
    EndTransform(v);
    EXPECT_EQ(FakeOf(v->m_model)->file, u"player");
    EXPECT_EQ(LinkFiles(v), std::vector<std::string>{"2:" + Name(14930)});
    HModel copy = nullptr;
    HandleRecord* composite = nullptr;
    // Hands out two handles of its own, both closed by the caller.
    CopyComposite(v, &copy, &composite);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(FakeCallsLike(copy, "play ").back(), "play " + std::to_string(0x8985fc38u) + " 0");
    HandleClose(copy);
    HandleClose(composite);
    // The interface's reader: new handles on the view's own composite and
    // its model; none for an agent without a character view.
    HandleRecord* shown = nullptr;
    HModel shownModel = nullptr;
    AvGetAgentComposite(2, &shown, &shownModel);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(FakeOf(shown), FakeOf(AvCharLookOf(m)->composite));
    EXPECT_NE(shownModel, nullptr);
    HandleClose(shown);
    HandleClose(shownModel);
    // shown and shownModel still hold the handles closed above, so the null results prove that
    // both outputs are written even when no view is found.
    for (const AgentId none : {AgentId(0), AgentId(99), AgentId(AV_MAX_AGENT_ID)}) {
        AvGetAgentComposite(none, &shown, &shownModel);
        EXPECT_EQ(shown, nullptr) << none;
        EXPECT_EQ(shownModel, nullptr) << none;
    }
}

// NPC markers by record column; a marker the table lacks is refused.
TEST_F(AvCharCombatTest, NpcMarkers) {
    s_w.records[40] = {0x80, 0, 1, 0};
    AvCharView* v = View(1, 40);
    // The marker op gives 60000 + marker * 10 + column, so file 60023 means marker 2 read from
    // column 3 for this record.
    ShowNpcMarker(v, 2);
    EXPECT_EQ(LinkFiles(v), std::vector<std::string>{"3:" + Name(60023)});
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_NPC_MARKER);
    // Replaces the marker that is showing: one link is left, not two.
    ShowNpcMarker(v, 3);
    EXPECT_EQ(LinkFiles(v), std::vector<std::string>{"3:" + Name(60033)});
    // The op has no file for markers from 4 up and answers 0.
    ShowNpcMarker(v, 7);
    EXPECT_EQ(Logged("NPC marker 7"), 1u);
    HideNpcMarker(v);
    EXPECT_TRUE(LinkFiles(v).empty());
    EXPECT_FALSE(v->m_viewFlags & AV_CHAR_NPC_MARKER);
}

// One transcript of what a state change asks of the fakes: composite
// slots, links asked to end, the shadow's fade and the state events.
struct TraceScope {
    // Static because the wrappers have no captures, and because an installed table must outlive
    // the constructor. They are shared, so only one scope may exist at a time: a second would save
    // the first one's wrapper, which would then call itself.
    static AvWorldOps world, savedWorld;
    static AvCharAnimOps anim, savedAnim;
    static AvModelExtOps ext, savedExt;
    TraceScope() {
        // Copies the current table twice: one copy gets the wrapper, the other stays as it was, to
        // forward to and to put back later.
        savedWorld = world = AvWorld();
        world.broadcast = [](u32 id, uintptr_t first, uintptr_t second) {
            // Only these two ids are traced; all events are passed on, so the fake still records
            // the rest.
            if (id == 0x10000009 || id == 0x1000008b) {
                char b[32];
                std::snprintf(b, sizeof b, "event %#x", id);
                s_w.trace.push_back(b);
            }
            savedWorld.broadcast(id, first, second);
        };
        AvWorldInstall(&world);
        savedAnim = anim = AvCharAnimOpsGet();
        anim.shadowFadeOut = [](AgentId agent, float seconds) {
            s_w.trace.push_back("shadow fade " + std::to_string(seconds));
            savedAnim.shadowFadeOut(agent, seconds);
        };
        AvCharAnimInstall(&anim);
        savedExt = ext = AvModelExt();
        ext.requestEnd = [](HModel m, u32 flag) {
            const std::u16string& f = FakeOf(m)->file;
            // Traced before the call is passed on, and the saved op's result is returned, so the
            // links fade as they would without the scope.
            s_w.trace.push_back("end " + std::string(f.begin(), f.end()));
            return savedExt.requestEnd(m, flag);
        };
        AvModelExtInstall(&ext);
    }
    // Puts the saved tables back, so the fixture's tear-down runs without the wrappers.
    ~TraceScope() {
        AvWorldInstall(&savedWorld);
        AvCharAnimInstall(&savedAnim);
        AvModelExtInstall(&savedExt);
    }
};
AvWorldOps TraceScope::world, TraceScope::savedWorld;
AvCharAnimOps TraceScope::anim, TraceScope::savedAnim;
AvModelExtOps TraceScope::ext, TraceScope::savedExt;

// Death and resurrection of a character that is no player, step by step.
TEST_F(AvCharCombatTest, DeathAndResurrectionSteps) {
    Fake().items[503] = {802, 0, 2};
    Fake().items[502] = {801, 0, 24};
    // The fake's held list names the same two items as the Equip calls below. Death empties the
    // hands, and the resurrection expects both items back.
    Fake().held[{1, 0}] = 503;
    Fake().held[{1, 1}] = 502;
    AvCharView* v = View(1);
    Equip(v, 0, 503);
    Equip(v, 1, 502);
    AddLink(v, AV_LINK_AURA, 3, 9000, 0.0f, 0);
    AddLink(v, AV_LINK_NPC_MARKER, 1, 9003, 0.0f, 0);
    AvCharSetStateFlags(1, 0x200);
    AvFrame(0.01f);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_STATE_200), 1u);
    // Created only after the set-up, so building the view and adding the links leave nothing in
    // the transcript.
    TraceScope trace;
    s_w.trace.clear();
    // Keeps 0x200 and adds 0x10, the bit whose arrival is the death.
    AvCharSetStateFlags(1, 0x210);
    // Applies the change without a frame, so the steps can be checked before the next update
    // starts the death animation.
    v->PlayReadyEffects();
    // Attachments but auras end, the hands empty, the event comes last.
    const std::vector<std::string> death = {"end " + Name(9003).substr(0, Name(9003).size() - 1),
                                            "end " + Name(195371).substr(0, Name(195371).size() - 1),
                                            "slot 0 0", "slot 1 0", "event 0x10000009"};
    EXPECT_EQ(s_w.trace, death);
    EXPECT_EQ(v->m_copy.bars[1].value, 0.0f);
    EXPECT_EQ(v->m_copy.bars[0].value, 0.0f);
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_EQ(LinkFiles(v), std::vector<std::string>{"1:" + Name(9000)});
    EXPECT_EQ(v->m_weaponClass, 0u);
    AvFrame(0.01f);  // the next update plays the death
    EXPECT_EQ(v->m_animType, 62u);
    EXPECT_TRUE(v->m_viewFlags & AV_CHAR_VIEW_DEAD);

    s_w.trace.clear();
    // The focus is needed for event 0x1000008b in the list below; the health of 0.5 provokes the
    // log entry.
    v->SetFocused(1);
    v->m_copy.bars[1].value = 0.5f;
    AvCharSetStateFlags(1, 0x200);
    v->PlayReadyEffects();
    EXPECT_EQ(Logged("Health non-zero on resurrect"), 1u);
    // Re-equipped, the shadow back, the focus event; then the weapon
    // display puts both into the hands; the state event last.
    const std::vector<std::string> back = {"slot 0 503",       "slot 1 502",
                                           "shadow fade 0.000000", "event 0x1000008b",
                                           "slot 0 503",       "slot 1 502",
                                           "event 0x10000009"};
    EXPECT_EQ(s_w.trace, back);
    // Class 1 again, from main type 2 with off-hand type 24, so both hands really are back.
    EXPECT_EQ(v->m_weaponClass, 1u);
    EXPECT_FALSE(v->m_viewFlags & (AV_CHAR_VIEW_DEAD | AV_CHAR_DEATH_PENDING));
    EXPECT_EQ(v->m_animType, 34u);
    // A healthy resurrection is quiet.
    s_w.logs.clear();
    AvCharSetStateFlags(1, 0x210);
    v->PlayReadyEffects();
    // Quiet means that the bar is still at 0 when the 0x10 bit goes.
    v->m_copy.bars[1].value = 0.0f;
    AvCharSetStateFlags(1, 0x200);
    v->PlayReadyEffects();
    EXPECT_EQ(Logged("Health non-zero"), 0u);
}

// A player keeps the hands, and gets the decoration back on maps of type
// 19.
TEST_F(AvCharCombatTest, PlayerResurrectionOnDecoratedMaps) {
    // Before View(), since the decoration is added when the player's composite is built.
    s_w.mapType = 19;
    AvCharView* v = View(1, 30, 1);
    ASSERT_EQ(AvCharLinkCount(v, AV_LINK_MAP_DECOR), 1u);
    AvCharSetStateFlags(1, 0x10);
    AvFrame(0.01f);
    // Long enough for the death to be played and for the decoration link to end.
    AvFrame(2.0f);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_MAP_DECOR), 0u);
    s_w.trace.clear();
    AvCharSetStateFlags(1, 0);
    AvFrame(0.01f);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_MAP_DECOR), 1u);
    // rfind at position 0 is a prefix check: no composite slot may be touched.
    for (const std::string& t : s_w.trace)
        EXPECT_NE(t.rfind("slot", 0), 0u) << t;
    EXPECT_EQ(v->m_animType, 34u);
}

// Hits: the impact sound with the weapon sound class and material bits,
// the impact effect beside the victim, the flinch as a weighted range,
// the hit flash and the numbers.
TEST_F(AvCharCombatTest, HitReactionAndFlinch) {
    Fake().items[501] = {800, 0, 22};
    OneShots({9172, 80843});
    AvCharView* a = View(1);
    AvCharView* b = View(2);
    Equip(a, 0, 501);
    s_w.trace.clear();
    HitReaction(a, 2, 0, 0);
    ASSERT_EQ(s_w.sounds.size(), 1u);
    EXPECT_EQ(s_w.sounds[0], "1 2 3 32");  // class 3, model flag 0x10 -> bit 5
    u32 key;
    const i32 flinch = AvCharLookupAnimation(b, 53, &key);
    char want[96];
    // The normal flinch fades in for 0.05 s, holds 0.2 s and fades out for 0.05 s: it ends at 0.3,
    // starts to fade out at 0.25 and weighs 0.5.
    std::snprintf(want, sizeof want, "range %d %g %g %g %g", flinch, 0.05 + 0.2 + 0.05, 0.05,
                  0.05 + 0.2, 0.5);
    ASSERT_EQ(s_w.trace.size(), 1u);
    EXPECT_EQ(s_w.trace[0], want);
    // Critical, and without the sound or the flinch by flag.
    s_w.trace.clear();
    s_w.sounds.clear();
    HitReaction(a, 2, 0x1, 0);
    // The critical flinch is longer and stronger: 0.1 in, 0.3 hold and 0.1 out, so it ends at 0.5,
    // fades from 0.4 and weighs 0.8.
    std::snprintf(want, sizeof want, "range %d %g %g %g %g", flinch, 0.1 + 0.3 + 0.1, 0.1,
                  0.1 + 0.3, 0.8);
    EXPECT_EQ(s_w.trace, std::vector<std::string>{want});
    s_w.trace.clear();
    s_w.sounds.clear();
    HitReaction(a, 2, 0x40000 | 0x10000, 0);
    EXPECT_TRUE(s_w.trace.empty());
    EXPECT_TRUE(s_w.sounds.empty());
    // No victim view: nothing, no crash.
    HitReaction(a, 77, 0, 0);
    // A hit on the own character shows its number and takes the change.
    b->m_viewFlags |= AV_CHAR_OWN;
    b->m_copy.bars[1].maximum = 200;
    // Bars hold a fraction of their maximum, so the change of -0.1 leaves 0.9 whatever the maximum
    // is.
    b->m_copy.bars[1].value = 1.0f;
    s_w.sounds.clear();
    AvCharHitEffect(b, 1, -0.1f, -0.1f, 0, 0, 0);
    EXPECT_NEAR(b->m_copy.bars[1].value, 0.9f, 1e-6);
    EXPECT_TRUE(b->m_viewFlags & AV_CHAR_HIT_FLASH);
    // The cause's sound: none after a hit moment, a given class after an
    // impact; an already reacted hit is not shown again.
    const struct {
        // Override 7 leads to sound class 10, the same pair as for main type 22 in the weapon
        // class table.
        u32 flags, soundOverride;
        std::string sound;  // "" none
    } causes[] = {{0, 0, "1 2 3 "},
                  {AV_HIT_SILENT, 0, ""},
                  {AV_HIT_SOUND_OVERRIDE, 7, "1 2 10 "},
                  {AV_HIT_REACTED, 0, ""}};
    for (const auto& c : causes) {
        s_w.sounds.clear();
        AvCharHitEffect(b, 1, 0.0f, 0.0f, 0, c.flags, c.soundOverride);
        std::string impact;
        for (const std::string& snd : s_w.sounds)
            if (snd.rfind("1 2 ", 0) == 0)
                impact = snd.substr(0, c.sound.size());
        EXPECT_EQ(impact, c.sound) << c.flags;
    }
    // Through the queues: a hit caused by a hit moment makes no impact sound.
    s_w.sounds.clear();
    Fake().events.clear();
    // Must come before the hit, which takes its cause from the moment queued ahead of it.
    AvCharQueueHitMoment(1);
    AvCharQueueHit(2, 1, -0.1f, 0, 0);
    AvFrame(0.01f);
    AvFrame(0.01f);
    EXPECT_EQ(b->m_effects.IsEmpty(), true);
    u32 numbers = 0;
    for (const FakeEvent& e : Fake().events)
        numbers += e.id == AV_EVENT_OVERHEAD_NUMBER;
    EXPECT_EQ(numbers, 1u);  // the hit was shown
    for (const std::string& snd : s_w.sounds)
        EXPECT_NE(snd.rfind("1 2 ", 0), 0u) << snd;
}

// Who sees damage numbers, in which colour, and when the loss is told.
TEST_F(AvCharCombatTest, DamageNumbersAndColours) {
    // Amounts are fractions of the maximum of 200, so -0.25 is a loss of 50 and -0.5 one of 100.
    // The loss column is compared by sign only: told or not told.
    const struct {
        u32 own;      // 1 victim, 2 source
        u32 observing, focused, allegiance, flags;
        float amount;
        u32 colour;  // 0: no number
        i32 loss;    // -1: no loss event
    } rows[] = {
        {1, 0, 0, 1, 0, -0.25f, 0xffff8080u, 50},
        {1, 0, 0, 3, 0, -0.25f, 0xffffff00u, -1},
        {1, 0, 0, 1, 0x2, 0.0f, 0xff00ffffu, -1},
        {1, 0, 0, 1, 0, 0.1f, 0xffff8080u, -1},
        {2, 0, 0, 3, 0, -0.5f, 0xffffff00u, -1},
        {0, 1, 1, 3, 0, -0.5f, 0xffff8080u, 100},
        {0, 1, 0, 3, 0, -0.5f, 0, -1},
        {0, 0, 0, 1, 0, -0.5f, 0, -1},
    };
    for (const auto& r : rows) {
        AvCharView* src = View(1);
        AvCharView* v = View(2);
        Fake().observing = r.observing;
        // Makes agent 1 the player's own agent only in rows where the source is ours; otherwise
        // nobody is.
        Fake().playerAgents[Fake().playerNumber] = r.own == 2 ? 1 : 0;
        if (r.own == 1)
            v->m_viewFlags |= AV_CHAR_OWN;
        v->SetFocused(r.focused);
        v->m_allegiance = r.allegiance;
        v->m_copy.bars[1].maximum = 200;
        // Creating and focusing the views may raise events too; only those of ShowDamage count.
        Fake().events.clear();
        ShowDamage(v, 1, r.amount, r.amount, 0, r.flags);
        u32 colour = 0;
        i32 loss = -1;
        for (const FakeEvent& e : Fake().events) {
            if (e.id == AV_EVENT_OVERHEAD_NUMBER)
                colour = e.number.b;
            if (e.id == 0x1000000b)
                loss = 1;
        }
        const std::string what = std::to_string(r.own) + " " + std::to_string(r.amount);
        EXPECT_EQ(colour, r.colour) << what;
        EXPECT_EQ(loss >= 0, r.loss >= 0) << what;
        AvRemoveView(src);
        AvRemoveView(v);
        // Observing belongs to the fake world, not to the views, so it is reset for whatever
        // follows.
        Fake().observing = 0;
    }
    // Material bits of slot flags.
    const u32 bits[][2] = {{0x1, 0x1}, {0x800, 0x2}, {0x400, 0x4}, {0x2000, 0x10}, {0x10, 0x20},
                           {0x8, 0x40}, {0x80, 0x80}, {0x100, 0x100}, {0x4000, 0x200},
                           {0, 0x8}, {0x20, 0x8}, {0x801, 0x3}};
    for (const auto& b : bits)
        EXPECT_EQ(AvCharMaterialBits(b[0]), b[1]) << b[0];
}

// The explicit, reaction and one-shot sequences of the queue.
TEST_F(AvCharCombatTest, ExplicitAndReactionSequences) {
    s_w.records[30] = {0, 0, 3, 0};
    OneShots({352171, 352174, 345363, 344825});
    s_w.sequences.push_back({0x51a96ba6, 1.0f, {}});
    s_w.sequences.push_back({0x31939cbb, 1.0f, {}});
    // The same key twice, giving two variants for the number argument to choose from.
    s_w.sequences.push_back({0x44440001, 1.0f, {}});
    s_w.sequences.push_back({0x44440001, 1.0f, {}});
    // Restores the ascending key order of EveryType. The two entries with equal keys are
    // identical, so it does not matter which comes first.
    std::sort(s_w.sequences.begin(), s_w.sequences.end(),
              [](const FakeSequence& x, const FakeSequence& y) { return x.key < y.key; });
    AvCharView* v = View(1);
    // (2 - 1) mod 2 = 1 picks the second variant; 4 below must lead to the same index.
    AvCharExplicitSequence(v, 0x44440001, 0, 2);
    EXPECT_EQ(v->m_animType, 12u);
    EXPECT_EQ(v->m_seqKey, 0x44440001u);
    const i32 second = v->m_seqIndex;
    AvCharExplicitSequence(v, 0x44440001, 0, 4);  // (4 - 1) mod 2 = 1
    EXPECT_EQ(v->m_seqIndex, second);
    AvCharExplicitSequence(v, 0x55550000, 0x10, 0);
    EXPECT_NE(v->m_animType, 13u);  // not found: the resting animation
    // The emote key of a profession without an emote plays the fallback.
    AvCharExplicitSequence(v, 0x43394f1d, 0x6, 0);
    EXPECT_EQ(v->m_seqKey, 0x31939cbbu);
    // Flag 0x1 adds the emote link, which stays until the view plays another animation and a frame
    // has passed.
    AvCharExplicitSequence(v, 0x44440001, 0x1, 0);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_EMOTE), 1u);
    AvCharReactionSequence(v, 0);
    EXPECT_EQ(v->m_seqKey, 0x51a96ba6u);
    EXPECT_EQ(v->m_animType, 12u);
    // One-shots by count (tables A and B) and the emote link's end.
    const u32 before = Fake().created;
    // Four calls but three new models in all; the files compared below show which tables and steps
    // were chosen.
    AvCharReactionSequence(v, 2);
    AvCharPlay(v, AvCharHook::SequenceEffect, {0x44440001, 100});
    AvCharPlay(v, AvCharHook::SequenceEffect2, {0x44440001, 40});
    AvCharPlay(v, AvCharHook::SequenceEffect2, {0x44440001, 0});
    EXPECT_EQ(Fake().created - before, 3u);
    // Only the last three files, as the view and its link created models before.
    const std::vector<std::u16string> last(Fake().createdFiles.end() - 3,
                                           Fake().createdFiles.end());
    EXPECT_EQ(last, (std::vector<std::u16string>{FakeFileName(352174), FakeFileName(345363),
                                                 FakeFileName(344825)}));
    AvCharPlayType(v, 2, AV_ANIM_UNLIMITED);
    AvFrame(0.01f);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_EMOTE), 0u);
    // Professions 7 and 8 get the emote object (the body variant's file),
    // once; 9 and 10 the prop of link kind 1.
    s_w.records[32] = {0, 0, 8, 1};
    AvCharView* w = View(3, 32);
    AvCharExplicitSequence(w, 0x43394f1d, 0x2 | 0x8, 0);
    // Repeated to show that a view with an emote object does not get a second one.
    AvCharExplicitSequence(w, 0x43394f1d, 0x2 | 0x8, 0);
    EXPECT_EQ(AvCharEmoteObjectCount(), 1u);
    ASSERT_FALSE(Fake().ghostModels.empty());
    EXPECT_EQ(Fake().ghostModels.back(), 193194u);
    EXPECT_TRUE(w->m_viewFlags & AV_CHAR_EMOTE_OBJECT);
    s_w.records[33] = {0, 0, 10, 0};
    AvCharView* x = View(4, 33);
    AvCharExplicitSequence(x, 0x43394f1d, 0x4, 0);
    EXPECT_EQ(LinkFiles(x), std::vector<std::string>{"1:" + Name(272495)});
}

// A projectile leaves from the hand over the ground, flies to the ground
// under its target with the view's streak, and sounds for slow bows.
TEST_F(AvCharCombatTest, ProjectileLaunch) {
    Fake().items[505] = {804, 0, 5};
    // Ground points from the view at x = 100 to the target at x = 400.
    Fake().profile = {{100, 0, 0}, {250, 0, 0}, {400, 0, 0}};
    AvCharView* v = View(1);
    Equip(v, 0, 505);
    ASSERT_EQ(v->m_weaponClass, 4u);
    // An attack link that the launch has to remove.
    AddLink(v, AV_LINK_ATTACK, 0, 8502, 0.0f, 0);
    v->m_projectileEffect = 3;
    const float target[3] = {400, 0, 0};
    AvCharLaunchProjectile(v, 7, 0.5f, 143, target);
    EXPECT_EQ(AvCharLinkCount(v, AV_LINK_ATTACK), 0u);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    ASSERT_EQ(s_w.sounds.size(), 1u);
    EXPECT_EQ(s_w.sounds[0].substr(0, 4), "1 4 ");
    AvCharLaunchProjectile(v, 8, 0.2f, 143, target);  // too short to be heard
    EXPECT_EQ(s_w.sounds.size(), 1u);
    // No file for the effect: nothing flies.
    AvCharLaunchProjectile(v, 9, 0.5f, 60000, target);
    // Still the two from before: no frame has passed, so both are in flight, and the third call
    // added none.
    EXPECT_EQ(AvProjActiveCount(), 2u);
}

// An attack from the queue without a duration is logged, not fatal.
TEST_F(AvCharCombatTest, AttackWithoutDurationIsLogged) {
    AvCharView* v = View(1);
    View(2);
    // With no duration there is no time to play the attack in; the same call with 1.0 below gets
    // its hit trigger.
    v->m_attackDuration = 0.0f;
    AvCharQueueAttack(1, 2, 0);
    AvFrame(0.01f);
    EXPECT_EQ(Logged("without a duration"), 1u);
    v->m_attackDuration = 1.0f;
    AvCharQueueAttack(1, 2, 0);
    AvFrame(0.01f);
    // The frame lasts only 0.01 s, so the hit is still waiting.
    EXPECT_TRUE(v->TriggerPending(AV_CTRIG_HIT));
}

}  // namespace AvCharCombatTest
