// Heroes and pets: the pool and the active heroes, the pets by owner, the
// commands the server reports to both, the hero's look taken from the own
// character, and what a broken server may send.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Base/rtl/Str.h"
#include "tests/Client/Char/ChCliFeatureKit.h"

namespace ChCliHeroTest {

using chclifeaturekit::Lines;
using chclifeaturekit::Scope;

// Each value is distinct, so a swapped index or a mix-up of look and colour shows in the checks:
// appearance[4] must be 15 and colours[0] must be 21.
const u32 kLook[5] = {11, 12, 13, 14, 15};
const u32 kColours[5] = {21, 22, 23, 24, 25};

// Adds a hero with appearance mode 0 and no name. The 200 is the word that comes back as value2,
// the last number in payloads such as {3 0 20 0 200}.
void AddHero(const Scope& s, u32 hero, u32 level = 20) {
    s.Op().heroDataAdd(hero, level, 1, 2, 100, 200, 7, 0, 0, kLook, kColours, nullptr);
}

// Narrows each character to one byte, which is enough for the ASCII names used here. Null and an
// empty name both give "", so a test that must tell them apart has to look at the pointer itself.
std::string Name(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// Adds heroes in the order 9, 3, 5 and expects the walk to give 3 5 9, then does the same for the
// active heroes, whose order is by agent and not by hero.
TEST(ChCliHero, PoolAndActiveHeroesStaySortedAndDuplicatesChangeNothing) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    AddHero(s, 9);
    AddHero(s, 3, 15);
    // 116: the long form keeps its look and a name cut to 19 characters.
    op.heroDataAdd(5, 10, 3, 0, 1, 2, 1, 1, 4, kLook, kColours, u"abcdefghijklmnopqrstuvwxyz");
    // Hero 3 is in the pool with level 15 already. The repeat brings level 30, and the level check
    // below shows that the first entry wins.
    AddHero(s, 3, 30);
    u32 cursor = 0;
    std::string pool;
    while (const HeroData* d = HeroDataNext(&cursor))
        pool += std::to_string(d->hero) + " ";
    EXPECT_EQ(pool, "3 5 9 ");
    const HeroData* five = HeroFindData(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(Name(five->name), "abcdefghijklmnopqrs");
    EXPECT_EQ(five->appearance[4], 15u);
    EXPECT_EQ(five->colours[0], 21u);
    EXPECT_EQ(HeroIsDisabled(5), 1u);
    EXPECT_EQ(HeroFindData(9)->appearance[0], 11u) << "the short form passes its zeros; here the caller's";
    EXPECT_EQ(Name(HeroFindData(9)->name), "") << "no name without an appearance mode";
    EXPECT_EQ(HeroFindData(3)->level, 15u);

    // Hero 3 gets the higher agent id and hero 9 the lower, so the expected walk "30:9 40:3" can
    // come neither from the order of activation nor from the order of hero ids.
    op.heroActivate(3, 40, 77, 1);
    op.heroActivate(9, 30, 78, 2);
    // Drains what the setup produced, so the checks below see only what the refused activation
    // causes.
    Scope::TakeEvents();
    Scope::TakeLogs();
    // The same agent again: logged, the pool keeps the old agent id.
    op.heroActivate(5, 40, 79, 0);
    EXPECT_EQ(HeroFindData(5)->agent, 0u);
    EXPECT_EQ(HeroFindData(3)->agent, 40u);
    EXPECT_EQ(Scope::TakeLogs(),
              Lines{"2 HeroActivate (hero 5, agent 40, inventoryId 79, aiMode 0): Hero already activated"});
    EXPECT_EQ(Scope::TakeEvents(), Lines{});
    cursor = 0;
    std::string agents;
    while (const HeroAgent* h = HeroAgentNext(&cursor))
        agents += std::to_string(h->agent) + ":" + std::to_string(h->hero) + " ";
    EXPECT_EQ(agents, "30:9 40:3 ");
    // The agent's name comes from the hero table once it is a hero.
    u32 hero = 0;
    // The recorder in ChCliKit.h answers heroOfAgent from a list of its own, so the default
    // operation is called directly to reach the hero table.
    EXPECT_EQ(ChCliSeamDefaults().heroOfAgent(40, &hero), 1u);
    EXPECT_EQ(hero, 3u);
    EXPECT_EQ(ChCliSeamDefaults().heroOfAgent(41, &hero), 0u);
}

TEST(ChCliHero, DeactivationKeepsThePointAndTargetInItsPayload) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    AddHero(s, 3);
    op.heroActivate(3, 40, 77, 1);
    // The active hero's payload reads hero, agent, inventoryId, aiMode, the three numbers of the
    // point, then the target. A point never set shows as inf inf 0.
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 10000039 {3 0 20 0 200}", "ev 10000038 {3 40 77 1 inf inf 0 0}"}));
    const AgentPos point = {150.5f, -20.0f, 2, nullptr};
    op.commandMoveToPoint(40, &point);
    op.heroPetSetTarget(40, 55);
    op.heroDeactivate(40);
    // Both hero payloads carry the point and the target set just before. The deactivation event
    // still hands its listeners the full record, although the lookup by agent finds nothing
    // afterwards.
    EXPECT_EQ(Scope::TakeEvents(), (Lines{"ev 1000009d 40 150.5 -20 2 0", "ev 1000003f {3 40 77 1 150.5 -20 2 55}",
                                          "ev 1000003b {3 40 77 1 150.5 -20 2 55}"}));
    // Only the active entry goes. The hero stays in the pool with agent 0, which is what lets it
    // be activated again further down.
    EXPECT_EQ(HeroFindData(3)->agent, 0u);
    EXPECT_EQ(HeroFindAgent(40), nullptr);
    // Once gone, every operation by agent finds nothing.
    Scope::TakeLogs();
    op.heroDeactivate(40);
    op.commandMoveToPoint(40, &point);
    op.heroPetSetAiMode(40, 2);
    HeroSetLevel(40, 9);
    // Of the four calls only the first two log. Setting the AI mode or the level for an agent that
    // is no active hero passes silently.
    EXPECT_EQ(Scope::TakeLogs(), (Lines{"2 HeroDeactivate (agent 40): Hero not activated",
                                        "2 CommandMoveToPoint (agent 40, point 150.500000, -20.000000): Hero not "
                                        "activated"}));
    EXPECT_EQ(Scope::TakeEvents(), Lines{});
    // It may come back as another agent.
    op.heroActivate(3, 41, 77, 0);
    EXPECT_EQ(HeroFindData(3)->agent, 41u);
}

// Agent 40 is a hero and also owns a pet, while agent 12 only owns a pet. One AI mode command for
// 40 therefore gives two events, the hero's first and then the pet's; the target for 12 gives the
// pet's alone.
TEST(ChCliHero, AiModeAndTargetReachHeroAndPetAlike) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    AddHero(s, 3);
    op.heroActivate(3, 40, 77, 1);
    op.petAdd(40, 90, u"Rex", 5, 6, 0);
    op.petAdd(12, 91, u"Tib", 7, 8, 1);
    Scope::TakeEvents();
    op.heroPetSetAiMode(40, 2);
    op.heroPetSetTarget(12, 33);
    EXPECT_EQ(Scope::TakeEvents(),
              (Lines{"ev 1000003a {3 40 77 2 inf inf 0 0}", "ev 1000004b 40 2", "ev 1000004c 12 33"}));
    PetInfo pet = {};
    ASSERT_EQ(PetFind(40, &pet), 1u);
    EXPECT_EQ(pet.aiMode, 2u);
    EXPECT_EQ(HeroFindAgent(40)->aiMode, 2u);
    ASSERT_EQ(PetFind(12, &pet), 1u);
    EXPECT_EQ(pet.target, 33u);
    EXPECT_EQ(pet.pet, 91u);
    EXPECT_EQ(Name(pet.name), "Tib");
    EXPECT_EQ(PetFind(13, &pet), 0u);
}

