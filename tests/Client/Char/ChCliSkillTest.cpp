// Skill bars, charges, recharges, pending uses and available skills: the
// handlers against a model written from the rules (tools/game/
// char_skill_model.py) over random message sequences, and the cases that
// matter one by one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "Base/os/File.h"
#include "tests/Client/Char/ChCliSkillKit.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Net/Login/PeerUtil.h"

namespace ChCliSkillTest {

using chcliskillkit::Events;
using chcliskillkit::Logs;
using chcliskillkit::Now;
using chcliskillkit::Scope;
using Lines = std::vector<std::string>;

// Drives the skill handlers through the message operations and checks the bars, available skills
// and copy counts they leave behind. The long random test lets a Driver draw one action at a time,
// write it to a script and call the matching handler, then compares the events and table dump of
// each step with what the Python model prints for the same script. The other tests send short
// fixed sequences and read the slots, queries, events and logs. They share the test clock Now(),
// the deferred queue, the event record and the log, so each test opens a Scope before it sends
// anything.
constexpr u32 kCharged = 8;  // the demo table's skill with a charge requirement (5)

// Looked up through the context on each call rather than kept, so a test may still ask after
// ChCliContextReset().
ChCliSkillTables& T() {
    return ChCliContextGet()->skills;
}

// The tables as the model writes them.
std::string Dump() {
    std::ostringstream out;
    const ChCliSkillTables& t = T();
    // The text is compared with the model's output character by character, so the order of bars,
    // the fields and the single spaces are part of the format. A change here needs the same change
    // in the model.
    for (const SkillBar& b : t.bars) {
        out << "bar " << b.agent << " " << b.activeSlot << " " << b.slotFlags;
        for (const SkillBarSlot& s : b.slots)
            out << " " << s.charge << " " << s.shownCharge << " " << s.rechargeEnd << " " << s.skill << " " << s.copy;
        // The raw key is printed, not the skill and copy behind it, so the way a key is formed is
        // compared as well.
        for (const PendingSkillUse& p : b.pending)
            out << " " << p.key << ":" << p.count;
        out << "\n";
    }
    out << "avail";
    // Zero words are printed too, so a table that differs only in its number of words counts as a
    // difference.
    for (u32 i = 0; i < t.available.WordCount(); ++i)
        out << " " << chcliskillkit::Hex(t.available.Words()[i]);
    out << "\ncopies";
    for (const SkillCopyCount& c : t.copies)
        out << " " << c.skill << ":" << c.copies;
    out << "\n";
    return out.str();
}

// Sends a whole bar of up to 8 slots; a longer list would run past the arrays. Entries not given
// stay 0, but only the given number is sent as the count. If the two lists differ in length,
// ASSERT_EQ returns from this helper alone: the message is not sent and the calling test goes on.
void Bar(u32 agent, std::initializer_list<u32> skills, std::initializer_list<u32> copies, u32 create) {
    ASSERT_EQ(skills.size(), copies.size());
    u32 s[8] = {}, c[8] = {};
    std::copy(skills.begin(), skills.end(), s);
    std::copy(copies.begin(), copies.end(), c);
    ChCliMsgGetOps()->skillBarSet(agent, u32(skills.size()), s, c, create);
}

// Neither the agent nor the slot is checked: the agent must have a bar and the slot must be below
// 8.
const SkillBarSlot& Slot(u32 agent, u32 slot) {
    return SkillBarFind(agent)->slots[slot];
}

// ---------------------------------------------------------------------------
// Against the model

struct Rng {
    // Must not be 0: the shifts and xors in Next() turn 0 into 0 again, and each draw would then
    // be the same.
    u32 s;
    // The state after the three shifts is also the result, so a seed fixes the whole run. From 1
    // the first shift gives 8193, the second leaves it, as 8193 >> 17 is 0, and the third gives
    // 8193 ^ 262176 = 270369.
    u32 Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Gives 0 to n - 1; n must not be 0, since it is the divisor.
    u32 Below(u32 n) { return Next() % n; }
    // The size comes from the argument, so a braced list such as {8u, 200u} works as well as a
    // named array.
    template <size_t N>
    u32 Pick(const u32 (&v)[N]) {
        return v[Below(N)];
    }
};

// One of the agents 1 to 3 that Driver::Agent() draws, so the random messages reach both the own
// agent and others.
constexpr u32 kOwn = 2;

// Turns random draws into matching pairs of script line and handler call. Both must carry the same
// values in the same order, otherwise the model answers for another message than the one handled.
// The seed goes to Rng and so must not be 0.
struct Driver {
    explicit Driver(u32 seed) : r{seed} {}
    Rng r;
    // Looked up once at construction, which is why the test makes its Scope before the Driver.
    const ChCliMsgOps& op = *ChCliMsgGetOps();
    std::ostringstream script;

