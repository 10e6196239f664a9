#pragma once
// Vertex formats as the Direct3D 9 back end's extended codes (a flexible
// code plus own bits for tangent, binormal and packed frame), the per-device
// declaration cache, the light table handler, and the buffer heap's place in
// the device's life.
#include "Base/rtl/Hash.h"
#include "Engine/Dx8/DxBuffer.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Graphics/GrFvf.h"

namespace IDx9 {
using DxBufferAlloc = DxBufferAllocT<Dx9Traits>;
}

enum : u32 {
    DX9_CODE_TANGENT = 0x10000,
    DX9_CODE_BINORMAL = 0x20000,
    DX9_CODE_PACKED_FRAME = 0x40000,
    DX9_CODE_OWN = 0x70000,
};

struct Dx9DeclEntry {
    u32 code;
    PlatGfxVertexDeclaration* declaration;
    HashNode node;
};

struct Dx9DeclCache {
    THash<Dx9DeclEntry> table;
};

u32 Dx9FvfFromFormat(GrVertexFormat format);
// Makes the code current; a declaration the device refuses leaves the
// previous format in place.
void Dx9SetVertexFormat(Dx9Device* dev, u32 code);
PlatGfxVertexDeclaration* Dx9BuildDeclaration(Dx9Device* dev, u32 code);
void Dx9DeclCacheDestroy(Dx9Device* dev);

// Opcode 29: fills the light table.
u32 Dx9LightSet(Dx9Device* dev, const GrDdiHeader* record);

// The heap at the end of a frame, and everything the heap and the formats
// hold in the default pool before a reset or destruction.
void Dx9BufferEndFrame(Dx9Device* dev);
void Dx9BufferReleaseDefaultPool(Dx9Device* dev);
// Fills the device-life seams this code serves when nothing else has.
void Dx9BufferFillHooks();
