/*
 * Builds GLSL 3.30 source text from the vertex and fragment keys; nothing is compiled or cached
 * here. The vertex side has three routes: a translated token program, a generated fixed-function
 * transform and lighting body, and a path for vertices already in screen space. The fragment side
 * either translates a pixel program or unrolls the texture stages into combiner code. Both sides
 * share the Translator, which turns one instruction at a time into an expression and then an
 * assignment. The two halves meet through the varyings vDiffuse, vSpecular, vTex and vFog, so
 * their declarations in kCommonVs and kCommonFs must stay in step.
 */
#include "Platform/PlatGfxGlsl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/PlatGfxTypes.h"

namespace {

std::string Num(uint32_t v) { return std::to_string(v); }

// Writes a float as its bit pattern, so the shader gets exactly the value the program holds, with
// no decimal rounding and no locale's decimal comma. 1.0f becomes uintBitsToFloat(0x3F800000u).
std::string Flt(float v) {
    char t[48];
    uint32_t b;
    static_assert(sizeof b == sizeof v);
    std::memcpy(&b, &v, 4);
    std::snprintf(t, sizeof t, "uintBitsToFloat(0x%08Xu)", b);
    return t;
}

// Prefixed to every vertex shader right after the DEPTH define it depends on. Emit takes two
// positions: p is the clip position, and q is the point the clip planes are measured against, in
// whatever space the caller's planes are given. The half-pixel offset is multiplied by p.w so that
// it is still the same offset after the perspective divide.
const char* kCommonVs = R"(out float gl_ClipDistance[6];
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex[8];
out float vFog;
uniform vec2 uHalfPixel;
uniform vec4 uClipPlane[6];
// Clip positions come in the platform's convention: y up, depth 0..w.
// Targets are stored top row first, so y flips; pixel centres sit half a
// pixel off GL's.
void Emit(vec4 p, vec4 q) {
    for (int i = 0; i < 6; ++i)
        gl_ClipDistance[i] = dot(uClipPlane[i], q);
    gl_Position = vec4(p.x + uHalfPixel.x * p.w, -p.y + uHalfPixel.y * p.w, DEPTH(p), p.w);
}
)";

// ---- Token programs ----

const char* kSwz = "xyzw";

// Bit 0 is x and bit 3 is w, and the letters come out in that fixed order: 0x9 gives "xw".
std::string Mask(uint32_t m) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (m >> i & 1)
            s += kSwz[i];
    return s;
}

// Two bits per output component, lowest pair first: 0xE4 gives "xyzw", 0xFF gives "wwww".
std::string Swizzle(uint32_t sw) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += kSwz[sw >> (2 * i) & 3];
    return s;
}

// Turns instructions of one token program into GLSL statements. It keeps only a reference to the
// program, which must therefore outlive it.
struct Translator {
    const PlatGfxShaderProgram& p;
    // Selects the pixel or vertex meaning of register types that share a number, and the
    // pixel-only range clamps.
    bool pixel;
    std::string body;

    // Gives the GLSL expression for a register. The names must match the locals and functions that
    // PlatGfxGlslVertex and PlatGfxGlslFragment declare around the body, and the index masks keep
    // accesses inside those declarations.
    std::string RegName(uint32_t type, uint32_t index, bool relative) const {
        switch (type) {
        case PLATGFX_REG_TEMP:
            return "r" + Num(index);
        case PLATGFX_REG_INPUT:
            return pixel ? (index ? "vSpecular" : "vDiffuse") : "v" + Num(index);
        case PLATGFX_REG_CONST:
            // Pixel constants are limited to -1..1 where they are read, so the uniform itself may
            // hold larger values. PlatGfxGlslFragment later searches for this "uPsConst[" text, so
            // its spelling matters.
            if (pixel)
                return "clamp(uPsConst[" + Num(index & 7) + "], -1.0, 1.0)";
            // Vertex constants go through the generated function CR, which supplies the program's
            // own definitions and answers indices outside the register range. Only this case
            // honours relative addressing.
            if (relative)
                return "CR(a0.x + " + Num(index) + ")";
            return "CR(" + Num(index) + ")";
        case PLATGFX_REG_ADDR:
            // The same register type is a texture register in pixel programs and the address
            // register in vertex programs. a0 is an integer vector, so it is converted before a
            // float swizzle can be used on it.
            return pixel ? "t" + Num(index) : "vec4(a0)";
        case PLATGFX_REG_RASTOUT:
            return index == 0 ? "oPos" : index == 1 ? "oFog" : "oPts";
        case PLATGFX_REG_ATTROUT:
            return "oD" + Num(index & 1);
        case PLATGFX_REG_TEXCRDOUT:
            return "oT[" + Num(index & 7) + "]";
        }
        return "vec4(0.0)";
    }

    // The swizzle is applied first and the modifier second. The parentheses let a swizzle follow a
    // call such as clamp() or CR(), and keep the result whole inside a larger expression. indexAdd
    // steps to the following registers, which is how the matrix operations reach their rows.
    std::string Src(const PlatGfxShaderSrc& s, uint32_t indexAdd = 0) const {
        std::string v = "(" + RegName(s.type, s.index + indexAdd, s.relative) + ")." + Swizzle(s.swizzle);
        switch (s.modifier) {
        case PLATGFX_SRCMOD_NEG:
            return "(-" + v + ")";
        case PLATGFX_SRCMOD_BIAS:
            return "(" + v + " - 0.5)";
        case PLATGFX_SRCMOD_BIASNEG:
            return "(-(" + v + " - 0.5))";
        // Expands 0..1 to -1..1: a stored 0.75 reads as 2 * (0.75 - 0.5) = 0.5.
        case PLATGFX_SRCMOD_SIGN:
            return "(2.0 * (" + v + " - 0.5))";
        case PLATGFX_SRCMOD_SIGNNEG:
            return "(-2.0 * (" + v + " - 0.5))";
        case PLATGFX_SRCMOD_COMP:
            return "(1.0 - " + v + ")";
        case PLATGFX_SRCMOD_X2:
            return "(2.0 * " + v + ")";
        case PLATGFX_SRCMOD_X2NEG:
            return "(-2.0 * " + v + ")";
        }
        return v;
    }

