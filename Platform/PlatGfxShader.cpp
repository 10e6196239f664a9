/*
 * Decodes a version 1.1 vertex or pixel shader token stream into a list of instructions, checks
 * that list against the rules of its version and prints it as assembly text. Reader settles the
 * token layout first, so Validator can rely on known opcodes and filled operands; what Validator
 * learns, such as the inputs read, goes into the same program. One opcode table serves decoding,
 * checking and printing. A separate reader turns older vertex declaration tokens into elements,
 * strides and a mask of fed registers, which can then be matched against the inputs of a validated
 * vertex shader.
 */
#include "Platform/PlatGfxShader.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {

// The kind decides the order: a DECL must precede everything executable, and in pixel shaders a
// TEXOP must precede the first ARITH. A nop is ARITH too, so it ends both earlier phases.
enum Kind : uint8_t { ARITH, TEXOP, DECL };

// The sources field counts source tokens only; ParamCount adds the destination. The vs and ps
// flags say which shader version accepts the opcode, and FindOp hides a row from the other one.
struct OpInfo {
    uint32_t op;
    const char* name;
    uint8_t sources;
    uint8_t slots;  // vs instruction slots
    Kind kind;
    bool vs, ps;
};

// A row added here is accepted by the decoder at once. Unless ComponentsUsed lists the opcode as
// well, its sources are taken to read just the components in the write mask, and a new parameter
// layout needs its own case in ParamCount.
const OpInfo kOps[] = {
    {PLATGFX_OP_NOP, "nop", 0, 1, ARITH, true, true},
    {PLATGFX_OP_MOV, "mov", 1, 1, ARITH, true, true},
    {PLATGFX_OP_ADD, "add", 2, 1, ARITH, true, true},
    {PLATGFX_OP_SUB, "sub", 2, 1, ARITH, true, true},
    {PLATGFX_OP_MAD, "mad", 3, 1, ARITH, true, true},
    {PLATGFX_OP_MUL, "mul", 2, 1, ARITH, true, true},
    {PLATGFX_OP_RCP, "rcp", 1, 1, ARITH, true, false},
    {PLATGFX_OP_RSQ, "rsq", 1, 1, ARITH, true, false},
    {PLATGFX_OP_DP3, "dp3", 2, 1, ARITH, true, true},
    {PLATGFX_OP_DP4, "dp4", 2, 1, ARITH, true, false},
    {PLATGFX_OP_MIN, "min", 2, 1, ARITH, true, false},
    {PLATGFX_OP_MAX, "max", 2, 1, ARITH, true, false},
    {PLATGFX_OP_SLT, "slt", 2, 1, ARITH, true, false},
    {PLATGFX_OP_SGE, "sge", 2, 1, ARITH, true, false},
    {PLATGFX_OP_EXP, "exp", 1, 10, ARITH, true, false},
    {PLATGFX_OP_LOG, "log", 1, 10, ARITH, true, false},
    {PLATGFX_OP_LIT, "lit", 1, 3, ARITH, true, false},
    {PLATGFX_OP_DST, "dst", 2, 1, ARITH, true, false},
    {PLATGFX_OP_LRP, "lrp", 3, 1, ARITH, false, true},
    {PLATGFX_OP_FRC, "frc", 1, 3, ARITH, true, false},
    {PLATGFX_OP_M4X4, "m4x4", 2, 4, ARITH, true, false},
    {PLATGFX_OP_M4X3, "m4x3", 2, 3, ARITH, true, false},
    {PLATGFX_OP_M3X4, "m3x4", 2, 4, ARITH, true, false},
    {PLATGFX_OP_M3X3, "m3x3", 2, 3, ARITH, true, false},
    {PLATGFX_OP_M3X2, "m3x2", 2, 2, ARITH, true, false},
    {PLATGFX_OP_DCL, "dcl", 0, 0, DECL, true, false},
    {PLATGFX_OP_TEXCOORD, "texcoord", 0, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXKILL, "texkill", 0, 0, TEXOP, false, true},
    {PLATGFX_OP_TEX, "tex", 0, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXBEM, "texbem", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXBEML, "texbeml", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXREG2AR, "texreg2ar", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXREG2GB, "texreg2gb", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X2PAD, "texm3x2pad", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X2TEX, "texm3x2tex", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X3PAD, "texm3x3pad", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X3TEX, "texm3x3tex", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X3SPEC, "texm3x3spec", 2, 0, TEXOP, false, true},
    {PLATGFX_OP_TEXM3X3VSPEC, "texm3x3vspec", 1, 0, TEXOP, false, true},
    {PLATGFX_OP_EXPP, "expp", 1, 1, ARITH, true, false},
    {PLATGFX_OP_LOGP, "logp", 1, 1, ARITH, true, false},
    {PLATGFX_OP_CND, "cnd", 3, 1, ARITH, false, true},
    {PLATGFX_OP_DEF, "def", 0, 0, DECL, true, true},
};

// Returns null when the opcode is unknown or belongs only to the other version: rcp is found for a
// vertex shader but not for a pixel shader. The decoder turns that null into an error, which is
// why the validator uses the result without a check.
const OpInfo* FindOp(uint32_t op, bool pixel) {
    for (const OpInfo& o : kOps)
        if (o.op == op && (pixel ? o.ps : o.vs))
            return &o;
    return nullptr;
}

// Tokens after the instruction token.
uint32_t ParamCount(const OpInfo& o) {
    // Nop has not even a destination, dcl has a usage token and a destination, and def has a
    // destination and four floats. The rest have a destination plus their sources, so mad takes 1
    // + 3 = 4 tokens and tex takes 1.
    if (o.op == PLATGFX_OP_NOP)
        return 0;
    if (o.op == PLATGFX_OP_DCL)
        return 2;
    if (o.op == PLATGFX_OP_DEF)
        return 5;
    return 1 + o.sources;
}

