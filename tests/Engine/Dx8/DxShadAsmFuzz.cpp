// Fuzz target over material programs: vertex-program relocation with its
// macros and pixel-program assembly. Any input is refused or relocated
// without a fatal stop, and a relocated program is well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxShadAsm.h"

namespace {

const char* const kNames[] = {"grCamera", "grWorldT0", "tint", "grZhot", nullptr, "grTexTrans1T2", "glow", "grOne"};

u32 ConstRegister(const char* name, u32) {
    return static_cast<u32>(std::strlen(name) * 7 % 40);
}

void Check(bool ok, const std::vector<u32>& tokens, const DxConstList& consts, u32 limit) {
    if (!ok) {
        if (!tokens.empty() || !consts.empty())
            std::abort();
        return;
    }
    if (tokens.empty() || tokens.back() != 0x0000FFFFu)
        std::abort();
    std::vector<bool> used(limit);
    for (size_t i = 0; i < consts.size(); ++i) {
        if (consts[i].reg >= limit || used[consts[i].reg] || (i && consts[i - 1].reg > consts[i].reg))
            std::abort();
        used[consts[i].reg] = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DxState8().callbacks.slot[GR_CB_MAT_CONST_REGISTER] = reinterpret_cast<GrDdiProc>(&ConstRegister);
    if (size < 2)
        return 0;
    // The first byte: pixel program, name count, skinned, fog mode; the
    // second: texture-coordinate sets and the UBYTE4 capability. The rest is
    // the program, exactly its size.
    const u8 pick = data[0], more = data[1];
    data += 2, size -= 2;
    std::unique_ptr<u8[]> bytes(new u8[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    DxShaderProgramData p{size ? bytes.get() : nullptr, u32(size), kNames, u32(pick >> 1 & 7) + 1};
    std::vector<u32> tokens;
    DxConstList consts;
    if (pick & 1) {
        Check(DxShadAsmAssemblePixelShader(p, &tokens, &consts), tokens, consts, 8);
        return 0;
    }
    DxShaderKey key{};
    key.fvf = (pick & 0x10 ? DX_FVF_XYZB1 : DX_FVF_XYZ) | DX_FVF_NORMAL | u32(more & 7) << DX_FVF_TEXCOUNT_SHIFT;
    key.fogMode = (pick >> 5 & 3) % 3;
    key.dirLights = pick >> 7;
    for (u32 k = 0; k < 7; ++k) {
        key.texCoords[k] = (more & 0x10) && k == 1 ? 0x30000u : k;
        key.texTransforms[k] = (more & 0x20) ? 0x103u : 0;
    }
    key.vertexShader = 1;
    u32 flags = 0;
    const bool ok = DxShadAsmRelocateProgram(more & 0x80 ? u32(DX_CAPS_UBYTE4) : 0u, key, 1, p, &tokens, &consts, &flags);
    Check(ok, tokens, consts, DX_CONST_SLOTS);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    auto add = [&](u8 pick, u8 more, std::vector<u32> t) {
        std::string s{char(pick), char(more)};
        s.append(reinterpret_cast<const char*>(t.data()), t.size() * 4);
        seeds->push_back(s);
    };
    // mov oD0, c0; add oT0, c1, c2; then the macros: fog into r1.x, the
    // coordinates, the world position and normal into r2 and r3.
    add(0x0E, 0x13, {0xFFFE0101u, 1, 0xD00F0000u, 0xA0E40000u, 2, 0xE00F0000u, 0xA0E40001u, 0xA0E40002u, 0xF000,
                     0x3, 0x80010001u, 0xF001, 0x3, 0xF002, 0x3, 0x800F0002u, 0xF003, 0xF, 0x800F0003u,
                     0x0000FFFFu});
    add(0x3E, 0xA2, {0xFFFE0101u, 1, 0xC00F0000u, 0x90E40000u, 0xF000, 0x0, 0x80010000u, 0xF001, 0x0, 0x0000FFFFu});
    // A comment, then a relative constant read.
    add(0x58, 0x01, {0xFFFE0101u, 0x0002FFFE, 0x12345678, 0xA0000000u, 1, 0xC00F0000u, 0xA0E42003u, 0x0000FFFFu});
    // ps: def c0; tex t0; mul r0, t0, c1; mad r0, r0, c2, c3.
    add(0x0F, 0, {0xFFFF0101u, 81, 0xA00F0000u, 0x3F800000u, 0, 0, 0x3F000000u, 66, 0xB00F0000u, 5, 0x800F0000u,
                  0xB0E40000u, 0xA0E40001u, 4, 0x800F0000u, 0x80E40000u, 0xA0E40002u, 0xA0E40003u, 0x0000FFFFu});
}
