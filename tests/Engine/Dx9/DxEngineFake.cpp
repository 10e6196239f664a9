/*
 * Answers the back end's callbacks from one shared DxEngineFake. A test fills in banks, title,
 * parent and cursor texture beforehand, the callbacks read them, and writes, bank selections and
 * blts are logged for the test to compare afterwards. Setting reads go to the selected bank, while
 * writes name their bank.
 */
#include "tests/Engine/Dx9/DxEngineFake.h"

#include <cstring>

#include "Base/rtl/Assert.h"

namespace {

u32 GetSetting(u32, u32 k, u32* value) {
    DxEngineFake& f = DxFake();
    // An undefined setting gives 0 and leaves *value untouched, so the caller's own default
    // survives.
    if (!f.Has(f.bank, k))
        return 0;
    *value = f.settings[f.bank][k];
    return 1;
}
u32 GetBank(u32, u32* bank) {
    *bank = DxFake().bank;
    return 1;
}
u32 GetParent(u32) { return DxFake().parent; }
const char* GetTitle(u32) { return DxFake().title.c_str(); }
void SetSetting(u32, u32 bank, u32 k, u32 value, u32 mark) {
    DxEngineFake& f = DxFake();
    f.Set(bank, k, value);
    f.writes.push_back({bank, k, value, mark});
    // Each write is logged, but a change bit is raised only for a marked write to the selected
    // bank.
    if (mark && bank == f.bank)
        f.changed |= 1u << k;
}
void SelectBank(u32, u32 bank, u32 mark) {
    DxEngineFake& f = DxFake();
    ASSERT(bank < 3);
    f.bank = bank;
    f.bankSelections.push_back(bank);
    // Switching banks can alter each setting at once, so a marked switch raises all the bits.
    if (mark)
        f.changed = 0xFFFFFFFF;
}
void ReportReset(u32) { ++DxFake().resets; }
void AddCounter(u32 index, u32 amount) { DxFake().counters[index] += amount; }
void TextureInfo(u32, ImgSize* size, u32* levels, u32* flags) {
    size->width = DxFake().texWidth;
    size->height = DxFake().texHeight;
    *levels = 1;
    *flags = 0;
}
// Writes the whole level 0, as the engine's blt does.
void TextureBlt(u32, void* dst, u32 format, u32 pitch, u32) {
    DxEngineFake& f = DxFake();
    f.blts.push_back({format, pitch});
    auto* row = static_cast<u8*>(dst);
    for (u32 y = 0; y < f.texHeight; ++y, row += pitch)
        for (u32 x = 0; x < f.texWidth; ++x) {
            if (format == IMG_FMT_A8) {
                row[x] = f.texAlpha;
            } else if (format == IMG_FMT_ARGB8888) {
                std::memcpy(row + 4 * x, &f.texArgb, 4);
            } else {
                u32 c = f.texArgb;
                // Other formats get 16-bit 5-6-5 pixels made of the top bits of each channel:
                // 0xFF123456 gives 2, 13 and 10, packed as 0x11AA.
                u16 p = u16(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
                std::memcpy(row + 2 * x, &p, 2);
            }
        }
}

template <class Fn>
GrDdiProc P(Fn fn) {
    return reinterpret_cast<GrDdiProc>(fn);
}

}  // namespace

DxEngineFake& DxFake() {
    // The instance lives as long as the process, so state carries over between tests unless it is
    // reset.
    static DxEngineFake s_fake;
    return s_fake;
}

const GrDdiCallbacks* DxFakeCallbacks() {
    GrDdiCallbacks& t = DxFake().table;
    t.slot[GR_CB_GET_SETTING] = P(&GetSetting);
    t.slot[GR_CB_GET_BANK] = P(&GetBank);
    t.slot[GR_CB_GET_BACKEND_WORD] = P(&GetParent);
    t.slot[GR_CB_GET_TITLE] = P(&GetTitle);
    t.slot[GR_CB_SET_SETTING] = P(&SetSetting);
    t.slot[GR_CB_SELECT_BANK] = P(&SelectBank);
    t.slot[GR_CB_REPORT_RESET] = P(&ReportReset);
    t.slot[GR_CB_PERF_ADD_COUNTER] = P(&AddCounter);
    t.slot[GR_CB_TEXTURE_BLT] = P(&TextureBlt);
    t.slot[GR_CB_TEXTURE_GET_INFO] = P(&TextureInfo);
    return &t;
}
