// Stage programs on the recording device: the blocks a pass becomes, word
// for word where it matters, the passes asked of the material program, and
// what applying a pass sends.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Stage.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrMatProgram.h"
#include "Engine/Image/ImgBlt.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Dx9/DxOracle.h"

namespace {

// End puts this in the operands, coords and transform fields of a pass record. Stages without a
// texture also carry it in coords, next to texture -1.
constexpr i32 U = GR_STAGE_UNUSED;
// The all-ones word stands in a block's coordinate, texture or matrix slot when the record has
// nothing for it. It equals a record's -1 read as u32, so a texture of -1 and an empty slot
// compare alike.
constexpr u32 N = 0xFFFFFFFF;

// Builds a texture stage record. The defaults give texture 0 with coordinate set 0, no transform
// and no shader programs, so a test spells out just what it varies. Rec(0x3, 0, 0) is the plain
// stage used throughout: it passes the texture through unchanged, which is why DrawAndCompare can
// paint its backgrounds with it.
GrMatStage Rec(u32 operands, i32 colorOp, i32 alphaOp, u32 flags = 0, i32 texture = 0, i32 coords = 0,
               i32 transform = -1) {
    return GrMatStage{i32(operands), colorOp, alphaOp, i32(flags), texture, coords, transform, {-1, -1}};
}
// Builds the pass record that closes a record list. Its colorOp field holds the blend mode, not a
// stage operation, and PassRequest reads the mode back from there. A list of n records therefore
// describes n - 1 texture stages.
GrMatStage End(i32 mode, u32 flags = 0) {
    return GrMatStage{U, mode, 24, i32(flags), -1, U, U, {-1, -1}};
}

using States = std::map<u32, u32>;

// A pass block read back into its parts.
struct Decoded {
    // The three header words: blend mode, pass flags, and whether the pass needs lit vertex
    // colours.
    u32 mode = 0, flags = 0, lit = 0;
    // One word per record in each of these, the pass record included, so their size is the record
    // count and the last entry is N.
    std::vector<u32> texGen, textures, matrices;
    // Indexed like the records. Each map goes from state number to value and holds just the states
    // that differ from their defaults.
    std::vector<States> stages, samplers;
    States render;
};

// Takes a block apart: three header words, then c coordinate words, c texture words and c matrix
// words, then a stage group and a sampler group per record, and last the render group. With c = 2
// the first group starts at word 3 + 3 * 2 = 9. The record count is not stored in the block, so
// the caller must pass the c it was built with.
Decoded Decode(const u32* b, u32 c, u32 length) {
    Decoded d;
    d.mode = b[0];
    d.flags = b[1];
    d.lit = b[2];
    d.texGen.assign(b + 3, b + 3 + c);
    d.textures.assign(b + 3 + c, b + 3 + 2 * c);
    d.matrices.assign(b + 3 + 2 * c, b + 3 + 3 * c);
    u32 at = 3 + 3 * c;
    // Reads one group: `masks` mask words, then one value for each set bit in ascending bit order.
    // A sampler mask of 7 << 5 is followed by three values, for states 5, 6 and 7. In the two-word
    // render group, bit 23 of the second mask is state 32 + 23 = 55.
    auto read = [&](u32 masks) {
        States s;
        u32 v = at + masks;
        for (u32 m = 0; m < masks; ++m)
            for (u32 bit = 0; bit < 32; ++bit)
                if (b[at + m] >> bit & 1)
                    s[m * 32 + bit] = b[v++];
        // The next group begins right after the last value, so groups must be read in the order
        // they were written. An empty group is a single zero mask and moves `at` by one word.
        at = v;
        return s;
    };
    for (u32 k = 0; k < c; ++k) {
        d.stages.push_back(read(1));
        d.samplers.push_back(read(1));
    }
    // Render state numbers go past 31, hence two mask words here against one for stages and
    // samplers.
    d.render = read(2);
    // The groups carry no length of their own. Ending exactly at the block's length shows that the
    // masks and the number of values agree and that no words trail.
    EXPECT_EQ(at, length);
    return d;
}

// The material program behind callback 23: per pass, the record lists it
// can give, largest first; it gives the first that fits the room.
struct FakeMat {
    // Indexed by pass, then by alternative, then by record. A pass with an empty list of
    // alternatives is one the program refuses.
    std::vector<std::vector<std::vector<GrMatStage>>> passes;
    u32 flags = 0;
    // Makes the program repeat its final scripted pass without ever reporting the last one, to
    // exercise the limit on passes.
    bool neverLast = false;
};
struct Engine {
    std::map<u32, FakeMat> mats;
    // The capacities of each call for a scripted program, one entry per pass up to the one asked
    // for.
    std::vector<std::vector<u32>> asked;
    // Device, type and id of each mark-used callback, in call order.
    std::vector<std::vector<u32>> marked;
};
// The callbacks are plain functions without a context argument, so their script and their records
// live in this one static object. Start replaces it with an empty one, or a test would see the
// programs of the test before it.
Engine& Eng() {
    static Engine s_engine;
    return s_engine;
}

// Plays the material program. caps[0] to caps[pass - 1] hold the record counts settled for earlier
// passes, and caps[pass] the room for this one. On success caps[pass] becomes the number of
// records written and the result is 1. Since the alternatives are listed largest first, the first
// that fits is also the largest that fits.
u32 FakeGetStages(u32 id, u32 pass, u32* caps, GrMatStage* records, u32* flags, u32* last) {
    // Programs not scripted here are the engine's own.
    if (!Eng().mats.count(id))
        return GrMatCbGetStages(id, pass, caps, records, flags, last);
    // Copied before caps[pass] is overwritten below, so the log shows the room offered and not the
    // count returned.
    Eng().asked.emplace_back(caps, caps + pass + 1);
    const FakeMat& m = Eng().mats.at(id);
    *flags = m.flags;
    *last = 0;
    // An endless program answers passes beyond its script with the last scripted one; others keep
    // the index and fall through to the refusal.
    u32 at = m.neverLast && pass >= m.passes.size() ? u32(m.passes.size() - 1) : pass;
    if (at < m.passes.size())
        for (const auto& alt : m.passes[at])
            if (alt.size() <= caps[pass]) {
                for (size_t i = 0; i < alt.size(); ++i)
                    records[i] = alt[i];
                // The count goes back through the same word that brought the room, and a caller
                // must read it again after the call.
                caps[pass] = u32(alt.size());
                *last = !m.neverLast && pass + 1 == m.passes.size();
                return 1;
            }
    // A refusal still writes a valid two-record pass, as a diffuse stage and a pass record, and
    // sets its count. The result of 0 is what tells the caller that the pass was refused.
    records[0] = Rec(0x10, 0, 16, 0, -1, U);
    records[1] = End(0);
    caps[pass] = 2;
    return 0;
}
void StageMarkUsed(u32 device, u32 type, u32 id) {
    Eng().marked.push_back({device, type, id});
}

// The callback table holds one generic procedure type, so each function is cast to it here. The
// reader of a slot has to cast it back to the function's real type, as PassRequest does through
// GrDdiCallback.
template <class Fn>
GrDdiProc StageProc(Fn fn) {
    return reinterpret_cast<GrDdiProc>(fn);
}

class Dx9StageTest : public Dx9DeviceKit {
protected:
    // Uses the recording device. Dx9StagePixelTest overrides this and calls Start(true) itself, so
    // the two paths share one setup.
    void SetUp() override { Start(false); }
    // A device on the recording graphics device, or on the OpenGL one.
    void Start(bool gl) {
        // The order matters: the kit comes first, the choice of graphics device and screen size
        // must stand before ReadyWith makes the device, and the makers and callbacks must be in
        // place before a program is asked for.
        KitSetUp();
        Eng() = Engine{};
        if (gl) {
            KitUseGlDevice();
            DxFake().Set(0, GR_SET_WIDTH, 640);
            DxFake().Set(0, GR_SET_HEIGHT, 480);
        }
        // The makers are process-wide, so the old pair is kept for TearDown to put back; otherwise
        // later tests would inherit the stage-only choice.
        saved_ = *Dx9GetProgramMakers();
        // Nothing precompiled: every program is a stage program.
        *Dx9GetProgramMakers() = Dx9ProgramMakers{nullptr, &Dx9ShaderStageCreate};
        DxFakeCallbacks();
        DxFake().table.slot[GR_CB_MAT_GET_STAGES] = StageProc(&FakeGetStages);
        DxFake().table.slot[GR_CB_MARK_USED] = StageProc(&StageMarkUsed);
        dev_ = ReadyWith(0, &DxFake().table);
        // Fixed capabilities make the expected blocks independent of what the adapter reports.
        // Tests that need fewer stages, no bump mapping or no anisotropic filter change these
        // fields after setup.
        dev_->adapter.textureStages = 8;
        dev_->adapter.compatFlags = 0;
        dev_->adapter.capsFlags = DX_CAPS_ANISOTROPIC;
        dev_->trilinear = 0;
        // Brings the device's states to their defaults, and the log is cleared afterwards. From
        // here on the log holds what the test itself causes, and a state missing from it had its
        // value already.
        Dx9StatesReset(dev_);
        PlatGfxLogClear();
    }
    void TearDown() override {
        // Devices go first, while the kit and the hooks they were made with are still in place.
        KitDestroyDevices();
        Dx9GetHooks()->executor = nullptr;
        *Dx9GetProgramMakers() = saved_;
        KitTearDown();
    }
    // Returns the state calls logged since the last clear, in call order, and then clears the log.
    // Two calls in a row thus give separate steps: ApplyingAPass relies on this to show that
    // selecting the same pass again sends nothing.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLog())
            if (e.call == "SetRenderState" || e.call == "SetSamplerState" || e.call == "SetTextureStageState" ||
                e.call == "SetPixelShader")
                out.push_back(e.call + "(" + e.args + ")");
        PlatGfxLogClear();
        return out;
    }
    // Formats into a fixed 96-byte buffer. The three helpers below stay far under that, as their
    // longest form has a name, three numbers and a few separators.
    template <class... A>
    static std::string Fmt(const char* f, A... a) {
        char b[96];
        std::snprintf(b, sizeof b, f, a...);
        return b;
    }
    // R, S and T spell a render, sampler or texture stage state call as the log does: numbers in
    // decimal, the value in hex. The comparison is of text, so a different spacing or base would
    // fail even with the right states.
    static std::string R(u32 s, u32 v) { return Fmt("SetRenderState(%u, 0x%x)", s, v); }
    static std::string S(u32 n, u32 s, u32 v) { return Fmt("SetSamplerState(%u, %u, 0x%x)", n, s, v); }
    static std::string T(u32 n, u32 s, u32 v) { return Fmt("SetTextureStageState(%u, %u, 0x%x)", n, s, v); }

