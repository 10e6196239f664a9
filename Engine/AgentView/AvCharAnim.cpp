/*
 * Turns a character's weapon class and animation type into a sequence of its model file, and
 * shares the work between characters that use the same file. AvCharAnimGet finds or builds a set,
 * whose groups are the runs of equal sequence keys in the model. AvCharAnimLookup then searches
 * those groups through key aliases and class preferences and remembers the answer in the set. The
 * cache holds one reference of its own, so a released set waits on an idle list until pruning,
 * which runs inside get and release, deletes it. Calls to other systems go through a replaceable
 * table.
 */
#include "Engine/AgentView/AvCharAnim.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/AgentView/AvViews.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlSeq.h"
#include "Net/Login/Gc.h"
#include "Sound/SndMain.h"
#include "Text/ConstTables.h"

using IAgentView::PendingGhost;

namespace {

constexpr u32 N = 0xFFFFFFFFu;
constexpr u32 kOwn = 1;

// key, alternate, priority, set bits, extra bits, keeps, play flags, own class
const AvAnimType kTypes[AV_ANIM_TYPES] = {
    {0x33e48df5, N, 0, 0, 0, 0, 0, 0},
    {0x33e48d3c, N, 0, 0, 0, 0, 0, 0},
    {0x33e46f23, N, 0, 0, 0, 0, 0, 0},
    {0x3712868a, N, 1, 0, 0, 1, 0, 0},
    {0x372f7bdc, N, 16, 0, 0, 0, 4, 0},
    {0x370d234d, 0x33e3fea7, 16, 0, 0, 0, 4, 0},
    {0x33e46e31, N, 16, 0, 0, 0, 4, 0},
    {0x37128598, N, 17, 0, 0, 1, 4, 0},
    {0x31b7057b, N, 24, 0, 0, 0, 4, 0},
    {0x372f7cce, N, 24, 0, 0, 0, 4, 0},
    {0x300025fb, N, 24, 0, 0, 0, 4, 0},
    {0x370d243f, N, 24, 0, 0, 0, 4, 0},
    {0xfffffffd, N, 32, 0x2, 0, 0, 4, 0},
    {0xfffffffd, N, 32, 0x2, 0, 0, 0, 0},
    {0x3001ce8e, N, 48, 0, 0, 0, 4, 0},
    {0x30022d0d, N, 48, 0, 0, 0, 4, 0},
    {0x33bbd495, N, 48, 0, 0, 0, 4, 0},
    {0x365be353, N, 64, 0x8, 0, 0, 0, 0},
    {0x337428c9, N, 64, 0x8, 0, 0, 0, 0},
    {0x3712c1c2, N, 64, 0x8, 0, 0, 0, 0},
    {0x372c6088, N, 64, 0x8, 0, 0, 0, 0},
    {0x365bd0e4, N, 64, 0x8, 0, 0, 0, 0},
    {0x37136d6f, N, 64, 0x8, 0, 0, 0, 0},
    {0x372d0c35, N, 64, 0x8, 0, 0, 0, 0},
    {0x365bea51, N, 64, 0x8, 0, 0, 0, 0},
    {0x304ed229, N, 64, 0x8, 0, 0, 0, 0},
    {0x304fef53, N, 64, 0x8, 0, 0, 0, 0},
    {0x371386dc, N, 64, 0x8, 0, 0, 0, 0},
    {0x372d25a2, N, 64, 0x8, 0, 0, 0, 0},
    {0x35a3bf31, 0x00000000, 64, 0x8, 0, 0, 0, 0},
    {0x365bf223, 0x37316ac3, 64, 0x8, 0, 0, 0, 0},
    {0x36ff1a97, N, 64, 0x8, 0, 0, 0, 0},
    {0x304fef10, N, 64, 0x8, 0, 0, 0, 0},
    {0x35b1c59c, N, 80, 0, 0, 0, 4, 0},
    {0x33d7112b, 0x300f0b66, 80, 0x400, 0, 0, 4, 0},
    {0x3712868a, N, 272, 0, 0x20, 0, 0, 0},
    {0x30321b82, N, 272, 0x1, 0, 0, 0, 0},
    {0x3158bd67, N, 272, 0x1, 0, 0, 0, 0},
    {0x36557af2, N, 272, 0x1, 0, 0, 0, 0},
    {0x3719e6e0, N, 272, 0x1, 0, 0, 0, 0},
    {0x305ea15b, N, 272, 0, 0, 0, 0, 0},
    {0x337c96c1, N, 288, 0, 0x20, 0, 4, 0},
    {0x3001dcfe, N, 288, 0, 0x20, 0, 4, 0},
    {0x3011e7b1, N, 288, 0, 0x20, 0, 4, 0},
    {0x34d2901f, N, 288, 0, 0x20, 0, 4, kOwn},
    {0xfffffffc, N, 288, 0, 0, 0, 4, 0},
    {0x34249693, N, 288, 0x1, 0, 0, 4, 0},
    {0x35621277, N, 288, 0x1, 0, 0, 4, 0},
    {0x30398267, N, 288, 0x1, 0, 0, 4, 0},
    {0x3160244c, N, 288, 0x1, 0, 0, 4, 0},
    {0x305009be, N, 288, 0x1, 0, 0, 4, 0},
    {0x3176aba3, N, 288, 0x1, 0, 0, 4, 0},
    {0x37306e37, 0x30500ff1, 288, 0x1, 0, 0, 4, 0},
    {0x338019b5, N, 384, 0, 0, 0, 4, 0},
    {0x36738a6d, N, 384, 0, 0, 0, 4, 0},
    {0x338019b5, 0x36d2d133, 512, 0x410, 0, 0, 4, 0},
    {0x3001eff5, N, 513, 0x410, 0, 0, 4, 0},
    {0x33e47bf0, N, 512, 0x410, 0, 0, 0, 0},
    {0x33d7112b, 0x300f0b66, 513, 0x410, 0, 0, 4, 0},
    {0xfffffffe, N, 768, 0, 0, 0, 4, 0},
    {0xfffffffe, N, 768, 0, 0, 0, 0, 0},
    {0x30213bc4, N, 1280, 0, 0, 0, 7, 0},
    {0x30213bc4, N, 1280, 0x400, 0, 0, 4, 0},
};

// Letter codes over a b c d e f g h i k l m n o p q r s t u w x y.
constexpr u8 kClassLetter[AV_WEAPON_CLASSES] = {19, 17, 20, 7, 1, 18, 14, 16, 2, 3, 22, 0};

// One row per weapon class, best substitute first. Entry 0 is the class itself, which Search
// relies on for ownClass types. A row names eight of the twelve classes; Search tries the other
// four afterwards, for class 0 these are 2, 6, 10 and 11.
constexpr u8 kPreference[AV_WEAPON_CLASSES][8] = {
    {0, 1, 9, 5, 3, 4, 8, 7}, {1, 9, 5, 0, 3, 4, 8, 7}, {2, 1, 9, 5, 0, 3, 4, 7},
    {3, 4, 2, 1, 9, 0, 8, 7}, {4, 1, 2, 9, 0, 3, 8, 7}, {5, 1, 7, 8, 0, 4, 3, 9},
    {6, 3, 4, 0, 1, 8, 7, 9}, {7, 1, 2, 8, 9, 0, 4, 3}, {8, 7, 1, 2, 9, 0, 3, 4},
    {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};

// Keep these ascending: Build finds a key here with a binary search.
constexpr u32 kIdleVariations[6] = {0x3036f616, 0x313ac9d1, 0x358f8a7b,
                                    0x48a1b171, 0x5e4178ff, 0xbec590c6};

// Calls drive the pruning, not a timer, so an idle set outlives kGraceMs by up to this interval,
// or by longer while no set is fetched or released.
constexpr u32 kPruneEveryMs = 15000;
constexpr u32 kGraceMs = 60000;
constexpr u32 kFileChars = 260;

void DefaultFileName(HModel model, u32 count, char16_t* out) {
    ModelGetFileName(model, count, out);
}

// Filled by position, so the order must match the fields of AvCharAnimOps. Two entries of the same
// signature, such as the first two, would still compile when swapped.
const AvCharAnimOps kDefaults = {
    ModelGetSequenceKeys,
    ModelGetAttachKeys,
    DefaultFileName,
    TimeGetMs,
    GcGetHomeRegion,
    [](HModel model, u32 key, float weight, u32 flags) {
        ModelAddLayer(model, key, weight, flags);
    },
    ModelRemoveLayer,
    // The model system keeps a layer's weight from its start.
    [](HModel, u32, float) {},
    AvShadowCreateForAgent,
    AvShadowUpdateForAgent,
    AvShadowReleaseForAgent,
    AvShadowFadeOutForAgent,
    [](const AvGroundPos& ground, const float* p, const float* direction, float scale, u32 kind) {
        const float facing[3] = {direction[0], direction[1], 0.0f};
        AvFootprintAdd(ground, p, facing, scale, kind);
    },
    AvTrailGridMark,
    AvSoundPlayModelKey,
    [](AvCharView*, const float*) {},
    [](AvCharView*, u32) {},
    [](const char16_t* name, u32 flags, const float* position) -> HandleRecord* {
        const SndVec3 at = {position[0], position[1], position[2]};
        return SndPlay3d(name, flags, &at, 1.0f);
    },
    SndSoundIsActive,
    SndSoundGetLevel,
    [](HandleRecord* sound) { SndStop(sound, 0); },
};
// Never null, since AvCharAnimInstall turns null into kDefaults; callers use it unchecked.
const AvCharAnimOps* s_ops = &kDefaults;

struct Cache {
    std::vector<AvCharAnim*> sets;  // every set, by name
    std::vector<AvCharAnim*> idle;  // oldest first
    u32 lastPrune = 0;
    // Tells a real time from the initial 0, so that a clock starting near 0 does not hold back the
    // first prune.
    u32 pruned = 0;  // lastPrune holds a time
};
Cache s_cache;

// Takes the set off both lists before deleting it, as a pointer left behind would be followed by
// the next get or prune.
void Destroy(AvCharAnim* set) {
    auto it = std::find(s_cache.sets.begin(), s_cache.sets.end(), set);
    if (it != s_cache.sets.end())
        s_cache.sets.erase(it);
    auto idle = std::find(s_cache.idle.begin(), s_cache.idle.end(), set);
    if (idle != s_cache.idle.end())
        s_cache.idle.erase(idle);
    delete set;
}

void Prune() {
    const u32 now = s_ops->nowMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xfffffff0 to 0x10
    // gives 32.
    if (s_cache.pruned && now - s_cache.lastPrune < kPruneEveryMs)
        return;
    s_cache.pruned = 1;
    s_cache.lastPrune = now;
    // Collected first because Destroy erases from the idle list, which would invalidate the loop
    // walking it.
    std::vector<AvCharAnim*> expired;
    for (AvCharAnim* set : s_cache.idle)
        if (now - set->releasedAt > kGraceMs)
            expired.push_back(set);
    for (AvCharAnim* set : expired) {
        ASSERT(set->refs == 1);
        set->refs = 0;
        Destroy(set);
    }
}

// Returns the set with refs still 0; AvCharAnimGet sets the count and enters it in the cache.
AvCharAnim* Build(HModel model, const char16_t* file, u32 collect) {
    AvCharAnim* set = new AvCharAnim;
    set->file = file;
    TArray<u32> keys;
    s_ops->sequenceKeys(model, &keys);
    set->groups.SetChunk(64);
    for (u32 i = 0; i < keys.Count(); ++i) {
        const u32 n = set->groups.Count();
        // Relies on equal keys being neighbours. Keys 5, 5, 9 give the groups {5, first 0, count
        // 2} and {9, first 2, count 1}, where first is the model's sequence index.
        if (n && set->groups[n - 1].key == keys[i])
            ++set->groups[n - 1].count;
        else
            set->groups.Push({keys[i], i, 1});
    }
    // Model files come from the file servers: too many groups leave the set
    // empty rather than ending the program.
    if (set->groups.Count() > AV_ANIM_MAX_GROUPS) {
        // The lookup cache keeps group numbers as u16; with at most 65535 groups the highest
        // number is 65534 and fits.
        LogPrintfA(2, "AvCharAnim: %u animation groups in one model, none used",
                   set->groups.Count());
        set->groups.Free();
    }
    TArray<u32> attach;
    s_ops->attachKeys(model, &attach);
    set->attachPoints.SetChunk(64);
    for (u32 k : attach)
        set->attachPoints.Push(k);
    // AvCharAnimHasAttachPoint does a binary search, so the order matters.
    std::sort(set->attachPoints.begin(), set->attachPoints.end());
    set->variations.SetChunk(64);
    // The remainder is the letter code that AvAnimKey put into the key. All six listed variations
    // leave 4, as 0x3036f616 - 0x30000000 = 3601942 = 23 * 156606 + 4, so the cheap test drops
    // other keys before the search.
    if (collect)
        for (const AvAnimGroup& g : set->groups)
            if ((g.key - 0x30000000u) % 23 == 4 &&
                std::binary_search(std::begin(kIdleVariations), std::end(kIdleVariations), g.key))
                set->variations.Push(g.key);
    return set;
}

}  // namespace

// AV_ANIM_NONE equals the table size and is no valid index here, so callers that may hold it must
// test first.
const AvAnimType& AvAnimTypeGet(u32 type) {
    ASSERT(type < AV_ANIM_TYPES);
    return kTypes[type];
}

u32 AvAnimClassLetter(u32 weaponClass) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES);
    return kClassLetter[weaponClass];
}

