// Precompiled techniques from the fixture builder's material files on the
// recording device: the technique the quality and the device's versions
// pick, broken chunks refused for the stage program, the passes prepared and
// applied, and the vertex shader chosen for a pass.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Program.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderSelect.h"
#include "tests/Engine/Dx9/Dx9ShaderKit.h"

namespace {

// The stage program that stands in when nothing precompiled is usable.
class StageStandIn : public Dx9ShaderProgram {
public:
    using Dx9ShaderProgram::Dx9ShaderProgram;
    u32 ApplyPass(u32, Dx9PassOut*) override { return 1; }
    u32 PassCount() override { return 1; }
    void KeyPart(u32, Dx9KeyPart* out) override { *out = Dx9KeyPart{-1, 0xEE, 0, nullptr}; }
    bool Supported() override { return true; }
};

const std::vector<u32> kVsTokens = {0xFFFE0101, 0x0200001F, 0x80000000, 0x900F0000,
                                    0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
std::vector<u32>& GenWords() {
    static std::vector<u32> s_words;
    return s_words;
}
bool Generate(std::vector<u32>* tokens, std::vector<u32>* map, u32 w, u32, u32 count, const u32* words, u32) {
    GenWords().push_back(w);
    GenWords().push_back(count ? words[0] : 0);
    *tokens = kVsTokens;
    map->assign({5, 0x40000});
    return true;
}

class Dx9ShaderBinaryTest : public Dx9ShaderKit {
protected:
    void SetUp() override {
        Dx9ShaderKit::SetUp();
        saved_ = *Dx9GetProgramMakers();
        Dx9GetProgramMakers()->stages = [](Dx9Device* dev, u32 id) -> Dx9ShaderProgram* {
            return new StageStandIn(dev, id);
        };
        GenWords().clear();
        Dx9ShaderCacheSetGenerator(&Generate);
    }
    void TearDown() override {
        KitDestroyDevices();
        *Dx9GetProgramMakers() = saved_;
        Dx9ShaderKit::TearDown();
    }
    static void Load(u32 id, const char* fixture, u32 flags = 0, std::vector<u32> values = {}) {
        ShEngine().programs[id] = Dx9ShaderEngine::Program{Dx9sFixture(fixture), flags, std::move(values)};
    }
    // The lighting bits of the chosen technique's first pass (the fixtures
    // number their techniques so), 0xEE for the stage program.
    u32 Chosen(u32 id) {
        Dx9KeyPart part{};
        Dx9GetProgram(dev_, id)->KeyPart(0, &part);
        return part.lightingBits;
    }
    // The device calls since the last look, shader objects unnamed.
    static std::vector<std::string> CallList() {
        std::vector<std::string> calls;
        for (const PlatGfxLogEntry& e : PlatGfxLog())
            calls.push_back(e.call == "SetPixelShader" ? e.call : e.call + "(" + e.args + ")");
        PlatGfxLogClear();
        return calls;
    }
    Dx9ProgramMakers saved_{};
};

constexpr u32 kStage = 0xEE;

TEST_F(Dx9ShaderBinaryTest, TechniqueByQualityAndVersions) {
    struct Case {
        const char* fixture;
        u32 quality;
        u32 psVersion, vsVersion;
        u32 want;  // lighting bits = technique number + 1
    } cases[] = {
        {"hml", 3, 0x101, 0x101, 1}, {"hml", 2, 0x101, 0x101, 2}, {"hml", 1, 0x101, 0x101, 3},
        {"hml", 0, 0x101, 0x101, kStage},
        {"hl", 2, 0x101, 0x101, 2},  // "high" skipped for "low"
        {"hl", 3, 0x101, 0x101, 1},
        {"h", 1, 0x101, 0x101, 1},   // nothing matches: the last compatible
        // "low" needs vertex shaders 3.0: on a 2.0 device never chosen, not
        // even as the fallback.
        {"vs3", 1, 0x101, 0x200, 2}, {"vs3", 1, 0x101, 0x300, 1},
        // A 2.0 pixel technique gives way to its 1.1 sibling.
        {"ps20", 3, 0x101, 0x101, 7}, {"ps20", 3, 0x100, 0x101, kStage},
        {"oddname", 1, 0x101, 0x101, 1},  // any other letter: taken at once
        // Fits by its header, but its code is above the device's version.
        {"ps_understated", 3, 0x100, 0x101, kStage},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        dev_->shaderQuality = c.quality;
        dev_->adapter.psVersion = 0xFFFF0000 | c.psVersion;
        dev_->adapter.vsVersion = 0xFFFE0000 | c.vsVersion;
        Load(id, c.fixture);
        EXPECT_EQ(Chosen(id), c.want) << c.fixture << " quality " << c.quality << " vs " << c.vsVersion;
        ++id;
    }
    EXPECT_TRUE(Logged("Invalid shader technique name for 12."));
}

TEST_F(Dx9ShaderBinaryTest, BrokenChunksGiveTheStageProgram) {
    const char* broken[] = {"neg_offset",      "name_no_nul",  "count_past_end", "t_of_8",
                            "bad_pixel_index", "missing_pass", "unreadable", "texgen_source_14"};
    u32 id = 1;
    for (const char* name : broken) {
        Load(id, name);
        Dx9ShaderProgram* p = Dx9ShaderBinaryCreate(dev_, id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->PassCount(), 0u) << name;
        EXPECT_FALSE(p->Supported()) << name;
        delete p;
        EXPECT_EQ(Chosen(id), kStage) << name;
        EXPECT_TRUE(Logged("Invalid shader data for " + std::to_string(id) + ".")) << name;
        ++id;
    }
    // None of them reached the cache or the device.
    EXPECT_EQ(Calls("CreatePixelShader"), 0u);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(dev_->shaderCache, 0), 0u);
    EXPECT_TRUE(ShEngine().marked.empty());
    // A material without precompiled data, and one without the chunk.
    EXPECT_EQ(Dx9ShaderBinaryCreate(dev_, 99), nullptr);
    ShEngine().programs[98] = {};
    EXPECT_EQ(Chosen(98), kStage);
}

TEST_F(Dx9ShaderBinaryTest, ValidationCoversEveryRange) {
    const std::string good = Dx9sFixture("base");
    const u8* g = reinterpret_cast<const u8*>(good.data());
    EXPECT_TRUE(Dx9ShaderBinaryValidate(g, good.size()));
    // Any shorter end cuts some range.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Dx9ShaderBinaryValidate(g, n)) << n;
    // Every offset word moved anywhere must not reach outside.
    std::vector<u8> bytes(good.begin(), good.end());
    for (size_t at = 12; at + 4 <= bytes.size(); at += 4)
        for (i32 v : {-0x7FFFFFFF - 1, -1000, -4, 4096, 0x7FFFFFFF}) {
            std::vector<u8> b = bytes;
            std::memcpy(&b[at], &v, 4);
            (void)Dx9ShaderBinaryValidate(b.data(), b.size());
        }
}

TEST_F(Dx9ShaderBinaryTest, PassesPreparedFromTheChunkAndTheMaterial) {
    // Per-stage values 10 and 20; flag 0x1000 adds 0x10 to the lighting bits.
    Load(1, "base", 0x1000, {10, 20});
    Dx9ShaderProgram* p = Dx9GetProgram(dev_, 1);
    ASSERT_EQ(p->PassCount(), 2u);
    EXPECT_TRUE(p->Supported());
    EXPECT_EQ(ShEngine().marked, (std::vector<std::pair<u32, u32>>{{8, 1}}));
    Dx9KeyPart k0{}, k1{};
    p->KeyPart(0, &k0);
    p->KeyPart(1, &k1);
    EXPECT_GE(k0.blobIndex, 0);
    EXPECT_EQ(k0.lightingBits, 0x13u);
    ASSERT_EQ(k0.wordCount, 2u);
    EXPECT_EQ(std::vector<u32>(k0.words, k0.words + 2), (std::vector<u32>{0x10, 0x21}));
    EXPECT_EQ(k1.blobIndex, -1);  // vertex index = shader count: generated
    EXPECT_EQ(k1.lightingBits, 0x10u);

    dev_->fogOn = 1;
    dev_->fogArgb = 0xFF102030;
    Dx9PassOut out{};
    PlatGfxLogClear();
    ASSERT_EQ(p->ApplyPass(0, &out), 1u);
    const std::vector<std::string> first = CallList();
    EXPECT_EQ(out.textureCount, 2u);
    EXPECT_EQ(std::vector<i32>(out.textureIndexes, out.textureIndexes + 2), (std::vector<i32>{2, 0}));
    ASSERT_EQ(out.texCoordWordCount, 2u);
    EXPECT_EQ(std::vector<u32>(out.stageWords, out.stageWords + 2), (std::vector<u32>{20 + 0x100, 0xFFFFFFFF}));
    EXPECT_EQ(out.passFlags, 0x100u);
    ASSERT_NE(out.psConstMap, nullptr);
    const auto* map = static_cast<const Dx9ConstMap*>(out.psConstMap);
    EXPECT_EQ(map->pairs, (std::vector<u32>{54 + ShEngine().constIds.at("tint"), 0x10000}));
    // Blend block with cull none (the pass flags name none) and fog grey,
    // stage 0 projected, sampler 0's block, stage and sampler 1 at their
    // defaults already, the pixel shader.
    EXPECT_EQ(first, (std::vector<std::string>{
                              "SetRenderState(19, 0x5)", "SetRenderState(20, 0x6)", "SetRenderState(22, 0x1)",
                              "SetRenderState(27, 0x1)", "SetRenderState(34, 0xff7f7f7f)",
                              "SetTextureStageState(0, 24, 0x100)", "SetSamplerState(0, 5, 0x2)",
                              "SetSamplerState(0, 6, 0x2)", "CreatePixelShader(8 tokens)", "SetPixelShader"}));
    // Again: the state cache sends nothing new.
    p->ApplyPass(0, &out);
    EXPECT_EQ(CallList(), std::vector<std::string>{});
    // Pass 1: the blend goes back, cull CW, stage 0 unprojected (its word
    // names no per-stage value), sampler 0 back, the device's fog colour.
    ASSERT_EQ(p->ApplyPass(1, &out), 1u);
    EXPECT_EQ(std::vector<u32>(out.stageWords, out.stageWords + 1), (std::vector<u32>{0xFFFFFFFF}));
    EXPECT_EQ(CallList(), (std::vector<std::string>{
                              "SetRenderState(19, 0x2)", "SetRenderState(20, 0x1)", "SetRenderState(27, 0x0)",
                              "SetRenderState(22, 0x2)", "SetRenderState(34, 0xff102030)",
                              "SetTextureStageState(0, 24, 0x0)", "SetSamplerState(0, 5, 0x1)",
                              "SetSamplerState(0, 6, 0x1)", "CreatePixelShader(5 tokens)", "SetPixelShader"}));
    EXPECT_EQ(p->ApplyPass(2, &out), 0u);
}

TEST_F(Dx9ShaderBinaryTest, CullByMaterialFlagsThenPassFlags) {
    struct Case {
        u32 flags, pass, want;
    } cases[] = {
        {0x4, 1, PLATGFX_CULL_CCW}, {0x8 | 0x10, 1, PLATGFX_CULL_CW}, {0x10, 1, PLATGFX_CULL_NONE},
        {0, 1, PLATGFX_CULL_CW},    {0, 0, PLATGFX_CULL_NONE},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        Load(id, "base", c.flags);
        Dx9PassOut out{};
        Dx9GetProgram(dev_, id)->ApplyPass(c.pass, &out);
        const bool set = dev_->states.renderMask[0] >> PLATGFX_RS_CULLMODE & 1;
        EXPECT_EQ(set ? dev_->states.render[PLATGFX_RS_CULLMODE] : PLATGFX_CULL_CCW, c.want) << c.flags;
        ++id;
    }
}

TEST_F(Dx9ShaderBinaryTest, ForcedFilteringRewritesSamplerBlocks) {
    DxFake().Set(DxFake().bank, GR_SET_FORCE_FILTER, 1);
    Load(1, "base");
    Dx9PassOut out{};
    Dx9GetProgram(dev_, 1)->ApplyPass(0, &out);
    // MAGFILTER keeps the chunk's value; MINFILTER, MIPFILTER and
    // MAXANISOTROPY are forced; sampler 1 had none of them.
    for (u32 s : {0u, 1u}) {
        EXPECT_EQ(dev_->states.samplerMask[s], s == 0 ? 0x4E0u : 0x4C0u) << s;
        EXPECT_EQ(dev_->states.sampler[s][6], PLATGFX_TEXF_ANISOTROPIC);
        EXPECT_EQ(dev_->states.sampler[s][7], PLATGFX_TEXF_LINEAR);
        EXPECT_EQ(dev_->states.sampler[s][10], 4u);
    }
    EXPECT_EQ(dev_->states.sampler[0][5], 2u);
}

TEST_F(Dx9ShaderBinaryTest, EqualBlobsOfTwoMaterialsShared) {
    Load(1, "base");
    Load(2, "base");
    Dx9KeyPart a{}, b{};
    Dx9GetProgram(dev_, 1)->KeyPart(0, &a);
    Dx9GetProgram(dev_, 2)->KeyPart(0, &b);
    EXPECT_EQ(a.blobIndex, b.blobIndex);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(dev_->shaderCache, u32(a.blobIndex)), 2u);
    Dx9PassOut o1{}, o2{};
    Dx9GetProgram(dev_, 1)->ApplyPass(0, &o1);
    Dx9GetProgram(dev_, 2)->ApplyPass(0, &o2);
    EXPECT_EQ(o1.psConstMap, o2.psConstMap);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    Dx9ProgramRelease(dev_, 1);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(dev_->shaderCache, u32(a.blobIndex)), 1u);
    Dx9ProgramRelease(dev_, 2);
    EXPECT_EQ(Dx9ShaderCacheBlobRefs(dev_->shaderCache, u32(a.blobIndex)), 0u);
}

