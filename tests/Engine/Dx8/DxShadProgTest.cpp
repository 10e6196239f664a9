// Material programs of the older back end on the recording device: the
// words a pass becomes, what applying passes sends, the fallback to fewer
// stages, validation, pixel shaders, opcode 32 and the caches' life; the
// words and calls of seeded random passes against an independent model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadProg.h"
#include "Engine/Dx8/DxStageOps.h"
#include "Engine/Graphics/GrId.h"
#include "tests/Engine/Dx8/DxShadProgKit.h"

namespace {

using V = std::vector<std::string>;

class DxShadProgTest : public DxShadProgKit {};

TEST_F(DxShadProgTest, DefaultsAreDroppedFromBlocks) {
    // A gathered block whose values all equal the defaults: masks 0, no values.
    DxStateGather g;
    g.Set(PLATGFX_TSS_COLOROP, PLATGFX_TOP_DISABLE);
    g.Set(PLATGFX_TSS_TEXCOORDINDEX, 3);
    g.Set(16, 1);
    TArray<u32> out;
    // The defaults are those of stage 3, where the operation is DISABLE and the coordinate index
    // is 3, so all three values set above drop out. The mask word is written even when it is
    // empty, hence a count of 1 below.
    g.Write(1, [](u32 s, u32* v) { return DxShadStageDefault(3, s, v); }, &out, true);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0u);

