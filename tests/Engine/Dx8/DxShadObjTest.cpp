// Vertex-shader objects and shader constants on a stand-in driver: keys,
// declarations, creation with fewer lights, binding, constant runs and the
// value lookup, release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadObj.h"

namespace {

struct Driver {
    u32 refusals = 0;  // creations still to refuse
    u32 nextHandle = 1;
    std::vector<std::vector<u32>> created;  // tokens of every attempt
    std::vector<u32> destroyed, set;
    std::vector<std::pair<u32, u32>> runs;  // first register, count
    std::vector<std::vector<float>> runValues;
    std::vector<std::pair<u32, DxVec4>> ps;
    std::vector<std::pair<u32, u32>> marked;
    std::vector<float> deviceConsts;
    std::vector<std::string> log;
};
Driver& Drv() {
    static Driver s_driver;
    return s_driver;
}

// The tokens are recorded before a refusal is decided, so created counts attempts and not
// successes. The copy stops before the end token.
PlatGfxResult Create(DxDevice*, const u32*, const u32* tokens, u32* handle) {
    std::vector<u32> t;
    for (const u32* p = tokens; *p != 0x0000FFFFu; ++p)
        t.push_back(*p);
    Drv().created.push_back(t);
    // A refused attempt uses up no handle. Successful ones get 3, 5, 7 and so on, because the
    // counter starts at 1 and is raised by 2 first.
    if (Drv().refusals) {
        --Drv().refusals;
        return PLATGFX_E_FAIL;
    }
    *handle = Drv().nextHandle += 2;
    return PLATGFX_OK;
}
PlatGfxResult Destroy(DxDevice*, u32 handle) {
    Drv().destroyed.push_back(handle);
    return PLATGFX_OK;
}
PlatGfxResult Set(DxDevice*, u32 handle) {
    Drv().set.push_back(handle);
    return PLATGFX_OK;
}
PlatGfxResult VsConsts(DxDevice*, u32 reg, const float* values, u32 count) {
    Drv().runs.emplace_back(reg, count);
    // A register is four floats, so a run of count registers copies 4 * count values.
    Drv().runValues.emplace_back(values, values + 4 * count);
    return PLATGFX_OK;
}
PlatGfxResult PsConst(DxDevice*, u32 reg, const float* v) {
    Drv().ps.emplace_back(reg, DxVec4{v[0], v[1], v[2], v[3]});
    return PLATGFX_OK;
}
void MarkUsed(u32, u32 type, u32 id) {
    Drv().marked.emplace_back(type, id);
}
// Hands out a pointer into deviceConsts, which is valid until that vector changes. With no
// constants, the count is 0 and the table null.
void ShaderConsts(u32, u32* count, const float** table) {
    *count = u32(Drv().deviceConsts.size() / 4);
    *table = Drv().deviceConsts.empty() ? nullptr : Drv().deviceConsts.data();
}
// A material vertex program: one instruction reading its constant "tint".
const std::vector<u32>& Program() {
    // In order: the vs_1_1 version, the mov opcode, r0 with all components, c0, and the end token.
    // The register number is in the low bits of the c0 token, which is the part relocation
    // changes.
    static const std::vector<u32> s_program = {0xFFFE0101u, 1, 0x800F0000u, 0xA0E40000u, 0x0000FFFFu};
    return s_program;
}
void GetVertexProgram(u32, u32* size, const void** bytes, u32* count, const char* const** names) {
    static const char* s_names[] = {"tint"};
    *size = u32(Program().size() * 4);
    *bytes = Program().data();
    *count = 1;
    *names = s_names;
}
u32 ConstRegister(const char*, u32) {
    return 2;
}
void Listen(u32, const char16_t* text) {
    std::u16string t(text);
    Drv().log.push_back(std::string(t.begin(), t.end()));
    std::fprintf(stderr, "%s", Drv().log.back().c_str());  // seen by the death tests
}

// Counts raw words equal to the opcode. Operand tokens have their top bit set, so they can't be
// mistaken for a small opcode such as 11 or 12.
u32 Count(const std::vector<u32>& tokens, u32 opcode) {
    return u32(std::count(tokens.begin(), tokens.end(), opcode));
}

class DxShadObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        Drv() = Driver{};
        savedDriver_ = DxShadDriverOf();
        DxShadDriverOf() = DxShadDriver{&Create, &Destroy, &Set, &VsConsts, &PsConst};
        savedCallbacks_ = DxState8().callbacks;
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        DxState8().callbacks.slot[GR_CB_MARK_USED] = P(&MarkUsed);
        DxState8().callbacks.slot[GR_CB_GET_SHADER_CONSTS] = P(&ShaderConsts);
        DxState8().callbacks.slot[GR_CB_MAT_GET_VERTEX_PROGRAM] = P(&GetVertexProgram);
        DxState8().callbacks.slot[GR_CB_MAT_CONST_REGISTER] = P(&ConstRegister);
        LogAddListener(&Listen);
        dev_ = new DxDevice();
        DxShadReset(dev_);
    }
    void TearDown() override {
        DxShadDestroy(dev_);
        delete dev_;
        LogRemoveListener(&Listen);
        DxState8().callbacks = savedCallbacks_;
        DxShadDriverOf() = savedDriver_;
    }
    // The smallest valid input: no material program, fog off, no texture stage. It points at the
    // fixture's arrays, so a test changes coords_ and transforms_ to influence the key.
    DxShadKeyInput Input(u32 fvf, u32 dir, u32 point) {
        return DxShadKeyInput{fvf, 0, -1, 1, 0, 0, dir, point, 1, coords_, transforms_};
    }
    DxDevice* dev_ = nullptr;
    DxShadDriver savedDriver_{};
    GrDdiCallbacks savedCallbacks_{};
    u32 coords_[7] = {};
    u32 transforms_[7] = {};
};

