// The vs_1_1 writer: generated shaders against listings assembled by the
// independent assembler, material programs relocated and refused, and the
// generated code run by the independent interpreter against numpy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadAsm.h"
#include "tests/Platform/GfxTestUtil.h"

namespace {

using gfxtest::RunChild;
using gfxtest::TempPath;

// Tokens of a listing from the independent assembler (no instruction lengths).
std::vector<u32> Assemble(const std::string& text) {
    // The program travels to the assembler as a text file and comes back as raw 32-bit words, the
    // same form the generator and the relocator deliver, so tests can compare whole token vectors.
    std::string in = TempPath("vs8.asm"), out = TempPath("vs8.bin");
    std::ofstream(in) << text;
    int code = -1;
    // The text that RunChild returns is kept for the failure message, so that an error in a
    // listing is reported next to the bad exit code and not only as a token mismatch.
    std::string said = RunChild(
        {TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/shasm.py", "asm", "--d3d8", in, out}, &code);
    // EXPECT and not ASSERT, because a function that returns a value can't use ASSERT. After a
    // failed run the code goes on with whatever the output file holds, possibly an empty vector.
    EXPECT_EQ(code, 0) << said;
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The division rounds down, so a trailing partial word is dropped. An empty file gives an
    // empty vector, whose data pointer may be null, and the copy is then skipped.
    std::vector<u32> tokens(bytes.size() / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return tokens;
}

std::map<std::string, u32>& ConstIds() {
    static std::map<std::string, u32> s_ids;
    return s_ids;
}
// Stands in for the engine's GR_CB_MAT_CONST_REGISTER callback. A name keeps its id for the whole
// test, so the same constant asked for twice resolves to the same slot. The writer has to ask for
// exactly one register at a time.
u32 ConstRegister(const char* name, u32 registers) {
    EXPECT_EQ(registers, 1u);
    auto it = ConstIds().find(name);
    if (it != ConstIds().end())
        return it->second;
    // The size is read before the insert, so the first name in an empty map gets 1000 and the next
    // 1001. Entries preset by a test count too: after one preset, the first new name gets 1001.
    const u32 id = 1000 + u32(ConstIds().size());
    ConstIds()[name] = id;
    return id;
}

std::vector<std::string>& Logged() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    // Narrows each UTF-16 unit to a char, which keeps ASCII text intact. The tests search these
    // lines only for ASCII words.
    Logged().push_back(std::string(t.begin(), t.end()));
}

// The plain starting key: every texture stage reads the coordinate set of its own number, and fog
// mode 2 is the one for which the listings write no oFog. Tests change single fields from here.
DxShaderKey Key(u32 fvf) {
    DxShaderKey k{};
    k.fvf = fvf;
    k.fogMode = 2;
    for (u32 i = 0; i < 7; ++i)
        k.texCoords[i] = i;
    // -1 selects the generated shader. Relocate puts a program number here instead.
    k.vertexShader = -1;
    return k;
}

// A comparable and printable copy of DxConstPair. The slot says which value is meant, the register
// where the shader reads it. In generated shaders the two are equal, while relocated programs can
// differ.
struct Pair {
    u32 slot, reg;
    bool operator==(const Pair& o) const { return slot == o.slot && reg == o.reg; }
};
std::vector<Pair> Pairs(const DxConstList& l) {
    std::vector<Pair> out;
    for (const DxConstPair& p : l)
        out.push_back({p.slot, p.reg});
    return out;
}
// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of Pair.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Pair& p, std::ostream* os) {
    *os << "(" << p.slot << "," << p.reg << ")";
}

class DxShadAsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback table is shared by the whole process, so it is copied before one entry is
        // replaced and put back whole in TearDown.
        saved_ = DxState8().callbacks;
        DxState8().callbacks.slot[GR_CB_MAT_CONST_REGISTER] = reinterpret_cast<GrDdiProc>(&ConstRegister);
        // The map and the log lines are statics that outlive a test. Left uncleared, the names of
        // an earlier test would shift the ids expected here and its lines would spoil the log
        // counts.
        ConstIds().clear();
        Logged().clear();
        LogAddListener(&Listen);
    }
    void TearDown() override {
        LogRemoveListener(&Listen);
        DxState8().callbacks = saved_;
    }
    GrDdiCallbacks saved_{};
};

