/*
 * Turns item and dye colour values into colour adjustments, draws sealed skill pools from a seed,
 * and gives bounds-checked access to the constant tables. Dyed values become a five-byte record
 * that is then scaled to floats, while undyed values are unpacked as bit fields. Two pieces of
 * shared state must be built first: ConstColorInit before undyed colours are read, and
 * ConstStoreIndexBuild before the store is walked by category. Sealed pools are not stored:
 * building and membership tests replay the same seeded draws, so the order of random calls is part
 * of the result.
 */
#include "Text/ConstItem.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/RtlMath.h"
#include "Text/ConstTablesData.h"

#define CONST_CHECK(module, cond) ((cond) ? (void)0 : AssertFatal(#cond, module, __LINE__))

namespace {

// Scales to no change in ConstDyeToAdjust: brightness (128 - 128) / 255 = 0, contrast and
// saturation 4 * 64 / 256 = 1, hue 0, lightness 2 * 128 / 256 = 1.
constexpr u8 kNeutral[5] = {0x80, 0x40, 0x00, 0x40, 0x80};
constexpr float kPi = 3.14159265358979f;

// Rounds halves up and clamps to 0-255 before the cast, so 127.5 gives 128 and 265 gives 255
// instead of wrapping.
u8 ByteOf(double v) {
    const double r = std::floor(v + 0.5);
    return u8(r < 0 ? 0 : r > 255 ? 255 : r);
}

struct FieldScale {
    float scale, inverse;
};
// Indexed like g_constColorLayout; filled by ConstColorInit, which then sets s_colorReady.
FieldScale s_fieldScales[5];
bool s_colorReady;

}  // namespace

const u8* ConstItemDyeGet(u32 colour, u32 variant) {
    CONST_CHECK("ConstItemColor", colour < CONST_DYE_COLOURS && variant < CONST_DYE_VARIANTS);
    return g_constDyes[variant][colour];
}

// Byte 128 is the midpoint for brightness and lightness, 64 means a factor of 1 for contrast and
// saturation, and hue becomes radians: 128 gives pi.
void ConstDyeToAdjust(const u8 r[5], ColorAdjust* out) {
    out->brightness = (float(r[0]) - 128.0f) / 255.0f;
    out->contrast = 4.0f * float(r[1]) / 256.0f;
    out->hue = 2.0f * float(r[2]) * kPi / 256.0f;
    out->saturation = 4.0f * float(r[3]) / 256.0f;
    out->lightness = 2.0f * float(r[4]) / 256.0f;
}

// A value below CONST_DYE_COLOURS is a direct table index; a larger one packs dyes in 4-bit groups
// read from the low end, so 0x4321 mixes dyes 1, 2, 3 and 4. mixedRgb may be null and is written
// only when dyes were mixed, so a caller must not read it after a direct index or a value with no
// dye.
void ConstItemDyeRecord(u32 value, u32 variant, u8 out[5], u8* mixedRgb) {
    // Replaced here because ConstItemDyeGet would assert on it.
    if (variant >= CONST_DYE_VARIANTS)
        variant = 1;
    if (value < CONST_DYE_COLOURS) {
        const u8* r = ConstItemDyeGet(value, variant);
        for (u32 k = 0; k < 5; ++k)
            out[k] = r[k];
        return;
    }
    // Colour values come from the server: extra or missing dyes are logged
    // and mixed as far as they go.
    u8 rgb[4][3];
    u32 n = 0, b0 = 0, b1 = 0;
    for (u32 v = value; v; v >>= 4) {
        const u32 nib = v & 15;
        // Skips a group without ending the scan, so 0x301 still yields dyes 1 and 3.
        if (nib < 1 || nib > 13)
            continue;
        // Tested after the skip, so only a fifth usable dye stops the loop; it also keeps n within
        // rgb[4].
        if (n == 4) {
            LogPrintfA(2, "item colour 0x%08X holds more than four dyes", value);
            break;
        }
        const u8* r = ConstItemDyeGet(nib, variant);
        float cr, cg, cb;
        // A saturation byte of 64 is already full, and higher ones are capped. Lightness is
        // squeezed into 0.25-0.75, so no dye turns pure black or white before mixing.
        const float s = float(r[3]) / 64.0f;
        ColorHslToRgb(float(r[2]) / 256.0f, s > 1.0f ? 1.0f : s, float(r[4]) / 510.0f + 0.25f,
                      &cr, &cg, &cb);
        rgb[n][0] = ByteOf(cr * 255.0f);
        rgb[n][1] = ByteOf(cg * 255.0f);
        rgb[n][2] = ByteOf(cb * 255.0f);
        // Brightness and contrast are averaged as bytes, but the other three go through RGB
        // because hue is circular: bytes 250 and 6 are close neighbours, yet their plain mean of
        // 128 is the opposite hue.
        b0 += r[0];
        b1 += r[1];
        ++n;
    }
    if (n == 0) {
        LogPrintfA(2, "item colour 0x%08X holds no dye", value);
        for (u32 k = 0; k < 5; ++k)
            out[k] = kNeutral[k];
        return;
    }
    u8 mean[3];
    ColorAverage(n, &rgb[0][0], mean);
    if (mixedRgb)
        for (u32 k = 0; k < 3; ++k)
            mixedRgb[k] = mean[k];
    float h, s, l;
    ColorRgbToHsl(mean[0] / 255.0f, mean[1] / 255.0f, mean[2] / 255.0f, &h, &s, &l);
    out[0] = ByteOf(double(b0) / n);
    // Mixing lifts contrast by 10 and saturation by 0.1: a mean contrast byte of 64 becomes 74,
    // and s = 0.5 gives 0.6 * 63.75 = 38.25, stored as 38.
    out[1] = ByteOf(double(b1) / n + 10.0);
    out[2] = ByteOf(h * 255.0);
    out[3] = ByteOf((s + 0.1) * 63.75);
    out[4] = ByteOf(l * 255.0);
}