    u32 Agent() { return 1 + r.Below(3); }
    // Mostly a (skill, copy) the agent's bar holds, so that messages meet.
    void Pair(u32 agent, u32* k, u32* c) {
        const SkillBar* bar = SkillBarFind(agent);
        // With a bar, three draws in four take the pair from a random slot; the rest, and agents
        // without a bar, get an independent pair that often matches nothing.
        if (bar && r.Below(4)) {
            // An empty slot has skill 0, so it gets a drawn skill next to the slot's own copy.
            // Such a pair usually misses the bar.
            const SkillBarSlot& s = bar->slots[r.Below(8)];
            *k = s.skill ? s.skill : Skill();
            *c = s.copy;
            return;
        }
        *k = Skill();
        *c = Copy();
    }
    // Nine in ten are one of four common skills, so that bars, recharges and available skills keep
    // meeting on the same ones. The rare values try the edges: 0 for none, 3410, which the limits
    // test below sees refused, its neighbour 3409, and 65535.
    u32 Skill() {
        static const u32 common[] = {5, 8, 9, 12};
        static const u32 rare[] = {0, 3409, 3410, 65535};
        return r.Below(10) ? r.Pick(common) : r.Pick(rare);
    }
    // Eleven in twelve are 0 to 2. The others have the top bit set, negative if read as signed, or
    // do not fit 16 bits.
    u32 Copy() { return r.Below(12) ? r.Below(3) : r.Pick({0x80000000u, 70000u}); }
    // A bar has slots 0 to 7, so 8 is the first one past it and 200 is far out.
    u32 Slot() { return r.Below(16) ? r.Below(8) : r.Pick({8u, 200u}); }
    // 0x10000 is refused as a count in the limits test below; 0xFFFF is the value just under it.
    u32 Copies() { return r.Below(10) ? r.Below(4) : r.Pick({0x10000u, 0xFFFFu}); }

    // Remaining seconds: whole milliseconds, the odd one not a number, out
    // of range or zero.
    u32 Remaining() {
        static const float odd[] = {0.0f, -0.0f, -2.0f, 1e7f, std::numeric_limits<float>::quiet_NaN(), INFINITY,
                                    -INFINITY};
        // Four in five are eighths of a second, and an eighth is 125 ms, so the conversion is
        // exact: 399 / 8 = 49.875 s = 49875 ms. Odd values go out as bits, which keeps -0.0 apart
        // from 0.0 and carries a NaN unchanged.
        const float f = r.Below(5) ? float(i32(r.Below(400))) / 8.0f : odd[r.Below(std::size(odd))];
        return std::bit_cast<u32>(f);
    }

    // Sets the handlers' clock and tells the model in the same breath. It has to come before the
    // script line of a message that reads the clock. The time may also jump backwards.
    void Time(u32 t) {
        Now() = t;
        script << "time " << t << "\n";
    }

    u32 unborn = 3;  // the first steps make a bar for each agent