TEST_F(Dx9ShaderBinaryTest, VertexShaderForAPass) {
    Load(1, "base", 0x800);
    dev_->fogOn = 1;
    dev_->hazeOn = 1;
    Dx9PassOut out{};
    i32 slots[kDx9ConstSlots];
    Dx9GetProgram(dev_, 1)->ApplyPass(0, &out);
    PlatGfxLogClear();
    // Pass 0 has a vertex blob: its map places grWorldViewProj and
    // grModelColor, and the material constant windDir at c12 from the
    // device's values.
    ShEngine().deviceConsts = {0, 0, 0, 0, 1, 2, 3, 4};  // ids: tint 0, windDir 1
    Dx9SelectVertexShader(dev_, 1, 0x800, 0, 0x112, 2, 1, nullptr, 0, slots);
    ASSERT_EQ(ShEngine().constIds.at("windDir"), 1u);
    EXPECT_EQ(Calls("SetVertexShader"), 1u);
    EXPECT_EQ(Calls("SetFVF") + Calls("SetVertexDeclaration"), 1u);
    ASSERT_EQ(Calls("SetVertexShaderConstantF"), 1u);
    EXPECT_EQ(PlatGfxLogFilter("SetVertexShaderConstantF")[0].args.substr(0, 3), "12,");
    EXPECT_EQ(dev_->vsShadow[12][3], 4.0f);
    for (u32 i = 0; i < kDx9ConstSlots; ++i)
        EXPECT_EQ(slots[i], i == 5 ? 0x40000 : i == 48 ? 0x10004 : -1) << i;
    EXPECT_TRUE(GenWords().empty());
    // Same again: nothing sent.
    PlatGfxLogClear();
    Dx9SelectVertexShader(dev_, 1, 0x800, 0, 0x112, 5, 0, nullptr, 0, slots);
    EXPECT_EQ(PlatGfxLog().size(), 0u);
    // Pass 1 is generated: bits 0 + 8 (wrapped diffuse), haze, the lights.
    Dx9SelectVertexShader(dev_, 1, 0x800, 1, 0x112, 2, 1, nullptr, 0, slots);
    EXPECT_EQ(GenWords(), (std::vector<u32>{8u << 8 | 1u << 6 | 1u << 3 | 2u, 5}));
    EXPECT_EQ(slots[5], 0x40000);
    // Fog off on the device: fog 2 whatever the haze.
    dev_->fogOn = 0;
    Dx9SelectVertexShader(dev_, 1, 0, 1, 0x112, 0, 0, nullptr, 0, slots);
    EXPECT_EQ(GenWords().at(2), 2u << 6);
    EXPECT_DEATH(Dx9SelectVertexShader(dev_, 7, 0, 0, 0x112, 0, 0, nullptr, 0, slots), "");
    // Drawn with another format and shader in between: both set again.
    PlatGfxLogClear();
    Dx9GetHooks()->forgetVertexFormat(dev_);
    Dx9SelectVertexShader(dev_, 1, 0, 1, 0x112, 0, 0, nullptr, 0, slots);
    EXPECT_EQ(Calls("SetVertexShader"), 1u);
    EXPECT_EQ(Calls("SetFVF"), 1u);
}

