// Draw batches on the recording device: the list order, passes, depth
// states, lights, constants and their shadows, and the driver's internal
// error, with the rest of the back end and the engine stood in for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Draw.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxBatchKit.h"

namespace {

// Stand-ins, reset by every test.
struct FakeProgram {
    // A program id that a test never sets up comes from the map with these defaults: one pass, no
    // flags, accepted, and a shader for its pass.
    u32 passes = 1;
    u32 passFlags[4] = {};
    bool refused = false;
    u32 noShaderPasses = 0;  // bit per pass
};
struct Fakes {
    std::map<u32, FakeProgram> programs;
    std::map<u32, u32> layout;  // slot -> register | count << 16
    std::vector<std::string> passes;
    std::vector<u32> lightCounts;  // directional << 8 | point, per shader choice
    float view[16], projection[16], eye[3];
    float parts[2][12];
    // Indexes into the material's texture ids, not ids themselves: 1 picks 8 out of {7, 8}, and -1
    // picks no texture.
    i32 textureIndexes[2] = {1, -1};
    u32 textureIds[2] = {7, 8};
    float deviceConsts[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
};
Fakes& F() {
    static Fakes f;
    return f;
}

u32 FakeSelectPass(Dx9Device*, u32 id, u32 pass, Dx9PassOut* out, u32* last) {
    // Recorded before the refusal check, so a refused attempt still shows in the list.
    F().passes.push_back(std::to_string(id) + ":" + std::to_string(pass));
    const FakeProgram& p = F().programs[id];
    // A pass past the end is refused like a refused program; out and last are then left untouched.
    if (p.refused || pass >= p.passes)
        return 0;
    *out = {};
    out->textureCount = 2;
    out->textureIndexes = F().textureIndexes;
    out->passFlags = p.passFlags[pass];
    *last = pass + 1 == p.passes;
    return 1;
}

bool FakeSelectShader(Dx9Device*, u32 id, u32, u32 pass, u32, u32 dirs, u32 points, const Dx9ConstOverride*, u32,
                      i32* slots) {
    // The shift binds tighter than the &, so this tests bit `pass`: with noShaderPasses 2, pass 0
    // has a shader and pass 1 has none.
    if (F().programs[id].noShaderPasses >> pass & 1)
        return false;
    // Only accepted choices are recorded. Two directional lights and no point light give 2 << 8 =
    // 512.
    F().lightCounts.push_back(dirs << 8 | points);
    // Every slot starts at -1, which means the shader has no register for it. Only the slots named
    // in the layout then get a register word, so a test sees just the constants it asks for.
    for (u32 i = 0; i < kDx9ConstSlots; ++i)
        slots[i] = -1;
    for (auto [slot, word] : F().layout)
        slots[slot] = i32(word);
    return true;
}

// The draw's geometry id is its vertex format; vertex-block bits: 1 not
// indexed, 2 nothing to draw, 4 pre-transformed. The part index comes back
// as the vertex count, so each draw call names its draw.
DxUpload<Dx9Traits> FakeUpload(Dx9Device* dev, u32, const GrDdiCmdDraw* d) {
    DxUpload<Dx9Traits> u{};
    // The zeroed result tells the draw code to skip the item, and no buffer space is taken for it.
    if (d->vertexBlockId & 2)
        return u;
    u.code = d->geometryId;
    u.vertices = DxBufferAllocVertices<Dx9Traits>(dev, d->geometryId, 16, 3, nullptr, true);
    // Without an index allocation the draw must go out as DrawPrimitive, which Drawn() reports as
    // 100.
    if (!(d->vertexBlockId & 1))
        u.indices = DxBufferAllocIndices<Dx9Traits>(dev, 3, true);
    u.vertexCount = d->partIndex;
    u.pretransformed = d->vertexBlockId & 4 ? 1 : 0;
    return u;
}

// Kept outside Fakes, so assigning a new Fakes does not empty it; SetUp clears it separately.
std::vector<std::string>& Bound() {
    static std::vector<std::string> b;
    return b;
}
void FakeBind(Dx9Device*, u32 count, const i32* ids, float depth) {
    std::string s;
    for (u32 i = 0; i < count; ++i)
        s += std::to_string(ids[i]) + " ";
    // Each id is followed by a space and the depth is cut to a whole number, so ids 8 and -1 at
    // depth 2 are recorded as "8 -1 @2".
    Bound().push_back(s + "@" + std::to_string(int(depth)));
}
void FakeView(u32, float camera[16], float projection[16], float eye[3]) {
    std::memcpy(camera, F().view, 64);
    std::memcpy(projection, F().projection, 64);
    std::memcpy(eye, F().eye, 12);
}
// Both transforms lie one after the other, 12 floats each, and are returned whatever model or part
// is asked for.
const float* FakeParts(u32, u32, u32* count) {
    *count = 2;
    return &F().parts[0][0];
}
// The time never moves, so no constant derived from it can differ between two draws and force
// another send.
u64 FakeNow() {
    return 288000000000ull + 12345678;
}
const u32* FakeTextureIds(u32, u32* count) {
    *count = 2;
    return F().textureIds;
}
void FakeShaderConsts(u32, u32* count, const float** table) {
    *count = 2;
    *table = &F().deviceConsts[0][0];
}

class Dx9DrawTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        KitSetUp();
        dev_ = ReadyWith(0, DxFakeCallbacks());
        F() = Fakes{};
        Bound().clear();
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(F().view, id, 64);
        std::memcpy(F().projection, id, 64);
        // Matrices here multiply row vectors, so element 14 is the z translation. The eye at z -5
        // maps to -5 + 5 = 0, the origin of view space.
        F().view[14] = 5;  // the camera 5 units back
        F().eye[2] = -5;
        // Each transform is three rows of four: elements 0, 5 and 10 form the diagonal and element
        // 3 is the x translation. That is 2 for the first transform and 3 for the second, so the
        // two can be told apart.
        for (u32 p = 0; p < 2; ++p)
            for (u32 i = 0; i < 12; ++i)
                F().parts[p][i] = i % 5 == 0 ? 1.0f : i == 3 ? 2.0f + p : 0.0f;
        Dx9DrawHooksReset();
        Dx9DrawHooks* h = Dx9GetDrawHooks();
        h->selectPass = &FakeSelectPass;
        h->selectVertexShader = &FakeSelectShader;
        h->upload = &FakeUpload;
        h->bindTextures = &FakeBind;
        h->viewMatrices = &FakeView;
        h->partMatrices3x4 = &FakeParts;
        h->now = &FakeNow;
        Dx9State().callbacks.slot[GR_CB_MAT_GET_TEXTURE_IDS] = reinterpret_cast<GrDdiProc>(&FakeTextureIds);
        Dx9State().callbacks.slot[GR_CB_GET_SHADER_CONSTS] = reinterpret_cast<GrDdiProc>(&FakeShaderConsts);
        PlatGfxLogClear();
    }
    void TearDown() override {
        Dx9DrawHooksReset();
        KitDestroyDevices();
        KitTearDown();
    }
    // The tags of the draws in call order.
    static std::vector<u32> Drawn() {
        std::vector<u32> out;
        for (const PlatGfxLogEntry& e : PlatGfxLog()) {
            if (e.call != "DrawIndexedPrimitive" && e.call != "DrawPrimitive")
                continue;
            // type, base, min, vertices, ...
            size_t at = 0;
            // Steps past three commas, which leaves `at` just before the vertex count. stoul skips
            // the blank there and stops at the next comma.
            for (u32 i = 0; i < 3; ++i)
                at = e.args.find(',', at) + 1;
            // The vertex count is the tag that FakeUpload planted. An unindexed draw has no such
            // field to read here, so it becomes 100; tests should not use 100 as a tag.
            out.push_back(e.call == "DrawPrimitive" ? 100 : u32(std::stoul(e.args.substr(at))));
        }
        return out;
    }
    // Each value a render state took, in order.
    static std::vector<std::string> States(u32 state) {
        std::vector<std::string> out;
        // The separator belongs to the prefix, so that state 7 does not also match 71. Values stay
        // as the log's text, such as "0x4", and an empty result means that the state was not set
        // at all.
        const std::string prefix = std::to_string(state) + ", ";
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter("SetRenderState"))
            if (e.args.rfind(prefix, 0) == 0)
                out.push_back(e.args.substr(prefix.size()));
        return out;
    }
    // Goes straight to the batch function, past the command stream; the result is 0 unless the
    // driver reported its internal error.
    u32 Draw(Batch& b) { return Dx9DrawBatch(dev_, b.Record()); }
    Dx9Device* dev_ = nullptr;
};

