// The performance overlay on the Direct3D 8 device: the same overlay as the
// newer back end's, through this interface's calls.
#include <map>
#include <string>
#include <vector>

#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxPerfHud8.h"
#include "tests/Engine/Dx8/DxShadProgKit.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxEngineFake.h"

namespace {

using T = DxTraits;

// Feeds the performance overlay through device opcodes and checks what it draws and what it leaves
// behind. The overlay is switched on first, a sample then brings in the graph, which Describe lays
// out, and a present draws it. The first test follows the textures, draw calls and vertex formats
// up to the release of the graph. The second takes the device's states after a material pass, runs
// an overlay frame, applies the same pass again and expects the same states.
const char16_t* const kNames[] = {u"Time", u"Smooth"};
const char16_t* const kToggles[] = {u"Fog", u"Lights", u"Shadows"};
const u32 kColours[] = {0xFF4040FF, 0xFFFFFF00};
const float kRange[] = {0, 100};
std::vector<std::vector<u32>> s_marked;

void Describe(u32 id, const char16_t** title, u32* n, const char16_t* const** names, const u32** colors,
              const float** range, u32* t, const char16_t* const** toggles, u32* mask) {
    // Graph 3 is the only one with content. Other ids get zero series and zero toggles, and the
    // remaining outputs are left unwritten.
    if (id != 3) {
        *n = 0;
        *t = 0;
        return;
    }
    *title = u"Frame";
    *n = 2;
    *names = kNames;
    *colors = kColours;
    *range = kRange;
    *t = 3;
    *toggles = kToggles;
    *mask = 0b101;
}
void MarkUsed(u32 device, u32 type, u32 id) {
    s_marked.push_back({device, type, id});
}

class DxPerfHudTest8 : public DxDeviceKit<T> {
protected:
    void SetUp() override {
        saved_ = *DxGetHooks();
        KitSetUp([] { *DxGetHooks() = DxHooks8{}; });
        DxGetHooks()->crashText = [](const char*, const char*) {};
        // The display size has to be in the fake settings before the test creates its device.
        DxFake().bank = 2;
        DxFake().Set(2, GR_SET_WIDTH, 800);
        DxFake().Set(2, GR_SET_HEIGHT, 600);
        s_marked.clear();
        // A copy, so that the two replaced slots do not alter the table shared by other tests. It
        // is a member because the device is given its address.
        table_ = *DxFakeCallbacks();
        table_.slot[GR_CB_PERF_GRAPH_GET_INFO] = reinterpret_cast<GrDdiProc>(&Describe);
        table_.slot[GR_CB_MARK_USED] = reinterpret_cast<GrDdiProc>(&MarkUsed);
    }
    void TearDown() override {
        KitDestroyDevices();
        *DxGetHooks() = saved_;
        KitTearDown();
    }
    // The result is appended to the arguments, so a call that failed would break the comparison as
    // well.
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter(name))
            out.push_back(e.args + " = " + PlatGfxHex(e.result));
        return out;
    }
    static std::vector<std::string> Draws() {
        std::vector<std::string> out;
        // The nested find locates the second comma, which cuts the text to primitive type and
        // count: "2, 29" is a line list of 29 lines.
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter("DrawPrimitiveUP"))
            out.push_back(e.args.substr(0, e.args.find(',', e.args.find(',') + 1)));
        return out;
    }

    DxHooks8 saved_{};
    GrDdiCallbacks table_{};
};