    // The value an instruction computes, as a vec4 expression.
    std::string Value(const PlatGfxShaderInstr& in) const {
        // The operands are rendered on demand, so sources an opcode does not have are never looked
        // at. An operand may appear twice in the result, as in FRC, which is harmless because the
        // expressions have no side effects.
        auto a = [&] { return Src(in.src[0]); };
        auto b = [&] { return Src(in.src[1]); };
        auto c = [&] { return Src(in.src[2]); };
        switch (in.opcode) {
        case PLATGFX_OP_MOV:
            return a();
        case PLATGFX_OP_ADD:
            return a() + " + " + b();
        case PLATGFX_OP_SUB:
            return a() + " - " + b();
        case PLATGFX_OP_MUL:
            return a() + " * " + b();
        case PLATGFX_OP_MAD:
            return a() + " * " + b() + " + " + c();
        case PLATGFX_OP_DP3:
            return "vec4(dot((" + a() + ").xyz, (" + b() + ").xyz))";
        case PLATGFX_OP_DP4:
            return "vec4(dot(" + a() + ", " + b() + "))";
        case PLATGFX_OP_MIN:
            return "min(" + a() + ", " + b() + ")";
        case PLATGFX_OP_MAX:
            return "max(" + a() + ", " + b() + ")";
        case PLATGFX_OP_SLT:
            // lessThan gives a vector of booleans, and the vec4 constructor turns them into 1.0
            // and 0.0.
            return "vec4(lessThan(" + a() + ", " + b() + "))";
        case PLATGFX_OP_SGE:
            return "vec4(greaterThanEqual(" + a() + ", " + b() + "))";
        case PLATGFX_OP_RCP:
            // Scalar operations read w after the swizzle. A source written with .x replicated
            // becomes (reg).xxxx.w, which is x, so the program's choice of component is kept.
            return "vec4(Rcp((" + a() + ").w))";
        case PLATGFX_OP_RSQ:
            return "vec4(Rsq((" + a() + ").w))";
        case PLATGFX_OP_EXP:
            return "vec4(exp2((" + a() + ").w))";
        case PLATGFX_OP_EXPP:
            return "Expp((" + a() + ").w)";
        case PLATGFX_OP_LOG:
            return "vec4(Log((" + a() + ").w))";
        case PLATGFX_OP_LOGP:
            return "Logp((" + a() + ").w)";
        case PLATGFX_OP_LIT:
            return "Lit(" + a() + ")";
        case PLATGFX_OP_DST:
            return "Dst(" + a() + ", " + b() + ")";
        case PLATGFX_OP_FRC:
            return "(" + a() + " - floor(" + a() + "))";
        case PLATGFX_OP_LRP:
            return a() + " * " + b() + " + (1.0 - " + a() + ") * " + c();
        case PLATGFX_OP_CND:
            // Only the w component decides, for the whole vector, and the test is strict: exactly
            // 0.5 picks the third source.
            return "((" + a() + ").w > 0.5 ? " + b() + " : " + c() + ")";
        case PLATGFX_OP_M4X4:
        case PLATGFX_OP_M4X3:
        case PLATGFX_OP_M3X4:
        case PLATGFX_OP_M3X3:
        case PLATGFX_OP_M3X2: {
            // n is how many components enter each dot product and rows is how many results there
            // are. M4X3 with its matrix at c4 gives dots with c4, c5 and c6 and then 0.0 for w.
            // The result is one vec4 expression, so the destination may also be the source vector
            // without a row seeing a half-written value.
            uint32_t n = in.opcode == PLATGFX_OP_M4X4 || in.opcode == PLATGFX_OP_M4X3 ? 4 : 3;
            uint32_t rows = in.opcode == PLATGFX_OP_M4X4 || in.opcode == PLATGFX_OP_M3X4   ? 4
                            : in.opcode == PLATGFX_OP_M3X2                                ? 2
                                                                                          : 3;
            std::string s = "vec4(";
            for (uint32_t r = 0; r < 4; ++r) {
                if (r)
                    s += ", ";
                if (r >= rows)
                    s += "0.0";
                else if (n == 4)
                    s += "dot(" + a() + ", " + Src(in.src[1], r) + ")";
                else
                    s += "dot((" + a() + ").xyz, (" + Src(in.src[1], r) + ").xyz)";
            }
            return s + ")";
        }
        }
        // An opcode not handled above still gives a valid expression, zero, so the generated text
        // compiles.
        return "vec4(0.0)";
    }

    // Applies the destination modifiers in a fixed order: scale, saturate, then the pixel range.
    // With shift 1 and saturate, 0.7 becomes 1.4 and then 1.0; a shift of -1 divides by 2.0. The
    // ".0" suffix turns the integer from Num into a float literal.
    std::string Write(const PlatGfxShaderDst& d, const std::string& value) const {
        std::string v = "(" + value + ")";
        if (d.shift > 0)
            v = "(" + v + " * " + Num(1u << d.shift) + ".0)";
        else if (d.shift < 0)
            v = "(" + v + " / " + Num(1u << -d.shift) + ".0)";
        if (d.saturate)
            v = "clamp(" + v + ", 0.0, 1.0)";
        // Pixel results are held to -1..1 on every write, so a following instruction never sees a
        // larger intermediate value.
        if (pixel)
            v = "clamp(" + v + ", -1.0, 1.0)";
        // Floor is needed because int() alone truncates toward zero: -0.5 must address -1, not 0.
        // Only a0.x is written, whatever the mask says.
        if (!pixel && d.type == PLATGFX_REG_ADDR)
            return "    a0.x = int(floor(" + v + ".x));\n";
        // The value gets the same swizzle as the destination mask, so both sides have equal
        // component counts and each component stays in its place: r0.xw = (value).xw.
        std::string m = Mask(d.mask);
        return "    " + RegName(d.type, d.index, false) + "." + m + " = " + v + "." + m + ";\n";
    }