namespace {
// The language files' names of the dye colours; 0 for no colour.
constexpr TextId kDyeColourNames[CONST_DYE_COLOURS] = {0,     56401, 56402, 56403, 56404, 56405, 56406,
                                                        56407, 56408, 56409, 56410, 56411, 56412, 56413};
}  // namespace

TextId ConstDyeColorName(u32 colour) {
    CONST_CHECK("ConstDyeColor", colour < CONST_DYE_COLOURS);
    return kDyeColourNames[colour];
}

// Uses variant 0 and the same HSL conversion as the mixing above; the result is opaque, with red
// in bits 16-23 and blue in the low byte.
u32 ConstDyeColorRgb(u32 colour) {
    const u8* r = ConstItemDyeGet(colour, 0);
    float cr, cg, cb;
    const float s = float(r[3]) / 64.0f;
    ColorHslToRgb(float(r[2]) / 256.0f, s > 1.0f ? 1.0f : s, float(r[4]) / 510.0f + 0.25f, &cr, &cg, &cb);
    return 0xFF000000u | u32(ByteOf(cr * 255.0f)) << 16 | u32(ByteOf(cg * 255.0f)) << 8 | ByteOf(cb * 255.0f);
}

// Averages the complements of each channel, so the truncating division rounds the result up: 255
// and 0 give 255 - 255 / 2 = 128. Alpha in the inputs is ignored.
u32 ConstDyeColorMix(u32 n, const u32* rgb) {
    CONST_CHECK("ConstDyeColor", n > 0);
    u32 out = 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        u64 sum = 0;
        for (u32 i = 0; i < n; ++i)
            sum += 255 - ((rgb[i] >> shift) & 0xFF);
        out |= u32(255 - sum / n) << shift;
    }
    return out;
}

// Dividing by the largest raw value makes both ends exact: a 5-bit field spanning 0 to 2 would
// step by 2/31, with raw 0 at the minimum and raw 31 at the maximum.
void ConstColorInit() {
    for (u32 f = 0; f < 5; ++f) {
        const ConstColorFieldSpec& spec = g_constColorLayout[f];
        const float top = float((1u << spec.bits) - 1);
        s_fieldScales[f].scale = top / (spec.maximum - spec.minimum);
        s_fieldScales[f].inverse = (spec.maximum - spec.minimum) / top;
    }
    s_colorReady = true;
}