using U = std::vector<u32>;
using S = std::vector<std::string>;

TEST_F(Dx9DrawTest, RefusedProgramDrawsNothing) {
    F().programs[3].refused = true;
    Batch b;
    b.Program(3, 0).Material(1).Draw(1).Draw(2).Draw(3);
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(Drawn(), U{});
    EXPECT_EQ(F().passes, (S{"3:0", "3:0", "3:0"}));  // tried item by item
    // The batch mark must be taken back on every way out, including a batch that drew nothing.
    EXPECT_EQ(dev_->geo.inBatch, 0u);
}

TEST_F(Dx9DrawTest, PassWithoutAVertexShaderDrawsNothing) {
    F().programs[1].passes = 3;
    // Bit 1 takes the shader from pass 1 of program 1. The next line does the same to the only
    // pass of program 2.
    F().programs[1].noShaderPasses = 2;
    F().programs[2].noShaderPasses = 1;
    Batch b;
    b.Program(1, 0).Material(1).Draw(1).Draw(2).Program(2, 0).Draw(3).Program(4, 0).Draw(5);
    EXPECT_EQ(Draw(b), 0u);
    // Draws 1 and 2 appear for pass 0 and again for pass 2, because a pass without a shader is
    // skipped and does not end the program. Draw 3 is lost with program 2, and draw 5 shows that
    // the batch goes on to the next program.
    EXPECT_EQ(Drawn(), (U{1, 2, 1, 2, 5}));
    EXPECT_EQ(F().passes, (S{"1:0", "1:1", "1:2", "2:0", "4:0"}));
    EXPECT_EQ(dev_->geo.inBatch, 0u);
}

