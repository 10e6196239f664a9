// The render, sampler and stage state cache on the recording device: what
// each block sends, call for call, and the built-in constant names.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9State.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

namespace {

class Dx9StateTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        dev_ = ReadyWith(0, DxFakeCallbacks());
        Dx9StatesReset(dev_);
        PlatGfxLogClear();
    }
    void TearDown() override {
        KitDestroyDevices();
        KitTearDown();
    }
    // The state calls since the last look, then forgotten.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLog())
            if (e.call == "SetRenderState" || e.call == "SetSamplerState" || e.call == "SetTextureStageState" ||
                e.call == "SetPixelShader" || e.call == "SetPixelShaderConstantF" ||
                e.call == "SetVertexShaderConstantF")
                out.push_back(e.call + "(" + e.args + ")");
        PlatGfxLogClear();
        return out;
    }
    static std::string R(u32 s, u32 v) { return Fmt("SetRenderState(%u, 0x%x)", s, v); }
    static std::string S(u32 n, u32 s, u32 v) { return Fmt("SetSamplerState(%u, %u, 0x%x)", n, s, v); }
    static std::string T(u32 n, u32 s, u32 v) { return Fmt("SetTextureStageState(%u, %u, 0x%x)", n, s, v); }
    template <class... A>
    static std::string Fmt(const char* f, A... a) {
        char b[96];
        std::snprintf(b, sizeof b, f, a...);
        return b;
    }
    void Render(std::vector<u32> w) { Dx9ApplyRenderBlock(dev_, static_cast<u32>(w.size()), w.data()); }
    void Sampler(u32 n, std::vector<u32> w) { Dx9ApplySamplerBlock(dev_, n, static_cast<u32>(w.size()), w.data()); }
    void Stage(u32 n, std::vector<u32> w) { Dx9ApplyStageBlock(dev_, n, static_cast<u32>(w.size()), w.data()); }

    Dx9Device* dev_ = nullptr;
};

using V = std::vector<std::string>;
constexpr u32 kBlendA = (1u << 19) | (1u << 20) | (1u << 27);  // SRCBLEND, DESTBLEND, ALPHABLENDENABLE

TEST_F(Dx9StateTest, RenderBlocksSendOnlyChangesAndReturnUnnamedStatesToDefaults) {
    Render({kBlendA, 0, 5, 6, 1});
    EXPECT_EQ(Sent(), (V{R(19, 5), R(20, 6), R(27, 1)}));
    // The same block again: everything already in place.
    Render({kBlendA, 0, 5, 6, 1});
    EXPECT_EQ(Sent(), V{});
    // One value changed: only it goes.
    Render({kBlendA, 0, 5, 2, 1});
    EXPECT_EQ(Sent(), V{R(20, 2)});
    // Block B names only CULLMODE NONE: the three go back to ONE, ZERO, FALSE.
    Render({1u << 22, 0, 1});
    EXPECT_EQ(Sent(), (V{R(19, 2), R(20, 1), R(27, 0), R(22, 1)}));
    // CCW after NONE is sent and clears the bit: the empty block sends nothing.
    Dx9SetRenderState(dev_, 22, 3);
    EXPECT_EQ(Sent(), V{R(22, 3)});
    EXPECT_EQ(dev_->states.renderMask[0], 0u);
    Render({0, 0});
    EXPECT_EQ(Sent(), V{});
    // The high mask: STENCILFUNC (56) and FOGCOLOR (34), values low bit first.
    Render({0, (1u << 24) | (1u << 2), 0xFF102030, 4});
    EXPECT_EQ(Sent(), (V{R(34, 0xFF102030), R(56, 4)}));
    Render({0, 0});
    EXPECT_EQ(Sent(), (V{R(34, 0), R(56, 8)}));
}

TEST_F(Dx9StateTest, SetRenderStateComparesWithCacheOrDefault) {
    Dx9SetRenderState(dev_, 22, 3);  // CCW is the default already
    EXPECT_EQ(Sent(), V{});
    Dx9SetRenderState(dev_, 24, 0x80);
    Dx9SetRenderState(dev_, 24, 0x80);
    EXPECT_EQ(Sent(), V{R(24, 0x80)});
    EXPECT_EQ(dev_->states.renderMask[0], 1u << 24);
    // A block naming it with the same value leaves it; one without returns it.
    Render({1u << 24, 0, 0x80});
    EXPECT_EQ(Sent(), V{});
    Render({0, 0});
    EXPECT_EQ(Sent(), V{R(24, 0)});
}