// Material files are archive data: a pass whose texture coordinates no
// generated shader can take is skipped, said once per material.
TEST_F(Dx9ShaderBinaryTest, PassWithoutAVertexShaderIsRefusedOncePerMaterial) {
    Load(1, "base");
    Load(2, "base");
    Dx9ShaderCacheSetGenerator([](std::vector<u32>*, std::vector<u32>*, u32, u32, u32, const u32*, u32) {
        return false;
    });
    Dx9PassOut out{};
    i32 slots[kDx9ConstSlots];
    Dx9GetProgram(dev_, 1)->ApplyPass(0, &out);
    Dx9GetProgram(dev_, 2)->ApplyPass(0, &out);
    auto noShaderLines = [] {
        u32 n = 0;
        for (const std::string& l : ShEngine().log)
            n += l.rfind("2 ", 0) == 0 && l.find("no vertex shader") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(Dx9SelectVertexShader(dev_, 1, 0, 0, 0x112, 0, 0, nullptr, 0, slots));  // its blob
    EXPECT_EQ(noShaderLines(), 0u);
    for (u32 i = 0; i < 2; ++i) {
        PlatGfxLogClear();
        EXPECT_FALSE(Dx9SelectVertexShader(dev_, 1, 0, 1, 0x112, 2, 1, nullptr, 0, slots));
        EXPECT_EQ(Calls("SetVertexShader"), 0u);
        EXPECT_EQ(noShaderLines(), 1u);
    }
    EXPECT_FALSE(Dx9SelectVertexShader(dev_, 2, 0, 1, 0x112, 0, 0, nullptr, 0, slots));
    EXPECT_EQ(noShaderLines(), 2u);
}

TEST_F(Dx9ShaderBinaryTest, DeviceRefusingAReadableVertexBlobIsFatal) {
    Load(1, "base");
    Dx9PassOut out{};
    i32 slots[kDx9ConstSlots];
    Dx9GetProgram(dev_, 1)->ApplyPass(0, &out);
    PlatGfxScriptFail("CreateVertexShader", 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    EXPECT_DEATH(Dx9SelectVertexShader(dev_, 1, 0, 0, 0x112, 0, 0, nullptr, 0, slots), "FAILED");
}

}  // namespace