// The table is keyed by the owner and holds one pet for each. The second add for owner 40 is
// refused although it names another pet, 92 instead of 90.
TEST(ChCliHero, PetsByOwner) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    op.petAdd(40, 90, u"Rex", 5, 6, 1);
    op.petAdd(12, 91, u"Tib", 7, 8, 0);
    op.petAdd(40, 92, u"Other", 0, 0, 2);
    op.petRename(12, u"");
    op.petRemove(40);
    op.petRemove(40);
    op.petRename(40, u"Late");
    EXPECT_EQ(Scope::TakeEvents(),
              (Lines{"ev 10000049 40 1", "ev 10000049 12 0", "ev 100000aa 12", "ev 1000004a 40"}));
    // The second add, the second removal and the rename after the removal leave one log line each
    // and no event.
    EXPECT_EQ(Scope::TakeLogs(), (Lines{"2 PetAdd (agent 40, aiMode 2): Pet already added",
                                        "2 PetRemove (agent 40): Pet not added",
                                        "2 PetRename (agent 40): Pet data not reported"}));
    PetInfo pet = {};
    // Owner 40 was removed, so the walk must give owner 12 and then end by returning 0.
    u32 cursor = 0;
    ASSERT_EQ(PetNext(&cursor, &pet), 1u);
    EXPECT_EQ(pet.owner, 12u);
    ASSERT_NE(pet.name, nullptr) << "an empty name is a terminator, not nothing";
    EXPECT_EQ(pet.name[0], u'\0');
    EXPECT_EQ(PetNext(&cursor, &pet), 0u);
    // Entries move with their names as the table grows around them.
    for (u32 owner = 1; owner < 40; owner += 2)
        op.petAdd(owner, owner + 100, u"n", 0, 0, 0);
    // The loop added twenty odd owners, six below 12 and fourteen above it. The rename and the
    // lookup must still reach the entry of owner 12.
    op.petRename(12, u"Twelve");
    ASSERT_EQ(PetFind(12, &pet), 1u);
    EXPECT_EQ(Name(pet.name), "Twelve");
    ASSERT_EQ(PetFind(39, &pet), 1u);
    EXPECT_EQ(pet.pet, 139u);
}

