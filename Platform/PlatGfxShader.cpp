#include "Platform/PlatGfxShader.h"

#include <cstdio>

size_t PlatGfxShaderLength(const uint32_t* tokens, size_t maxTokens) {
    if (!tokens || maxTokens < 1)
        return 0;
    size_t i = 1;
    while (i < maxTokens) {
        uint32_t t = tokens[i];
        if (t == PLATGFX_SHADER_END)
            return i + 1;
        if ((t & 0xFFFF) == PLATGFX_OP_COMMENT) {
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        i += 1 + ((t >> 24) & 0xF);
    }
    return 0;
}

bool PlatGfxShaderRead(const uint32_t* tokens, size_t maxTokens, const PlatGfxShaderLimits&,
                       PlatGfxShaderProgram* out, std::string* error) {
    *out = PlatGfxShaderProgram{};
    if (!tokens || maxTokens < 2) {
        *error = "no tokens";
        return false;
    }
    uint32_t v = tokens[0];
    if (v != PLATGFX_VS_1_1 && v != PLATGFX_PS_1_1) {
        char text[64];
        std::snprintf(text, sizeof text, "unsupported version token 0x%08x", v);
        *error = text;
        return false;
    }
    size_t n = PlatGfxShaderLength(tokens, maxTokens);
    if (!n) {
        *error = "no end token";
        return false;
    }
    out->version = v;
    out->pixel = v == PLATGFX_PS_1_1;
    out->tokenCount = uint32_t(n);
    return true;
}

std::string PlatGfxShaderDisassemble(const PlatGfxShaderProgram& program) {
    return program.pixel ? "ps_1_1\n" : "vs_1_1\n";
}

std::string PlatGfxShaderDisassembleRaw(const uint32_t* tokens, size_t maxTokens) {
    if (!tokens || !maxTokens)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x\n", tokens[0]);
    return text;
}