    // TEXCOORDINDEX equal to the stage index needs no entry; stage 0 with set 0 neither.
    struct Row {
        const char* what;
        u32 stage;
        i32 coords;
        bool entry;
        u32 value;
    };
    // Negative sets ask for generated coordinates, whose source sits in the upper 16 bits. The
    // numbers don't run in step: -1 gives 0x20000 and -2 gives 0x10000.
    const Row rows[] = {
        {"stage 0, set 0", 0, 0, false, 0},  {"stage 0, set 1", 0, 1, true, 1},
        {"stage 2, set 2", 2, 2, false, 0},  {"stage 2, set 0", 2, 0, true, 0},
        {"stage 1, normal", 1, -2, true, 0x10000}, {"stage 1, position", 1, -1, true, 0x20000},
        {"stage 1, reflection", 1, -3, true, 0x30000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TArray<u32> block;
        bool high = false;
        ASSERT_TRUE(DxShadBuildStageBlock(dev_, Rec(0x3, 13, 13, 0, 0, r.coords), r.stage, &high, &block));
        const States s = ReadStates(block.Ptr(), 1);
        // State 11 is TEXCOORDINDEX. Its presence is checked first because at() throws when the
        // block has no entry.
        EXPECT_EQ(s.count(11) != 0, r.entry);
        if (r.entry) {
            EXPECT_EQ(s.at(11), r.value);
        }
    }
}

TEST_F(DxShadProgTest, PassWordsWordForWord) {
    // One texture stage: colour texture x diffuse, alpha texture; blend 0.
    TArray<u32> out;
    // The record count of 2 includes the closing blend record, so the per-stage lists have two
    // entries while just one stage block follows them.
    ASSERT_TRUE(DxShadBuildPassData(dev_, std::vector<GrMatStage>{Rec(0x1 | 0x2 | 0x400, 13, 0), End(0)}.data(), 2,
                                    0, 0, &out));
    // The layout is 4 header words, five lists of 2 words, the stage block, then the render state
    // block with its two masks. Values follow their masks from the highest bit down: bits 18, 17,
    // 16 and 3 read 1, 2, 2, 0. The colour operation has no bit because modulate is already stage
    // 0's default.
    const std::vector<u32> want = {
        0, N, N, 0x800,        // blend, pixel shader, vertex shader, pass flags
        0, 1, 0, 0, 0, N,      // coordinate indexes, transform flags, textures
        0, 0, N, u32(U),       // stage flags, transform indexes
        // stage 0: COLORARG2 DIFFUSE, ALPHAOP SELECTARG1 is its default, MAG/MIN LINEAR, MIP POINT
        (1u << 3) | (1u << 16) | (1u << 17) | (1u << 18), 1, 2, 2, 0,
        // CULL NONE, STENCILPASS REPLACE
        1u << 22, 1u << (55 - 32), 1, 3,
    };
    EXPECT_EQ(std::vector<u32>(out.Ptr(), out.Ptr() + out.Count()), want);

    // Blend mode 2 with alpha test: LESSEQUAL against 127.
    struct Row {
        const char* what;
        i32 mode;
        u32 programFlags, stageFlags;
        States rs;
    };
    // In these rows 15 switches the alpha test on, 24 and 25 are its reference and function, 19
    // and 20 the source and destination blend, and 27 switches blending on. A value equal to its
    // default has no entry, which is why reference 0 doesn't appear in the mode 5 row.
    const Row rows[] = {
        {"mode 2", 2, 0, 0, {{15, 1}, {24, 127}, {25, 4}, {27, 1}}},
        {"mode 7, high reference", 7, 0, 0x40000, {{15, 1}, {19, 5}, {20, 6}, {24, 192}, {25, 7}, {27, 1}}},
        {"mode 12 tests only when asked", 12, 0, 0, {{19, 6}, {20, 2}, {27, 1}}},
        {"mode 12 with flag 0x2", 12, 0x2, 0, {{15, 1}, {19, 6}, {20, 2}, {24, 254}, {25, 4}, {27, 1}}},
        {"mode 5 reference 0", 5, 0, 0x40000, {{15, 1}, {20, 5}, {25, 7}, {27, 1}}},
        {"mode 0 never blends", 0, 0x2, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TArray<u32> b;
        ASSERT_TRUE(DxShadBuildRenderStateBlock(End(r.mode), r.programFlags, 0, (r.stageFlags & 0x40000) != 0, &b));
        States s = ReadStates(b.Ptr(), 2);
        // Cull mode and stencil pass are in these blocks whatever the blend mode; they are taken
        // out here and checked in the second table.
        s.erase(22);
        s.erase(55);
        EXPECT_EQ(s, r.rs);
    }
    // Cull, stencil and wireframe with the pass index as depth bias.
    struct Flags {
        u32 programFlags, endFlags, pass;
        States rs;
    };
    // State 22 is missing from the first row because program flag 0x4 picks the default cull mode.
    // State 47 carries the pass index, so pass 3 gives 3 and pass 0 gives no entry. End flag
    // 0x400000 sets fill mode 8 to 2, wireframe.
    const Flags flags[] = {
        {0x4, 0, 0, {{55, 3}}},
        {0x8 | 0x800000, 0, 0, {{22, 2}, {55, 4}}},
        {0x1000000, 0x400000, 3, {{8, 2}, {22, 1}, {47, 3}, {55, 5}}},
        {0x2000000, 0x400000, 0, {{8, 2}, {22, 1}, {56, 2}}},
    };
    for (const Flags& f : flags) {
        TArray<u32> b;
        ASSERT_TRUE(DxShadBuildRenderStateBlock(End(0, f.endFlags), f.programFlags, f.pass, false, &b));
        EXPECT_EQ(ReadStates(b.Ptr(), 2), f.rs) << std::hex << f.programFlags;
    }
}

TEST_F(DxShadProgTest, ApplyingTwiceSendsNothingTheSecondTime) {
    Mat(1, {{{Rec(0x3 | 0x400, 13, 13, 0x80 | 0x8000), Rec(0x3, 3, 16, 0, 1, 1), End(7)}}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Sent() also empties the log, so the next call shows what the second select adds.
    const V first = Sent();
    EXPECT_GT(first.size(), 10u);
    EXPECT_EQ(out.stages, 3u);
    EXPECT_TRUE(out.last);
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    EXPECT_EQ(Sent(), V{});
    // A device reset forgets the caches: everything again.
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x1), 0u);
    // Drops the calls made by the reset itself, leaving those of the select to compare.
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Order counts too: with the caches forgotten the pass sends the same calls in the same
    // sequence.
    EXPECT_EQ(Sent(), first);
    // Three selects and a device reset give one mark, since the program is marked when it is
    // compiled and the compiled words outlive the reset.
    EXPECT_EQ(Eng().marked, (std::vector<std::vector<u32>>{{0, GR_ID_STAGE_PROGRAM, 1}}));
}

TEST_F(DxShadProgTest, ForbiddenMaskBitsRefuseTheBlock) {
    struct Row {
        std::vector<u32> block;
        u32 n;
        const char* message;
    };
    // A block for n records holds n - 1 stage parts, then the two render state masks and their
    // values. The message names the forbidden bits first and the whole mask second: 0x2 | 0x80
    // reports 0x80 in 0x82. The last row has n = 1, so it starts straight at the render state
    // masks.
    const Row rows[] = {
        {{0x1, 0, 0, 0}, 2, "Invalid bits 0x00000001 in TSS mask 0x00000001\n"},
        {{0x2 | 0x80, 4, 0, 0, 0, 0}, 2, "Invalid bits 0x00000080 in TSS mask 0x00000082\n"},
        {{0x2, 4, 0x1 | 0x8000, 0, 0, 0}, 2, "Invalid bits 0x00000001 in RS0 mask 0x00008001\n"},
        {{0, 1u << 3, 0}, 1, "Invalid bits 0x00000008 in RS1 mask 0x00000008\n"},
    };
    for (const Row& r : rows) {
        // The listener appends, so the messages of the row before have to go first.
        Logged().clear();
        EXPECT_EQ(DxShadApplyStateBlock(dev_, nullptr, 0, r.n, r.block.data(), r.block.data() + r.block.size(), 0),
                  0u);
        EXPECT_EQ(Logged(), V{r.message});
    }
    // A block longer or shorter than its masks say is refused too.
    const u32 longer[] = {0, 0, 0, 7};
    // Three empty masks use up three words, and the 7 is left over.
    EXPECT_EQ(DxShadApplyStateBlock(dev_, nullptr, 0, 2, longer, longer + 4, 0), 0u);
    const u32 shorter[] = {1u << 3, 0};
    // The stage mask takes the one value after it, and the block ends before the two render state
    // masks.
    EXPECT_EQ(DxShadApplyStateBlock(dev_, nullptr, 0, 2, shorter, shorter + 2, 0), 0u);
}

TEST_F(DxShadProgTest, RefusedStagesFallBackToTwoStages) {
    // Three texture stages the hardware refuses: two, then one.
    const std::vector<GrMatStage> four = {Rec(0x3, 13, 13), Rec(0x3, 13, 13, 0, 1), Rec(0x3, 3, 3, 0, 2), End(0)};
    const std::vector<GrMatStage> three = {Rec(0x3, 13, 13), Rec(0x3, 13, 13, 0, 1), End(0)};
    const std::vector<GrMatStage> two = {Rec(0x3, 13, 13), End(0)};
    Mat(1, {{four, three, two}});
    PlatGfxScriptFail("ValidateDevice", 1, PLATGFX_ERR_TOOMANYOPERATIONS);
    PlatGfxScriptFail("ValidateDevice", 2, PLATGFX_ERR_UNSUPPORTEDCOLOROPERATION);
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    EXPECT_EQ(out.stages, 2u);
    // Three sizes were tried but two were validated: the two-record pass is taken without asking
    // the driver.
    EXPECT_EQ(PlatGfxLogFilter("ValidateDevice").size(), 2u);
    // After a refusal the room offered is one less than the record count just refused: four
    // records lead to room 3, three records to room 2.
    EXPECT_EQ(Eng().asked, (std::vector<std::vector<u32>>{{7}, {3}, {2}}));
    // The compiled pass stays at two stages.
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    EXPECT_EQ(out.stages, 2u);
    EXPECT_TRUE(PlatGfxLogFilter("ValidateDevice").empty());

    // Accepted on the second try.
    Mat(2, {{four, three, two}});
    Eng().asked.clear();
    PlatGfxScriptFail("ValidateDevice", 1, PLATGFX_ERR_TOOMANYOPERATIONS);
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    EXPECT_EQ(out.stages, 3u);
    EXPECT_EQ(Eng().asked, (std::vector<std::vector<u32>>{{7}, {3}}));

    // A stage that cannot be built falls back as well; at two stages it fails.
    Mat(3, {{{Rec(0x3, 13, 13), Rec(0x3, 1, 13, 0, 1), End(0)}, two}});
    ASSERT_EQ(DxShadSelectPass(dev_, 3, 0, 0, &out), 1u);
    EXPECT_EQ(out.stages, 2u);
    // With two records there is nothing smaller to fall back to, so an operation without a form
    // fails the whole select.
    Mat(4, {{{Rec(0x3, 9, 13), End(0)}}});
    EXPECT_EQ(DxShadSelectPass(dev_, 4, 0, 0, &out), 0u);
}

TEST_F(DxShadProgTest, DeviceLostDuringValidationFailsThePass) {
    const std::vector<GrMatStage> three = {Rec(0x3, 13, 13), Rec(0x3, 13, 13, 0, 1), End(0)};
    Mat(1, {{three}});
    PlatGfxScriptLose("ValidateDevice", 1);
    DxShadPassOut out{};
    EXPECT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 0u);
    // Nothing half made may stay behind: no pass count, no words, and no mark telling the engine
    // that the program is in use.
    EXPECT_EQ(DxShadOf(dev_).programs[1].passCount, 0u);
    EXPECT_EQ(DxShadOf(dev_).programs[1].words.Count(), 0u);
    EXPECT_TRUE(Eng().marked.empty());
}

TEST_F(DxShadProgTest, BumpStagesValidateWithAPlaceholderOnNvidia) {
    const std::vector<GrMatStage> three = {Rec(0x3, 23, 13), Rec(0x3, 13, 13, 0, 1), End(0)};
    // Two ids with the same records, because a program that is already compiled wouldn't be
    // validated again under the changed adapter flags.
    Mat(1, {{three}});
    Mat(2, {{three}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    EXPECT_TRUE(PlatGfxLogFilter("CreateTexture").empty());
    dev_->adapter.compatFlags = DxCompatToDx8(DX_COMPAT_NVIDIA);
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    // A 4 x 4 texture with the full chain of three levels (4, 2, 1), usage 0, format 60, in the
    // managed pool.
    EXPECT_EQ(Calls("CreateTexture"), V{"4, 4, 3, 0x0, 60, 1 = 0x0"});
    const V set = Calls("SetTexture");
    // One call binds the placeholder for the validation and three take textures off again, so it
    // isn't left on the stage.
    ASSERT_EQ(set.size(), 4u);
    // rfind from position 0 is a prefix test; the object number after # may vary.
    EXPECT_EQ(set[0].rfind("0, #", 0), 0u) << set[0];
    EXPECT_EQ(set[1], "0, null = 0x0");
    EXPECT_EQ(set[3], "2, null = 0x0");
    // A device without bump mapping cannot build the stage at all.
    dev_->adapter.compatFlags = DxCompatToDx8(DX_COMPAT_NO_BUMP);
    // The bump operation stands in the alpha field here, which is refused just as well. With two
    // records there is no fallback.
    Mat(3, {{{Rec(0x3, 13, 23), End(0)}}});
    EXPECT_EQ(DxShadSelectPass(dev_, 3, 0, 0, &out), 0u);
}

TEST_F(DxShadProgTest, MaterialSupportedAnswers) {
    Mat(1, {{{Rec(0x3, 13, 13), End(0)}}, {{Rec(0x3, 3, 3), End(3)}}});
    // The first pass builds and the second doesn't (operation 8 has no form). The program is
    // judged as a whole, so the words of the good pass are dropped too.
    Mat(2, {{{Rec(0x3, 13, 13), End(0)}}, {{Rec(0x3, 8, 3), End(3)}}});
    EXPECT_EQ(Word(0, GR_DDI_MATERIAL_SUPPORTED, 1), 0u);
    // Asking for support compiles all passes, not just the first.
    EXPECT_EQ(DxShadOf(dev_).programs[1].passCount, 2u);
    EXPECT_EQ(Word(0, GR_DDI_MATERIAL_SUPPORTED, 1), 0u);  // compiled already
    EXPECT_EQ(Word(0, GR_DDI_MATERIAL_SUPPORTED, 2), 7u);
    EXPECT_EQ(DxShadOf(dev_).programs[2].words.Count(), 0u);
    EXPECT_EQ(Word(1, GR_DDI_MATERIAL_SUPPORTED, 1), 4u);  // no device there
    dev_->lost = 1;
    // The lost state is looked at before the compiled program: program 1 is ready and the answer
    // is still 2.
    EXPECT_EQ(DxShadMaterialSupported(dev_, 1), 2u);
    dev_->lost = 0;
    PlatGfx8Device* d = dev_->device;
    // Taken away for one call and put back below, so that the teardown still has a device to
    // destroy.
    dev_->device = nullptr;
    EXPECT_EQ(DxShadMaterialSupported(dev_, 1), 4u);
    dev_->device = d;
}

TEST_F(DxShadProgTest, MipFilterStaysAsCompiledWhenTrilinearChanges) {
    const std::vector<GrMatStage> two = {Rec(0x3, 13, 13), End(0)};
    Mat(1, {{two}});
    Mat(2, {{two}});
    Mat(3, {{{Rec(0x3, 13, 13), End(3)}}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 3, 0, 0, &out), 1u);  // blending on
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Reads the mip filter (state 18) from the compiled words. Stage 0's block starts after the
    // header and five lists of two entries. The program is looked up on every call, so the words
    // are read as they stand then.
    auto mip = [&](u32 id) {
        const DxShadProgram& p = DxShadOf(dev_).programs[id];
        return ReadStates(p.words.Ptr() + kDxShadPassHeader + 5 * 2, 1).at(18);
    };
    EXPECT_EQ(mip(1), u32(PLATGFX_TEXF_POINT));
    // Both the device capability and the engine setting are put in place before the settings
    // command, which then turns trilinear on.
    dev_->adapter.capsFlags |= DX_CAPS_TRILINEAR;
    DxFake().Set(DxFake().bank, GR_SET_FEATURE, 1);
    ASSERT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x20000), 0u);
    ASSERT_EQ(dev_->trilinear, 1u);
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 3, 0, 0, &out), 1u);
    // What the blocks had set went back to the defaults before the caches
    // were forgotten, so the blend states are sent again.
    const V sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), R(27, 1)), sent.end());
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Compiled words aren't rebuilt when the setting changes, so program 1 keeps the point filter.
    EXPECT_EQ(mip(1), u32(PLATGFX_TEXF_POINT));
    // Program 2 has the same records but is compiled here for the first time, so it picks up the
    // new setting.
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    EXPECT_EQ(mip(2), u32(PLATGFX_TEXF_LINEAR));
}