// Runs each refused message against the same small state and compares a text dump of both tables
// from before and after, along with the events and the log.
TEST(ChCliHero, MessagesTheTablesCannotTakeAreLoggedAndDropped) {
    Scope s;
    const ChCliMsgOps& op = s.Op();
    AddHero(s, 3);
    // Hero 37 is accepted here and hero 38 is refused below, which pins the end of the hero table.
    AddHero(s, 37);
    op.heroActivate(3, 40, 77, 1);
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* log;
    };
    // Hero 4 lies within the table but was never added, so it gets past the range check and fails
    // on the pool. Hero 37 is in the pool and inactive, so with agent 0 only the missing agent is
    // left to refuse.
    const Case cases[] = {
        {"115 for hero 38", [&] { AddHero(s, 38); }, "2 HeroDataAdd (hero 38): Hero beyond the hero table"},
        {"115 twice", [&] { AddHero(s, 37, 4); }, "2 HeroDataAdd (hero 37, level 4): Hero already added"},
        {"114 for hero 65535", [&] { op.heroActivate(0xFFFF, 41, 1, 0); },
         "2 HeroActivate (hero 65535): Hero beyond the hero table"},
        {"114 for a hero not in the pool", [&] { op.heroActivate(4, 41, 1, 0); },
         "2 HeroActivate (hero 4, agent 41): Hero not in hero pool"},
        {"114 for a hero active as another agent", [&] { op.heroActivate(3, 41, 1, 0); },
         "2 HeroActivate (hero 3, agent 41): Hero active as agent 40 already"},
        {"114 for agent 0", [&] { op.heroActivate(37, 0, 1, 0); },
         "2 HeroActivate (hero 37, agent 0): No agent"},
        {"118 for a hero not in the pool", [&] { op.heroDisable(4); },
         "2 HeroDisable (hero 4): Hero not in hero pool"},
        {"119 for a hero not in the pool", [&] { op.heroEnable(4); }, "2 HeroEnable (hero 4): Hero not in hero pool"},
        {"121 for a hero not in the pool", [&] { op.heroSetValue2(4, 1); },
         "2 HeroEnable (hero 4): Hero not in hero pool"},
        {"118 for hero 38", [&] { op.heroDisable(38); }, "2 HeroDisable (hero 38): Hero beyond the hero table"},
        {"119 for hero 38", [&] { op.heroEnable(38); }, "2 HeroEnable (hero 38): Hero beyond the hero table"},
        {"121 for hero 38", [&] { op.heroSetValue2(38, 1); }, "2 HeroSetValue2 (hero 38): Hero beyond the hero table"},
    };
    // Writes hero:agent:level:flags:value2 for the pool, then agent=hero for the active ones. The
    // state set up above reads "3:40:20:0:200 37:0:20:0:200 40=3 ". Look and name are not part of
    // it.
    auto dump = [] {
        std::string out;
        u32 cursor = 0;
        while (const HeroData* d = HeroDataNext(&cursor))
            out += std::to_string(d->hero) + ":" + std::to_string(d->agent) + ":" + std::to_string(d->level) + ":" +
                   std::to_string(d->flags) + ":" + std::to_string(d->value2) + " ";
        cursor = 0;
        while (const HeroAgent* h = HeroAgentNext(&cursor))
            out += std::to_string(h->agent) + "=" + std::to_string(h->hero) + " ";
        return out;
    };
    // The cases share one state and rely on each other leaving it alone. Events and logs are
    // drained before each send, so what is compared belongs to that case only.
    for (const Case& c : cases) {
        Scope::TakeEvents();
        Scope::TakeLogs();
        const std::string before = dump();
        c.send();
        EXPECT_EQ(dump(), before) << c.what;
        EXPECT_EQ(Scope::TakeEvents(), Lines{}) << c.what;
        EXPECT_EQ(Scope::TakeLogs(), Lines{c.log}) << c.what;
    }
    // And what the pool does take.
    op.heroDisable(37);
    EXPECT_EQ(HeroIsDisabled(37), 1u);
    op.heroEnable(37);
    op.heroSetValue2(37, 5);
    // The payload reads hero, agent, level, flags, value2. Disabling sets the flags to 1, enabling
    // returns them to 0, and the last message turns 200 into 5.
    EXPECT_EQ(Scope::TakeEvents(),
              (Lines{"ev 1000003c {37 0 20 1 200}", "ev 1000003d {37 0 20 0 200}", "ev 1000003e {37 0 20 0 5}"}));
    // Hero 36 was never added; the query answers 0 for it just as for an enabled hero.
    EXPECT_EQ(HeroIsDisabled(36), 0u);
}