    // Texture instructions of ps_1_1.
    std::string Texture(const PlatGfxShaderInstr& in, const PlatGfxFragmentKey& key) const {
        // The destination index does triple duty: it names the t register, the texture coordinate
        // set and the sampler. The sources are t registers that earlier texture instructions have
        // filled.
        uint32_t n = in.dst.index & 3;
        std::string t = "t" + Num(n), tc = "vTex[" + Num(n) + "]";
        std::string m = in.sourceCount ? "t" + Num(in.src[0].index & 3) : "";
        auto sample = [&](const std::string& coord) { return "Sample" + Num(n) + "(" + coord + ")"; };
        std::string proj = key.projected[n] ? "(" + tc + ".xyz / " + tc + ".w)" : tc + ".xyz";
        switch (in.opcode) {
        case PLATGFX_OP_TEX:
            return "    " + t + " = " + sample(proj) + ";\n";
        case PLATGFX_OP_TEXCOORD:
            return "    " + t + " = vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0);\n";
        case PLATGFX_OP_TEXKILL:
            // Kills on the interpolated coordinates rather than on a sampled t register. A
            // negative x, y or z is enough; w is not tested.
            return "    if (any(lessThan(" + tc + ".xyz, vec3(0.0)))) discard;\n";
        case PLATGFX_OP_TEXBEM:
        case PLATGFX_OP_TEXBEML: {
            // The earlier register's xy is a perturbation, rotated and scaled by this stage's 2x2
            // matrix and added to the coordinates before sampling.
            std::string s = "    " + t + " = " + sample("vec3(" + tc + ".xy + uBump[" + Num(n) + "] * " + m +
                                                         ".xy, " + tc + ".z)") + ";\n";
            // The luminance form also scales the sampled colour by z * scale + offset, limited to
            // 0..1. Alpha is left as sampled.
            if (in.opcode == PLATGFX_OP_TEXBEML)
                s += "    " + t + ".rgb *= clamp(" + m + ".z * uBumpL[" + Num(n) + "].x + uBumpL[" + Num(n) +
                     "].y, 0.0, 1.0);\n";
            return s;
        }
        case PLATGFX_OP_TEXREG2AR:
            return "    " + t + " = " + sample("vec3(" + m + ".w, " + m + ".x, 0.0)") + ";\n";
        case PLATGFX_OP_TEXREG2GB:
            return "    " + t + " = " + sample("vec3(" + m + ".y, " + m + ".z, 0.0)") + ";\n";
        case PLATGFX_OP_TEXM3X2PAD:
        case PLATGFX_OP_TEXM3X3PAD:
            // Stores one row of a matrix product under the instruction's own index. The
            // instruction that ends the sequence finds the rows by counting back from its index,
            // so the pads must come directly before it.
            return "    pad[" + Num(n) + "] = dot(" + tc + ".xyz, " + m + ".xyz);\n";
        case PLATGFX_OP_TEXM3X2TEX:
            // (n + 3) & 3 is n - 1 without going below zero: for n = 2 it reads pad[1].
            return "    " + t + " = " + sample("vec3(pad[" + Num((n + 3) & 3) + "], dot(" + tc + ".xyz, " + m +
                                                   ".xyz), 0.0)") + ";\n";
        case PLATGFX_OP_TEXM3X3TEX:
        case PLATGFX_OP_TEXM3X3SPEC:
        case PLATGFX_OP_TEXM3X3VSPEC: {
            // The two earlier rows and this one make the transformed vector: for n = 3 these are
            // pad[1], pad[2] and the dot product computed here.
            std::string nv = "vec3(pad[" + Num((n + 2) & 3) + "], pad[" + Num((n + 3) & 3) + "], dot(" + tc +
                             ".xyz, " + m + ".xyz))";
            if (in.opcode == PLATGFX_OP_TEXM3X3TEX)
                return "    " + t + " = " + sample(nv) + ";\n";
            // The eye vector comes either from a constant or from the w components of the three
            // coordinate sets taking part.
            std::string eye = in.opcode == PLATGFX_OP_TEXM3X3SPEC
                                  ? "clamp(uPsConst[" + Num(in.src[1].index & 7) + "], -1.0, 1.0).xyz"
                                  : "vec3(vTex[" + Num((n + 2) & 3) + "].w, vTex[" + Num((n + 3) & 3) + "].w, " + tc +
                                        ".w)";
            // Reflects e about nn. Dividing by dot(nn, nn) makes the result right for a normal of
            // any non-zero length. The braces keep nn and e local, so the block can appear more
            // than once in main.
            return "    { vec3 nn = " + nv + "; vec3 e = " + eye + ";\n      " + t + " = " +
                   sample("2.0 * nn * dot(nn, e) / dot(nn, nn) - e") + "; }\n";
        }
        }
        return "";
    }
};

// Functions for vertex operations that need special cases or several outputs. Expp(2.5) gives 4
// and 0.5, then about 5.657 with its low mantissa bits cleared, then 1. Logp(10) splits the
// float's bits into exponent 3 and mantissa 1.25, since 8 * 1.25 = 10. The logarithms take the
// absolute value and treat zero separately. Lit calls pow only for a positive base, which GLSL
// needs for a defined result.
const char* kVsHelpers = R"(float Rcp(float w) { return w == 1.0 ? 1.0 : 1.0 / w; }
float Rsq(float w) { float a = abs(w); return a == 1.0 ? 1.0 : inversesqrt(a); }
float Log(float w) { float a = abs(w); return a == 0.0 ? uintBitsToFloat(0xFF800000u) : log2(a); }
vec4 Expp(float w) {
    float f = floor(w);
    return vec4(exp2(f), w - f, uintBitsToFloat(floatBitsToUint(exp2(w)) & 0xFFFFFF00u), 1.0);
}
vec4 Logp(float w) {
    float a = abs(w);
    if (a == 0.0)
        return vec4(-uintBitsToFloat(0x7F7FFFFFu), 1.0, -uintBitsToFloat(0x7F7FFFFFu), 1.0);
    uint b = floatBitsToUint(a);
    return vec4(float(int(b >> 23) - 127), uintBitsToFloat((b & 0x7FFFFFu) | 0x3F800000u),
                uintBitsToFloat(floatBitsToUint(log2(a)) & 0xFFFFFF00u), 1.0);
}
vec4 Lit(vec4 s) {
    float p = clamp(s.w, -127.9961, 127.9961);
    float y = 0.0, z = 0.0;
    if (s.x > 0.0) {
        y = s.x;
        if (s.y > 0.0)
            z = pow(s.y, p);
    }
    return vec4(1.0, y, z, 1.0);
}
vec4 Dst(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }
)";

