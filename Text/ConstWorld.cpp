/*
 * Reads further constant tables and computes two weekly rotations and the world map's tile
 * numbers. Most accessors end the process on a bad index, but three of the guild ones fall back to
 * entry 0. ConstFeatSorted depends on ConstFeatIndexBuild having run at start-up and asserts it.
 */
#include "Text/ConstWorld.h"

#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Text/ConstTablesData.h"

#define CONST_CHECK(module, cond) ((cond) ? (void)0 : AssertFatal(#cond, module, __LINE__))

namespace {

const ConstFeatRecord* s_featsSorted[13];
bool s_featsReady;

}  // namespace

const ConstEulaRecord* ConstEulaGet(u32 row) {
    CONST_CHECK("ConstEula", row < 7);
    // Also checks the data: a row out of its place would otherwise be returned under the wrong
    // number.
    CONST_CHECK("ConstEula", g_constEula[row].id == row);
    return &g_constEula[row];
}

namespace {

// Times are in minutes: 10080 is 7 * 24 * 60, and week 0 of both rotations begins at
// kRotationStart.
constexpr u32 kRotationStart = 222660, kWeek = 10080;
constexpr u32 kRotationA[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr u32 kRotationB[6] = {28, 9, 14, 92, 6, 30};

// Weeks before the first one count backwards, as floor division does.
u32 Week(u32 minutes, u32 period) {
    // Integer division cuts towards zero, so earlier times are first lowered by a week less one
    // minute. For 222659 that is (-1 - 10079) / 10080 = -1; without it the result would be 0, the
    // same as the first week.
    const i64 week = (i64(minutes) - kRotationStart - (minutes < kRotationStart ? kWeek - 1 : 0)) / kWeek;
    // The remainder of a negative week is negative, so the period is added: week -1 of 9 becomes
    // 8.
    return u32(((week % period) + period) % period);
}

}  // namespace

// The period passed must equal the array's length. Minute 232740 is one week after the start and
// gives entry 1, which is 130.
u32 ConstWeeklyRotationA(u32 minutes) {
    return kRotationA[Week(minutes, 9)];
}

u32 ConstWeeklyRotationB(u32 minutes) {
    return kRotationB[Week(minutes, 6)];
}

const ConstFontRecord* ConstFontGet(u32 row) {
    CONST_CHECK("ConstFont", row < 120);
    return &g_constFonts[row];
}

const ConstTxtStyleRecord* ConstTxtStyleGet(u32 row) {
    CONST_CHECK("ConstTxtStyle", row < 15);
    return &g_constTxtStyles[row];
}

const ConstHeroRecord* ConstHeroGet(u32 row) {
    CONST_CHECK("ConstHero", row < 38);
    return &g_constHeroes[row];
}

u32 ConstMercenaryHeroId(u32 index) {
    CONST_CHECK("ConstMercenaryHeroId", index < 8);
    return 28 + index;
}

const ConstFeatRecord* ConstFeatGet(u32 row) {
    CONST_CHECK("ConstFeat", row < 13);
    return &g_constFeats[row];
}

// Orders pointers by `value`; feats of equal value keep their table order.
void ConstFeatIndexBuild() {
    for (u32 r = 0; r < 13; ++r)
        s_featsSorted[r] = &g_constFeats[r];
    std::stable_sort(s_featsSorted, s_featsSorted + 13,
                     [](const ConstFeatRecord* a, const ConstFeatRecord* b) {
                         return a->value < b->value;
                     });
    s_featsReady = true;
}

const ConstFeatRecord* ConstFeatSorted(u32 position) {
    ASSERT(s_featsReady);
    CONST_CHECK("ConstFeat", position < 13);
    return s_featsSorted[position];
}

// Start with *cursor at 0; each hit leaves it one past the returned row. A miss sets it to 209, so
// further calls return null until the caller resets it.
const ConstKeyedRecord* ConstWorldMapNextByKey(u32 key, u32* cursor) {
    CONST_CHECK("ConstWorldMap", cursor != nullptr);
    constexpr u32 n = 209;
    u32 at = *cursor;
    if (at == 0) {
        const ConstKeyedRecord* it =
            std::lower_bound(g_constKeyed, g_constKeyed + n, key,
                             [](const ConstKeyedRecord& r, u32 k) { return r.key < k; });
        at = u32(it - g_constKeyed);
    }
    if (at >= n || g_constKeyed[at].key != key) {
        *cursor = n;
        return nullptr;
    }
    *cursor = at + 1;
    return &g_constKeyed[at];
}

// An index past the end gives the first emblem instead of ending the process.
u32 ConstGuildEmblemFile(u32 index) {
    return g_constGuildEmblems[index < 174 ? index : 0];
}

u32 ConstGuildEmblemCount() {
    return 174;
}

u32 ConstGuildText(u32 index) {
    CONST_CHECK("ConstGuild", index < 15);
    return g_constGuildTexts[index];
}

const u32* ConstGuildPair(u32 index) {
    return g_constGuildPairs[index < 9 ? index : 0];
}

u32 ConstGuildPairCount() {
    return 9;
}

u32 ConstGuildWord(u32 index) {
    return g_constGuildWords[index < 32 ? index : 0];
}

u32 ConstGuildWordCount() {
    return 32;
}

u32 ConstGuildServicePrice(u32 service) {
    CONST_CHECK("ConstGuildServicePrice", service < 15);
    return g_constGuildServicePrices[service];
}

const ConstWorldRecord* ConstWorldGet(u32 world) {
    CONST_CHECK("ConstWorld", world < 8);
    return &g_constWorlds[world];
}

// Tiles are numbered row by row from the base of the level and world. With a width of 4, x 2 and y
// 1 give base + 2 + 4 * 1 = base + 6.
u32 ConstWorldMapTile(u32 level, u32 world, u32 x, u32 y) {
    CONST_CHECK("ConstWorldMap", level <= 2 && world <= 6);
    const ConstWorldRecord& w = g_constWorlds[world];
    const i32 width = level == 0 ? w.width0 : level == 1 ? w.width1 : w.width2;
    const i32 height = level == 0 ? w.height0 : level == 1 ? w.height1 : w.height2;
    // Widening to i64 keeps a huge unsigned x from turning negative. Passing also proves that
    // width and height are positive, which the conversions to u64 below rely on.
    CONST_CHECK("ConstWorldMap", i64(x) < width && i64(y) < height);
    const u64 index = u64(x) + u64(width) * y;
    CONST_CHECK("ConstWorldMap", index < u64(width) * u64(height));
    return g_constWorldTileBase[level][world] + u32(index);
}