// Indexed by the dcl usage number, so the order matters. The 14 entries must agree with the bound
// in InstrText and with the validator's highest usage, 13.
const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                               "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                               "color",    "fog",         "depth",        "sample"};

// The format may hold at most three conversions, each for an unsigned int; arguments left over are
// ignored. Text beyond 127 characters is cut off.
std::string Fmt(const char* f, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    char t[128];
    std::snprintf(t, sizeof t, f, a, b, c);
    return t;
}

// The type is split over the token: bits 28 to 30 give its low three bits, and bits 11 and 12 the
// two above them. With bit 11 set and bits 28 to 30 clear, the type is 8.
uint32_t RegType(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }

// Unknown types and output indexes still give a printable name with a question mark, so a rejected
// instruction can be quoted in its own error message.
std::string RegName(uint32_t type, uint32_t index, bool pixel, bool relative) {
    switch (type) {
    case PLATGFX_REG_TEMP:
        return "r" + std::to_string(index);
    case PLATGFX_REG_INPUT:
        return "v" + std::to_string(index);
    case PLATGFX_REG_CONST:
        if (relative)
            return index ? "c[a0.x + " + std::to_string(index) + "]" : std::string("c[a0.x]");
        return "c" + std::to_string(index);
    case PLATGFX_REG_ADDR:
        // One register type number means a texture register in pixel shaders and the address
        // register in vertex shaders, so the name depends on the version.
        return (pixel ? "t" : "a") + std::to_string(index);
    case PLATGFX_REG_RASTOUT:
        return index == 0 ? "oPos" : index == 1 ? "oFog" : index == 2 ? "oPts" : "o?" + std::to_string(index);
    case PLATGFX_REG_ATTROUT:
        return "oD" + std::to_string(index);
    case PLATGFX_REG_TEXCRDOUT:
        return "oT" + std::to_string(index);
    }
    return "?" + std::to_string(type) + "_" + std::to_string(index);
}

// A full mask prints nothing, 0x3 prints .xy and 0x8 prints .w. An empty mask leaves a lone dot.
std::string MaskText(uint32_t mask) {
    if (mask == 0xF)
        return "";
    std::string s = ".";
    for (int c = 0; c < 4; ++c)
        if (mask >> c & 1)
            s += "xyzw"[c];
    return s;
}

// Each pair of bits, lowest first, chooses the component delivered as x, y, z and w in turn. 0xE4
// is the identity and prints nothing, while 0x1B prints .wzyx.
std::string SwizzleText(uint32_t swz) {
    if (swz == 0xE4)
        return "";
    uint32_t c0 = swz & 3;
    // Multiplying by 0x55 copies a two-bit choice into all four positions, so this finds a
    // replicated component: 0xFF is 3 * 0x55 and prints as .w.
    if (swz == c0 * 0x55)
        return std::string(".") + "xyzw"[c0];
    std::string s = ".";
    for (int c = 0; c < 4; ++c)
        s += "xyzw"[swz >> (2 * c) & 3];
    return s;
}

std::string DstText(const PlatGfxShaderDst& d, bool pixel) {
    return RegName(d.type, d.index, pixel, false) + MaskText(d.mask);
}

// The modifier goes around the register name but before the swizzle, so the negated bias of r0
// with alpha replicated reads -r0_bias.w.
std::string SrcText(const PlatGfxShaderSrc& s, bool pixel) {
    std::string r = RegName(s.type, s.index, pixel, s.relative);
    std::string sw = SwizzleText(s.swizzle);
    switch (s.modifier) {
    case PLATGFX_SRCMOD_NEG:
        return "-" + r + sw;
    case PLATGFX_SRCMOD_BIAS:
        return r + "_bias" + sw;
    case PLATGFX_SRCMOD_BIASNEG:
        return "-" + r + "_bias" + sw;
    case PLATGFX_SRCMOD_SIGN:
        return r + "_bx2" + sw;
    case PLATGFX_SRCMOD_SIGNNEG:
        return "-" + r + "_bx2" + sw;
    case PLATGFX_SRCMOD_COMP:
        return "1-" + r + sw;
    case PLATGFX_SRCMOD_X2:
        return r + "_x2" + sw;
    case PLATGFX_SRCMOD_X2NEG:
        return "-" + r + "_x2" + sw;
    }
    return r + sw;
}

// Serves both listings and validator errors, so it must cope with instructions that decode but
// break the rules. An opcode without a table row for this version prints as a question mark.
std::string InstrText(const PlatGfxShaderInstr& in, bool pixel) {
    const OpInfo* o = FindOp(in.opcode, pixel);
    std::string s = in.coissue ? "+" : "";
    if (in.opcode == PLATGFX_OP_DCL) {
        s += "dcl_";
        // The decoder lets any five-bit usage through, up to 31, so this bound keeps the index
        // inside the table.
        s += in.usage < 14 ? kUsages[in.usage] : "?";
        if (in.usageIndex)
            s += std::to_string(in.usageIndex);
        return s + " " + DstText(in.dst, pixel);
    }
    if (in.opcode == PLATGFX_OP_DEF) {
        s += "def " + DstText(in.dst, pixel);
        for (float v : in.values) {
            char t[32];
            std::snprintf(t, sizeof t, ", %g", double(v));
            s += t;
        }
        return s;
    }
    s += o ? o->name : "?";
    if (in.hasDst) {
        // The shift is a signed power of two: 1 is _x2 and -1 is _d2. The field can hold -8 to 7,
        // and values beyond three either way print no suffix.
        switch (in.dst.shift) {
        case 1: s += "_x2"; break;
        case 2: s += "_x4"; break;
        case 3: s += "_x8"; break;
        case -1: s += "_d2"; break;
        case -2: s += "_d4"; break;
        case -3: s += "_d8"; break;
        }
        if (in.dst.saturate)
            s += "_sat";
        s += " " + DstText(in.dst, pixel);
    }
    for (uint32_t i = 0; i < in.sourceCount; ++i)
        s += ", " + SrcText(in.src[i], pixel);
    return s;
}