// Translates the instruction list in order into statements for the body of main. fkey is null for
// vertex programs; when it is given, texture instructions go to Texture and the rest go through
// Value and Write.
std::string Program(Translator& tr, const PlatGfxFragmentKey* fkey) {
    std::string s;
    const auto& ins = tr.p.instructions;
    for (size_t i = 0; i < ins.size();) {
        const PlatGfxShaderInstr& in = ins[i];
        // These emit no statement. Constant definitions are handled outside the body, by Defs for
        // pixel programs and inside CR for vertex programs.
        if (in.opcode == PLATGFX_OP_DCL || in.opcode == PLATGFX_OP_DEF || in.opcode == PLATGFX_OP_NOP ||
            in.opcode == PLATGFX_OP_COMMENT || in.opcode == PLATGFX_OP_PHASE) {
            ++i;
            continue;
        }
        // This range test relies on the texture opcodes having consecutive values from TEXCOORD to
        // TEXM3X3VSPEC.
        if (fkey && in.opcode >= PLATGFX_OP_TEXCOORD && in.opcode <= PLATGFX_OP_TEXM3X3VSPEC) {
            s += tr.Texture(in, *fkey);
            ++i;
            continue;
        }
        // A co-issued group reads every source before any write.
        size_t n = 1;
        while (i + n < ins.size() && ins[i + n].coissue)
            ++n;
        if (n == 1) {
            s += tr.Write(in.dst, tr.Value(in));
        } else {
            // The temporaries carry the position in the group and the group's first instruction
            // index, so a pair starting at instruction 3 uses g0_3 and g1_3. That keeps names
            // unique within main when there are several groups.
            for (size_t k = 0; k < n; ++k)
                s += "    vec4 g" + Num(uint32_t(k)) + "_" + Num(uint32_t(i)) + " = " + tr.Value(ins[i + k]) + ";\n";
            for (size_t k = 0; k < n; ++k)
                s += tr.Write(ins[i + k].dst, "g" + Num(uint32_t(k)) + "_" + Num(uint32_t(i)));
        }
        i += n;
    }
    return s;
}

// Emits assignments, not declarations, so the caller must already have declared an array with this
// name. An empty result tells the caller that the program defines no constants.
std::string Defs(const PlatGfxShaderProgram& p, const char* name) {
    std::string s;
    for (const PlatGfxShaderInstr& in : p.instructions)
        if (in.opcode == PLATGFX_OP_DEF)
            s += std::string("    ") + name + "[" + Num(in.dst.index) + "] = vec4(" + Flt(in.values[0]) + ", " +
                 Flt(in.values[1]) + ", " + Flt(in.values[2]) + ", " + Flt(in.values[3]) + ");\n";
    return s;
}

// ---- Stage combiner ----

std::string Arg(uint32_t a, bool alpha) {
    // The low four bits choose the source and the higher bits are flags. The complement is applied
    // before alpha replication, so both flags together on the texture give (1.0 - tex).aaaa.rgb.
    std::string v;
    switch (a & 0xF) {
    case PLATGFX_TA_DIFFUSE:
        v = "vDiffuse";
        break;
    case PLATGFX_TA_CURRENT:
        v = "cur";
        break;
    case PLATGFX_TA_TEXTURE:
        v = "tex";
        break;
    case PLATGFX_TA_TFACTOR:
        v = "uFactor";
        break;
    case PLATGFX_TA_SPECULAR:
        v = "vSpecular";
        break;
    default:
        v = "temp";
        break;
    }
    if (a & PLATGFX_TA_COMPLEMENT)
        v = "(1.0 - " + v + ")";
    // The alpha channel takes .a in any case, so replication matters only for colour.
    if ((a & PLATGFX_TA_ALPHAREPLICATE) && !alpha)
        v = v + ".aaaa";
    return v + (alpha ? ".a" : ".rgb");
}

// One stage operation over the colour (rgb) or alpha channel.
std::string Op(uint32_t op, const PlatGfxStageKey& st, bool alpha, const std::string& fallback) {
    // Returns an unclamped expression; the stage loop in PlatGfxGlslFragment clamps the result.
    // Slot 0 of the arguments is the extra operand that only MULTIPLYADD and LERP use, while slots
    // 1 and 2 are the usual pair.
    const uint8_t* args = alpha ? st.alphaArg : st.colorArg;
    std::string a0 = Arg(args[0], alpha), a1 = Arg(args[1], alpha), a2 = Arg(args[2], alpha);
    std::string c = alpha ? ".a" : ".rgb";
    std::string one = alpha ? "1.0" : "vec3(1.0)";
    auto blend = [&](const std::string& f) { return a1 + " * " + f + " + " + a2 + " * (1.0 - " + f + ")"; };
    std::string a1a = Arg(args[1], true);  // arg1's alpha, for the operations that mix it into colour
    switch (op) {
    case PLATGFX_TOP_SELECTARG1:
        return a1;
    case PLATGFX_TOP_SELECTARG2:
        return a2;
    case PLATGFX_TOP_MODULATE:
        return a1 + " * " + a2;
    case PLATGFX_TOP_MODULATE2X:
        return "2.0 * " + a1 + " * " + a2;
    case PLATGFX_TOP_MODULATE4X:
        return "4.0 * " + a1 + " * " + a2;
    case PLATGFX_TOP_ADD:
        return a1 + " + " + a2;
    case PLATGFX_TOP_ADDSIGNED:
        // Treats 0.5 as zero, so the second argument can darken as well as brighten: 0.75 with
        // 0.25 gives 0.5.
        return a1 + " + " + a2 + " - 0.5";
    case PLATGFX_TOP_ADDSIGNED2X:
        return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case PLATGFX_TOP_SUBTRACT:
        return a1 + " - " + a2;
    case PLATGFX_TOP_ADDSMOOTH:
        // Adds without passing 1 for inputs in 0..1: 0.5 with 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        return a1 + " + " + a2 + " * (" + one + " - " + a1 + ")";
    case PLATGFX_TOP_BLENDDIFFUSEALPHA:
        return blend("vDiffuse.a");
    case PLATGFX_TOP_BLENDTEXTUREALPHA:
        return blend("tex.a");
    case PLATGFX_TOP_BLENDFACTORALPHA:
        return blend("uFactor.a");
    case PLATGFX_TOP_BLENDTEXTUREALPHAPM:
        // Argument 1 is taken as already multiplied by its alpha, so only argument 2 is scaled.
        return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case PLATGFX_TOP_BLENDCURRENTALPHA:
        return blend("cur.a");
    case PLATGFX_TOP_PREMODULATE:
        // next is the following stage's texel, which the stage loop must have fetched before this
        // expression runs.
        return a1 + " * next" + c;
    case PLATGFX_TOP_MODULATEALPHA_ADDCOLOR:
        // The four operations that mix alpha into colour are meaningful for colour only; in the
        // alpha channel they pass argument 1 through.
        return alpha ? a1 : a1 + " + " + a1a + " * " + a2;
    case PLATGFX_TOP_MODULATECOLOR_ADDALPHA:
        return alpha ? a1 : a1 + " * " + a2 + " + " + a1a;
    case PLATGFX_TOP_MODULATEINVALPHA_ADDCOLOR:
        return alpha ? a1 : "(1.0 - " + a1a + ") * " + a2 + " + " + a1;
    case PLATGFX_TOP_MODULATEINVCOLOR_ADDALPHA:
        return alpha ? a1 : "(vec3(1.0) - " + a1 + ") * " + a2 + " + " + a1a;
    case PLATGFX_TOP_DOTPRODUCT3: {
        // Both arguments are expanded from 0..1 to -1..1 before the dot product. The rgb parts are
        // used even when the alpha channel is being built.
        std::string d = "dot(" + Arg(args[1], false) + " * 2.0 - 1.0, " + Arg(args[2], false) + " * 2.0 - 1.0)";
        return alpha ? d : "vec3(" + d + ")";
    }
    case PLATGFX_TOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case PLATGFX_TOP_LERP:
        return a0 + " * " + a1 + " + (" + one + " - " + a0 + ") * " + a2;
    }
    return fallback;  // DISABLE, and the bump operations that leave the colour alone
}