struct Fixed {
    std::vector<u32> tokens;
    DxConstList consts;
    u32 flags = 0;
};
// Each call starts with empty vectors, so a test can generate from the same key several times and
// compare results without leftovers. The parameter order differs from DxShadAsmGenerateFixed,
// where caps comes first.
Fixed Generate(const DxShaderKey& key, u32 present = 0, u32 caps = 0) {
    Fixed f;
    f.flags = DxShadAsmGenerateFixed(caps, key, present, &f.tokens, &f.consts);
    return f;
}

// The numbers follow from row counts. Slots 0 to 3 hold four rows, world starts at 4, view at 7,
// world-view at 10 and view-projection at 13. Texture transform s, row t is 50 + 4s + t, so stage
// 2 row 1 gives 59 and stage 3 row 3 gives 65.
TEST_F(DxShadAsmTest, BuiltInNamesResolveToSlotsAndOthersBecomeMaterialConstants) {
    EXPECT_EQ(DxShadAsmConstId("grWorldViewProjT0"), 0u);
    EXPECT_EQ(DxShadAsmConstId("grWorldViewProjT3"), 3u);
    EXPECT_EQ(DxShadAsmConstId("grWorldT2"), 6u);
    EXPECT_EQ(DxShadAsmConstId("grViewT0"), 7u);
    EXPECT_EQ(DxShadAsmConstId("grWorldViewT1"), 11u);
    EXPECT_EQ(DxShadAsmConstId("grViewProjT3"), 16u);
    EXPECT_EQ(DxShadAsmConstId("grLightAmbient"), 17u);
    EXPECT_EQ(DxShadAsmConstId("grLightDir0"), 18u);
    EXPECT_EQ(DxShadAsmConstId("grLightDirDiffuse0"), 26u);
    EXPECT_EQ(DxShadAsmConstId("grTexTrans0T0"), 50u);
    EXPECT_EQ(DxShadAsmConstId("grTexTrans2T1"), 59u);
    EXPECT_EQ(DxShadAsmConstId("grTexTrans3T3"), 65u);
    EXPECT_EQ(DxShadAsmConstId("grFogColor"), 66u);
    EXPECT_EQ(DxShadAsmConstId("grFogParams"), 67u);
    EXPECT_EQ(DxShadAsmConstId("grCamera"), 69u);
    EXPECT_EQ(DxShadAsmConstId("grConstColor"), 70u);
    EXPECT_EQ(DxShadAsmConstId("grZhot"), 71u);
    EXPECT_EQ(DxShadAsmConstId("grHalf"), 72u);
    EXPECT_EQ(DxShadAsmConstId("grOne"), 73u);
    // An empty map shows that none of the built-in names above reached the material callback.
    EXPECT_TRUE(ConstIds().empty());
    // A "gr" name outside the table and any other name are material constants.
    EXPECT_EQ(DxShadAsmConstId("grLightDir1"), 1096u);
    // A material slot is the callback's id plus 96: "grLightDir1" received id 1000 and thus 1096,
    // "shine" 1001 and thus 1097. Asking for the first name again has to return 1096 and not a
    // third id.
    EXPECT_EQ(DxShadAsmConstId("shine"), 1097u);
    EXPECT_EQ(DxShadAsmConstId("grLightDir1"), 1096u);
}

TEST_F(DxShadAsmTest, NormalAndOneDirectionalLightWithoutFog) {
    DxShaderKey k = Key(DX_FVF_XYZ | DX_FVF_NORMAL);
    // The listing normalizes the world-space normal, takes the dot product with the negated
    // direction in c18 and clamps it with c71.x, which holds 0. The scaled colour c26 and the
    // ambient c17 are then summed into oD0.
    k.dirLights = 1;
    Fixed f = Generate(k);
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        dp3 r0.x, v3, c4
        dp3 r0.y, v3, c5
        dp3 r0.z, v3, c6
        dp3 r0.w, r0, r0
        rsq r0.w, r0.w
        mul r0.xyz, r0, r0.w
        dp3 r1, r0, -c18
        max r1, r1, c71.x
        mul r2, r1, c26
        add oD0, r2, c17
    )"));
    // The flags report which groups of slots the shader reads. 0x20 appears alone where only the
    // rows from slot 0 are used, and 0x8 alone where only the world rows 4 to 6 are, so both
    // together give 0x28.
    EXPECT_EQ(f.flags, 0x28u);
    EXPECT_EQ(Pairs(f.consts), (std::vector<Pair>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6},
                                                   {17, 17}, {18, 18}, {26, 26}, {71, 71}}));
}