    void Step() {
        // The first three steps go to agents 3, 2 and 1 in turn; after that the agent is random.
        const u32 a = unborn ? unborn : Agent();
        // Values 0 to 24 have cases of their own and 25 falls to the default. Actions with two
        // labels come up twice as often. While an agent still lacks its bar the step is forced to
        // case 0.
        switch (unborn ? 0 : r.Below(26)) {
        case 0:
        case 1: {
            const u32 n = unborn ? 8 : r.Below(9), create = unborn || r.Below(4) == 0;
            // Must follow the line above, which still reads it. For agent 1 it drops from 1 to 0;
            // done earlier, n and create would be random there and the agent could be left without
            // a bar.
            unborn -= unborn ? 1 : 0;
            u32 s[8] = {}, c[8] = {};
            script << "set " << a << " " << create << " " << n;
            // Each skill is stored and written in one expression, so array and script cannot
            // differ. The skills go out first and the copies after them, and one skill in four is
            // an empty slot.
            for (u32 i = 0; i < n; ++i)
                script << " " << (s[i] = r.Below(4) ? Skill() : 0);
            for (u32 i = 0; i < n; ++i)
                script << " " << (c[i] = Copy());
            script << "\n";
            op.skillBarSet(a, n, s, c, create);
            break;
        }
        case 2: {
            // Separate declarators are evaluated left to right, so a seed gives the same sequence
            // everywhere. Drawn inside the call's argument list, their order would be up to the
            // compiler.
            const u32 slot = Slot(), k = Skill(), c = Copy();
            script << "slot " << a << " " << slot << " " << k << " " << c << "\n";
            op.skillBarSetSlot(a, slot, k, c);
            break;
        }
        case 3: {
            const u32 slot = Slot(), f = r.Below(3);
            script << "flag " << a << " " << slot << " " << f << "\n";
            op.skillBarSetSlotFlag(a, slot, f);
            break;
        }
        case 4: {
            const u32 m = r.Below(256);
            script << "flags " << a << " " << m << "\n";
            op.skillBarSetSlotFlags(a, m);
            break;
        }
        case 5: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "begin " << a << " " << k << " " << c << "\n";
            op.skillActivationBegin(a, k, c);
            break;
        }
        case 6:
            script << "end " << a << "\n";
            op.skillActivationEnd(a);
            break;
        case 7: {
            // The large gain is there for sums that leave 32 bits: a charge of 16 plus 0xFFFFFFF0
            // would wrap to 0.
            const u32 x = r.Below(8) ? r.Below(4) : 0xFFFFFFF0u;
            script << "gain " << a << " " << x << "\n";
            op.skillChargeGain(a, x);
            break;
        }
        case 8:
            // Runs one waiting refresh. If none waits, the script gets an end for agent 0, which
            // Agent() never draws and which therefore has no bar.
            if (Scope::RunDeferred())
                script << "refresh\n";
            else
                script << "end 0\n";  // nothing waits; keeps one line a step
            break;
        case 9:
            script << "clear " << a << "\n";
            op.skillChargeClear(a);
            break;
        case 10: {
            u32 k, c;
            Pair(a, &k, &c);
            // 0 to 59 reaches past the requirement of 5 and lies on both sides of the 25 that a
            // use takes from other slots.
            const u32 v = r.Below(60);
            script << "charge " << a << " " << k << " " << c << " " << v << "\n";
            op.skillChargeSet(a, k, c, v);
            break;
        }
        case 11: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "use " << a << " " << k << " " << c << "\n";
            op.skillChargeUse(a, k, c);
            break;
        }
        case 12:
        case 13: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "padd " << a << " " << k << " " << c << "\n";
            op.skillPendingAdd(a, k, c);
            break;
        }
        case 14: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "prem " << a << " " << k << " " << c << "\n";
            op.skillPendingRemove(a, k, c);
            break;
        }
        case 15: {
            u32 k, c;
            Pair(a, &k, &c);
            // One in four is near the point where the milliseconds leave 32 bits: 4294967 s is
            // 4294967000 ms and still fits, while 4294968 s wraps to 704 ms.
            const u32 sec = r.Below(4) ? r.Below(10) : 4294967u + r.Below(3);
            // Now and then the end falls on 0 or 0xFFFFFFFF exactly.
            if (r.Below(3) == 0)
                Time(0u - sec * 1000u - r.Below(2));
            script << "rstart " << a << " " << k << " " << c << " " << sec << "\n";
            op.skillRechargeStart(a, k, c, sec);
            break;
        }
        case 16: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "rend " << a << " " << k << " " << c << "\n";
            op.skillRechargeEnd(a, k, c);
            break;
        }
        case 17: {
            u32 k, c;
            Pair(a, &k, &c);
            script << "rdis " << a << " " << k << " " << c << "\n";
            op.skillRechargeDisable(a, k, c);
            break;
        }
        case 18: {
            u32 k, c;
            Pair(a, &k, &c);
            const u32 total = r.Below(30), rem = Remaining();
            // The bits are read back as a float to aim the clock below. The test for f > 0 keeps
            // out NaN and negatives, and f < 4000 keeps out infinity and 1e7, so the cast to u32
            // is in range. For 1.5 s the clock goes to -1500 or -1501, and the end falls on 0 or
            // 0xFFFFFFFF.
            const float f = std::bit_cast<float>(rem);
            if (r.Below(3) == 0 && f > 0 && f < 4000)
                Time(0u - u32(f * 1000.0f) - r.Below(2));
            script << "rres " << a << " " << k << " " << c << " " << total << " 0x" << chcliskillkit::Hex(rem) << "\n";
            op.skillRechargeResume(a, k, c, total, rem);
            break;
        }
        case 19: {
            u32 w[128] = {};
            // Mostly 0 to 2 words, where the common skills lie; one in eight has 107 or 108,
            // enough to reach the words around skill 3410. The array has room for 128.
            const u32 n = r.Below(8) ? r.Below(3) : 107 + r.Below(2);
            // The mask keeps bits 5, 6, 8, 9 and 12. In word 0 these are the skills of the same
            // numbers, among them the four common ones.
            for (u32 i = 0; i < n; ++i)
                w[i] = r.Below(3) ? 0 : r.Next() & 0x1360;
            // Word 106 begins at skill 106 * 32 = 3392, so bits 16 to 19 fall on both sides of
            // 3410, the first skill the limits test sees refused.
            if (n > 106 && r.Below(2))
                w[106] |= 1u << (16 + r.Below(4));  // 3408..3411
            script << "assign " << n;
            for (u32 i = 0; i < n; ++i)
                script << " " << w[i];
            script << "\n";
            op.skillAvailableAssign(n, w);
            break;
        }
        case 20: {
            const u32 k = Skill(), c = Copies();
            script << "add " << k << " " << c << "\n";
            op.skillAvailableAdd(k, c);
            break;
        }
        case 21: {
            const u32 k = Skill(), c = Copies();
            script << "count " << k << " " << c << "\n";
            op.skillAvailableSetCount(k, c);
            break;
        }
        case 22: {
            const u32 k = Skill();
            script << "remove " << k << "\n";
            op.skillAvailableRemove(k);
            break;
        }
        case 23:
        case 24: {
            const u32 n = Skill();
            // Two times in three the old skill is taken from the available ones, searching from a
            // random cursor. The copy then runs from 0 to the count itself: with 2 copies, 0 and 1
            // exist and 2 is one too many. Past the last available skill, Next leaves skill 0.
            u32 o = Skill(), c = Copy(), cursor = r.Below(13), copies = 0;
            if (r.Below(3) && SkillAvailableNext(&cursor, &o, &copies))
                c = r.Below(copies + 1);
            script << "replace " << n << " " << o << " " << c << "\n";
            op.skillAvailableReplace(n, o, c);
            break;
        }
        default:
            if (r.Below(3)) {
                // Moves on by less than 20 s. The run starts 65536 ms before the clock wraps, so a
                // few such steps carry it through 0.
                Time(Now() + r.Below(20000));
                // Keeps one message line in the step, since the comparison expects one model block
                // for each step and not one for each time line.
                script << "end 0\n";
            } else {
                // Takes the agent's records away in the middle of a run. Its bar comes back only
                // with a later set that has the create flag, so messages for an agent without a
                // bar are tried as well.
                script << "gone " << a << "\n";
                op.removeAgentRecords(a);
            }
            break;
        }
    }
};