TEST_F(DxShadProgTest, SettingChangeSendsDefaultsForWhatBlocksSet) {
    // Stage flag 0x80 gives the clamp and mode 3 the blending; both differ from the defaults, so
    // there is something to put back.
    Mat(1, {{{Rec(0x3, 13, 13, 0x80), End(3)}}});
    Mat(2, {{{Rec(0x3, 13, 13), End(0)}}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    PlatGfxLogClear();
    ASSERT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x20000), 0u);
    const V sent = Sent();
    // Blending and the clamp back at their defaults.
    for (const std::string& s : {R(27, 0), R(20, 1), T(0, 13, 1)})
        EXPECT_NE(std::find(sent.begin(), sent.end(), s), sent.end()) << s;
    // Program 2 doesn't blend. The settings command has already turned blending off, so the pass
    // has no need to send it again.
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    const V after = Sent();
    EXPECT_EQ(std::find(after.begin(), after.end(), R(27, 0)), after.end());
}

TEST_F(DxShadProgTest, FewerStagesEndTheCascade) {
    Mat(1, {{{Rec(0x3, 13, 13), Rec(0x3, 13, 13, 0, 1), Rec(0x3, 13, 13, 0, 2), End(0)}}});
    Mat(2, {{{Rec(0x3, 13, 13), End(0)}}});
    DxShadPassOut out{};
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    // Three texture stages and the blend record, which takes stage 3.
    ASSERT_EQ(out.stages, 4u);
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    const V sent = Sent();
    // Stage 1 is the blend stage now: disabled; stage 2 behind it is left.
    EXPECT_NE(std::find(sent.begin(), sent.end(), T(1, 1, PLATGFX_TOP_DISABLE)), sent.end());
    // The fixed pipeline stops at the first disabled stage, so the old operation on stage 2 does
    // no harm and a call is saved.
    EXPECT_EQ(std::find(sent.begin(), sent.end(), T(2, 1, PLATGFX_TOP_DISABLE)), sent.end());
}