TEST_F(Dx9StateTest, SamplerAndStageBlocksUseTheirOwnDefaults) {
    Sampler(3, {(1u << 5) | (1u << 6) | (1u << 7), 2, 2, 2});
    EXPECT_EQ(Sent(), (V{S(3, 5, 2), S(3, 6, 2), S(3, 7, 2)}));
    Sampler(3, {1u << 10, 4});
    EXPECT_EQ(Sent(), (V{S(3, 5, 1), S(3, 6, 1), S(3, 7, 0), S(3, 10, 4)}));
    // Other samplers keep their own cache.
    Sampler(0, {0});
    EXPECT_EQ(Sent(), V{});

    // Stage 0 returns COLOROP to MODULATE and ALPHAOP to SELECTARG1; stage 2
    // to DISABLE, TEXCOORDINDEX to 2.
    const u32 ops = (1u << 1) | (1u << 4) | (1u << 11);
    Stage(0, {ops, 7, 7, 1});
    Stage(2, {ops, 7, 7, 0});
    EXPECT_EQ(Sent(), (V{T(0, 1, 7), T(0, 4, 7), T(0, 11, 1), T(2, 1, 7), T(2, 4, 7), T(2, 11, 0)}));
    Stage(0, {0});
    Stage(2, {0});
    EXPECT_EQ(Sent(), (V{T(0, 1, 4), T(0, 4, 2), T(0, 11, 0), T(2, 1, 1), T(2, 4, 1), T(2, 11, 2)}));
    // A block naming a default value still sends it once (the bit was clear).
    Stage(6, {1u << 11, 6});
    EXPECT_EQ(Sent(), V{T(6, 11, 6)});
    Stage(6, {1u << 11, 6});
    EXPECT_EQ(Sent(), V{});
}

TEST_F(Dx9StateTest, ResetSendsDefaultsAndUploadsShadows) {
    Render({kBlendA, 0, 5, 6, 1});
    dev_->vsShadow[52][3] = 2.5f;
    PlatGfxLogClear();
    Dx9StatesReset(dev_);
    V sent = Sent();
    V want;
    for (auto [s, v] : std::vector<std::pair<u32, u32>>{
             {8, 3}, {15, 0}, {19, 2}, {20, 1}, {22, 3}, {24, 0}, {25, 8}, {27, 0}, {34, 0}, {55, 1}, {56, 8}})
        want.push_back(R(s, v));
    for (u32 n = 0; n < 8; ++n) {
        for (auto [s, v] : std::vector<std::pair<u32, u32>>{{1, 1}, {2, 1}, {5, 1}, {6, 1}, {7, 0}, {8, 0}, {10, 1}})
            want.push_back(S(n, s, v));
        for (auto [s, v] : std::vector<std::pair<u32, u32>>{{1, n ? 1u : 4u}, {2, 2}, {3, 1}, {4, n ? 1u : 2u},
                                                             {5, 2}, {6, 1}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {24, 0}})
            want.push_back(T(n, s, v));
    }
    ASSERT_EQ(sent.size(), want.size() + 2);
    EXPECT_EQ(V(sent.begin(), sent.begin() + static_cast<long>(want.size())), want);
    EXPECT_EQ(sent[want.size()].rfind("SetPixelShaderConstantF(0, ", 0), 0u) << sent[want.size()];
    EXPECT_EQ(sent[want.size() + 1].rfind("SetVertexShaderConstantF(0, ", 0), 0u) << sent[want.size() + 1];
    EXPECT_EQ(dev_->states.renderMask[0], 0u);
    // The cache was cleared: the block goes out whole again.
    Render({kBlendA, 0, 5, 6, 1});
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(Dx9StateTest, CreationAndFilterSettingsResetTheCache) {
    Render({kBlendA, 0, 5, 6, 1});
    // Mip filtering changed: the cache starts over with the defaults sent.
    PlatGfxLogClear();
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x20000), 0u);
    EXPECT_EQ(dev_->states.renderMask[0], 0u);
    V sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), R(19, 2)), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), T(7, 1, 1)), sent.end());
    // A new device: the defaults go out once it exists.
    PlatGfxLogClear();
    ReadyWith(1, DxFakeCallbacks());
    sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), S(7, 10, 1)), sent.end());
}

