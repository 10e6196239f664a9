#include "Engine/Terrain/TrnPrefs.h"

#include "Base/rtl/Assert.h"

namespace {

u32 g_detail = 1;
u32 g_textureDetail = 2;

}  // namespace

void TrnPrefsSet(u32 kind, u32 value) {
    if (kind == 1) {
        ASSERT(value <= 3);
        g_detail = value;
    } else if (kind == 2) {
        ASSERT(value <= 4);
        g_textureDetail = value;
    }
}

u32 TrnPrefsGet(u32 kind) {
    ASSERT(kind == 1 || kind == 2);
    return kind == 1 ? g_detail : g_textureDetail;
}
