/*
 * Stores the two detail preferences and brings a terrain in line with the texture one on request.
 * TrnPrefsSet touches no terrain, so TrnPrefsApply must be called for each one afterwards.
 */
#include "Engine/Terrain/TrnPrefs.h"

#include "Base/rtl/Assert.h"
#include "Engine/Terrain/TrnCreate.h"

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

void TrnPrefsApply(TrnTerrain* terrain) {
    ASSERT(terrain);
    ASSERT(terrain->kind == 0);
    const i32 detail = i32(g_textureDetail);
    if (terrain->texture.detail == detail)
        return;
    // The detail changes before the reload, so that chunks are rebuilt with it.
    TrnTexSetDetail(&terrain->texture, detail);
    TrnReloadArea(terrain, TrnUpdateWindow(terrain), 0);
    terrain->update.flags |= TRN_UPDATE_MOVED;
    TrnFlushTasks(terrain);
}