// ---- Decoding ----

struct Reader {
    // Borrowed, so the stream must stay valid while Decode runs; max counts tokens, not bytes.
    const uint32_t* tokens;
    size_t max;
    bool pixel = false;
    std::string error;

    // Keeps the first error and returns false, so a check can return the call directly and the
    // innermost message survives.
    bool Fail(std::string e) {
        if (error.empty())
            error = std::move(e);
        return false;
    }

    // Takes the mask from bits 16 to 19, the modifier from bits 20 to 23 and the shift from bits
    // 24 to 27. Fields are stored between the checks, so after a failure d may be half filled. The
    // position is used only in messages.
    bool Dst(uint32_t t, PlatGfxShaderDst* d, size_t at) {
        if (!(t & 0x80000000u))
            return Fail(Fmt("token %u: a destination must have bit 31 set", uint32_t(at)));
        if (t & 0xC000)
            return Fail(Fmt("token %u: reserved bits set in a destination", uint32_t(at)));
        if (t & 0x2000)
            return Fail(Fmt("token %u: relative addressing on a destination", uint32_t(at)));
        d->type = RegType(t);
        d->index = t & 0x7FF;
        d->mask = (t >> 16) & 0xF;
        uint32_t mod = (t >> 20) & 0xF;
        // Bit 0 of the field, saturation, is the one modifier accepted; any other bit fails.
        if (mod & ~1u)
            return Fail(Fmt("token %u: result modifier 0x%x not known", uint32_t(at), mod));
        d->saturate = mod & 1;
        uint32_t shift = (t >> 24) & 0xF;
        // Sign-extends the four-bit field by hand: 0xF becomes 15 - 16 = -1, a halving, and 0x2
        // stays 2, a multiplication by four.
        d->shift = shift & 8 ? int32_t(shift) - 16 : int32_t(shift);
        return true;
    }

    // Unlike a destination, a source may carry the relative bit 13. It is accepted here on any
    // register type; which registers may use it is a question for the validator.
    bool Src(uint32_t t, PlatGfxShaderSrc* s, size_t at) {
        if (!(t & 0x80000000u))
            return Fail(Fmt("token %u: a source must have bit 31 set", uint32_t(at)));
        if (t & 0xC000)
            return Fail(Fmt("token %u: reserved bits set in a source", uint32_t(at)));
        s->type = RegType(t);
        s->index = t & 0x7FF;
        s->relative = (t & 0x2000) != 0;
        s->swizzle = (t >> 16) & 0xFF;
        s->modifier = (t >> 24) & 0xF;
        if (s->modifier > PLATGFX_SRCMOD_X2NEG)
            return Fail(Fmt("token %u: source modifier %u not known", uint32_t(at), s->modifier));
        return true;
    }

    // Walks from the version token to the end token, moving pos by one whole instruction or
    // comment each round. Bounds are tested before parameters are read. On failure, out keeps the
    // instructions decoded so far, so callers must go by the return value.
    bool Decode(PlatGfxShaderProgram* out) {
        *out = PlatGfxShaderProgram{};
        if (!tokens || max < 1)
            return Fail("no tokens");
        uint32_t v = tokens[0];
        if (v != PLATGFX_VS_1_1 && v != PLATGFX_PS_1_1)
            return Fail(Fmt("version token 0x%08x is not vs_1_1 or ps_1_1", v));
        out->version = v;
        out->pixel = pixel = v == PLATGFX_PS_1_1;
        size_t pos = 1;
        for (;;) {
            if (pos >= max)
                return Fail("stream ends without an end token");
            uint32_t t = tokens[pos];
            if (t == PLATGFX_SHADER_END) {
                ++pos;
                break;
            }
            uint32_t op = t & 0xFFFF;
            if (op == PLATGFX_OP_COMMENT) {
                // A comment carries its own token count in bits 16 to 30, so a count of 3 moves
                // pos by 4. The test comes before the move, which keeps pos from passing max.
                uint64_t n = (t >> 16) & 0x7FFF;
                if (t & 0x80000000u)
                    return Fail(Fmt("token %u: bad comment token", uint32_t(pos)));
                if (pos + 1 + n > max)
                    return Fail(Fmt("token %u: comment of %u tokens runs past the end", uint32_t(pos), uint32_t(n)));
                pos += 1 + n;
                continue;
            }
            if (t & 0x80000000u)
                return Fail(Fmt("token %u: parameter token 0x%08x where an instruction was expected", uint32_t(pos), t));
            const OpInfo* o = FindOp(op, pixel);
            if (!o)
                return Fail(Fmt("token %u: opcode %u not in this version", uint32_t(pos), op));
            // Bits 16 to 23, 28 and 29 must be clear. That leaves the length in bits 24 to 27 and
            // the co-issue flag in bit 30.
            if (t & 0x30FF0000u)
                return Fail(Fmt("token %u: control bits 0x%08x not allowed", uint32_t(pos), t & 0x30FF0000u));
            uint32_t n = ParamCount(*o);
            // The length field may be zero, and then the table alone decides. Otherwise it must
            // agree with the table, so mul, with a destination and two sources, accepts 0 or 3.
            uint32_t len = (t >> 24) & 0xF;
            if (len && pos + 1 + len > max)
                return Fail(Fmt("token %u: length field %u runs past the end", uint32_t(pos), len));
            if (len && len != n)
                return Fail(Fmt("token %u: length field %u, the instruction has %u", uint32_t(pos), len, n));
            if (pos + 1 + n > max)
                return Fail(Fmt("token %u: instruction runs past the end", uint32_t(pos)));
            PlatGfxShaderInstr in;
            in.opcode = op;
            // The position is kept so that validator errors can point back into the stream.
            in.token = uint32_t(pos);
            in.coissue = (t & 0x40000000u) != 0;
            const uint32_t* p = tokens + pos + 1;
            if (op == PLATGFX_OP_DCL) {
                // The second mask refuses every bit other than the usage in bits 0 to 4, the usage
                // index in bits 16 to 19 and the marker bit 31.
                if (!(p[0] & 0x80000000u) || (p[0] & 0x7FF0FFE0u))
                    return Fail(Fmt("token %u: bad dcl usage token 0x%08x", uint32_t(pos + 1), p[0]));
                in.usage = p[0] & 0x1F;
                in.usageIndex = (p[0] >> 16) & 0xF;
                in.hasDst = true;
                if (!Dst(p[1], &in.dst, pos + 2))
                    return false;
            } else if (op == PLATGFX_OP_DEF) {
                in.hasDst = true;
                if (!Dst(p[0], &in.dst, pos + 1))
                    return false;
                // The four constants are raw 32-bit floats, so their bits are copied as they
                // stand; converting the integers would change the values. Bit 31 is a sign here,
                // not a parameter marker, so it is not tested.
                std::memcpy(in.values, p + 1, 16);
            } else if (n) {
                in.hasDst = true;
                if (!Dst(p[0], &in.dst, pos + 1))
                    return false;
                in.sourceCount = o->sources;
                for (uint32_t i = 0; i < o->sources; ++i)
                    if (!Src(p[1 + i], &in.src[i], pos + 2 + i))
                        return false;
            }
            out->instructions.push_back(in);
            pos += 1 + n;
        }
        // By now pos has passed the end token, so the count takes in the version token, the
        // comments and the end token.
        out->tokenCount = uint32_t(pos);
        return true;
    }
};