// Runs 800 steps for each seed, then the model once over the whole script, and compares block by
// block. The first difference stops the test, since the tables would differ from there on anyway,
// and the message names the seed, the step and its script line.
TEST(ChCliSkill, AgreesWithTheModelAfterEveryStep) {
    // Its own folder: other runs of this program may be going on.
    const std::string path = (peer::FreshDir("tl_chcli_skill_") / "script.txt").string();
    // Each seed must be nonzero for Rng, and each starts over with its own Scope and Driver.
    for (u32 seed : {0x1234567u, 0x9E3779B9u, 0xC0FFEEu, 0x51u}) {
        Scope s;
        s.SetOwnAgent(kOwn);
        // Keeps refreshes waiting until case 8 of Step() runs them, so other messages come between
        // a gain and its refresh.
        chcliskillkit::Defer() = true;
        Driver d(seed);
        // The model has to know the charge requirement and the own agent before the first message.
        // The requirement is read from the skill table, so the two sides cannot drift apart if the
        // table changes.
        d.script << "req " << kCharged << " " << u32(ConstSkillGet(kCharged)->adrenaline) << "\nown " << kOwn
                 << "\n";
        // 65536 ms before the clock wraps.
        d.Time(0xFFFF0000u);
        Lines steps;    // the script line of each step
        Lines ours;     // events and tables after each step
        for (u32 i = 0; i < 800; ++i) {
            // The text added since this point is the step's part of the script, including a time
            // line if it wrote one.
            const size_t before = d.script.str().size();
            d.Step();
            steps.push_back(d.script.str().substr(before));
            std::string block;
            for (const std::string& e : Scope::TakeEvents())
                block += e + "\n";
            // The closing "--" marks the end of a step, as in the model's output.
            ours.push_back(block + Dump() + "--\n");
        }
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the model opens it.
        std::ofstream(path) << d.script.str();
        const std::string model = chartest::Run(chartest::Python("char_skill_model.py") + " '" + path + "'");
        ASSERT_FALSE(model.empty()) << "model failed, seed " << seed;
        std::istringstream in(model);
        std::string line;
        // The same stream is read on through the loop, each round up to the next "--". If the
        // model stops early, the block holds just the separator and the comparison fails at that
        // step.
        for (size_t i = 0; i < ours.size(); ++i) {
            std::string block;
            while (std::getline(in, line) && line != "--")
                block += line + "\n";
            block += "--\n";
            ASSERT_EQ(ours[i], block) << "seed " << seed << ", step " << i << ": " << steps[i];
        }
    }
    // A failed ASSERT returns before this, which leaves the script of the failing seed on disk to
    // run again by hand.
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Bars

TEST(ChCliSkill, WholeBarCarriesSlotsOverBySkillAndCopy) {
    Scope s;
    // Slots 0 to 2 become (5, 0), (9, 0) and (12, 1). The next four messages give them a recharge,
    // a charge, a flag and an activation to carry over or lose.
    Bar(7, {5, 9, 12}, {0, 0, 1}, 1);
    s.Op().skillRechargeStart(7, 9, 0, 4);
    s.Op().skillChargeSet(7, 12, 1, 20);
    s.Op().skillBarSetSlotFlag(7, 1, 1);
    s.Op().skillActivationBegin(7, 5, 0);
    const u32 end = Now() + 4000;

    // Without the create flag: (9, 0) and (12, 1) keep their state in new
    // places; (12, 0) is new and starts clear; flags and activation reset.
    Bar(7, {12, 12, 9}, {0, 1, 0}, 0);
    EXPECT_EQ(Slot(7, 0).charge, 0u);
    EXPECT_EQ(Slot(7, 1).charge, 20u);
    EXPECT_EQ(Slot(7, 1).shownCharge, 20u);
    EXPECT_EQ(Slot(7, 2).rechargeEnd, end);
    // Three skills were sent, so the slots after them are empty.
    EXPECT_EQ(Slot(7, 3).skill, 0u);
    EXPECT_EQ(SkillBarFind(7)->slotFlags, 0u);
    EXPECT_EQ(SkillBarFind(7)->activeSlot, SKILL_SLOT_NONE);

    // With it, everything starts clear.
    Bar(7, {12, 12, 9}, {0, 1, 0}, 1);
    EXPECT_EQ(Slot(7, 1).charge, 0u);
    EXPECT_EQ(Slot(7, 2).rechargeEnd, 0u);
    // The second and third bars replaced the first one in place; the agent still has one entry.
    EXPECT_EQ(T().bars.Count(), 1u);

    // An unknown agent without the create flag gets nothing.
    Bar(8, {5}, {0}, 0);
    EXPECT_EQ(SkillBarFind(8), nullptr);
    EXPECT_EQ(T().bars.Count(), 1u);
}

// A stored end of 0 stands for no recharge, so a computed end of 0 or 0xFFFFFFFF is moved on to 1.
// A query gives the time left, but at least 1 until the server's end message arrives.
TEST(ChCliSkill, RechargeEndsAvoidZeroAndAllOnesAndQueriesFollowTheClock) {
    Scope s;
    Bar(1, {5, 9, 12}, {0, 0, 0}, 1);
    struct Case {
        u32 now;
        u32 seconds;
        u32 end;
    };
    // The last two are the plain cases: 1000 + 2 * 1000 = 3000, and 0 seconds store 0 rather than
    // the current time.
    const Case cases[] = {
        {0u - 3000u, 3, 1},           // lands on 0
        {0xFFFFFFFFu - 2000u, 2, 1},  // lands on 0xFFFFFFFF, then 0
        {1000, 2, 3000},
        {1000, 0, 0},
    };
    for (const Case& c : cases) {
        Now() = c.now;
        s.Op().skillRechargeStart(1, 5, 0, c.seconds);
        EXPECT_EQ(Slot(1, 0).rechargeEnd, c.end) << c.now << " + " << c.seconds << " s";
    }
    // Resumed: the remaining seconds round to milliseconds.
    Now() = 0u - 1500u;
    // 1.5 s is 1500 ms, which from here lands on 0 and is moved to 1, just as for a started
    // recharge.
    s.Op().skillRechargeResume(1, 9, 0, 10, std::bit_cast<u32>(1.5f));
    EXPECT_EQ(Slot(1, 1).rechargeEnd, 1u);

    // The recharge below ends at 10000 + 2000 = 12000, and the later readings are taken just
    // before, at and long after that time.
    Now() = 10000;
    s.Op().skillRechargeStart(1, 5, 0, 2);
    s.Op().skillRechargeDisable(1, 12, 0);
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 0), 2000u);
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 2), SKILL_REMAINING_INDEFINITE);
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 3), 0u);
    EXPECT_EQ(SkillBarGetRechargeRemaining(9, 0), 0u) << "no bar";
    Now() = 11999;
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 0), 1u);
    Now() = 12000;
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 0), 1u) << "passed, but the server has not ended it";
    Now() = 40000;
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 0), 1u);
    s.Op().skillRechargeEnd(1, 5, 0);
    EXPECT_EQ(SkillBarGetRechargeRemaining(1, 0), 0u);
}