TEST(ChCliHero, LevelFollowsAgentEvent37UnlessPresentationHoldsBack) {
    Scope s;
    AddHero(s, 3);
    s.Op().heroActivate(3, 40, 77, 1);
    // The event names the agent, so hero 3 must be active as agent 40 for the level to find its
    // way to the pool entry.
    s.Op().agentEventInt(37, 40, 0, 25);
    EXPECT_EQ(HeroFindData(3)->level, 25u);
    // The refused levels 26 and 27 differ from 25 and from each other, so a failure tells which
    // event slipped through.
    s.Op().agentEventInt(36, 40, 0, 26);
    EXPECT_EQ(HeroFindData(3)->level, 25u);
    ChCliContextGet()->presentationFlags = 2;
    s.Op().agentEventInt(37, 40, 0, 27);
    EXPECT_EQ(HeroFindData(3)->level, 25u);
}

TEST(ChCliHero, AppearanceFromTheOwnEquipmentAndCostumes) {
    Scope s;
    s.SetOwnAgent(30);
    ChCliContext* c = ChCliContextGet();
    c->controlledPlayer = 3;
    c->players[3].plainName.Set(u"A very long player name");
    // Primary profession 2 selects column 1 of the costume grids further down.
    OnProfession(30, 2, 1, 0);
    Scope::TakeEvents();
    s.Op().heroDataAdd(3, 20, 1, 2, 0, 0, 0, 0, 1, kLook, kColours, u"Own name");
    auto& eq = chclifeaturekit::Equipment();
    // Slots 2 to 6 feed looks 0 to 4. Slot 3 is left out, so look 1 and its colour must come out
    // as 0.
    for (u32 i = 0; i < 5; ++i)
        if (i != 1)
            eq[2 + i] = {0x1000 + i, 0x40 + i, 0x8000 + i};
    HeroSetAppearance(3, 1);
    // The entry is read through this pointer after each later change too, which relies on it being
    // rewritten in place; no hero is added in between.
    const HeroData* d = HeroFindData(3);
    EXPECT_EQ(d->appearanceMode, 1u);
    // The second equipment word goes above the low 16 bits of the first: for i = 2, 0x42 << 16 |
    // 0x1002 gives 0x421002.
    const u32 look[5] = {0x401000, 0, 0x421002, 0x431003, 0x441004};
    const u32 colours[5] = {0x8000, 0, 0x8002, 0x8003, 0x8004};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(d->appearance[i], look[i]) << i;
        EXPECT_EQ(d->colours[i], colours[i]) << i;
    }
    EXPECT_EQ(Name(d->name), "A very long player ");

    // A costume and headgear count only with their character flags. The
    // costume's row is found by profession 0's first piece; the pieces
    // come from the primary profession's column (2 - 1).
    const u32 row = 5, key = ConstCostumeGridGet(row, 0, 0), hat = ConstCostumeGrid2Get(row, 0);
    // If another row held the same piece, the lookup would land there and the comparisons below
    // would use the wrong row, so the test stops here.
    ASSERT_EQ(ConstCostumeFindRow(key, 0), row);
    ASSERT_EQ(ConstCostumeFind(hat, 0), row);
    eq[7] = {key, 0x07, 0x1234};
    eq[8] = {hat, 0x09, 0x4321};
    HeroSetAppearance(3, 2);
    EXPECT_EQ(d->appearance[3], 0x431003u) << "without flag 0x10 the costume is not worn";
    c->characterFlags = 0x10 | 0x40;
    HeroSetAppearance(3, 2);
    // Maps a look index to the piece of the costume row: look 0 takes piece 3, look 4 takes piece
    // 2. The entry for look 2 is a filler, because the headgear supplies that one and the loop
    // skips it.
    const u32 pieceOf[5] = {3, 1, 0, 0, 2};
    for (u32 i : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(d->appearance[i], ConstCostumeGridGet(row, 1, pieceOf[i]) | 0x070000u) << i;
        EXPECT_EQ(d->colours[i], 0x1234u) << i;
    }
    EXPECT_EQ(d->appearance[2], ConstCostumeGrid2Get(row, 1) | 0x090000u);
    EXPECT_EQ(d->colours[2], 0x4321u);
    // A costume of no row leaves the equipment's look.
    eq[7] = {0xDEAD, 1, 1};
    eq[8] = {0xBEEF, 1, 1};
    // The character flags are still set, so only the failed row lookup can bring the equipment
    // back.
    HeroSetAppearance(3, 2);
    EXPECT_EQ(d->appearance[0], 0x401000u);
    EXPECT_EQ(d->appearance[2], 0x421002u);

    // Source 0: the hero's own look; the name stays.
    HeroSetAppearance(3, 0);
    EXPECT_EQ(d->appearanceMode, 0u);
    // The look passed to heroDataAdd, 11 to 15, does not return; look and colours are cleared. The
    // OR is 0 only when both words are.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(d->appearance[i] | d->colours[i], 0u) << i;
    EXPECT_EQ(Name(d->name), "A very long player ");
    Scope::TakeLogs();
    HeroSetAppearance(4, 1);
    EXPECT_EQ(Scope::TakeLogs(), Lines{"2 HeroEnable (hero 4): Hero not in hero pool"});
    // Covers everything since the events were drained near the top: the one event comes from
    // heroDataAdd, and the six HeroSetAppearance calls add none.
    EXPECT_EQ(Scope::TakeEvents(), Lines{"ev 10000039 {3 0 20 0 0}"}) << "no broadcast of its own";
}

}  // namespace ChCliHeroTest
