// The demo characters' composite data (tools/composite/cps_demo.py) against
// the loader and the demo game tables: every race and profession finds the
// assets a player composite needs for both sexes, the files the records name
// were written, the demo characters' armour dresses the torso and legs, and
// each textured component has its square in the layer it is copied into;
// the armour takes dyes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsTex.h"
#include "Text/ConstTables.h"

namespace cps_demo_test {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Written(u32 fileId) {
    char name[16];
    std::snprintf(name, sizeof name, "%x", fileId);
    return fs::exists(fs::path(CPS_DEMO_DIR) / name);
}

u32 First(u32 kind, u32 race, u32 profession) {
    u32 count = 0;
    const u16* ids = CompositeGetList(kind, race, profession, &count);
    return ids && count ? ids[0] : 0;
}

class CpsDemo : public ::testing::Test {
protected:
    void SetUp() override {
        CompositeLayerTableInstall(nullptr);
        const std::string data = Read(fs::path(CPS_DEMO_DIR) / "33ea");
        ASSERT_FALSE(data.empty());
        ASSERT_EQ(CompositeDataLoadBytes(data.data(), u32(data.size())), 1u);
    }
    void TearDown() override { CompositeDataClear(); }
};

TEST_F(CpsDemo, EveryRaceAndProfessionHasThePlayerAssetsOfBothSexes) {
    ASSERT_EQ(CompositeRaceCount(), 3u);
    for (u32 race = 0; race < 3; ++race)
        for (u32 profession = 1; profession <= 10; ++profession) {
            SCOPED_TRACE(testing::Message() << "race " << race << " profession " << profession);
            for (u32 kind : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u, 13u}) {
                const CompositeDef* d = CompositeFindDef(First(kind, race, profession));
                ASSERT_NE(d, nullptr) << "list " << kind;
                for (u32 sex = 0; sex < 2; ++sex) {
                    const u32 geometry = d->words[CPS_WORD_GEOMETRY + sex * CPS_SEX_OFFSET];
                    EXPECT_NE(geometry, 0u) << "list " << kind << " sex " << sex;
                    EXPECT_TRUE(Written(geometry)) << std::hex << geometry;
                }
            }
        }
}

TEST_F(CpsDemo, RecordsNameWrittenFilesAndTextureLayersHaveTheirSquares) {
    for (u32 id = 1; id < CompositeDefCount(); ++id) {
        SCOPED_TRACE(testing::Message() << "composite " << id);
        const CompositeDef* d = CompositeGetDef(id);
        EXPECT_FALSE(d->words[0] & CPS_HEADER_DEV);
        for (u32 w = 1; w <= CPS_FILE_WORDS; ++w) {
            const u32 f = d->words[w];
            if (!f)
                continue;
            EXPECT_TRUE(Written(f)) << "word " << w;
            if (CompositeFieldIsTexture(w)) {
                EXPECT_TRUE(Written(f + 1)) << "low-resolution file of word " << w;
            }
        }
        // Texture A goes to layer 1, B to layer 0, at the component's square.
        const u32 component = ComponentOfComposite(d);
        for (const auto& [word, blit] : {std::pair{CPS_WORD_TEX_A, 1u}, std::pair{CPS_WORD_TEX_B, 0u}}) {
            if (!d->words[word] || CompositeGetType(id) == 8)
                continue;
            ASSERT_LT(component, CPS_COMPONENT_NONE);
            const u32* size = ConstCompositePair(blit);
            for (u32 profession = 0; profession < CPS_PROFESSIONS; ++profession) {
                u32 length = 0;
                const u32* r = ConstCompositeParts(profession, 0, blit, component, &length);
                ASSERT_EQ(length, 4u) << "blit " << blit << " profession " << profession;
                EXPECT_TRUE(r[0] < r[2] && r[2] <= size[0] && r[1] < r[3] && r[3] <= size[1]);
            }
        }
    }
}

// The summaries of the demo characters name composites 2 (Aldo Brenn,
// profession 1) and 3 (Mira Tosk, profession 2).
TEST_F(CpsDemo, DemoArmourDressesTorsoAndLegsOfItsProfession) {
    const struct {
        u32 id, profession, type, component;
    } cases[] = {{2, 1, 14, 3}, {3, 2, 14, 3}, {4, 1, 15, 4}, {5, 2, 15, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(CompositeIsItem(c.id));
        EXPECT_TRUE(CompositeMatches(c.id, c.profession, c.type));
        EXPECT_FALSE(CompositeMatches(c.id, 3 - c.profession, c.type));
        EXPECT_EQ(ComponentOfComposite(CompositeGetDef(c.id)), c.component);
        // A dye mask over the armour texture of each sex: the piece takes a dye.
        for (u32 sex = 0; sex < 2; ++sex)
            EXPECT_NE(CompositeGetDef(c.id)->words[CPS_WORD_MASK_A + sex * CPS_SEX_OFFSET], 0u) << "sex " << sex;
    }
    // The base parts they cover are not items.
    EXPECT_FALSE(CompositeIsItem(First(3, 0, 1)));
    EXPECT_FALSE(CompositeIsItem(First(5, 0, 1)));
}

}  // namespace cps_demo_test