TEST_F(DxShadProgTest, VertexShaderPathRules) {
    Mat(1, {{{Rec(0x3, 13, 13, 0, 0, 2, 0), Rec(0x3, 13, 13, 0, 1, 3, 1), End(0)}}});
    DxShadPassOut out{};
    dev_->adapter.capsFlags &= ~u32(DX_CAPS_VS11);
    // The last but one argument asks for the vertex shader path. Without the capability the select
    // fails, and the same program compiles once the capability is back.
    EXPECT_EQ(DxShadSelectPass(dev_, 1, 0, 1, &out), 0u);
    dev_->adapter.capsFlags |= DX_CAPS_VS11;
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    V sent = Sent();
    // On the fixed path the stages use their own coordinate sets, 2 and 3, and a transform with
    // two coordinates (state 24 = 2).
    for (const std::string& s : {T(0, 11, 2), T(0, 24, 2), T(1, 11, 3), T(1, 24, 2)})
        EXPECT_NE(std::find(sent.begin(), sent.end(), s), sent.end()) << s;
    // The shader makes the coordinates: indexes back to the stage, counts cut.
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 1, &out), 1u);
    sent = Sent();
    EXPECT_EQ(sent, (V{T(0, 11, 0), T(0, 24, 0), T(1, 11, 1), T(1, 24, 0)}));
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 1, &out), 1u);
    EXPECT_EQ(Sent(), V{});
    const u32 *coords = nullptr, *transforms = nullptr;
    DxShadPassStageLists(dev_, 1, 0, 3, &coords, &transforms);
    // The compiled lists still hold the fixed path's values after the pass was applied for a
    // vertex shader; the switch changes what is sent, not the words. The blend stage's entry is
    // its own index, 2.
    EXPECT_EQ(std::vector<u32>(coords, coords + 3), (std::vector<u32>{2, 3, 2}));
    EXPECT_EQ(std::vector<u32>(transforms, transforms + 3), (std::vector<u32>{2, 2, 0}));
    EXPECT_EQ(DxShadLastStageFlags(dev_, 1, 0), 0u);
}