// The dyed flag decides how the same value is read. Only the undyed path depends on
// ConstColorInit.
void ConstItemColorGet(u32 value, u32 itemFlags, u32 variant, ColorAdjust* out) {
    ASSERT(out);
    if (itemFlags & ITEM_FLAG_DYED) {
        u8 r[5];
        ConstItemDyeRecord(value, variant, r);
        ConstDyeToAdjust(r, out);
        return;
    }
    ASSERT(s_colorReady);
    // Must stay in the field order of g_constColorLayout, since f indexes both.
    float* fields[5] = {&out->brightness, &out->contrast, &out->hue, &out->saturation,
                        &out->lightness};
    for (u32 f = 0; f < 5; ++f) {
        const ConstColorFieldSpec& spec = g_constColorLayout[f];
        const u32 raw = (value >> spec.shift) & ((1u << spec.bits) - 1);
        *fields[f] = float(raw) * s_fieldScales[f].inverse + spec.minimum;
    }
}

// The default depends on the flag too: 0 counts only for dyed items, 57400 only for undyed ones.
u32 ConstItemColorIsDefault(u32 value, u32 itemFlags) {
    return (itemFlags & ITEM_FLAG_DYED) ? value == 0 : value == 57400;
}

namespace {

// Teams count from 1, and those above 7 share the last row, so team 9 gives row 6. Team 0 is
// refused because the subtraction would wrap.
u32 TeamRow(u32 team) {
    CONST_CHECK("ConstColor", team != 0);
    return (team > 7 ? 7 : team) - 1;
}

}  // namespace

u32 ConstTeamColor(u32 team) {
    static const u32 k[7] = {0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF,
                             0xFFFF00FF, 0xFF00FF00, 0xFF606060};
    return k[TeamRow(team)];
}

u32 ConstTeamColorLight(u32 team) {
    static const u32 k[7] = {0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF,
                             0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};
    return k[TeamRow(team)];
}

void ConstTeamColorAdjust(u32 team, ColorAdjust* out) {
    static const ColorAdjust k[7] = {
        {0, 1, 3.89f, 0.59f, 1},    {0, 1, 0, 1.01f, 1},    {0, 1, 1.05f, 1.18f, 1.08f},
        {0, 1, 3.0f, 0.73f, 1},     {0, 1, 4.68f, 0.66f, 1.09f}, {0, 1, 1.89f, 0.73f, 1},
        {0, 1, 0, 0, 1},
    };
    *out = k[TeamRow(team)];
}

// Relies on the seven names having consecutive text ids, 2174 to 2180, in team order.
TextId ConstTeamColorName(u32 team) {
    return 2174 + TeamRow(team);
}

// Row goes in the high four bits: row 3 with strength 10 packs to 0x3A.
u8 ConstColorPack(u32 row, u32 strength) {
    CONST_CHECK("ConstColor", row <= 15 && strength <= 15);
    return u8(row << 4 | strength);
}

void ConstColorUnpack(u32 packed, u32* row, u32* strength) {
    CONST_CHECK("ConstColor", packed < 256);
    *row = packed >> 4;
    *strength = packed & 15;
}

// Strength moves only the brightness, from r[0] at 0 to r[1] at 15; the other four values are
// fixed by the row.
void ConstColorFromPacked(u32 packed, ColorAdjust* out) {
    u32 row, strength;
    ConstColorUnpack(packed, &row, &strength);
    const float* r = g_constPackedColors[row];
    out->brightness = r[0] + (r[1] - r[0]) * float(strength) * (1.0f / 15.0f);
    out->contrast = r[2];
    out->hue = r[3];
    out->saturation = r[4];
    out->lightness = r[5];
}

