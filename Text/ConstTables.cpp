/*
 * Bounds-checked reads from the game's constant record arrays, with some arithmetic and searches
 * on top. Most getters pass their index through CONST_CHECK, which ends the process on a bad one,
 * and hand back a pointer into static data or one field of a row, so nothing is allocated or freed
 * here. Searches report a miss with 0, null or an end value instead. The one piece of mutable
 * state is the attribute index by profession, which ConstAttributeIndexBuild must fill before
 * ConstAttributeNextOfProfession walks it.
 */
#include "Text/ConstTables.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Text/ConstTablesData.h"

// Bound checks name the table's module, as crash reports show it.
#define CONST_CHECK(module, cond) ((cond) ? (void)0 : AssertFatal(#cond, module, __LINE__))

namespace {

// Attribute rows ordered by profession (stable, so rows keep their order
// within a profession).
const ConstAttributeRecord* s_byProfession[CONST_ATTRIBUTE_COUNT];
// Set once the index is filled, so that a walk before start-up stops at an assertion instead of
// following null pointers.
bool s_indexBuilt;

}  // namespace

// CONST_SKILL_COUNT doubles as "no linked skill", so test a linked skill against it first: looking
// it up here is fatal.
const ConstSkillRecord* ConstSkillGet(u32 skill) {
    CONST_CHECK("ConstSkill", skill < CONST_SKILL_COUNT);
    return &g_constSkills[skill];
}

i32 ConstSkillEnergyCost(u32 code) {
    CONST_CHECK("ConstSkill", code < CONST_ENERGY_COSTS);
    return g_constEnergyCosts[code];
}

// Rank 0 gives `low`, rank 15 gives `high`, and higher ranks extrapolate, as nothing caps them.
// Rank 12 from 10 to 40: 12 * 30 = 360, times 0.0666667 is about 24, result 34.
u32 ConstSkillScale(u32 rank, i32 low, i32 high) {
    // Single precision, as the skill descriptions were tuned with it.
    const float step = float(i32(rank)) * float(high - low);
    const float scaled = step * 0.0666667f;
    // Rounds to nearest, where a plain cast would cut towards zero. Rank 7 from 20 down to 10
    // gives -70 * 0.0666667 = -4.67, so -5 and a result of 15; a cast would give 16.
    const i32 value = low + i32(std::nearbyint(scaled));
    return value < 0 ? 0u : u32(value);
}

