// The agent-view fixture data (tools/avdata) in an archive on the recording
// device: the ground marker and flag models load through the agent view's
// model seam from their packed streams, and footprints bind the
// tangent-frame material on a device with shaders and the plain one
// otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace AvFixtureTest {

constexpr u32 kFlagModels[] = {254690, 254695, 254696, 254697};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunTool(const std::string& dir) {
    const std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && printf '\\0\\0\\0\\0' > '" +
                                dir + "/10000001' && " + AV_PYTHON + " '" + AV_DATA_TOOL + "' '" + dir +
                                "' 10000001 > /dev/null";
    return std::system(command.c_str());
}

const ModelOps kProgramModels = {
    ModelApiCreate,
    [](HModel model, TArray<HandleRecord*>* parts, const ModelTime* time) {
        ModelApiUpdate(model, parts, time->seconds, 0);
    },
    ModelApiPlaySequence,
};

// The materials footprints asked for, and for which file.
HandleRecord* s_material = nullptr;
u32 s_materialFile = 0;
u32 s_refuseShader = 0;

class AvFixtureTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMatConstTestReset();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrGeosetStartup();
        device_ = Create();
        ModelInstall(&kProgramModels);
        ModelMaterialInstall(ModelMaterialStandInOps());
        ModelLookInstall(ModelLookStandInOps());
        // Every file the tool writes, as a download stores it.
        const std::string dir = testing::TempDir() + "avfixture";
        ASSERT_EQ(RunTool(dir), 0);
        for (u32 id : {9087u, 87548u, 191423u, AV_GROUND_MARKER_MODEL, 254690u, 254695u, 254696u, 254697u}) {
            char name[16];
            std::snprintf(name, sizeof name, "/%x", id);
            const std::string bytes = ReadBytes(dir + name);
            ASSERT_FALSE(bytes.empty()) << id;
            PutArchive(id, bytes);
        }
        std::system(("rm -rf '" + dir + "'").c_str());
        s_material = nullptr;
        s_materialFile = 0;
        s_refuseShader = 0;
    }
    void TearDown() override {
        AvFootprintShutdown();
        AvFootprintInstall(nullptr);
        AvWorldInstall(nullptr);
        AvSceneInstall(nullptr);
        ModelFlushCaches();
        ModelLookInstall(nullptr);
        ModelMaterialInstall(nullptr);
        ModelInstall(nullptr);
        GrMatConstTestReset();
        GrTexTest::TearDown();
    }
    void SetCaps(u32 caps) {
        GrDeviceSelectBank(device_, 2);
        GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps);
    }
    // The default footprint operations, watched: which material for which
    // texture file.
    void WatchMaterials() {
        AvFootprintInstall(nullptr);
        ops_ = AvFootprintOpsGet();
        s_create = ops_.createMaterial;
        ops_.createMaterial = [](u32 shader, u32 fileId) -> HandleRecord* {
            if (shader && s_refuseShader)
                return nullptr;
            s_material = s_create(shader, fileId);
            s_materialFile = fileId;
            return s_material;
        };
        ops_.groundNormal = [](const AvGroundPos*, float* n) {
            n[0] = n[1] = 0.0f;
            n[2] = -1.0f;
        };
        AvFootprintInstall(&ops_);
    }
    // Flat ground of a map 8000 wide.
    void Ground() {
        scene_ = AvScene();
        scene_.mapGetBounds = [](float* r) -> u32 {
            r[0] = r[1] = -4000;
            r[2] = r[3] = 4000;
            return 1;
        };
        AvSceneInstall(&scene_);
        world_ = AvWorld();
        world_.altitudeAt = [](const AvGroundPos*, float) { return 0.0f; };
        world_.groundType = [](const AvGroundPos*) -> u32 { return 4; };
        AvWorldInstall(&world_);
    }
    void Stamp() {
        const AvGroundPos at = {100, 100, 0, nullptr};
        const float foot[3] = {100, 100, 0}, facing[3] = {1, 0, 0};
        AvFootprintAdd(at, foot, facing, 1.0f, 2);
    }

    HGrDevice device_ = nullptr;
    AvFootprintOps ops_{};
    AvSceneOps scene_{};
    AvWorldOps world_{};
    static inline HandleRecord* (*s_create)(u32, u32) = nullptr;
};