// Gives a stage a Sample function with the same vec3 signature whatever is bound: kind 2 is a cube
// map, kind 1 a 2D texture that ignores z, and anything else has no sampler uniform at all.
// Callers can thus build coordinates without knowing the texture type.
std::string SamplerDecl(uint32_t i, uint8_t kind) {
    std::string n = Num(i);
    if (kind == 2)
        return "uniform samplerCube uTex" + n + ";\nvec4 Sample" + n + "(vec3 c) { return texture(uTex" + n +
               ", c); }\n";
    if (kind == 1)
        return "uniform sampler2D uTex" + n + ";\nvec4 Sample" + n + "(vec3 c) { return texture(uTex" + n +
               ", c.xy); }\n";
    // Sampling a stage without a texture gives opaque black.
    return "vec4 Sample" + n + "(vec3 c) { return vec4(0.0, 0.0, 0.0, 1.0); }\n";
}

// Prefixed to every fragment shader. AlphaPasses compares whole steps of 0..255, so the outcome
// does not hang on float noise: an alpha of 0.502 rounds to 128 and passes function 7 against a
// reference of 128. Function values outside 1 to 7 let the pixel through.
const char* kCommonFs = R"(in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTex[8];
in float vFog;
uniform vec4 uFactor;
uniform vec4 uFogColor;
uniform int uAlphaFunc;
uniform int uAlphaRef;
uniform mat2 uBump[8];
uniform vec2 uBumpL[8];
out vec4 oColour;
bool AlphaPasses(float a) {
    int v = int(round(clamp(a, 0.0, 1.0) * 255.0));
    switch (uAlphaFunc) {
    case 1: return false;
    case 2: return v < uAlphaRef;
    case 3: return v == uAlphaRef;
    case 4: return v <= uAlphaRef;
    case 5: return v > uAlphaRef;
    case 6: return v != uAlphaRef;
    case 7: return v >= uAlphaRef;
    }
    return true;
}
)";

// Ends both kinds of fragment shader. It expects a local vec4 named col and closes the main that
// the caller opened. Specular is added before fog so that fog covers the highlight too, and
// neither step changes the alpha that is tested.
std::string Finish(const PlatGfxFragmentKey& key) {
    std::string s;
    if (key.specular)
        s += "    col.rgb = clamp(col.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    // The fog factor is the share of the pixel's own colour that remains: 1 leaves it untouched
    // and 0 gives pure fog colour.
    if (key.fog)
        s += "    col.rgb = mix(uFogColor.rgb, col.rgb, clamp(vFog, 0.0, 1.0));\n";
    if (key.alphaTest)
        s += "    if (!AlphaPasses(col.a)) discard;\n";
    return s + "    oColour = col;\n}\n";
}

// A texture-coordinate set as a vec4: short sets extend with 1 then 0, so a
// matrix's next row translates.
std::string TexSet(uint32_t set, uint32_t size) {
    std::string t = "aTex" + Num(set);
    // Size 0 would fall through to the bare attribute, which is not declared then, so callers
    // check that the set exists first.
    return size == 1 ? "vec4(" + t + ".x, 1.0, 0.0, 0.0)"
           : size == 2 ? "vec4(" + t + ".xy, 1.0, 0.0)"
           : size == 3 ? "vec4(" + t + ".xyz, 1.0)"
                       : t;
}

// A light takes seven vec4s, so eight lights fill the 56 and light 2 starts at uLight[14]. In
// order they are diffuse, specular, ambient, position, direction, attenuation with the range in w,
// and the spot cone. Type 3 is directional, 2 is a spot and others are points. Attenuation (1, 0,
// 0.25) at distance 2 gives 1 / (1 + 1) = 0.5. Beyond the range or outside the cone the early
// return drops the ambient share as well. Code that fills these uniforms must keep this layout.
const char* kLightVs = R"(uniform vec4 uLight[56];
uniform vec4 uMaterial[5];
uniform vec4 uAmbient;
vec3 SafeNormalize(vec3 v) { float l = dot(v, v); return l > 0.0 ? v * inversesqrt(l) : v; }
// One light's share at a camera-space position and normal: ambient, diffuse
// and specular terms, attenuated and cut by the spot cone. V points to the eye.
void Shine(int i, int type, vec3 P, vec3 N, vec3 V, bool specular, inout vec3 amb, inout vec3 dif,
           inout vec3 spe) {
    int b = i * 7;
    vec3 L;
    float k = 1.0;
    if (type == 3) {
        L = -uLight[b + 4].xyz;
    } else {
        vec3 d = uLight[b + 3].xyz - P;
        float dist = length(d);
        if (dist > uLight[b + 5].w)
            return;
        L = dist > 0.0 ? d / dist : vec3(0.0);
        vec3 a = uLight[b + 5].xyz;
        float den = a.x + a.y * dist + a.z * dist * dist;
        k = den > 0.0 ? 1.0 / den : 1.0;
        if (type == 2) {
            float rho = dot(-L, uLight[b + 4].xyz);
            vec3 cone = uLight[b + 6].xyz;  // cos(theta / 2), cos(phi / 2), falloff
            if (rho <= cone.y)
                return;
            if (rho <= cone.x)
                k *= pow((rho - cone.y) / (cone.x - cone.y), cone.z);
        }
    }
    amb += k * uLight[b + 2].rgb;
    float nl = dot(N, L);
    if (nl > 0.0) {
        dif += k * nl * uLight[b].rgb;
        if (specular) {
            float nh = max(dot(N, SafeNormalize(V + L)), 0.0);
            spe += k * (uMaterial[4].x > 0.0 ? pow(nh, uMaterial[4].x) : 1.0) * uLight[b + 1].rgb;
        }
    }
}
)";