TEST_F(DxShadAsmTest, FarPlaneTakesDepthAndWFromOneProduct) {
    DxShaderKey k = Key(DX_FVF_XYZ | DX_FVF_DIFFUSE);
    // Row c2 is written to z and w at once, so z / w is 1 for each vertex, the far end of the
    // depth range. Row c3 is no longer needed.
    k.farPlane = 1;
    Fixed f = Generate(k);
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.zw, v0, c2
        mov oD0, v5
    )"));
    EXPECT_EQ(f.flags, 0x20u);
}

TEST_F(DxShadAsmTest, SkinnedIndexByFormatAndPaletteRows) {
    // The palette starts at c75 with three rows for each matrix, and c74.x scales the index to a
    // row offset. The matrix result is already a world position, so the rest uses the
    // view-projection rows c13 to c16 and not c0 to c3.
    DxShaderKey k = Key(DX_FVF_XYZB1 | DX_FVF_NORMAL);
    k.fogMode = 0;
    // Both variants share this body; only the component that supplies the index differs, so the
    // two checks below prepend their own first instruction.
    const std::string body = R"(
        mov a0.x, r0.x
        dp4 r0.x, v0, c[a0.x + 75]
        dp4 r0.y, v0, c[a0.x + 76]
        dp4 r0.z, v0, c[a0.x + 77]
        mov r0.w, c71.z
        dp4 oPos.x, r0, c13
        dp4 oPos.y, r0, c14
        dp4 oPos.z, r0, c15
        dp4 oPos.w, r0, c16
        dp4 r1.z, r0, c9
        mad oFog.x, -r1.z, c67.z, c67.w
    )";
    // The index arrives as a colour (first byte in z) unless UBYTE4 is read.
    EXPECT_EQ(Generate(k, 0, 0).tokens, Assemble("vs_1_1\nmul r0.x, v2.z, c74.x" + body));
    // With DX_CAPS_UBYTE4 the bytes arrive in memory order and the index is in x. As a D3DCOLOR
    // the first byte in memory is blue, which the shader sees as z.
    Fixed u = Generate(k, 0, DX_CAPS_UBYTE4);
    EXPECT_EQ(u.tokens, Assemble("vs_1_1\nmul r0.x, v2.x, c74.x" + body));
    EXPECT_EQ(u.flags, 0x6u);
}

TEST_F(DxShadAsmTest, ReflectionSourceGoesToTwoComponents) {
    DxShaderKey k = Key(DX_FVF_XYZ | DX_FVF_NORMAL | 1u << DX_FVF_TEXCOUNT_SHIFT);
    // With V the unit vector towards the eye and N the unit normal, the listing computes I +
    // 2(V·N)N, where I = -V. For I = (0, 0, 1) and N = (0, 0, -1), r4 becomes -2 and the result is
    // (0, 0, -1), straight back.
    k.texCoords[0] = DX_TEXCOORD_REFLECTION;
    Fixed f = Generate(k, 1);
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        dp4 r1.x, v0, c10
        dp4 r1.y, v0, c11
        dp4 r1.zw, v0, c12
        dp3 r2.w, r1, r1
        rsq r2.w, r2.w
        mul r2.xyz, -r1, r2.w
        dp3 r3.x, v3, c10
        dp3 r3.y, v3, c11
        dp3 r3.zw, v3, c12
        dp3 r3.w, r3, r3
        rsq r3.w, r3.w
        mul r3.xyz, r3, r3.w
        dp3 r4, -r2, r3
        add r4, r4, r4
        mad r0, r3, -r4, -r2
        mov oT0.xy, r0
    )"));
    EXPECT_EQ(f.flags, 0x30u);
    // Without a current program no coordinates are written.
    EXPECT_EQ(Generate(k, 0).tokens.size(), 1 + 4 * 4 + 1u);
}