TEST_F(DxShadObjTest, KeysIgnoreLightsWithoutNormalsAndFillUnusedStages) {
    const DxShaderKey a = DxShadMakeKey(Input(DX_FVF_XYZ, 0, 0));
    DxShadKeyInput lit = Input(DX_FVF_XYZ, 3, 2);
    lit.programFlags = 0x800;
    const DxShaderKey b = DxShadMakeKey(lit);
    // Compares every byte, padding included, so keys with equal meaning must be equal in memory
    // too. Without a normal, lights and the program flag 0x800 leave no trace in the key.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(DxShadMakeKey(Input(DX_FVF_XYZ | DX_FVF_NORMAL, 3, 2)).pointLights, 2u);

    // A pass of one texture stage: its own words for stage 0, stage indexes after.
    u32 coords[7] = {0x30000, 9, 9, 9, 9, 9, 9}, transforms[7] = {0x103, 9, 9, 9, 9, 9, 9};
    // The stage count 2 stands for one texture stage. The 9s after the first element are filler
    // that must not reach the key, or passes that draw alike would get separate shaders.
    DxShadKeyInput one{DX_FVF_XYZ, 0x8000, 5, 1, 1, 1, 0, 0, 2, coords, transforms};
    const DxShaderKey k = DxShadMakeKey(one);
    EXPECT_EQ(k.texCoords[0], 0x30000u);
    EXPECT_EQ(k.texTransforms[0], 0x103u);
    for (u32 i = 1; i < 7; ++i) {
        EXPECT_EQ(k.texCoords[i], i);
        EXPECT_EQ(k.texTransforms[i], 0u);
    }
    EXPECT_EQ(k.farPlane, 1u);
    EXPECT_EQ(k.fogMode, 1u);
    EXPECT_EQ(k.vertexShader, 5);
    // Fog on gives mode 1 with haze and 0 without. Fog off, or no current program, gives 2,
    // whatever haze says.
    one.hazeOn = 0;
    EXPECT_EQ(DxShadMakeKey(one).fogMode, 0u);
    one.fogOn = 0;
    EXPECT_EQ(DxShadMakeKey(one).fogMode, 2u);
    one.fogOn = 1;
    one.programPresent = 0;
    EXPECT_EQ(DxShadMakeKey(one).fogMode, 2u);
}