TEST_F(DxShadProgTest, FogColourFollowsTheBlendMode) {
    dev_->fogOn = 1;
    dev_->fogArgb = 0xFF112233;
    // Modes 0 and 7 take the device's fog colour, 3 takes zero, 14 a middle grey and 10 white. The
    // second 7 comes straight after a pass with the same colour.
    const i32 modes[] = {0, 3, 14, 10, 7, 7};
    const u32 colours[] = {0xFF112233, 0, 0xFF7F7F7F, 0xFFFFFFFF, 0xFF112233, 0};
    for (u32 i = 0; i < 6; ++i) {
        Mat(1 + i, {{{Rec(0x3, 13, 13), End(modes[i])}}});
        DxShadPassOut out{};
        ASSERT_EQ(DxShadSelectPass(dev_, 1 + i, 0, 0, &out), 1u);
        const V sent = Sent();
        // State 34 is the fog colour. The count must be exactly one, so a colour sent twice within
        // a pass fails as well.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), R(34, colours[i])), i == 5 ? 0 : 1) << modes[i];
    }
}

TEST_F(DxShadProgTest, PixelShadersMadeOnFirstUse) {
    // Both programs name pixel program 5, so they share one shader object.
    const std::vector<GrMatStage> pass = {Rec(0x3, 13, 13), End(0, 0, 5)};
    Mat(1, {{pass}});
    Mat(2, {{pass}});
    DxShadPassOut out{};
    dev_->adapter.capsFlags &= ~u32(DX_CAPS_PS11);
    // A refusal leaves nothing compiled: the same id works as soon as the capability is back, and
    // the marks below show no trace of this try.
    EXPECT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 0u);
    dev_->adapter.capsFlags |= DX_CAPS_PS11;
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    ASSERT_EQ(DxShadSelectPass(dev_, 2, 0, 0, &out), 1u);
    EXPECT_EQ(PlatGfxLogFilter("CreatePixelShader").size(), 1u);
    // Program 2 follows with the same shader already set, so it isn't set again.
    EXPECT_EQ(PlatGfxLogFilter("SetPixelShader").size(), 1u);
    // The pixel program is marked when the shader is made, ahead of the stage program that needs
    // it.
    EXPECT_EQ(Eng().marked, (std::vector<std::vector<u32>>{{0, GR_ID_PIXEL_PROGRAM, 5},
                                                           {0, GR_ID_STAGE_PROGRAM, 1},
                                                           {0, GR_ID_STAGE_PROGRAM, 2}}));
    // A pass without one takes it off.
    Mat(3, {{{Rec(0x3, 13, 13), End(0)}}});
    PlatGfxLogClear();
    ASSERT_EQ(DxShadSelectPass(dev_, 3, 0, 0, &out), 1u);
    EXPECT_EQ(Calls("SetPixelShader"), V{"null = 0x0"});
    // Released by id; ids past the tables are ignored.
    ASSERT_EQ(DxShadSelectPass(dev_, 1, 0, 0, &out), 1u);
    PlatGfxLogClear();
    GrDdiCmdReleaseId rel{};
    rel.type = GR_ID_PIXEL_PROGRAM;
    rel.id = 5;
    EXPECT_EQ(Run(0, DxRecords().Add(rel, GR_DDI_RELEASE_ID)), 0u);
    EXPECT_EQ(PlatGfxLogFilter("DeletePixelShader").size(), 1u);
    // Lies past both tables; the commands must still answer 0, for pixel programs and stage
    // programs alike.
    rel.id = 500;
    EXPECT_EQ(Run(0, DxRecords().Add(rel, GR_DDI_RELEASE_ID)), 0u);
    rel.type = GR_ID_STAGE_PROGRAM;
    EXPECT_EQ(Run(0, DxRecords().Add(rel, GR_DDI_RELEASE_ID)), 0u);
    // Releasing program 2 empties that entry and leaves program 1 compiled.
    rel.id = 2;
    EXPECT_EQ(Run(0, DxRecords().Add(rel, GR_DDI_RELEASE_ID)), 0u);
    EXPECT_EQ(DxShadOf(dev_).programs[2].passCount, 0u);
    EXPECT_EQ(DxShadOf(dev_).programs[1].passCount, 1u);

    // A pixel program the assembler refuses refuses the pass; so does a
    // failed creation.
    Eng().pixelProgram = {0xFFFE0101u, 0x0000FFFFu};
    Mat(4, {{{Rec(0x3, 13, 13), End(0, 0, 6)}}});
    EXPECT_EQ(DxShadSelectPass(dev_, 4, 0, 0, &out), 0u);
    Eng().pixelProgram = kMovProgram;
    PlatGfxScriptFail("CreatePixelShader", 1, PLATGFX_E_FAIL);
    EXPECT_EQ(DxShadSelectPass(dev_, 4, 0, 0, &out), 0u);
    // A failed creation isn't remembered: the next select tries again and succeeds.
    EXPECT_EQ(DxShadSelectPass(dev_, 4, 0, 0, &out), 1u);

    // A device reset lets go of every pixel shader; the next use makes it again.
    PlatGfxLogClear();
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x1), 0u);
    // One deletion, because shader 5 was released above and 6 is the one left.
    EXPECT_EQ(PlatGfxLogFilter("DeletePixelShader").size(), 1u);
    ASSERT_EQ(DxShadSelectPass(dev_, 4, 0, 0, &out), 1u);
    EXPECT_EQ(PlatGfxLogFilter("CreatePixelShader").size(), 1u);
}