TEST_F(DxShadAsmTest, StageThreeAloneFillsTheStagesBetweenWithOnes) {
    DxShaderKey k = Key(DX_FVF_XYZ | 1u << DX_FVF_TEXCOUNT_SHIFT);
    // Stage 3 reads set 0, the only set in the format, while stages 1 and 2 still name sets 1 and
    // 2, which the format lacks. They are written as 1 from c71.z so that the outputs up to stage
    // 3 have no gap; stages 4 to 6 get nothing.
    k.texCoords[3] = 0;
    Fixed f = Generate(k, 1);
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        mov oT0.xy, v7
        mov oT1.xy, c71.z
        mov oT2.xy, c71.z
        mov oT3.xy, v7
    )"));
}

TEST_F(DxShadAsmTest, TextureTransformsTwoThreeAndProjected) {
    DxShaderKey k = Key(DX_FVF_XYZ | DX_FVF_NORMAL | 2u << DX_FVF_TEXCOUNT_SHIFT);
    k.texCoords[0] = DX_TEXCOORD_EYE_POSITION;
    // The low digit is the number of output components and 0x100 marks a projected transform. So
    // 0x103 computes three rows, copies the third into w as the divisor and writes all of oT0,
    // whereas the plain 2 on stage 1 writes only oT1.xy.
    k.texTransforms[0] = 0x103;
    k.texTransforms[1] = 2;
    Fixed f = Generate(k, 1);
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        dp4 r0.x, v0, c10
        dp4 r0.y, v0, c11
        dp4 r0.zw, v0, c12
        mov r1.xyz, r0
        mov r1.w, c71.z
        dp4 r2.x, r1, c50
        dp4 r2.y, r1, c51
        dp4 r2.zw, r1, c52
        mov oT0, r2
        mov r1.xy, v8
        mov r1.zw, c71.z
        dp4 r2.x, r1, c54
        dp4 r2.y, r1, c55
        mov oT1.xy, r2
    )"));
}