// b matters only when a is 2. Its mapping is not monotonic: 3 gives 5 while 4 gives 4.
u32 ConstStoreVariant(u32 a, u32 b) {
    if (a != 2)
        return 1;
    switch (b) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

namespace {

// Points into g_constStore and owns nothing. Each run holds the first and last sorted position of
// one category, both inclusive; there is room for every row to be its own category.
const ConstStoreRecord* s_storeSorted[CONST_STORE_ROWS];
u32 s_storeRuns[CONST_STORE_ROWS][2];
u32 s_storeRunCount;
bool s_storeReady;

}  // namespace

const ConstStoreRecord* ConstStoreGet(u32 row) {
    CONST_CHECK("ConstStore", row < CONST_STORE_ROWS);
    return &g_constStore[row];
}

// For categories 2, 1, 2 the sorted rows are 1, 0, 2 and the runs are 0-0 and 1-2.
void ConstStoreIndexBuild() {
    for (u32 r = 0; r < CONST_STORE_ROWS; ++r)
        s_storeSorted[r] = &g_constStore[r];
    // Stable, so rows keep their order within a category.
    std::stable_sort(s_storeSorted, s_storeSorted + CONST_STORE_ROWS,
                     [](const ConstStoreRecord* a, const ConstStoreRecord* b) {
                         return a->category < b->category;
                     });
    s_storeRunCount = 0;
    for (u32 r = 0; r < CONST_STORE_ROWS; ++r) {
        // The r == 0 test keeps r - 1 in range and opens the first run, so the index
        // s_storeRunCount - 1 below is valid.
        if (r == 0 || s_storeSorted[r]->category != s_storeSorted[r - 1]->category)
            s_storeRuns[s_storeRunCount++][0] = r;
        s_storeRuns[s_storeRunCount - 1][1] = r;
    }
    s_storeReady = true;
}

u32 ConstStoreCategoryCount() {
    ASSERT(s_storeReady);
    return s_storeRunCount;
}

void ConstStoreCategory(u32 index, u32* first, u32* last) {
    ASSERT(s_storeReady);
    CONST_CHECK("ConstStore", index < s_storeRunCount);
    *first = s_storeRuns[index][0];
    *last = s_storeRuns[index][1];
}

// Takes a position from a category's run, not a table row; ConstStoreGet takes the row.
const ConstStoreRecord* ConstStoreSorted(u32 position) {
    ASSERT(s_storeReady);
    CONST_CHECK("ConstStore", position < CONST_STORE_ROWS);
    return s_storeSorted[position];
}

const ConstItemPvpRecord* ConstItemPvpGet(u32 id) {
    CONST_CHECK("ConstItemPvp", id < CONST_PVP_ITEMS);
    return &g_constPvpItems[id];
}

const ConstItemPvpUpgradeRecord* ConstItemPvpUpgradeGet(u32 id) {
    CONST_CHECK("ConstItemPvp", id < CONST_PVP_UPGRADES);
    return &g_constPvpUpgrades[id];
}

const ConstCraftRecipeRecord* ConstCraftRecipeGet(u32 id) {
    CONST_CHECK("ConstCraftRecipe", id >= 1 && id <= CONST_CRAFT_RECIPES);
    return &g_constCraftRecipes[id - 1];
}

// ---------------------------------------------------------------- sealed decks

namespace {

// Decides which seeds each profession receives and the order of output, so reordering it changes
// the pools of existing seeds.
constexpr u32 kOrder[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
// Indexed by profession - 1, not by position in kOrder.
constexpr u32 kElites20[10] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
constexpr u32 kNormals20[10] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
constexpr u32 kMaxCandidates = 512;

// Draws `count` entries of `cand` (removed as drawn, the rest in order).
template <typename Sink>
void Draw(RandLcg* g, u16* cand, u32 n, u32 count, Sink sink) {
    for (u32 k = 0; k < count && n; ++k) {
        const u32 i = RandLcgNext(g) % n;
        sink(cand[i]);
        // Closes the gap in order, because later indexes refer to the remaining sequence; swapping
        // in the last entry would change what a seed produces.
        for (u32 j = i + 1; j < n; ++j)
            cand[j - 1] = cand[j];
        --n;
    }
}

// Visits the normal and elite skills of one profession's pool.
template <typename Sink>
void BuildOne(u32 prof, u32 normalSeed, u32 eliteSeed, u32 deckSize, bool noElites,
              Sink normal, Sink elite) {
    const ConstSealedLists& L = g_constSealed[prof - 1];
    const u32 e = ConstSealedDeckElites(deckSize, prof);
    // Signed, because fixed skills and picks are subtracted and may exceed the quota. Profession 1
    // at size 20 starts with 17; two fixed skills and two picks leave 13 to draw.
    i64 n = ConstSealedDeckNormals(deckSize, prof);
    for (u32 k = 0; k < L.fixedCount; ++k)
        if (L.fixed[k] != CONST_SEALED_NO_SKILL) {
            normal(L.fixed[k]);
            --n;
        }
    u16 cand[kMaxCandidates];
    u32 c = 0;
    RandLcg g;
    RandLcgSeed(&g, normalSeed);
    for (u32 p = 0; p < 2; ++p) {
        // An empty list must be skipped before the modulo, and it uses up no random number.
        if (!L.pickCount[p])
            continue;
        const u32 i = RandLcgNext(&g) % L.pickCount[p];
        normal(L.pick[p][i]);
        --n;
        // The entries not picked join the pool and can still be drawn below.
        for (u32 k = 0; k < L.pickCount[p]; ++k)
            if (k != i && c < kMaxCandidates)
                cand[c++] = L.pick[p][k];
    }
    for (u32 k = 0; k < L.poolCount && c < kMaxCandidates; ++k)
        cand[c++] = L.pool[k];
    Draw(&g, cand, c, n > 0 ? u32(n) : 0, normal);
    if (noElites)
        return;
    c = 0;
    for (u32 k = 0; k < L.eliteCount && c < kMaxCandidates; ++k)
        cand[c++] = L.elite[k];
    // A separate seed keeps the elites independent of how many numbers the normal skills used.
    RandLcgSeed(&g, eliteSeed);
    Draw(&g, cand, c, e, elite);
}

template <typename Sink>
void BuildPools(u32 seed, u32 deckSize, u32 profession, bool noElites, Sink normal, Sink elite) {
    if (seed == 0)
        return;
    RandLcg g;
    RandLcgSeed(&g, seed);
    u32 r[20];
    // All twenty seeds are drawn even for a single profession, so it gets the same pool as in a
    // full build. Profession 4 is at k = 2 and uses r[2] for normal skills and r[12] for elites.
    for (u32& x : r)
        x = RandLcgNext(&g);
    for (u32 k = 0; k < 10; ++k)
        if (profession == CONST_SEALED_ALL || profession == kOrder[k])
            BuildOne(kOrder[k], r[k], r[k + 10], deckSize, noElites, normal, elite);
    if (profession == CONST_SEALED_ALL || profession == 0) {
        normal(g_constSealedCommon[0]);
        normal(g_constSealedCommon[1]);
    }
}

}  // namespace

// Sizes other than 20 split by quarters, rounded down: 30 gives 7 elites and 23 normal skills.
u32 ConstSealedDeckElites(u32 deckSize, u32 profession) {
    CONST_CHECK("ConstSealedDeck", profession >= 1 && profession <= 10);
    return deckSize == 20 ? kElites20[profession - 1] : deckSize / 4;
}

u32 ConstSealedDeckNormals(u32 deckSize, u32 profession) {
    CONST_CHECK("ConstSealedDeck", profession >= 1 && profession <= 10);
    return deckSize == 20 ? kNormals20[profession - 1] : deckSize - deckSize / 4;
}

// Appends to out without clearing it, each profession's normal skills before its elites. Seed 0
// adds nothing.
void ConstSealedDeckBuild(TArray<u32>* out, u32 seed, u32 deckSize, u32 profession,
                          bool noElites) {
    ASSERT(out);
    auto add = [out](u32 skill) { out->Push(skill); };
    BuildPools(seed, deckSize, profession, noElites, std::function<void(u32)>(add),
               std::function<void(u32)>(add));
}

// Replays the draw at deck size 20, so the answer matches only pools built at that size. Seed 0
// accepts every skill, and profession 0 checks just the two common skills, whatever elite says.
u32 ConstSealedDeckContains(u32 skill, u32 seed, u32 profession, bool elite) {
    if (seed == 0)
        return 1;
    bool found = false;
    auto hit = [&found, skill](u32 s) { found = found || s == skill; };
    // Both sinks must share one template type, so these two different lambdas are wrapped in
    // std::function.
    auto miss = [](u32) {};
    if (profession == 0)
        return skill == g_constSealedCommon[0] || skill == g_constSealedCommon[1];
    if (elite)
        BuildPools(seed, 20, profession, false, std::function<void(u32)>(miss),
                   std::function<void(u32)>(hit));
    else
        BuildPools(seed, 20, profession, true, std::function<void(u32)>(hit),
                   std::function<void(u32)>(miss));
    return found ? 1 : 0;
}

TextId ConstItemKindText(u32 index) {
    CONST_CHECK("ConstItem", index < 14);
    return g_constItemKindTexts[index];
}

TextId ConstItemNamePart(u32 index) {
    CONST_CHECK("ConstItem", index < 549);
    return g_constItemNameParts[index];
}

// Each list entry is a start index into the shared records and a length; the returned pointer is
// valid for count records of five bytes. The hair lists work the same way.
const u8 (*ConstColorSkinList(u32 set, bool alternate, u32 profession, u32* count))[5] {
    CONST_CHECK("ConstColorSkin", set <= 3 && profession <= 10 && count);
    const u32* e = g_constColorSkinLists[alternate ? 1 : 0][set][profession];
    *count = e[1];
    return &g_constColorRecords[e[0]];
}

const u8 (*ConstColorHairList(u32 set, bool alternate, u32 profession, u32* count))[5] {
    CONST_CHECK("ConstColorHair", set <= 3 && profession <= 10 && count);
    const u32* e = g_constColorHairLists[alternate ? 1 : 0][set][profession];
    *count = e[1];
    return &g_constColorRecords[e[0]];
}

u32 ConstColorSkinWord(u32 index) {
    CONST_CHECK("ConstColorSkin", index < 161);
    return g_constColorSkinWords[index];
}

u32 ConstColorHairWord(u32 index) {
    CONST_CHECK("ConstColorHair", index < 243);
    return g_constColorHairWords[index];
}

// Returns null past the end instead of asserting, so the caller must test the result.
const ConstAddressRecord* ConstAddressCountry(u32 index) {
    return index < 196 ? &g_constCountryRecords[index] : nullptr;
}

u32 ConstAddressCountryCount() {
    return 196;
}

const ConstAddressRecord* ConstAddressState(u32 index) {
    return index < 61 ? &g_constStateRecords[index] : nullptr;
}

u32 ConstAddressStateCount() {
    return 61;
}

TextId ConstItemWord(u32 index) {
    CONST_CHECK("ConstItem", index < 354);
    return g_constSmall_item_words[index][0];
}

const ConstItemRecord5* ConstItemRecordGet(u32 id) {
    CONST_CHECK("ConstItem", id >= 1 && id <= 1512);
    return &g_constSmall_item_records[id - 1];
}

const u32* ConstItemTriple(u32 index) {
    CONST_CHECK("ConstItem", index < 41);
    return g_constSmall_item_triples[index];
}

ConstMaterialRecord ConstMaterialGet(u32 kind) {
    const u32* w = ConstItemTriple(kind);
    return ConstMaterialRecord{w[0], w[1], w[2]};
}

// Checks the range first, as ConstItemTriple would assert. Materials flagged as not stored give
// the same no-place result as unknown kinds.
u32 ConstMaterialPlace(u32 kind) {
    if (kind >= CONST_MATERIAL_KINDS)
        return CONST_MATERIAL_NO_PLACE;
    const ConstMaterialRecord r = ConstMaterialGet(kind);
    return (r.flags & CONST_MATERIAL_NOT_STORED) || r.place >= CONST_MATERIAL_NO_PLACE ? CONST_MATERIAL_NO_PLACE
                                                                                      : r.place;
}

const u32* ConstItemSeven(u32 index) {
    CONST_CHECK("ConstItem", index < 33);
    return g_constSmall_item_sevens[index];
}

// Views the seven-word row in place, so ConstBookRow must keep the layout of those words.
const ConstBookRow* ConstBookGet(u32 id) {
    CONST_CHECK("ConstItem", id < CONST_BOOK_ROWS);
    return reinterpret_cast<const ConstBookRow*>(g_constSmall_item_sevens[id]);
}

// The page range is half-open: begin 4 and end 7 give three pages starting at row 4. Equal bounds
// give a count of 0, and the pointer must then not be read.
const ConstBookPage* ConstBookPages(const ConstBookRow* row, u32* count) {
    CONST_CHECK("ConstItem", row && count && row->pagesBegin <= row->pagesEnd && row->pagesEnd <= CONST_BOOK_PAGE_ROWS);
    *count = row->pagesEnd - row->pagesBegin;
    return reinterpret_cast<const ConstBookPage*>(g_constSmall_book_pages[row->pagesBegin]);
}

// Flattens 5 rows of 11 columns of 6 slots, with rows counted from 1: row 2, column 3, slot 4 is
// entry (11 + 3) * 6 + 4 = 88.
u32 ConstItemGridWord(u32 row, u32 column, u32 slot, u32* value) {
    CONST_CHECK("ConstItem", row >= 1 && row <= 5 && column <= 10 && slot <= 5 && value);
    const u32* e = g_constSmall_item_grid[((row - 1) * 11 + column) * 6 + slot];
    *value = e[1];
    return e[0];
}

const u32* ConstItemColorRef(u32 index) {
    return index < 8 ? g_constSmall_color_refs[index] : nullptr;
}
