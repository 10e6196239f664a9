/*
 * Writes a vs_1_1 vertex shader as raw Direct3D 9 tokens from a lighting word, a format code and a
 * list of texture-coordinate words, together with the map of constants it reads. A Gen holds the
 * state of one run: its sections emit instructions in order, and shared values such as the world
 * position are emitted on first need and kept in a temporary for later sections. Built-in
 * constants get registers when first asked for. Literals carry placeholder numbers until
 * Literals() runs at the end, because only then is the number of built-in registers known.
 */
#include "Engine/Dx9/Dx9ShaderGen.h"

#include "Engine/Dx9/Dx9ShaderGenInternal.h"

#include <cstring>
#include <initializer_list>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"

namespace {

constexpr u32 kVersion = 0xFFFE0101u;
constexpr u32 kEndToken = 0x0000FFFFu;

// Opcodes, register types and usages have the values of the Direct3D 9 shader token format and go
// into the stream unchanged.
enum : u32 {
    OP_MOV = 1, OP_ADD = 2, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7, OP_DP3 = 8, OP_DP4 = 9,
    OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_M4X4 = 20, OP_M4X3 = 21, OP_M3X3 = 23, OP_DCL = 31, OP_DEF = 81,
};

enum : u32 { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_RAST = 4, REG_ATTR = 5, REG_TEXOUT = 6 };

enum : u32 {
    USAGE_POSITION = 0, USAGE_BLENDINDICES = 2, USAGE_NORMAL = 3, USAGE_TEXCOORD = 5, USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7, USAGE_COLOR = 10,
};

// Swizzles (two bits per component, x first) and write masks.
constexpr u32 SW_XYZW = 0xE4, SW_X = 0x00, SW_Y = 0x55, SW_Z = 0xAA, SW_W = 0xFF, SW_WYZX = 0x27;
constexpr u32 M_X = 1, M_Y = 2, M_Z = 4, M_W = 8, M_XY = 3, M_XYZ = 7, M_ZW = 0xC, M_ALL = 0xF;

constexpr u32 kRelative = 0x2000;
// Literals() recognises a placeholder by a number of at least this, so real registers must stay
// below it.
constexpr u32 kLiteralBase = 512;  // placeholder registers of pooled literals
constexpr u32 kMaxConstRegs = 512;
// First register of the bone palette, which leaves c0 to c52 for everything else in a skinned
// shader.
constexpr u32 kBoneReg = 53;
// A slot number, not a register, although it equals kBoneReg.
constexpr u32 kSlotBones = 53;
constexpr u32 kBuiltinSlots = 54;

enum : u32 {
    SLOT_VIEW = 1, SLOT_VIEWPROJ = 2, SLOT_WORLD = 3, SLOT_WORLDVIEW = 4, SLOT_WORLDVIEWPROJ = 5, SLOT_AMBIENT = 6,
    SLOT_DIR_DIFFUSE = 7, SLOT_DIR_DIR = 15, SLOT_PT_DIFFUSE = 23, SLOT_PT_POS = 31, SLOT_TEXTRANS = 39,
    SLOT_CAMERA = 47, SLOT_HAZE_HEIGHT = 51, SLOT_HAZE_PARAMS = 52,
};

// Bits of the key's format code and lighting word.
constexpr u32 FMT_NORMAL = 0x10, FMT_DIFFUSE = 0x40, FMT_PACKED = 0x40000;
constexpr u32 LW_PRIMARY = 0x100, LW_SECONDARY = 0x200, LW_NDOTV = 0x400, LW_WRAP = 0x800, LW_HALVE = 0x1000;
constexpr u32 TG_FOUR = 0x100, TG_THREE = 0x200, TG_SPHERE = 0x400, TG_REFLECT = 0x2000, TG_TRANSFORM2 = 0x8000,
              TG_TRANSFORM3 = 0x10000, TG_COLOUR = 0x20000, TG_WYZX = 0x40000;
constexpr u32 kAllOnes = 0xFFFFFFFFu;

// Parameter tokens: a register (type and number) without mask or swizzle.
constexpr u32 Reg(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
constexpr u32 Temp(u32 i) { return Reg(REG_TEMP, i); }
constexpr u32 In(u32 i) { return Reg(REG_INPUT, i); }
constexpr u32 OD(u32 k) { return Reg(REG_ATTR, k); }
constexpr u32 OT(u32 n) { return Reg(REG_TEXOUT, n); }
constexpr u32 kOPos = Reg(REG_RAST, 0);
constexpr u32 kOFog = Reg(REG_RAST, 1);
constexpr u32 kA0 = Reg(REG_ADDR, 0);

// Destination with a write mask; source with a swizzle; negated source.
constexpr u32 D(u32 reg, u32 mask = M_ALL) { return reg | mask << 16; }
constexpr u32 S(u32 reg, u32 swizzle = SW_XYZW) { return reg | swizzle << 16; }
// Toggles the sign, so negating a negated source gives the plain one again.
constexpr u32 Neg(u32 src) { return src ^ 1u << 24; }
// Replaces the swizzle instead of combining it with the one already there; the sign is kept.
constexpr u32 Sw(u32 src, u32 swizzle) { return (src & ~0x00FF0000u) | swizzle << 16; }
constexpr u32 Row(u32 reg, u32 k) { return reg + k; }  // register k of a matrix
// The type is split: its low three bits sit at 28-30 and the next two at 11-12.
constexpr u32 RegType(u32 t) { return (t >> 28 & 7) | (t >> 8 & 0x18); }
constexpr u32 RegIndex(u32 t) { return t & 0x7FF; }

// Values computed once per shader and kept in their registers to the end.
enum Cached : u32 {
    C_TANGENT, C_BINORMAL, C_NORMAL, C_WORLD_POS, C_VIEW_POS, C_WORLD_NORMAL, C_VIEW_NORMAL,
    C_VIEWVEC_WORLD, C_VIEWVEC_VIEW, C_VIEWVEC_TANGENT, C_HALF_WORLD, C_HALF_VIEW, C_HALF_TANGENT,
    C_LIGHT_OBJECT, C_LIGHT_TANGENT, C_LIGHT_WORLD, C_TANGENT_NORMAL, C_NDOTV, C_CLIP, C_ACC_PRIMARY,
    C_ACC_SECONDARY, C_COUNT,
};

// One instance serves one shader. Helpers that return a value may first emit the instructions that
// compute it. They can still be called inside an argument list of Ins, since the arguments are
// evaluated before Ins writes its opcode.
struct Gen {
    std::vector<u32>* tok;
    std::vector<u32>* map;
    u32 lw, fmt, bones;
    bool skinned;
    // Register of each built-in slot, -1 until the slot is first used.
    int slotReg[kBuiltinSlots];
    Dx9ShaderLiterals literals;
    // Next free constant register; after Literals() it is the total, bone palette excluded.
    u32 constRegs = 0;
    bool builtinsPastBones = false;
    Dx9ShaderTemps temps;
    u32 defined[32] = {};  // components written per temporary since it was taken
    // Number of the temporary holding each shared value, -1 while it has not been computed.
    int cached[C_COUNT];

    // ---- Token writing ----

    void Ins(u32 op, std::initializer_list<u32> params) {
        // The parameter count goes into bits 24-27, and Literals() relies on it to step from one
        // instruction to the next.
        tok->push_back(op | u32(params.size()) << 24);
        for (u32 p : params)
            tok->push_back(p);
        // The first parameter of a dcl is a usage token that would read as a temporary: texture
        // coordinate 1 is 0x80010005, which would mark r5.x as written.
        if (op != OP_DCL && params.size()) {
            u32 d = *params.begin();
            if (RegType(d) == REG_TEMP)
                defined[RegIndex(d)] |= d >> 16 & 0xF;
        }
    }
    void Dcl(u32 usage, u32 index, u32 reg) { Ins(OP_DCL, {0x80000000u | usage | index << 16, D(In(reg))}); }

    // ---- Registers ----

    u32 NewTemp() {
        u32 i = temps.Take();
        // Marks left by the previous holder would make Complete() skip components this one has not
        // written.
        defined[i] = 0;
        return Temp(i);
    }
    void FreeTemp(u32 reg) {
        ASSERT(RegType(reg) == REG_TEMP);
        // Must not be given a register stored in `cached`: later sections would still read it
        // after another value had taken its place.
        temps.Free(RegIndex(reg));
    }
    // Register of built-in slot `slot` spanning `count` registers.
    u32 Const(u32 slot, u32 count) {
        ASSERT(slot < kBuiltinSlots);
        // Registers are handed out in order of first use, and `count` matters only then. If the
        // first request is slot 5 with four registers, it gets c0-c3 and the map gets the pair 5,
        // 0x00040000; a three-register slot asked for next starts at c4.
        if (slotReg[slot] < 0) {
            u32 reg;
            if (slot == kSlotBones) {
                reg = kBoneReg;
            } else {
                reg = constRegs;
                constRegs += count;
                // Past c52 the code is still written, and refused at the end.
                if (constRegs > kBoneReg)
                    builtinsPastBones = true;
            }
            slotReg[slot] = int(reg);
            map->push_back(slot);
            map->push_back(reg | count << 16);
        }
        return Reg(REG_CONST, u32(slotReg[slot]));
    }
    // The relative flag makes a0.x select the bone. Row() adds to the register number and leaves
    // the flag set, so the following rows are addressed the same way.
    u32 Bones() { return Const(kSlotBones, 3 * bones) | kRelative; }
    // Source token of a pooled literal (placeholder until the end).
    u32 Lit(float value) {
        // To negate a literal, pass the negative value: Literals() rewrites the whole token, and a
        // sign set on it would be lost.
        return S(Reg(REG_CONST, kLiteralBase + literals.Index(value)));
    }
    // Gives the components in `mask` a value (0) where a temporary holds none,
    // so no later read takes an unwritten component.
    void Complete(u32 value, u32 mask) {
        // Inputs and constants have no unwritten components to track, so they are left alone.
        if (RegType(value) != REG_TEMP)
            return;
        // A vector with only x, y and z written that is read as four components gets one mov to
        // its w. The mask protects the other components, and the new mark prevents a second mov
        // for the same register.
        u32 missing = mask & ~defined[RegIndex(value)];
        if (missing)
            Ins(OP_MOV, {D(value & 0x800007FFu, missing), Lit(0.0f)});
    }

    // ---- Shared values ----

    u32 Tangent() { return cached[C_TANGENT] >= 0 ? S(Temp(u32(cached[C_TANGENT]))) : S(In(3)); }
    // Like the tangent and the normal, this comes from the unpacked temporary if UnpackFrame ran
    // and straight from the vertex input otherwise.
    u32 Binormal() { return cached[C_BINORMAL] >= 0 ? S(Temp(u32(cached[C_BINORMAL]))) : S(In(4)); }
    u32 Normal() { return cached[C_NORMAL] >= 0 ? S(Temp(u32(cached[C_NORMAL]))) : S(In(2)); }
    bool Has(Cached c) const { return cached[c] >= 0; }
    u32 Get(Cached c) const { return S(Temp(u32(cached[c]))); }
    // Hands the temporary over to the cache; from here on it must not be freed.
    u32 Keep(Cached c, u32 reg) {
        cached[c] = int(RegIndex(reg));
        return S(reg);
    }

    // Works in place and uses w as scratch, leaving the reciprocal length there. For (3, 4, 0), w
    // becomes 25, then 0.2, and xyz becomes (0.6, 0.8, 0).
    void Normalise(u32 x) {
        Ins(OP_DP3, {D(x, M_W), S(x), S(x)});
        Ins(OP_RSQ, {D(x, M_W), S(x, SW_W)});
        Ins(OP_MUL, {D(x, M_XYZ), S(x), S(x, SW_W)});
    }
    u32 WorldMatrix() { return skinned ? Bones() : Const(SLOT_WORLD, 3); }
    // Scales the matrix rows by a.x, a.y and a.z and adds them up, which multiplies by the
    // transpose. That undoes a rotation; a uniform scale stays in the result and is taken out by
    // the callers that normalise.
    void WorldToObject(u32 b, u32 a) {
        u32 m = WorldMatrix();
        Ins(OP_MUL, {D(b), Sw(a, SW_X), S(m)});
        Ins(OP_MAD, {D(b), Sw(a, SW_Y), S(Row(m, 1)), S(b)});
        Ins(OP_MAD, {D(b), Sw(a, SW_Z), S(Row(m, 2)), S(b)});
    }
    // (T, B, N) . x into r.xyz, each term optionally negated.
    void ToTangent(u32 r, u32 x, bool negate) {
        u32 v = negate ? Neg(x) : x;
        Ins(OP_DP3, {D(r, M_X), Tangent(), v});
        Ins(OP_DP3, {D(r, M_Y), Binormal(), v});
        Ins(OP_DP3, {D(r, M_Z), Normal(), v});
    }

    u32 WorldPos() {
        if (Has(C_WORLD_POS))
            return Get(C_WORLD_POS);
        u32 w = NewTemp();
        Ins(OP_M4X3, {D(w, M_XYZ), S(In(0)), S(WorldMatrix())});
        // With w at 1, later matrix products that use all four components apply the translation.
        Ins(OP_MOV, {D(w, M_W), Lit(1.0f)});
        return Keep(C_WORLD_POS, w);
    }
    u32 ViewPos() {
        if (Has(C_VIEW_POS))
            return Get(C_VIEW_POS);
        // A skinned vertex reaches world space through its bone, so the combined world-view matrix
        // does not apply and the plain view matrix takes over from there.
        u32 src = skinned ? WorldPos() : S(In(0));
        u32 v = NewTemp();
        Ins(OP_M4X3, {D(v, M_XYZ), src, S(Const(skinned ? SLOT_VIEW : SLOT_WORLDVIEW, 3))});
        Ins(OP_MOV, {D(v, M_W), Lit(1.0f)});
        return Keep(C_VIEW_POS, v);
    }
    u32 WorldNormal() {
        if (Has(C_WORLD_NORMAL))
            return Get(C_WORLD_NORMAL);
        u32 n = Normal();
        u32 d = NewTemp();
        Ins(OP_M3X3, {D(d, M_XYZ), n, S(WorldMatrix())});
        Normalise(d);
        return Keep(C_WORLD_NORMAL, d);
    }
    u32 ViewNormal() {
        if (Has(C_VIEW_NORMAL))
            return Get(C_VIEW_NORMAL);
        // Same choice as in ViewPos: from world space for a skinned vertex, from object space
        // otherwise.
        u32 src = skinned ? WorldNormal() : Normal();
        u32 n = NewTemp();
        Ins(OP_M3X3, {D(n, M_XYZ), src, S(Const(skinned ? SLOT_VIEW : SLOT_WORLDVIEW, 3))});
        Normalise(n);
        return Keep(C_VIEW_NORMAL, n);
    }
    u32 ViewVecWorld() {
        if (Has(C_VIEWVEC_WORLD))
            return Get(C_VIEWVEC_WORLD);
        u32 w = WorldPos();
        u32 v = NewTemp();
        Ins(OP_ADD, {D(v, M_XYZ), S(Const(SLOT_CAMERA, 1)), Neg(w)});
        Normalise(v);
        return Keep(C_VIEWVEC_WORLD, v);
    }
    u32 ViewVecView() {
        if (Has(C_VIEWVEC_VIEW))
            return Get(C_VIEWVEC_VIEW);
        u32 p = ViewPos();
        u32 v = NewTemp();
        Ins(OP_MOV, {D(v, M_XYZ), Neg(p)});
        Normalise(v);
        return Keep(C_VIEWVEC_VIEW, v);
    }
    // A world vector in tangent space, normalised.
    u32 TangentOf(u32 world, bool negate) {
        // The object-space vector is only a step on the way, so its register is freed here instead
        // of being cached.
        u32 b = NewTemp();
        WorldToObject(b, world);
        u32 r = NewTemp();
        ToTangent(r, S(b), negate);
        FreeTemp(b);
        Normalise(r);
        return r;
    }
    u32 ViewVecTangent() {
        if (Has(C_VIEWVEC_TANGENT))
            return Get(C_VIEWVEC_TANGENT);
        return Keep(C_VIEWVEC_TANGENT, TangentOf(ViewVecWorld(), true));
    }
    u32 HalfWorld() {
        if (Has(C_HALF_WORLD))
            return Get(C_HALF_WORLD);
        u32 v = ViewVecWorld();
        u32 h = NewTemp();
        // The light constant points along the light's travel, so subtracting it adds the direction
        // towards the light to the view vector.
        Ins(OP_ADD, {D(h, M_XYZ), v, Neg(S(Const(SLOT_DIR_DIR, 1)))});
        Normalise(h);
        return Keep(C_HALF_WORLD, h);
    }
    u32 HalfView() {
        if (Has(C_HALF_VIEW))
            return Get(C_HALF_VIEW);
        u32 hw = HalfWorld();
        u32 h = NewTemp();
        // Not normalised again: the input has unit length, and the view matrix is taken to be a
        // rotation. The w component stays unwritten, so a four-component reader has to call
        // Complete() first.
        Ins(OP_M3X3, {D(h, M_XYZ), hw, S(Const(SLOT_VIEW, 3))});
        return Keep(C_HALF_VIEW, h);
    }
    u32 HalfTangent() {
        if (Has(C_HALF_TANGENT))
            return Get(C_HALF_TANGENT);
        return Keep(C_HALF_TANGENT, TangentOf(HalfWorld(), false));
    }
    u32 LightWorld() {
        if (Has(C_LIGHT_WORLD))
            return Get(C_LIGHT_WORLD);
        u32 l = NewTemp();
        // Only the first directional light is used here; the half vectors are built on the same
        // one.
        Ins(OP_MOV, {D(l), S(Const(SLOT_DIR_DIR, 1))});
        Ins(OP_MOV, {D(l), Neg(S(l))});
        return Keep(C_LIGHT_WORLD, l);
    }
    // Taken from the world light vector's register: one instruction reads
    // one constant register, and the world matrix is one already.
    u32 LightObject() {
        if (Has(C_LIGHT_OBJECT))
            return Get(C_LIGHT_OBJECT);
        u32 l = LightWorld();
        u32 b = NewTemp();
        WorldToObject(b, l);
        return Keep(C_LIGHT_OBJECT, b);
    }
    u32 LightTangent() {
        if (Has(C_LIGHT_TANGENT))
            return Get(C_LIGHT_TANGENT);
        u32 o = LightObject();
        u32 r = NewTemp();
        ToTangent(r, o, false);
        Normalise(r);
        return Keep(C_LIGHT_TANGENT, r);
    }
    u32 TangentNormal() {
        if (Has(C_TANGENT_NORMAL))
            return Get(C_TANGENT_NORMAL);
        // Gives (0, 0, 1, 1), the surface normal in its own tangent space.
        u32 t = NewTemp();
        Ins(OP_MOV, {D(t, M_XY), Lit(0.0f)});
        Ins(OP_MOV, {D(t, M_ZW), Lit(1.0f)});
        return Keep(C_TANGENT_NORMAL, t);
    }
    u32 NdotV() {
        if (Has(C_NDOTV))
            return Get(C_NDOTV);
        u32 v = ViewVecWorld();
        u32 n = WorldNormal();
        u32 f = NewTemp();
        // Only x is written, so readers must select it with a swizzle.
        Ins(OP_DP3, {D(f, M_X), v, n});
        return Keep(C_NDOTV, f);
    }

    // ---- Program sections ----

    void Declarations() {
        // Each kind of input has a fixed register that the rest of Gen uses directly: position v0,
        // bone indices v1, normal v2, tangent v3, binormal v4, colour v5, texture coordinates from
        // v7. Absent inputs leave gaps. Format 0x250, for instance, declares v0, v2, v5, v7 and
        // v8.
        Dcl(USAGE_POSITION, 0, 0);
        if (skinned)
            Dcl(USAGE_BLENDINDICES, 0, 1);
        // The masks here and in the next two tests include FMT_PACKED, because UnpackFrame reads
        // all three vectors.
        if (fmt & 0x40010)
            Dcl(USAGE_NORMAL, 0, 2);
        if (fmt & 0x50000)
            Dcl(USAGE_TANGENT, 0, 3);
        if (fmt & 0x60000)
            Dcl(USAGE_BINORMAL, 0, 4);
        if (fmt & FMT_DIFFUSE)
            Dcl(USAGE_COLOR, 0, 5);
        for (u32 k = 0; k < (fmt >> 8 & 15); ++k)
            Dcl(USAGE_TEXCOORD, k, 7 + k);
    }

    void BoneAddress() {
        // Has to come before the first use of the bone palette. An input of 2/255 becomes about
        // 6.02, and vs_1_1 rounds down when moving to a0, so the offset is 6, the start of the
        // third bone at three registers each.
        u32 t = NewTemp();
        Ins(OP_MUL, {D(t, M_X), S(In(1), SW_Z), Lit(768.0f)});
        Ins(OP_MOV, {D(kA0, M_X), S(t, SW_X)});
        FreeTemp(t);
    }

    void UnpackFrame() {
        u32 t = NewTemp(), b = NewTemp(), n = NewTemp();
        // Maps 0..1 to -1..1. An instruction can read one constant register, so both literals must
        // land in the same group of four. They do because at most the bone scale has entered the
        // pool before them; a literal added earlier in the program could separate them.
        Ins(OP_MAD, {D(t, M_XYZ), S(In(3)), Lit(2.0f), Lit(-1.0f)});
        Ins(OP_MAD, {D(b, M_XYZ), S(In(4)), Lit(2.0f), Lit(-1.0f)});
        Ins(OP_MAD, {D(n, M_XYZ), S(In(2)), Lit(2.0f), Lit(-1.0f)});
        // Stored in the cache, so the three registers stay taken to the end of the shader.
        cached[C_TANGENT] = int(RegIndex(t));
        cached[C_BINORMAL] = int(RegIndex(b));
        cached[C_NORMAL] = int(RegIndex(n));
    }

    void Position(bool clipInTemp) {
        // Output registers cannot be read back, so a later reader of the clip position needs it in
        // a temporary first.
        u32 p = clipInTemp ? NewTemp() : kOPos;
        if (skinned) {
            u32 w = WorldPos();
            Ins(OP_M4X4, {D(p), w, S(Const(SLOT_VIEWPROJ, 4))});
        } else {
            Ins(OP_M4X4, {D(p), S(In(0)), S(Const(SLOT_WORLDVIEWPROJ, 4))});
        }
        if (clipInTemp) {
            Ins(OP_MOV, {D(kOPos), S(p)});
            cached[C_CLIP] = int(RegIndex(p));
        }
    }

    // N.L of one light in t.mask, wrapped and clamped (or scaled by N.V).
    void Shape(u32 t, u32 mask, u32 swizzle) {
        // Half of N.L plus a half, squared: -1 gives 0, 0 gives 0.25 and 1 gives 1.
        if (lw & LW_WRAP) {
            Ins(OP_MAD, {D(t, mask), S(t, swizzle), Lit(0.5f), Lit(0.5f)});
            Ins(OP_MUL, {D(t, mask), S(t, swizzle), S(t, swizzle)});
        }
        // The N.V factor takes the place of the clamp, so results below zero are possible on this
        // path.
        if (lw & LW_NDOTV)
            Ins(OP_MUL, {D(t, mask), S(t, swizzle), Sw(NdotV(), SW_X)});
        else
            Ins(OP_MAX, {D(t, mask), S(t, swizzle), Lit(0.0f)});
    }

    void Lighting() {
        bool primary = lw & LW_PRIMARY, secondary = lw & LW_SECONDARY, halve = lw & LW_HALVE;
        if (!primary && !secondary)
            return;
        // A vertex colour replaces the computed lighting entirely.
        if (fmt & FMT_DIFFUSE) {
            if (primary)
                Ins(OP_MOV, {D(OD(0)), S(In(5))});
            if (secondary)
                Ins(OP_MOV, {D(OD(1)), S(In(5))});
            return;
        }
        // Without a normal nothing can be lit, so the outputs are constant white.
        if (!(fmt & (FMT_NORMAL | FMT_PACKED))) {
            if (primary)
                Ins(OP_MOV, {D(OD(0)), Lit(1.0f)});
            if (secondary)
                Ins(OP_MOV, {D(OD(1)), Lit(1.0f)});
            return;
        }
        // N.V is only read by the lit path below, which has a normal.
        if (lw & LW_NDOTV)
            NdotV();
        u32 a = 0, s = 0;
        if (primary) {
            a = NewTemp();
            cached[C_ACC_PRIMARY] = int(RegIndex(a));
            // Ambient light is added once: to the secondary sum when there is one, and then the
            // primary starts at zero.
            Ins(OP_MOV, {D(a), secondary ? Lit(0.0f) : S(Const(SLOT_AMBIENT, 1))});
        }
        if (secondary) {
            s = NewTemp();
            cached[C_ACC_SECONDARY] = int(RegIndex(s));
            Ins(OP_MOV, {D(s), S(Const(SLOT_AMBIENT, 1))});
        }
        u32 dirs = lw & 7, points = lw >> 3 & 7;
        // The first directional light belongs to the primary colour and is left out when only the
        // secondary is wanted.
        for (u32 i = primary ? 0 : 1; i < dirs; ++i) {
            u32 n = WorldNormal();
            u32 t = NewTemp();
            Ins(OP_DP3, {D(t, M_X), n, Neg(S(Const(SLOT_DIR_DIR + i, 1)))});
            Shape(t, M_X, SW_X);
            // With lighting word 0x30B (three directional lights, one point light, both outputs)
            // light 0 goes to the primary sum, and lights 1 and 2 and the point light go to the
            // secondary.
            u32 acc = secondary && i > 0 ? s : a;
            Ins(OP_MAD, {D(acc), S(t, SW_X), S(Const(SLOT_DIR_DIFFUSE + i, 1)), S(acc)});
            FreeTemp(t);
        }
        for (u32 i = 0; i < points; ++i) {
            u32 acc = secondary ? s : a;
            u32 w = WorldPos();
            u32 n = WorldNormal();
            u32 l = NewTemp();
            // The w written here has no meaning and is replaced by the squared distance on the
            // next instruction.
            Ins(OP_ADD, {D(l), S(Const(SLOT_PT_POS + i, 1)), Neg(w)});
            Ins(OP_DP3, {D(l, M_W), S(l), S(l)});
            Ins(OP_RSQ, {D(l, M_W), S(l, SW_W)});
            // From here l.xyz is the unit vector to the light and l.w the reciprocal distance.
            Ins(OP_MUL, {D(l, M_XYZ), S(l), S(l, SW_W)});
            u32 t = NewTemp();
            Ins(OP_DP3, {D(t), n, S(l)});
            Shape(t, M_ALL, SW_XYZW);
            // Attenuation is the position constant's w divided by the distance: with w at 2 and a
            // distance of 4 the light counts half.
            Ins(OP_MUL, {D(t), S(t), S(l, SW_W)});
            Ins(OP_RCP, {D(l, M_W), S(l, SW_W)});
            Ins(OP_MUL, {D(t), S(t), S(Const(SLOT_PT_POS + i, 1), SW_W)});
            u32 c = NewTemp();
            // The diffuse constant's w is the cut-off distance. The comparison gives 1 below it
            // and 0 from it on, so at exactly that distance the light is already off.
            Ins(OP_SLT, {D(c, M_X), S(l, SW_W), S(Const(SLOT_PT_DIFFUSE + i, 1), SW_W)});
            Ins(OP_MUL, {D(t), S(t), S(c, SW_X)});
            Ins(OP_MAD, {D(acc), S(t), S(Const(SLOT_PT_DIFFUSE + i, 1)), S(acc)});
            FreeTemp(c);
            FreeTemp(t);
            FreeTemp(l);
        }
        if (!secondary) {
            if (halve)
                Ins(OP_MUL, {D(OD(0), M_XYZ), S(a), Lit(0.5f)});
            else
                Ins(OP_MOV, {D(OD(0), M_XYZ), S(a)});
            Ins(OP_MOV, {D(OD(0), M_W), Lit(1.0f)});
            return;
        }
        if (primary) {
            // A single light needs no mixing of the two sums.
            if (dirs + points == 1) {
                if (halve)
                    Ins(OP_MUL, {D(OD(0)), S(a), Lit(0.5f)});
                else
                    Ins(OP_MOV, {D(OD(0)), S(a)});
            } else {
                u32 m = NewTemp();
                // Carries the negative part of the secondary sum into the primary colour. With 0.6
                // in a and -0.2 in s the result is 0.4, while a positive s changes nothing.
                Ins(OP_MIN, {D(m), S(s), Lit(0.0f)});
                if (halve) {
                    Ins(OP_ADD, {D(m), S(a), S(m)});
                    Ins(OP_MUL, {D(OD(0)), S(m), Lit(0.5f)});
                } else {
                    Ins(OP_ADD, {D(OD(0)), S(a), S(m)});
                }
                FreeTemp(m);
            }
        }
        if (halve)
            Ins(OP_MUL, {D(OD(1), M_XYZ), S(s), Lit(0.5f)});
        else
            Ins(OP_MOV, {D(OD(1), M_XYZ), S(s)});
        Ins(OP_MOV, {D(OD(1), M_W), Lit(1.0f)});
    }

    // Value of source 8-12 in `space`; `three` says it writes at least three
    // components. The literal 0 (with a trace) where nothing is defined.
    u32 VectorSource(u32 source, u32 space, bool* three) {
        *three = source == 9 || source == 10 || (source == 8 && space == 1);
        // Source and space are folded into one case number, so source 10 in space 1 is case 41.
        // Spaces from 4 up go to the default, as they would otherwise run into the next source's
        // cases.
        switch (space < 4 ? source * 4 + space : 0) {
        case 8 * 4 + 1: return ViewVecTangent();
        case 8 * 4 + 2: return ViewVecView();
        case 8 * 4 + 3: return ViewVecWorld();
        case 9 * 4 + 1: return HalfTangent();
        case 9 * 4 + 2: return HalfView();
        case 9 * 4 + 3: return HalfWorld();
        case 10 * 4 + 0: return LightObject();
        case 10 * 4 + 1: return LightTangent();
        case 10 * 4 + 3: return LightWorld();
        case 11 * 4 + 0: return Normal();
        case 11 * 4 + 1: return TangentNormal();
        case 11 * 4 + 2: return ViewNormal();
        case 11 * 4 + 3: return WorldNormal();
        case 12 * 4 + 0:
        case 12 * 4 + 1: return S(In(0));
        case 12 * 4 + 2: return ViewPos();
        case 12 * 4 + 3: return WorldPos();
        default: break;
        }
        LogPrintfA(2, "Unhandled vector / space combination %u, %u.", source, space);
        return Lit(0.0f);
    }

    // A literal read beside other constants goes through a temporary: one
    // instruction reads one constant register.
    u32 OffConst(u32 value, std::vector<u32>* scratch) {
        // Inputs and temporaries can be read beside a constant as they are.
        if (RegType(value) != REG_CONST)
            return value;
        u32 t = NewTemp();
        scratch->push_back(t);
        Ins(OP_MOV, {D(t), value});
        return S(t);
    }

    // An input read beside another input goes through a temporary: one
    // instruction reads one input register.
    u32 Apart(u32 value, u32 other, std::vector<u32>* scratch) {
        // Reading the same input register twice in an instruction is allowed, hence the index
        // comparison.
        if (RegType(value) != REG_INPUT || RegType(other) != REG_INPUT || RegIndex(value) == RegIndex(other))
            return value;
        u32 t = NewTemp();
        scratch->push_back(t);
        Ins(OP_MOV, {D(t), value});
        return S(t);
    }

    void TexCoords(u32 wordCount, const u32* words) {
        u32 sets = fmt >> 8 & 15;
        u32 n = 0, k = 0;
        for (u32 i = 0; i < wordCount; ++i) {
            u32 w = words[i];
            if (w == kAllOnes) {
                Ins(OP_MOV, {D(OT(i), M_XY), Lit(0.0f)});
                ++n;
                continue;
            }
            u32 source = w & 15, space = w >> 4 & 15;
            bool colour = w & TG_COLOUR;
            ASSERT_MSG(source != 14 && source != 15, "texture-coordinate source 14 or 15");
            bool three = false;
            u32 a;
            std::vector<u32> scratch;
            if (source < 8) {
                // No such set was declared, so there is no input register to read and the output
                // is set to zero.
                if (source >= sets) {
                    if (colour)
                        Ins(OP_MOV, {D(OD(k++)), Lit(0.0f)});
                    else
                        Ins(OP_MOV, {D(OT(n++), M_XY), Lit(0.0f)});
                    continue;
                }
                a = S(In(7 + source));
            } else if (source == 13) {
                // Holds because the generator looks for source 13 before it writes the position.
                ASSERT_MSG(Has(C_CLIP), "projected depth without the clip position");
                u32 clip = Get(C_CLIP);
                u32 q = NewTemp();
                scratch.push_back(q);
                // y serves as scratch for 1/w, leaving (z/w, 1/w): a clip z of 3 and w of 4 give
                // (0.75, 0.25).
                Ins(OP_RCP, {D(q, M_Y), Sw(clip, SW_W)});
                Ins(OP_MUL, {D(q, M_X), Sw(clip, SW_Z), S(q, SW_Y)});
                a = S(q);
            } else {
                a = VectorSource(source, space, &three);
            }
            // Two components unless the word or the source asks for three; this decides the write
            // mask and whether the third transform row is used.
            u32 comps = (w & TG_THREE) || three ? 3 : 2;
            if ((w & TG_REFLECT) && space < 4) {
                u32 nrm = space == 0 ? Normal() : space == 1 ? TangentNormal() : space == 2 ? ViewNormal()
                                                                                            : WorldNormal();
                Complete(a, M_XYZ);
                a = Apart(a, nrm, &scratch);
                u32 r = NewTemp();
                scratch.push_back(r);
                // Computes 2(a.n)n - a, the mirror image of a about the normal. For a = (1, 0, 1)
                // and n = (0, 0, 1) the dot product is -1, doubled -2, and the last step gives
                // (-1, 0, 1).
                Ins(OP_DP3, {D(r), Neg(a), nrm});
                Ins(OP_ADD, {D(r), S(r), S(r)});
                Ins(OP_MAD, {D(r, M_XYZ), Neg(S(r)), nrm, Neg(a)});
                a = S(r);
            }
            if (w & TG_SPHERE) {
                a = OffConst(a, &scratch);
                u32 q = NewTemp();
                scratch.push_back(q);
                // Maps -1..1 to 0..1 with y flipped, so (1, 1) becomes (1, 0).
                Ins(OP_MAD, {D(q, M_X), Sw(a, SW_X), Lit(0.5f), Lit(0.5f)});
                Ins(OP_MAD, {D(q, M_Y), Neg(Sw(a, SW_Y)), Lit(0.5f), Lit(0.5f)});
                a = S(q);
                comps = 2;
            }
            if (w & (TG_TRANSFORM2 | TG_TRANSFORM3)) {
                // The matrix slot follows the position of the word in the list, not the number of
                // the output register.
                u32 m = Const(SLOT_TEXTRANS + i, 3);
                u32 v = NewTemp();
                scratch.push_back(v);
                if (w & TG_TRANSFORM2) {
                    Complete(a, M_XY);
                    Ins(OP_MOV, {D(v, M_XY), a});
                    // With z and w both 1, the third and fourth matrix columns both act as offsets
                    // for a two-component coordinate.
                    Ins(OP_MOV, {D(v, M_ZW), Lit(1.0f)});
                } else {
                    Complete(a, M_XYZ);
                    Ins(OP_MOV, {D(v, M_XYZ), a});
                    Ins(OP_MOV, {D(v, M_W), Lit(1.0f)});
                }
                u32 o = NewTemp();
                scratch.push_back(o);
                Ins(OP_DP4, {D(o, M_X), S(v), S(m)});
                Ins(OP_DP4, {D(o, M_Y), S(v), S(Row(m, 1))});
                // The third row goes to z and w alike, so a later division by w divides by it.
                // When it is skipped, those components stay unwritten and Complete() fills
                // whichever of them the final mask needs.
                if ((w & TG_FOUR) || ((w & TG_TRANSFORM3) && comps == 3))
                    Ins(OP_DP4, {D(o, M_ZW), S(v), S(Row(m, 2))});
                a = S(o);
            }
            if (colour) {
                a = OffConst(a, &scratch);
                Complete(a, M_ALL);
                // Colour outputs carry the range 0..1, so the signed vector is scaled and shifted:
                // -1 becomes 0 and 0 becomes 0.5. The swizzle option exchanges x and w.
                Ins(OP_MAD, {D(OD(k++)), (w & TG_WYZX) ? Sw(a, SW_WYZX) : a, Lit(0.5f), Lit(0.5f)});
            } else {
                u32 mask = (w & TG_FOUR) ? M_ALL : comps == 3 ? M_XYZ : M_XY;
                Complete(a, mask);
                Ins(OP_MOV, {D(OT(n++), mask), a});
            }
            // Only this word's own temporaries are returned; shared values it caused to be
            // computed stay for the following words and the fog.
            for (u32 t : scratch)
                FreeTemp(t);
        }
    }

    // View depth as a .z source; *scratch gets a register to free, if any.
    u32 ViewDepth(u32* scratch) {
        *scratch = 0;
        if (Has(C_VIEW_POS))
            return Sw(Get(C_VIEW_POS), SW_Z);
        bool world = Has(C_WORLD_POS);
        u32 src = world ? Get(C_WORLD_POS) : S(In(0));
        // Zero can stand for "nothing to free" because register tokens have the top bit set, even
        // that of r0.
        u32 d = NewTemp();
        *scratch = d;
        // Only z is needed, so a single dot product with the third matrix row replaces the whole
        // transform.
        Ins(OP_DP4, {D(d, M_Z), src, S(Row(Const(world ? SLOT_VIEW : SLOT_WORLDVIEW, 3), 2))});
        return S(d, SW_Z);
    }

    void Fog() {
        u32 mode = lw >> 6 & 3;
        ASSERT_MSG(mode != 3, "fog mode 3");
        // Mode 2 means no fog, and the fog output is not written.
        if (mode == 2)
            return;
        u32 scratch;
        u32 depth = ViewDepth(&scratch);
        if (mode == 0) {
            u32 haze = Const(SLOT_HAZE_PARAMS, 1);
            // Linear in depth: with z at 0.01 and w at 1 in the constant, a depth of 50 gives 0.5.
            Ins(OP_MAD, {D(kOFog), Neg(depth), S(haze, SW_Z), S(haze, SW_W)});
        } else {
            u32 wp = WorldPos();
            u32 f = NewTemp();
            u32 haze = Const(SLOT_HAZE_PARAMS, 1);
            Ins(OP_MAD, {D(f, M_X), Neg(depth), S(haze, SW_Z), S(haze, SW_W)});
            u32 height = Const(SLOT_HAZE_HEIGHT, 1);
            // A second linear term, in world height instead of depth.
            Ins(OP_MAD, {D(f, M_Y), Neg(Sw(wp, SW_Z)), S(height, SW_Z), S(height, SW_W)});
            // The 1 goes through a register because the next instruction already reads the height
            // constant and cannot read a literal's register too.
            Ins(OP_MOV, {D(f, M_W), Lit(1.0f)});
            Ins(OP_MAD, {D(f, M_Z), Neg(depth), S(height, SW_Y), S(f, SW_W)});
            // The smaller of the depth and height terms is taken, with the term in z as a lower
            // limit: terms 0.2 and 0.6 with a limit of 0.5 give 0.5.
            Ins(OP_MIN, {D(f, M_X), S(f, SW_X), S(f, SW_Y)});
            Ins(OP_MAX, {D(kOFog), S(f, SW_X), S(f, SW_Z)});
            FreeTemp(f);
        }
        if (scratch)
            FreeTemp(scratch);
    }

    // Places the pooled literals after the built-ins, points every
    // placeholder at its component and puts the defs after the version.
    void Literals() {
        std::vector<float>& pool = literals.values;
        // A def always fills four components, so the last group is padded with zeros.
        while (pool.size() % 4)
            pool.push_back(0.0f);
        u32 regs = u32(pool.size() / 4);
        u32 base = constRegs;
        constRegs += regs;
        ASSERT_MSG(constRegs <= kMaxConstRegs, "more than 512 shader constant registers");
        std::vector<u32>& t = *tok;
        // This walk must come before the defs are inserted: their raw float bits could pass for
        // register tokens. It starts behind the version token, which has no length field.
        for (size_t pos = 1; pos < t.size() && t[pos] != kEndToken;) {
            u32 len = t[pos] >> 24 & 0xF;
            // A dcl holds a usage token, not only registers, and reads no literals.
            if ((t[pos] & 0xFFFF) != OP_DCL) {
                for (u32 j = 1; j <= len; ++j) {
                    u32& p = t[pos + j];
                    if (RegType(p) == REG_CONST && RegIndex(p) >= kLiteralBase) {
                        u32 l = RegIndex(p) - kLiteralBase;
                        u32 c = l % 4;
                        // Literal 6 with base 10 becomes c11 with z in all four components. The
                        // token is rebuilt from scratch, dropping any swizzle or sign it had.
                        p = (Reg(REG_CONST, base + l / 4) | (c | c << 2 | c << 4 | c << 6) << 16);
                    }
                }
            }
            pos += 1 + len;
        }
        std::vector<u32> defs;
        for (u32 r = 0; r < regs; ++r) {
            defs.push_back(OP_DEF | 5u << 24);
            defs.push_back(D(Reg(REG_CONST, base + r)));
            for (u32 c = 0; c < 4; ++c) {
                u32 b;
                static_assert(sizeof(float) == sizeof(u32));
                std::memcpy(&b, &pool[r * 4 + c], 4);
                defs.push_back(b);
            }
        }
        // A def has to stand before the instructions that read its register.
        t.insert(t.begin() + 1, defs.begin(), defs.end());
    }
};

}  // namespace

u32 Dx9ShaderTemps::Take() {
    ASSERT_MSG(mask != 0xFFFFFFFFu, "more than 32 shader temporaries");
    // The lowest free number is taken, which keeps the highest register in use small.
    u32 i = 0;
    while (mask >> i & 1)
        ++i;
    mask |= 1u << i;
    return i;
}

void Dx9ShaderTemps::Free(u32 index) {
    // Catches a double release, which could otherwise hand one register to two values.
    ASSERT_MSG(index < 32 && (mask >> index & 1), "freeing a free shader temporary");
    mask &= ~(1u << index);
}

u32 Dx9ShaderLiterals::Index(float value) {
    u32 i = 0;
    // Equal values share a component. 0 and -0 compare equal and share one, while a NaN matches
    // nothing and is added each time.
    while (i < values.size() && !(values[i] == value))
        ++i;
    if (i == values.size())
        values.push_back(value);
    return i;
}

bool Dx9ShaderGenerate(std::vector<u32>* tokens, std::vector<u32>* constMap, u32 lightingWord, u32 formatCode,
                       u32 wordCount, const u32* words, u32 boneCount) {
    tokens->clear();
    constMap->clear();
    tokens->reserve(512);
    Gen g{};
    g.tok = tokens;
    g.map = constMap;
    g.lw = lightingWord;
    g.fmt = formatCode;
    g.bones = boneCount;
    // Skinned means bits 1 and 2 set with bits 3 and 14 clear: 0x56 qualifies, 0x5E does not.
    g.skinned = (formatCode & 0x400E) == 6;
    for (int& s : g.slotReg)
        s = -1;
    for (int& c : g.cached)
        c = -1;

    // Projected depth reads the clip position from a temporary; any word
    // with that source asks for it, whatever its other bits.
    bool clipInTemp = false;
    for (u32 i = 0; i < wordCount; ++i)
        if (words[i] != kAllOnes && (words[i] & 15) == 13)
            clipInTemp = true;

    tokens->push_back(kVersion);
    g.Declarations();
    if (g.skinned)
        g.BoneAddress();
    if (formatCode & FMT_PACKED)
        g.UnpackFrame();
    // The sections share cached values, so their order decides which one pays for a value: the fog
    // comes last and reuses a view or world position left by the others.
    g.Position(clipInTemp);
    g.Lighting();
    g.TexCoords(wordCount, words);
    g.Fog();
    tokens->push_back(kEndToken);
    // Needs the end token in place to stop its walk, and must precede the check below, which
    // counts the literal registers as well.
    g.Literals();
    // Built-ins stay below c53 (a key with fewer lights always fits); in a
    // skinned shader the literals too, as the bone palette starts there.
    return !g.builtinsPastBones && !(g.skinned && g.constRegs > kBoneReg);
}