u32 ConstSkillIsTypeGroup(u32 type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

// Bit i of the result stands for bar[i]. The tests form one chain, so a slot marked as a duplicate
// is not counted towards the limited skills. `get` is called for `skill` and for all eight entries
// and its result is read unchecked, so empty slots too must hold an id it accepts.
u32 ConstSkillBarConflictsWith(u32 skill, u32 slot, const u32 bar[8], ConstSkillLookup get) {
    ASSERT(bar && get && slot < 8);
    const ConstSkillRecord* s = get(skill);
    u32 mask = 0;
    u32 limited = 0;
    // Tests before decrementing, so the unsigned counter ends after slot 0. The direction matters
    // as well: it decides which limited skills are counted first.
    for (u32 i = 8; i-- > 0;) {
        const ConstSkillRecord* o = get(bar[i]);
        bool marked = false;
        if (bar[i] == skill && !(s->flags & SKILL_FLAG_REPEATABLE)) {
            // Another copy of the same skill conflicts unless the skill is flagged repeatable.
            marked = true;
        } else if ((s->flags & o->flags & SKILL_FLAG_ELITE) && i != slot) {
            // Both skills must be elite. `slot` is left out because its present skill is the one
            // being replaced.
            marked = true;
        } else if ((s->flags & o->flags & SKILL_FLAG_LIMITED) && i != slot) {
            // Two other limited skills may stay; the third and later ones met from slot 7
            // downwards are marked. With `slot` 0 and limited skills in 1, 4, 6 and 7, slots 7 and
            // 6 are spared and 4 and 1 marked, mask 0x12.
            marked = ++limited >= 3;
        } else if ((s->titleTrack == 5 && o->titleTrack == 6) ||
                   (s->titleTrack == 6 && o->titleTrack == 5)) {
            // Title tracks 5 and 6 exclude each other, whichever side the new skill is on.
            marked = true;
        }
        if (marked)
            mask |= 1u << i;
    }
    return mask;
}

u32 ConstSkillBarConflicts(u32 skill, u32 slot, const u32 bar[8]) {
    return ConstSkillBarConflictsWith(skill, slot, bar, ConstSkillGet);
}

const ConstMissionRecord* ConstMissionGet(u32 map) {
    CONST_CHECK("ConstMission", map < CONST_MISSION_COUNT);
    return &g_constMissions[map];
}

const ConstTravelEntry* ConstMissionTravelEntry(u32 entry) {
    CONST_CHECK("ConstMission", entry < CONST_TRAVEL_ENTRIES);
    return &g_constTravel[entry];
}

// The maps and their number sit in two parallel arrays under the same continent index, so both
// must change together.
const u32* ConstMissionContinentMaps(u32 continent, u32* count) {
    CONST_CHECK("ConstMission", continent < CONST_CONTINENTS);
    ASSERT(count);
    *count = g_constContinentCounts[continent];
    return g_constContinentMaps[continent];
}

// The range is inclusive at both ends. There is no table behind it, so an out-of-range map simply
// gives 0.
u32 ConstMapUsesSkillSet(u32 map) {
    return map == 796 || (map >= 823 && map <= 836);
}

u32 ConstMapIsSpecialGroup(u32 map) {
    return map >= 721 && map <= 725;
}

u32 ConstAttributeProfession(u32 attribute) {
    CONST_CHECK("ConstAttrib", attribute < CONST_ATTRIBUTE_COUNT);
    return g_constAttributes[attribute].profession;
}

u32 ConstAttributeName(u32 attribute) {
    CONST_CHECK("ConstAttrib", attribute < CONST_ATTRIBUTE_COUNT);
    return g_constAttributes[attribute].name;
}

u32 ConstAttributeDescription(u32 attribute) {
    CONST_CHECK("ConstAttrib", attribute < CONST_ATTRIBUTE_COUNT);
    return g_constAttributes[attribute].description;
}

u32 ConstAttributeIsPrimary(u32 attribute) {
    CONST_CHECK("ConstAttrib", attribute < CONST_ATTRIBUTE_COUNT);
    return g_constAttributes[attribute].primary;
}

// Sorts pointers, so the records keep their places and g_constAttributes can still be indexed by
// attribute. A repeated call gives the same order.
void ConstAttributeIndexBuild() {
    for (u32 i = 0; i < CONST_ATTRIBUTE_COUNT; ++i)
        s_byProfession[i] = &g_constAttributes[i];
    std::stable_sort(s_byProfession, s_byProfession + CONST_ATTRIBUTE_COUNT,
                     [](const ConstAttributeRecord* a, const ConstAttributeRecord* b) {
                         return a->profession < b->profession;
                     });
    s_indexBuilt = true;
}

// A cursor of 0 means "find the first row"; otherwise it is the next position to look at. If a
// profession fills positions 5 to 8, the first call returns the id at 5 and leaves 6, and the call
// that finds 9 returns 51. Keep one cursor to one profession and reset it to 0 for a new walk.
u32 ConstAttributeNextOfProfession(u32 profession, u32* cursor) {
    ASSERT(cursor);
    ASSERT_MSG(s_indexBuilt, "ConstAttributeIndexBuild not called");
    if (*cursor == 0) {
        const auto* first = std::lower_bound(
            s_byProfession, s_byProfession + CONST_ATTRIBUTE_COUNT, profession,
            [](const ConstAttributeRecord* a, u32 p) { return a->profession < p; });
        *cursor = u32(first - s_byProfession);
    }
    // The range test must come first, as the search yields CONST_ATTRIBUTE_COUNT when the
    // profession sorts after all rows.
    if (*cursor >= CONST_ATTRIBUTE_COUNT || s_byProfession[*cursor]->profession != profession)
        return CONST_ATTRIBUTE_COUNT;
    // The increment also takes the cursor off 0, so a profession starting at position 0 does not
    // restart on the next call.
    return s_byProfession[(*cursor)++]->id;
}

const ConstTitleRecord* ConstTitleGet(u32 track) {
    CONST_CHECK("ConstTitle", track < CONST_TITLE_COUNT);
    return &g_constTitles[track];
}

// The four columns of a profession row are read by this getter and the next three, in that order.
u32 ConstProfessionName(u32 profession) {
    CONST_CHECK("ConstChar", profession < CONST_PROFESSION_COUNT);
    return g_constProfessions[profession][0];
}

u32 ConstProfessionAbbrev(u32 profession) {
    CONST_CHECK("ConstChar", profession < CONST_PROFESSION_COUNT);
    return g_constProfessions[profession][1];
}

u32 ConstProfessionLabel(u32 profession) {
    CONST_CHECK("ConstChar", profession < CONST_PROFESSION_COUNT);
    return g_constProfessions[profession][2];
}

u32 ConstProfessionChapter(u32 profession) {
    CONST_CHECK("ConstChar", profession < CONST_PROFESSION_COUNT);
    return g_constProfessions[profession][3];
}

const ConstEffectRecord* ConstEffectGet(u32 effect) {
    CONST_CHECK("ConstEffect", effect < CONST_EFFECT_COUNT);
    return &g_constEffects[effect];
}

const ConstNpcBangRecord* ConstNpcBangGet(u32 mark) {
    CONST_CHECK("ConstNpcBang", mark < CONST_NPC_BANG_COUNT);
    return &g_constNpcBangs[mark];
}

const ConstAuraRecord* ConstAuraGet(u32 aura) {
    CONST_CHECK("ConstAura", aura < CONST_AURA_COUNT);
    return &g_constAuras[aura];
}

// Costume rows count from 1, which leaves 0 free as the "not found" answer of the searches below;
// hence the `row - 1`.
u32 ConstCostumeKind(u32 row) {
    CONST_CHECK("ConstCostume", row >= 1 && row <= CONST_COSTUME_ROWS);
    return g_constCostumeKinds[row - 1];
}

u32 ConstCostumeKind2(u32 row) {
    CONST_CHECK("ConstCostume", row >= 1 && row <= CONST_COSTUME2_ROWS);
    return g_constCostumeKinds2[row - 1];
}

u32 ConstCostumeGridGet(u32 row, u32 column, u32 word) {
    CONST_CHECK("ConstCostume", row >= 1 && row <= CONST_COSTUME_ROWS);
    CONST_CHECK("ConstCostume", column < CONST_COSTUME_COLUMNS && word < 4);
    return g_constCostumeGrid[row - 1][column][word];
}

u32 ConstCostumeGrid2Get(u32 row, u32 column) {
    CONST_CHECK("ConstCostume", row >= 1 && row <= CONST_COSTUME2_ROWS);
    CONST_CHECK("ConstCostume", column < CONST_COSTUME_COLUMNS);
    return g_constCostumeGrid2[row - 1][column];
}

// A linear search, so the lowest row wins when a key occurs twice. A hit at array index 4 returns
// 5, which ConstCostumeGridGet takes as it is; test for 0 first, since that is fatal there.
u32 ConstCostumeFindRow(u32 key, u32 column) {
    CONST_CHECK("ConstCostume", column < CONST_COSTUME_COLUMNS);
    for (u32 r = 0; r < CONST_COSTUME_ROWS; ++r)
        if (g_constCostumeGrid[r][column][0] == key)
            return r + 1;
    return 0;
}

// These row numbers belong to ConstCostumeKind2 and ConstCostumeGrid2Get. Row 40 is valid there
// but fatal in the 23-row accessors.
u32 ConstCostumeFind(u32 key, u32 column) {
    CONST_CHECK("ConstCostume", column < CONST_COSTUME_COLUMNS);
    for (u32 r = 0; r < CONST_COSTUME2_ROWS; ++r)
        if (g_constCostumeGrid2[r][column] == key)
            return r + 1;
    return 0;
}

const ConstGlowRecord* ConstGlowGet(u32 glow) {
    CONST_CHECK("ConstGlow", glow < CONST_GLOW_COUNT);
    return &g_constGlows[glow];
}

const ConstStreakRecord* ConstStreakGet(u32 streak) {
    CONST_CHECK("ConstStreak", streak < CONST_STREAK_COUNT);
    return &g_constStreaks[streak];
}

u32 ConstFilePairCount() {
    return g_constFilePairCount;
}

// Compares ids one by one and does not depend on their order. An unknown id is an ordinary result,
// so callers must test for null.
const ConstItemStatRecord* ConstItemStatFind(u32 id) {
    for (u32 k = 0; k < g_constItemStatCount; ++k)
        if (g_constItemStats[k].id == id)
            return &g_constItemStats[k];
    return nullptr;
}

const ConstFilePair* ConstFilePairGet(u32 index) {
    CONST_CHECK("ConstFilePair", index < g_constFilePairCount);
    return &g_constFilePairs[index];
}

// With n = 0 both pointers may be null, nothing is moved, and the unsigned result wraps to
// 0xFFFFFFFF.
u32 ConstMoveWords(u32* dst, const u32* src, u32 n) {
    ASSERT(n == 0 || (dst && src));
    if (n)
        MemMove(dst, src, n * 4);
    return n - 1;
}

u32 ConstCompositeLayoutCount() {
    return g_constCompositeLayoutCount;
}

const ConstCompositeLayout* ConstCompositeLayoutGet(u32 layout) {
    CONST_CHECK("ConstComposite", layout < g_constCompositeLayoutCount);
    return &g_constCompositeLayouts[layout];
}

u32 ConstCompositeWord(u32 index) {
    CONST_CHECK("ConstComposite", index < 20);
    return g_constCompositeWords[index];
}

const u32* ConstCompositePair(u32 index) {
    CONST_CHECK("ConstComposite", index < 6);
    return g_constCompositePairs[index];
}

u32 ConstCompositeWord2(u32 index) {
    CONST_CHECK("ConstComposite", index < 6);
    return g_constCompositeWords2[index];
}

// The lists of all eight columns lie end to end, and a column's run lies between two neighbouring
// offsets. Offsets 0, 3, 3, 7 give column 0 three entries, column 1 none and column 2 four,
// starting at entry 3. Check the length before reading, as a run may be empty.
const u32* ConstCompositeParts(u32 model, u32 sex, u32 part, u32 column, u32* length) {
    CONST_CHECK("ConstComposite", model < CONST_COMPOSITE_MODELS && sex < 2);
    CONST_CHECK("ConstComposite", part < CONST_COMPOSITE_PARTS && column < CONST_COMPOSITE_COLUMNS);
    ASSERT(length);
    const u32* offsets = g_constCompositePartOffsets[model][sex][part];
    *length = offsets[column + 1] - offsets[column];
    return g_constCompositePartLists[model][sex][part] + offsets[column];
}

u32 ConstTextFixupCount() {
    return TEXT_FIXUP_COUNT;
}

const TextFixupTag* ConstTextFixupGet(u32 index) {
    CONST_CHECK("ConstTextFixup", index < TEXT_FIXUP_COUNT);
    return &g_textFixupTags[index];
}

// The "any" values work both ways: a rule may carry them, and a caller may pass them to accept
// every language or position. Among rules of one hash the first match in table order wins, not the
// most specific.
const TextFixupTag* ConstTextFixupFind(u32 hash, u32 language, u32 position) {
    const TextFixupTag* end = g_textFixupTags + TEXT_FIXUP_COUNT;
    const TextFixupTag* t = std::lower_bound(
        g_textFixupTags, end, hash, [](const TextFixupTag& a, u32 h) { return a.hash < h; });
    // `t < end` guards the read: the search returns `end` for a hash above all rules.
    for (; t < end && t->hash == hash; ++t) {
        const bool lang = t->language == language || t->language == TEXT_FIXUP_ANY_LANGUAGE ||
                          language == TEXT_FIXUP_ANY_LANGUAGE;
        const bool pos = t->position == position || t->position == TEXT_FIXUP_ANY_POSITION ||
                         position == TEXT_FIXUP_ANY_POSITION;
        if (lang && pos)
            return t;
    }
    return nullptr;
}

const char16_t* const* ConstTextFiles(u32 row, u32* count) {
    CONST_CHECK("ConstTextFiles", row < TEXT_LANGUAGE_ROWS);
    ASSERT(count);
    *count = g_constTextFileCounts[row];
    return g_constTextFiles[row];
}

const u32* ConstTextEncryptedBits() {
    return g_constTextEncryptedBits;
}

// U+4E00 maps to entry 0 and U+9FA5 to 20901, the last. Characters outside are answered with 0
// rather than a fatal check, so any text can be passed through.
u8 CjkCharFlags(char16_t c) {
    return c >= 0x4E00 && c <= 0x9FA5 ? g_constCjkCharFlags[c - 0x4E00] : 0;
}