    // Builds one pass of `records`; false when it cannot be built.
    bool Build(std::vector<GrMatStage> records, Decoded* d, u32 programFlags = 0, u32 pass = 0) {
        // The word pushed first lets one helper check two rules of Dx9StageBuildBlock: it appends
        // to the array and does not replace it, and on failure it leaves no half-written block
        // behind, so the count is back at 1.
        TArray<u32> out;
        out.Push(0xABCDEF);  // what came before stays
        bool ok = Dx9StageBuildBlock(dev_, records.data(), u32(records.size()), programFlags, pass, &out);
        EXPECT_EQ(out[0], 0xABCDEFu);
        if (!ok) {
            EXPECT_EQ(out.Count(), 1u);
            return false;
        }
        *d = Decode(out.Ptr() + 1, u32(records.size()), out.Count() - 1);
        return true;
    }
    // For passes that must build. After a failure the result is an empty Decoded, so a test that
    // then indexes its vectors depends on the expectation here having held.
    Decoded Built(std::vector<GrMatStage> records, u32 programFlags = 0, u32 pass = 0) {
        Decoded d;
        EXPECT_TRUE(Build(std::move(records), &d, programFlags, pass));
        return d;
    }
    // The cast holds because Start installed Dx9ShaderStageCreate as the one maker. The first call
    // for an id makes the program and asks the callback; later calls find it in the device's slot.
    Dx9ShaderStage* Program(u32 id) { return static_cast<Dx9ShaderStage*>(Dx9GetProgram(dev_, id)); }

    Dx9Device* dev_ = nullptr;
    Dx9ProgramMakers saved_{};
};

using V = std::vector<std::string>;
// The render block every pass without flags carries.
const States kPlainRender = {{22, 1}, {55, 3}};

TEST_F(Dx9StageTest, OneTextureStageWordForWord) {
    // The operands 0x1, 0x2 and 0x400 with operation 13 multiply the texture by the diffuse
    // colour. In the block this costs one stage state, because the operation and argument 1
    // already match stage 0's defaults.
    const std::vector<GrMatStage> recs = {Rec(0x1 | 0x400 | 0x2, 13, 0), End(0)};
    for (u32 tri = 0; tri < 2; ++tri) {
        dev_->trilinear = tri;
        TArray<u32> out;
        ASSERT_TRUE(Dx9StageBuildBlock(dev_, recs.data(), 2, 0, 0, &out));
        // The trilinear setting changes this one word, the mip filter of sampler 0; the block
        // keeps its length and masks.
        const u32 mip = tri ? 2 : 1;
        const std::vector<u32> want = {0, 0, 0,                     // blend, pass flags, lit
                                       0, N, 0, N, N, N,            // coordinates, textures, matrices
                                       1u << 3, 0,                  // stage 0: COLORARG2 DIFFUSE
                                       7u << 5, 2, 2, mip,          // sampler 0: MAG, MIN, MIP
                                       0, 0,                        // stage 1 and sampler 1 to defaults
                                       1u << 22, 1u << 23, 1, 3};   // CULLMODE NONE, STENCILPASS REPLACE
        EXPECT_EQ(std::vector<u32>(out.Ptr(), out.Ptr() + out.Count()), want) << tri;
    }
    // The lit flag comes from stage flags 0x60 or argument flags 0x30 only.
    EXPECT_EQ(Built({Rec(0x1 | 0x2, 0, 0, 0x20), End(0)}).lit, 1u);
    EXPECT_EQ(Built({Rec(0x1 | 0x2, 0, 0, 0x40), End(0)}).lit, 1u);
    EXPECT_EQ(Built({Rec(0x10, 0, 16, 0, -1, U), End(0)}).lit, 1u);
    EXPECT_EQ(Built({Rec(0x1 | 0x20, 0, 0), End(0)}).lit, 1u);
    // The flags 0xF9F are the low twelve bits without 0x60, so this shows that no other bit in
    // that range sets the lit word.
    EXPECT_EQ(Built({Rec(0x1 | 0x2 | 0xC00, 0, 0, 0xF9F), End(0)}).lit, 0u);
}