// In 32 bits this equals 0x30000000 + 23 * (base - 0x30000000) + letter, because 23 * 0x30000000 +
// 0xe0000000 wraps to 0x30000000. Base 0x30000002 with class 0, letter 19, gives 46 + 19 = 65, so
// 0x30000041.
u32 AvAnimKey(u32 base, u32 weaponClass) {
    return 0xE0000000u + 23u * base + AvAnimClassLetter(weaponClass);
}

const u8* AvAnimPreference(u32 weaponClass) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES);
    return kPreference[weaponClass];
}

// Keeps the pointer and copies nothing, so the table must outlive its use.
void AvCharAnimInstall(const AvCharAnimOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const AvCharAnimOps& AvCharAnimOpsGet() {
    return *s_ops;
}

// Names are compared without regard to case. A set found in the cache comes back as it was built;
// collectVariations matters only when this call builds it.
AvCharAnim* AvCharAnimGet(HModel model, u32 collectVariations) {
    ASSERT(model);
    Prune();
    char16_t file[kFileChars] = {};
    s_ops->fileName(model, kFileChars, file);
    file[kFileChars - 1] = 0;
    for (AvCharAnim* set : s_cache.sets) {
        if (StrCmpIW(set->file.c_str(), file) != 0)
            continue;
        if (set->idle) {
            // A set leaves the idle list before it gains a user; otherwise Prune could delete it
            // while in use.
            set->idle = 0;
            s_cache.idle.erase(std::find(s_cache.idle.begin(), s_cache.idle.end(), set));
        }
        ++set->refs;
        return set;
    }
    AvCharAnim* set = Build(model, file, collectVariations);
    // One reference for the cache and one for the caller.
    set->refs = 2;
    s_cache.sets.push_back(set);
    return set;
}

// The count falling to 1 means that just the cache's reference is left, and the grace period
// starts.
void AvCharAnimRelease(AvCharAnim* set) {
    if (!set)
        return;
    ASSERT(set->refs > 0);
    if (--set->refs == 0) {
        Destroy(set);
    } else if (set->refs == 1) {
        set->idle = 1;
        set->releasedAt = s_ops->nowMs();
        s_cache.idle.push_back(set);
    }
    // The set released just now has an age near 0 and survives this call.
    Prune();
}

void AvCharAnimReleaseAll() {
    // Destroy removes the front entry from the idle list, which is what ends the loop.
    while (!s_cache.idle.empty()) {
        AvCharAnim* set = s_cache.idle.front();
        ASSERT_MSG(set->refs == 1, "animation set still in use at shut-down");
        set->refs = 0;
        Destroy(set);
    }
    s_cache.pruned = 0;
}

u32 AvCharAnimCount() {
    return u32(s_cache.sets.size());
}

// Lower-bound search: groups below lo have smaller keys, groups from hi on have keys equal or
// greater. It needs the ascending order that the sequenceKeys operation delivers, as Build does
// not sort. An empty set gives -1.
i32 AvCharAnimFindGroup(const AvCharAnim* set, u32 key) {
    u32 lo = 0, hi = set->groups.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (set->groups[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < set->groups.Count() && set->groups[lo].key == key ? i32(lo) : -1;
}

namespace {

// The nesting sets the precedence: the main key with all its aliases in all classes comes before
// the alternate key, and an earlier alias in a poor class beats a later alias in the character's
// own class.
i32 Search(const AvCharAnim* set, u32 weaponClass, u32 type) {
    const AvAnimType& t = kTypes[type];
    const u8* pref = kPreference[weaponClass];
    for (u32 base : {t.key, t.alternate}) {
        if (base == N)
            continue;
        for (u32 i = 0; i < 3; ++i) {
            const u32 d = AvSeqAlias(base, i);
            if (d == AV_SEQ_NONE)
                continue;
            // For an ownClass type the first alias is tried with pref[0] alone; later aliases fall
            // back through the other classes as usual.
            const u32 e = i == 0 && t.ownClass ? 1 : 8;
            for (u32 c = 0; c < e; ++c)
                if (i32 g = AvCharAnimFindGroup(set, AvAnimKey(d, pref[c])); g >= 0)
                    return g;
            if (e == 1)
                continue;
            // The classes missing from the preference row, in ascending order.
            for (u32 c = 0; c < AV_WEAPON_CLASSES; ++c) {
                if (std::find(pref, pref + 8, u8(c)) != pref + 8)
                    continue;
                if (i32 g = AvCharAnimFindGroup(set, AvAnimKey(d, c)); g >= 0)
                    return g;
            }
        }
    }
    return -1;
}

}  // namespace

u32 AvCharAnimLookup(AvCharAnim* set, u32 weaponClass, u32 type, u32* key, u32* index) {
    *key = N;
    *index = 0;
    ASSERT(weaponClass < AV_WEAPON_CLASSES && type < AV_ANIM_TYPES);
    // Type 5 with class 3 lands at 3 + 12 * 5 = 63; the last slot is 11 + 12 * 62 = 755.
    const u32 at = weaponClass + AV_WEAPON_CLASSES * type;
    ASSERT(at < AV_ANIM_CACHE);
    u32 group = set->cache[at];
    if (group == AV_ANIM_NOT_FOUND)
        return 0;
    if (group == 0) {
        const i32 g = Search(set, weaponClass, type);
        if (g < 0) {
            // Failures are remembered too, since a miss can cost 2 keys * 3 aliases * 12 classes =
            // 72 searches.
            set->cache[at] = AV_ANIM_NOT_FOUND;
            return 0;
        }
        group = u32(g);
        // Group 255 would read back as "not found": searched anew each time,
        // like group 0.
        if (group != AV_ANIM_NOT_FOUND)
            set->cache[at] = u16(group);
    }
    // The cache holds the group and not the sequence, so repeated lookups still vary. A group with
    // first 10 and count 3 yields 10, 11 or 12.
    const AvAnimGroup& g = set->groups[group];
    *key = g.key;
    *index = g.count < 2 ? g.first : g.first + RandU32() % g.count;
    return 1;
}

// Tries the class, its next two substitutes and class 0, without aliases, cache or random choice.
// On failure index is left untouched.
u32 AvCharAnimFindBase(const AvCharAnim* set, u32 weaponClass, u32 base, u32* index) {
    const u8* pref = AvAnimPreference(weaponClass);
    for (u32 c : {u32(pref[0]), u32(pref[1]), u32(pref[2]), 0u}) {
        if (i32 g = AvCharAnimFindGroup(set, AvAnimKey(base, c)); g >= 0) {
            *index = set->groups[u32(g)].first;
            return 1;
        }
    }
    return 0;
}

// Returns 0xFFFFFFFF when the set was built without variations or its model has none.
u32 AvCharAnimRandomVariation(const AvCharAnim* set) {
    const u32 n = set->variations.Count();
    return n ? set->variations[RandU32() % n] : N;
}

u32 AvCharAnimHasAttachPoint(const AvCharAnim* set, u32 key) {
    return std::binary_search(set->attachPoints.begin(), set->attachPoints.end(), key);
}

u32 AvCharEffectFile(u32 effect) {
    if (effect >= CONST_EFFECT_COUNT) {
        LogPrintfA(2, "AvCharAnim: unknown effect %u", effect);
        return 0;
    }
    const ConstEffectRecord* r = ConstEffectGet(effect);
    const i32 region = s_ops->homeRegion();
    // Regions 5 and 6 take the second file when there is one; a zero file2 falls back to the
    // common file.
    return r->file2 && (region == 5 || region == 6) ? r->file2 : r->file;
}
