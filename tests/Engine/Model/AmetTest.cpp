// The model effects file: loading the two sets, the views in graphics
// values, the art root, and every damaged file leaving its set empty.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Engine/Graphics/GrTex.h"
#include "Engine/Model/Amet.h"
#include "tests/Engine/Model/MdlApiKit.h"
#include "tests/ScopedEnv.h"

namespace mdltest {

// A missing file reads as an empty string, which PutAmet() turns into a test failure.
inline std::string ReadAmet(const std::string& name) {
    std::ifstream in(std::string(AMET_FIXTURE_DIR) + "/" + name + ".amet", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Effects files from tools/amet in the archive (stream 0) or on disk.
class AmetTest : public MdlApiTest {
protected:
    // The two sets are global and hold live textures, so they are cleared before the base class
    // takes down its own state.
    void TearDown() override {
        ModelEffectsClearAll();
        MdlApiTest::TearDown();
    }
    // Replaces whatever stream 0 of this id held, which lets one test load several files under the
    // same id. The ASSERT ends only this helper, not the test that called it.
    void PutAmet(u32 id, const std::string& fixture) {
        const std::string bytes = ReadAmet(fixture);
        ASSERT_FALSE(bytes.empty()) << fixture;
        Volume()->streams[{id, 0}] = bytes;
    }
    // Keeps the low byte of each unit, so it is right only for plain ASCII text.
    static std::string Str(const char16_t* s) {
        std::string out;
        for (; *s; ++s)
            out += char(*s);
        return out;
    }
};

TEST_F(AmetTest, StandardSetReadsInGraphicsValues) {
    PutAmet(AMET_FILE_ID, "standard");
    // Counts are compared with this starting value, so textures that were already live don't
    // matter.
    const u32 texturesBefore = GrTextureLiveCount();
    ModelEffectsStartup(AMET_FILE_ID, nullptr);
    const ModelEffectSet* set = ModelEffectsStandard();
    ASSERT_NE(set->header, nullptr);
    EXPECT_EQ(ModelEffectsAlternate()->header, nullptr);
    EXPECT_EQ(set->textures.Count(), 2u);
    EXPECT_EQ(set->colorTextures.Count(), 2u);
    // Two textures and two colour textures make four new live ones.
    EXPECT_EQ(GrTextureLiveCount(), texturesBefore + 4);
    EXPECT_EQ(AmetFlags(set), u32(AMET_FLAG_IDS));

    // 99 is not a row of this file, so the 1 expected below can only have been written by the
    // lookup.
    u32 row = 99;
    // The stored keys 7 and 0x0709 sit in rows 0 and 1; 5 and 0 both fall before the first, so the
    // search must miss at its lower end.
    EXPECT_FALSE(AmetFindKey(set, 5, &row));
    EXPECT_FALSE(AmetFindKey(set, 0, &row));
    ASSERT_TRUE(AmetFindKey(set, 0x0709, &row));
    EXPECT_EQ(row, 1u);
    EXPECT_EQ(AmetEffectStageCount(AmetEffect(set, row)), 10u);
    ASSERT_TRUE(AmetFindKey(set, 7, &row));
    EXPECT_EQ(row, 0u);
    const u8* e = AmetEffect(set, row);
    EXPECT_EQ(AmetEffectFlags(e), u32(AMET_EFFECT_TINT));
    ASSERT_EQ(AmetEffectStageCount(e), 2u);
    // Stored op 2 -> 4, op 8 -> 1; flags 0x2|0x8 -> 0x2|0x20.
    const AmetStage s0 = AmetEffectStage(e, 0), s1 = AmetEffectStage(e, 1);
    EXPECT_EQ(s0.op, 4u);
    EXPECT_EQ(s0.source, u32(AMET_SOURCE_COLOR));
    EXPECT_EQ(s0.index, 1u);
    EXPECT_EQ(s0.flags, 0x22u);
    EXPECT_EQ(s0.coord, 0);
    EXPECT_EQ(s1.op, 1u);
    EXPECT_EQ(s1.source, u32(AMET_SOURCE_TEXTURE));
    EXPECT_EQ(s1.flags, 0u);
    EXPECT_EQ(s1.coord, -1);

    u32 ref = 99;
    // 0x4003 and 0x4000 lie just outside the stored ids 0x4001 and 0x4002, which tests a miss at
    // both ends of the table.
    EXPECT_FALSE(AmetFindReferenceId(set, 0x4003, &ref));
    EXPECT_FALSE(AmetFindReferenceId(set, 0x4000, &ref));
    ASSERT_TRUE(AmetFindReferenceId(set, 0x4002, &ref));
    EXPECT_EQ(ref, 1u);
    ASSERT_TRUE(AmetFindReferenceId(set, 0x4001, &ref));
    EXPECT_EQ(ref, 0u);
    char16_t file[OS_MAX_PATH];
    const u8* entry = AmetEntry(set, 0, 0);
    // This set refers to files by id, so the entry's file comes back as the pseudo name of 0x5001
    // and not as a path under the art root.
    ASSERT_TRUE(AmetEntryFile(set, entry, file));
    EXPECT_EQ(std::u16string(file), PseudoName(0x5001));
    ASSERT_EQ(AmetEntryTextureCount(entry), 2u);
    u32 kind, index;
    AmetEntryTexture(entry, 1, &kind, &index);
    EXPECT_EQ(kind, u32(AMET_REPL_OWN));
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(AmetEntryParamCount(entry), 2u);
    const AmetParam p0 = AmetEntryParam(entry, 0), p1 = AmetEntryParam(entry, 1);
    EXPECT_EQ(p0.kind, u32(AMET_PARAM_CONSTANT));
    EXPECT_STREQ(AmetConstantName(set, p0.nameIndex), "mdlGlowColor");
    float v[4];
    AmetConstantValue(set, p0.valueIndex, v);
    // 0.25 and 1.0 are exact in binary, so comparing with == is sound here.
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(p1.kind, u32(AMET_PARAM_BATCH));
    EXPECT_EQ(p1.valueIndex, 2u);
    EXPECT_FALSE(AmetEntryFile(set, AmetEntry(set, 0, 1), file));  // no entry
    EXPECT_FALSE(AmetEntryFile(set, AmetEntry(set, 1, 0), file));  // file 0

    // The set object itself stays valid after clearing, so the pointer can still be used: its
    // header is null, its data is empty and its four textures are released.
    ModelEffectsClear(ModelEffectsStandard());
    EXPECT_EQ(set->header, nullptr);
    EXPECT_EQ(set->data.Count(), 0u);
    EXPECT_EQ(GrTextureLiveCount(), texturesBefore);
    // A lookup on a cleared set must report a miss without reading through the null header.
    EXPECT_FALSE(AmetFindKey(set, 7, &row));
}

TEST_F(AmetTest, NamesAreTakenFromTheArtRoot) {
    // The variable is set before the load. The root is expected back with a slash added: "/art"
    // becomes "/art/".
    testenv::ScopedEnv root("ArtRoot", "/art");
    PutDisk("/fx/named.amet", ReadAmet("named"));
    // The id is for the standard set and the path for the alternate one; with id 0 the standard
    // set stays empty.
    ModelEffectsStartup(0, u"/fx/named.amet");
    const ModelEffectSet* set = ModelEffectsAlternate();
    ASSERT_NE(set->header, nullptr);
    EXPECT_EQ(ModelEffectsStandard()->header, nullptr);
    EXPECT_EQ(Str(ModelArtRoot()), "/art/");
    u32 ref = 99;
    ASSERT_TRUE(AmetFindReferenceName(set, u"models\\a.amat", &ref));
    EXPECT_EQ(ref, 0u);
    ASSERT_TRUE(AmetFindReferenceName(set, u"Models\\B.amat", &ref));
    EXPECT_EQ(ref, 1u);
    // Equal when folded, but not the stored name.
    EXPECT_FALSE(AmetFindReferenceName(set, u"models\\b.amat", &ref));
    EXPECT_FALSE(AmetFindReferenceName(set, u"models\\c.amat", &ref));
    char16_t file[OS_MAX_PATH];
    ASSERT_TRUE(AmetEntryFile(set, AmetEntry(set, 0, 0), file));
    // The stored name is joined to the root unchanged, backslash included: "/art/" plus
    // "fx\glow.amat".
    EXPECT_EQ(Str(file), "/art/fx\\glow.amat");
    EXPECT_FALSE(AmetEntryFile(set, AmetEntry(set, 0, 1), file));  // an empty name

    // Without the variable: an "art" folder beside the data folder.
    root.Set(nullptr);
    // The set is loaded again after the variable is removed, and only then is the root asked for.
    ModelEffectsInitialize(ModelEffectsAlternate(), u"/fx/named.amet");
    const std::string dflt = Str(ModelArtRoot());
    // Only the last five characters are compared, because what comes before them depends on where
    // the data folder is.
    EXPECT_EQ(dflt.substr(dflt.size() - 5), "/art/") << dflt;
}

// Each damaged file is loaded over a good set, so a failed load must also drop what the set held
// before, not just refuse the new bytes.
TEST_F(AmetTest, DamagedFilesLeaveTheSetEmpty) {
    const char* broken[] = {
        "short12_x", "magic_x", "version_x", "datasize_x", "header_cut_x", "keys_many_x",
        "refs_many_x", "textures_many_x", "colors_many_x", "key_offset_x", "key_back_x",
        "keys_unsorted_x", "keys_equal_x", "refs_unsorted_x", "names_unsorted_x", "kind_x",
        "color_index_x", "texture_index_x", "coord_x", "stages_many_x", "repl_kind_x",
        "repl_texture_x", "param_name_x", "param_value_x", "texture_id_x", "name_abs_x",
        "name_up_x", "name_unterminated_x", "name_drive_x", "repl_up_x",
    };
    const u32 texturesBefore = GrTextureLiveCount();
    for (const char* fixture : broken) {
        SCOPED_TRACE(fixture);
        PutAmet(AMET_FILE_ID, "standard");
        ModelEffectsStartup(AMET_FILE_ID, nullptr);
        // Proves the set was filled, so that finding it empty below is the result of the failed
        // load.
        ASSERT_NE(ModelEffectsStandard()->header, nullptr);
        // Without this, the message left by the previous fixture would satisfy the log check for
        // this one.
        F().log.clear();
        PutAmet(AMET_FILE_ID, fixture);
        ModelEffectsStartup(AMET_FILE_ID, nullptr);
        const ModelEffectSet* set = ModelEffectsStandard();
        EXPECT_EQ(set->header, nullptr);
        EXPECT_EQ(set->data.Count(), 0u);
        // The counts are unsigned, so a sum of zero means both lists are empty.
        EXPECT_EQ(set->textures.Count() + set->colorTextures.Count(), 0u);
        // Back at the starting value: the good set's textures are released, and a file refused
        // late has left none of its own behind.
        EXPECT_EQ(GrTextureLiveCount(), texturesBefore);
        // A set loaded by id is named in the message by that id in hex; one loaded by path is
        // named by the path, as in the last case below.
        EXPECT_TRUE(Logged(2, u"ModelEffectsInitialize() failed on file '0x0325af'"));
        u32 row;
        EXPECT_FALSE(AmetFindKey(set, 7, &row));
    }
    // A file that is not there, and a path.
    Volume()->streams.erase({AMET_FILE_ID, 0});
    // Both loads fail here: the id no longer has a stream, and nothing in this test puts the path
    // on disk. Neither failure may leave a set filled.
    ModelEffectsStartup(AMET_FILE_ID, u"/fx/none.amet");
    EXPECT_TRUE(Logged(2, u"ModelEffectsInitialize() failed on file '/fx/none.amet'"));
    EXPECT_EQ(ModelEffectsStandard()->header, nullptr);
    EXPECT_EQ(ModelEffectsAlternate()->header, nullptr);
}

TEST_F(AmetTest, BuilderFilesPassTheCheckOnAnExactCopy) {
    // The check alone, on an exact-size copy.
    for (const char* fixture : {"standard", "named", "empty"}) {
        const std::string bytes = ReadAmet(fixture);
        // Rounds up to whole words, so 13 bytes take (13 + 3) / 4 = 4 words. The u32 storage gives
        // the check a buffer aligned to four bytes.
        std::vector<u32> copy((bytes.size() + 3) / 4);
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // The true byte count is passed, not the rounded one, so padding at the end is not taken
        // as part of the file.
        EXPECT_EQ(ModelEffectsCheck(copy.data(), u32(bytes.size())), 1u) << fixture;
    }
}

}  // namespace mdltest