TEST(ChCliSkill, ResumeClampsWhatTheRoundingCannotTake) {
    Scope s;
    Bar(1, {5}, {0}, 1);
    struct Case {
        float remaining;
        u32 end;
    };
    // The clock stands at 50000. NaN and negative values count as 0 ms and end now, whereas an
    // exact 0.0 clears the recharge. Large values stop at 4194303 ms, and 0.25 s adds 250.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 50000},
        {-3.0f, 50000},
        {-INFINITY, 50000},
        {1e9f, 50000 + 4194303},
        {INFINITY, 50000 + 4194303},
        {0.25f, 50250},
        {0.0f, 0},
    };
    for (const Case& c : cases) {
        s.Op().skillRechargeResume(1, 5, 0, 7, std::bit_cast<u32>(c.remaining));
        EXPECT_EQ(Slot(1, 0).rechargeEnd, c.end) << c.remaining;
    }
    // The last case sent 0.0, and the total of 7 seconds goes out as the bits of 7.0f, 40e00000.
    const Lines last = {"ev 1000005d 1 5 0 00000000 40e00000"};
    EXPECT_EQ(Lines(Events().end() - 1, Events().end()), last) << "remaining as sent, total as a float";
}

TEST(ChCliSkill, ChargesGainUseAndShowOneDeferredStepLater) {
    Scope s;
    chcliskillkit::Defer() = true;
    // The charged skill sits in slot 0 as copy 0 and in slot 2 as copy 1. The recharge started
    // next covers slot 2 alone, so the gains should reach slot 0 only.
    Bar(3, {kCharged, 9, kCharged, 12, 5}, {0, 0, 1, 0, 0}, 1);
    s.Op().skillRechargeStart(3, kCharged, 1, 5);
    Scope::TakeEvents();
    // Two gains of 3 would make 6; the requirement of 5 caps them.
    s.Op().skillChargeGain(3, 3);
    s.Op().skillChargeGain(3, 3);
    EXPECT_EQ(Slot(3, 0).charge, 5u) << "capped at the requirement";
    EXPECT_EQ(Slot(3, 2).charge, 0u) << "recharging";
    EXPECT_EQ(Slot(3, 1).charge, 0u) << "no requirement";
    EXPECT_EQ(SkillBarGetShownCharge(3, 0), 0u);
    // Each gain queued a refresh of its own: two run and a third call finds nothing. Until they
    // run the shown charge stays at its old value.
    ASSERT_TRUE(Scope::RunDeferred());
    ASSERT_TRUE(Scope::RunDeferred());
    EXPECT_FALSE(Scope::RunDeferred());
    EXPECT_EQ(SkillBarGetShownCharge(3, 0), 5u);
    const Lines gained = {"ev 10000058 3 41c80000", "ev 10000058 3 41c80000", "ev 10000059 3", "ev 10000059 3"};
    EXPECT_EQ(Scope::TakeEvents(), gained);

    // A use zeroes the used slot and takes 25 from the others, down to 0
    // below 26.
    s.Op().skillChargeSet(3, 9, 0, 30);
    s.Op().skillChargeSet(3, 12, 0, 20);
    s.Op().skillChargeSet(3, 5, 0, 26);
    s.Op().skillChargeUse(3, kCharged, 0);
    // Charge and shown charge for each slot: 30 - 25 = 5 in slot 1, 20 goes to 0 in slot 3, and 26
    // - 25 = 1 in slot 4. The rows not written are 0. The shown charge follows a use at once,
    // without a deferred step.
    const u32 expected[8][2] = {{0, 0}, {5, 5}, {0, 0}, {0, 0}, {1, 1}};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(Slot(3, i).charge, expected[i][0]) << i;
        EXPECT_EQ(Slot(3, i).shownCharge, expected[i][1]) << i;
    }
    // A refresh still queued after the map is left finds no bar.
    s.Op().skillChargeGain(3, 1);
    // Drops the bars while the refresh is still queued, so the deferred call has to look its bar
    // up again instead of keeping a pointer.
    ChCliContextReset();
    EXPECT_TRUE(Scope::RunDeferred());
    EXPECT_EQ(T().bars.Count(), 0u);
}

