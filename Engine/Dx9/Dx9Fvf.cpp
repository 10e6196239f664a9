/*
 * Translates engine vertex formats into codes and makes a code current on the device. Plain codes
 * go straight to SetFVF; codes with the back end's own bits need a vertex declaration, built once
 * per code and kept in a hash table on the device until the default pool is released. The light
 * handler fills the device's light table, and the last functions tie the buffer heap and the
 * declaration cache to the device hooks.
 */
#include "Engine/Dx9/Dx9Fvf.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/HashBytes.h"
#include "Engine/Dx8/DxFvf.h"
#include "Engine/Dx9/Dx9Device.h"

u32 Dx9FvfFromFormat(GrVertexFormat format) {
    if ((format & GR_FVF_PACKED_FRAME) && (format & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)))
        AssertFatal("packed frame with a float frame", "Dx9Fvf", __LINE__);
    u32 rest = format;
    u32 code = 0;
    // The two low bits count as a pair here: both set give 0x8006 and are cleared, so the table
    // below does not see them.
    if ((rest & 0x3) == 0x3)
        code |= 0x8006, rest &= ~0x3u;
    const u32 masks[][2] = {
        {GR_FVF_POSITION, 0x2},           {GR_FVF_NORMAL, 0x10}, {GR_FVF_TANGENT, DX9_CODE_TANGENT},
        {GR_FVF_BINORMAL, DX9_CODE_BINORMAL}, {GR_FVF_COLOR, 0x40}, {GR_FVF_PACKED_FRAME, DX9_CODE_PACKED_FRAME},
    };
    for (const auto& m : masks)
        if (rest & m[0])
            code |= m[1], rest &= ~m[0];
    code |= DxFvfTexBits(rest);
    rest &= ~u32(GR_FVF_TEX_MASK);
    // Each translated bit was cleared from `rest`, so what remains has no code and stops the
    // program.
    if (rest)
        AssertFatal("vertex format bit without a code", "Dx9Fvf", __LINE__);
    return code;
}

PlatGfxVertexDeclaration* Dx9BuildDeclaration(Dx9Device* dev, u32 code) {
    TArray<PlatGfxVertexElement> e;
    u32 o = 0;
    // `o` is the running offset, so the order of the calls below is the memory layout: position,
    // normal, colour and one texture set land at 0, 12, 24 and 28.
    auto add = [&](u32 type, u32 usage, u32 index, u32 bytes) {
        *e.Add() = {0, u16(o), u8(type), 0, u8(usage), u8(index)};
        o += bytes;
    };
    add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_POSITION, 0, 12);
    // The code 0x8006 passes this test, so its blend indices follow the position at offset 12.
    if ((code & 0x400E) == 6)
        add((dev->adapter.capsFlags & DX_CAPS_UBYTE4) ? PLATGFX_DECLTYPE_UBYTE4 : PLATGFX_DECLTYPE_D3DCOLOR,
            PLATGFX_DECLUSAGE_BLENDINDICES, 0, 4);
    if (code & 0x10)
        add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_NORMAL, 0, 12);
    // The colour sits where the vertex layout has it: before the tangent
    // and binormal.
    if (code & 0x40)
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_COLOR, 0, 4);
    if (code & DX9_CODE_TANGENT)
        add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_TANGENT, 0, 12);
    if (code & DX9_CODE_BINORMAL)
        add(PLATGFX_DECLTYPE_FLOAT3, PLATGFX_DECLUSAGE_BINORMAL, 0, 12);
    if (code & DX9_CODE_PACKED_FRAME) {
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_NORMAL, 0, 4);
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_TANGENT, 0, 4);
        add(PLATGFX_DECLTYPE_D3DCOLOR, PLATGFX_DECLUSAGE_BINORMAL, 0, 4);
    }
    // Bits 8 to 11 count the texture sets: 0x242 has two, at offsets 16 and 24, after position and
    // colour.
    const u32 sets = code >> 8 & 0xF;
    for (u32 i = 0; i < sets; ++i)
        add(PLATGFX_DECLTYPE_FLOAT2, PLATGFX_DECLUSAGE_TEXCOORD, i, 8);
    *e.Add() = PLATGFX_DECL_END;
    PlatGfxVertexDeclaration* d = nullptr;
    if (PlatGfxFailed(dev->device->CreateVertexDeclaration(&e[0], &d)))
        d = nullptr;
    e.Free();
    return d;
}