TEST_F(Dx9DrawTest, LaterPassesRedrawTheRunWithEqualDepthAndBias) {
    // Builds the text by printing the bits in lower-case hex without padding, as the log writes
    // render state values.
    const std::string bias = "0x" + [] {
        char s[16];
        std::snprintf(s, sizeof s, "%x", 0xB7800080u);
        return std::string(s);
    }();
    // The last two fields list every value sent during the batch, in order. For the first case the
    // depth test goes from 0x4 in pass 0 to 0x3 in pass 1, then back to 0x4 for program 2, and the
    // bias is set once and returned to 0x0.
    struct Case {
        const char* name;
        u32 programFlags, pass1Flags, materialFlags;
        S zfunc, depthBias;
    } cases[] = {
        // The first draw after the reset sends less-equal.
        {"equal and bias", 0x40000000, 0, 0, S{"0x4", "0x3", "0x4"}, S{bias, "0x0"}},
        {"no bias flag", 0, 0, 0, S{"0x4", "0x3", "0x4"}, S{}},
        {"pass keeps less-equal", 0x40000000, 0x10, 0, S{"0x4"}, S{bias, "0x0"}},
        {"material keeps less-equal", 0x40000000, 0, 0x40, S{"0x4"}, S{bias, "0x0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one device. Without the reset, a value left by the case before would
        // suppress a send that this case expects.
        Dx9DrawStateReset(dev_);
        F().programs[1].passes = 2;
        F().programs[1].passFlags[1] = c.pass1Flags;
        F().programs[2].passes = 1;
        // SetUp runs once per test, not once per case, so the recorded passes have to be emptied
        // here.
        F().passes.clear();
        PlatGfxLogClear();
        Batch b;
        b.Program(1, c.programFlags).Material(1).Draw(1, 0x12, 0, c.materialFlags).Draw(2, 0x12, 0, c.materialFlags);
        b.Draw(3, 0x12, 0, c.materialFlags).Program(2, 0).Draw(4);
        EXPECT_EQ(Draw(b), 0u);
        // Pass 0 covers the whole run of three draws before pass 1 redraws it, and program 2
        // follows only when both passes are done.
        EXPECT_EQ(Drawn(), (U{1, 2, 3, 1, 2, 3, 4}));
        // One entry per pass and not per draw: a pass is selected once for the whole run.
        EXPECT_EQ(F().passes, (S{"1:0", "1:1", "2:0"}));
        EXPECT_EQ(States(PLATGFX_RS_ZFUNC), c.zfunc);
        EXPECT_EQ(States(PLATGFX_RS_DEPTHBIAS), c.depthBias);
    }
}

TEST_F(Dx9DrawTest, DrawsShareFormatsWithinAGroup) {
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> draws;  // format, group
        U order;
    } cases[] = {
        // Formats F1..F5 as 0x12, 0x112, 0x212, 0x312, 0x412: chain 3 takes F4
        // and F5 in arrival order.
        {"one group",
         {{0x12, 0}, {0x112, 0}, {0x12, 0}, {0x212, 0}, {0x312, 0}, {0x112, 0}, {0x412, 0}},
         {1, 3, 2, 6, 4, 5, 7}},
        {"group change between the F1 draws",
         {{0x12, 0}, {0x112, 0}, {0x12, 1}, {0x212, 1}, {0x312, 1}, {0x112, 1}, {0x412, 1}},
         {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatGfxLogClear();
        Batch b;
        b.Program(1, 0).Material(1);
        for (u32 i = 0; i < c.draws.size(); ++i)
            b.Draw(i + 1, c.draws[i].first, c.draws[i].second);
        EXPECT_EQ(Draw(b), 0u);
        // In the first case draws 1 and 3 share chain 0, draws 2 and 6 chain 1, draw 4 has chain
        // 2, and 5 and 7 go to chain 3. Walking the chains gives 1 3 2 6 4 5 7. In the second case
        // draw 3 may not move up to draw 1, because it is in another group, so the draws keep the
        // order they came in.
        EXPECT_EQ(Drawn(), c.order);
    }
}

TEST_F(Dx9DrawTest, LightsOnlyWithoutVertexColour) {
    for (u32 i = 0; i < 2; ++i)
        dev_->lights[i] = {0, {0, 0, -1}, {1, 1, 1, 0}, {0.1f, 0.1f, 0.1f, 0}, 0, 0};
    Batch b;
    // The last argument is the light mask: 3 selects lights 0 and 1. Program flag 0x80000 asks for
    // lighting. Each draw has its own group, so the counts are recorded in draw order.
    b.Program(1, 0x80000).Material(1).Draw(1, 0x12, 0, 0, 0, 3).Draw(2, 0x52, 1, 0, 0, 3);
    b.Program(2, 0).Draw(3, 0x12, 2, 0, 0, 3);
    EXPECT_EQ(Draw(b), 0u);
    // Lit; diffuse in the format (0x40) never; program not lit.
    EXPECT_EQ(F().lightCounts, (U{2u << 8, 0, 0}));
}

TEST_F(Dx9DrawTest, CollectKeepsTheEightHighestAndSumsEveryAmbient) {
    for (u32 i = 0; i < 12; ++i)
        dev_->lights[i] = {i == 10 ? 1u : 0u, {}, {}, {0.5f, 0.25f, 1, 0}, 0, 0};
    Dx9CollectLights(dev_, 0x7FF, 0);  // nine directional (0-8, 9), point 10
    const Dx9DrawState& st = dev_->draw;
    EXPECT_EQ(st.dirCount, 8u);
    const i32 dirs[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // The highest light numbers come first. Lights 1 and 0 no longer fit into the eight places and
    // lose their direct light, but not their ambient.
    EXPECT_EQ(std::memcmp(st.dirLights, dirs, sizeof dirs), 0);
    EXPECT_EQ(st.pointCount, 1u);
    EXPECT_EQ(st.pointLights[0], 10);
    EXPECT_EQ(st.pointLights[1], -1);
    // Bits 0 to 10 select eleven lights, so the sums are 11 * 0.5, 11 * 0.25 and 11 * 1. Light 11
    // is set up too but lies outside the mask and adds nothing.
    EXPECT_FLOAT_EQ(st.ambient[0], 5.5f);
    EXPECT_FLOAT_EQ(st.ambient[1], 2.75f);
    EXPECT_FLOAT_EQ(st.ambient[2], 11.0f);
    EXPECT_EQ(st.ambient[3], 0.0f);
    // Material flag 0x1000: no directional light, the ambient still summed.
    Dx9CollectLights(dev_, 0x7FF, 0x1000);
    EXPECT_EQ(st.dirCount, 0u);
    EXPECT_EQ(st.pointCount, 1u);
    // Still 11 and not 22: each collection starts its sum from zero.
    EXPECT_FLOAT_EQ(st.ambient[2], 11.0f);
}

TEST_F(Dx9DrawTest, LightSlotsFilledFromTheTable) {
    // Light 3 directional, light 1 point.
    dev_->lights[3] = {0, {0.f, 0.6f, 0.8f}, {0.5f, 0.6f, 0.7f, 0}, {0.1f, 0, 0, 0}, 0, 0};
    // Type 1 is a point light, whose first vector is a position. The last two values are the 0.5
    // that is sent as 1 / 0.5 = 2, and the range 64.
    dev_->lights[1] = {1, {10, 20, 30}, {1, 0.5f, 0.25f, 0}, {0, 0.2f, 0, 0}, 0.5f, 64};
    // Gives each of the four blocks of eight light slots its own registers: slots 7-14 go to
    // 10-17, 15-22 to 18-25, 23-30 to 26-33 and 31-38 to 34-41. A value written to the wrong block
    // then lands in a register that is checked.
    for (u32 i = 0; i < 8; ++i) {
        F().layout[7 + i] = 10 + i;
        F().layout[15 + i] = 18 + i;
        F().layout[23 + i] = 26 + i;
        F().layout[31 + i] = 34 + i;
    }
    F().layout[6] = 42;
    Batch b;
    // Mask 0xA has bits 1 and 3 set, which are the point light and the directional light above.
    // Each becomes entry 0 of its own kind, whatever its number in the table.
    b.Program(1, 0x80000).Material(1).Draw(1, 0x12, 0, 0, 0, 0xA);
    EXPECT_EQ(Draw(b), 0u);
    // Reads the shadow, which holds what was last sent to registers below 53. That is why the
    // layout stays under that limit.
    auto reg = [&](u32 r) { return std::vector<float>(dev_->vsShadow[r], dev_->vsShadow[r] + 4); };
    using Fv = std::vector<float>;
    EXPECT_EQ(reg(42), (Fv{0.1f, 0.2f, 0, 0}));      // ambient
    EXPECT_EQ(reg(18), (Fv{0, 0.6f, 0.8f, 0}));      // 15+0 direction
    EXPECT_EQ(reg(10), (Fv{0.5f, 0.6f, 0.7f, 0}));   // 7+0 colour
    EXPECT_EQ(reg(34), (Fv{10, 20, 30, 2}));         // 31+0 position, 1 / word 12
    EXPECT_EQ(reg(26), (Fv{1, 0.5f, 0.25f, 64}));    // 23+0 colour, range
}

TEST_F(Dx9DrawTest, WorldPaletteAndPretransformedGeometry) {
    // Slot 3 gets the four registers from 0 on, and slot 53 starts the palette at register 60,
    // above the shadowed range, so the palette can only be checked in the log.
    F().layout = {{3, 0 | 4u << 16}, {53, 60}};
    Batch b;
    b.Program(1, 0).Material(1).Draw(1);
    EXPECT_EQ(Draw(b), 0u);
    // The first transform made 4x4 and transposed: its rows come back.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(dev_->vsShadow[r][c], F().parts[0][r * 4 + c]) << r << c;
    // The fourth row is not in the 3x4 source; it has to be filled in as 0 0 0 1.
    EXPECT_EQ(dev_->vsShadow[3][3], 1.0f);
    const auto palette = PlatGfxLogFilter("SetVertexShaderConstantF");
    bool sent = false;
    // The entry must start at register 60 and hold a count of 6, which is two transforms of three
    // registers each.
    for (const PlatGfxLogEntry& e : palette)
        sent |= e.args.rfind("60, ", 0) == 0 && e.args.find(", 6") != std::string::npos;
    EXPECT_TRUE(sent);  // two transforms: six registers

    PlatGfxLogClear();
    Batch p;
    // Block bit 4 marks the vertices as already transformed, so the world matrix must be the
    // identity; the part's own matrix would move them a second time.
    p.Program(1, 0).Material(1).Draw(2, 0x12, 0, 0, 4);
    EXPECT_EQ(Draw(p), 0u);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(dev_->vsShadow[r][c], r == c ? 1.0f : 0.0f);
    for (const PlatGfxLogEntry& e : PlatGfxLogFilter("SetVertexShaderConstantF"))
        EXPECT_NE(e.args.rfind("60, ", 0), 0u) << "palette sent for pre-transformed geometry";
}

TEST_F(Dx9DrawTest, RepeatedDrawSendsOnlyTheDrawCall) {
    // Six four-register groups fill registers 0 to 23 and five single constants take 24 to 28, all
    // inside the shadow, so an unchanged value can be recognised and left out.
    F().layout = {{0, 0 | 4u << 16}, {1, 4 | 4u << 16}, {2, 8 | 4u << 16}, {3, 12 | 4u << 16},
                  {4, 16 | 4u << 16}, {5, 20 | 4u << 16}, {47, 24}, {48, 25}, {50, 26}, {51, 27}, {52, 28}};
    Batch b;
    b.Program(1, 0x20000).Material(1).Draw(1).Draw(1);
    EXPECT_EQ(Draw(b), 0u);
    const auto& log = PlatGfxLog();
    std::vector<size_t> draws;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].call == "DrawIndexedPrimitive")
            draws.push_back(i);
    // An ASSERT, because the next check indexes both entries.
    ASSERT_EQ(draws.size(), 2u);
    // Neighbouring log entries prove that no state, stream, texture or constant call came between
    // the two draws. On failure the message shows the first extra call.
    EXPECT_EQ(draws[1], draws[0] + 1) << PlatGfxLogLine(log[draws[0] + 1]);
}

TEST_F(Dx9DrawTest, ConstantShadowsStopAtTheirEnds) {
    // Below 53 compared with the shadow; from 53 on sent every time and
    // nothing stored past the shadow.
    const float v[4] = {1, 2, 3, 4};
    // A copy of the memory right behind the shadow. Comparing it after the writes shows whether a
    // register from 53 on was stored past the end.
    float high[kDx9VsMaxRegs - kDx9VsShadowRegs][4];
    std::memcpy(high, dev_->vsHighShadow, sizeof high);
    // Register 52 is the last one with a shadow, so its second, equal write is dropped. Higher
    // registers have nothing to compare with and are sent twice.
    struct Case {
        u32 reg;
        u32 sends;
    } cases[] = {{52, 1}, {53, 2}, {60, 2}, {200, 2}};
    for (const Case& c : cases) {
        PlatGfxLogClear();
        Dx9SetVsConst(dev_, c.reg, v);
        Dx9SetVsConst(dev_, c.reg, v);
        EXPECT_EQ(PlatGfxLogFilter("SetVertexShaderConstantF").size(), c.sends) << c.reg;
    }
    EXPECT_EQ(std::memcmp(high, dev_->vsHighShadow, sizeof high), 0);
    // Groups: one that starts at 53 always goes; one below, only on a change.
    const float m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The word is the first register in the low half and the count in the high half. 51 with three
    // registers covers 51, 52 and 53; the last has no shadow, so the group goes out both times.
    struct Range {
        u32 word, sends;
    } ranges[] = {{40 | 3u << 16, 1}, {53 | 3u << 16, 2}, {51 | 3u << 16, 2}};
    for (const Range& r : ranges) {
        PlatGfxLogClear();
        Dx9SetVsConstRange(dev_, r.word, m);
        Dx9SetVsConstRange(dev_, r.word, m);
        EXPECT_EQ(PlatGfxLogFilter("SetVertexShaderConstantF").size(), r.sends) << (r.word & 0xFFFF);
    }
    // The crossing group kept its registers below 53 only.
    EXPECT_EQ(dev_->vsShadow[52][3], 8.0f);
    EXPECT_EQ(std::memcmp(high, dev_->vsHighShadow, sizeof high), 0);
    // Pixel constants compare as floats: -0 is 0, NaN matches anything.
    const float zero[4] = {0, 0, 0, 0}, negZero[4] = {-0.0f, 0, 0, 0}, nan[4] = {NAN, 0, 0, 0};
    PlatGfxLogClear();
    Dx9SetPsConst(dev_, 3, zero);
    Dx9SetPsConst(dev_, 3, negZero);
    Dx9SetPsConst(dev_, 3, nan);
    // None of the three calls is sent: the shadow of this register starts at zero, and -0 and NaN
    // both pass as equal to it. The 1 2 3 4 that follows is sent once and its repeat dropped.
    EXPECT_EQ(PlatGfxLogFilter("SetPixelShaderConstantF").size(), 0u);
    Dx9SetPsConst(dev_, 3, v);
    Dx9SetPsConst(dev_, 3, v);
    EXPECT_EQ(PlatGfxLogFilter("SetPixelShaderConstantF").size(), 1u);
}

TEST_F(Dx9DrawTest, MaterialConstantsFromOverridesThenDevice) {
    // Override 1 competes with the device table, which also has an entry 1, while override 4 lies
    // beyond its two entries.
    const GrDdiConstOverride o[] = {{1, {9, 9, 9, 9}}, {4, {4, 4, 4, 4}}};
    // The material constants start at slot 54. Constant 1 gives 9 from the override and not the
    // device's 5, constant 0 falls back to the device's 1, and constants 2 and 5 are in neither
    // source and read 0.
    struct Case {
        u32 slot;
        float want;
    } cases[] = {{54 + 1, 9}, {54 + 4, 4}, {54 + 0, 1}, {54 + 2, 0}, {54 + 5, 0}};
    for (const Case& c : cases) {
        float v[4];
        Dx9FindMaterialConst(c.slot, o, 2, F().deviceConsts, 2, v);
        EXPECT_EQ(v[0], c.want) << c.slot;
    }
}

TEST_F(Dx9DrawTest, MatrixInverseAndObliqueProjection) {
    // The determinant is 2 * 3 * 4 = 24, so this matrix has an inverse that is really computed.
    const float m[16] = {2, 0, 0, 0, 0, 3, 1, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    float inv[16], prod[16];
    Mat4Invert(m, inv);
    Mat4Mul(m, inv, prod);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(prod[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6) << i;
    // Singular, and a negative determinant: zero.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    // The determinant is -1. An inverse exists mathematically, but Mat4Invert gives zeros for it
    // just as for the singular matrix, so a caller cannot use it on mirrored transforms.
    const float mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const float* s : {singular, mirrored}) {
        Mat4Invert(s, inv);
        for (float f : inv)
            EXPECT_EQ(f, 0.0f);
    }
    // A point on the clip plane lands on the near plane (clip z 0).
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    // Clip z is 1.01 * z - 0.101, which is 0 at view z 0.1, the ordinary near plane. The oblique
    // version has to move that zero onto the clip plane.
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.101f, 0};
    const float plane[4] = {0, 1, 0, -2};  // y = 2
    float oblique[16], vp[16];
    Mat4ObliqueProjection(view, proj, plane, oblique);
    Mat4Mul(view, oblique, vp);
    // Both points have y 2 and so satisfy the plane equation. Their view depths are 3 + 5 = 8 and
    // -1 + 5 = 4, so the result must not depend on depth.
    const float onPlane[2][4] = {{0, 2, 3, 1}, {4, 2, -1, 1}};
    for (const float* p : onPlane) {
        float z = 0;
        // Row vector times matrix: clip z is the point's product with column 2, elements 2, 6, 10
        // and 14.
        for (u32 k = 0; k < 4; ++k)
            z += p[k] * vp[k * 4 + 2];
        EXPECT_NEAR(z, 0.0f, 1e-5);
    }
}

// Needs no device, hence no fixture. A line is "inv" with a matrix and its expected inverse, or
// "obl" with view, projection, plane and expected result, all as plain numbers.
TEST(Dx9DrawMatrices, AgreeWithNumpy) {
    std::ifstream in(DX_DRAW_MATRICES);
    ASSERT_TRUE(in) << DX_DRAW_MATRICES;
    std::string line;
    u32 inverses = 0, obliques = 0, zeros = 0;
    auto read = [](std::istringstream& s, float* out, u32 n) {
        for (u32 i = 0; i < n; ++i)
            s >> out[i];
    };
    auto near = [](const float* got, const float* want, u32 n) {
        // The tolerance grows with the value: 2e-4 around 0, about 0.02 for an expected 100.
        for (u32 i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], want[i], 2e-4 * (1 + std::fabs(want[i]))) << i;
    };
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        float a[16], b[16], plane[4], want[16], got[16];
        if (kind == "inv") {
            read(s, a, 16);
            read(s, want, 16);
            Mat4Invert(a, got);
            SCOPED_TRACE(line);
            near(got, want, 16);
            ++inverses;
            // Counts the cases whose expected inverse is all zero on the first three diagonal
            // places, the answer for matrices that are not inverted.
            zeros += want[0] == 0 && want[5] == 0 && want[10] == 0;
        } else if (kind == "obl") {
            read(s, a, 16);
            read(s, b, 16);
            read(s, plane, 4);
            read(s, want, 16);
            Mat4ObliqueProjection(a, b, plane, got);
            SCOPED_TRACE(line);
            near(got, want, 16);
            ++obliques;
        }
    }
    // Without these counts an empty or cut-off data file would pass. The last one makes sure that
    // some inverses with real values were compared too.
    EXPECT_GT(obliques, 0u);
    EXPECT_GT(zeros, 0u);
    EXPECT_GT(inverses, zeros);
}