TEST_F(DxShadObjTest, ResetFixedSlotsAndDeclarations) {
    const DxVec4 index = DxShadConstValue(dev_, 74, nullptr, 0);
    // Without UBYTE4 the index byte b arrives as b / 255. Times 768 that is about 3.01 b, and
    // loading the address register rounds down, so b = 4 gives 12.05 and then 12. A factor of 765
    // would leave no margin, and a tiny error below 12 would pick row 11.
    EXPECT_EQ(index, (DxVec4{768, 768, 768, 768}));
    EXPECT_EQ(DxShadConstValue(dev_, 71, nullptr, 0), (DxVec4{0, 0.5f, 1, 2}));
    EXPECT_EQ(DxShadConstValue(dev_, 72, nullptr, 0), (DxVec4{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(DxShadConstValue(dev_, 70, nullptr, 0), (DxVec4{1, 1, 1, 1}));
    EXPECT_EQ(DxShadConstValue(dev_, 73, nullptr, 0), (DxVec4{1, 1, 1, 1}));
    EXPECT_EQ(DxShadConstValue(dev_, 95, nullptr, 0), (DxVec4{0, 0, 0, 0}));
    dev_->adapter.capsFlags = DX_CAPS_UBYTE4;
    // The factor is chosen during reset, so the capability has to be set before it. Whole bytes
    // need only 3, the number of rows in each matrix.
    DxShadReset(dev_);
    EXPECT_EQ(DxShadConstValue(dev_, 74, nullptr, 0), (DxVec4{3, 3, 3, 3}));

    // One word for stream 0, then one for each element with its type in bits 16 to 19 and the
    // input register in the low bits, then the end word. 0x40020003 is three floats for v3. The
    // words follow the order of the fields in the vertex.
    EXPECT_EQ(DxShadDeclaration(DX_FVF_XYZ, 0), (std::vector<u32>{0x20000000, 0x40020000, 0xFFFFFFFF}));
    const u32 all = DX_FVF_XYZB1 | DX_FVF_NORMAL | DX_FVF_DIFFUSE | 2u << DX_FVF_TEXCOUNT_SHIFT;
    EXPECT_EQ(DxShadDeclaration(all, DX_CAPS_UBYTE4),
              (std::vector<u32>{0x20000000, 0x40020000, 0x40050002, 0x40020003, 0x40040005, 0x40010007, 0x40010008,
                                0xFFFFFFFF}));
    EXPECT_EQ(DxShadDeclaration(DX_FVF_XYZB1, 0), (std::vector<u32>{0x20000000, 0x40020000, 0x40040002, 0xFFFFFFFF}));
}

TEST_F(DxShadObjTest, RefusedShadersLoseLightsAndStayUnderTheRequestedKey) {
    constexpr u32 kSlt = 12;
    u32 flags = 0;
    // Each point light contributes one slt, so counting them shows how many lights an attempt
    // still had: 3, then 2, then 1, which the driver accepts.
    Drv().refusals = 2;
    const DxShadKeyInput three = Input(DX_FVF_XYZ | DX_FVF_NORMAL, 1, 3);
    ASSERT_TRUE(DxShadBindVertexShader(dev_, three, &flags));
    ASSERT_EQ(Drv().created.size(), 3u);
    EXPECT_EQ(Count(Drv().created[0], kSlt), 3u);
    EXPECT_EQ(Count(Drv().created[1], kSlt), 2u);
    EXPECT_EQ(Count(Drv().created[2], kSlt), 1u);
    EXPECT_EQ(flags, 0x28u);
    EXPECT_EQ(Drv().set, (std::vector<u32>{3}));

    // Another key, then the three-light key again: found, not rebuilt.
    ASSERT_TRUE(DxShadBindVertexShader(dev_, Input(DX_FVF_XYZ, 0, 0), &flags));
    ASSERT_TRUE(DxShadBindVertexShader(dev_, three, &flags));
    ASSERT_TRUE(DxShadBindVertexShader(dev_, three, &flags));  // the last key
    // The simpler key caused the fourth creation. The reduced shader is stored under the
    // three-light key, so asking for that key again starts no new round of refusals.
    EXPECT_EQ(Drv().created.size(), 4u);
    // The third entry is the switch back to handle 3. The repeated bind adds none, because that
    // key was already the current one.
    EXPECT_EQ(Drv().set, (std::vector<u32>{3, 5, 3}));

    // Directional lights go down to one after the point lights.
    Drv().refusals = 3;
    ASSERT_TRUE(DxShadBindVertexShader(dev_, Input(DX_FVF_XYZ | DX_FVF_NORMAL, 3, 1), &flags));
    ASSERT_EQ(Drv().created.size(), 8u);
    EXPECT_EQ(Count(Drv().created[7], kSlt), 0u);
    EXPECT_EQ(Count(Drv().created[7], 11 /* max */), 1u);
}

TEST_F(DxShadObjTest, ShaderRefusedEvenWithOneLightIsLoggedAndFatal) {
    // More refusals than there are lights to remove, so even the last attempt fails.
    Drv().refusals = 100;
    u32 flags = 0;
    coords_[0] = 0x30000;
    transforms_[0] = 0x103;
    DxShadKeyInput in = Input(DX_FVF_XYZ | DX_FVF_NORMAL | 0x100, 2, 1);
    in.stages = 2;
    // The death test runs in a child process and matches its stderr, which is why Listen also
    // prints there. The message gives the counts of the last attempt, 1 and 0, not the requested 2
    // and 1. Stage 0 shows its own words and the next ones their stage index.
    EXPECT_DEATH(DxShadBindVertexShader(dev_, in, &flags),
                 "Error creating shader: 0x112 fvf, 1 dir lights, 0 point lights, haze mode: 2, dual light: false, "
                 "skinned: false\n\\[0x30000 0x103\\] \\[0x1 0x0\\] \\[0x2 0x0\\] ");
}

TEST_F(DxShadObjTest, MaterialProgramObjectsAreMarkedAndReleasedByTheirWord) {
    u32 flags = 0;
    DxShadKeyInput in = Input(DX_FVF_XYZ, 0, 0);
    in.vertexShader = 7;
    ASSERT_TRUE(DxShadBindVertexShader(dev_, in, &flags));
    in.fvf |= DX_FVF_DIFFUSE;
    ASSERT_TRUE(DxShadBindVertexShader(dev_, in, &flags));
    ASSERT_TRUE(DxShadBindVertexShader(dev_, Input(DX_FVF_XYZ, 0, 0), &flags));
    // Each bind of a material program is reported, here as type 10 with the program's number. The
    // generated shader bound third has no program and adds no entry.
    EXPECT_EQ(Drv().marked, (std::vector<std::pair<u32, u32>>{{10, 7}, {10, 7}}));
    // "tint" is material constant 2: slot 98 in register 23.
    EXPECT_EQ(Drv().created[0], (std::vector<u32>{0xFFFE0101u, 1, 0x800F0000u, 0xA0E40017u}));

    // Releases by program number and not by handle. Both formats of program 7 go, handles 3 and 5,
    // while the generated shader with handle 7 stays.
    DxShadReleaseVertexShaders(dev_, 7);
    EXPECT_EQ(Drv().destroyed, (std::vector<u32>{3, 5}));
    ASSERT_TRUE(DxShadBindVertexShader(dev_, in, &flags));
    // The fourth creation shows that the released program was really forgotten and had to be built
    // again.
    EXPECT_EQ(Drv().created.size(), 4u);

    DxShadReleaseAll(dev_);
    // Two from the first release, plus the generated shader and the rebuilt program.
    EXPECT_EQ(Drv().destroyed.size(), 4u);
    ASSERT_TRUE(DxShadBindVertexShader(dev_, Input(DX_FVF_XYZ, 0, 0), &flags));
    // The generated shader was stored before, so a fifth creation shows that its stored key went
    // too.
    EXPECT_EQ(Drv().created.size(), 5u);
}

TEST_F(DxShadObjTest, RefusedMaterialProgramIsNotDrawnNorRetried) {
    // Static, so the lambda can use it without a capture. Only a lambda without captures converts
    // to the plain function pointer the callback slot needs.
    static const std::vector<u32> bad = {0xFFFE0200u, 0x0000FFFFu};
    auto get = [](u32, u32* size, const void** bytes, u32* count, const char* const** names) {
        *size = 8;
        *bytes = bad.data();
        *count = 0;
        *names = nullptr;
    };
    DxState8().callbacks.slot[GR_CB_MAT_GET_VERTEX_PROGRAM] = reinterpret_cast<GrDdiProc>(+get);
    DxShadKeyInput in = Input(DX_FVF_XYZ, 0, 0);
    in.vertexShader = 4;
    u32 flags = 0;
    EXPECT_FALSE(DxShadBindVertexShader(dev_, in, &flags));
    // The refusal is remembered: the second bind fails again without a second log line, and the
    // driver is never asked to create anything.
    EXPECT_FALSE(DxShadBindVertexShader(dev_, in, &flags));
    EXPECT_TRUE(Drv().created.empty());
    EXPECT_EQ(Drv().log.size(), 1u);
}

TEST_F(DxShadObjTest, ConstantsGoInRunsOfFifteenAndOnlyWhenChanged) {
    u32 flags = 0;
    ASSERT_TRUE(DxShadBindVertexShader(dev_, Input(DX_FVF_XYZ, 0, 0), &flags));
    DxShaderObject* o = DxShadOf(dev_).current;
    // The real list is replaced by registers 0 to 19 and 40, which gives one stretch longer than
    // the limit of 15 and one gap.
    o->consts.clear();
    for (u32 r = 0; r < 20; ++r) {
        o->consts.push_back({r, r});
        const float v[4] = {float(r), 0, 0, 1};
        DxShadSetConst(dev_, r, v);
    }
    o->consts.push_back({40, 40});
    DxShadFlushVertexConsts(dev_, nullptr, 0);
    // Registers 0 to 19 are split into 15 and 5, and the gap before 40 starts a new run.
    EXPECT_EQ(Drv().runs, (std::vector<std::pair<u32, u32>>{{0, 15}, {15, 5}, {40, 1}}));
    // The second run starts at register 15 with four floats for each register, so index 4 is the x
    // of register 16.
    EXPECT_EQ(Drv().runValues[1][4], 16.0f);

    Drv().runs.clear();
    DxShadFlushVertexConsts(dev_, nullptr, 0);
    EXPECT_TRUE(Drv().runs.empty());
    const float rows[12] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
    // Changes slots 16 to 18 only. The flush then resends the whole run 15 to 19, because changes
    // are detected run by run, while the other two runs are not sent.
    DxShadSetConst3(dev_, 16, rows);
    DxShadFlushVertexConsts(dev_, nullptr, 0);
    EXPECT_EQ(Drv().runs, (std::vector<std::pair<u32, u32>>{{15, 5}}));
}

TEST_F(DxShadObjTest, FogConstantsReachTheArrayAndTheRegisterCopy) {
    // The setter is shared by the process, so it is saved and put back as soon as the two calls
    // are done.
    const DxVsConstantFn saved = DxVsConstantSetter();
    DxShadInstallFogSetter();
    const float range[4] = {10, 110, 0.01f, 1.1f};
    DxVsConstantSetter()(dev_, 67, range);
    DxVsConstantSetter()(dev_, 67, range);  // sent each time, as the fog code asks
    DxVsConstantSetter() = saved;
    EXPECT_EQ(Drv().runs, (std::vector<std::pair<u32, u32>>{{67, 1}, {67, 1}}));
    EXPECT_EQ(DxShadConstValue(dev_, 67, nullptr, 0), (DxVec4{10, 110, 0.01f, 1.1f}));
    // A fog shader's flush finds the register current.
    DxShaderKey k{};
    k.fvf = DX_FVF_XYZ;
    k.vertexShader = -1;
    u32 flags = 0;
    // A flush works on the current shader's list, so some shader has to be bound. Its list is then
    // cut down to the fog slot.
    ASSERT_TRUE(DxShadBindKey(dev_, k, 1, &flags));
    Drv().runs.clear();
    DxShadOf(dev_).current->consts = {{67, 67}};
    DxShadFlushVertexConsts(dev_, nullptr, 0);
    // Nothing is sent, because the setter has also updated the copy of the register contents that
    // the flush compares with.
    EXPECT_TRUE(Drv().runs.empty());
}

TEST_F(DxShadObjTest, MaterialValuesFromOverridesDeviceOrZero) {
    // Three device constants, ids 0 to 2. Slot 96 + id is looked up first in the overrides, then
    // here, and gives zero otherwise: id 2 has both and the override wins, id 5 is past this table
    // but overridden, and id 4 is in neither.
    Drv().deviceConsts = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const DxShadOverride parts[] = {{0, {10, 0, 0, 0}}, {2, {12, 0, 0, 0}}, {5, {15, 0, 0, 0}}};
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 2, parts, 3), (DxVec4{12, 0, 0, 0}));
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 5, parts, 3), (DxVec4{15, 0, 0, 0}));
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 1, parts, 3), (DxVec4{2, 2, 2, 2}));
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 1, nullptr, 0), (DxVec4{2, 2, 2, 2}));
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 4, parts, 3), (DxVec4{0, 0, 0, 0}));
    EXPECT_EQ(DxShadConstValue(dev_, 96 + 9, nullptr, 0), (DxVec4{0, 0, 0, 0}));

    // Pixel constants only with the program's shader flag; unchanged ones stay.
    const DxConstList list = {{73, 1}, {96 + 2, 3}, {96 + 7, 4}};
    DxShadSetMaterialPsConsts(dev_, 0, &list, parts, 3);
    EXPECT_TRUE(Drv().ps.empty());
    // The same list now sends all three registers. Id 7 is in neither source, so register 4 is set
    // to zero explicitly and doesn't keep an older value.
    DxShadSetMaterialPsConsts(dev_, 0x10000000, &list, parts, 3);
    ASSERT_EQ(Drv().ps.size(), 3u);
    EXPECT_EQ(Drv().ps[0], (std::pair<u32, DxVec4>{1, DxVec4{1, 1, 1, 1}}));
    EXPECT_EQ(Drv().ps[1], (std::pair<u32, DxVec4>{3, DxVec4{12, 0, 0, 0}}));
    EXPECT_EQ(Drv().ps[2], (std::pair<u32, DxVec4>{4, DxVec4{0, 0, 0, 0}}));
    DxShadSetMaterialPsConsts(dev_, 0x10000000, &list, parts, 3);
    EXPECT_EQ(Drv().ps.size(), 3u);
}

}  // namespace