TEST(ChCliSkill, PendingUsesCountAndActivationsFollowTheSlot) {
    Scope s;
    s.SetOwnAgent(4);
    Bar(4, {5, 9}, {0, 0}, 1);
    Bar(6, {5, 9}, {0, 0}, 1);
    Scope::TakeEvents();
    s.Op().skillPendingAdd(4, 9, 0);  // the own agent counted its use when sending
    EXPECT_EQ(SkillBarIsSlotPending(4, 1), 0u);
    // Calls the counting function directly, not through the message handler used above for the own
    // agent.
    SkillPendingAdd(6, 9, 0);
    SkillPendingAdd(6, 9, 0);
    EXPECT_EQ(SkillBarIsSlotPending(6, 1), 1u);
    s.Op().skillPendingRemove(6, 9, 0);
    EXPECT_EQ(SkillBarIsSlotPending(6, 1), 1u);
    s.Op().skillPendingRemove(6, 9, 0);
    EXPECT_EQ(SkillBarIsSlotPending(6, 1), 0u);
    // The count is already 0, so this one is logged and sends no event. Events come only when the
    // count leaves 0 or returns to it, which is why five calls give two.
    s.Op().skillPendingRemove(6, 9, 0);
    const Lines pending = {"ev 1000005b 6 9 0 1", "ev 1000005b 6 9 0 0"};
    EXPECT_EQ(Scope::TakeEvents(), pending);
    EXPECT_EQ(Logs(), Lines{"2 Pending skill 9 copy 0 not found"});

    // Beginning the slot that is already active says nothing new. Beginning 9 while 5 is active
    // first sends the end of 5, and the second end finds nothing to close.
    s.Op().skillActivationBegin(6, 5, 0);
    s.Op().skillActivationBegin(6, 5, 0);
    s.Op().skillActivationBegin(6, 9, 0);
    EXPECT_EQ(SkillBarIsActiveSlot(6, 1), 1u);
    s.Op().skillActivationEnd(6);
    s.Op().skillActivationEnd(6);
    const Lines activations = {"ev 1000005c 6 5 0 1", "ev 1000005c 6 5 0 0", "ev 1000005c 6 9 0 1",
                               "ev 1000005c 6 9 0 0"};
    EXPECT_EQ(Scope::TakeEvents(), activations);
}