TEST_F(DxShadProgTest, DefaultStateForTheDevicesOwnDrawing) {
    DxShadApplyDefaultState(dev_);
    // Texture times diffuse for colour and alpha, blended by source alpha (5) and its inverse (6).
    // Within the stage states and the render states the calls run from the highest number down.
    EXPECT_EQ(Sent(), (V{T(0, 5, 2), T(0, 4, 4), T(0, 3, 0), T(0, 2, 2), T(0, 1, 4), R(27, 1), R(20, 6),
                         R(19, 5)}));
    DxShadApplyDefaultState(dev_);
    EXPECT_EQ(Sent(), V{});
}

// ---------------------------------------------------------------------------
// Seeded random passes: words and the calls of applying them in sequence
// against tools/gfx/dx8_pass_oracle.py.

struct Rng {
    u32 s;
    u32 Next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    u32 Below(u32 n) { return Next() % n; }
    bool Chance(u32 percent) { return Below(100) < percent; }
};

std::vector<std::string> RunModel(const std::vector<std::string>& requests) {
    const std::string in = DxScratch("in.txt"), out = DxScratch("out.txt");
    {
        // The file is closed at the end of this block, so the model reads complete requests.
        std::ofstream f(in);
        for (const std::string& r : requests)
            f << r << "\n";
    }
    const std::string cmd = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR + "/tools/gfx/dx8_pass_oracle.py < " +
                            in + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::string> lines;
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size());
    // Keeps the answers in step with the requests; one that didn't come is an empty string and
    // shows up as a mismatch.
    lines.resize(requests.size());
    return lines;
}