TEST_F(Dx9StageTest, RenderBlocksByBlendModeAndProgramFlags) {
    struct Case {
        i32 mode;
        u32 stageFlags, endFlags, programFlags;
        States want;
    };
    const States plain = kPlainRender;
    // Lays extra states over the plain block, replacing a value where the state is there already.
    // Expected maps list just non-default states, so a value equal to its default must be left
    // out.
    auto with = [&](States extra) {
        States s = plain;
        for (auto [k, v] : extra)
            s[k] = v;
        return s;
    };
    // Modes with the 0x40000 flag come next to the same mode without it, to show that just the
    // reference in state 24 moves: mode 7 goes from 1 to 0xC0, mode 8 from 0xFE to 0x3F. In the
    // culling rows 0xC gives the same as 0x4, so 0x4 wins over 0x8. In the stencil rows 0x800000
    // wins over 0x1000000, which wins over 0x2000000.
    const Case cases[] = {
        {0, 0, 0, 0, plain},
        // Mode 7 with the high reference.
        {7, 0x40000, 0, 0, with({{27, 1}, {19, 5}, {20, 6}, {15, 1}, {24, 0xC0}, {25, 7}})},
        {7, 0, 0, 0, with({{27, 1}, {19, 5}, {20, 6}, {15, 1}, {24, 1}, {25, 7}})},
        {1, 0, 0, 0, with({{27, 1}, {15, 1}, {24, 0x80}, {25, 7}})},
        {2, 0, 0, 0, with({{27, 1}, {15, 1}, {24, 0x7F}, {25, 4}})},
        {8, 0x40000, 0, 0, with({{27, 1}, {19, 6}, {20, 5}, {15, 1}, {24, 0x3F}, {25, 4}})},
        {8, 0, 0, 0, with({{27, 1}, {19, 6}, {20, 5}, {15, 1}, {24, 0xFE}, {25, 4}})},
        // Mode 5 references 0 even with the high flag: ALPHAREF is its default
        // (as SRCBLEND ONE and DESTBLEND ZERO are).
        {5, 0x40000, 0, 0, with({{27, 1}, {20, 5}, {15, 1}, {25, 7}})},
        {4, 0, 0, 0, with({{27, 1}, {19, 5}, {20, 2}, {15, 1}, {24, 1}, {25, 7}})},
        {12, 0, 0, 0, with({{27, 1}, {19, 6}, {20, 2}, {15, 1}, {24, 1}, {25, 7}})},
        {20, 0, 0, 0, with({{27, 1}, {20, 5}, {15, 1}, {24, 1}, {25, 7}})},
        {3, 0x40000, 0, 0, with({{27, 1}, {20, 2}})},
        {13, 0, 0, 0, with({{27, 1}, {19, 9}})},
        {14, 0, 0, 0, with({{27, 1}, {19, 9}, {20, 3}})},
        {16, 0, 0, 0, with({{27, 1}, {19, 1}, {20, 2}})},
        {23, 0, 0, 0, with({{27, 1}, {19, 1}})},
        // Culling: CCW is the default and drops out.
        {0, 0, 0, 0x4, {{55, 3}}},
        {0, 0, 0, 0x8, {{22, 2}, {55, 3}}},
        {0, 0, 0, 0xC, {{55, 3}}},
        // Stencil operations in their order of precedence.
        {0, 0, 0, 0x800000 | 0x1000000, {{22, 1}, {55, 4}}},
        {0, 0, 0, 0x1000000 | 0x2000000, {{22, 1}, {55, 5}}},
        {0, 0, 0, 0x2000000, {{22, 1}, {56, 2}}},
        // Wireframe from the pass record.
        {0, 0, 0x400000, 0, with({{8, 2}})},
    };
    for (const Case& c : cases) {
        Decoded d = Built({Rec(0x1 | 0x2, 0, 0, c.stageFlags), End(c.mode, c.endFlags)}, c.programFlags);
        EXPECT_EQ(d.render, c.want) << c.mode << " " << std::hex << c.stageFlags << " " << c.programFlags;
        EXPECT_EQ(d.mode, u32(c.mode));
    }
    // The high reference is that of the last stage whose alpha is not kept.
    const States high = with({{27, 1}, {19, 5}, {20, 6}, {15, 1}, {24, 0xC0}, {25, 7}});
    const States low = with({{27, 1}, {19, 5}, {20, 6}, {15, 1}, {24, 1}, {25, 7}});
    // Alpha operation 16 on the second stage keeps the alpha of the first, so the first stage's
    // flag counts. In the third check the second stage computes alpha itself with operation 13 and
    // has no flag, and the reference falls back to 1.
    EXPECT_EQ(Built({Rec(0x3, 0, 0, 0x40000), Rec(0x1, 13, 16), End(7)}).render, high);
    EXPECT_EQ(Built({Rec(0x3, 0, 0), Rec(0x3, 13, 0, 0x40000), End(7)}).render, high);
    EXPECT_EQ(Built({Rec(0x3, 0, 0, 0x40000), Rec(0x3, 13, 13), End(7)}).render, low);
}

TEST_F(Dx9StageTest, StageAndSamplerStates) {
    struct Case {
        GrMatStage rec;
        // The stage number decides what drops out, because the defaults differ. Operation 13 is
        // value 4 in state 1: at stage 0 that is the default and is left out, at stage 1 the
        // default is 1 and the 4 is listed. Alpha operation 0 likewise shows as {4, 2} at stage 1
        // only.
        u32 stage;  // 0, or 1 behind a plain first stage
        States st, sa;
    };
    const States linear = {{5, 2}, {6, 2}, {7, 1}};
    auto sa = [&](States extra) {
        States s = linear;
        for (auto [k, v] : extra)
            s[k] = v;
        return s;
    };
    // An argument value has 0x10 added when it is complemented, so 2 becomes 0x12 and 3 becomes
    // 0x13. The sampler rows also fix which flag wins: 0x10000 over 0x20000 keeps the mip filter
    // at 1, and 0x8000 over 0x4000 keeps the bias at 0xBF000000, which is -0.5 as a float.
    const Case cases[] = {
        // Diffuse selected, alpha kept: only ALPHAOP = SELECTARG2.
        {Rec(0x10, 0, 16, 0, -1, U), 0, {{1, 2}, {2, 0}, {4, 3}}, linear},
        // MODULATE with argument 1 complemented, and the toggle undoing it.
        {Rec(0x1 | 0x400 | 0x2, 15, 0), 0, {{2, 0x12}, {3, 0}}, linear},
        {Rec(0x1 | 0x400 | 0x2 | 0x40, 15, 0), 0, {{3, 0}}, linear},
        {Rec(0x1 | 0x2 | 0x40, 13, 0), 0, {{2, 0x12}}, linear},
        // Texture factor as argument 2, complemented.
        {Rec(0x1 | 0x2 | 0x100 | 0x1000, 3, 0), 0, {{1, 7}, {3, 0x13}}, linear},
        // Swapped MODULATEALPHA_ADDCOLOR: the arguments trade places.
        {Rec(0x1 | 0x2 | 0x400, 19, 0), 0, {{1, 18}, {2, 0}, {3, 2}}, linear},
        {Rec(0x1 | 0x2, 22, 21), 1, {{1, 16}, {2, 1}, {3, 2}, {4, 16}}, linear},
        {Rec(0x1 | 0x2, 6, 5), 1, {{1, 11}, {4, 18}}, linear},
        {Rec(0x1 | 0x2, 7, 11), 1, {{1, 13}, {4, 15}}, linear},
        {Rec(0x1 | 0x2, 14, 16), 1, {{1, 5}, {4, 3}}, linear},
        // Alpha from diffuse complemented, argument 2 diffuse complemented.
        {Rec(0x1 | 0x20 | 0x80 | 0x800 | 0x2000, 0, 13), 0, {{1, 2}, {4, 4}, {5, 0x10}, {6, 0x10}}, linear},
        {Rec(0x4 | 0x8 | 0x200, 13, 13, 0, -1, U), 1, {{1, 4}, {2, 3}, {4, 4}, {5, 3}, {6, 3}}, linear},
        // Projected generated coordinates.
        {Rec(0x3, 0, 0, 0x1000 | 0x1000000, 0, -1), 0, {{1, 2}, {24, 256}}, linear},
        // Samplers: clamping with a texture only, filters, bias.
        {Rec(0x3, 0, 0, 0x180), 0, {{1, 2}}, sa({{1, 3}, {2, 3}})},
        {Rec(0x10 | 0x20, 0, 0, 0x180, -1, U), 0, {{1, 2}, {2, 0}, {5, 0}}, linear},
        {Rec(0x3, 0, 0, 0x2000), 0, {{1, 2}}, sa({{6, 3}, {10, 4}})},
        {Rec(0x3, 0, 0, 0x10000 | 0x20000), 0, {{1, 2}}, linear},
        {Rec(0x3, 0, 0, 0x20000), 0, {{1, 2}}, sa({{7, 2}})},
        {Rec(0x3, 0, 0, 0x8000), 0, {{1, 2}}, sa({{8, 0xBF000000}})},
        {Rec(0x3, 0, 0, 0x4000), 0, {{1, 2}}, sa({{8, 0x3F000000}})},
        {Rec(0x3, 0, 0, 0xC000), 0, {{1, 2}}, sa({{8, 0xBF000000}})},
        // Bump mapping: no anisotropic filter even when asked.
        {Rec(0x3, 23, 0, 0x2000), 1, {{1, 22}, {4, 2}}, linear},
    };
    for (const Case& c : cases) {
        std::vector<GrMatStage> recs;
        // The tested record needs a stage in front of it here, so that it lands at index 1 and is
        // compared against the later stages' defaults.
        if (c.stage == 1)
            recs.push_back(Rec(0x3, 0, 0));
        recs.push_back(c.rec);
        recs.push_back(End(0));
        Decoded d = Built(recs);
        EXPECT_EQ(d.stages[c.stage], c.st) << c.rec.colorOp << "/" << c.rec.alphaOp << " 0x" << std::hex
                                           << c.rec.operands << " 0x" << c.rec.flags;
        EXPECT_EQ(d.samplers[c.stage], c.sa) << c.rec.colorOp << " 0x" << std::hex << c.rec.flags;
        // The pass record has a stage slot too, with empty masks. Applying it puts the stage after
        // the last one back to its defaults, which disables it and ends the chain of stages.
        EXPECT_EQ(d.stages.back(), States{});
        EXPECT_EQ(d.samplers.back(), States{});
    }
    // Without the device's anisotropic filtering; then with setting 12,
    // which also makes the mip filter linear.
    dev_->adapter.capsFlags = 0;
    // A request for anisotropic filtering falls back to the linear filters when the device lacks
    // the capability; the pass still builds.
    EXPECT_EQ(Built({Rec(0x3, 0, 0, 0x2000), End(0)}).samplers[0], linear);
    dev_->adapter.capsFlags = DX_CAPS_ANISOTROPIC;
    DxFake().Set(DxFake().bank, GR_SET_FORCE_FILTER, 1);
    EXPECT_EQ(Built({Rec(0x3, 0, 0), End(0)}).samplers[0], sa({{6, 3}, {7, 2}, {10, 4}}));
    // The stage's 0x10000 flag holds the mip filter at 1 even under the forced setting, while the
    // anisotropic minification stays.
    EXPECT_EQ(Built({Rec(0x3, 0, 0, 0x10000), End(0)}).samplers[0], sa({{6, 3}, {10, 4}}));
    // Trilinear filtering in effect: linear mips unless a stage asks for points.
    DxFake().Set(DxFake().bank, GR_SET_FORCE_FILTER, 0);
    dev_->trilinear = 1;
    EXPECT_EQ(Built({Rec(0x3, 0, 0), End(0)}).samplers[0], sa({{7, 2}}));
    EXPECT_EQ(Built({Rec(0x3, 0, 0, 0x10000), End(0)}).samplers[0], linear);
}