// ---- Validation ----

// Components of a source an instruction reads, before swizzling.
uint32_t ComponentsUsed(uint32_t op, uint32_t srcIndex, uint32_t dstMask) {
    // Falls back on the write mask, which suits opcodes that work component by component. Dot
    // products and matrices read fixed components whatever they write. Scalar opcodes such as rcp
    // ask for w, which the swizzle may then redirect. Lit leaves out z, and dst takes y and z from
    // its first source but y and w from its second.
    switch (op) {
    case PLATGFX_OP_DP3:
        return 0x7;
    case PLATGFX_OP_DP4:
    case PLATGFX_OP_M4X4:
    case PLATGFX_OP_M4X3:
        return 0xF;
    case PLATGFX_OP_M3X4:
    case PLATGFX_OP_M3X3:
    case PLATGFX_OP_M3X2:
        return 0x7;
    case PLATGFX_OP_RCP:
    case PLATGFX_OP_RSQ:
    case PLATGFX_OP_EXP:
    case PLATGFX_OP_LOG:
    case PLATGFX_OP_EXPP:
    case PLATGFX_OP_LOGP:
        return 0x8;
    case PLATGFX_OP_LIT:
        return 0xB;
    case PLATGFX_OP_DST:
        return srcIndex == 0 ? 0x6 : 0xA;
    }
    return dstMask;
}

// Maps the components an opcode asks for to those fetched from the register. When rcp asks for w
// (0x8) through the swizzle .x (0x00), the result is 0x1, so only x must have been written.
// Positions that choose the same component merge into one bit.
uint32_t Swizzled(uint32_t used, uint32_t swz) {
    uint32_t m = 0;
    for (int c = 0; c < 4; ++c)
        if (used >> c & 1)
            m |= 1u << (swz >> (2 * c) & 3);
    return m;
}

// Zero means the opcode is not a matrix one. Otherwise the second source stands for this many
// registers in a row, starting at the one named.
uint32_t MatrixRows(uint32_t op) {
    switch (op) {
    case PLATGFX_OP_M4X4:
    case PLATGFX_OP_M3X4:
        return 4;
    case PLATGFX_OP_M4X3:
    case PLATGFX_OP_M3X3:
        return 3;
    case PLATGFX_OP_M3X2:
        return 2;
    }
    return 0;
}

// Checks one decoded program from top to bottom, tracking which register components have been
// written so far. Use a fresh one for each program, since that state is not reset. The opcodes
// must have passed the decoder for the same version, or FindOp would return null here.
struct Validator {
    // Results such as inputsRead are stored through a const_cast of this reference, so the program
    // behind it must not itself be a const object.
    const PlatGfxShaderProgram& prog;
    const PlatGfxShaderLimits& limits;
    std::string error;
    uint32_t written[16] = {};  // temps (vs r0-r11; ps r0-r1 at 0-1, t0-t3 at 8-11)
    bool a0Written = false;
    uint32_t oPosMask = 0;

    // Quotes the offending instruction as text together with its token position, and returns false
    // so that a check can return the call directly.
    bool Fail(const PlatGfxShaderInstr& in, const std::string& why) {
        error = "instruction at token " + std::to_string(in.token) + " (" + InstrText(in, prog.pixel) + "): " + why;
        return false;
    }