std::string Hex(const u32* w, u32 n) {
    std::string out;
    char b[12];
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %x" : "%x", w[i]);
        out += b;
    }
    return out;
}

// The recorded state calls in the model's words.
std::string ModelCalls() {
    std::string out;
    for (const std::string& c : DxShadProgKit::Sent())
        out += (out.empty() ? "" : ";") + c;
    return out.empty() ? "-" : out;
}

// Draws one texture stage record for stage k. Most are buildable, but some are meant to be
// refused, so that the model and the device code must agree on refusals too.
GrMatStage RandomStage(Rng& r, u32 k) {
    static const u32 kFlagBits[] = {0x80, 0x100, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000,
                                    0x1000000, 0x800000};
    static const u32 kArgBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800,
                                   0x1000, 0x2000};
    GrMatStage s{};
    u32 operands = 0;
    for (u32 bit : kArgBits)
        if (r.Chance(30))
            operands |= bit;
    // Mostly operations with a form, now and then one without.
    static const i32 kFormed[] = {0, 3, 5, 6, 7, 11, 13, 14, 15, 16, 19, 21, 22, 23};
    // The 5 in 100 that draw from all 24 operations can still hit one with a form, so fewer than
    // that are really without.
    auto op = [&] { return r.Chance(95) ? kFormed[r.Below(14)] : i32(r.Below(24)); };
    s.colorOp = op();
    s.alphaOp = r.Chance(25) ? 16 : op();
    // Stage 0's colour always names its first argument (the rule is fatal).
    if (k == 0 && s.colorOp != 16 && !(operands & 0x15))
        operands |= 0x1;
    s.operands = i32(operands);
    u32 flags = 0;
    for (u32 bit : kFlagBits)
        if (r.Chance(15))
            flags |= bit;
    s.texture = i32(r.Below(5)) - 1;
    // Gives -3 to 7, that is generated coordinates and sets 0 to 7; one time in twenty it is 8,
    // just past them.
    s.coords = r.Chance(5) ? 8 : i32(r.Below(11)) - 3;
    // Projected stages are mostly well formed.
    if ((flags & 0x1000) && r.Chance(80)) {
        flags |= 0x1000000;
        s.coords = -1 - i32(r.Below(3));
    }
    s.flags = i32(flags);
    s.transform = i32(r.Below(4)) - 1;
    s.program[0] = s.program[1] = -1;
    return s;
}