TEST_F(Dx9StageTest, CoordinateAndMatrixWordsAndPassFlags) {
    struct Case {
        i32 coords, transform;
        u32 flags;
        u32 word, matrix;
    };
    // Coordinates 0 to 7 pass through as the input set, and -1 to -3 choose generated sources. A
    // transform adds 0x8000, or 0x10000 with stage flag 0x1000000: set 2 becomes 0x8002 or
    // 0x10002. For generated sources that bit replaces 0x200, so -3 goes from 0x2228 to 0xA028.
    // Flag 0x800000 adds 0x100 to the matrix word, turning transform 4 into 0x104.
    const Case cases[] = {
        {0, -1, 0, 0, N},
        {7, -1, 0, 7, N},
        {2, 3, 0, 0x8002, 3},
        {2, 3, 0x1000000, 0x10002, 3},
        {-1, -1, 0, 0x22C, N},
        {-2, -1, 0, 0x22B, N},
        {-3, -1, 0, 0x2228, N},
        {-3, 1, 0, 0x2028 | 0x8000, 1},
        {-3, 1, 0x1000000, 0x2028 | 0x10000, 1},
        {-1, -1, 0x1000 | 0x1000000, 0x32C, N},
        {-2, 4, 0x800000, 0x802B, 0x104},
    };
    for (const Case& c : cases) {
        Decoded d = Built({Rec(0x3, 0, 0, c.flags, 5, c.coords, c.transform), End(0)});
        EXPECT_EQ(d.texGen, (std::vector<u32>{c.word, N})) << c.coords << " " << c.transform;
        EXPECT_EQ(d.textures, (std::vector<u32>{5, N}));
        EXPECT_EQ(d.matrices, (std::vector<u32>{c.matrix, N})) << c.coords;
        // The pass flag follows from the matrix word: none without a matrix, 0x400 for a matrix
        // marked by 0x800000, 0x800 for the others.
        const u32 pf = c.matrix == N ? 0 : (c.flags & 0x800000) ? 0x400 : 0x800;
        EXPECT_EQ(d.flags, pf) << c.coords << " " << c.transform;
    }
    // A record without texture has neither coordinates nor matrix.
    Decoded d = Built({Rec(0x10 | 0x20, 0, 0, 0, -1, U, 2), End(0)});
    EXPECT_EQ(d.texGen, (std::vector<u32>{N, N}));
    EXPECT_EQ(d.matrices, (std::vector<u32>{N, N}));
    EXPECT_EQ(d.flags, 0u);

    // Later passes of programs with 0x44000000, unless a record keeps the
    // depth function; colour writes.
    struct Flags {
        // programFlags and stageFlags are separate sets of bits. The value 0x1000000 in the
        // program's flags affects stencil and colour writes, while in a stage's flags it affects
        // the coordinates.
        u32 pass, programFlags, stageFlags, endFlags, want;
    };
    // Result 0x10 needs both a pass after the first and one of the two program bits, and 0x80000
    // on either the stage or the pass record cancels it. The row with 0x60 sets both colour write
    // bits and shows that 0x20 wins over 0x40.
    const Flags flags[] = {
        {1, 0x4000000, 0, 0, 0x10},      {1, 0x40000000, 0, 0, 0x10}, {0, 0x44000000, 0, 0, 0},
        {1, 0, 0, 0, 0},                 {1, 0x4000000, 0x80000, 0, 0}, {1, 0x4000000, 0, 0x80000, 0},
        {0, 0x20, 0, 0, 0x4},            {0, 0x800000, 0, 0, 0x4},    {0, 0x1000000, 0, 0, 0x4},
        {0, 0x40, 0, 0, 0x8},            {0, 0x60, 0, 0, 0x4},
    };
    for (const Flags& f : flags)
        EXPECT_EQ(Built({Rec(0x3, 0, 0, f.stageFlags), End(0, f.endFlags)}, f.programFlags, f.pass).flags, f.want)
            << f.pass << " 0x" << std::hex << f.programFlags;
}

TEST_F(Dx9StageTest, PassesThatCannotBeBuilt) {
    Decoded d;
    // Operations without a stage form.
    for (i32 op : {1, 2, 4, 8, 9, 10, 12, 17, 18, 20, 24, -1}) {
        EXPECT_FALSE(Build({Rec(0x3, op, 0), End(0)}, &d)) << op;
        EXPECT_FALSE(Build({Rec(0x3, 0, op), End(0)}, &d)) << op;
    }
    // Bump mapping on a device that has none, at any stage.
    EXPECT_TRUE(Build({Rec(0x3, 0, 0), Rec(0x3, 23, 0), End(0)}, &d));
    dev_->adapter.compatFlags = DX_COMPAT_NO_BUMP;
    EXPECT_FALSE(Build({Rec(0x3, 0, 0), Rec(0x3, 23, 0), End(0)}, &d));
    EXPECT_FALSE(Build({Rec(0x3, 0, 23), End(0)}, &d));
    // Pass records naming shader programs, blend modes past the table.
    GrMatStage withShader = End(0);
    // Both program fields must be -1 for a stage pass; one shader id is enough to refuse it.
    withShader.program[1] = 4;
    EXPECT_FALSE(Build({Rec(0x3, 0, 0), withShader}, &d));
    EXPECT_FALSE(Build({Rec(0x3, 0, 0), End(24)}, &d));
    // Coordinates the generator cannot make: projected without a generated
    // three-component source, input sets past 7.
    EXPECT_FALSE(Build({Rec(0x3, 0, 0, 0x1000, 0, 1), End(0)}, &d));
    EXPECT_FALSE(Build({Rec(0x3, 0, 0, 0x1000, 0, -1), End(0)}, &d));
    EXPECT_FALSE(Build({Rec(0x3, 0, 0, 0x1000000, 0, 8), End(0)}, &d));
}

