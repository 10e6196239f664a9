#pragma once
// Reader of the published shader token formats (vs_1_1, ps_1_1; instruction
// tokens with or without the length field), their limits, a disassembly in
// the usual assembler notation, and the older vertex declaration tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PLATGFX_VS_1_1 = 0xFFFE0101;
constexpr uint32_t PLATGFX_PS_1_1 = 0xFFFF0101;
constexpr uint32_t PLATGFX_SHADER_END = 0x0000FFFF;

// Register types as the tokens number them.
enum : uint32_t {
    PLATGFX_REG_TEMP = 0,
    PLATGFX_REG_INPUT = 1,
    PLATGFX_REG_CONST = 2,
    PLATGFX_REG_ADDR = 3,  // vs a0; ps t (texture)
    PLATGFX_REG_RASTOUT = 4,
    PLATGFX_REG_ATTROUT = 5,
    PLATGFX_REG_TEXCRDOUT = 6,
};

// Opcodes of the two instruction sets.
enum : uint32_t {
    PLATGFX_OP_NOP = 0, PLATGFX_OP_MOV = 1, PLATGFX_OP_ADD = 2, PLATGFX_OP_SUB = 3, PLATGFX_OP_MAD = 4,
    PLATGFX_OP_MUL = 5, PLATGFX_OP_RCP = 6, PLATGFX_OP_RSQ = 7, PLATGFX_OP_DP3 = 8, PLATGFX_OP_DP4 = 9,
    PLATGFX_OP_MIN = 10, PLATGFX_OP_MAX = 11, PLATGFX_OP_SLT = 12, PLATGFX_OP_SGE = 13, PLATGFX_OP_EXP = 14,
    PLATGFX_OP_LOG = 15, PLATGFX_OP_LIT = 16, PLATGFX_OP_DST = 17, PLATGFX_OP_LRP = 18, PLATGFX_OP_FRC = 19,
    PLATGFX_OP_M4X4 = 20, PLATGFX_OP_M4X3 = 21, PLATGFX_OP_M3X4 = 22, PLATGFX_OP_M3X3 = 23,
    PLATGFX_OP_M3X2 = 24, PLATGFX_OP_DCL = 31,
    PLATGFX_OP_TEXCOORD = 64, PLATGFX_OP_TEXKILL = 65, PLATGFX_OP_TEX = 66, PLATGFX_OP_TEXBEM = 67,
    PLATGFX_OP_TEXBEML = 68, PLATGFX_OP_TEXREG2AR = 69, PLATGFX_OP_TEXREG2GB = 70,
    PLATGFX_OP_TEXM3X2PAD = 71, PLATGFX_OP_TEXM3X2TEX = 72, PLATGFX_OP_TEXM3X3PAD = 73,
    PLATGFX_OP_TEXM3X3TEX = 74, PLATGFX_OP_TEXM3X3SPEC = 76, PLATGFX_OP_TEXM3X3VSPEC = 77,
    PLATGFX_OP_EXPP = 78, PLATGFX_OP_LOGP = 79, PLATGFX_OP_CND = 80, PLATGFX_OP_DEF = 81,
    PLATGFX_OP_PHASE = 0xFFFD, PLATGFX_OP_COMMENT = 0xFFFE, PLATGFX_OP_END = 0xFFFF,
};

// Source modifiers (token bits 24-27).
enum : uint32_t {
    PLATGFX_SRCMOD_NONE = 0, PLATGFX_SRCMOD_NEG = 1, PLATGFX_SRCMOD_BIAS = 2, PLATGFX_SRCMOD_BIASNEG = 3,
    PLATGFX_SRCMOD_SIGN = 4, PLATGFX_SRCMOD_SIGNNEG = 5, PLATGFX_SRCMOD_COMP = 6, PLATGFX_SRCMOD_X2 = 7,
    PLATGFX_SRCMOD_X2NEG = 8,
};