TEST_F(DxShadProgTest, RandomPassesMatchTheModel) {
    Rng r{20261213};
    for (u32 round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The round number picks the settings: bit 0 trilinear, bit 1 anisotropic filtering, fog
        // from round 2 on, and no bump mapping in round 3.
        dev_->trilinear = round & 1;
        dev_->adapter.capsFlags = u32(DX_CAPS_VS11) | ((round & 2) ? u32(DX_CAPS_ANISOTROPIC) : 0u);
        dev_->adapter.compatFlags = round == 3 ? DxCompatToDx8(DX_COMPAT_NO_BUMP) : 0;
        dev_->fogOn = round >= 2;
        dev_->fogArgb = 0xFF405060;
        // The caches start empty in every round, after the new settings are in place; the first
        // apply has to send from scratch, as the model does.
        DxShadReset(dev_);
        PlatGfxLogClear();
        char head[96];
        std::snprintf(head, sizeof head, "dev %u 0x%x 0x%x %u %x", dev_->trilinear, dev_->adapter.capsFlags,
                      dev_->adapter.compatFlags, dev_->fogOn, dev_->fogArgb);
        std::vector<std::string> requests = {head};
        // Stands for the model's answer to the "dev" line, so that requests, got and want share
        // one index.
        std::vector<std::string> got = {"ok"};
        std::vector<DxShadProgram> built;
        for (u32 i = 0; i < 60; ++i) {
            // Two to seven records, the closing one included.
            const u32 n = 2 + r.Below(6);
            std::vector<GrMatStage> recs;
            for (u32 k = 0; k + 1 < n; ++k)
                recs.push_back(RandomStage(r, k));
            GrMatStage end = End(i32(r.Below(16)), r.Chance(20) ? 0x400000 : 0);
            // One pass in five names a vertex program of its own, which matters when it is applied
            // below.
            end.program[1] = r.Chance(20) ? 7 : -1;
            recs.push_back(end);
            static const u32 kProgramBits[] = {0x2, 0x4, 0x8, 0x800000, 0x1000000, 0x2000000};
            u32 programFlags = 0;
            for (u32 bit : kProgramBits)
                if (r.Chance(25))
                    programFlags |= bit;
            const u32 pass = r.Below(8);
            std::string req = "pass " + std::to_string(programFlags) + " " + std::to_string(pass) + " " +
                              std::to_string(n);
            // Nine numbers per record in a fixed order that the model reads back; a new field has
            // to be added on both sides.
            for (const GrMatStage& s : recs)
                for (i32 v : {s.operands, s.colorOp, s.alphaOp, s.flags, s.texture, s.coords, s.transform,
                              s.program[0], s.program[1]})
                    req += " " + std::to_string(v);
            requests.push_back(req);
            DxShadProgram p;
            if (!DxShadBuildPassData(dev_, recs.data(), n, programFlags, pass, &p.words)) {
                // A refused pass still gets an answer, so the model has to refuse the same ones.
                got.push_back("x");
                continue;
            }
            got.push_back(Hex(p.words.Ptr(), p.words.Count()));
            p.stageCount[0] = n;
            // Refused passes aren't kept, so the index in an "apply" request counts accepted
            // passes, and the model has to count the same way.
            built.push_back(std::move(p));
        }
        // Guards against a run in which nearly everything was refused and the applying below would
        // show little.
        ASSERT_GT(built.size(), 15u);
        for (u32 i = 0; i < 80; ++i) {
            const u32 k = r.Below(u32(built.size()));
            const u32 vs = r.Chance(30);
            requests.push_back("apply " + std::to_string(k) + " " + std::to_string(vs));
            const DxShadProgram& p = built[k];
            const u32 n = p.stageCount[0];
            const u32* w = p.words.Ptr();
            // Word 2 is the pass's own vertex shader. A pass that has one takes the vertex shader
            // path even when vs is 0; the request carries just vs, so the model must work this out
            // itself.
            const u32 flag = vs || i32(w[2]) != -1;
            // The log is emptied but the caches are not: what an apply sends depends on the passes
            // applied before it in the round.
            PlatGfxLogClear();
            // The state block begins after the header and five lists of n words, and must end
            // exactly at the last word.
            const u32 ok = DxShadApplyStateBlock(dev_, &p, 0, n, w + kDxShadPassHeader + 5 * n, w + p.words.Count(),
                                                 flag);
            got.push_back(ok ? ModelCalls() : "x");
        }
        const std::vector<std::string> want = RunModel(requests);
        u32 wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i] && wrong++ < 5)
                ADD_FAILURE() << requests[i] << "\n model: " << want[i] << "\n   ours: " << got[i];
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