TEST_F(Dx9StageTest, MisusedRecordsAreFatal) {
    // EXPECT_DEATH runs its statement in a child process, so the failed calls leave this array and
    // the device untouched here. The second argument is matched against the message of the failed
    // check, so rewording a check in the builder breaks these lines.
    TArray<u32> out;
    const GrMatStage one[] = {End(0)};
    EXPECT_DEATH(Dx9StageBuildBlock(dev_, one, 1, 0, 0, &out), "c >= 2");
    // Seven stages and a pass record make eight records, one more than the seven a program asks
    // for on a device of eight stages.
    GrMatStage eight[8];
    for (GrMatStage& s : eight)
        s = Rec(0x3, 13, 13);
    eight[0] = Rec(0x3, 0, 0);
    eight[7] = End(0);
    EXPECT_DEATH(Dx9StageBuildBlock(dev_, eight, 8, 0, 0, &out), "c <= kDx9CachedStages");
    // Generated sources are numbered -1 to -3, so -4 is the first value below them.
    const GrMatStage below[] = {Rec(0x3, 0, 0, 0, 0, -4), End(0)};
    EXPECT_DEATH(Dx9StageBuildBlock(dev_, below, 2, 0, 0, &out), "src >= -3");
    // Current colour as argument 1 of stage 0, which has none; SELECTARG2
    // does not read it, and the first stage's alpha reads the vertex alpha
    // (as the engine's own first stages do).
    const GrMatStage current[] = {Rec(0x2, 13, 0), End(0)};
    EXPECT_DEATH(Dx9StageBuildBlock(dev_, current, 2, 0, 0, &out), "current");
    const GrMatStage second[] = {Rec(0x400 | 0x2, 16, 0), End(0)};
    EXPECT_TRUE(Dx9StageBuildBlock(dev_, second, 2, 0, 0, &out));
    const GrMatStage alphaCurrent[] = {Rec(0x1, 0, 0), End(0)};
    EXPECT_TRUE(Dx9StageBuildBlock(dev_, alphaCurrent, 2, 0, 0, &out));
}

TEST_F(Dx9StageTest, PassesAskedWithTheirCapacities) {
    // Two passes of three and two records. The second pass has program flag 0x4000000, which gives
    // it pass flag 0x10.
    FakeMat two;
    two.flags = 0x4000000;
    two.passes = {{{Rec(0x3, 0, 0), Rec(0x3, 13, 13), End(0)}}, {{Rec(0x3, 0, 0, 0, 1), End(3)}}};
    Eng().mats[4] = two;
    Dx9ShaderStage* p = Program(4);
    ASSERT_EQ(p->PassCount(), 2u);
    EXPECT_TRUE(p->Supported());
    // Eight stages and a pass record would be nine, but the room offered is seven. The second call
    // passes 3 for pass 0, the count it really used, and offers seven again for pass 1.
    EXPECT_EQ(Eng().asked, (std::vector<std::vector<u32>>{{7}, {3, 7}}));
    EXPECT_EQ(p->RecordCount(0), 3u);
    EXPECT_EQ(p->RecordCount(1), 2u);
    EXPECT_EQ(Decode(p->Block(1), 2, p->BlockLength(1)).flags, 0x10u);
    EXPECT_EQ(Eng().marked, (std::vector<std::vector<u32>>{{0, 8, 4}}));
    EXPECT_EQ(dev_->programs[4], p);
    // Zero means supported; an unusable program answers 7 further down.
    EXPECT_EQ(Dx9ProgramSupported(dev_, 4), 0u);

    // A device of four stages asks for five records; when the pass cannot be
    // built at that count (bump on stage 3 here), one record fewer.
    Eng().asked.clear();
    dev_->adapter.textureStages = 4;
    dev_->adapter.compatFlags = DX_COMPAT_NO_BUMP;
    FakeMat five;
    // The lists have six, five and four records. Six do not fit the room of five; the five-record
    // list fits but fails to build because of operation 23; the retry with room for four gets the
    // last list.
    five.passes = {{{Rec(0x3, 0, 0), Rec(0x3, 13, 13), Rec(0x3, 13, 13), Rec(0x3, 3, 3), Rec(0x3, 13, 13), End(0)},
                    {Rec(0x3, 0, 0), Rec(0x3, 13, 13), Rec(0x3, 13, 13), Rec(0x3, 23, 13), End(0)},
                    {Rec(0x3, 0, 0), Rec(0x3, 13, 13), Rec(0x3, 13, 13), End(0)}}};
    Eng().mats[5] = five;
    p = Program(5);
    ASSERT_EQ(p->PassCount(), 1u);
    EXPECT_EQ(p->RecordCount(0), 4u);
    EXPECT_EQ(Eng().asked, (std::vector<std::vector<u32>>{{5}, {4}}));

    // Bump at every count the program offers: unusable.
    Eng().asked.clear();
    FakeMat bump;
    bump.passes = {{{Rec(0x3, 0, 0), Rec(0x3, 23, 13), End(0)}}};
    Eng().mats[6] = bump;
    p = Program(6);
    EXPECT_EQ(p->PassCount(), 0u);
    EXPECT_FALSE(p->Supported());
    // The retry offers one less than the count returned, not one less than the room: the program
    // gave three records out of five, so the next room is two. No list fits that, the fake
    // refuses, and the program ends up with no passes.
    EXPECT_EQ(Eng().asked, (std::vector<std::vector<u32>>{{5}, {2}}));
    EXPECT_EQ(Dx9ProgramSupported(dev_, 6), 7u);
    Dx9PassOut out{};
    u32 last = 0;
    EXPECT_EQ(Dx9SelectPass(dev_, 6, 0, &out, &last), 0u);
    // Programs 4, 5 and 6 were made so far. The unusable one was marked as well, and asking for or
    // selecting a program again added no mark.
    EXPECT_EQ(Eng().marked.size(), 3u);

    // A second pass the program refuses leaves no pass at all.
    FakeMat refused;
    // The first pass builds and is not the last, so a second is asked for; its empty list makes
    // the fake refuse. Keeping just the first pass would draw an incomplete material, so the count
    // must be 0.
    refused.passes = {{{Rec(0x3, 0, 0), End(0)}}, {}};
    Eng().mats[7] = refused;
    EXPECT_EQ(Program(7)->PassCount(), 0u);
    // A program that never ends stops after eight passes, unusable.
    FakeMat endless;
    endless.neverLast = true;
    endless.passes = {{{Rec(0x3, 0, 0), End(0)}}};
    Eng().mats[8] = endless;
    Eng().asked.clear();
    EXPECT_EQ(Program(8)->PassCount(), 0u);
    EXPECT_EQ(Eng().asked.size(), 8u);
    // The eighth call carries the counts of the seven passes before it, two records each, and then
    // the room of five.
    EXPECT_EQ(Eng().asked.back(), (std::vector<u32>{2, 2, 2, 2, 2, 2, 2, 5}));
}

// The engine's own program through callback 23: five multiplied textures on
// a device of four stages.
TEST_F(Dx9StageTest, EngineProgramSplitsOverTheStageLimit) {
    // Program ids are handed out afresh. The id found below is not scripted in Eng(), so
    // FakeGetStages passes the request on to GrMatCbGetStages.
    GrIdTestReset();
    dev_->adapter.textureStages = 4;
    const u32 ops[5] = {13, 13, 13, 13, 13};
    GrMatProgram* prog = GrMatProgramFindOps(5, ops, nullptr, nullptr, nullptr, 0);
    Dx9ShaderStage* p = Program(prog->IdNumber());
    ASSERT_GE(p->PassCount(), 2u);
    std::vector<u32> textures;
    for (u32 pass = 0; pass < p->PassCount(); ++pass) {
        const u32 c = p->RecordCount(pass);
        EXPECT_LE(c, 5u);
        Decoded d = Decode(p->Block(pass), c, p->BlockLength(pass));
        // Stops before the pass record, whose texture word is N. Joined over the passes, the
        // textures must come out as 0 to 4 in order, which shows that the split neither drops nor
        // repeats one.
        for (u32 k = 0; k + 1 < c; ++k)
            textures.push_back(d.textures[k]);
    }
    EXPECT_EQ(textures, (std::vector<u32>{0, 1, 2, 3, 4}));
    // The device's program is built from the material program's records under its id, so it goes
    // before the reference to the material program is given up.
    Dx9ProgramRelease(dev_, prog->IdNumber());
    prog->Release();
}