TEST_F(Dx9DrawTest, ClipPlaneBecomesObliqueProjectionOrIsRefreshed) {
    F().layout = {{0, 0 | 4u << 16}};
    // Turns the identity into a perspective projection with w taken from z and the near plane at
    // 0.101 / 1.01 = 0.1.
    F().projection[10] = 1.01f;
    F().projection[11] = 1;
    F().projection[14] = -0.101f;
    F().projection[15] = 0;
    const DxPlane plane = {{0, 1, 0, -2}};
    dev_->clipPlanes.Push(plane);
    dev_->clipPlaneCount = 1;
    dev_->clipViewId = -1;
    struct Case {
        const char* name;
        u32 compat;
        bool oblique;
        size_t refreshes;  // SetClipPlane calls over two batches
    } cases[] = {{"planes not sent to the device", 1, true, 0}, {"planes sent", 0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev_->adapter.compatFlags = c.compat;
        // No view is remembered at the start of a case, so the first batch must deal with the
        // plane again.
        dev_->clipViewId = -1;
        Dx9DrawStateReset(dev_);
        // Clears the projection left by the case before, so the comparison below holds only if
        // this case sent its own.
        std::memset(dev_->vsShadow, 0, sizeof dev_->vsShadow);
        PlatGfxLogClear();
        for (u32 i = 0; i < 2; ++i) {
            Batch b;
            b.Program(1, 0).Material(1).Draw(1);
            EXPECT_EQ(Draw(b), 0u);
        }
        float want[16];
        if (c.oblique)
            Mat4ObliqueProjection(F().view, F().projection, plane.v, want);
        else
            std::memcpy(want, F().projection, sizeof want);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(dev_->vsShadow[r][k], want[k * 4 + r]) << r << k;  // transposed
        // With compatFlags 0 the first batch sends the plane and notes view 5; the second finds
        // the same view and sends nothing. With 1 the plane goes into the projection, so there is
        // no call and clipViewId stays -1.
        EXPECT_EQ(PlatGfxLogFilter("SetClipPlane").size(), c.refreshes);
        EXPECT_EQ(dev_->clipViewId, c.compat ? -1 : 5);
    }
}

TEST_F(Dx9DrawTest, BatchEndUnbindsAndForgets) {
    Batch b(0xFF203040);
    b.Program(1, 0).Material(1).Draw(1);
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(States(PLATGFX_RS_AMBIENT), S{"0xff203040"});
    // The last index buffer call of the batch must unbind, so nothing stays bound on the device
    // between batches.
    EXPECT_EQ(PlatGfxLogFilter("SetIndices").back().args, "null");
    EXPECT_EQ(dev_->draw.program, nullptr);
    EXPECT_EQ(dev_->draw.material, nullptr);
    EXPECT_EQ(dev_->draw.viewId, -1);
    EXPECT_EQ(dev_->geo.vertexBlock, nullptr);
    // The same ambient again is not sent; the next batch binds its stream.
    PlatGfxLogClear();
    // Render states stay cached past the end of a batch, unlike the program, material, view and
    // vertex block checked above.
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(States(PLATGFX_RS_AMBIENT), S{});
    EXPECT_EQ(PlatGfxLogFilter("SetStreamSource").size(), 2u);
}

TEST_F(Dx9DrawTest, TexturesPerMaterialAndPass) {
    F().programs[1].passes = 2;
    Batch b;
    b.Program(1, 0).Material(1).Draw(1).Draw(2).Material(2).Draw(3);
    EXPECT_EQ(Draw(b), 0u);
    // Index 1 through the material's ids, -1 kept; bound again on a new
    // material and on each pass.
    EXPECT_EQ(Bound(), (S{"8 -1 @2", "8 -1 @2", "8 -1 @2", "8 -1 @2"}));
    // A change of material does not split the run: pass 0 goes over both materials before pass 1
    // starts.
    EXPECT_EQ(Drawn(), (U{1, 2, 3, 1, 2, 3}));
    // Two materials in two passes give 4 here, while counter 6 does not grow with the passes and
    // stays at 2.
    EXPECT_EQ(DxFake().counters[7], 4u);
    EXPECT_EQ(DxFake().counters[6], 2u);
}

TEST_F(Dx9DrawTest, ColourWritesTextureFactorFogAndAntialiasing) {
    struct Case {
        const char* name;
        u32 programFlags, passFlags, materialFlags, fogOn, multiSample;
        // Each list holds the values sent for one render state; an empty one means no call.
        // Antialiasing is expected only where multiSample is not 0, so the last case sends nothing
        // despite its 0x200.
        S colorWrite, factor, fog, aa;
    } cases[] = {
        // After a reset the fog state is sent with the first draw: the
        // device starts with fog off whatever the cache would assume.
        {"plain", 0, 0, 0, 1, 0, S{"0xf"}, S{}, S{"0x1"}, S{}},
        {"no colour", 0, 0x4, 0, 1, 0, S{"0x0"}, S{}, S{"0x1"}, S{}},
        {"alpha only", 0, 0x8, 0, 1, 0, S{"0x8"}, S{}, S{"0x1"}, S{}},
        {"colour as factor", 0x20000, 0, 0, 1, 0, S{"0xf"}, S{"0x80ff4000"}, S{"0x1"}, S{}},
        {"factor cleared", 0x40000, 0, 0, 1, 0, S{"0xf"}, S{"0x0"}, S{"0x1"}, S{}},
        {"material fog off", 0, 0, 0x100, 1, 0, S{"0xf"}, S{}, S{"0x0"}, S{}},
        {"device fog off", 0, 0, 0, 0, 0, S{"0xf"}, S{}, S{"0x0"}, S{}},
        {"no antialiasing", 0, 0, 0x200, 1, 2, S{"0xf"}, S{}, S{"0x1"}, S{"0x0"}},
        {"antialiasing", 0, 0, 0, 1, 2, S{"0xf"}, S{}, S{"0x1"}, S{"0x1"}},
        {"no antialiasing without multisampling", 0, 0, 0x200, 1, 0, S{"0xf"}, S{}, S{"0x1"}, S{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the cached states, so every case must send its values again even where they
        // equal those of the case before.
        Dx9DrawStateReset(dev_);
        dev_->fogOn = c.fogOn;
        dev_->multiSampleType = c.multiSample;
        F().programs[1].passFlags[0] = c.passFlags;
        PlatGfxLogClear();
        Batch b;
        b.Program(1, c.programFlags).Material(1).Draw(1, 0x12, 0, c.materialFlags);
        EXPECT_EQ(Draw(b), 0u);
        EXPECT_EQ(States(PLATGFX_RS_COLORWRITEENABLE), c.colorWrite);
        EXPECT_EQ(States(PLATGFX_RS_TEXTUREFACTOR), c.factor);
        EXPECT_EQ(States(PLATGFX_RS_FOGENABLE), c.fog);
        EXPECT_EQ(States(PLATGFX_RS_MULTISAMPLEANTIALIAS), c.aa);
        // In place from then on.
        PlatGfxLogClear();
        EXPECT_EQ(Draw(b), 0u);
        EXPECT_EQ(States(PLATGFX_RS_FOGENABLE), S{});
        EXPECT_EQ(States(PLATGFX_RS_MULTISAMPLEANTIALIAS), S{});
    }
}

TEST_F(Dx9DrawTest, ListKeepsItsStorageBetweenBatches) {
    Batch b;
    b.Program(1, 0).Material(1);
    // i / 8 puts the 40 draws into five groups of eight.
    for (u32 i = 0; i < 40; ++i)
        b.Draw(i + 1, 0x12, i / 8);
    EXPECT_EQ(Draw(b), 0u);
    const Dx9DrawItem* storage = Dx9DrawGetList().items.Ptr();
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(Dx9DrawGetList().items.Ptr(), storage);
    // 40 and not 80: each batch refills the list from its start, and the items stay readable after
    // the batch has ended.
    EXPECT_EQ(Dx9DrawGetList().items.Count(), 40u);
}

TEST_F(Dx9DrawTest, BatchThroughTheCommandStream) {
    Batch b;
    b.Program(1, 0).Material(1).Draw(1).Draw(2);
    const GrDdiHeader* r = b.Record();
    // The record begins with the common header, so its address is also that of the batch command,
    // whose length covers the draws packed behind it.
    const u32 bytes = reinterpret_cast<const GrDdiCmdBatch*>(r)->length;
    EXPECT_EQ(Dx9DdiExecute(0, bytes, r), 0u);
    EXPECT_EQ(Drawn(), (U{1, 2}));
}

TEST_F(Dx9DrawTest, DriverInternalErrorEndsTheWalk) {
    // The second indexed draw fails. Failed calls are logged too, which is why draw 2 is in the
    // list below and draw 3 is not.
    PlatGfxScriptFail("DrawIndexedPrimitive", 2, PLATGFX_ERR_DRIVERINTERNALERROR);
    Batch b;
    b.Program(1, 0).Material(1).Draw(1).Draw(2).Draw(3);
    EXPECT_EQ(Draw(b), 3u);
    EXPECT_EQ(Drawn(), (U{1, 2}));
    PlatGfxLogClear();
    // The error stays with the device: a later batch returns the same 3 at once and makes no draw
    // call.
    EXPECT_EQ(Draw(b), 3u);
    EXPECT_EQ(Drawn(), U{});
    EXPECT_EQ(dev_->geo.inBatch, 0u);
}

TEST_F(Dx9DrawTest, SkippedItemsAndCounters) {
    Batch b;
    // Block bits 2 and 1: the first draw has nothing to upload and the second has no indices.
    b.Program(1, 0).Material(1).Draw(1, 0x12, 0, 0, 2).Draw(2, 0x12, 0, 0, 1).Material(2).Draw(3);
    EXPECT_EQ(Draw(b), 0u);
    EXPECT_EQ(Drawn(), (U{100, 3}));  // nothing to draw; not indexed; indexed
    // The skipped item is not counted, so three items give two draws.
    EXPECT_EQ(DxFake().counters[2], 2u);
    EXPECT_EQ(DxFake().counters[7], 2u);
    EXPECT_EQ(DxFake().counters[6], 2u);
}

}  // namespace