// ---------------------------------------------------------------------------
// Available skills

TEST(ChCliSkill, AvailableSkillsCountCopiesAndReplaceOnTheOwnBar) {
    Scope s;
    s.SetOwnAgent(2);
    s.Op().skillAvailableAdd(40, 3);
    s.Op().skillAvailableSetCount(41, 1);
    s.Op().skillAvailableSetCount(42, 2);
    // Setting the count to 0 makes the skill unavailable, so the listing below skips it.
    s.Op().skillAvailableSetCount(42, 0);
    EXPECT_EQ(SkillAvailableCopies(40), 3u);
    EXPECT_EQ(SkillAvailableCopies(41), 1u);
    EXPECT_EQ(SkillAvailableCopies(42), 0u);
    u32 cursor = 0, skill = 0, copies = 0;
    Lines listed;
    while (SkillAvailableNext(&cursor, &skill, &copies))
        listed.push_back(std::to_string(skill) + "x" + std::to_string(copies));
    EXPECT_EQ(listed, (Lines{"40x3", "41x1"}));
    // Next clears the skill when it reaches the end of the list.
    EXPECT_EQ(skill, 0u);

    // Copy 1 of 40's three gives way to 43: copy 2 moves down to 1.
    Bar(2, {40, 40, 40, 41}, {0, 1, 2, 0}, 1);
    s.Op().skillChargeSet(2, 40, 1, 9);
    Scope::TakeEvents();
    s.Op().skillAvailableReplace(43, 40, 1);
    EXPECT_EQ(SkillAvailableCopies(40), 2u);
    EXPECT_EQ(SkillAvailableCopies(43), 1u);
    // Slot 1 held copy 1 and now has 43 as copy 0 without the charge of 9. Slot 2 moves from copy
    // 2 to 1, so the two remaining copies of 40 are again numbered 0 and 1. Slot 0 lies below the
    // replaced copy and keeps its number.
    const u32 bar[4][3] = {{40, 0, 0}, {43, 0, 0}, {40, 1, 0}, {41, 0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(2, i).skill, bar[i][0]) << i;
        EXPECT_EQ(Slot(2, i).copy, bar[i][1]) << i;
        EXPECT_EQ(Slot(2, i).charge, bar[i][2]) << i;
    }
    const Lines replaced = {"ev 10000051 43 0 4294967295", "ev 10000060 40 1", "ev 1000005e 2", "ev 10000054 43"};
    EXPECT_EQ(Scope::TakeEvents(), replaced);

    s.Op().skillAvailableAdd(44, 3);
    Scope::TakeEvents();
    s.Op().skillAvailableRemove(44);
    // One event for each copy, from the highest down to 0.
    const Lines removed = {"ev 10000060 44 2", "ev 10000060 44 1", "ev 10000060 44 0"};
    EXPECT_EQ(Scope::TakeEvents(), removed);
    EXPECT_EQ(SkillAvailableCopies(44), 0u);
}