TEST_F(Dx9StageTest, ApplyingAPass) {
    FakeMat m;
    m.passes = {{{Rec(0x1 | 0x2 | 0x400, 13, 0, 0x180, 3, -3, 2), Rec(0x3, 7, 16, 0, 6, 1), End(7)}}};
    Eng().mats[2] = m;
    Dx9PassOut out{};
    u32 last = 0;
    ASSERT_EQ(Dx9SelectPass(dev_, 2, 0, &out, &last), 1u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(out.psConstMap, nullptr);
    EXPECT_EQ(out.textureCount, 2u);
    // The index list runs one past the texture count, and the pass record's -1 closes it.
    EXPECT_EQ(std::vector<i32>(out.textureIndexes, out.textureIndexes + 3), (std::vector<i32>{3, 6, -1}));
    EXPECT_EQ(out.texCoordWordCount, 2u);
    // The first word is 0x2028 with 0x8000 for the transform, the second is plain input set 1. The
    // matrix words below hold transform 2 for the first stage and N for the rest.
    EXPECT_EQ(std::vector<u32>(out.texCoordWords, out.texCoordWords + 2), (std::vector<u32>{0xA028, 1}));
    EXPECT_EQ(std::vector<u32>(out.stageWords, out.stageWords + 3), (std::vector<u32>{2, N, N}));
    EXPECT_EQ(out.passFlags, 0x800u);
    // States go out stage by stage, each stage's own before its sampler's, and the render states
    // last, all in ascending number. The operation of stage 0 is absent because 13 matches the
    // default the reset left.
    EXPECT_EQ(Sent(), (V{T(0, 3, 0), S(0, 1, 3), S(0, 2, 3), S(0, 5, 2), S(0, 6, 2), S(0, 7, 1), T(1, 1, 13),
                         T(1, 4, 3), S(1, 5, 2), S(1, 6, 2), S(1, 7, 1), R(15, 1), R(19, 5), R(20, 6), R(22, 1),
                         R(24, 1), R(25, 7), R(27, 1), R(55, 3)}));
    // Again: nothing changes.
    ASSERT_EQ(Dx9SelectPass(dev_, 2, 0, &out, &last), 1u);
    // The device remembers the values it sent, so selecting the same pass again finds no
    // difference.
    EXPECT_EQ(Sent(), V{});
    Dx9KeyPart key{};
    // The key part repeats the coordinate words and takes no blob, so two stage programs with the
    // same coordinates give the same words here.
    Program(2)->KeyPart(0, &key);
    EXPECT_EQ(key.blobIndex, -1);
    EXPECT_EQ(key.lightingBits, 0u);
    EXPECT_EQ(std::vector<u32>(key.words, key.words + key.wordCount), (std::vector<u32>{0xA028, 1}));
    // No such pass.
    EXPECT_EQ(Program(2)->ApplyPass(1, &out), 0u);

    // A one-stage pass afterwards: stage 1 goes back to DISABLE, the render
    // states of blending to their defaults.
    FakeMat plain;
    plain.passes = {{{Rec(0x1 | 0x2 | 0x400, 13, 0), End(0)}}};
    Eng().mats[3] = plain;
    // A pixel shader a precompiled pass left is removed.
    int dummy = 0;
    // A non-null pointer is enough to make the device look as if a pixel shader were set.
    dev_->pixelShader = reinterpret_cast<PlatGfxPixelShader*>(&dummy);
    ASSERT_EQ(Dx9SelectPass(dev_, 3, 0, &out, &last), 1u);
    // Texture stage state 3 of stage 0 is not sent again, as both passes want 0 there, and neither
    // are render states 22 and 55. What is sent are the old pass's other states, going back to
    // their defaults.
    EXPECT_EQ(Sent(), (V{S(0, 1, 1), S(0, 2, 1), T(1, 1, 1), T(1, 4, 1), S(1, 5, 1), S(1, 6, 1), S(1, 7, 0),
                         R(15, 0), R(19, 2), R(20, 1), R(24, 0), R(25, 8), R(27, 0), "SetPixelShader(null)"}));
    EXPECT_EQ(dev_->pixelShader, nullptr);
}

TEST_F(Dx9StageTest, FogColourByBlendMode) {
    // Pairs each of the 24 blend modes with an index into the colours below: 0 is black, 1 the fog
    // colour as set, 2 white and 3 mid grey.
    const std::pair<i32, u32> modes[] = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1},
                                         {8, 1}, {9, 0}, {10, 2}, {11, 0}, {12, 0}, {13, 2}, {14, 3}, {15, 0},
                                         {16, 1}, {17, 1}, {18, 1}, {19, 0}, {20, 0}, {21, 1}, {22, 1}, {23, 1}};
    const u32 colours[] = {0, 0xFF112233, 0xFFFFFFFF, 0xFF7F7F7F};
    for (auto [mode, kind] : modes)
        EXPECT_EQ(Dx9StageFogColor(u32(mode), 0xFF112233), colours[kind]) << mode;

    // Makes a one-pass program with the given blend mode, selects it and returns just the fog
    // colour calls (state 34). Each use takes a fresh id, because a program once made stays in its
    // slot and would ignore a new script.
    auto pass = [&](u32 id, i32 mode) {
        FakeMat m;
        m.passes = {{{Rec(0x3, 0, 0), End(mode)}}};
        Eng().mats[id] = m;
        Dx9PassOut out{};
        u32 last = 0;
        EXPECT_EQ(Dx9SelectPass(dev_, id, 0, &out, &last), 1u);
        std::vector<std::string> fog;
        // Sent() is called once and also empties the log, so the next call starts clean. The comma
        // in the prefix keeps longer state numbers that begin with 34 from matching.
        for (const std::string& s : Sent())
            if (s.rfind("SetRenderState(34,", 0) == 0)
                fog.push_back(s);
        return fog;
    };
    dev_->fogOn = 1;
    dev_->fogArgb = 0xFF112233;
    EXPECT_EQ(pass(1, 3), V{});  // black, as the reset left it
    EXPECT_EQ(pass(2, 10), V{R(34, 0xFFFFFFFF)});
    EXPECT_EQ(pass(3, 0), V{R(34, 0xFF112233)});
    // Mode 7 wants the same colour that mode 0 has just sent, so nothing goes out.
    EXPECT_EQ(pass(4, 7), V{});
    EXPECT_EQ(pass(5, 14), V{R(34, 0xFF7F7F7F)});
    // Fog off: nothing sent, and the last colour is still known.
    dev_->fogOn = 0;
    EXPECT_EQ(pass(6, 3), V{});
    dev_->fogOn = 1;
    EXPECT_EQ(pass(7, 14), V{});
    // A reset sends the default (black) again.
    Dx9StatesReset(dev_);
    PlatGfxLogClear();
    EXPECT_EQ(pass(8, 9), V{});
}

TEST_F(Dx9StageTest, DeletedThroughTheDeviceOnly) {
    FakeMat m;
    m.passes = {{{Rec(0x3, 0, 0), End(0)}}};
    Eng().mats[1] = m;
    Eng().mats[3] = m;
    Program(1);
    Program(3);
    Dx9ProgramRelease(dev_, 1);
    EXPECT_EQ(dev_->programs[1], nullptr);
    // A program whose slot holds another is misused.
    Dx9ShaderStage* p = Program(3);
    // The destructor checks that the slot still holds the object. The delete happens in the child
    // process of EXPECT_DEATH, so here p is still alive, and the slot must be filled again for the
    // device to find and free it.
    dev_->programs[3] = nullptr;
    EXPECT_DEATH(delete p, "programs\\[id_\\] == this");
    dev_->programs[3] = p;
    // A new filtering setting drops them all; they are made again on use.
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x4000), 0u);
    EXPECT_EQ(dev_->programs.Count(), 0u);
    // The device has no programs left at this point, so this call builds program 3 again through
    // the callback.
    EXPECT_EQ(Program(3)->PassCount(), 1u);
}

// ---------------------------------------------------------------------------
// Pixels on the OpenGL device against numpy (stage_oracle.py): blend modes
// over a known background, stage operations, and the engine's own programs.

constexpr u32 kEdge = 16;
using Texels = std::vector<u32>;  // kEdge x kEdge ARGB

// Writes the texels as hex numbers with commas between them and no spaces, since the request uses
// spaces to part its fields. The longest piece is a comma, eight digits and the terminator, ten
// bytes of the twelve.
std::string Hex(const Texels& t) {
    std::string out;
    char b[12];
    for (u32 w : t) {
        std::snprintf(b, sizeof b, out.empty() ? "%x" : ",%x", w);
        out += b;
    }
    return out;
}

// Must match the vertex format set in Draw: position with rhw, diffuse colour, four sets of two
// coordinates, in this order and without padding. That is 16 + 4 + 32 = 52 bytes, passed as the
// stride.
struct ScreenVertex {
    float x, y, z, rhw;
    u32 diffuse;
    float tex[4][2];
};