struct PlatGfxShaderDst {
    uint32_t type = 0, index = 0;
    uint32_t mask = 0xF;    // bit 0 x .. bit 3 w
    bool saturate = false;
    int32_t shift = 0;      // -1 d2, 1 x2, 2 x4 ... (ps only)
};

struct PlatGfxShaderSrc {
    uint32_t type = 0, index = 0;
    uint32_t swizzle = 0xE4;  // two bits per component, x first
    uint32_t modifier = PLATGFX_SRCMOD_NONE;
    bool relative = false;    // c[a0.x + index]
};

struct PlatGfxShaderInstr {
    uint32_t opcode = 0;
    bool coissue = false;
    bool hasDst = false;
    PlatGfxShaderDst dst;
    uint32_t sourceCount = 0;
    PlatGfxShaderSrc src[3];
    uint32_t usage = 0, usageIndex = 0;  // dcl
    float values[4] = {0, 0, 0, 0};      // def
    uint32_t token = 0;                  // index of the instruction token
};

struct PlatGfxShaderProgram {
    uint32_t version = 0;
    bool pixel = false;
    uint32_t tokenCount = 0;  // with version and end tokens
    std::vector<PlatGfxShaderInstr> instructions;
    uint32_t slots = 0;       // vs: instruction slots, macros counted by expansion
    uint32_t textureOps = 0, arithmeticOps = 0;  // ps
    uint32_t inputsRead = 0;  // bit n: v[n] read
    uint32_t inputsDeclared = 0;  // bit n: v[n] has a dcl
};

struct PlatGfxShaderLimits {
    uint32_t vertexConstants = 96;  // the device's constant count
};

// Decodes without checking the version's limits (for logs and tools).
bool PlatGfxShaderDecode(const uint32_t* tokens, size_t maxTokens, PlatGfxShaderProgram* out, std::string* error);
// Reads and validates at most maxTokens tokens. False with the reason in *error.
bool PlatGfxShaderRead(const uint32_t* tokens, size_t maxTokens, const PlatGfxShaderLimits& limits,
                       PlatGfxShaderProgram* out, std::string* error);
// Token count up to and with the end token, reading at most maxTokens; 0 when
// no end token is found in reach.
size_t PlatGfxShaderLength(const uint32_t* tokens, size_t maxTokens);
// One instruction a line, the version first.
std::string PlatGfxShaderDisassemble(const PlatGfxShaderProgram& program);
// Best-effort disassembly of a stream that may not validate (for logs).
std::string PlatGfxShaderDisassembleRaw(const uint32_t* tokens, size_t maxTokens);

// ---- Older vertex declarations: stream, register and end tokens ----

constexpr uint32_t PLATGFX_VSD_END = 0xFFFFFFFF;
constexpr uint32_t PlatGfxVsdStream(uint32_t stream) { return 0x20000000u | stream; }
constexpr uint32_t PlatGfxVsdReg(uint32_t reg, uint32_t type) { return 0x40000000u | type << 16 | reg; }
constexpr uint32_t PlatGfxVsdSkip(uint32_t dwords) { return 0x50000000u | dwords << 16; }

struct PlatGfxVsdElement {
    uint32_t stream, reg, type, offset;  // type 0..7, offset in bytes within the stream
};

struct PlatGfxVsDeclaration {
    std::vector<PlatGfxVsdElement> elements;
    std::vector<uint32_t> strides;  // per stream index, bytes
    uint32_t registers = 0;         // bit n: v[n] is fed
    uint32_t tokenCount = 0;        // with the end token
};

// Reads at most maxTokens declaration tokens; false with the reason.
bool PlatGfxVsDeclRead(const uint32_t* tokens, size_t maxTokens, PlatGfxVsDeclaration* out, std::string* error);
// Every input register the shader reads must be fed by the declaration.
bool PlatGfxVsDeclMatch(const PlatGfxVsDeclaration& declaration, const PlatGfxShaderProgram& program,
                        std::string* error);
