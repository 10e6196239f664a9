/*
 * Translates engine vertex formats into Direct3D 8 vertex codes, measures such codes, and turns
 * light commands into device lights. The format and size functions both tick off each bit they
 * understand and stop fatally on what is left, so an unknown element cannot end in a wrong stride.
 * The light handler checks the record first, then tells the device, and updates the device record
 * last.
 */
#include "Engine/Dx8/DxFvf.h"

#include "Engine/Dx8/DxDraw.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/Assert.h"

namespace {

// The assertions name the module the way the engine's reports do.
[[noreturn]] void Fatal(const char* text, const char* file, int line) {
    AssertFatal(text, file, line);
}

}  // namespace

u32 DxFvfTexBits(GrVertexFormat format) {
    const u32 tex = format & GR_FVF_TEX_MASK;
    if (!tex)
        return 0;
    // Only the highest set bit counts: with bit 9 on top the result is (9 - 7) << 8 = 0x200, two
    // sets, whether or not bit 8 is set.
    u32 high = 15;
    while (!(tex >> high & 1))
        --high;
    return (high - 7) << 8;
}

u32 DxFvfFromFormat(GrVertexFormat format) {
    if (format & (GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME))
        Fatal("vertex format with a tangent frame", "DxFvf", __LINE__);
    u32 rest = format;
    u32 code = 0;
    // Must come before the position test: the pair becomes a position plus one 4-byte blend slot
    // (0x6) that is read as packed indices (0x1000).
    if ((rest & 0x3) == 0x3)
        code |= 0x1006, rest &= ~0x3u;
    if (rest & GR_FVF_POSITION)
        code |= 0x2, rest &= ~u32(GR_FVF_POSITION);
    if (rest & GR_FVF_NORMAL)
        code |= 0x10, rest &= ~u32(GR_FVF_NORMAL);
    if (rest & GR_FVF_COLOR)
        code |= 0x40, rest &= ~u32(GR_FVF_COLOR);
    code |= DxFvfTexBits(rest);
    rest &= ~u32(GR_FVF_TEX_MASK);
    if (rest)
        Fatal("vertex format bit without a code", "DxFvf", __LINE__);
    return code;
}

// Code 0x1116 gives 12 for the position, 4 for the blend slot, 12 for the normal and 8 for one
// texture set, 36 bytes in all; 0x1000 adds nothing.
u32 DxFvfSize(u32 code) {
    const u32 c = code & ~0x1000u;
    u32 size = 0;
    u32 covered = 0;
    if (c & 0x2)
        size += 12, covered |= 0x2;
    if ((c & 0x6) == 0x6)
        size += 4, covered |= 0x4;
    if (c & 0x10)
        size += 12, covered |= 0x10;
    if (c & 0x40)
        size += 4, covered |= 0x40;
    // A count above 8 stays uncovered and so ends in the fatal check below.
    const u32 count = c >> 8 & 0xF;
    if (count <= 8)
        size += 8 * count, covered |= c & 0xF00;
    if (c & ~covered)
        Fatal("vertex code with bits of no size", "DxFvf", __LINE__);
    return size;
}

DxLightRecord DxLightRead(const GrDdiHeader* h) {
    ASSERT(h->size >= sizeof(GrDdiCmdLight));
    static_assert(sizeof(DxLightRecord) == sizeof(GrDdiCmdLight) - sizeof(GrDdiHeader));
    DxLightRecord r;
    std::memcpy(&r, reinterpret_cast<const u8*>(h) + sizeof(GrDdiHeader), sizeof(r));
    return r;
}

u32 DxLightSet(DxDevice* dev, const GrDdiHeader* h) {
    if (!dev || !dev->device)
        Fatal("light without a device", "DxLight", __LINE__);
    if (dev->lost)
        return DDI_LOST;
    const DxLightRecord in = DxLightRead(h);
    // Refused before anything is written: the table has 32 entries.
    if (in.slot > 31)
        Fatal("light slot above 31", "DxLight", __LINE__);
    PlatGfxLight l;
    std::memset(&l, 0, sizeof(l));
    const bool point = in.kind != 0;
    l.type = point ? 1u : 3u;  // point, directional
    l.diffuse = {in.color[2], in.color[1], in.color[0], 0.0f};
    l.ambient = {in.color2[2], in.color2[1], in.color2[0], 0.0f};
    if (point) {
        std::memcpy(l.position, in.vector, sizeof(l.position));
    } else {
        if (in.vector[0] == 0.0f && in.vector[1] == 0.0f && in.vector[2] == 0.0f)
            Fatal("directional light without a direction", "DxLight", __LINE__);
        std::memcpy(l.direction, in.vector, sizeof(l.direction));
    }
    if (point && in.rangeNear < DX_LIGHT_FAR) {
        // With attenuation0 left at 0 the light is divided by 32 * distance / rangeFar: rangeFar
        // 320 gives 0.1, so 1/32 of it remains at distance 320.
        l.attenuation1 = 32.0f / in.rangeFar;
        l.range = in.rangeFar > DX_LIGHT_FAR ? DX_LIGHT_FAR : in.rangeFar;
    } else {
        l.attenuation0 = 1.0f;
        l.range = DX_LIGHT_FAR;
    }
    const PlatGfxResult r = dev->device->SetLight(in.slot, &l);
    if (PlatGfxFailed(r)) {
        static char text[64];
        std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", r);
        Fatal(text, "DxLight", __LINE__);
    }
    // Stored only once the device has accepted the light.
    dev->lights[in.slot] = l;
    DxDrawForgetLight(dev, in.slot);
    return DDI_OK;
}