// The marker and the four flags: each model of the built archive opens
// from its packed stream, has geometry and gives graphics parts to draw.
TEST_F(AvFixtureTest, MarkerAndFlagModelsLoadFromTheArchive) {
    std::vector<u32> ids = {AV_GROUND_MARKER_MODEL};
    ids.insert(ids.end(), std::begin(kFlagModels), std::end(kFlagModels));
    for (u32 id : ids) {
        SCOPED_TRACE(id);
        const std::u16string name = ArchiveName(id);
        const float at[3] = {10, 20, 0};
        ASSERT_EQ(AvModel().preload(name.c_str()), 1u);
        HModel model = AvModel().create(name.c_str(), at, 2);
        ASSERT_NE(model, nullptr);
        // The list borrows the model's parts.
        TArray<HGrModel> parts;
        AvModel().update(model, &parts, 0.1f, 0);
        EXPECT_EQ(ModelHasGeometry(model), 1u);
        EXPECT_GE(parts.Count(), 1u);
        parts.Free();
        HandleClose(model);
    }
}

// Which material the footprints bind: the record's over the relief texture
// where the device has shaders and vertex programs without the fixed
// program bit, the plain one over the plain texture otherwise, and the
// plain one again when the tangent-frame material cannot be had.
TEST_F(AvFixtureTest, FootprintsBindTheShaderMaterialOnlyWhereTheDeviceHasShaders) {
    const struct {
        const char* what;
        u32 caps;
        u32 refuse;
        u32 shader;
    } rows[] = {
        {"shaders and vertex programs", 0x1000 | 0x100000, 0, 1},
        {"the fixed program bit as well", 0x1000 | 0x100000 | 0x80, 0, 0},
        {"no vertex programs", 0x1000, 0, 0},
        {"no shaders", 0x100000, 0, 0},
        {"shader material refused", 0x1000 | 0x100000, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SetCaps(r.caps);
        Ground();
        WatchMaterials();
        s_refuseShader = r.refuse;
        AvFootprintInitialize();
        EXPECT_EQ(AvFootprintShaderFlag(), r.shader);
        ASSERT_NE(s_material, nullptr);
        EXPECT_EQ(s_materialFile, r.shader ? AV_FOOTPRINT_TEXTURE_SHADER : AV_FOOTPRINT_TEXTURE_PLAIN);
        GrMaterial* m = GrMaterialFromHandle(s_material);
        GrMatData* data = GrMatProgramData(m->program);
        if (r.shader) {
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->Size(), kAvFootprintRecord.size);
            EXPECT_EQ(std::memcmp(data->Bytes(), kAvFootprintRecord.bytes, data->Size()), 0);
        } else {
            EXPECT_EQ(data, nullptr);
        }
        // The cells take the vertex layout of the material.
        Stamp();
        ASSERT_EQ(AvFootprintCellCount(), 1u);
        EXPECT_EQ(AvFootprintGetCell(0).format,
                  r.shader ? AV_FOOTPRINT_FORMAT_SHADER : AV_FOOTPRINT_FORMAT_PLAIN);
        AvFootprintShutdown();
    }
}

// The record itself is the generator's (the checked-in data has not
// drifted from its programs) and sound material data: the header checks
// pass, one texture, and its stage list for devices without techniques
// reads.
TEST_F(AvFixtureTest, TheShaderRecordReads) {
    const u32 size = kAvFootprintRecord.size;
    const u8* bytes = kAvFootprintRecord.bytes;
    const std::string made = testing::TempDir() + "av_footprint.amat";
    ASSERT_EQ(std::system((std::string(AV_PYTHON) + " '" + AV_RECORD_TOOL + "' amat '" + made + "'").c_str()), 0);
    EXPECT_EQ(ReadBytes(made), std::string(reinterpret_cast<const char*>(bytes), size));
    std::remove(made.c_str());
    EXPECT_EQ(GrMatImageCheck(size, bytes), nullptr);
    GrMatGrmt grmt{};
    const char* why = nullptr;
    ASSERT_TRUE(GrMatReadGrmt(size, bytes, &grmt, &why)) << why;
    EXPECT_EQ(grmt.textureCount, 1u);
    GrMatFileStages stages{};
    ASSERT_EQ(GrMatReadGrsn(size, bytes, 1, 0, &stages, &why), GR_GRSN_OK) << why;
    EXPECT_EQ(stages.count, 1u);
    u32 dx9s = 0;
    EXPECT_NE(GrMatChunkData(size, bytes, GR_MAT_CHUNK_DX9S, &dx9s), nullptr);
    EXPECT_GT(dx9s, 0u);
}

}  // namespace AvFixtureTest