    // Makes one pass, taking for each instruction its slot cost, then its sources and last its
    // destination. With that order an instruction cannot satisfy its own read: add r0, r0, v0
    // fails unless r0 was written earlier.
    bool Vs() {
        bool executable = false;
        uint32_t slots = 0;
        for (const PlatGfxShaderInstr& in : prog.instructions) {
            const OpInfo* o = FindOp(in.opcode, false);
            if (in.coissue)
                return Fail(in, "co-issue is for pixel shaders");
            if (o->kind == DECL) {
                if (executable)
                    return Fail(in, "declarations must come before the first instruction");
                if (in.opcode == PLATGFX_OP_DCL) {
                    if (in.dst.type != PLATGFX_REG_INPUT || in.dst.index >= 16 || in.usage > 13)
                        return Fail(in, "dcl declares an input register v0-v15 with a known usage");
                    if (in.dst.saturate || in.dst.shift || in.dst.mask == 0)
                        return Fail(in, "dcl takes no modifiers");
                    const_cast<PlatGfxShaderProgram&>(prog).inputsDeclared |= 1u << in.dst.index;
                } else {
                    if (in.dst.type != PLATGFX_REG_CONST || in.dst.index >= limits.vertexConstants ||
                        in.dst.mask != 0xF || in.dst.saturate || in.dst.shift)
                        return Fail(in, "def defines a whole constant register of the device");
                }
                continue;
            }
            executable = true;
            // Costs differ by opcode: exp takes 10 slots, so twelve of them fit in 120 and a
            // thirteenth fails.
            slots += o->slots;
            if (slots > 128)
                return Fail(in, "more than 128 instruction slots");
            if (!in.hasDst)
                continue;
            // Sources.
            std::set<uint32_t> consts, inputs;
            for (uint32_t i = 0; i < in.sourceCount; ++i) {
                const PlatGfxShaderSrc& s = in.src[i];
                if (s.modifier != PLATGFX_SRCMOD_NONE && s.modifier != PLATGFX_SRCMOD_NEG)
                    return Fail(in, "vertex sources take only negation");
                if (s.relative && s.type != PLATGFX_REG_CONST)
                    return Fail(in, "relative addressing is for constants");
                // Only the second source of a matrix opcode covers several registers. In m4x4 with
                // c4 it reads c4 to c7, so span is 4; in other cases it is 1.
                uint32_t rows = i == 1 ? MatrixRows(in.opcode) : 0;
                uint32_t span = rows ? rows : 1;
                uint32_t used = Swizzled(ComponentsUsed(in.opcode, i, in.dst.mask), s.swizzle);
                switch (s.type) {
                case PLATGFX_REG_TEMP:
                    // A span of 4 may start at r8 at the latest, as 8 + 4 = 12. The test must come
                    // before the loop, because it also keeps the index inside written[].
                    if (s.index + span > 12)
                        return Fail(in, "temp register beyond r11");
                    for (uint32_t r = 0; r < span; ++r)
                        if ((written[s.index + r] & used) != used)
                            return Fail(in, "reads r" + std::to_string(s.index + r) + " before it is written");
                    break;
                case PLATGFX_REG_INPUT:
                    if (s.index + span > 16)
                        return Fail(in, "input register beyond v15");
                    for (uint32_t r = 0; r < span; ++r)
                        const_cast<PlatGfxShaderProgram&>(prog).inputsRead |= 1u << (s.index + r);
                    inputs.insert(s.index);
                    break;
                case PLATGFX_REG_CONST:
                    if (s.relative) {
                        if (!a0Written)
                            return Fail(in, "reads a0 before it is written");
                        if (s.index >= limits.vertexConstants)
                            return Fail(in, "constant offset beyond the device's constants");
                        // The added 0x10000 keeps c[a0.x + 5] apart from c5. Indexes have only 11
                        // bits, so the two ranges cannot meet, and using both forms in one
                        // instruction counts as two registers.
                        consts.insert(0x10000 + s.index);
                    } else {
                        if (s.index + span > limits.vertexConstants)
                            return Fail(in, "constant register beyond the device's constants");
                        consts.insert(s.index);
                    }
                    break;
                default:
                    return Fail(in, "register type cannot be read in a vertex shader");
                }
            }
            // Because these are sets, reading one register twice counts once: mul r0, c5, c5
            // passes this test and mul r0, c5, c6 fails. A matrix is entered by its first register
            // alone, so its rows do not count against the limit.
            if (consts.size() > 1)
                return Fail(in, "reads two constant registers");
            if (inputs.size() > 1)
                return Fail(in, "reads two input registers");
            // Destination.
            const PlatGfxShaderDst& d = in.dst;
            if (d.saturate || d.shift)
                return Fail(in, "vertex results take no modifiers");
            if (!d.mask)
                return Fail(in, "empty write mask");
            if (uint32_t rows = MatrixRows(in.opcode)) {
                // The mask needs one component for each row: .xy for two rows, .xyz for three and
                // .xyzw for four.
                uint32_t want = in.opcode == PLATGFX_OP_M3X2 ? 0x3 : rows == 4 ? 0xF : 0x7;
                if (d.mask != want)
                    return Fail(in, "matrix result mask must match its rows");
            }
            switch (d.type) {
            case PLATGFX_REG_TEMP:
                if (d.index >= 12)
                    return Fail(in, "temp register beyond r11");
                // Adds to the mask, so a register may be built up in parts: .xy followed by .zw
                // gives 0x3 | 0xC = 0xF.
                written[d.index] |= d.mask;
                break;
            case PLATGFX_REG_ADDR:
                if (d.index != 0 || in.opcode != PLATGFX_OP_MOV || d.mask != 0x1)
                    return Fail(in, "only mov a0.x writes the address register");
                // Only the x component can be written, so a single flag is enough to track the
                // register.
                a0Written = true;
                break;
            case PLATGFX_REG_RASTOUT:
                if (d.index > 2)
                    return Fail(in, "no such output");
                // Scalar outputs: .x, or the whole register (only x is used).
                if (d.index && d.mask != 0x1 && d.mask != 0xF)
                    return Fail(in, "oFog and oPts are written through .x");
                if (!d.index)
                    oPosMask |= d.mask;
                break;
            case PLATGFX_REG_ATTROUT:
                if (d.index >= 2)
                    return Fail(in, "colour output beyond oD1");
                break;
            case PLATGFX_REG_TEXCRDOUT:
                if (d.index >= 8)
                    return Fail(in, "texture output beyond oT7");
                break;
            default:
                return Fail(in, "register type cannot be written in a vertex shader");
            }
        }
        // A shader with no dcl at all skips this test; PlatGfxVsDeclMatch can compare its inputs
        // with an older declaration. A single dcl makes them necessary for each input read:
        // reading v0 and v3 (0x9) with only v0 declared (0x1) leaves 0x8 and fails.
        if (prog.inputsDeclared && (prog.inputsRead & ~prog.inputsDeclared)) {
            error = "reads an input register that has no dcl";
            return false;
        }
        // Partial writes add up, so oPos.xyz in one instruction and oPos.w in another are enough.
        // This can only be judged after the last instruction.
        if (oPosMask != 0xF) {
            error = "oPos is not fully written";
            return false;
        }
        const_cast<PlatGfxShaderProgram&>(prog).slots = slots;
        return true;
    }