// Writes a vertex shader specialised for one fixed-function state: declarations for what the key
// uses, then position and normal to world and camera space, lighting, fog, texture coordinates and
// Emit. Features the key leaves off mostly produce no code, so a change here must keep the
// declarations and the body under the same conditions.
std::string FixedVertex(const PlatGfxVertexKey& key) {
    const PlatGfxFixedKey& f = key.fixed;
    uint32_t lights = 0;
    // The light types must be packed from slot 0, because counting stops at the first zero.
    while (lights < 8 && f.lights[lights])
        ++lights;
    // Lighting needs the normal, and so do the texture coordinates generated from the normal (1)
    // or the reflection (3). Otherwise the attribute is not declared and a zero normal stands in.
    bool normalUsed = f.lighting != 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (f.stageGen[i] == 1 || f.stageGen[i] == 3)
            normalUsed = true;
    // Attribute locations are fixed by meaning, with coordinate set i at 6 + i. The screen-space
    // path in PlatGfxGlslVertex uses the same numbers.
    std::string s = "layout(location = 0) in vec4 aPosition;\n";
    if (f.blendWeights)
        s += "layout(location = 1) in vec4 aWeight;\n";
    if (f.blendIndices)
        s += "layout(location = 2) in vec4 aIndices;\n";
    if (normalUsed)
        s += "layout(location = 3) in vec4 aNormal;\n";
    s += "layout(location = 4) in vec4 aDiffuse;\nlayout(location = 5) in vec4 aSpecular;\n";
    for (uint32_t i = 0; i < 8; ++i)
        if (key.texSize[i])
            s += "layout(location = " + Num(6 + i) + ") in vec4 aTex" + Num(i) + ";\n";
    s += "uniform mat4 uView, uProj;\nuniform mat4 uTexMatrix[8];\n";
    // With blending, the normals are brought to world space per matrix, so the uniform covers only
    // world to camera. Without it, a single matrix takes them from object to camera space.
    if (f.blendMatrices)
        s += "layout(std140) uniform Palette { mat4 uPalette[256]; };\nuniform mat3 uViewNormal;\n";
    else
        s += "uniform mat4 uWorld;\nuniform mat3 uNormalMatrix;\n";
    if (f.fog)
        s += "uniform vec3 uFog;\n";
    s += kLightVs;
    s += "void main() {\n    vec4 pos = vec4(aPosition.xyz, 1.0);\n";
    s += normalUsed ? "    vec3 nrm = aNormal.xyz;\n" : "    vec3 nrm = vec3(0.0);\n";
    if (f.blendMatrices) {
        // The last weight makes the sum one; indices pick palette entries.
        uint32_t m = std::min<uint32_t>(f.blendMatrices, 4);
        s += "    float w[4] = float[4](0.0, 0.0, 0.0, 0.0);\n    float rest = 1.0;\n";
        // Fills the weights before the last. With three matrices and weights 0.5 and 0.25, w[2]
        // becomes the remaining 0.25. A weight the vertex format lacks stays 0, and its share also
        // falls to the last matrix.
        for (uint32_t k = 0; k + 1 < m; ++k)
            if (k < f.blendWeights)
                s += "    w[" + Num(k) + "] = aWeight[" + Num(k) + "];\n    rest -= w[" + Num(k) + "];\n";
        s += "    w[" + Num(m - 1) + "] = rest;\n";
        // Kind 1 holds plain numbers. Kind 2 arrives as 0..1 values with the first and third
        // swapped, so they are reordered and scaled back to 0..255. Adding 0.5 rounds to the
        // nearest index before truncation. Without indices, the first four entries are used in
        // order.
        s += f.blendIndices == 1   ? "    ivec4 ix = ivec4(aIndices + 0.5);\n"
             : f.blendIndices == 2 ? "    ivec4 ix = ivec4(aIndices.zyxw * 255.0 + 0.5);\n"
                                   : "    ivec4 ix = ivec4(0, 1, 2, 3);\n";
        s += "    vec4 pw = vec4(0.0);\n    vec3 nw = vec3(0.0);\n";
        for (uint32_t k = 0; k < m; ++k) {
            // The clamp keeps a bad index from the vertex data inside the 256-entry palette.
            s += "    { mat4 M = uPalette[clamp(ix[" + Num(k) + "], 0, 255)];\n";
            s += "      pw += w[" + Num(k) + "] * (M * pos);\n";
            // The inverse transpose keeps normals perpendicular to the surface when a matrix
            // scales unevenly. It is computed per vertex, but only when a normal is used.
            if (normalUsed)
                s += "      nw += w[" + Num(k) + "] * (transpose(inverse(mat3(M))) * nrm);\n";
            s += "    }\n";
        }
        s += "    vec4 pe = uView * pw;\n    vec3 ne = uViewNormal * nw;\n";
    } else {
        s += "    vec4 pw = uWorld * pos;\n    vec4 pe = uView * pw;\n    vec3 ne = uNormalMatrix * nrm;\n";
    }
    if (f.normalize)
        s += "    ne = SafeNormalize(ne);\n";
    // The eye sits at the origin looking down +z; a distant viewer looks along z.
    s += f.localViewer ? "    vec3 toEye = SafeNormalize(-pe.xyz);\n" : "    vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    // Chooses where a material colour comes from: 1 is the vertex diffuse, 2 the vertex specular,
    // anything else the material uniform.
    auto source = [&](uint8_t src, const char* material) -> std::string {
        return src == 1 ? "aDiffuse" : src == 2 ? "aSpecular" : material;
    };
    if (f.lighting) {
        s += "    vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
        for (uint32_t i = 0; i < lights; ++i)
            s += "    Shine(" + Num(i) + ", " + Num(f.lights[i]) + ", pe.xyz, ne, toEye, " +
                 (f.specular ? "true" : "false") + ", amb, dif, spe);\n";
        s += "    vec4 cd = " + source(f.diffuseSource, "uMaterial[0]") + ";\n";
        s += "    vec4 ca = " + source(f.ambientSource, "uMaterial[1]") + ";\n";
        s += "    vec4 cs = " + source(f.specularSource, "uMaterial[2]") + ";\n";
        s += "    vec4 ce = " + source(f.emissiveSource, "uMaterial[3]") + ";\n";
        // The lights change only rgb; alpha comes straight from the diffuse source.
        s += "    vDiffuse = vec4(clamp(ce.rgb + ca.rgb * (uAmbient.rgb + amb) + cd.rgb * dif, 0.0, 1.0), "
             "clamp(cd.a, 0.0, 1.0));\n";
        s += "    vSpecular = vec4(clamp(cs.rgb * spe, 0.0, 1.0), aSpecular.a);\n";
    } else {
        s += "    vDiffuse = aDiffuse;\n    vSpecular = aSpecular;\n";
    }
    if (f.fog) {
        // Range fog uses the true distance from the eye, and plain fog only the depth along the
        // view axis.
        s += f.rangeFog ? "    float fd = length(pe.xyz);\n" : "    float fd = pe.z;\n";
        // For linear fog uFog.x is the distance where the factor reaches 0, and uFog.y is the
        // slope: with 100 and 0.02, a distance of 75 gives 0.5. The exponential forms use uFog.z.
        // Values outside 0..1 are limited later, in the fragment shader.
        s += f.fog == PLATGFX_FOG_LINEAR ? "    vFog = (uFog.x - fd) * uFog.y;\n"
             : f.fog == PLATGFX_FOG_EXP  ? "    vFog = exp(-fd * uFog.z);\n"
                                         : "    vFog = exp(-(fd * uFog.z) * (fd * uFog.z));\n";
    } else {
        // Without computed fog, the factor is the one the vertex carries in its specular alpha.
        s += "    vFog = aSpecular.a;\n";
    }
    for (uint32_t i = 0; i < 8; ++i) {
        std::string n = Num(i), v;
        switch (f.stageGen[i]) {
        case 1:
            v = "vec4(ne, 1.0)";
            break;
        case 2:
            v = "vec4(pe.xyz, 1.0)";
            break;
        case 3:
            // The view ray mirrored about the normal.
            s += "    vec4 g" + n + " = vec4(reflect(-toEye, ne), 1.0);\n";
            v = "g" + n;
            break;
        // No generation: the stage reads the coordinate set it is mapped to, which need not have
        // the stage's own number. A set missing from the vertices reads as (0, 0, 0, 1).
        default: {
            uint32_t set = key.stageSet[i] & 7;
            v = key.texSize[set] ? TexSet(set, key.texSize[set]) : "vec4(0.0, 0.0, 0.0, 1.0)";
        }
        }
        // Only the low byte decides whether the texture matrix applies; higher bits do not matter
        // here.
        if (key.stageTransform[i] & 0xFF)
            s += "    vTex[" + n + "] = uTexMatrix[" + n + "] * " + v + ";\n";
        else
            s += "    vTex[" + n + "] = " + v + ";\n";
    }
    // The clip planes are tested against the world position here, while the other two vertex paths
    // pass their clip position.
    s += "    Emit(uProj * pe, pw);\n}\n";
    return s;
}

}  // namespace