// Messages breaking the limits the server keeps leave every table as it was.
TEST(ChCliSkill, MessagesBeyondTheLimitsAreLoggedAndDropped) {
    Scope s;
    s.SetOwnAgent(2);
    Bar(2, {5, 9}, {0, 0}, 1);
    // Skill 5 has copies 0 and 1 and skill 12 is counted once. The replacing cases below rely on
    // this: copy 2 of 5 does not exist, 13 is not available and 12 already is.
    s.Op().skillAvailableAdd(5, 2);
    s.Op().skillAvailableAdd(12, 1);
    s.Op().skillChargeSet(2, 5, 0, 30);
    u32 words[128] = {};
    words[106] = 1u << 18;  // skill 3410
    // The second entry is a good skill, so the test also shows that a message is refused whole and
    // not just its bad slot.
    const u32 over[2] = {3410, 5};
    const u32 zero[2] = {};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"bar naming skill 3410", [&] { s.Op().skillBarSet(2, 2, over, zero, 0); }},
        {"new bar naming skill 3410", [&] { s.Op().skillBarSet(3, 2, over, zero, 1); }},
        {"slot 8", [&] { s.Op().skillBarSetSlot(2, 8, 5, 0); }},
        {"slot skill 3410", [&] { s.Op().skillBarSetSlot(2, 0, 3410, 0); }},
        {"flag of slot 8", [&] { s.Op().skillBarSetSlotFlag(2, 8, 1); }},
        {"charge of skill 0", [&] { s.Op().skillChargeSet(2, 0, 0, 3); }},
        {"use of skill 0", [&] { s.Op().skillChargeUse(2, 0, 0); }},
        {"use of skill 65535", [&] { s.Op().skillChargeUse(2, 65535, 0); }},
        {"recharge of skill 3410", [&] { s.Op().skillRechargeStart(2, 3410, 0, 5); }},
        {"available with 0 copies", [&] { s.Op().skillAvailableAdd(9, 0); }},
        {"available skill 3410", [&] { s.Op().skillAvailableAdd(3410, 1); }},
        {"65536 copies", [&] { s.Op().skillAvailableSetCount(5, 0x10000); }},
        {"available bits past the table", [&] { s.Op().skillAvailableAssign(107, words); }},
        {"replacing by itself", [&] { s.Op().skillAvailableReplace(5, 5, 0); }},
        {"replacing a copy not there", [&] { s.Op().skillAvailableReplace(9, 5, 2); }},
        {"replacing a negative copy", [&] { s.Op().skillAvailableReplace(9, 5, 0x80000000u); }},
        {"replacing a skill not available", [&] { s.Op().skillAvailableReplace(9, 13, 0); }},
        {"replacing by a counted skill", [&] { s.Op().skillAvailableReplace(12, 5, 0); }},
        {"replacing skill 3410", [&] { s.Op().skillAvailableReplace(3410, 5, 0); }},
    };
    // The cases run one after the other on the same tables, so each depends on the earlier ones
    // having changed nothing. Exactly one log line is expected for each.
    for (const auto& [what, send] : cases) {
        Scope::TakeEvents();
        Logs().clear();
        const std::string before = Dump();
        send();
        EXPECT_EQ(Dump(), before) << what;
        EXPECT_TRUE(Events().empty()) << what;
        EXPECT_EQ(Logs().size(), 1u) << what;
    }
}

// ---------------------------------------------------------------------------
// Preloads and the interface's mistakes

TEST(ChCliSkill, BarsPreloadTheSkillEffectsInExplorableMapsOnly) {
    Scope s;
    // Returns the recorded preload calls and then empties the whole record, so each check sees
    // only what came after the one before.
    auto preloads = [] {
        Lines p;
        for (const std::string& c : chclikit::Calls())
            if (c.rfind("preload", 0) == 0)
                p.push_back(c);
        chclikit::Calls().clear();
        return p;
    };
    // Builds the line expected for an effect's file: the units of its name as decimal numbers,
    // each followed by a dot.
    auto name = [](u32 effect) {
        char16_t n[FILE_NAME_CHARS];
        FileIdToName(ConstEffectGet(effect)->file, n);
        std::string s = "preload ";
        for (const char16_t* c = n; *c; ++c)
            s += std::to_string(u32(*c)) + ".";
        return s;
    };
    Bar(1, {kCharged, 5}, {0, 0}, 1);
    s.Op().skillBarSetSlot(1, 2, kCharged, 1);
    // Up to here the instance type has not been set to 1, and neither a whole bar nor a single
    // slot may preload.
    EXPECT_TRUE(preloads().empty());
    chclikit::InstanceType() = 1;
    Bar(1, {kCharged, 5}, {0, 0}, 0);
    EXPECT_EQ(preloads(), (Lines{name(3), name(7)}));
    // A single slot with the charged skill gives the same two lines as the bar before, so both
    // effects belong to that skill and skill 5 adds none. A repeated skill is preloaded again.
    s.Op().skillBarSetSlot(1, 2, kCharged, 1);
    EXPECT_EQ(preloads(), (Lines{name(3), name(7)}));
}

TEST(ChCliSkill, SlotsBeyondTheBarFromTheInterfaceAreFatal) {
    // This style runs the test program anew for each death test instead of continuing in a plain
    // fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scope s;
    Bar(1, {5}, {0}, 1);
    u32 skill = 0, copy = 0;
    // The same slot 8 in a server message is merely logged and dropped; from a local caller it
    // ends the program. The text must appear in the error output.
    EXPECT_DEATH(SkillBarGetSlotSkill(1, 8, &skill, &copy), "ChCliSkill");
    EXPECT_DEATH(SkillBarRequestMove(1, 0, 8), "ChCliSkill");
}

}  // namespace ChCliSkillTest
