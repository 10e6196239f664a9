/*
 * Runs model streams through the geometry and animation definition loaders and compares the
 * outcome with fixture dumps, failure codes, log lines and single fields. A test builds a Loaded
 * from fixture bytes and a name, then reads its two codes and two definitions. Dependencies named
 * by an animation definition go to FakeDeps, and log text goes to LogLines. Both are shared static
 * state, so the fixture class resets them before each of its tests and uninstalls the hooks
 * afterwards. The last two tests need none of that and check tick conversion and the create and
 * destroy calls alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "tests/Engine/Model/MdlTestKit.h"

namespace {

using namespace mdltest;

// The list is a function-local static, so it is built on first use and shared between Listen,
// which appends to it, and the tests that clear and search it.
std::vector<std::u16string>& LogLines() {
    static std::vector<std::u16string> lines;
    return lines;
}
void Listen(u32, const char16_t* text) {
    LogLines().push_back(text);
}

// The definition cache as the loader sees it: dependency names map to
// fixture files, each opened as a fresh definition.
struct FakeDeps {
    // Dependency name to fixture file name. A name absent from the map stands for a dependency the
    // cache cannot find.
    static inline std::map<std::u16string, std::string> files;
    static inline std::vector<std::pair<std::u16string, std::u16string>> opened;
    static inline u32 released = 0;
    static inline u32 discarded = 0;

    // Gives the caller a new definition on each call, even for a name opened before; it lives
    // until Release destroys it.
    static ModelAnimDef* Open(const char16_t* owner, const char16_t* dep) {
        // Recorded before the lookup, so requests that end in null are listed too.
        opened.push_back({owner, dep});
        auto it = files.find(dep);
        if (it == files.end())
            return nullptr;
        const std::string bytes = ReadFixture(it->second);
        ModelAnimDef* def = ModelAnimDefCreate(dep);
        HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
        // The load result is not looked at. A fixture that fills nothing, such as empty.s2, still
        // yields a non-null definition, and the loader under test has to notice that it holds no
        // sequences.
        ModelAnimDefLoad(def, dep, riff);
        RiffClose(riff);
        return def;
    }
    static void Release(ModelAnimDef* dep, u32 discard) {
        ++released;
        // Summing the flag counts the discards as long as it is passed as 0 or 1; the dependency
        // test compares the sum with exactly those values.
        discarded += discard;
        ModelAnimDefDestroy(dep);
    }
    static constexpr ModelDepOps kOps = {Open, Release};
};

// Gives each test clean named constants, an empty log and a fake cache that knows one dependency,
// dep.mdl, read from no_deps.s2. Tests that need other dependencies change FakeDeps::files
// themselves.
class MdlLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrMatConstTestReset();
        LogLines().clear();
        LogAddListener(Listen);
        FakeDeps::files = {{u"dep.mdl", "no_deps.s2"}};
        FakeDeps::opened.clear();
        FakeDeps::released = FakeDeps::discarded = 0;
        ModelDepInstall(&FakeDeps::kOps);
    }
    // The dependency table, the log listener and the named constants are global and outlive the
    // test object, so they are taken down here rather than left for the next test.
    void TearDown() override {
        ModelDepInstall(nullptr);
        LogRemoveListener(Listen);
        GrMatConstTestReset();
    }
    // Compares whole lines, so the label, the code and the punctuation must all match.
    static bool Logged(const std::u16string& line) {
        for (const std::u16string& l : LogLines())
            if (l == line)
                return true;
        return false;
    }
};

// Turns each char into one char16_t without decoding, which is right for the ASCII messages built
// here but not for multi-byte text.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Every loader field zero; the animation definition's bounds at their defaults.
bool FileEmpty(const ModelFileDef* d) {
    // Starts at flags because the header before it keeps its kind and name after a failed load.
    // The test is bytewise, so padding counts as well. A loose file would not pass, as its flag is
    // set again after emptying; the callers use pseudo names or fresh definitions.
    auto* p = reinterpret_cast<const u8*>(&d->flags);
    auto* end = reinterpret_cast<const u8*>(d + 1);
    return std::all_of(p, end, [](u8 b) { return b == 0; });
}

bool AnimEmpty(const ModelAnimDef* d) {
    // Bounds are the one part whose empty state is not zero: each set goes back to 36, 72, 0. They
    // are compared by value here and left out of the byte scan below.
    for (const ModelBounds& b : d->bounds)
        if (b.values[0] != 36.0f || b.values[1] != 72.0f || b.values[2] != 0.0f)
            return false;
    auto* p = reinterpret_cast<const u8*>(&d->flags);
    auto* bounds = reinterpret_cast<const u8*>(&d->bounds);
    // Adding one to the address of the whole array steps over all its sets, not over a single one.
    // The scan thus covers flags up to bounds and then the rest of the struct, which relies on
    // flags being declared before bounds.
    auto* after = reinterpret_cast<const u8*>(&d->bounds + 1);
    auto* end = reinterpret_cast<const u8*>(d + 1);
    auto zero = [](u8 b) { return b == 0; };
    return std::all_of(p, bounds, zero) && std::all_of(after, end, zero);
}

// Every fixture with an expectation parses, and the definitions hold what the
// builder describes: records as stored, codes translated, times in ticks.
TEST_F(MdlLoadTest, BuilderFilesReadBackAsDescribed) {
    // Counts the fixtures compared, so that an empty or wrong directory fails the final check
    // instead of passing with nothing tested.
    u32 checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MDL_FIXTURE_DIR)) {
        // The dump files drive the loop: full.dump selects full.s2. Fixtures without a dump, such
        // as the broken ones, are passed over.
        if (entry.path().extension() != ".dump")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        Loaded l(ReadFixture(name + ".s2"), PseudoName());
        EXPECT_EQ(l.fileCode, 0u);
        EXPECT_EQ(l.animCode, 0u);
        EXPECT_EQ(Dump(l), ReadFixture(name + ".dump"));
        const ModelFileMaterials& f = l.file->fileMaterials;
        for (u32 i = 0; i < f.namedCount; ++i)
            EXPECT_EQ(f.named[i].id, GrMatConstRegister1(f.named[i].name));
        for (u32 s = 0; s < l.file->shapeCount; ++s) {
            GrGeoset* g = GrGeosetFromHandle(l.file->shapeGeosets[s]);
            // The stored shape record begins with two words, index count then vertex count; the
            // created geoset has to agree with both.
            EXPECT_EQ(g->vertexCount, MdlWord(l.file->shapeData[s], 1));
            EXPECT_EQ(GrGeosetGetIndexCount(g), MdlWord(l.file->shapeData[s], 0));
        }
        ++checked;
    }
    EXPECT_GE(checked, 10u);
    EXPECT_TRUE(LogLines().empty());
}

// Broken files fail with their section's code (35: values the later model
// code relies on); the definition is emptied and the failure logged.
TEST_F(MdlLoadTest, BrokenFilesFailWithTheirCodeAndLeaveNothing) {
    // A code of 0 means that half must load. Both loaders run on the same stream, so a broken
    // geometry section must not disturb the animation half, and the other way round.
    struct Case {
        const char* fixture;
        u32 fileCode;
        u32 animCode;
    } cases[] = {
        {"geo_short_x", 3, 0},           {"geo_extra_byte_x", 4, 0},
        {"geo_version_x", 6, 0},         {"geo_lights_short_x", 20, 0},
        {"geo_light_anim_nan_x", 20, 0}, {"geo_light_anim_big_x", 20, 0},
        {"geo_light_anim_light_x", 35, 0}, {"geo_light_anim_one_x", 35, 0},
        {"geo_light_anim_equal_x", 35, 0},
        // Materials: the stage sum, byte 6, coordinate sources, texture
        // indexes, the header limits (file materials included).
        {"geo_stage_sum_x", 11, 0},      {"geo_byte6_x", 11, 0},
        {"geo_coord_x", 11, 0},          {"geo_coord_word_x", 11, 0},
        {"geo_texture_x", 11, 0},        {"geo_blit8_x", 11, 0},
        {"geo_named_sum_x", 11, 0},      {"geo_fm255_x", 11, 0},
        {"geo_named_limit_x", 11, 0},    {"geo_stages16_x", 35, 0},
        {"geo_cloth_zero_x", 16, 0},     {"geo_cloth_short_x", 16, 0},
        {"geo_cloth_slot_x", 35, 0},     {"geo_cloth_weights_x", 35, 0},
        {"geo_cloth_locked_x", 35, 0},   {"geo_cloth_index_x", 35, 0},
        {"geo_lightning_zero_x", 27, 0}, {"geo_lightning_33_x", 35, 0},
        {"geo_lightning_mat_x", 35, 0},
        {"geo_mesh255_x", 14, 0},        {"geo_mesh_zero_x", 14, 0},
        {"geo_mesh_index_x", 35, 0},     {"geo_mesh_blend_x", 35, 0},
        {"geo_mesh_group0_x", 35, 0},    {"geo_mesh_groups_x", 35, 0},
        {"geo_mesh_group5_x", 35, 0},    {"geo_mesh_bone_x", 35, 0},
        {"geo_mesh_format_x", 35, 0},    {"geo_mesh_unskinned_x", 35, 0},
        {"geo_mesh_material_x", 35, 0},
        {"geo_shape_zero_x", 14, 0},     {"geo_shape_index_x", 35, 0},
        {"geo_trilist_zero_x", 14, 0},
        {"geo_streak_noseg_x", 29, 0},   {"geo_streak_mat_x", 35, 0},
        {"geo_action_short_x", 28, 0},   {"geo_action_kind_x", 35, 0},
        {"geo_action_part_x", 35, 0},    {"geo_action_light_x", 35, 0},
        {"geo_action_emitter_x", 35, 0}, {"geo_action_cloth_x", 35, 0},
        {"geo_emitter_size_x", 15, 0},   {"geo_emitter_owned_x", 15, 0},
        {"geo_emitter_obstacles_x", 15, 0}, {"geo_emitter_material_x", 15, 0},
        {"geo_emitter_f4_x", 35, 0},     {"geo_emitter_nan_x", 35, 0},
        {"geo_emitter_spawn_x", 35, 0},  {"geo_emitter_spawn19_x", 35, 0},
        // Bone numbers past any skeleton, negative ones among them.
        {"geo_emitter_bone_x", 35, 0},   {"geo_streak_bone_x", 35, 0},
        {"anim_short_x", 0, 3},          {"anim_version_x", 0, 6},
        {"anim_bounds_x", 0, 19},        {"anim_attach_x", 0, 9},
        {"anim_no_bones_x", 0, 12},      {"anim_bones_short_x", 0, 12},
        {"anim_bone_one_key_x", 0, 35},  {"anim_bone_equal_x", 0, 35},
        {"anim_bone_attach_x", 0, 35},   {"anim_bone_steps0_x", 0, 35},
        {"anim_bone_steps_up_x", 0, 35},
        {"anim_vis_x", 0, 17},           {"anim_vis_one_x", 0, 35},
        {"anim_vis_33_x", 0, 35},        {"anim_events_x", 0, 23},
        {"anim_no_seq_x", 0, 8},         {"anim_seq_part_x", 0, 8},
        {"anim_seq_events_x", 0, 8},     {"anim_seq_order_x", 0, 8},
        {"anim_layers_x", 0, 33},        {"anim_layer_bone_x", 0, 35},
        {"anim_layer_bone4_x", 0, 35},
        {"anim_sounds_x", 0, 25},        {"anim_sound_name_x", 0, 35},
        {"anim_texanim_x", 0, 13},       {"anim_texanim_one_x", 0, 35},
        {"anim_color_x", 0, 18},         {"anim_color_equal_x", 0, 35},
        {"anim_unnamed_x", 0, 15},       {"anim_scalar_x", 0, 30},
        {"anim_scalar_one_x", 0, 35},    {"anim_byte_x", 0, 31},
        {"anim_byte_down_x", 0, 35},     {"anim_float4_x", 0, 32},
        {"anim_float4_one_x", 0, 35},    {"anim_timed_x", 0, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The line count below is per case, so lines from the case before must go first.
        LogLines().clear();
        Loaded l(ReadFixture(std::string(c.fixture) + ".s2"), PseudoName());
        EXPECT_EQ(l.fileCode, c.fileCode);
        EXPECT_EQ(l.animCode, c.animCode);
        if (c.fileCode) {
            EXPECT_TRUE(FileEmpty(l.file));
            EXPECT_TRUE(Logged(Widen("Model: load failed on '0x001234' (" + std::to_string(c.fileCode) + ")")));
        }
        if (c.animCode) {
            EXPECT_TRUE(AnimEmpty(l.anim));
            EXPECT_TRUE(Logged(Widen("Model: load failed on '0x001234' (" + std::to_string(c.animCode) + ")")));
        }
        // One line for each failing half and nothing else. A further message from either loader
        // fails the case even when the expected line is there.
        EXPECT_EQ(LogLines().size(), u32(c.fileCode != 0) + u32(c.animCode != 0));
    }
}

// The cases of the loader's description, one fixture each.
TEST_F(MdlLoadTest, DescribedCases) {
    struct Case {
        const char* what;
        const char* fixture;
        // Runs while the Loaded is alive, so a check may follow pointers into its definitions. An
        // ASSERT inside leaves only the lambda, and the loop goes on with the next case.
        std::function<void(const Loaded&)> check;
    } cases[] = {
        {"1.5 s and 0.000019 s of a light track in ticks", "full",
         [](const Loaded& l) {
             // Walks a packed light record. Two color keys take 7 bytes each with their 4-byte
             // times first, so the second time is at +4: 1.5 s * 100000 = 150000. Three intensity
             // keys of 8 bytes follow, the first at 0.000019 s, which is 1.9 ticks and is cut to
             // 1.
             const u8* rec = l.file->lightAnims[0];
             const u8* colorTimes = rec + 24;
             EXPECT_EQ(MdlGetI32(colorTimes + 4), 150000);
             const u8* intensityTimes = colorTimes + 2 * 7;
             EXPECT_EQ(MdlGetI32(intensityTimes), 1);
             const u8* farTimes = intensityTimes + 3 * 8;
             EXPECT_EQ(MdlGetI32(farTimes), -150000);  // toward zero
         }},
        {"250000 ticks read back as 2.5 s", "full",
         [](const Loaded& l) {
             ASSERT_EQ(l.anim->eventCount, 3u);
             EXPECT_EQ(l.anim->events[1].id, 2u);
             EXPECT_EQ(l.anim->events[1].time, 2.5f);
             // A sequence points into the definition's shared event array instead of holding a
             // copy. Sequence 1 begins at index 2 and has one event, the last of the three.
             EXPECT_EQ(l.anim->sequences[1].events, l.anim->events + 2);
             EXPECT_EQ(l.anim->sequences[1].eventCount, 1u);
         }},
        {"bound records for set 1 only", "bounds_set1",
         [](const Loaded& l) {
             // Only set 1 is stored in the fixture, yet all three sets must hold its values; a set
             // without records does not stay at the defaults once another has some.
             for (u32 set = 0; set < 3; ++set) {
                 EXPECT_EQ(l.anim->bounds[set].values[0], 100.0f);
                 EXPECT_EQ(l.anim->bounds[set].values[1], 150.0f);
                 EXPECT_EQ(l.anim->bounds[set].values[2], 2.0f);
             }
         }},
        {"no bound records keep the defaults", "no_bounds",
         [](const Loaded& l) {
             EXPECT_EQ(l.anim->bounds[1].values[0], 36.0f);
             EXPECT_EQ(l.anim->bounds[1].values[1], 72.0f);
         }},
        {"a stage sum one short", "geo_stage_sum_x",
         [](const Loaded& l) { EXPECT_EQ(l.fileCode, 11u); }},
        {"one extra geometry byte", "geo_extra_byte_x",
         [](const Loaded& l) { EXPECT_EQ(l.fileCode, 4u); }},
        {"extra animation bytes load", "anim_extra_bytes",
         [](const Loaded& l) {
             // Trailing bytes are accepted in the animation data, while a single extra byte in the
             // geometry data fails with code 4.
             EXPECT_EQ(l.animCode, 0u);
             EXPECT_EQ(l.anim->sequenceCount, 3u);
         }},
        {"impostor distance 0 with bound set {100, 150}", "minimal",
         [](const Loaded& l) { EXPECT_EQ(l.anim->impostorDistance, 3000.0f); }},
        {"a computed distance above 16000", "impostor_far",
         [](const Loaded& l) { EXPECT_EQ(l.anim->impostorDistance, 16000.0f); }},
        {"a computed distance between the limits", "impostor_mid",
         [](const Loaded& l) {
             // The product is about 3393.8, which lies between the 3000 and 16000 expected in the
             // two cases above, so the computed value shows unclamped. The stored 1234.5 of the
             // next case is below 3000 and is still kept, so the limits apply to computed
             // distances only.
             EXPECT_NEAR(l.anim->impostorDistance, 500.0 * 5.2083335 * 1.3032253, 0.01);
         }},
        {"a stored distance", "impostor_set",
         [](const Loaded& l) { EXPECT_EQ(l.anim->impostorDistance, 1234.5f); }},
        {"one still bone and one sequence are not animated", "minimal",
         [](const Loaded& l) { EXPECT_EQ(l.anim->flags, 0u); }},
        {"parts sorted by anchor, ties in emitter order", "full",
         [](const Loaded& l) {
             // Part records are 80 bytes long with the anchor in byte 16, and these are the five
             // anchors in ascending order.
             const u8 want[5] = {0, 1, 1, 1, 4};
             for (u32 k = 0; k < 5; ++k)
                 EXPECT_EQ(l.file->emitterParts[80 * k + 16], want[k]);
         }},
        {"a missing chunk fills nothing", "empty",
         [](const Loaded& l) {
             EXPECT_EQ(l.fileCode, 0u);
             EXPECT_TRUE(FileEmpty(l.file));
             EXPECT_TRUE(AnimEmpty(l.anim));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l(ReadFixture(std::string(c.fixture) + ".s2"), PseudoName());
        c.check(l);
    }
}

// The unused triangle-list section is passed over by its count, so the
// sections behind it read as in a file without it.
TEST_F(MdlLoadTest, TriangleListsArePassedOver) {
    Loaded with(ReadFixture("geo_trilist.s2"), PseudoName());
    Loaded without(ReadFixture("full.s2"), PseudoName());
    ASSERT_EQ(with.fileCode, 0u);
    // A wrong skip would start the next section at the wrong byte and change the dump. The two
    // counts below make sure that there was something behind the skipped section to compare.
    EXPECT_EQ(DumpFile(with.file), DumpFile(without.file));
    EXPECT_EQ(with.file->streakCount, 2u);
    EXPECT_EQ(with.file->emitterCount, 3u);
}

// A pseudo name marks an archive file and leaves MDL_FILE_LOOSE clear; a path sets it, even when
// the load fails. Labels follow the same split: a path is shown as it is, and a pseudo name as its
// number in six hex digits, so 0xAB gives 0x0000ab.
TEST_F(MdlLoadTest, LooseFilesAndLabels) {
    Loaded archived(ReadFixture("minimal.s2"), PseudoName());
    EXPECT_FALSE(archived.file->flags & MDL_FILE_LOOSE);
    Loaded loose(ReadFixture("minimal.s2"), u"models/minimal.mdl");
    EXPECT_TRUE(loose.file->flags & MDL_FILE_LOOSE);
    Loaded broken(ReadFixture("geo_short_x.s2"), u"models/short.mdl");
    EXPECT_EQ(broken.fileCode, 3u);
    EXPECT_TRUE(broken.file->flags & MDL_FILE_LOOSE);  // set after emptying
    EXPECT_TRUE(Logged(u"Model: load failed on 'models/short.mdl' (3)"));
    const std::u16string pseudo = PseudoName(0xAB);
    EXPECT_EQ(std::u16string(ModelFileLabel(pseudo.c_str()).text), u"0x0000ab");
    EXPECT_EQ(std::u16string(ModelFileLabel(u"a/b.mdl").text), u"a/b.mdl");
}

TEST_F(MdlLoadTest, DependenciesComeFromTheCache) {
    {
        // The inner block ends the life of the Loaded, and with it the hold on its dependency,
        // before the release counts are checked.
        Loaded l(ReadFixture("full.s2"), PseudoName());
        ASSERT_EQ(l.animCode, 0u);
        ASSERT_EQ(l.anim->depCount, 1u);
        ASSERT_NE(l.anim->deps[0], nullptr);
        EXPECT_EQ(l.anim->deps[0]->boneCount, 3u);
        ASSERT_EQ(FakeDeps::opened.size(), 1u);
        // The first entry is the name of the file being loaded and the second the dependency name
        // it stores.
        EXPECT_EQ(FakeDeps::opened[0].first, PseudoName());
        EXPECT_EQ(FakeDeps::opened[0].second, u"dep.mdl");
    }
    EXPECT_EQ(FakeDeps::released, 1u);
    EXPECT_EQ(FakeDeps::discarded, 0u);

    struct Case {
        const char* what;
        const char* depFixture;  // null: the cache has none
        // Code the owning animation definition fails with. A dependency that is missing or has no
        // sequences gives 4, and one whose skeleton does not match gives 35.
        u32 code;
        // Only a dependency without sequences is released with the discard flag. One with the
        // wrong skeleton is released without it, as its own load was good and only the pairing is
        // wrong.
        u32 discarded;
        bool logsCode2;
    } cases[] = {
        {"not found", nullptr, 4, 0, true},
        {"without sequences", "empty.s2", 4, 1, true},
        {"another skeleton", "minimal.s2", 35, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDeps::files.clear();
        // With a null fixture name the map stays empty, so Open returns null and there is nothing
        // to release.
        if (c.depFixture)
            FakeDeps::files[u"dep.mdl"] = c.depFixture;
        FakeDeps::released = FakeDeps::discarded = 0;
        LogLines().clear();
        {
            Loaded l(ReadFixture("full.s2"), PseudoName());
            EXPECT_EQ(l.animCode, c.code);
            EXPECT_TRUE(AnimEmpty(l.anim));
        }
        EXPECT_EQ(FakeDeps::released, c.depFixture ? 1u : 0u);
        EXPECT_EQ(FakeDeps::discarded, c.discarded);
        // This line is separate from the failure code: the owner ends with 4 while a line with
        // code 2 is logged. It carries the owner's label, not dep.mdl.
        EXPECT_EQ(Logged(u"Model: load failed on '0x001234' (2)"), c.logsCode2);
    }
    // The cache itself refuses a path named by an archive file.
    ModelDepInstall(nullptr);
    Loaded l(ReadFixture("full.s2"), PseudoName());
    EXPECT_EQ(l.animCode, 4u);
}

// A geometry definition is drawn with an animation definition whose bones
// anchor its emitter parts and whose tracks drive its action lists.
TEST_F(MdlLoadTest, PairChecks) {
    struct Case {
        const char* file;
        const char* anim;
        u32 code;
    } cases[] = {
        {"full", "full", 0},
        {"minimal", "minimal", 0},
        {"full", "minimal", 35},         // parts anchored at attach points not there
        {"minimal", "full", 35},         // visibility tracks without action lists
        {"pair_anchor", "full", 35},     // a part at attach point 5 of 5
        {"pair_attach", "full", 35},     // an action naming attach point 5 of 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with " + c.anim);
        // Each name loads a whole stream, but only the geometry half of the first and the
        // animation half of the second are paired.
        Loaded f(ReadFixture(std::string(c.file) + ".s2"), PseudoName());
        Loaded a(ReadFixture(std::string(c.anim) + ".s2"), PseudoName());
        // A failed load leaves an emptied definition, and the pair check on that would say nothing
        // about the case, so the test stops here.
        ASSERT_EQ(f.fileCode, 0u);
        ASSERT_EQ(a.animCode, 0u);
        // Attach points count from 0, so with five of them 4 is the last valid number and the two
        // pair_ fixtures that use 5 must be refused.
        EXPECT_EQ(ModelDefsCheckPair(f.file, a.anim), c.code);
    }
}

// The limit is the i32 range at 100000 ticks a second. As a float 21474.83 is 21474.830078125,
// giving 2147483007 after the cut; 21474.84 is 21474.83984375, giving 2147483984, which is past
// 2147483647 and refused. The first result is exact only if the product is formed in more than
// float precision.
TEST(MdlTime, SecondsAndTicks) {
    struct Case {
        float seconds;
        bool ok;
        i32 ticks;
    } cases[] = {
        {1.5f, true, 150000},   {0.000019f, true, 1},      {-1.5f, true, -150000},
        {0.0f, true, 0},        {21474.83f, true, 2147483007}, {21474.84f, false, 0},
        {-21474.84f, false, 0}, {NAN, false, 0},           {INFINITY, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // 7 is a marker that no case expects as a result: when the conversion refuses its input,
        // the output must be left as it was.
        i32 ticks = 7;
        EXPECT_EQ(ModelSecondsToTicks(c.seconds, &ticks), c.ok);
        EXPECT_EQ(ticks, c.ok ? c.ticks : 7);
    }
    EXPECT_EQ(ModelTicksToSeconds(250000), 2.5f);
    EXPECT_EQ(ModelTicksToSeconds(-100000), -1.0f);
}

// A new definition must already be in the state a failed load leaves behind. Kind and name are
// checked separately because they sit in the header, which the two emptiness checks skip.
TEST(MdlDef, CreateEmptyDestroy) {
    ModelAnimDef* a = ModelAnimDefCreate(u"x.mdl");
    EXPECT_EQ(a->header.kind, MDL_DEF_KIND_ANIM);
    EXPECT_EQ(std::u16string(a->header.name), u"x.mdl");
    EXPECT_TRUE(AnimEmpty(a));
    ModelFileDef* f = ModelFileDefCreate(u"x.mdl");
    EXPECT_EQ(f->header.kind, MDL_DEF_KIND_FILE);
    EXPECT_TRUE(FileEmpty(f));
    ModelFileDefDestroy(f);
    ModelAnimDefDestroy(a);
}

}  // namespace