class Dx9StagePixelTest : public Dx9StageTest {
protected:
    void SetUp() override {
        // These assertions leave SetUp early when the OpenGL device cannot be had, and the test
        // body does not run on a null device.
        ASSERT_NE(DxGlExecutor(), nullptr);
        ImgConvRegisterAll();
        Start(true);
        ASSERT_NE(dev_->device, nullptr);
        // A fixed seed makes the pictures the same on each run, so a failing pixel can be
        // reproduced.
        seed_ = 7;
    }
    void TearDown() override {
        // Textures are released before the base class destroys the device that made them.
        for (PlatGfxTexture* t : made_)
            t->Release();
        made_.clear();
        Dx9StageTest::TearDown();
    }
    // Fills a tile from a linear congruential generator, whose low bits repeat quickly; colour is
    // taken from bit 8 up and alpha from bit 16 up. Alpha lies in alphaFrom to alphaTo inclusive:
    // Random(0, 96) takes the remainder by 97. alphaTo must not be below alphaFrom, or the divisor
    // could become zero.
    Texels Random(u32 alphaFrom = 0, u32 alphaTo = 255) {
        Texels t(kEdge * kEdge);
        for (u32& w : t) {
            seed_ = seed_ * 1103515245u + 12345u;
            u32 rgb = seed_ >> 8 & 0xFFFFFF;
            seed_ = seed_ * 1103515245u + 12345u;
            u32 a = alphaFrom + (seed_ >> 16) % (alphaTo - alphaFrom + 1);
            w = a << 24 | rgb;
        }
        return t;
    }
    PlatGfxTexture* Upload(const Texels& t) {
        PlatGfxTexture* tex = nullptr;
        EXPECT_EQ(dev_->device->CreateTexture(kEdge, kEdge, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &tex,
                                              nullptr),
                  PLATGFX_OK);
        PlatGfxLockedRect r{};
        EXPECT_EQ(tex->LockRect(0, &r, nullptr, 0), PLATGFX_OK);
        // Copied row by row because the pitch of the locked texture may exceed the 64 bytes of a
        // row.
        for (u32 y = 0; y < kEdge; ++y)
            std::memcpy(static_cast<u8*>(r.bits) + i64(y) * r.pitch, &t[y * kEdge], kEdge * 4);
        tex->UnlockRect(0);
        // made_ owns the reference and TearDown releases it; callers must not.
        made_.push_back(tex);
        return tex;
    }
    // Pass `pass` of program `id` over tile `tile`, the material's textures
    // being `textures`.
    void Draw(u32 id, u32 pass, u32 tile, u32 diffuse, const std::vector<PlatGfxTexture*>& textures) {
        Dx9PassOut out{};
        u32 last = 0;
        ASSERT_EQ(Dx9SelectPass(dev_, id, pass, &out, &last), 1u);
        auto& d = *dev_->device;
        // The pass names textures by their index in the material, not by stage, so a second pass
        // can bind texture 3 to stage 0. An index of -1 unbinds the stage.
        for (u32 k = 0; k < out.textureCount; ++k) {
            const i32 t = out.textureIndexes[k];
            ASSERT_LT(t, i32(textures.size()));
            d.SetTexture(k, t >= 0 ? textures[u32(t)] : nullptr);
        }
        // Direct3D 9 puts pixel centres at whole coordinates, so the quad is moved by half a pixel
        // to cover exactly 16 by 16 pixels with one texel each. Tile 1 starts at x = 20: its quad
        // runs from 19.5 to 35.5, and pixel 20 samples at 0.5 / 16, the centre of texel 0.
        const float x0 = float(Tile(tile).first) - 0.5f, y0 = float(Tile(tile).second) - 0.5f;
        const float x1 = x0 + kEdge, y1 = y0 + kEdge;
        ScreenVertex v[4] = {{x0, y0, 0.5f, 1, diffuse, {}}, {x1, y0, 0.5f, 1, diffuse, {}},
                             {x0, y1, 0.5f, 1, diffuse, {}}, {x1, y1, 0.5f, 1, diffuse, {}}};
        // All four coordinate sets get the same corners, 0 at the left or top edge and 1 at the
        // other, so a stage sees the same picture whichever set it uses.
        for (ScreenVertex& s : v)
            for (auto& c : s.tex) {
                c[0] = s.x > x0 ? 1.0f : 0.0f;
                c[1] = s.y > y0 ? 1.0f : 0.0f;
            }
        ASSERT_EQ(d.SetFVF(PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PlatGfxFvfTex(4)), PLATGFX_OK);
        ASSERT_EQ(d.DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), PLATGFX_OK);
    }
    // Tiles are 20 pixels apart, 16 of picture and 4 of gap, 32 to a row: tile 33 is at (20, 20).
    // The 640 by 480 screen holds 32 * 24 = 768 of them.
    static std::pair<u32, u32> Tile(u32 tile) { return {tile % 32 * 20, tile / 32 * 20}; }

    // One test picture: a background and the passes drawn over it.
    struct Case {
        std::string name;
        u32 id;
        // The vertex colour and the texture factor, both ARGB.
        u32 diffuse, factor;
        Texels background;
        std::vector<PlatGfxTexture*> textures;
        // Has to be in the same order as textures, since a record's texture index is used on both:
        // on the device in Draw and for the oracle in PassRequest.
        std::vector<Texels> texels;  // the same, as numbers
        std::string request;
    };

    // Draws every case in its tile, reads the frame back and compares each
    // tile with numpy's answer.
    void DrawAndCompare(std::vector<Case>& cases) {
        ASSERT_EQ(Dx9DeviceOpenScene(dev_), 0u);
        auto& d = *dev_->device;
        d.Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The quads share one depth, so a depth test could keep later passes from drawing over the
        // earlier ones.
        d.SetRenderState(PLATGFX_RS_ZENABLE, 0);
        // A plain textured pass with blend mode 0, which replaces what is there. Each tile thus
        // starts from exactly the background texels that are sent to the oracle.
        Eng().mats[kBackground] = FakeMat{{{{Rec(0x3, 0, 0), End(0)}}}, 0, false};
        std::vector<std::string> requests;
        for (u32 i = 0; i < cases.size(); ++i) {
            Case& c = cases[i];
            Draw(kBackground, 0, i, 0xFFFFFFFF, {Upload(c.background)});
            // Set straight on the device, since the stage blocks refer to the texture factor but
            // do not carry its value.
            d.SetRenderState(PLATGFX_RS_TEXTUREFACTOR, c.factor);
            Dx9ShaderStage* p = Program(c.id);
            ASSERT_GT(p->PassCount(), 0u) << c.name;
            char head[64];
            std::snprintf(head, sizeof head, "draw %x %x ", c.diffuse, c.factor);
            // A request is one line: "draw", vertex colour, factor, background texels, number of
            // passes, then what PassRequest gives for each pass. stage_oracle.py reads this
            // layout, so both sides have to change together.
            std::string req = head + Hex(c.background) + " " + std::to_string(p->PassCount());
            for (u32 pass = 0; pass < p->PassCount(); ++pass) {
                Draw(c.id, pass, i, c.diffuse, c.textures);
                req += " " + PassRequest(c, pass);
            }
            requests.push_back(req);
        }
        const u32 W = dev_->backBufferDesc.width, H = dev_->backBufferDesc.height;
        std::vector<u32> shot(W * H);
        GrDdiCmdCapture cap{};
        cap.convert = &GrDeviceCaptureConvert;
        cap.dstFormat = IMG_FMT_XRGB8888;
        cap.width = W;
        cap.height = H;
        cap.dst = shot.data();
        // Captures the finished frame as 32-bit pixels with W pixels to a row, which the index
        // into shot below relies on.
        EXPECT_EQ(Run(0, DxRecords().Add(cap, GR_DDI_CAPTURE)), 0u);
        const std::vector<std::string> want = DxOracle(requests, "stage_oracle.py");
        for (u32 i = 0; i < cases.size(); ++i) {
            std::istringstream in(want[i]);
            // Each pass's blend may round its 8 bits either way.
            const i32 slack = i32(Program(cases[i].id)->PassCount());
            u32 wrong = 0;
            for (u32 y = 0; y < kEdge; ++y)
                for (u32 x = 0; x < kEdge; ++x) {
                    u32 w = 0;
                    in >> std::hex >> w;
                    const u32 got = shot[(Tile(i).second + y) * W + Tile(i).first + x];
                    bool bad = false;
                    // Compares blue, green and red; the captured format has no alpha. Each channel
                    // may be off by the number of passes, so a two-pass program accepts a
                    // difference of 2 and rejects 3.
                    for (u32 sh = 0; sh < 24; sh += 8) {
                        const i32 a = i32(w >> sh & 0xFF), b = i32(got >> sh & 0xFF);
                        bad |= (a > b ? a - b : b - a) > slack;
                    }
                    // wrong counts each bad pixel once, and the short circuit keeps good ones out
                    // of it. The first three are reported in detail, the total is checked below.
                    if (bad && wrong++ < 3)
                        ADD_FAILURE() << cases[i].name << " at " << x << "," << y << " want " << std::hex << w
                                      << " got " << (got & 0xFFFFFF);
                }
            // The stream fails when the answer has fewer than 256 numbers or one that is not hex.
            // Without this check a short answer would read as black pixels.
            EXPECT_TRUE(in) << cases[i].name;
            EXPECT_EQ(wrong, 0u) << cases[i].name;
        }
    }

    // The records of a built pass, as the oracle reads them.
    std::string PassRequest(const Case& c, u32 pass) {
        Dx9ShaderStage* p = Program(c.id);
        std::vector<u32> caps;
        // Asks with the exact record counts the program settled on. With more room the callback
        // might give a longer list than the one that was built, and the oracle would compute
        // another pass than the device drew.
        for (u32 i = 0; i <= pass; ++i)
            caps.push_back(p->RecordCount(i));
        // Eight is enough, as the builder does not accept eight records or more.
        GrMatStage recs[8];
        u32 flags = 0, last = 0;
        auto get = GrDdiCallback<GrCbMatGetStages>(&DxS<Dx9Traits>().callbacks, GR_CB_MAT_GET_STAGES);
        EXPECT_EQ(get(c.id, pass, caps.data(), recs, &flags, &last), 1u);
        const u32 n = caps[pass];
        EXPECT_EQ(n, p->RecordCount(pass));
        // The blend mode comes from the pass record, followed by the number of stages without it.
        std::string out = std::to_string(recs[n - 1].colorOp) + " " + std::to_string(n - 1);
        for (u32 k = 0; k + 1 < n; ++k) {
            const GrMatStage& r = recs[k];
            char b[64];
            std::snprintf(b, sizeof b, " 0x%x %d %d 0x%x ", r.operands, r.colorOp, r.alphaOp, r.flags);
            out += b;
            // A stage without a texture sends 256 zero texels, so that each stage has the same
            // fields in the request.
            out += Hex(r.texture >= 0 ? c.texels.at(u32(r.texture)) : Texels(kEdge * kEdge, 0));
        }
        return out;
    }

    // Kept clear of the cases' own ids, which count up from 10 in the scripted tests and reach 45
    // in the largest.
    static constexpr u32 kBackground = 900;
    u32 seed_ = 7;
    std::vector<PlatGfxTexture*> made_;
};