// Picks the route by the key's kind. The #version line has to stay first, and DEPTH must be
// defined before kCommonVs uses it. A key of the Shader kind with no program does not take the
// first branch and ends in the screen-space path.
std::string PlatGfxGlslVertex(const PlatGfxVertexKey& key) {
    std::string s = "#version 330 core\n";
    // With clip control, depth 0..w is used as it is. Otherwise it is stretched to GL's -w..w: z =
    // 0 becomes -w and z = w stays w.
    s += key.clipControl ? "#define DEPTH(p) (p.z)\n" : "#define DEPTH(p) (2.0 * p.z - p.w)\n";
    s += kCommonVs;
    if (key.kind == PlatGfxVertexKey::Shader && key.shader) {
        const PlatGfxShaderProgram& p = *key.shader;
        s += "layout(std140) uniform VsConstants { vec4 c[256]; };\n";
        // Defined constants replace the uniform registers they name; reads
        // outside the registers give 0.
        s += "vec4 CR(int i) {\n";
        for (const PlatGfxShaderInstr& in : p.instructions)
            if (in.opcode == PLATGFX_OP_DEF)
                s += "    if (i == " + Num(in.dst.index) + ") return vec4(" + Flt(in.values[0]) + ", " +
                     Flt(in.values[1]) + ", " + Flt(in.values[2]) + ", " + Flt(in.values[3]) + ");\n";
        // The bounds check matters because a0.x can move a relative index anywhere, including
        // below zero.
        s += "    return i >= 0 && i < 256 ? c[i] : vec4(0.0);\n}\n";
        // Input register r is read from attribute location r, unlike the fixed locations of the
        // other paths.
        for (uint32_t r = 0; r < 16; ++r)
            if ((p.inputsDeclared | p.inputsRead) >> r & 1)
                s += "layout(location = " + Num(r) + ") in vec4 v" + Num(r) + ";\n";
        s += kVsHelpers;
        s += "void main() {\n";
        // Temporaries and outputs start at zero because GLSL locals are otherwise undefined, and a
        // program may read a register or leave an output before writing it.
        s += "    vec4 r0 = vec4(0.0)";
        for (int r = 1; r < 12; ++r)
            s += ", r" + std::to_string(r) + " = vec4(0.0)";
        s += ";\n    ivec4 a0 = ivec4(0);\n";
        s += "    vec4 oPos = vec4(0.0), oFog = vec4(0.0), oPts = vec4(0.0), oD0 = vec4(0.0), oD1 = vec4(0.0);\n";
        s += "    vec4 oT[8] = vec4[8](vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), "
             "vec4(0.0));\n";
        Translator tr{p, false, {}};
        s += Program(tr, nullptr);
        // Colours are limited to 0..1 before interpolation, whatever range the program wrote.
        s += "    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, 1.0);\n";
        s += "    for (int i = 0; i < 8; ++i) vTex[i] = oT[i];\n    vFog = oFog.x;\n    Emit(oPos, oPos);\n}\n";
        return s;
    }
    if (key.kind == PlatGfxVertexKey::Transform)
        return s + FixedVertex(key);
    s += "layout(location = 0) in vec4 aPosition;\n";
    s += "layout(location = 4) in vec4 aDiffuse;\nlayout(location = 5) in vec4 aSpecular;\n";
    for (uint32_t i = 0; i < 8; ++i)
        if (key.texSize[i])
            s += "layout(location = " + Num(6 + i) + ") in vec4 aTex" + Num(i) + ";\n";
    s += "uniform vec4 uScreen;\nuniform vec2 uDepth;\n";
    s += "void main() {\n";
    // Screen vertices: pixels of the target, depth as stored, 1/w.
    s += "    float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n";
    s += "    float range = uDepth.y - uDepth.x;\n";
    // Maps target pixels to -1..1 with y still down. On a 640 x 480 target at the origin, (320,
    // 120) gives (0, -0.5), and the negated y below makes that 0.5, the y-up form Emit expects.
    s += "    vec2 n = (aPosition.xy - uScreen.xy) / uScreen.zw * 2.0 - 1.0;\n";
    // Depth is rescaled relative to the uDepth range, with 0 for an empty range. Multiplying by w
    // cancels in the perspective divide, so the pixel position is unchanged while the texture
    // coordinates still interpolate with perspective.
    s += "    vec4 p = vec4(n.x, -n.y, range > 0.0 ? (aPosition.z - uDepth.x) / range : 0.0, 1.0) * w;\n";
    s += "    vDiffuse = aDiffuse;\n    vSpecular = aSpecular;\n    vFog = aSpecular.a;\n";
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t set = key.stageSet[i] & 7;
        if (!key.texSize[set])
            s += "    vTex[" + Num(i) + "] = vec4(0.0, 0.0, 0.0, 1.0);\n";
        else
            s += "    vTex[" + Num(i) + "] = " + TexSet(set, key.texSize[set]) + ";\n";
    }
    s += "    Emit(p, p);\n}\n";
    return s;
}