void Dx9SetVertexFormat(Dx9Device* dev, u32 code) {
    if (!(code & DX9_CODE_OWN)) {
        DX9_CHECK(dev->device->SetFVF(code));
        return;
    }
    // The packed frame already declares normal, tangent and binormal at index 0; float ones would
    // declare the same usages twice.
    if ((code & DX9_CODE_PACKED_FRAME) && (code & 0x30010))
        AssertFatal("packed frame with a float frame", "Dx9Fvf", __LINE__);
    // Made on the first code with own bits, and again after Dx9DeclCacheDestroy has cleared the
    // pointer.
    if (!dev->declCache) {
        dev->declCache = new (MEMALLOC(sizeof(Dx9DeclCache), 0)) Dx9DeclCache();
        dev->declCache->table.Initialize(offsetof(Dx9DeclEntry, node), 8);
    }
    THash<Dx9DeclEntry>& table = dev->declCache->table;
    const u32 hash = HashDword(code);
    Dx9DeclEntry* entry = table.Find(hash, [code](const Dx9DeclEntry* x) { return x->code == code; });
    if (!entry) {
        PlatGfxVertexDeclaration* d = Dx9BuildDeclaration(dev, code);
        // A refused code gets no entry, so its next use asks the device again.
        if (!d)
            return;
        entry = new (MEMALLOC(sizeof(Dx9DeclEntry), 0)) Dx9DeclEntry();
        entry->code = code;
        entry->declaration = d;
        table.Add(entry, hash);
    }
    DX9_CHECK(dev->device->SetVertexDeclaration(entry->declaration));
}

void Dx9DeclCacheDestroy(Dx9Device* dev) {
    Dx9DeclCache* cache = dev->declCache;
    if (!cache)
        return;
    for (Dx9DeclEntry* entry : cache->table) {
        cache->table.Remove(entry);
        ComRelease(&entry->declaration);
        // The entry was placed by hand in MEMALLOC memory, so it is destroyed and freed in two
        // steps.
        entry->~Dx9DeclEntry();
        MemFree(entry);
    }
    cache->~Dx9DeclCache();
    MemFree(cache);
    dev->declCache = nullptr;
}

u32 Dx9LightSet(Dx9Device* dev, const GrDdiHeader* h) {
    const DxLightRecord in = DxLightRead(h);
    // Refused before anything is written: the table has 32 entries.
    if (in.slot > 31)
        AssertFatal("light slot above 31", "DxLight", __LINE__);
    Dx9LightEntry& e = dev->lights[in.slot];
    e.kind = in.kind;
    std::memcpy(e.vector, in.vector, sizeof(e.vector));
    // The first and third colour parts trade places and the fourth is 0.
    const float color[4] = {in.color[2], in.color[1], in.color[0], 0.0f};
    const float color2[4] = {in.color2[2], in.color2[1], in.color2[0], 0.0f};
    std::memcpy(e.color, color, sizeof(color));
    std::memcpy(e.color2, color2, sizeof(color2));
    // Uses the range as given, before the clamp to DX_LIGHT_FAR below; a range of 64 gives 0.5.
    e.invRange = 32.0f / in.rangeFar;
    e.range = in.rangeFar > DX_LIGHT_FAR ? DX_LIGHT_FAR : in.rangeFar;
    return DDI_OK;
}

void Dx9BufferEndFrame(Dx9Device* dev) {
    DxBufferEndFrame<Dx9Traits>(dev);
}

void Dx9BufferReleaseDefaultPool(Dx9Device* dev) {
    DxBufferReleaseAll<Dx9Traits>(dev);
    Dx9DeclCacheDestroy(dev);
}

void Dx9BufferFillHooks() {
    Dx9Hooks* h = Dx9GetHooks();
    // Only an empty hook is filled, so one set earlier stays.
    if (!h->buffersEndFrame)
        h->buffersEndFrame = &Dx9BufferEndFrame;
    if (!h->releaseDefaultPool)
        h->releaseDefaultPool = &Dx9BufferReleaseDefaultPool;
}