TEST_F(Dx9StateTest, QuadStates) {
    Sampler(0, {1u << 1, 3});
    Stage(0, {1u << 24, 2});
    PlatGfxLogClear();
    Dx9StatesForQuad(dev_);
    EXPECT_EQ(Sent(), (V{R(19, 5), R(20, 6), R(27, 1), S(0, 1, 1), S(0, 5, 1), S(0, 6, 1), T(0, 24, 0),
                         T(0, 1, 4), T(0, 2, 2), T(0, 3, 0), T(0, 4, 4), T(0, 5, 2)}));
    Dx9StatesForQuad(dev_);
    EXPECT_EQ(Sent(), V{});
}

TEST_F(Dx9StateTest, MisusedBlocksAreFatal) {
    const u32 unmanaged[] = {1u << 7, 0, 1};  // ZENABLE has no default
    EXPECT_DEATH(Dx9ApplyRenderBlock(dev_, 3, unmanaged), "index 7");
    EXPECT_DEATH(Dx9SetRenderState(dev_, 7, 1), "index 7");
    EXPECT_DEATH(Dx9SetRenderState(dev_, 64, 1), "state < 64");
    const u32 shortBlock[] = {kBlendA, 0, 5, 6};
    EXPECT_DEATH(Dx9ApplyRenderBlock(dev_, 4, shortBlock), "length == want");
    EXPECT_DEATH(Dx9ApplyRenderBlock(dev_, 1, shortBlock), "length >= maskCount");
    const u32 one[] = {1u << 5, 2};
    // Seven cache entries: sampler or stage 7 never reaches them.
    EXPECT_DEATH(Dx9ApplySamplerBlock(dev_, 7, 2, one), "sampler < kDx9CachedStages");
    EXPECT_DEATH(Dx9ApplyStageBlock(dev_, 7, 2, one), "stage < kDx9CachedStages");
}

// Every call, in order, against a model of the cache written from the
// default tables and mask rules alone.
TEST_F(Dx9StateTest, RandomBlockSequencesMatchTheModel) {
    std::ifstream in(DX_STATE_CACHE);
    ASSERT_TRUE(in) << DX_STATE_CACHE;
    std::string line;
    V want;
    u32 ops = 0;
    auto check = [&] {
        EXPECT_EQ(Sent(), want) << "after op " << ops;
        want.clear();
    };
    while (std::getline(in, line)) {
        if (line == "seq") {
            check();
            Dx9StatesReset(dev_);
            PlatGfxLogClear();
        } else if (line.rfind("call ", 0) == 0) {
            want.push_back(line.substr(5));
        } else {
            check();
            std::istringstream is(line.substr(3));
            char kind = 0;
            u32 unit = 0, n = 0;
            is >> kind >> unit >> n;
            std::vector<u32> w(n);
            for (u32& x : w)
                is >> x;
            ASSERT_TRUE(is) << line;
            ++ops;
            switch (kind) {
                case 'R': Render(w); break;
                case 'S': Sampler(unit, w); break;
                case 'T': Stage(unit, w); break;
                case 'V': Dx9SetRenderState(dev_, w[0], w[1]); break;
                default: FAIL() << line;
            }
        }
    }
    check();
    EXPECT_EQ(ops, 2000u);
}

TEST(Dx9ConstSlot, NamesFoundByExactBytes) {
    const std::pair<const char*, u32> cases[] = {
        {"grProjection", 0}, {"grView", 1}, {"grViewProj", 2}, {"grWorld", 3}, {"grWorldView", 4},
        {"grWorldViewProj", 5}, {"grLightAmbient", 6}, {"grLightDirDiffuse0", 7}, {"grLightDirDiffuse7", 14},
        {"grLightDirDir0", 15}, {"grLightDirDir7", 22}, {"grLightPtDiffuse0", 23}, {"grLightPtDiffuse7", 30},
        {"grLightPtPos0", 31}, {"grLightPtPos7", 38}, {"grTexTrans0", 39}, {"grTexTrans7", 46},
        {"grCameraPosition", 47}, {"grModelColor", 48}, {"grTime", 49}, {"grHazeColor", 50},
        {"grHazeHeight", 51}, {"grHazeParams", 52}, {"grBones", 53},
        // Near misses, other letter case, no prefix.
        {"grTim", 54}, {"grTimes", 54}, {"grtime", 54}, {"GRTime", 54}, {"Time", 54}, {"grLightPtPos8", 54},
        {"gr", 54}, {"", 54}, {"g", 54},
    };
    for (auto [name, slot] : cases)
        EXPECT_EQ(Dx9FindConstSlot(name), slot) << name;
}

}  // namespace