TEST_F(DxPerfHudTest8, SampleDrawAndRelease) {
    DxDevice* dev = ReadyWith(0, &table_);
    ASSERT_NE(dev->device, nullptr);
    EXPECT_EQ(Word(0, GR_DDI_PERF_HUD, 1), 0u);
    ASSERT_NE(dev->overlay, nullptr);
    PlatGfxLogClear();
    float sample[2] = {20, 80};
    GrDdiCmdPerfSample s{};
    s.graphId = 3;
    // The record carries samples as u32 words; the cast passes the float bits through unchanged.
    s.samples = reinterpret_cast<const u32*>(sample);
    EXPECT_EQ(Run(0, DxRecords().Add(s, GR_DDI_PERF_GRAPH_SAMPLE)), 0u);
    // Device 0, id type 7, graph 3: taking a sample marks the graph as used once.
    EXPECT_EQ(s_marked, (std::vector<std::vector<u32>>{{0, 7, 3}}));
    // The textures appear with the first sample, not when the overlay is switched on. Each has one
    // level, and 21 is the 32-bit ARGB format.
    EXPECT_EQ(Calls("CreateTexture"), (std::vector<std::string>{"128, 32, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 64, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 64, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 256, 1, 0x0, 21, 1 = 0x0"}));
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    EXPECT_EQ(Run(0, DxRecords().Add(s, GR_DDI_PERF_GRAPH_SAMPLE)), 0u);
    // The first present and the second sample are dropped from the log, so the draws below belong
    // to the second present alone.
    PlatGfxLogClear();
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    // Type 2 is a line list, 3 a line strip and 4 a triangle list. The two strips of equal length
    // go with the two series, and the triangles follow once the lines are done.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"2, 29", "3, 303", "3, 303", "4, 20", "4, 6", "4, 4", "4, 6"}));
    // The vertex format through SetVertexShader (a code, no shader object): lines, then text.
    EXPECT_EQ(Calls("SetVertexShader"), (std::vector<std::string>{"null = 0x0", "null = 0x0"}));
    // 0x44 is a transformed position with a diffuse colour; 0x144 adds one set of texture
    // coordinates for the text.
    EXPECT_EQ(Calls("SetFVF"), (std::vector<std::string>{"0x44 = 0x0", "0x144 = 0x0"}));
    const auto* g = static_cast<DxPerfHud*>(dev->overlay)->graphs[3];
    // 20 in the range 0 to 100 is 0.2 of the height. Screen y grows downwards, so the point lies
    // 0.8 of the way from top to bottom.
    EXPECT_EQ(g->strips[0].y, float(g->top) + float(g->bottom - g->top) * (1.0f - 0.2f));
    EXPECT_EQ(dev->device->Core()->Fvf(), DX_HUD_TEXT_FVF);
    EXPECT_EQ(dev->device->Core()->RenderState(PLATGFX_RS_ALPHABLENDENABLE), 1u);

    GrDdiCmdReleaseId r{};
    r.type = GR_ID_PERF_GRAPH;
    r.id = 3;
    EXPECT_EQ(Run(0, DxRecords().Add(r, GR_DDI_RELEASE_ID)), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    // The overlay is still switched on, but its only graph is gone, so the frame draws nothing for
    // it.
    EXPECT_TRUE(Draws().empty());
}

// The overlay draws through the material state caches: a pass applied after
// a frame with the overlay leaves the device as the same pass did before.
class DxPerfHudStates8 : public DxShadProgKit {
protected:
    void SetUp() override {
        DxShadProgKit::SetUp();
        DxState8().callbacks.slot[GR_CB_PERF_GRAPH_GET_INFO] = reinterpret_cast<GrDdiProc>(&Describe);
    }
    // Every render, stage and sampler state and the pixel shader, by name.
    static std::map<std::string, u64> Snapshot(DxDevice* dev) {
        // Reads the device underneath and not the state caches, so a cache that disagrees with the
        // device shows up as a difference.
        const PlatGfx9Device* core = dev->device->Core();
        std::map<std::string, u64> out;
        for (u32 s = 0; s < 256; ++s)
            out["R " + std::to_string(s)] = core->RenderState(s);
        for (u32 stage = 0; stage < 8; ++stage) {
            for (u32 t = 0; t < 33; ++t)
                out[Fmt("T %u %u", stage, t)] = core->StageState(stage, t);
            for (u32 t = 0; t < 14; ++t)
                out[Fmt("S %u %u", stage, t)] = core->SamplerState(stage, t);
        }
        // The address stands for the shader's identity; zero means none is bound.
        out["P"] = reinterpret_cast<uintptr_t>(core->PixelShader());
        return out;
    }
    // "name: before -> after" for each state that differs.
    static std::vector<std::string> Changed(const std::map<std::string, u64>& before,
                                            const std::map<std::string, u64>& after) {
        std::vector<std::string> out;
        for (const auto& [name, value] : before)
            if (after.at(name) != value)
                out.push_back(name + ": " + std::to_string(value) + " -> " + std::to_string(after.at(name)));
        return out;
    }
};

TEST_F(DxPerfHudStates8, MaterialPassesFindTheirStatesAfterTheOverlay) {
    // Opaque, linear filters on stage 0 (a texture), and a pixel shader.
    Mat(1, {{{Rec(0x3, 13, 13), End(0, 0, 5)}}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    const std::map<std::string, u64> before = Snapshot(dev_);
    // Without a pixel shader in the pass, the check that it comes back after the overlay would
    // prove nothing.
    ASSERT_NE(before.at("P"), 0u);
    EXPECT_EQ(Word(0, GR_DDI_PERF_HUD, 1), 0u);
    float sample[2] = {20, 80};
    GrDdiCmdPerfSample s{};
    s.graphId = 3;
    s.samples = reinterpret_cast<const u32*>(sample);
    EXPECT_EQ(Run(0, DxRecords().Add(s, GR_DDI_PERF_GRAPH_SAMPLE)), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Word(0, GR_DDI_PRESENT, 0), 0u);
    // Makes sure the overlay really drew; otherwise the states would match simply because nothing
    // had touched them.
    ASSERT_FALSE(PlatGfxLogFilter("DrawPrimitiveUP").empty());
    // The overlay itself drew blended, texture times diffuse, point-filtered.
    const PlatGfx9Device* core = dev_->device->Core();
    EXPECT_EQ(core->RenderState(PLATGFX_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(core->SamplerState(0, PLATGFX_SAMP_MAGFILTER), u32(PLATGFX_TEXF_POINT));
    EXPECT_EQ(core->PixelShader(), nullptr);
    // Selects the same pass again. Had the overlay changed states behind the caches, this call
    // would take them for current and skip them, leaving blending on and the pixel shader unbound.
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Compared with an empty list rather than by count, so a failure prints the names and values
    // of the states that differ.
    EXPECT_EQ(Changed(before, Snapshot(dev_)), std::vector<std::string>{});
}

}  // namespace
