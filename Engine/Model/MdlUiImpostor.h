#pragma once
// The ready-made picture of a model file for the user interface, and the
// mask beside it: streams 1 and 12 of an archive model file (unpacked from
// its packed stream when missing), or chunk 4003 of a loose one.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HGrTexture = HandleRecord*;

// Chunk 4003 of a loose model file: {1, unread, 1, image offset}, then the
// image up to the chunk's end.
constexpr u32 MDL_UI_IMPOSTOR_HEAD_BYTES = 16;

// Both outputs are set to null first; the mask is read for archive files
// only. 0 when an archive entry needed unpacking and had nothing to unpack.
u32 LoadUiImpostor(const char16_t* name, HGrTexture* picture, u32 pictureFlags,
                   HGrTexture* mask, u32 maskFlags);
// The image bytes of chunk 4003 in the bytes of a loose model file; false
// when the file or the chunk is refused.
bool ModelUiImpostorImage(u32 size, const void* data, const u8** image, u32* imageSize);
// The 4 x 4 DXT1 picture of three levels shown when the image cannot be
// decoded.
HGrTexture ModelUiImpostorPlaceholder();