TEST_F(Dx9StagePixelTest, EveryBlendModeOverAKnownBackground) {
    std::vector<Case> cases;
    auto add = [&](i32 mode, u32 stageFlags) {
        // A new id for each case, as the device keeps the program it made for an id.
        const u32 id = 10 + u32(cases.size());
        Case c{"mode " + std::to_string(mode) + (stageFlags ? " high" : ""), id, 0xFFFFFFFF, 0, Random(), {}, {},
               {}};
        c.texels = {Random()};
        c.textures = {Upload(c.texels[0])};
        Eng().mats[id] = FakeMat{{{{Rec(0x3, 0, 0, stageFlags), End(mode)}}}, 0, false};
        cases.push_back(std::move(c));
    };
    for (i32 mode = 0; mode < 24; ++mode)
        add(mode, 0);
    // The high alpha reference.
    for (i32 mode : {1, 2, 4, 7, 8, 12})
        add(mode, 0x40000);
    DrawAndCompare(cases);
}

TEST_F(Dx9StagePixelTest, StageOperations) {
    struct Op {
        u32 operands;
        i32 colorOp, alphaOp;
    };
    // Stage 1 over a first stage of texture A (or A times the vertex colour).
    const Op ops[] = {
        {0x3, 0, 0},       {0x3, 3, 3},       {0x3, 5, 13},      {0x3, 6, 6},       {0x3, 7, 7},
        {0x3, 11, 11},     {0x3, 13, 13},     {0x3, 14, 14},     {0x3, 15, 15},     {0x3, 16, 16},
        {0x3, 19, 13},     {0x3, 21, 21},     {0x3, 22, 22},     {0x1 | 0x20 | 0x400 | 0x800, 13, 13},
        {0x4 | 0x8 | 0x40 | 0x1000, 3, 13},   {0x10 | 0x200 | 0x80 | 0x2000, 13, 3},
        {0x1 | 0x2 | 0x100, 7, 16},           {0x1 | 0x2 | 0x40 | 0x80 | 0x100 | 0x200, 13, 6},
    };
    std::vector<Case> cases;
    for (u32 first = 0; first < 2; ++first)
        for (const Op& op : ops) {
            // Eighteen operations over two first stages give 36 cases, with ids 10 to 45.
            const u32 id = 10 + u32(cases.size());
            char name[64];
            std::snprintf(name, sizeof name, "first %u, 0x%x %d/%d", first, op.operands, op.colorOp, op.alphaOp);
            // The vertex colour differs a little between the two rounds, 0xC0A06040 and
            // 0xC0A16243. The background's alpha stays at 96 or below.
            Case c{name, id, 0xC0A06040 + first * 0x10203, 0x80406090, Random(0, 96), {}, {}, {}};
            c.texels = {Random(), Random()};
            c.textures = {Upload(c.texels[0]), Upload(c.texels[1])};
            // In the second round the first stage multiplies colour and alpha by the vertex
            // colour, so the operation under test gets a current value that differs from plain
            // texture A.
            const GrMatStage s0 = first ? Rec(0x3 | 0x400 | 0x800, 13, 13) : Rec(0x3, 0, 0);
            // ONE, INVSRCALPHA: the result's alpha shows in the picture.
            Eng().mats[id] = FakeMat{{{{s0, Rec(op.operands, op.colorOp, op.alphaOp, 0, 1), End(11)}}}, 0, false};
            cases.push_back(std::move(c));
        }
    DrawAndCompare(cases);
}

// Texture lists through the engine's stage compiler and callback 23, drawn
// pass by pass.
TEST_F(Dx9StagePixelTest, EngineCompiledPrograms) {
    GrIdTestReset();
    struct List {
        std::vector<u32> ops, flags;
    };
    // Operations in layer order, with optional flags for each layer. An empty flags list is passed
    // as null; otherwise it must be as long as the operations, since the count is given once for
    // both.
    const List lists[] = {
        {{0, 7}, {}},           {{0, 3}, {}},         {{0, 13}, {}},        {{0, 14}, {}},
        {{0, 6}, {}},           {{0, 13, 3}, {}},     {{3, 13}, {}},        {{0, 4}, {}},
        {{0, 12}, {}},          {{0, 9}, {}},         {{7, 13, 7}, {}},     {{0, 11, 13}, {}},
        {{0, 13}, {0x2 | 0x20 | 0x40, 0}},            {{0, 3}, {0x1 | 0x8 | 0x10, 0}},
        {{0, 0}, {0x100000, 0}},                      {{5, 8}, {}},
    };
    std::vector<Case> cases;
    std::vector<GrMatProgram*> programs;
    for (const List& l : lists) {
        GrMatProgram* prog = GrMatProgramFindOps(u32(l.ops.size()), l.ops.data(), l.flags.empty() ? nullptr
                                                                                                 : l.flags.data(),
                                                 nullptr, nullptr, 0);
        programs.push_back(prog);
        std::string name = "ops";
        for (u32 o : l.ops)
            name += " " + std::to_string(o);
        // The id comes from the material program and is not scripted, so both the device and
        // PassRequest get the records from the engine's own callback.
        Case c{name, prog->IdNumber(), 0xB0C08040, 0x70A0C020, Random(), {}, {}, {}};
        // One texture per operation, in the same order, because the compiled records name textures
        // by their place in the list.
        for (size_t i = 0; i < l.ops.size(); ++i) {
            c.texels.push_back(Random());
            c.textures.push_back(Upload(c.texels.back()));
        }
        cases.push_back(std::move(c));
    }
    DrawAndCompare(cases);
    // Released after the comparison, which still asks for the programs' pass counts. The device's
    // program goes first, then the material program it was built from.
    for (GrMatProgram* prog : programs) {
        Dx9ProgramRelease(dev_, prog->IdNumber());
        prog->Release();
    }
}

}  // namespace
