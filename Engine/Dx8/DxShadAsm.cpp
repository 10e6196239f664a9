/*
 * Produces shader model 1.1 token streams, either by generating a vertex shader from a DxShaderKey
 * or by copying a material program with its constants relocated and its macros expanded. One
 * DxShadAsm object serves one shader: its blocks append instructions, take temps from a bit mask
 * and map constants to registers on first use. Values such as the world position are computed once
 * and then shared between blocks, so the order of the blocks decides what is reused. Besides the
 * tokens, the caller gets the slot and register pairs to load, and the vertex paths also return
 * flags for the transforms used. A refusal leaves tokens and constants empty.
 */
#include "Engine/Dx8/DxShadAsm.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx8/DxDdi.h"

namespace {

constexpr u32 kVsVersion = 0xFFFE0101u;
constexpr u32 kPsVersion = 0xFFFF0101u;
constexpr u32 kEndToken = 0x0000FFFFu;
constexpr u32 kComment = 0xFFFEu;
constexpr u32 kMacroFirst = 0xF000u, kMacroLast = 0xF003u;
constexpr u32 kTemps = 12;  // r0..r11 in vs_1_1

enum : u32 { OP_MOV = 1, OP_ADD = 2, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7, OP_DP3 = 8, OP_DP4 = 9 };
enum : u32 { OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_DEF = 81 };
enum : u32 { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_RAST = 4, REG_ATTR = 5, REG_TEXOUT = 6 };

constexpr u32 SW_XYZW = 0xE4, SW_X = 0x00, SW_Y = 0x55, SW_Z = 0xAA, SW_W = 0xFF;
constexpr u32 M_X = 1, M_Y = 2, M_Z = 4, M_W = 8, M_XY = 3, M_XYZ = 7, M_ZW = 0xC, M_ALL = 0xF;

// Bit 31 marks a parameter token, the low three type bits go to bit 28 and the other two to bit
// 11. Constant 5 becomes 0xA0000005.
constexpr u32 Reg(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
constexpr u32 RegType(u32 t) { return (t >> 28 & 7) | (t >> 8 & 0x18); }
// A destination has its write mask at bit 16, where a source has its swizzle: r1 is 0x800F0001
// when written whole and 0x80E40001 when read whole.
constexpr u32 D(u32 reg, u32 mask = M_ALL) { return reg | mask << 16; }
constexpr u32 S(u32 reg, u32 swizzle = SW_XYZW) { return reg | swizzle << 16; }
constexpr u32 Neg(u32 src) { return src | 1u << 24; }
constexpr u32 In(u32 i) { return Reg(REG_INPUT, i); }
constexpr u32 kOPos = Reg(REG_RAST, 0), kOFog = Reg(REG_RAST, 1), kA0 = Reg(REG_ADDR, 0);
constexpr u32 kV0 = In(0), kV2 = In(2), kV3 = In(3), kV5 = In(5);

enum : u32 {
    SLOT_WVP = 0, SLOT_WORLD = 4, SLOT_VIEW = 7, SLOT_WORLDVIEW = 10, SLOT_VIEWPROJ = 13, SLOT_AMBIENT = 17,
    SLOT_DIR = 18, SLOT_DIR_DIFFUSE = 26, SLOT_POINT_POS = 34, SLOT_POINT_DIFFUSE = 42, SLOT_TEXTRANS = 50,
    SLOT_FOG = 67, SLOT_HAZE = 68, SLOT_CAMERA = 69, SLOT_ZHOT = 71, SLOT_INDEX_FACTOR = 74,
};
// Slots 50 to 65 hold four rows for each of four stages; slot 66 is already grFogColor.
constexpr u32 kTransformStages = 4;  // stages with texture-transform slots

struct BuiltIn {
    const char* name;
    u32 slot;
};
// Sorted by byte order for the binary search.
constexpr BuiltIn kBuiltIns[] = {
    {"grCamera", 69},          {"grConstColor", 70},     {"grFogColor", 66},       {"grFogParams", 67},
    {"grHalf", 72},            {"grLightAmbient", 17},   {"grLightDir0", 18},      {"grLightDirDiffuse0", 26},
    {"grOne", 73},             {"grTexTrans0T0", 50},    {"grTexTrans0T1", 51},    {"grTexTrans0T2", 52},
    {"grTexTrans0T3", 53},     {"grTexTrans1T0", 54},    {"grTexTrans1T1", 55},    {"grTexTrans1T2", 56},
    {"grTexTrans1T3", 57},     {"grTexTrans2T0", 58},    {"grTexTrans2T1", 59},    {"grTexTrans2T2", 60},
    {"grTexTrans2T3", 61},     {"grTexTrans3T0", 62},    {"grTexTrans3T1", 63},    {"grTexTrans3T2", 64},
    {"grTexTrans3T3", 65},     {"grViewProjT0", 13},     {"grViewProjT1", 14},     {"grViewProjT2", 15},
    {"grViewProjT3", 16},      {"grViewT0", 7},          {"grViewT1", 8},          {"grViewT2", 9},
    {"grWorldT0", 4},          {"grWorldT1", 5},         {"grWorldT2", 6},         {"grWorldViewProjT0", 0},
    {"grWorldViewProjT1", 1},  {"grWorldViewProjT2", 2}, {"grWorldViewProjT3", 3}, {"grWorldViewT0", 10},
    {"grWorldViewT1", 11},     {"grWorldViewT2", 12},    {"grZhot", 71},
};

// The tests run in ascending order, so an upper bound is enough for each group: slot 11 fails the
// first three and is a world-view row. Lights, fog and other slots without a flag give 0.
u32 SlotFlag(u32 slot) {
    if (slot <= 3)
        return DX_CONSTS_WORLDVIEWPROJ;
    if (slot <= 6)
        return DX_CONSTS_WORLD;
    if (slot <= 9)
        return DX_CONSTS_VIEW;
    if (slot <= 12)
        return DX_CONSTS_WORLDVIEW;
    if (slot <= 16)
        return DX_CONSTS_VIEWPROJ;
    return slot == SLOT_CAMERA ? u32(DX_CONSTS_CAMERA) : 0u;
}

// Values computed once per shader, kept in their temps.
enum Cached : u32 { C_DIR, C_POINT, C_EYE_NORMAL, C_EYE_POS, C_EYE_VEC, C_WORLD_NORMAL, C_WORLD_POS, C_COUNT };

struct DxShadAsm {
    // Bit i is set while r(i) is in use.
    u32 temps = 0;
    DxConstList* consts;
    // The register given to each slot, or -1 while it has none; the inverse of regTable.
    i32 slotMap[DX_CONST_SLOTS];
    u32 flags = 0;
    u32 caps;
    std::vector<u32>* tok;
    bool skinned;
    // Temp index of each cached value, or -1 when it has not been computed.
    i32 cached[C_COUNT];
    i32 regTable[DX_CONST_SLOTS];  // register -> slot holding it, -1 free
    // A slot prefers register slot % regModulo, and the search for another one ends at regLimit.
    u32 regLimit = DX_CONST_SLOTS;
    u32 regModulo = DX_CONST_PALETTE;
    const DxShaderKey* key;
    u32 programPresent;
    bool failed = false;  // outside data asked for something impossible

    // Empties both output vectors, so whatever the caller had in them is lost. The key is kept by
    // pointer and must outlive the object.
    DxShadAsm(u32 c, const DxShaderKey& k, u32 present, std::vector<u32>* t, DxConstList* list)
        : consts(list), caps(c), tok(t), key(&k), programPresent(present) {
        for (i32& s : slotMap)
            s = -1;
        for (i32& r : regTable)
            r = -1;
        Forget();
        skinned = (k.fvf & DX_FVF_POSITION_MASK) == DX_FVF_XYZB1;
        tok->clear();
        tok->reserve(512);
        consts->clear();
    }
    // Drops the cached values but not their temps; the one caller after construction has just
    // replaced the temp mask.
    void Forget() {
        for (i32& c : cached)
            c = -1;
    }

    // The opcode token goes in bare, because shader model 1 instructions carry no length.
    // Arguments are evaluated before the call, so a helper used inside the list writes its own
    // instructions ahead of this one.
    void Ins(u32 op, std::initializer_list<u32> params) {
        tok->push_back(op);
        tok->insert(tok->end(), params.begin(), params.end());
    }

    // Hands out the lowest free register: with r0, r1 and r3 taken it gives r2. When all twelve
    // are taken it returns r0 all the same, so that callers need no check of their own, and the
    // failed flag gets the shader dropped later.
    u32 AllocTemp() {
        for (u32 i = 0; i < kTemps; ++i)
            if (!(temps >> i & 1)) {
                temps |= 1u << i;
                return Reg(REG_TEMP, i);
            }
        // Only a material program's own temp mask can leave none.
        failed = true;
        return Reg(REG_TEMP, 0);
    }
    void FreeTemp(u32 reg) {
        const u32 i = reg & 0x7FF;
        if (failed)
            return;  // the shader is dropped anyway
        ASSERT_MSG(temps >> i & 1, "freeing a free temp");
        temps &= ~(1u << i);
    }

    // Register for a slot or material id: its own when free, else the first
    // free one. Every register handed out is marked, generated ones too, so a
    // relocated constant never shares one with a generated slot.
    i32 MapConst(u32 slot) {
        // With a modulus of 8, slot 10 asks for c2; if c2 is taken, the search starts at c0.
        u32 reg = slot % regModulo;
        if (regTable[reg] >= 0) {
            reg = 0;
            while (reg < regLimit && regTable[reg] >= 0)
                ++reg;
            if (reg == regLimit) {
                failed = true;
                return -1;
            }
        }
        regTable[reg] = i32(slot);
        // The pair tells the caller which slot's value belongs in which register.
        consts->push_back({slot, reg});
        return i32(reg);
    }
    // The register of a built-in slot, mapped on first use.
    u32 C(u32 slot) {
        ASSERT(slot < DX_CONST_SLOTS);
        if (slotMap[slot] < 0) {
            slotMap[slot] = MapConst(slot);
            // Register 0 keeps the token well formed; failed is set by now, so the result is
            // thrown away.
            if (slotMap[slot] < 0)
                slotMap[slot] = 0;
        }
        flags |= SlotFlag(slot);
        return Reg(REG_CONST, u32(slotMap[slot]));
    }

    // ---- Cached values ----

    u32 Cache(Cached c) { return Reg(REG_TEMP, u32(cached[c])); }
    bool Has(Cached c) const { return cached[c] >= 0; }
    // The value counts as present from here on, so the caller has to write its instructions before
    // anything else reads it.
    u32 NewCache(Cached c) {
        const u32 r = AllocTemp();
        cached[c] = i32(r & 0x7FF);
        return r;
    }
    // Three registers of the transform: the palette by a0 when skinned.
    u32 WorldRow(u32 k) {
        // Bit 13 makes the register relative to a0.x, so AddressSetup must come earlier in the
        // stream. Palette registers bypass C() and therefore do not appear in the constant list.
        if (skinned)
            return Reg(REG_CONST, DX_CONST_PALETTE + k) | 0x2000;
        return C(SLOT_WORLD + k);
    }
    // Leaves 1 / length in w. For (3, 4, 0) the dot product is 25, w becomes 0.2 and xyz (0.6,
    // 0.8, 0).
    void Normalize(u32 r) {
        Ins(OP_DP3, {D(r, M_W), S(r), S(r)});
        Ins(OP_RSQ, {D(r, M_W), S(r, SW_W)});
        Ins(OP_MUL, {D(r, M_XYZ), S(r), S(r, SW_W)});
    }
    u32 WorldPos() {
        if (!Has(C_WORLD_POS)) {
            const u32 p = NewCache(C_WORLD_POS);
            for (u32 k = 0; k < 3; ++k)
                Ins(OP_DP4, {D(p, 1u << k), S(kV0), S(WorldRow(k))});
            // The w of a position has to be 1 for the translation in the view rows to count;
            // grZhot.z supplies it.
            Ins(OP_MOV, {D(p, M_W), S(C(SLOT_ZHOT), SW_Z)});
        }
        return Cache(C_WORLD_POS);
    }
    u32 WorldNormal() {
        if (!Has(C_WORLD_NORMAL)) {
            const u32 n = NewCache(C_WORLD_NORMAL);
            for (u32 k = 0; k < 3; ++k)
                Ins(OP_DP3, {D(n, 1u << k), S(kV3), S(WorldRow(k))});
            Normalize(n);
        }
        return Cache(C_WORLD_NORMAL);
    }
    u32 EyeNormal() {
        if (!Has(C_EYE_NORMAL)) {
            // Fetched before NewCache, as WorldNormal may itself take a temp and write
            // instructions. A skinned normal goes through world space because its matrix comes
            // from the palette; otherwise one world-view step does.
            const u32 src = skinned ? WorldNormal() : kV3;
            const u32 base = skinned ? SLOT_VIEW : SLOT_WORLDVIEW;
            const u32 n = NewCache(C_EYE_NORMAL);
            Ins(OP_DP3, {D(n, M_X), S(src), S(C(base))});
            Ins(OP_DP3, {D(n, M_Y), S(src), S(C(base + 1))});
            Ins(OP_DP3, {D(n, M_ZW), S(src), S(C(base + 2))});
            Normalize(n);
        }
        return Cache(C_EYE_NORMAL);
    }
    u32 EyePos() {
        if (!Has(C_EYE_POS)) {
            // An existing world position just needs the view rows. In a generated skinned shader
            // there is one, since Position has already run.
            const bool world = Has(C_WORLD_POS);
            const u32 src = world ? Cache(C_WORLD_POS) : kV0;
            const u32 base = world ? SLOT_VIEW : SLOT_WORLDVIEW;
            const u32 p = NewCache(C_EYE_POS);
            Ins(OP_DP4, {D(p, M_X), S(src), S(C(base))});
            Ins(OP_DP4, {D(p, M_Y), S(src), S(C(base + 1))});
            // z and w both receive the eye depth, so w is not 1 here.
            Ins(OP_DP4, {D(p, M_ZW), S(src), S(C(base + 2))});
        }
        return Cache(C_EYE_POS);
    }
    // The unit vector from the vertex towards the eye. In eye space the eye is the origin, so it
    // is the negated position divided by its length.
    u32 EyeVec() {
        if (!Has(C_EYE_VEC)) {
            const u32 p = EyePos();
            const u32 e = NewCache(C_EYE_VEC);
            Ins(OP_DP3, {D(e, M_W), S(p), S(p)});
            Ins(OP_RSQ, {D(e, M_W), S(e, SW_W)});
            Ins(OP_MUL, {D(e, M_XYZ), Neg(S(p)), S(e, SW_W)});
        }
        return Cache(C_EYE_VEC);
    }
    // Eye depth in .z; *temp is the register to free afterwards, or 0.
    u32 EyeDepth(u32* temp) {
        *temp = 0;
        // Leaves *temp at 0, because a cached register must not be freed by the caller.
        if (Has(C_EYE_POS))
            return Cache(C_EYE_POS);
        const u32 t = AllocTemp();
        if (Has(C_WORLD_POS))
            Ins(OP_DP4, {D(t, M_Z), S(Cache(C_WORLD_POS)), S(C(SLOT_VIEW + 2))});
        else
            Ins(OP_DP4, {D(t, M_Z), S(kV0), S(C(SLOT_WORLDVIEW + 2))});
        *temp = t;
        return t;
    }
    // Mirrors the view ray -e about the normal: r = -e - 2(-e.n)n. With e and n both (0, 0, 1) the
    // dot product is -1, doubled to -2, and r is (0, 0, 1), straight back at the eye. Adding b to
    // itself doubles it without needing a constant.
    void Reflection(u32 r) {
        const u32 e = EyeVec();
        const u32 n = EyeNormal();
        const u32 b = AllocTemp();
        Ins(OP_DP3, {D(b), Neg(S(e)), S(n)});
        Ins(OP_ADD, {D(b), S(b), S(b)});
        Ins(OP_MAD, {D(r), S(n), Neg(S(b)), Neg(S(e))});
        FreeTemp(b);
    }

    // ---- Blocks ----

    void AddressSetup() {
        const u32 t = AllocTemp();
        // With the UBYTE4 cap the index is in x; without it, it is read from z, where the lowest
        // byte of a D3DCOLOR arrives.
        const u32 src = (caps & DX_CAPS_UBYTE4) ? S(kV2, SW_X) : S(kV2, SW_Z);
        Ins(OP_MUL, {D(t, M_X), src, S(C(SLOT_INDEX_FACTOR), SW_X)});
        // In vs_1_1 a0 can be written by mov alone, so the product needs a temp first.
        Ins(OP_MOV, {D(kA0, M_X), S(t, SW_X)});
        FreeTemp(t);
    }
    void Position() {
        u32 src = kV0, base = SLOT_WVP;
        if (skinned) {
            src = WorldPos();
            base = SLOT_VIEWPROJ;
        }
        Ins(OP_DP4, {D(kOPos, M_X), S(src), S(C(base))});
        Ins(OP_DP4, {D(kOPos, M_Y), S(src), S(C(base + 1))});
        // Giving w the same value as z makes the depth exactly 1 after the divide, so the geometry
        // lands on the far plane.
        if (key->farPlane) {
            Ins(OP_DP4, {D(kOPos, M_ZW), S(src), S(C(base + 2))});
        } else {
            Ins(OP_DP4, {D(kOPos, M_Z), S(src), S(C(base + 2))});
            Ins(OP_DP4, {D(kOPos, M_W), S(src), S(C(base + 3))});
        }
    }
    // Needs at least one light. The sum is built in the C_DIR temp: the first light creates it
    // with a mul and later ones add to it with mad, which saves clearing it. The light direction
    // is negated, so it points away from the light.
    void DirLights() {
        const u32 n = WorldNormal();
        const u32 t = AllocTemp();
        for (u32 i = 0; i < key->dirLights; ++i) {
            Ins(OP_DP3, {D(t), S(n), Neg(S(C(SLOT_DIR + i)))});
            Ins(OP_MAX, {D(t), S(t), S(C(SLOT_ZHOT), SW_X)});
            if (i == 0)
                Ins(OP_MUL, {D(NewCache(C_DIR)), S(t), S(C(SLOT_DIR_DIFFUSE + i))});
            else
                Ins(OP_MAD, {D(Cache(C_DIR)), S(t), S(C(SLOT_DIR_DIFFUSE + i)), S(Cache(C_DIR))});
        }
        FreeTemp(t);
    }
    // Each light adds max(n.l, 0) x position.w / distance x diffuse, cut to nothing from distance
    // diffuse.w on. With position.w 2 and diffuse.w 8, a distance of 5 scales by 0.4 and a
    // distance of 9 gives 0. The light direction is normalised on the way, and its reciprocal
    // length doubles as the falloff.
    void PointLights() {
        const u32 n = WorldNormal();
        const u32 p = WorldPos();
        const u32 l = AllocTemp(), b = AllocTemp(), k = AllocTemp();
        for (u32 i = 0; i < key->pointLights; ++i) {
            const u32 pos = C(SLOT_POINT_POS + i), diffuse = C(SLOT_POINT_DIFFUSE + i);
            Ins(OP_ADD, {D(b), S(pos), Neg(S(p))});
            Ins(OP_DP3, {D(b, M_W), S(b), S(b)});
            Ins(OP_RSQ, {D(b, M_W), S(b, SW_W)});
            Ins(OP_MUL, {D(b, M_XYZ), S(b), S(b, SW_W)});
            Ins(OP_DP3, {D(l), S(n), S(b)});
            Ins(OP_MAX, {D(l), S(l), S(C(SLOT_ZHOT), SW_X)});
            Ins(OP_MUL, {D(l), S(l), S(b, SW_W)});
            // w held 1 / distance for the falloff; its reciprocal is the distance that the range
            // test compares.
            Ins(OP_RCP, {D(b, M_W), S(b, SW_W)});
            Ins(OP_MUL, {D(l), S(l), S(pos, SW_W)});
            Ins(OP_SLT, {D(k, M_X), S(b, SW_W), S(diffuse, SW_W)});
            Ins(OP_MUL, {D(l), S(l), S(k, SW_X)});
            if (i == 0)
                Ins(OP_MUL, {D(NewCache(C_POINT)), S(l), S(diffuse)});
            else
                Ins(OP_MAD, {D(Cache(C_POINT)), S(l), S(diffuse), S(Cache(C_POINT))});
        }
        FreeTemp(k);
        FreeTemp(b);
        FreeTemp(l);
    }
    // Has to follow DirLights and PointLights, whose sums it reads from the cache.
    void Colour() {
        const bool dir = key->dirLights > 0, point = key->pointLights > 0;
        if (dir || point) {
            if (dir && point)
                Ins(OP_ADD, {D(Cache(C_DIR)), S(Cache(C_DIR)), S(Cache(C_POINT))});
            const u32 sum = dir ? Cache(C_DIR) : Cache(C_POINT);
            Ins(OP_ADD, {D(Reg(REG_ATTR, 0)), S(sum), S(C(SLOT_AMBIENT))});
            if (key->dualLight) {
                if (point)
                    Ins(OP_ADD, {D(Reg(REG_ATTR, 1)), S(Cache(C_POINT)), S(C(SLOT_AMBIENT))});
                else
                    Ins(OP_MOV, {D(Reg(REG_ATTR, 1)), S(C(SLOT_AMBIENT))});
            }
        } else if (key->fvf & DX_FVF_DIFFUSE) {
            Ins(OP_MOV, {D(Reg(REG_ATTR, 0)), S(kV5)});
        }
    }
    // The fog factor into dst.x (a destination register without mask).
    void Fog(u32 dst) {
        // A straight line in eye depth: with fog.z 0.01 and fog.w 1, a depth of 25 gives 0.75.
        // Modes other than 0 and 1 write nothing here.
        if (key->fogMode == 0) {
            u32 temp;
            const u32 z = EyeDepth(&temp);
            Ins(OP_MAD, {D(dst, M_X), Neg(S(z, SW_Z)), S(C(SLOT_FOG), SW_Z), S(C(SLOT_FOG), SW_W)});
            if (temp)
                FreeTemp(temp);
        } else if (key->fogMode == 1) {
            // Asked for before the depth, so that EyeDepth finds the cached world position and
            // uses the view row on it.
            const u32 p = WorldPos();
            const u32 b = AllocTemp();
            u32 temp;
            const u32 z = EyeDepth(&temp);
            Ins(OP_MAD, {D(b, M_X), Neg(S(z, SW_Z)), S(C(SLOT_FOG), SW_Z), S(C(SLOT_FOG), SW_W)});
            Ins(OP_MAD, {D(b, M_Y), Neg(S(p, SW_Z)), S(C(SLOT_HAZE), SW_Z), S(C(SLOT_HAZE), SW_W)});
            // vs_1_1 lets an instruction read one constant register. The next mad already reads
            // the haze constant, so the value from grZhot goes through b.w.
            Ins(OP_MOV, {D(b, M_W), S(C(SLOT_ZHOT), SW_Z)});
            Ins(OP_MAD, {D(b, M_Z), Neg(S(z, SW_Z)), S(C(SLOT_HAZE), SW_Y), S(b, SW_W)});
            // The lower of depth fog and height haze applies, but not below b.z, a floor that
            // sinks with depth. Factors 0.9 and 0.3 with a floor of 0.5 give 0.5.
            Ins(OP_MIN, {D(b, M_X), S(b, SW_X), S(b, SW_Y)});
            Ins(OP_MAX, {D(dst, M_X), S(b, SW_X), S(b, SW_Z)});
            if (temp)
                FreeTemp(temp);
            FreeTemp(b);
        }
    }
    // Writes the coordinates of stages 0 to 6. The low half of a stage's word is a coordinate set,
    // while three special words ask for eye-space values instead. A stage is skipped when the
    // format lacks set k and its word is the plain default k.
    void TexCoords() {
        const u32 sets = key->fvf >> DX_FVF_TEXCOUNT_SHIFT & 0xF;
        ASSERT_MSG(sets < 8, "vertex format with eight or more coordinate sets");
        u32 next = 0;  // first stage not yet written
        for (u32 k = 0; k < 7; ++k) {
            const u32 word = key->texCoords[k];
            const u32 code = word & 0xFFFF0000u;
            if (!(sets > k || word != k || code))
                continue;
            // Register tokens have bit 31 set, so 0 can mean none. Reflection fills a temp used by
            // this stage alone; the eye normal and position are cached for others and must not be
            // freed.
            u32 src, fresh = 0;
            if (word == DX_TEXCOORD_EYE_NORMAL) {
                src = EyeNormal();
            } else if (word == DX_TEXCOORD_EYE_POSITION) {
                src = EyePos();
            } else if (word == DX_TEXCOORD_REFLECTION) {
                fresh = src = AllocTemp();
                Reflection(src);
            } else {
                // Coordinate set 0 is v7, so set 8 in v15 is the last that can be read.
                const u32 input = 7 + (word & 0xFFFF);
                if (input > 15) {
                    failed = true;  // past the input registers
                    return;
                }
                src = In(input);
            }
            const bool camera = word == DX_TEXCOORD_EYE_NORMAL || word == DX_TEXCOORD_EYE_POSITION ||
                                word == DX_TEXCOORD_REFLECTION;
            u32 transform = key->texTransforms[k];
            // Stages past the named ones would read the fog, eye and fixed
            // slots as a matrix: they go untransformed.
            if (transform && k >= kTransformStages) {
                LogOnceA(2, __FILE__, __LINE__, "Texture transform of stage %u is not available to vertex shaders.\n",
                         k);
                transform = 0;
            }
            const bool three = (transform & 0xFF) == 3 || camera;
            u32 h = 0;
            if (transform) {
                const u32 g = AllocTemp();
                h = AllocTemp();
                const u32 rows = SLOT_TEXTRANS + 4 * k;
                if (three) {
                    Ins(OP_MOV, {D(g, M_XYZ), S(src)});
                    Ins(OP_MOV, {D(g, M_W), S(C(SLOT_ZHOT), SW_Z)});
                    Ins(OP_DP4, {D(h, M_X), S(g), S(C(rows))});
                    Ins(OP_DP4, {D(h, M_Y), S(g), S(C(rows + 1))});
                    // The third row goes to z and w, so a projected lookup divides by it.
                    Ins(OP_DP4, {D(h, M_ZW), S(g), S(C(rows + 2))});
                } else {
                    Ins(OP_MOV, {D(g, M_XY), S(src)});
                    Ins(OP_MOV, {D(g, M_ZW), S(C(SLOT_ZHOT), SW_Z)});
                    Ins(OP_DP4, {D(h, M_X), S(g), S(C(rows))});
                    Ins(OP_DP4, {D(h, M_Y), S(g), S(C(rows + 1))});
                }
                FreeTemp(g);
                src = h;
            }
            // Fills skipped stages so that the outputs run without a gap. With one set in the
            // format and stage 2 also using set 0, stage 1 is skipped at its turn and filled here
            // before oT2.
            for (; next < k; ++next)
                Ins(OP_MOV, {D(Reg(REG_TEXOUT, next), M_XY), S(C(SLOT_ZHOT), SW_Z)});
            const bool whole = three && (transform & DX_TEXTRANSFORM_PROJECTED);
            Ins(OP_MOV, {D(Reg(REG_TEXOUT, k), whole ? M_ALL : M_XY), S(src)});
            next = k + 1;
            if (h)
                FreeTemp(h);
            if (fresh)
                FreeTemp(fresh);
        }
    }

    void Finish() {
        tok->push_back(kEndToken);
        // Pairs were added in order of first use; the caller gets them by ascending register.
        std::stable_sort(consts->begin(), consts->end(),
                         [](const DxConstPair& a, const DxConstPair& b) { return a.reg < b.reg; });
    }

    // ---- Material programs ----

    // Copies a program's tokens, relocating its constants; false when the
    // program is malformed (`why` names the fault).
    bool Relocate(const DxShaderProgramData& p, bool pixel, const char** why) {
        if (p.size % 4 || p.size < 4 || (p.size && !p.bytes)) {
            *why = "bad size";
            return false;
        }
        const u32 n = p.size / 4;
        std::vector<u32> in(n);
        std::memcpy(in.data(), p.bytes, size_t(n) * 4);
        if (in[0] != (pixel ? kPsVersion : kVsVersion)) {
            *why = "wrong version token";
            return false;
        }
        tok->push_back(in[0]);
        // Written ahead of the program's own code, so the borrowed temp is free again when that
        // code starts.
        if (!pixel && skinned)
            AddressSetup();
        // Register per program constant, so each name is looked up once.
        std::vector<i32> nameReg(p.nameCount, -1);
        auto constant = [&](u32 t) -> bool {
            // The low 13 bits are an index into the program's names; swizzle, mask, sign and
            // relative bit are kept. 0xA0E40002 becomes 0xA0E40045 when name 2 is given c69.
            const u32 index = t & 0x1FFF;
            if (index >= p.nameCount || !p.names || !p.names[index])
                return false;
            if (nameReg[index] < 0) {
                const u32 slot = DxShadAsmConstId(p.names[index]);
                i32 reg;
                // A built-in that a macro has already mapped keeps its register. The bound check
                // also guards slotMap, which has no entries for larger ids.
                if (slot < DX_CONST_SLOTS && slotMap[slot] >= 0) {
                    reg = slotMap[slot];
                } else {
                    reg = MapConst(slot);
                    if (reg < 0)
                        return false;
                    if (slot < DX_CONST_SLOTS)
                        slotMap[slot] = reg;
                }
                if (slot < DX_CONST_SLOTS)
                    flags |= SlotFlag(slot);
                nameReg[index] = reg;
            }
            tok->push_back((t & ~0x1FFFu) | u32(nameReg[index]));
            return true;
        };
        u32 i = 1;
        for (; i < n; ++i) {
            const u32 t = in[i];
            if (t == kEndToken)
                break;
            // Parameters are handled one token at a time, so the walk needs no operand count per
            // opcode.
            if (t & 0x80000000u) {
                if (RegType(t) == REG_CONST) {
                    if (!constant(t)) {
                        *why = "constant index past its names";
                        return false;
                    }
                } else {
                    tok->push_back(t);
                }
                continue;
            }
            const u32 op = t & 0xFFFF;
            if (op == kComment) {
                // The length is in bits 16 to 30. The words are copied unread, since comment data
                // could look like registers or macros.
                const u32 len = t >> 16 & 0x7FFF;
                if (u64(i) + 1 + len > n) {
                    *why = "tokens past the size";
                    return false;
                }
                tok->insert(tok->end(), in.begin() + i, in.begin() + i + 1 + len);
                i += len;
                continue;
            }
            // Handled apart because a negative float has bit 31 set and would pass for a register.
            if (op == OP_DEF) {  // register and four raw values
                if (u64(i) + 5 >= n || !(in[i + 1] & 0x80000000u)) {
                    *why = "tokens past the size";
                    return false;
                }
                tok->push_back(t);
                if (RegType(in[i + 1]) == REG_CONST ? !constant(in[i + 1]) : (tok->push_back(in[i + 1]), false)) {
                    *why = "constant index past its names";
                    return false;
                }
                tok->insert(tok->end(), in.begin() + i + 2, in.begin() + i + 6);
                i += 5;
                continue;
            }
            if (op >= kMacroFirst && op < kComment) {
                if (pixel || op > kMacroLast || t != op) {
                    *why = "unknown macro";
                    return false;
                }
                // The first word is a mask of temps in use; every macro but 0xF001 adds a
                // destination register.
                const u32 words = op == 0xF001 ? 1 : 2;
                if (u64(i) + words >= n) {
                    *why = "tokens past the size";
                    return false;
                }
                // The expansion may use just the temps missing from this mask: 0x3 makes r2 the
                // first one. Values cached by an earlier macro are forgotten, as the program may
                // have overwritten them since.
                temps = in[i + 1];
                Forget();
                if (op != 0xF001 && !(in[i + 2] & 0x80000000u)) {
                    *why = "macro without a register";
                    return false;
                }
                const u32 r = op != 0xF001 ? in[i + 2] & 0xF0001FFFu : 0;  // the register alone
                if (op == 0xF000) {
                    if (key->fogMode == 2)
                        Ins(OP_MOV, {D(r, M_X), S(C(SLOT_ZHOT), SW_Z)});
                    else
                        Fog(r);
                } else if (op == 0xF001) {
                    if (programPresent)
                        TexCoords();
                } else if (op == 0xF002) {
                    Ins(OP_MOV, {D(r, in[i + 2] >> 16 & 0xF), S(WorldPos())});
                } else {
                    Ins(OP_MOV, {D(r, in[i + 2] >> 16 & 0xF), S(WorldNormal())});
                }
                if (failed) {
                    *why = "no free register";
                    return false;
                }
                i += words;
                continue;
            }
            tok->push_back(t);
        }
        if (failed) {
            *why = "no free register";
            return false;
        }
        // Adds the end token itself, so a program whose tokens simply run out is closed as well.
        Finish();
        return true;
    }
};

void LogRefused(const char* kind, const char* why) {
    LogPrintfA(2, "Material %s program refused: %s.\n", kind, why);
}

}  // namespace

// A name starting with gr is searched in the table first. Names not found there, with or without
// that prefix, are resolved by the engine and shifted by DX_CONST_MATERIAL. The name must not be
// null; Relocate checks that beforehand.
u32 DxShadAsmConstId(const char* name) {
    if (name[0] == 'g' && name[1] == 'r') {
        const BuiltIn* end = kBuiltIns + sizeof(kBuiltIns) / sizeof(kBuiltIns[0]);
        const BuiltIn* it = std::lower_bound(kBuiltIns, end, name, [](const BuiltIn& b, const char* n) {
            return std::strcmp(b.name, n) < 0;
        });
        if (it != end && std::strcmp(it->name, name) == 0)
            return it->slot;
    }
    auto reg = GrDdiCallback<GrCbMatConstRegister>(&DxState8().callbacks, GR_CB_MAT_CONST_REGISTER);
    return reg(name, 1) + DX_CONST_MATERIAL;
}

u32 DxShadAsmGenerateFixed(u32 caps, const DxShaderKey& key, u32 programPresent, std::vector<u32>* tokens,
                           DxConstList* consts) {
    DxShadAsm a(caps, key, programPresent, tokens, consts);
    a.tok->push_back(kVsVersion);
    if (a.skinned)
        a.AddressSetup();
    // Position comes first so that a skinned shader has its world position cached for the lights,
    // fog and coordinates.
    a.Position();
    if (key.dirLights)
        a.DirLights();
    if (key.pointLights)
        a.PointLights();
    a.Colour();
    a.Fog(kOFog);
    if (programPresent)
        a.TexCoords();
    if (a.failed) {
        // Only a coordinate word naming an input past the last one gets here.
        LogPrintfA(2, "Vertex shader refused: texture coordinates from an input past v15.\n");
        tokens->clear();
        consts->clear();
        return DX_CONSTS_FAILED;
    }
    a.Finish();
    return a.flags;
}

bool DxShadAsmRelocateProgram(u32 caps, const DxShaderKey& key, u32 programPresent, const DxShaderProgramData& program,
                              std::vector<u32>* tokens, DxConstList* consts, u32* flags) {
    DxShadAsm a(caps, key, programPresent, tokens, consts);
    const char* why = "";
    if (!a.Relocate(program, false, &why)) {
        LogRefused("vertex", why);
        tokens->clear();
        consts->clear();
        return false;
    }
    *flags = a.flags;
    return true;
}

bool DxShadAsmAssemblePixelShader(const DxShaderProgramData& program, std::vector<u32>* tokens, DxConstList* consts) {
    static const DxShaderKey kNoKey{0, DX_FVF_XYZ, 2, 0, 0, 0, {}, {}, -1};
    DxShadAsm a(0, kNoKey, 0, tokens, consts);
    // ps_1_1 has the constants c0 to c7.
    a.regModulo = a.regLimit = 8;
    const char* why = "";
    if (!a.Relocate(program, true, &why)) {
        LogRefused("pixel", why);
        tokens->clear();
        consts->clear();
        return false;
    }
    return true;
}

// Key value -1 selects the generated shader; other values name a material program fetched from the
// engine. False means that both vectors are empty.
bool DxShadAsmGenerate(u32 caps, const DxShaderKey& key, u32 programPresent, std::vector<u32>* tokens,
                       DxConstList* consts, u32* flags) {
    if (key.vertexShader == -1) {
        *flags = DxShadAsmGenerateFixed(caps, key, programPresent, tokens, consts);
        return *flags != DX_CONSTS_FAILED;
    }
    // Zeroed, so if the engine fills in nothing the size stays 0 and Relocate refuses the program.
    DxShaderProgramData p{};
    auto get = GrDdiCallback<GrCbMatGetShaderProgram>(&DxState8().callbacks, GR_CB_MAT_GET_VERTEX_PROGRAM);
    get(u32(key.vertexShader), &p.size, &p.bytes, &p.nameCount, &p.names);
    return DxShadAsmRelocateProgram(caps, key, programPresent, p, tokens, consts, flags);
}
