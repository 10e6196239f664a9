// The chunk materials on a device that takes material programs: the paths
// tried in order, each verified once per texture state on the recording
// back end, the overlay passes and the fixed-function fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnRecordData.h"
#include "Engine/Terrain/TrnTex.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace TrnTexMaterialTest {

// The cases switch features off by clearing bits here: without 0x80 neither high path is asked
// about, and without 0x80000 the first high path is skipped and the second is asked instead.
constexpr u32 kAll = 0x80 | 0x1000 | 0x80000 | 0x100000;
// A finished material's flags tell which path made it: the first high path or the low path, the
// second high path, or a built-in record. The path tests compare only these values, so they must
// stay distinct.
constexpr u32 kProgramFlags = 0x1000400, kExplicitFlags = 0x1000000, kFixedFlags = 0;

// Borrowed from held_, never closed through this pointer. It is a global because the environment
// source is a plain function pointer that cannot capture the fixture.
HandleRecord* s_environment = nullptr;

// The duplicate gives the caller a handle of its own to close, while the test's handle in held_
// stays open. Null stands for a map without such a texture.
HandleRecord* Environment(const float*) {
    return s_environment ? HandleDup(s_environment) : nullptr;
}

class TrnTexProgramMaterial : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
        const TrnTestBounds bounds(64, 64);
        terrain_ = TrnCreate(bounds.b, 0);
        chunk_ = TrnChunkTableGetOrCreate(&terrain_->chunks, 1, 0);
        TrnChunkPlace(chunk_, 1, 0, terrain_->bounds);
        // The overlay heights used by the cases lie on both sides of this 50: with 10 the ground
        // is above the overlay and the look is normal, with 1000 the overlay can apply.
        chunk_->maxAltitude = -50;  // lowest ground 50 up
        tex_ = &terrain_->texture;
        TrnTexSetLayers(tex_, 0, nullptr);
        // The overlay cases need this value; one of them lowers it to 2 and gets the normal look.
        tex_->detail = 3;
        colour_ = Texture();
        light_ = Texture();
        // Runs for each command the back end records. The answer for the question being recorded
        // is already in place, so the hook drops it from the queue and sets up the one for the
        // next question. With {false, true} the first path is refused and the second accepted.
        GrRec().script.onRecord = [this](u32, u32 opcode, const u8*) {
            if (opcode != GR_DDI_MATERIAL_SUPPORTED)
                return;
            ++asks_;
            // The queue may have run out, and popping an empty deque is undefined; later questions
            // then get a yes.
            if (!answers_.empty())
                answers_.pop_front();
            Answer();
        };
    }
    void TearDown() override {
        // The hook captures this fixture, so it must go before the fixture does. The scripted
        // answer and the environment source also live outside the fixture and would otherwise
        // carry over into the next test.
        GrRec().script.onRecord = nullptr;
        GrRec().script.answer[GR_BACKEND_DX9].clear();
        TrnTexSetEnvironmentSource(nullptr);
        s_environment = nullptr;
        TrnDestroy(terrain_);
        // The terrain is destroyed first, then the textures its materials were made over, and the
        // graphics base last, the reverse of SetUp.
        for (HandleRecord* h : held_)
            HandleClose(h);
        GrTest::TearDown();
    }
    // Makes a 4 x 4 texture with one level. The handle belongs to held_ and is closed in TearDown,
    // so tests must not close it themselves.
    HandleRecord* Texture() {
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_ARGB8888, ImgSize{4, 4}, 1, nullptr);
        held_.push_back(GrTextureCreate(img, IMG_FMT_ARGB8888, ImgSize{4, 4}, 1, GR_TEX_OWN));
        return held_.back();
    }
    void Caps(u32 caps) { GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps); }
    // The device's answers to the coming questions, in order; yes after them.
    void Answers(std::deque<bool> answers) {
        answers_ = std::move(answers);
        // The first answer has to be in place before the first question, because the hook only
        // prepares the ones after it. An empty list also clears a refusal left by the case before.
        Answer();
    }
    // Puts the front of the queue into the back end's script. Only a refusal is written there; a
    // yes is the absence of an entry, so the entry is erased.
    void Answer() {
        if (!answers_.empty() && !answers_.front())
            GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
        else
            GrRec().script.answer[GR_BACKEND_DX9].erase(GR_DDI_MATERIAL_SUPPORTED);
    }
    // What a test needs from a material after its handle is closed: the flags name the path, and
    // the texture count tells normal from overlay looks.
    struct Made {
        u32 flags, textures;
    };
    // The high look takes its colour from the atlas, so only the light is passed: three atlas
    // references and the light make 4 textures. The low look has the colour texture and the light,
    // which makes 2.
    Made High() { return Take(TrnTexMaterialHigh(tex_, chunk_, light_)); }
    Made Low() { return Take(TrnTexMaterialLow(tex_, chunk_, colour_, light_)); }
    // Takes over the handle and closes it. The flags and count are copied first, since the
    // material may go away with its last handle.
    Made Take(HandleRecord* h) {
        // ASSERT_NE cannot be used in a function that returns a value, so a null handle is
        // reported here and then returned as flags that match no expected path.
        EXPECT_NE(h, nullptr);
        if (!h)
            return {~0u, 0};
        GrMaterial* m = GrMaterialFromHandle(h);
        const Made made{m->flags, m->set->Count()};
        HandleClose(h);
        return made;
    }

    HGrDevice device_ = nullptr;
    TrnTerrain* terrain_ = nullptr;
    // This and tex_ point into terrain_ and are not valid after TrnDestroy.
    TrnChunk* chunk_ = nullptr;
    TrnTex* tex_ = nullptr;
    HandleRecord* colour_ = nullptr;
    HandleRecord* light_ = nullptr;
    std::vector<HandleRecord*> held_;
    // The front is the answer now set in the back end, not one still to be set.
    std::deque<bool> answers_;
    // Counts support questions only. Tests set it to 0 before the step they measure.
    u32 asks_ = 0;
};