// Builds a shader from a pixel program when the key has one, otherwise from its texture stages.
// Both routes leave the colour in col and hand over to Finish.
std::string PlatGfxGlslFragment(const PlatGfxFragmentKey& key) {
    std::string s = "#version 330 core\n";
    s += kCommonFs;
    if (key.shader) {
        const PlatGfxShaderProgram& p = *key.shader;
        s += "uniform vec4 uPsConst[8];\n";
        for (uint32_t i = 0; i < 4; ++i)
            s += SamplerDecl(i, key.texture[i]);
        s += "void main() {\n";
        s += "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = "
             "vec4(0.0);\n    float pad[4] = float[4](0.0, 0.0, 0.0, 0.0);\n";
        // Defined constants stand in for the uniform registers they name.
        std::string defs = Defs(p, "pc");
        // Uniforms cannot be assigned, so a program with its own constants works on a local copy
        // of all eight, with the defined ones overwritten.
        if (!defs.empty()) {
            s += "    vec4 pc[8];\n    for (int i = 0; i < 8; ++i) pc[i] = uPsConst[i];\n" + defs;
        }
        Translator tr{p, true, {}};
        // The body is generated against the uniform name first and then redirected to the copy by
        // text replacement, which also covers constants used inside texture instructions.
        std::string body = Program(tr, &key);
        if (!defs.empty()) {
            // Read the defined copies instead of the uniforms.
            for (size_t at = 0; (at = body.find("uPsConst[", at)) != std::string::npos;)
                body.replace(at, 9, "pc["), at += 3;
        }
        // A pixel program's result is whatever r0 holds at the end.
        s += body + "    vec4 col = r0;\n";
        return s + Finish(key);
    }
    for (uint32_t i = 0; i < key.stageCount; ++i)
        s += SamplerDecl(i, key.stages[i].texture);
    // The running colour starts as the diffuse colour, which is also the output when there are no
    // stages. bump and lum carry a bump stage's result into the next iteration.
    s += "void main() {\n    vec4 cur = vDiffuse, temp = vec4(0.0), tex, next;\n";
    s += "    vec2 bump = vec2(0.0);\n    float lum = 1.0;\n";
    for (uint32_t i = 0; i < key.stageCount; ++i) {
        const PlatGfxStageKey& st = key.stages[i];
        std::string n = Num(i), tc = "vTex[" + n + "]";
        // projected is zero for none, otherwise the one-based component to divide by: 3 divides by
        // vTex[n][2].
        std::string coord = st.projected ? "(" + tc + ".xyz / " + tc + "[" + Num(st.projected - 1u) + "])" : tc + ".xyz";
        // The offset applies only directly after a bump stage; later stages ignore the values left
        // in bump and lum.
        bool bumped = i > 0 && (key.stages[i - 1].colorOp == PLATGFX_TOP_BUMPENVMAP ||
                                key.stages[i - 1].colorOp == PLATGFX_TOP_BUMPENVMAPLUMINANCE);
        if (bumped)
            coord = "(" + coord + " + vec3(bump, 0.0))";
        s += "    tex = Sample" + n + "(" + coord + ");\n";
        if (bumped)
            s += "    tex.rgb *= lum;\n";
        // PREMODULATE needs the following texture ahead of its turn. After the last stage there is
        // none, and white leaves argument 1 unchanged.
        if (st.colorOp == PLATGFX_TOP_PREMODULATE || st.alphaOp == PLATGFX_TOP_PREMODULATE)
            s += i + 1 < key.stageCount ? "    next = Sample" + Num(i + 1) + "(vTex[" + Num(i + 1) + "].xyz);\n"
                                        : "    next = vec4(1.0);\n";
        if (st.colorOp == PLATGFX_TOP_BUMPENVMAP || st.colorOp == PLATGFX_TOP_BUMPENVMAPLUMINANCE) {
            // The next stage's coordinates move by this stage's (du, dv) through the matrix.
            s += "    bump = uBump[" + n + "] * tex.xy;\n";
            // lum is set back to 1.0 in the plain form, so an earlier luminance stage cannot dim
            // the texture after this one.
            s += st.colorOp == PLATGFX_TOP_BUMPENVMAPLUMINANCE
                     ? "    lum = clamp(tex.z * uBumpL[" + n + "].x + uBumpL[" + n + "].y, 0.0, 1.0);\n"
                     : "    lum = 1.0;\n";
            // A bump stage writes no colour, so cur and temp pass through to the next stage
            // unchanged.
            continue;
        }
        std::string dst = st.resultArg == PLATGFX_TA_TEMP ? "temp" : "cur";
        std::string rgb = Op(st.colorOp, st, false, "cur.rgb");
        // With the alpha operation disabled, the current alpha is carried along, even when the
        // result goes to temp.
        std::string a = st.alphaOp == PLATGFX_TOP_DISABLE ? "cur.a" : Op(st.alphaOp, st, true, "cur.a");
        if (st.colorOp == PLATGFX_TOP_DOTPRODUCT3)  // the dot product goes to every channel
            a = "dot(" + Arg(st.colorArg[1], false) + " * 2.0 - 1.0, " + Arg(st.colorArg[2], false) + " * 2.0 - 1.0)";
        // Colour and alpha are both worked out before dst is assigned, so the alpha expression
        // still sees the old cur or temp. The clamp after each stage keeps overbright results,
        // such as those of MODULATE4X, from reaching the next one.
        s += "    { vec3 c = " + rgb + "; float al = " + a + ";\n      " + dst +
             " = clamp(vec4(c, al), 0.0, 1.0); }\n";
    }
    s += "    vec4 col = cur;\n";
    return s + Finish(key);
}
