#include "Engine/Image/ImgPal.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFmt.h"

// Plain nearest search over the opaque entries, lowest index on ties.
ImgPalIndexTable* ImgPalBuildIndexTable(const u32* palette) {
    ASSERT(palette != nullptr);
    auto* table = static_cast<ImgPalIndexTable*>(MEMALLOC(sizeof(ImgPalIndexTable), 0));
    u32 transparent = 0;
    u32 opaque[256][4];
    u32 opaqueCount = 0;
    for (u32 i = 0; i < 256; ++i) {
        u32 c = palette[i];
        if ((c >> 24) < (palette[transparent] >> 24))
            transparent = i;
        if ((c >> 24) >= 128) {
            opaque[opaqueCount][0] = (c >> 16) & 0xFF;
            opaque[opaqueCount][1] = (c >> 8) & 0xFF;
            opaque[opaqueCount][2] = c & 0xFF;
            opaque[opaqueCount][3] = i;
            ++opaqueCount;
        }
    }
    table->index[IMG_PAL_TRANSPARENT] = u8(transparent);
    for (u32 key = 0; key < 65536; ++key) {
        if (opaqueCount == 0) {
            table->index[key] = u8(transparent);
            continue;
        }
        i32 r = i32(ImgPrecTables[IMG_PREC_5_TO_8 + (key >> 11)]);
        i32 g = i32(ImgPrecTables[IMG_PREC_6_TO_8 + ((key >> 5) & 63)]);
        i32 b = i32(ImgPrecTables[IMG_PREC_5_TO_8 + (key & 31)]);
        u32 best = 0;
        i32 bestDist = 0x7FFFFFFF;
        for (u32 j = 0; j < opaqueCount; ++j) {
            i32 dr = r - i32(opaque[j][0]), dg = g - i32(opaque[j][1]), db = b - i32(opaque[j][2]);
            i32 d = dr * dr + dg * dg + db * db;
            if (d < bestDist) {
                bestDist = d;
                best = opaque[j][3];
            }
        }
        table->index[key] = u8(best);
    }
    return table;
}

void ImgPalFreeIndexTable(ImgPalIndexTable* table) {
    ASSERT(table != nullptr);
    MemFree(table);
}