// Two chunks in a row on one texture state: which path each gets, how often
// the device is asked, and the path words left.
TEST_F(TrnTexProgramMaterial, ProgramPathsAreVerifiedOncePerTextureState) {
    struct Case {
        const char* what;
        u32 caps;
        bool low;
        std::deque<bool> answers;
        u32 flags[2];
        u32 asks[2];
        // The path words expected afterwards, for the first high path, the second high path and
        // the low path: 1 is not yet asked, 2 usable, 0 refused. For answers {false, true} they
        // end as 0, 2, 1, and the second round reads them instead of asking again.
        i32 words[3];
    } cases[] = {
        {"no programs: fixed function", kAll & ~0x80u, false, {}, {kFixedFlags, kFixedFlags}, {0, 0}, {1, 1, 1}},
        {"first path usable", kAll, false, {true}, {kProgramFlags, kProgramFlags}, {1, 0}, {2, 1, 1}},
        {"first refused, second usable", kAll, false, {false, true}, {kExplicitFlags, kExplicitFlags}, {2, 0},
         {0, 2, 1}},
        {"both refused", kAll, false, {false, false}, {kFixedFlags, kFixedFlags}, {2, 0}, {0, 0, 1}},
        {"no vertex programs in use: the second path", kAll & ~0x80000u, false, {true},
         {kExplicitFlags, kExplicitFlags}, {1, 0}, {1, 2, 1}},
        {"low path usable", kAll, true, {true}, {kProgramFlags, kProgramFlags}, {1, 0}, {1, 1, 2}},
        {"low path refused", kAll, true, {false}, {kFixedFlags, kFixedFlags}, {1, 0}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to "not asked", otherwise the result of the case before would answer for this one.
        for (i32& w : tex_->shaderPathFlags)
            w = 1;
        Caps(c.caps);
        Answers(c.answers);
        // Both rounds use the same chunk object; what matters is that the path words are kept
        // between them, so the second round must ask 0 times.
        for (u32 i = 0; i < 2; ++i) {
            asks_ = 0;
            const Made m = c.low ? Low() : High();
            EXPECT_EQ(m.flags, c.flags[i]) << "chunk " << i;
            EXPECT_EQ(asks_, c.asks[i]) << "chunk " << i;
        }
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(tex_->shaderPathFlags[k], c.words[k]) << k;
    }
}

// Render kind 0 with the overlay condition: two passes over the normal
// textures, the overlay texture and the map's texture when it gives one.
TEST_F(TrnTexProgramMaterial, OverlayPassesByDeviceAndSettings) {
    HandleRecord* environment = Texture();
    TrnTexSetEnvironmentSource(&Environment);
    struct Case {
        const char* what;
        u32 caps;
        i32 detail;
        float strength, height;
        bool environment;
        // The overlay texture adds one to the normal 4 and 2, and the map's texture one more,
        // which gives 5 or 6 for high and 3 or 4 for low.
        Made high, low;
    } cases[] = {
        {"with the map's texture", kAll, 3, 1, 1000, true, {kProgramFlags, 6}, {kProgramFlags, 4}},
        {"without it", kAll, 3, 1, 1000, false, {kProgramFlags, 5}, {kProgramFlags, 3}},
        {"strength 0: normal", kAll, 3, 0, 1000, true, {kProgramFlags, 4}, {kProgramFlags, 2}},
        {"ground above the overlay height: normal", kAll, 3, 1, 10, true, {kProgramFlags, 4}, {kProgramFlags, 2}},
        {"detail 2: normal", kAll, 2, 1, 1000, true, {kProgramFlags, 4}, {kProgramFlags, 2}},
        {"no programs: the overlay records", kAll & ~0x80u, 3, 1, 1000, true, {kFixedFlags, 6}, {kFixedFlags, 4}},
        {"no programs, no map texture", kAll & ~0x80u, 3, 1, 1000, false, {kFixedFlags, 5}, {kFixedFlags, 3}},
        {"no programs, no vertex shaders: the normal records", 0x1000, 3, 1, 1000, true, {kFixedFlags, 4},
         {kFixedFlags, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No answers are queued in this test, so each question gets a yes. Taking 0x80 away must
        // lead to the built-in records even though earlier cases already made program materials.
        Caps(c.caps);
        tex_->detail = c.detail;
        tex_->overlayStrength = c.strength;
        tex_->overlayHeight = c.height;
        s_environment = c.environment ? environment : nullptr;
        const Made high = High(), low = Low();
        EXPECT_EQ(high.flags, c.high.flags);
        EXPECT_EQ(high.textures, c.high.textures);
        EXPECT_EQ(low.flags, c.low.flags);
        EXPECT_EQ(low.textures, c.low.textures);
    }
    // Without an overlay file a red texture stands in, made once.
    ASSERT_NE(tex_->overlayTexture, nullptr);
    // Kept to compare by pointer: the next overlay material has to reuse this handle rather than
    // make another texture.
    HandleRecord* red = tex_->overlayTexture;
    Caps(kAll);
    tex_->overlayStrength = 1;
    tex_->overlayHeight = 1000;
    High();
    EXPECT_EQ(tex_->overlayTexture, red);
    // A new overlay setting drops it.
    TrnTexSetOverlay(tex_, nullptr, 1, 0.01f, 1, 1000);
    EXPECT_EQ(tex_->overlayTexture, nullptr);
}

// Without material programs every look is a built-in record over the
// textures its path names, the ground's in the optional mode's variant; the
// device is asked nothing, and every record compiles.
TEST_F(TrnTexProgramMaterial, WithoutProgramsTheLooksAreBuiltInRecords) {
    HandleRecord* environment = Texture();
    TrnTexSetEnvironmentSource(&Environment);
    s_environment = environment;
    Caps(kAll & ~0x80u);
    // The high look refers to this one texture three times, so it appears three times in the
    // expected list.
    HandleRecord* const a = tex_->atlasTexture;
    // Not an index into kTrnTexRecords: the overlay records have their own table, chosen by high
    // or low and not by the optional mode.
    constexpr u32 kOverlay = ~0u;  // the overlay record with the map's texture
    struct Case {
        const char* what;
        bool low;
        i32 kind;
        float strength;
        u32 record;
    } cases[] = {
        {"high normal", false, 0, 0, TRN_RECORD_HIGH},
        {"high overlay", false, 0, 1, kOverlay},
        {"high kind 2 away from the overlay", false, 2, 0, TRN_RECORD_HIGH},
        {"high kind 4", false, 4, 1, TRN_RECORD_HIGH_KIND4},
        {"low normal", true, 0, 0, TRN_RECORD_LOW},
        {"low overlay", true, 0, 1, kOverlay},
        {"low kind 2 away from the overlay", true, 2, 0, TRN_RECORD_LOW},
        {"low kind 4", true, 4, 1, TRN_RECORD_LOW_KIND4},
    };
    // Looks up the texture object behind a handle, because a material's set holds references to
    // objects and not the handles they came from.
    auto ref = [](HandleRecord* h) { return dynamic_cast<CIGrTextureRef*>(HandleLookup(h, HandleKey("grtx"))); };
    for (i32 mode : {0, 1}) {
        TrnTexSetOptionalMode(tex_, mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", optional mode " << mode);
            tex_->renderKind = c.kind;
            tex_->overlayStrength = c.strength;
            // For kind 2 a height of 10 lies below the ground at 50, so the normal record is due.
            // Kind 4 keeps strength 1 and height 1000, which shows that its own record wins where
            // the overlay would otherwise hold.
            tex_->overlayHeight = c.kind == 2 ? 10.0f : 1000.0f;
            asks_ = 0;
            // Made directly instead of through High and Low, because those close the handle and
            // this test has to look inside the material.
            HandleRecord* h = c.low ? TrnTexMaterialLow(tex_, chunk_, colour_, light_)
                                    : TrnTexMaterialHigh(tex_, chunk_, light_);
            ASSERT_NE(h, nullptr);
            GrMaterial* m = GrMaterialFromHandle(h);
            ASSERT_TRUE(m->program->IsFromData());
            GrMatData* data = GrMatProgramData(m->program);
            const TrnRecordBytes& r =
                c.record == kOverlay ? kTrnTexOverlayRecords[c.low][1] : kTrnTexRecords[c.record][mode];
            // The sizes must agree before the bytes are compared, or memcmp could read past the
            // shorter record.
            ASSERT_EQ(data->Size(), r.size);
            EXPECT_EQ(std::memcmp(data->Bytes(), r.bytes, r.size), 0);
            std::vector<HandleRecord*> want =
                c.low ? std::vector<HandleRecord*>{colour_, light_} : std::vector<HandleRecord*>{a, a, a, light_};
            // Read only after the material is made, since the first overlay material creates the
            // overlay texture. The order matters too: overlay first, then the map's texture.
            if (c.record == kOverlay) {
                want.push_back(tex_->overlayTexture);
                want.push_back(environment);
            }
            ASSERT_EQ(m->set->Count(), want.size());
            for (u32 i = 0; i < want.size(); ++i)
                EXPECT_EQ(m->set->Ref(i), ref(want[i])) << i;
            // Checked before the question count, so that validating the record is also shown to
            // ask the device nothing.
            EXPECT_TRUE(GrMaterialIsValid(h));
            EXPECT_EQ(asks_, 0u);
            HandleClose(h);
        }
    }
    // This test never sets the words, so 1 is their starting value: looks made without programs
    // must not mark a path as tried.
    for (i32 w : tex_->shaderPathFlags)
        EXPECT_EQ(w, 1);
    // The optional mode's normal records differ from the plain ones.
    for (u32 k : {TRN_RECORD_HIGH, TRN_RECORD_LOW})
        EXPECT_TRUE(kTrnTexRecords[k][0].size != kTrnTexRecords[k][1].size ||
                    std::memcmp(kTrnTexRecords[k][0].bytes, kTrnTexRecords[k][1].bytes, kTrnTexRecords[k][0].size))
            << k;
}

// The map's light of each frame becomes the light constants, sent again
// only when it changed.
TEST_F(TrnTexProgramMaterial, MapLightingSetsTheLightConstants) {
    // Reads a constant back from the device by its registered name. The table holds four floats
    // for each id; an id beyond its end reads as zeros.
    auto constant = [this](const char* name) {
        u32 n = 0;
        const float* table = nullptr;
        const u32 dev = Index(device_), id = GrMatConstRegister1(name);
        GrRec().Callback<GrCbGetShaderConsts>(dev, GR_CB_GET_SHADER_CONSTS)(dev, &n, &table);
        return id < n ? std::vector<float>(table + 4 * id, table + 4 * id + 4) : std::vector<float>(4, 0.0f);
    };
    EnvLightState light{};
    // The constants are in red, green, blue order, so the expected values below take these bytes
    // from last to first.
    const u8 ambient[3] = {10, 20, 30}, sun[3] = {200, 100, 50};  // blue, green, red
    std::memcpy(light.light.ambientColor, ambient, 3);
    std::memcpy(light.light.sunColor, sun, 3);
    light.light.ambientIntensity = 0.5f;
    light.light.sunIntensity = 0.8f;
    const float direction[3] = {0, 0.8f, 0.6f};
    TerrainObject* object = reinterpret_cast<TerrainObject*>(terrain_);
    // The hook is called through a table of function pointers, so a missing entry must stop the
    // test here instead of crashing it.
    ASSERT_NE(g_trnMapTerrainOps.lighting, nullptr);
    g_trnMapTerrainOps.lighting(object, &light, direction);
    // k is 1/255 and m is the sun's intensity times the z part of the direction, 0.48. For red,
    // the ambient is 30 * 0.5 = 15 and the sun adds 50 * 0.48 = 24, so the sum constant is 39/255,
    // about 0.153.
    const float k = 0.003921569f, m = 0.8f * 0.6f;
    const std::vector<float> amb = {30 * 0.5f * k, 20 * 0.5f * k, 10 * 0.5f * k, 1};
    const std::vector<float> sum = {std::min(1.0f, 50 * m * k + amb[0]), std::min(1.0f, 100 * m * k + amb[1]),
                                    std::min(1.0f, 200 * m * k + amb[2]), 1};
    const std::vector<float> gotAmb = constant("lightAmbient"), gotSum = constant("lightDiffusePlusAmbient");
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(gotAmb[i], amb[i]) << i;
        EXPECT_FLOAT_EQ(gotSum[i], sum[i]) << i;
    }
    // The same light again leaves the constants alone; a new one sets them.
    const float zero[4] = {};
    // Overwrites the constant behind the hook's back. If the hook sent the unchanged light again,
    // the zero would be replaced by 15/255.
    GrDeviceSetShaderConst(device_, GrMatConstRegister1("lightAmbient"), zero);
    g_trnMapTerrainOps.lighting(object, &light, direction);
    EXPECT_EQ(constant("lightAmbient")[0], 0.0f);
    // Twice the intensity is a change, so the constant is sent again and red becomes 30/255.
    light.light.ambientIntensity = 1.0f;
    g_trnMapTerrainOps.lighting(object, &light, direction);
    EXPECT_FLOAT_EQ(constant("lightAmbient")[0], 30 * k);
}

// The embedded programs are the builder's, and its interpreter run holds
// them against the shading they are written for.
TEST(TrnTexProgramData, ProgramsAreTheBuildersAndShadeAsWritten) {
    TrnScratchFiles scratch;
    const std::string out = scratch.Add("trn_programs.cpp");
    const std::string tool = std::string(TL_TEST_SOURCE_DIR) + "/tools/terrain/trn_programs.py ";
    // Without a successful run there is no output worth comparing, so the test ends here.
    ASSERT_EQ(TestPyRun(tool + "cpp " + out), 0);
    // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
    // cannot be opened reads as an empty string.
    auto text = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(out), text(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Terrain/TrnTexProgramData.cpp"))
        << "Engine/Terrain/TrnTexProgramData.cpp is stale: rewrite it with the builder";
    EXPECT_EQ(TestPyRun(tool + "check 149"), 0);
}

// The built-in records are the builder's.
TEST(TrnRecordData, RecordsAreTheBuilders) {
    TrnScratchFiles scratch;
    const std::string out = scratch.Add("trn_records.cpp");
    const std::string tool = std::string(TL_TEST_SOURCE_DIR) + "/tools/terrain/trn_records.py ";
    // The builder writes to a scratch file and not over the source, so a stale source makes the
    // test fail and is left untouched.
    ASSERT_EQ(TestPyRun(tool + "cpp " + out), 0);
    auto text = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(out), text(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Terrain/TrnRecordData.cpp"))
        << "Engine/Terrain/TrnRecordData.cpp is stale: rewrite it with the builder";
}

}  // namespace TrnTexMaterialTest
