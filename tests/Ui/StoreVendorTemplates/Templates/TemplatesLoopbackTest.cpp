// Loading a skill template onto the own character through the real
// character client, as the loopback game server (tools/login/game_server.py
// --script) decodes what goes out: the secondary profession only when the
// template uses it, then the attributes, then the bar; a template whose
// secondary profession the character has not unlocked does not pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSkill.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"
#include "Ui/StoreVendorTemplates/Templates/Templates.h"
#include "tests/Client/Char/ChCliFeatureKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace TemplatesLoopbackTest {
namespace {

using Lines = std::vector<std::string>;
constexpr u32 kOwn = 11;

// Own agent 11: primary 1, secondary 2, secondaries 2 and 3 unlocked, a bar.
constexpr const char* kScript = R"({"send": [
  ["ProfessionSet", {"agent": 11, "primary": 1, "secondary": 2, "flag": 1}],
  ["ProfessionSecondaryBits", {"agent": 11, "bits": 12}],
  ["AttribCreate", {"agent": 11, "points": 10, "second_points": 2}],
  ["SkillBarSet", {"agent": 11, "skills": [5, 0, 0, 0, 0, 0, 0, 0], "copies": [0, 0, 0, 0, 0, 0, 0, 0], "flag": 1}]
]})";

// An attribute of the profession that a secondary profession may carry too.
u32 AttributeOf(u32 profession) {
    for (u32 a = 0; a < CONST_ATTRIBUTE_COUNT; ++a)
        if (ConstAttributeProfession(a) == profession && !ConstAttributeIsPrimary(a))
            return a;
    return CONST_ATTRIBUTE_COUNT;
}

// Skills a code carries, of professions 0 and 1 only, so that no skill
// names a secondary.
std::vector<u32> PlainSkills(u32 count) {
    std::vector<u32> out;
    for (u32 s = 1; s < CONST_SKILL_COUNT && out.size() < count; ++s)
        if (ConstSkillGet(s)->availability == 1 && ConstSkillGet(s)->profession <= 1)
            out.push_back(s);
    return out;
}

std::string List(const u32* v, u32 n) {
    std::string s = "[";
    for (u32 i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

TEST(TemplatesLoopback, LoadingSendsTheSecondaryThenTheAttributesThenTheBar) {
    const u32 primaryAttribute = AttributeOf(1), thirdAttribute = AttributeOf(3), fifthAttribute = AttributeOf(5);
    ASSERT_LT(primaryAttribute, CONST_ATTRIBUTE_COUNT);
    ASSERT_LT(thirdAttribute, CONST_ATTRIBUTE_COUNT);
    ASSERT_LT(fifthAttribute, CONST_ATTRIBUTE_COUNT);
    const std::vector<u32> skills = PlainSkills(8);
    ASSERT_EQ(skills.size(), 8u);

    // Through a code, as a pasted or stored template arrives.
    const auto decoded = [](const SkillTemplate& t) {
        TArray<char16_t> code;
        AcctCliTemplateEncodeSkills(&t, &code);
        SkillTemplate out{};
        EXPECT_TRUE(AcctCliTemplateDecodeSkills(code.Ptr(), &out));
        return out;
    };
    SkillTemplate usesThird{};
    usesThird.primary = 1;
    usesThird.secondary = 3;
    usesThird.attributeCount = 2;
    usesThird.attributes[0] = primaryAttribute;
    usesThird.ranks[0] = 9;
    usesThird.attributes[1] = thirdAttribute;
    usesThird.ranks[1] = 4;
    for (u32 i = 0; i < 8; ++i)
        usesThird.skills[i] = skills[i];
    usesThird = decoded(usesThird);
    SkillTemplate unusedFourth = usesThird;  // a secondary named, never used: not sent
    unusedFourth.secondary = 4;
    unusedFourth.attributeCount = 1;
    unusedFourth = decoded(unusedFourth);
    SkillTemplate locked = usesThird;  // the fifth is not unlocked
    locked.secondary = 5;
    locked.attributes[1] = fifthAttribute;
    locked = decoded(locked);

    const std::filesystem::path dir = peer::FreshDir("tl_templates_");
    std::ofstream(dir / "script.json") << kScript;
    Lines received;
    {
        chclifeaturekit::Scope scope;
        scope.SetOwnAgent(kOwn);
        ChCliAttribSetSendOps(nullptr);  // to the server
        TemplatesSetNeighbours(nullptr);
        auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
        run->Connect();
        ASSERT_TRUE(run->PumpUntil([] { return ProfessionGetSecondaryBits(kOwn) != 0; })) << run->Transcript();
        ASSERT_TRUE(run->PumpUntil([] { return SkillBarFind(kOwn) != nullptr; })) << run->Transcript();

        u32 reasons = 0;
        EXPECT_FALSE(TemplatesCheckSkills(kOwn, &locked, &reasons));
        EXPECT_EQ(reasons, u32(TEMPLATE_REASON_SECONDARY));
        for (const SkillTemplate* t : {&usesThird, &unusedFourth}) {
            ASSERT_TRUE(TemplatesCheckSkills(kOwn, t, &reasons)) << reasons;
            TemplatesApplySkills(kOwn, t);
        }
        for (const std::string& line : run->ReceivedAfterLeaving())
            if (line.rfind("DeckRequest", 0) == 0 || line.rfind("AttribSetRanks", 0) == 0 ||
                line.rfind("SkillBarAssign", 0) == 0)
                received.push_back(line);
        run.reset();
        TemplatesSetNeighbours(nullptr);
    }
    const std::string bar = "SkillBarAssign agent=11 skills=" + List(usesThird.skills, 8);
    EXPECT_EQ(received, (Lines{
                            "DeckRequest agent=11 value=3",
                            "AttribSetRanks agent=11 attributes=" + List(usesThird.attributes, 2) +
                                " ranks=" + List(usesThird.ranks, 2),
                            bar,
                            "AttribSetRanks agent=11 attributes=" + List(unusedFourth.attributes, 1) +
                                " ranks=" + List(unusedFourth.ranks, 1),
                            bar,
                        }));
}

}  // namespace
}  // namespace TemplatesLoopbackTest
