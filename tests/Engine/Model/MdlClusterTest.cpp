/*
 * Checks which models are accepted as cluster models and how a batch of them is loaded. Each test
 * puts fixtures under the paths it needs, calls the model API, then compares the results with what
 * is expected and looks at the log, where level 1 holds warnings and level 2 failures. The log is
 * cleared before the calls under test, so that older lines don't count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Model/MdlCluster.h"
#include "tests/Engine/Model/MdlApiKit.h"

namespace MdlClusterTest {

using namespace mdltest;

class MdlClusterTest : public MdlApiTest {
protected:
    // The pointer starts as null and the open's own result is dropped, so callers check the
    // pointer. They release the definition with ModelDefRelease.
    ModelFileDef* Open(const std::u16string& name) {
        ModelFileDef* f = nullptr;
        ModelFileOpen(name.c_str(), &f, nullptr, nullptr);
        return f;
    }
};

TEST_F(MdlClusterTest, ShapeOfAClusterModel) {
    struct Case {
        const char* fixture;
        bool accepted;
        const char16_t* warning;  // level 1, or null
    } cases[] = {
        {"cluster", true, nullptr},
        {"cluster_culled", true, u"ClusterModel '/m/cluster_culled' doesn't use GR_MATERIAL_DISABLE_CULLING"},
        {"cluster_file_material", true, nullptr},
        {"cluster_state_x", false, nullptr},
        {"cluster_stage_flags_x", false, nullptr},
        {"cluster_stage_op_x", false, nullptr},
        {"cluster_two_meshes_x", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        F().log.clear();
        const std::string path = std::string("/m/") + c.fixture;
        PutFile(path, c.fixture);
        const std::u16string name(path.begin(), path.end());
        ModelFileDef* f = Open(name);
        ASSERT_NE(f, nullptr);
        // Preset to a value that is neither expected outcome, so the null checks prove that a
        // refusal overwrites both.
        const char16_t *file = u"x", *texture = u"x";
        EXPECT_EQ(ModelGetClusterInfo(f, &file, &texture), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(std::u16string(file), name);
            EXPECT_EQ(std::u16string(texture), u"grass.dds");
            EXPECT_TRUE(Lines(2).empty());
        } else {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(texture, nullptr);
            EXPECT_EQ(Lines(2), std::vector<std::u16string>{u"Model: GetClusterInfo failed on '" + name +
                                                             u"' (undefined)"});
        }
        // Warnings are separate from acceptance: the culled model is accepted and still logs one.
        const auto warnings = Lines(1);
        if (c.warning)
            EXPECT_EQ(warnings, std::vector<std::u16string>{c.warning});
        else
            EXPECT_TRUE(warnings.empty());
        if (std::string(c.fixture) == "cluster") {
            HGrGeoset g = ModelGetClusterGeoset(f);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(GrGeosetGetVertexCount(GrGeosetFromHandle(g)), 3u);
            HandleClose(g);
        }
        if (std::string(c.fixture) == "cluster_two_meshes_x") {
            // The death test runs the call in a child process, so f remains valid here and is
            // released below.
            EXPECT_DEATH(ModelGetClusterGeoset(f), "one mesh");
        }
        ModelDefRelease(&f->header, true);
    }
}

TEST_F(MdlClusterTest, LoadSharesTexturesByResolvedFile) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/m/a/one.mdl", "cluster"},        {"/m/a/two.mdl", "cluster_flagged"},
        {"/m/b/three.mdl", "cluster"},      {"/m/a/four.mdl", "cluster_other"},
        {"/m/a/bad.mdl", "cluster_two_meshes_x"},
    };
    for (const auto& [path, fixture] : files)
        PutFile(path, fixture);
    const std::vector<std::u16string> names = {u"/m/a/one.mdl", u"/m/a/two.mdl",  u"/m/b/three.mdl",
                                               u"/m/a/four.mdl", u"/m/a/gone.mdl", u"/m/a/bad.mdl"};
    std::vector<const char16_t*> list;
    for (const auto& n : names)
        list.push_back(n.c_str());
    const u32 n = u32(names.size());
    // The outputs start with junk values, so entries of failed models must be written too, not
    // just skipped.
    std::vector<HGrGeoset> geometry(n, reinterpret_cast<HGrGeoset>(1));
    std::vector<HGrTexture> textures(n, reinterpret_cast<HGrTexture>(1));
    std::vector<u32> slots(n, 77), flags(n, 77);
    u32 count = 77;
    F().log.clear();
    ModelLoadClusters(n, list.data(), geometry.data(), &count, slots.data(), textures.data(), flags.data());
    // One folder, one texture name: one slot; another folder or name: another.
    EXPECT_EQ(count, 3u);
    // The first two share folder and texture name, so both get slot 0; the third sits in another
    // folder and gets 1; the fourth gets 2. Failed entries also hold 0, so it takes their null
    // geometry to tell them from real users of slot 0.
    EXPECT_EQ(slots, (std::vector<u32>{0, 0, 1, 2, 0, 0}));
    EXPECT_EQ(flags, (std::vector<u32>{0, MDL_CLUSTER_FLAGGED, 0, 0, 0, 0}));
    for (u32 i = 0; i < n; ++i)
        EXPECT_EQ(geometry[i] != nullptr, i < 4) << i;
    // The fourth model keeps its geometry and its slot although its texture is null.
    for (u32 i = 0; i < n; ++i)
        EXPECT_EQ(textures[i] != nullptr, i < 3) << i;
    EXPECT_TRUE(Logged(2, u"Model: GetClusterInfo failed on '/m/a/bad.mdl' (undefined)"));
    // The definitions went at once; the geometry and textures are the caller's.
    EXPECT_EQ(ModelDefCacheCount(), 0u);
    for (u32 i = 0; i < n; ++i) {
        // Each entry is closed by itself, even where two share a slot, and null entries pass
        // through here as well.
        HandleCloseSafe(geometry[i]);
        HandleCloseSafe(textures[i]);
    }
}

}  // namespace MdlClusterTest