TEST_F(DxShadAsmTest, LateStageTransformsAreDroppedNotReadFromFixedSlots) {
    // Transform slots exist for four stages, 50 to 65. By the same formula, stage 4 would start at
    // 50 + 4 * 4 = 66, the slot of grFogColor, so its transform has to be left out.
    DxShaderKey k = Key(DX_FVF_XYZ | 5u << DX_FVF_TEXCOUNT_SHIFT);
    k.texTransforms[4] = 2;
    k.fogMode = 0;
    // The line is logged once in ten seconds: a clock past any earlier test's line.
    LogTestSetClock([] {
        // Each reading is 20,000 ms after the previous one, more than the ten-second window, so
        // the line can't be held back.
        static u32 s_ms = 0;
        return s_ms += 20000;
    });
    Fixed f = Generate(k, 1);
    LogTestSetClock(nullptr);
    // Allowed are the slots below the transforms, the fog parameters (67), which fog mode 0 reads,
    // and the small constants (71).
    for (const DxConstPair& p : f.consts)
        EXPECT_TRUE(p.slot < 50 || p.slot == 67 || p.slot == 71) << p.slot;
    // Dropping the transform still leaves a complete shader that ends with the end token.
    EXPECT_EQ(f.tokens.back(), 0x0000FFFFu);
    bool logged = false;
    for (const std::string& l : Logged())
        logged |= l.find("stage 4") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(DxShadAsmTest, CoordinatesFromAMissingInputAreRefused) {
    DxShaderKey k = Key(DX_FVF_XYZ | 1u << DX_FVF_TEXCOUNT_SHIFT);
    // Set n is read from input register 7 + n. A vs_1_1 shader has inputs v0 to v15, so set 8 is
    // the last that can be encoded and set 9 has to fail, leaving both outputs empty and one line
    // in the log.
    k.texCoords[0] = 9;  // v16
    Fixed f = Generate(k, 1);
    EXPECT_EQ(f.flags, u32(DX_CONSTS_FAILED));
    EXPECT_TRUE(f.tokens.empty() && f.consts.empty());
    EXPECT_EQ(Logged().size(), 1u);
    k.texCoords[0] = 8;  // v15
    EXPECT_NE(Generate(k, 1).flags, u32(DX_CONSTS_FAILED));
}

TEST_F(DxShadAsmTest, FogModes) {
    DxShaderKey k = Key(DX_FVF_XYZ);
    // Mode 1 takes the smaller of two linear terms, one from view depth and one from world z, and
    // then the larger of that and 1 - depth * c68.y. The 1 is first moved to r1.w, because a
    // vs_1_1 instruction may read only one constant register.
    k.fogMode = 1;
    EXPECT_EQ(Generate(k).tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        dp4 r0.x, v0, c4
        dp4 r0.y, v0, c5
        dp4 r0.z, v0, c6
        mov r0.w, c71.z
        dp4 r2.z, r0, c9
        mad r1.x, -r2.z, c67.z, c67.w
        mad r1.y, -r0.z, c68.z, c68.w
        mov r1.w, c71.z
        mad r1.z, -r2.z, c68.y, r1.w
        min r1.x, r1.x, r1.y
        max oFog.x, r1.x, r1.z
    )"));
}

TEST_F(DxShadAsmTest, PointLightsAndDualLight) {
    DxShaderKey k = Key(DX_FVF_XYZ | DX_FVF_NORMAL);
    k.pointLights = 2;
    k.dirLights = 1;
    // With dualLight the point-light sum is kept apart in r6. It is added into oD0 as usual and
    // also goes, plus ambient, to oD1.
    k.dualLight = 1;
    Fixed f = Generate(k);
    // N_w r0, D r2, P_w r1 (the light temp freed), l r3, b r4, k r5, P r6.
    std::string light;
    for (int i = 0; i < 2; ++i) {
        const std::string pos = "c" + std::to_string(34 + i), dif = "c" + std::to_string(42 + i);
        // One point light gives max(N·L, 0) * pos.w / distance and is cut to 0 from distance dif.w
        // on. With N·L = 1, pos.w = 10 and distance 20 the factor is 0.5; it survives if dif.w is
        // 30 and becomes 0 if dif.w is 15. The first light starts the sum with mul, later ones add
        // with mad.
        light += "add r4, " + pos + ", -r1\n dp3 r4.w, r4, r4\n rsq r4.w, r4.w\n mul r4.xyz, r4, r4.w\n" +
                 "dp3 r3, r0, r4\n max r3, r3, c71.x\n mul r3, r3, r4.w\n rcp r4.w, r4.w\n" + "mul r3, r3, " + pos +
                 ".w\n slt r5.x, r4.w, " + dif + ".w\n mul r3, r3, r5.x\n" +
                 (i == 0 ? "mul r6, r3, " + dif + "\n" : "mad r6, r3, " + dif + ", r6\n");
    }
    EXPECT_EQ(f.tokens, Assemble(R"(vs_1_1
        dp4 oPos.x, v0, c0
        dp4 oPos.y, v0, c1
        dp4 oPos.z, v0, c2
        dp4 oPos.w, v0, c3
        dp3 r0.x, v3, c4
        dp3 r0.y, v3, c5
        dp3 r0.z, v3, c6
        dp3 r0.w, r0, r0
        rsq r0.w, r0.w
        mul r0.xyz, r0, r0.w
        dp3 r1, r0, -c18
        max r1, r1, c71.x
        mul r2, r1, c26
        dp4 r1.x, v0, c4
        dp4 r1.y, v0, c5
        dp4 r1.z, v0, c6
        mov r1.w, c71.z
        )" + light + R"(
        add r2, r2, r6
        add oD0, r2, c17
        add oD1, r6, c17
    )"));
}

// ---- Material programs ----

std::vector<u32> WithMacro(std::vector<u32> tokens, std::vector<u32> macro) {
    // The words go in just before the end token, so the list must not be empty. A macro is three
    // words: its code, a mask of temporaries in use, and a destination token. The vector is a
    // copy, so the caller's program stays unchanged.
    tokens.insert(tokens.end() - 1, macro.begin(), macro.end());
    return tokens;
}

struct Relocated {
    bool ok;
    std::vector<u32> tokens;
    DxConstList consts;
    u32 flags = 0;
};
// Passes a program through the relocator as a material program. sizeCut shortens the stated byte
// size without touching the tokens, which lets a test announce a size that isn't a whole number of
// words.
Relocated Relocate(const std::vector<u32>& program, const std::vector<const char*>& names, u32 fvf = DX_FVF_XYZ,
                   u32 sizeCut = 0) {
    Relocated r;
    DxShaderKey k = Key(fvf);
    k.vertexShader = 3;
    DxShaderProgramData p{program.data(), u32(program.size() * 4 - sizeCut), names.data(), u32(names.size())};
    r.ok = DxShadAsmRelocateProgram(0, k, 1, p, &r.tokens, &r.consts, &r.flags);
    return r;
}

TEST_F(DxShadAsmTest, MaterialProgramConstantsRelocated) {
    ConstIds()["shine"] = 4;  // slot 100, register 25
    const std::vector<u32> program = Assemble("vs_1_1\n mov oD0, c0\n mov oD1, c1\n add oT0, c1, c0\n");
    Relocated r = Relocate(program, {"grCamera", "shine"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, Assemble("vs_1_1\n mov oD0, c69\n mov oD1, c25\n add oT0, c25, c69\n"));
    // Only grCamera sets a flag here; the material constant sets none.
    EXPECT_EQ(r.flags, 0x1u);
    EXPECT_EQ(Pairs(r.consts), (std::vector<Pair>{{100, 25}, {69, 69}}));

    // Register 0 already held by slot 0: the first free one.
    ConstIds()["clash"] = 54;  // (54 + 96) % 75 = 0
    Relocated first = Relocate(Assemble("vs_1_1\n mov oD0, c0\n mov oD1, c1\n mov oT0, c2\n"),
                               {"grWorldViewProjT0", "clash", "grCamera"});
    ASSERT_TRUE(first.ok);
    // Slot 0 holds register 0, so slot 150 moves on to register 1. The list comes out sorted by
    // register, not in the order of the names.
    EXPECT_EQ(Pairs(first.consts), (std::vector<Pair>{{0, 0}, {150, 1}, {69, 69}}));
    EXPECT_EQ(first.flags, 0x21u);
}

TEST_F(DxShadAsmTest, MacrosExpandAndGeneratedSlotsKeepTheirOwnRegisters) {
    ConstIds()["tint"] = 58;  // (58 + 96) % 75 = 4, the register of grWorldT0
    // Bits 0 and 1 stand for r0 and r1, so the expansion may use r2 upwards as scratch. Reusing r0
    // or r1 would destroy values the program still needs.
    const u32 f002 = 0xF002, mask = 0x3;  // the program uses r0 and r1
    // Relocated constant first, then the world position: c4 is taken.
    std::vector<u32> program = Assemble("vs_1_1\n mov r0, c0\n mov oD0, r0\n");
    program = WithMacro(program, {f002, mask, 0x800F0003u});  // into r3
    Relocated r = Relocate(program, {"tint"});
    ASSERT_TRUE(r.ok);
    // Filled as register to slot: emplace fails when a register comes up twice, which would mean
    // two constants overwriting each other.
    std::map<u32, u32> regs;
    for (const DxConstPair& p : r.consts)
        EXPECT_TRUE(regs.emplace(p.reg, p.slot).second) << "register " << p.reg << " shared";
    // "tint" keeps register 4, so the first world row has to move to c0, while the other two rows
    // keep their own registers 5 and 6.
    EXPECT_EQ(regs[4], 154u);
    EXPECT_EQ(r.tokens, Assemble(R"(vs_1_1
        mov r0, c4
        mov oD0, r0
        dp4 r2.x, v0, c0
        dp4 r2.y, v0, c5
        dp4 r2.z, v0, c6
        mov r2.w, c71.z
        mov r3, r2
    )"));
    EXPECT_EQ(r.flags, 0x8u);

    // Fog macro with mode 2 writes 1 into the register's x.
    std::vector<u32> fog = WithMacro(Assemble("vs_1_1\n mov oPos, v0\n"), {0xF000, 0x1, 0x80000000u});
    Relocated g = Relocate(fog, {});
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.tokens, Assemble("vs_1_1\n mov oPos, v0\n mov r0.x, c71.z\n"));
}

TEST_F(DxShadAsmTest, SkinnedProgramGetsTheAddressSetupFirst) {
    // The format with one blend weight adds the index setup right after the version token, so a0.x
    // is ready before the program's first instruction. The setup uses r0 as scratch.
    Relocated r = Relocate(Assemble("vs_1_1\n mov oPos, v0\n"), {}, DX_FVF_XYZB1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tokens, Assemble("vs_1_1\n mul r0.x, v2.z, c74.x\n mov a0.x, r0.x\n mov oPos, v0\n"));
}

TEST_F(DxShadAsmTest, MalformedProgramsAreRefusedWithOneLine) {
    // Five tokens, or 20 bytes, that pass when unchanged. Cutting two bytes gives 18, which is not
    // a whole number of words.
    const std::vector<u32> good = Assemble("vs_1_1\n mov oD0, c0\n");
    struct Case {
        const char* what;
        std::vector<u32> tokens;
        u32 cut;
    };
    std::vector<u32> wrongVersion = good;
    wrongVersion[0] = 0xFFFE0200u;
    // Each case breaks one rule. Only one name is passed, so c1 has none; the cut-off macro has a
    // mask but no destination; and mask 0xFFF marks all twelve temporaries of vs_1_1 as used,
    // leaving none for scratch.
    const Case cases[] = {
        {"wrong version token", wrongVersion, 0},
        {"constant index past its names", Assemble("vs_1_1\n mov oD0, c1\n"), 0},
        {"unknown macro", WithMacro(good, {0xF004, 0, 0x800F0000u}), 0},
        {"tokens past the size", {0xFFFE0101u, 0xF002, 0x1}, 0},
        {"bad size", good, 2},
        {"no free register", WithMacro(good, {0xF003, 0xFFF, 0x800F0000u}), 0},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so the count below proves exactly one line for each refusal.
        Logged().clear();
        Relocated r = Relocate(c.tokens, {"grCamera"}, DX_FVF_XYZ, c.cut);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.tokens.empty() && r.consts.empty()) << c.what;
        ASSERT_EQ(Logged().size(), 1u) << c.what;
        EXPECT_NE(Logged()[0].find(c.what), std::string::npos) << Logged()[0];
    }
}

TEST_F(DxShadAsmTest, PixelProgramsRelocateModuloEight) {
    ConstIds()["glow"] = 3;  // slot 99, register 3
    const std::vector<u32> program = Assemble("ps_1_1\n tex t0\n mul r0, t0, c0\n add r0, r0, c1\n mad r0, r0, c2, c0\n");
    // Index i in the program's constants refers to names[i], so c0 is glow, c1 is grOne and c2 is
    // grHalf.
    std::vector<const char*> names = {"glow", "grOne", "grHalf"};
    std::vector<u32> tokens;
    DxConstList consts;
    ASSERT_TRUE(DxShadAsmAssemblePixelShader({program.data(), u32(program.size() * 4), names.data(), 3}, &tokens,
                                             &consts));
    // grOne (73) goes to 73 % 8 = 1, grHalf (72) to 0.
    EXPECT_EQ(tokens, Assemble("ps_1_1\n tex t0\n mul r0, t0, c3\n add r0, r0, c1\n mad r0, r0, c0, c3\n"));
    EXPECT_EQ(Pairs(consts), (std::vector<Pair>{{72, 0}, {73, 1}, {99, 3}}));

    // Nine distinct constants cannot fit, and macros are not allowed.
    std::vector<u32> nine = {0xFFFF0101u};
    std::vector<const char*> many;
    static const char* kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (u32 i = 0; i < 9; ++i) {
        std::vector<u32> ins = Assemble("ps_1_1\n mov r0, c" + std::to_string(i) + "\n");
        nine.insert(nine.end(), ins.begin() + 1, ins.end() - 1);
        many.push_back(kNames[i]);
    }
    nine.push_back(0x0000FFFFu);
    EXPECT_FALSE(DxShadAsmAssemblePixelShader({nine.data(), u32(nine.size() * 4), many.data(), 9}, &tokens, &consts));
    // The same macro words that the vertex path expands; the pixel path has to refuse them.
    std::vector<u32> macro = WithMacro(Assemble("ps_1_1\n mov r0, v0\n"), {0xF000, 0, 0x800F0000u});
    EXPECT_FALSE(DxShadAsmAssemblePixelShader({macro.data(), u32(macro.size() * 4), nullptr, 0}, &tokens, &consts));
    std::vector<u32> vs = Assemble("vs_1_1\n mov oPos, v0\n");
    EXPECT_FALSE(DxShadAsmAssemblePixelShader({vs.data(), u32(vs.size() * 4), nullptr, 0}, &tokens, &consts));
}

// ---- Semantics ----

TEST_F(DxShadAsmTest, SeededShadersMatchNumpy) {
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 rng(87);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    std::string cases;
    char buf[64];
    // The buffer is shared, but each call returns its own string, so several calls can stand in
    // one expression.
    auto hex = [&](u32 v) {
        std::snprintf(buf, sizeof buf, " %x", v);
        return std::string(buf);
    };
    constexpr u32 kCases = 60;
    for (u32 n = 0; n < kCases; ++n) {
        const u32 caps = pick(2) ? u32(DX_CAPS_UBYTE4) : 0u;
        const bool normal = pick(4) != 0;
        const u32 sets = pick(4);
        DxShaderKey k = Key((pick(3) ? u32(DX_FVF_XYZ) : u32(DX_FVF_XYZB1)) | (normal ? u32(DX_FVF_NORMAL) : 0u) |
                            (pick(2) ? u32(DX_FVF_DIFFUSE) : 0u) | sets << DX_FVF_TEXCOUNT_SHIFT);
        k.fogMode = pick(3);
        k.farPlane = pick(4) == 0;
        // Without a normal the light counts stay 0, because the light terms need one.
        if (normal) {
            k.dualLight = pick(2);
            k.dirLights = pick(4);
            k.pointLights = pick(4);
        }
        static const u32 kTransforms[] = {0, 0, 2, 3, 0x103};
        for (u32 s = 0; s < 7; ++s) {
            // The two last choices, 0x10000 and 0x30000, are coordinate sources computed from the
            // normal, so they are drawn only when the format has one.
            const u32 r = pick(normal ? 6 : 4);
            k.texCoords[s] = r == 0 ? s : r == 1 ? pick(4) : r == 2 ? s : r == 3 ? 0x20000 : r == 4 ? 0x10000 : 0x30000;
            k.texTransforms[s] = kTransforms[pick(5)];
        }
        Fixed f = Generate(k, 1, caps);
        // The oracle gets each case as five lines: the key, the coordinate words, the transform
        // words, slot and register pairs, and tokens. Values are told apart by position alone, so
        // a change of order here has to be made in vs8_oracle.py too.
        cases += "case" + hex(n) + hex(caps) + hex(k.fvf) + hex(k.dualLight) + hex(k.fogMode) + hex(k.dirLights) +
                 hex(k.pointLights) + hex(k.farPlane) + "\ntc";
        for (u32 s = 0; s < 7; ++s)
            cases += hex(k.texCoords[s]);
        cases += "\ntt";
        for (u32 s = 0; s < 7; ++s)
            cases += hex(k.texTransforms[s]);
        cases += "\nmap";
        for (const DxConstPair& p : f.consts)
            cases += hex(p.slot) + hex(p.reg);
        cases += "\ntok";
        for (u32 t : f.tokens)
            cases += hex(t);
        cases += "\n";
    }
    const std::string file = TempPath("vs8_cases.txt");
    std::ofstream(file) << cases;
    int code = -1;
    const std::string said =
        RunChild({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/gfx/vs8_oracle.py", file}, &code);
    std::remove(file.c_str());
    EXPECT_EQ(code, 0) << said;
    // The exit code alone would not show that all cases were read, so the reported count is
    // checked as well.
    EXPECT_NE(said.find("checked " + std::to_string(kCases)), std::string::npos) << said;
}

}  // namespace