    // Slot of a pixel register in written[]: r0-r1 at 0-1, t0-t3 at 8-11.
    static int PsSlot(uint32_t type, uint32_t index) {
        // For example, r1 maps to 1 and t2 to 10. Any other register gives -1, which callers must
        // test before indexing written[].
        if (type == PLATGFX_REG_TEMP && index < 2)
            return int(index);
        if (type == PLATGFX_REG_ADDR && index < 4)
            return 8 + int(index);
        return -1;
    }

    // Enforces three phases in order: def, texture instructions, arithmetic. The executable and
    // arithmetic flags are set once and not cleared, so going back to an earlier phase fails. The
    // pad variables follow a matrix sequence across instructions, and prev holds the last
    // executable instruction for the pad and co-issue checks.
    bool Ps() {
        bool executable = false, arithmetic = false;
        uint32_t texOps = 0, arithOps = 0, texWritten = 0;
        uint32_t padNext = 0;  // register the next texture instruction must write (pad sequences), 0 = free
        // padLeft counts the instructions a matrix sequence still owes, its closing one included;
        // padSource is the t register that the whole sequence must read.
        uint32_t padLeft = 0, padSource = 0;
        const PlatGfxShaderInstr* prev = nullptr;
        for (const PlatGfxShaderInstr& in : prog.instructions) {
            const OpInfo* o = FindOp(in.opcode, true);
            if (o->kind == DECL) {
                if (executable)
                    return Fail(in, "def must come before the first instruction");
                if (in.dst.type != PLATGFX_REG_CONST || in.dst.index >= 8 || in.dst.mask != 0xF || in.dst.saturate ||
                    in.dst.shift)
                    return Fail(in, "def defines one of c0-c7");
                continue;
            }
            executable = true;
            if (o->kind == TEXOP) {
                if (arithmetic)
                    return Fail(in, "texture instructions must come before arithmetic");
                if (in.coissue)
                    return Fail(in, "texture instructions cannot be co-issued");
                if (++texOps > 4)
                    return Fail(in, "more than four texture instructions");
                const PlatGfxShaderDst& d = in.dst;
                if (d.type != PLATGFX_REG_ADDR || d.index >= 4 || d.mask != 0xF || d.saturate || d.shift)
                    return Fail(in, "texture instructions write a whole t0-t3");
                bool pad = in.opcode == PLATGFX_OP_TEXM3X2PAD || in.opcode == PLATGFX_OP_TEXM3X3PAD;
                bool ends = in.opcode == PLATGFX_OP_TEXM3X2TEX || in.opcode == PLATGFX_OP_TEXM3X3TEX ||
                            in.opcode == PLATGFX_OP_TEXM3X3SPEC || in.opcode == PLATGFX_OP_TEXM3X3VSPEC;
                bool twoRow = in.opcode == PLATGFX_OP_TEXM3X2PAD || in.opcode == PLATGFX_OP_TEXM3X2TEX;
                if (padLeft) {
                    // Each step must write the next t register, read the same source and keep to
                    // the same family. After texm3x3pad t1, t0, padLeft is 2 and padNext is 2; a
                    // second pad on t2 makes them 1 and 3, and a closing instruction on t3 brings
                    // padLeft to 0.
                    bool fits = d.index == padNext && in.src[0].index == padSource &&
                                ((padLeft > 1 && pad) || (padLeft == 1 && ends)) &&
                                (twoRow == (prev && (prev->opcode == PLATGFX_OP_TEXM3X2PAD)));
                    if (!fits)
                        return Fail(in, "matrix texture instructions must follow their pads in order");
                    --padLeft;
                    ++padNext;
                } else if (ends) {
                    return Fail(in, "matrix texture instruction without its pads");
                } else if (pad) {
                    padLeft = twoRow ? 1 : 2;
                    padNext = d.index + 1;
                    padSource = in.src[0].index;
                }
                for (uint32_t i = 0; i < in.sourceCount; ++i) {
                    const PlatGfxShaderSrc& s = in.src[i];
                    // Texm3x3spec is the one texture instruction with a second source. That source
                    // is a constant, so it must skip the t register checks below.
                    if (in.opcode == PLATGFX_OP_TEXM3X3SPEC && i == 1) {
                        if (s.type != PLATGFX_REG_CONST || s.index >= 8 || s.modifier || s.swizzle != 0xE4)
                            return Fail(in, "the eye ray comes from a constant");
                        continue;
                    }
                    if (s.type != PLATGFX_REG_ADDR || s.index >= 4 || s.swizzle != 0xE4 ||
                        (s.modifier != PLATGFX_SRCMOD_NONE && s.modifier != PLATGFX_SRCMOD_SIGN))
                        return Fail(in, "texture sources are t registers, at most _bx2");
                    // The source must have a lower number than the destination: texbem t1, t0 can
                    // pass, texbem t1, t1 cannot, and with t0 as the destination no source
                    // qualifies.
                    if (s.index >= d.index)
                        return Fail(in, "a texture instruction reads an earlier t register");
                    if (!(texWritten >> s.index & 1))
                        return Fail(in, "reads t" + std::to_string(s.index) + " before it is written");
                }
                if (texWritten >> d.index & 1)
                    return Fail(in, "t" + std::to_string(d.index) + " is written twice");
                // Texkill and the pads leave their register unmarked, so naming t1 in one of them
                // does not make t1 readable later.
                if (in.opcode != PLATGFX_OP_TEXKILL && !pad) {
                    texWritten |= 1u << d.index;
                    written[8 + d.index] = 0xF;
                }
                prev = &in;
                continue;
            }
            if (padLeft)
                return Fail(in, "matrix texture pads without their final instruction");
            arithmetic = true;
            // A co-issued instruction does not raise arithOps, so a pair counts once towards the
            // limit of eight. The first half must not be co-issued itself, which rules out chains
            // of three.
            if (in.coissue) {
                if (!prev || FindOp(prev->opcode, true)->kind != ARITH || prev->coissue)
                    return Fail(in, "co-issue needs an arithmetic instruction before it");
                uint32_t a = prev->dst.mask, b = in.dst.mask;
                // One half writes rgb (0x7) and the other alpha (0x8), in either order, so the two
                // masks cannot overlap.
                if (!((a == 0x7 && b == 0x8) || (a == 0x8 && b == 0x7)))
                    return Fail(in, "co-issued pair must split colour and alpha");
            } else if (++arithOps > 8) {
                return Fail(in, "more than eight arithmetic instructions");
            }
            if (!in.hasDst) {
                prev = &in;
                continue;
            }
            const PlatGfxShaderDst& d = in.dst;
            if (d.mask != 0xF && d.mask != 0x7 && d.mask != 0x8)
                return Fail(in, "pixel results are written to rgba, rgb or a");
            if (d.shift != 0 && d.shift != 1 && d.shift != 2 && d.shift != -1)
                return Fail(in, "result shift must be _x2, _x4 or _d2");
            int dslot = PsSlot(d.type, d.index);
            if (dslot < 0)
                return Fail(in, "results go to r0-r1 or t0-t3");
            uint32_t consts = 0;
            std::set<uint32_t> constSet;
            for (uint32_t i = 0; i < in.sourceCount; ++i) {
                const PlatGfxShaderSrc& s = in.src[i];
                if (s.relative)
                    return Fail(in, "no relative addressing in pixel shaders");
                // 0xE4 leaves the register as it is, and 0xFF copies alpha into all four
                // components.
                if (s.swizzle != 0xE4 && s.swizzle != 0xFF)
                    return Fail(in, "pixel sources are whole or alpha-replicated");
                if (in.opcode == PLATGFX_OP_CND && i == 0 &&
                    !(s.type == PLATGFX_REG_TEMP && s.index == 0 && s.swizzle == 0xFF))
                    return Fail(in, "cnd tests r0.a");
                // With alpha replicated, any use shrinks to 0x8: mul r0.xyz, t0.w, v0 needs only
                // the alpha of t0 to have been written.
                uint32_t used = Swizzled(ComponentsUsed(in.opcode, i, d.mask), s.swizzle);
                switch (s.type) {
                case PLATGFX_REG_CONST:
                    if (s.index >= 8)
                        return Fail(in, "constant beyond c7");
                    constSet.insert(s.index);
                    break;
                case PLATGFX_REG_INPUT:
                    if (s.index >= 2)
                        return Fail(in, "colour input beyond v1");
                    const_cast<PlatGfxShaderProgram&>(prog).inputsRead |= 1u << s.index;
                    break;
                default: {
                    // Only temps and texture registers are tracked in written[]; constants and
                    // colour inputs need no earlier write and are handled above.
                    int slot = PsSlot(s.type, s.index);
                    if (slot < 0)
                        return Fail(in, "register cannot be read in a pixel shader");
                    // A co-issued pair reads before either half writes.
                    uint32_t have = written[slot];
                    if ((have & used) != used)
                        return Fail(in, "reads " + RegName(s.type, s.index, true, false) + " before it is written");
                }
                }
            }
            // The set counts a repeated constant once. Two different ones are allowed here,
            // whereas a vertex instruction may name only one.
            consts = uint32_t(constSet.size());
            if (consts > 2)
                return Fail(in, "reads more than two constant registers");
            written[dslot] |= d.mask;
            prev = &in;
        }
        // The loop notices open pads only when another instruction follows, so a program that
        // stops after its pads is caught here.
        if (padLeft) {
            error = "matrix texture pads without their final instruction";
            return false;
        }
        const_cast<PlatGfxShaderProgram&>(prog).textureOps = texOps;
        const_cast<PlatGfxShaderProgram&>(prog).arithmeticOps = arithOps;
        return true;
    }
};

}  // namespace

