// The character client's readers for the interface: the skill-target test
// against a truth table written from the rules (tools/game/char_target.py),
// the skill-bar readers' null-agent rule, the agent values, the skill
// search and the small readers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliQuery.h"
#include "Text/CharData.h"
#include "tests/Client/Char/ChCliKit.h"
#include "tests/Client/Char/CharTestUtil.h"

namespace ChCliQueryTest {

using chclikit::Scope;

constexpr AgentId kOwn = 5;      // player 3
constexpr AgentId kPlayer = 6;   // player 4
constexpr AgentId kNpc = 7;      // NPC 2
constexpr u32 kNpcNumber = 2;

// What the seam answers for the agent under test.
struct World {
    // Code 4 counts as non-hostile, so a test that wants an enemy has to set 3 itself.
    u32 allegiance = 4;
    u32 party = 0;
    AgentId x = 0;
};
// The seam holds plain function pointers that cannot capture a fixture, so its answers come from
// this one shared object. TargetScope resets it for each test.
World& W() {
    static World w;
    return w;
}

// The own party holds x when asked about x itself: a player by number, an
// NPC by agent.
u32 InOwnParty(u32 isPlayer, u32 value) {
    const World& w = W();
    if (!w.party)
        return 0;
    // A player is asked about by number, so both the number and the agent under test must agree: 3
    // goes with kOwn, 4 with kPlayer.
    if (isPlayer)
        return (w.x == kOwn && value == 3) || (w.x == kPlayer && value == 4);
    return w.x == kNpc && value == kNpc;
}

// A scope with three possible targets: the own character, another player and an NPC. It replaces
// three answers of the recording seam, so a test decides allegiance and party directly instead of
// building them up from messages.
class TargetScope : public Scope {
public:
    TargetScope() {
        W() = {};
        // Starts from the recorder so that the operations not replaced here still have a function
        // behind them.
        seam_ = chclikit::Recorder();
        seam_.computeAllegiance = [](AgentId) -> u32 { return W().allegiance; };
        seam_.inOwnParty = InOwnParty;
        seam_.broadcast = [](u32, uintptr_t) {};
        // Installed before the characters are made, so making them already runs against these
        // answers. The table is a member because its address is handed over.
        ChCliSeamInstall(&seam_);
        ChCliNpcGrow(kNpcNumber);
        chclikit::PlayerNumber() = 3;
        // The player entries must name their agents: the own agent is found through the own player
        // number and entry 3.
        ChCliPlayerGrow(3)->agent = kOwn;
        ChCliPlayerGrow(4)->agent = kPlayer;
        own = MakeControlled(kOwn);
        player = Make(kPlayer, CH_CLI_ID_PLAYER + 4);
        npc = Make(kNpc, CH_CLI_ID_NPC + kNpcNumber);
    }
    ChCliAgent* own = nullptr;
    ChCliAgent* player = nullptr;
    ChCliAgent* npc = nullptr;

private:
    ChCliSeamOps seam_{};
};

// Reads one combination of inputs per row, puts the world into that state, and compares the answer
// with the expected column.
TEST(ChCliQuery, CanTargetAgreesWithTheTruthTable) {
    TargetScope s;
    ASSERT_TRUE(s.own && s.player && s.npc);
    const std::string table = chartest::Run(chartest::Python("char_target.py"));
    ASSERT_FALSE(table.empty());
    std::istringstream in(table);
    u32 t, allegiance, dead, self, isPlayer, party, pet, bit2, flags, expected;
    u32 rows = 0;
    u32 wrong = 0;
    u32 petOwner = 0;  // the agent whose pet is set, 0 for none
    while (in >> t >> allegiance >> dead >> self >> isPlayer >> party >> pet >> bit2 >> flags >> expected) {
        ++rows;
        // self takes precedence over isPlayer in choosing the target, so a row about the own
        // character never tests kPlayer.
        ChCliAgent* x = self ? s.own : isPlayer ? s.player : s.npc;
        W().allegiance = allegiance;
        W().party = party;
        W().x = x->agent;
        // The dead and bit2 columns go into the state flags separately, so that either can be set
        // without the other.
        x->stateFlags = (dead ? u32(CH_STATE_DISABLED) : 0u) | (bit2 ? 4u : 0u);
        // The flags live in the player or NPC table and not on the agent, so they are written to
        // the entry that the target's id leads to.
        if (isPlayer)
            ChCliPlayerGrow(x->characterId - CH_CLI_ID_PLAYER)->character.flags = flags;
        else
            ChCliNpcGrow(kNpcNumber)->character.flags = flags;
        // The pet of the row before has to go first, or it would still count in a row that expects
        // none or a different owner.
        if (petOwner)
            PetRemove(petOwner);
        petOwner = pet == 1 ? kOwn : pet == 2 ? kPlayer : 0;
        if (petOwner)
            PetAdd(petOwner, x->agent, u"pet", 0, 0, 0);
        const u32 got = ChCliCanTarget(t, x->agent);
        // The count goes up for each mismatch, but only the first ten are printed, so a broken
        // rule does not flood the output.
        if (got != expected && ++wrong <= 10) {
            ADD_FAILURE() << "type " << t << " allegiance " << allegiance << " dead " << dead << " self " << self
                          << " player " << isPlayer << " party " << party << " pet " << pet << " bit2 " << bit2
                          << " flags " << flags << ": got " << got;
        }
        // Without this a row about the own character would leave it disabled for the following
        // rows about other targets.
        x->stateFlags = 0;
    }
    EXPECT_EQ(wrong, 0u);
    // The product is 24624 rows. A table cut short would have no wrong answers either, so the
    // count is checked as well.
    EXPECT_EQ(rows, 19u * 3 * 2 * 3 * 2 * 3 * 2 * 6);
}

TEST(ChCliQuery, CanTargetNeedsCharactersOnBothSides) {
    TargetScope s;
    // Type 1 on a living enemy: yes; type 3 on the same enemy: no.
    W().allegiance = 3;
    EXPECT_EQ(ChCliCanTarget(1, kNpc), 1u);
    EXPECT_EQ(ChCliCanTarget(3, kNpc), 0u);
    EXPECT_EQ(ChCliCanTarget(1, 99), 0u) << "no such agent";
    // Without an own agent in the world nothing is a target.
    ChCliPlayerGrow(3)->agent = 98;
    // The own player now points to agent 98, for which no character was made; below, agent 0
    // stands for no agent. Neither is fatal for the own side.
    EXPECT_EQ(ChCliCanTarget(1, kNpc), 0u);
    ChCliPlayerGrow(3)->agent = 0;
    EXPECT_EQ(ChCliCanTarget(1, kNpc), 0u);
}

// A type outside the accepted set or a target of 0 stops the program with a message naming the
// function. An unknown but non-zero target merely gives 0.
TEST(ChCliQuery, CanTargetOutOfItsTypesIsFatal) {
    TargetScope s;
    EXPECT_DEATH(ChCliCanTarget(17, kNpc), "ChCliCanTarget");
    EXPECT_DEATH(ChCliCanTarget(20, kNpc), "ChCliCanTarget");
    EXPECT_DEATH(ChCliCanTarget(1, 0), "ChCliCanTarget");
}

TEST(ChCliQuery, NonHostileAllegiances) {
    // Codes 3 and 7 count as hostile here, and so does 0, the answer for an agent without a
    // character.
    const u32 expected[8] = {0, 1, 1, 0, 1, 1, 1, 0};
    for (u32 code = 0; code < 8; ++code)
        EXPECT_EQ(ChCliIsNonHostileAllegiance(code), expected[code]) << code;
}

TEST(ChCliQuery, SkillbarReadersTakeAgentZeroOnlyWithThePresentationFlag) {
    Scope s;
    u32 skill = 0, copy = 0;
    // No presentation flag is set yet, so agent 0 is a caller's error and ends the program.
    EXPECT_DEATH(ChCliGetSkillbarSkill(0, 0, &skill, &copy), "ChCliSkillbar");
    EXPECT_DEATH(ChCliGetSkillbarRechargeRemaining(0, 0), "ChCliSkillbar");
    const u32 skills[2] = {5, 9};
    const u32 copies[2] = {0, 1};
    SkillBarSet(11, 2, skills, copies, 1);
    // For a real agent the reader must agree with the skill bar's own function, both in the result
    // and in the two values written.
    EXPECT_EQ(ChCliGetSkillbarSkill(11, 1, &skill, &copy), SkillBarGetSlotSkill(11, 1, &skill, &copy));
    EXPECT_EQ(skill, 9u);
    EXPECT_EQ(copy, 1u);
    // The value 2 sets bit 1 of the flags. Agent 0 then reads as an empty bar: each reader answers
    // 0 instead of stopping.
    s.Ctx()->presentationFlags = 2;
    EXPECT_EQ(ChCliGetSkillbarSkill(0, 0, &skill, &copy), 0u);
    EXPECT_EQ(ChCliIsSkillbarSlotPending(0, 0), 0u);
    EXPECT_EQ(ChCliIsSkillbarActiveSlot(0, 0), 0u);
    EXPECT_EQ(ChCliGetSkillbarShownCharge(0, 0), 0u);
    EXPECT_EQ(ChCliIsSkillbarSlotFlagSet(0, 0), 0u);
}

TEST(ChCliQuery, AgentValuesNeedAnEntry) {
    Scope s;
    // Growing to agent 9 leaves 10 as the first number without an entry, which the fatal case
    // below uses.
    ChCliAgentEntry* e = ChCliAgentEntryGrow(9);
    e->value0 = 7;
    e->values14[4] = 8;
    e->values15[0] = 9;
    s.Ctx()->agentEventIndex = 12;
    EXPECT_EQ(ChCliGetAgentValue0(9), 7u);
    EXPECT_EQ(ChCliGetAgentValue14(9, 4), 8u);
    EXPECT_EQ(ChCliGetAgentValue15(9, 0), 9u);
    EXPECT_EQ(ChCliGetAgentEventIndex(), 12u);
    EXPECT_DEATH(ChCliGetAgentValue0(10), "ChCliAgentValue");
    // Index 4 was read above and 5 is fatal, so five values are the whole range.
    EXPECT_DEATH(ChCliGetAgentValue14(9, 5), "ChCliAgentValue");
    EXPECT_DEATH(ChCliGetAgentValue15(9, 5), "ChCliAgentValue");
}

// A skill table where skills 3, 7 and 3409 carry keys (1, 2), 7 without
// selector 1.
const ConstSkillRecord* KeyedSkill(u32 skill) {
    // One static record serves every call, so a returned pointer shows the new skill after the
    // next call. The search may use it only until it asks again.
    static ConstSkillRecord r;
    r = {};
    r.id = skill;
    r.availability = 1;
    if (skill == 3 || skill == 7 || skill == 3409) {
        r.targetFlags = 1;
        r.useFlags = 2;
    }
    // Availability 2 in place of 1 is what keeps skill 7 out of the results, although its keys
    // match.
    if (skill == 7)
        r.availability = 2;
    // Use flags 3 contain the bit of 2. Skill 5 is still not found under (1, 2), which shows that
    // the keys are compared whole and not bit by bit.
    if (skill == 5) {
        r.targetFlags = 1;
        r.useFlags = 3;
    }
    return &r;
}

TEST(ChCliQuery, FindSkillWalksTheTableFromTheCursor) {
    u32 cursor = 0, skill = 0;
    std::vector<u32> found;
    while (ChCliFindSkillWith(1, 2, &cursor, &skill, KeyedSkill))
        found.push_back(skill);
    EXPECT_EQ(found, (std::vector<u32>{3, 3409}));
    // The cursor holds the last skill found, and the next call goes on after it. Resetting it to 0
    // starts a new search.
    EXPECT_EQ(cursor, 3409u);
    EXPECT_EQ(ChCliFindSkillWith(1, 2, &cursor, &skill, KeyedSkill), 0u) << "stays at the end";
    cursor = 0;
    EXPECT_EQ(ChCliFindSkillWith(1, 3, &cursor, &skill, KeyedSkill), 1u);
    EXPECT_EQ(skill, 5u);
}

TEST(ChCliQuery, CompareProgress13) {
    Scope s;
    struct Case {
        u32 one, three, expected;
    };
    // Entry 1 is compared with entry 3: equal gives 4, smaller gives 1, larger gives 0.
    for (const Case& k : {Case{5, 5, 4}, Case{5, 6, 1}, Case{6, 5, 0}, Case{0, 0, 4}}) {
        s.Ctx()->progress[1].notified = k.one;
        s.Ctx()->progress[3].notified = k.three;
        s.Ctx()->progress[2].notified = 100;  // not looked at
        EXPECT_EQ(ChCliCompareProgress13(), k.expected) << k.one << " " << k.three;
    }
}

TEST(ChCliQuery, ControlledCharacterReaders) {
    Scope s;
    // Filled with 9 so that the zeros show the reader writes both parts even with no controlled
    // character.
    float facing[2] = {9, 9};
    ChCliGetControlledFacing(facing);
    EXPECT_EQ(facing[0], 0.0f);
    EXPECT_EQ(facing[1], 0.0f);
    EXPECT_EQ(ChCliControlledActedRecently(), 0u);
    EXPECT_EQ(ChCliControlledFlag0(), 0u);

    ChCliAgent* a = s.MakeControlled(5);
    ASSERT_NE(a, nullptr);
    const float north[2] = {0, 1};
    ChCliAgentSetFacing(a, north);
    ChCliGetControlledFacing(facing);
    EXPECT_EQ(facing[1], 1.0f);
    EXPECT_EQ(ChCliControlledActedRecently(), 0u) << "no action yet";
    // Stopping counts as an action and starts the clock. The window is 2500 long and open at its
    // end: 2499 still counts, 2500 does not.
    ChCliAgentStop(a);
    EXPECT_EQ(ChCliControlledActedRecently(), 1u);
    s.Advance(2499);
    EXPECT_EQ(ChCliControlledActedRecently(), 1u);
    s.Advance(1);
    EXPECT_EQ(ChCliControlledActedRecently(), 0u);
    a->agentFlags |= CH_AGENT_HALTED;
    EXPECT_EQ(ChCliControlledFlag0(), 1u);
}

TEST(ChCliQuery, ScaleValuesAndTheLevelCurve) {
    struct Scale {
        u32 index, value;
    };
    // The table ends at index 20 with 1000. Larger indices, up to the highest u32, get that last
    // value too.
    for (const Scale& k : {Scale{0, 50}, Scale{6, 125}, Scale{19, 900}, Scale{20, 1000}, Scale{25, 1000},
                           Scale{0xFFFFFFFF, 1000}})
        EXPECT_EQ(ChCliScaleValue(k.index), k.value) << k.index;

    // The curve as written: (300 n + 1700) n up to level 21, then linear.
    auto xp = [](u64 n) -> u64 { return n <= 21 ? (300 * n + 1700) * n : 15000 * n - 147400; };
    // The values 1999 and 2000 lie on either side of xp(1) = 2000, and 182599 and 182600 on either
    // side of xp(22) = 15000 * 22 - 147400.
    for (u32 e : {0u, 1999u, 2000u, 2001u, 5199u, 5200u, 168699u, 168700u, 182599u, 182600u, 182601u,
                  1000000u, 0xFFFFFFFFu}) {
        u64 level = 0;
        // Finds the level by plain counting: the highest n with xp(n) <= e. For 0xFFFFFFFF that is
        // 286340, and the next threshold is 4294967600, which no longer fits 32 bits; hence the
        // u64 results.
        while (xp(level + 1) <= e)
            ++level;
        u64 start = 0, next = 0;
        EXPECT_EQ(ChCliGetLevelRange(e, &start, &next), xp(level + 1)) << e;
        EXPECT_EQ(start, xp(level)) << e;
        EXPECT_EQ(next, xp(level + 1)) << e;
    }
}

TEST(ChCliQuery, CharacterDataFields) {
    // Field 3 is the primary profession, 4 bits from bit 20.
    EXPECT_EQ(ChCliCharDataLookupA(3, 5), 5u << 20);
    // Lookup A packs a value into its place: 0x15 is 10101 in binary, and the low four bits leave
    // 5.
    EXPECT_EQ(ChCliCharDataLookupA(3, 0x15), 5u << 20) << "bits above the width go";
    // Lookup B goes the other way and takes the field out of a packed word, so all ones give the
    // four-bit maximum, 15.
    EXPECT_EQ(ChCliCharDataLookupB(3, 0xFFFFFFFF), 15u);
    EXPECT_EQ(ChCliCharDataLookupB(6, 0x3), 1u);
    EXPECT_DEATH(ChCliCharDataLookupB(8, 0), "ChCliCharData");
}

TEST(ChCliQuery, ForwardersReadTheContextTables) {
    Scope s;
    EXPECT_EQ(ChCliGetHeroDataCount(), 0u);
    HeroDataAdd(4, 10, 1, 2, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    // Hero 6 differs from hero 4 in its eighth argument, 1, and is the one reported as disabled
    // below.
    HeroDataAdd(6, 10, 1, 2, 0, 0, 0, 1, 0, nullptr, nullptr, nullptr);
    HeroActivate(4, 21, 1, 0);
    EXPECT_EQ(ChCliGetHeroDataCount(), 2u);
    // Both heroes have data, but only hero 4 was activated, as agent 21; the two counts must not
    // be mixed up.
    EXPECT_EQ(ChCliGetHeroAgentCount(), 1u);
    EXPECT_EQ(ChCliFindHeroByAgent(21)->hero, 4u);
    EXPECT_EQ(ChCliHeroIsDisabled(6), 1u);
    // Agent 21 has no profession entry yet. The readers answer with the none value or 0 instead of
    // stopping.
    EXPECT_EQ(ChCliGetPrimaryProfession(21), CH_CLI_PROFESSION_NONE);
    EXPECT_EQ(ChCliGetSecondaryProfession(21), CH_CLI_PROFESSION_NONE);
    EXPECT_EQ(ChCliGetProfessionValue3(21), 0u);
    OnProfession(21, 3, 4, 0);
    // Arrives after the professions and changes the third value alone; 3 and 4 are still read back
    // below.
    OnProfessionSecondaryBits(21, 0x30);
    EXPECT_EQ(ChCliGetPrimaryProfession(21), 3u);
    EXPECT_EQ(ChCliGetSecondaryProfession(21), 4u);
    EXPECT_EQ(ChCliGetProfessionValue3(21), 0x30u);
    PetInfo pet{};
    EXPECT_EQ(ChCliGetPet(21, &pet), 0u);
    PetAdd(21, 22, u"x", 0, 0, 1);
    EXPECT_EQ(ChCliGetPet(21, &pet), 1u);
    EXPECT_EQ(pet.pet, 22u);
}

}  // namespace ChCliQueryTest