// Finds the length of a stream in tokens, end token included, without judging whether the shader
// is valid. Zero means null input or no end token within maxTokens. Parameters must be stepped
// over by count, because the raw floats of a def could look like an instruction or the end token.
size_t PlatGfxShaderLength(const uint32_t* tokens, size_t maxTokens) {
    if (!tokens || maxTokens < 1)
        return 0;
    size_t i = 1;
    while (i < maxTokens) {
        uint32_t t = tokens[i];
        if (t == PLATGFX_SHADER_END)
            return i + 1;
        if ((t & 0xFFFF) == PLATGFX_OP_COMMENT) {
            // A comment may claim more tokens than the stream has; i then passes maxTokens, the
            // loop ends without another read and the result is 0.
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        uint32_t len = (t >> 24) & 0xF;
        // A zero length field falls back on the table, looked up as a vertex opcode unless the
        // first token is the pixel version. An unknown opcode moves on by one token.
        if (!len && !(t & 0x80000000u)) {
            const OpInfo* o = FindOp(t & 0xFFFF, tokens[0] == PLATGFX_PS_1_1);
            len = o ? ParamCount(*o) : 0;
        }
        i += 1 + len;
    }
    return 0;
}

// Checks the token layout only, so a program accepted here may still break the rules of its
// version. The error string is written only on failure, and must then point to a real string.
bool PlatGfxShaderDecode(const uint32_t* tokens, size_t maxTokens, PlatGfxShaderProgram* out, std::string* error) {
    Reader r{tokens, maxTokens, false, {}};
    if (r.Decode(out))
        return true;
    *error = r.error;
    return false;
}

// Validation also fills in the inputs read and the slot or instruction counts, which decoding
// alone does not. If it fails, out still holds the decoded program, so the return value decides
// whether that may be used.
bool PlatGfxShaderRead(const uint32_t* tokens, size_t maxTokens, const PlatGfxShaderLimits& limits,
                       PlatGfxShaderProgram* out, std::string* error) {
    if (!PlatGfxShaderDecode(tokens, maxTokens, out, error))
        return false;
    // The limits affect vertex shaders alone; the pixel limits are fixed numbers in Ps.
    Validator v{*out, limits, {}};
    if (out->pixel ? v.Ps() : v.Vs())
        return true;
    *error = v.error;
    return false;
}

// Does no checking of its own, so it can also list a program that decoded but failed validation.
std::string PlatGfxShaderDisassemble(const PlatGfxShaderProgram& program) {
    std::string s = program.pixel ? "ps_1_1\n" : "vs_1_1\n";
    for (const PlatGfxShaderInstr& in : program.instructions)
        s += InstrText(in, program.pixel) + "\n";
    return s;
}

// Gives some text for any input: the listing if the stream decodes, else the error as a comment
// line and up to 64 raw tokens. Null tokens give the error line alone. The dump goes on past the
// bad token, so maxTokens must not exceed what can be read.
std::string PlatGfxShaderDisassembleRaw(const uint32_t* tokens, size_t maxTokens) {
    PlatGfxShaderProgram p;
    std::string error;
    if (PlatGfxShaderDecode(tokens, maxTokens, &p, &error))
        return PlatGfxShaderDisassemble(p);
    std::string s = "; " + error + "\n";
    for (size_t i = 0; tokens && i < maxTokens && i < 64; ++i)
        s += Fmt("0x%08x\n", tokens[i]);
    return s;
}

// ---- Older vertex declarations ----

bool PlatGfxVsDeclRead(const uint32_t* tokens, size_t maxTokens, PlatGfxVsDeclaration* out, std::string* error) {
    *out = PlatGfxVsDeclaration{};
    // Bytes for each element type, indexed by the type field of a register token. The table length
    // must agree with the test for types above 7.
    static const uint32_t kTypeBytes[8] = {4, 8, 12, 16, 4, 4, 4, 8};
    // Stays at -1 until a stream token arrives. Register and skip tokens need one first, since
    // they add to the stride of the current stream.
    int32_t stream = -1;
    // Ends only at the end token or on an error, and an error leaves the elements read so far in
    // out.
    for (size_t i = 0;; ++i) {
        if (!tokens || i >= maxTokens) {
            *error = "declaration ends without an end token";
            return false;
        }
        uint32_t t = tokens[i];
        uint32_t kind = t >> 29;
        switch (kind) {
        case 0:  // nop
            if (t) {
                *error = Fmt("token %u: bad nop 0x%08x", uint32_t(i), t);
                return false;
            }
            break;
        case 1:  // stream
            if (t & 0x10000000u || (t & 0x0FFFFFFFu) >= 16) {
                *error = Fmt("token %u: stream token 0x%08x not supported", uint32_t(i), t);
                return false;
            }
            stream = int32_t(t & 0xF);
            // The list only grows, with gaps filled by zero: a first token for stream 2 makes
            // three strides of 0. Returning to an earlier stream carries on from its stored
            // stride.
            if (out->strides.size() <= uint32_t(stream))
                out->strides.resize(size_t(stream) + 1, 0);
            break;
        case 2: {  // register or skip
            if (stream < 0) {
                *error = Fmt("token %u: data before any stream token", uint32_t(i));
                return false;
            }
            // The running stride doubles as the offset of the next element, so an element must be
            // stored before its size is added. Type 2 on v0 and then type 4 on v5 give offsets 0
            // and 12 and a final stride of 16.
            uint32_t& stride = out->strides[size_t(stream)];
            if (t & 0x10000000u) {
                if (t & 0x0000FFFFu) {
                    *error = Fmt("token %u: bad skip 0x%08x", uint32_t(i), t);
                    return false;
                }
                // The count is in units of four bytes, so a skip of 3 moves the next element on by
                // 12.
                stride += ((t >> 16) & 0xF) * 4;
                break;
            }
            uint32_t type = (t >> 16) & 0xF, reg = t & 0x1F;
            if (type > 7 || reg >= 16 || (t & 0x0FF0FFE0u)) {
                *error = Fmt("token %u: register token 0x%08x not supported", uint32_t(i), t);
                return false;
            }
            // One mask covers all streams, so a register fed from stream 0 cannot be fed again
            // from stream 1.
            if (out->registers >> reg & 1) {
                *error = Fmt("token %u: v%u fed twice", uint32_t(i), reg);
                return false;
            }
            out->registers |= 1u << reg;
            out->elements.push_back({uint32_t(stream), reg, type, stride});
            stride += kTypeBytes[type];
            break;
        }
        case 7:
            if (t != PLATGFX_VSD_END) {
                *error = Fmt("token %u: bad end token 0x%08x", uint32_t(i), t);
                return false;
            }
            out->tokenCount = uint32_t(i + 1);
            return true;
        default:
            *error = Fmt("token %u: declaration token kind %u not supported", uint32_t(i), kind);
            return false;
        }
    }
}

// The inputs read are recorded by the validator, so the program should come from
// PlatGfxShaderRead; after decoding alone none have been noted. Registers that are fed but not
// read do no harm.
bool PlatGfxVsDeclMatch(const PlatGfxVsDeclaration& declaration, const PlatGfxShaderProgram& program,
                        std::string* error) {
    if (program.pixel) {
        *error = "declarations feed vertex shaders";
        return false;
    }
    uint32_t missing = program.inputsRead & ~declaration.registers;
    if (missing) {
        uint32_t r = 0;
        // At least one bit is set here, so the loop ends. It finds the lowest register: with v3
        // and v5 missing (0x28), the message names v3.
        while (!(missing >> r & 1))
            ++r;
        *error = Fmt("the shader reads v%u, which the declaration does not feed", r);
        return false;
    }
    return true;
}
