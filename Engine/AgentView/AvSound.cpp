/*
 * Turns events of the views into positioned sounds: it finds a name, either at random in the
 * model's list for a key or from an archive file id, and plays it through the table s_sops points
 * to. One-shots have their handle, if one comes back, closed at once; the others are given script
 * values first and are then detached and closed. Hits also feed a sliding count that decides when
 * a crowd sound may join in. The hit table in s_avs fills itself on first use, while
 * AvSoundInitialize starts the counting window at the current clock.
 */
#include "Engine/AgentView/AvSound.h"

#include <bit>
#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"

namespace {

constexpr u32 kAvsHitKinds = 7;
constexpr u32 kAvsHitBits = 10;
// Row k belongs to kind k + 1 and column b to damage bit 1 << b: kind 3 with bit 4 is row 2,
// column 2, file 78981. Kind 0 has no row and borrows that of kind 3 when its model offers
// nothing.
constexpr u32 kAvsHitFiles[kAvsHitKinds][kAvsHitBits] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
constexpr u32 kAvsCrowdFiles[AV_SOUND_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
// Serves the kinds without a row in the hit table, 8 to 14; kinds 0 to 7 hold 0 here.
constexpr u32 kAvsDefaultFiles[AV_SOUND_KINDS] = {0,      0,      0,      0,      0,
                                               0,      0,      0,      111858, 107746,
                                               111859, 107738, 111861, 107742, 111860};

// Model sound keys per damage bit: the first is tried, then the second, then kAvsFallbackKey.
constexpr u32 kAvsBitKeys[kAvsHitBits][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299},
    {0x32F8E42D, 0x4C0EC2AB}, {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43},
    {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE}, {0x300F55E9, 0x314AC299},
    {0x4C0EC2AB, 0x32F8E42D},
};
constexpr u32 kAvsFallbackKey = 0x371374D6;
constexpr u32 kAvsImpactKeys[3] = {0x300F0AA8u, 0xC0933155u, 0x9D240AA8u};

// The order is a priority, since AvSoundPlayBody stops at the first match: flags 0x42 contain 0x2
// and 0x40 and take column 1.
constexpr u32 kAvsBodyFlags[4] = {0x20, 0x2, 0x200, 0x40};
constexpr u32 kAvsBodyFiles[2][4] = {
    {230139, 230040, 230106, 230073},
    {230128, 230029, 230095, 230062},
};

// The added 0x40 makes the default play3d return no handle, so script values need kAvsWithHandle
// instead.
constexpr u32 kAvsOneShot = 0x41;
constexpr u32 kAvsWithHandle = 0x1;
constexpr u32 kAvsLoud = 0x2000;

constexpr u32 kAvsVarFlagA = 0xD2064289;
constexpr u32 kAvsVarFlagB = 0xD204D98E;
constexpr u32 kAvsVarFlightTime = 0xF604410C;
constexpr u32 kAvsVarNotifyA = 0x590BA63D;
constexpr u32 kAvsVarNotifyC = 0x590BC47E;
constexpr u32 kAvsVarNotifyB = 0x590BC668;

constexpr u32 kAvsStepRows = 12;
constexpr u32 kAvsStepRowKeys = 20;

// Only the first pair of rows 1 and 2 is known here; the last row repeats
// row 2.
struct AvsStepKeys {
    u32 keys[AV_SOUND_STEP_KEYS] = {};
    constexpr AvsStepKeys() {
        keys[0] = 0xD5197425;
        keys[1] = 0xD51974AF;
        keys[kAvsStepRowKeys] = 0x3634EAA8;
        keys[kAvsStepRowKeys + 1] = 0x3634EB32;
        for (u32 i = 0; i < kAvsStepRowKeys; ++i)
            keys[(kAvsStepRows - 1) * kAvsStepRowKeys + i] = keys[kAvsStepRowKeys + i];
    }
};
constexpr AvsStepKeys kAvsStepKeys;

struct AvsHitEntry {
    HashNode node;
    u32 file = 0;
};

constexpr u32 kAvsBuckets = 4;
constexpr double kAvsBucketWidth = 1.5;

struct AvsState {
    AvsHitEntry entries[kAvsHitKinds * kAvsHitBits];
    THash<AvsHitEntry> hits;
    u32 filled = 0;
    // A ring of hit counts: current is the bucket being filled, the one after it the oldest, and
    // total stays the sum of all four.
    u32 counts[kAvsBuckets] = {};
    u32 current = 0;
    double bucketStart = 0;
    u32 total = 0;
    double width = kAvsBucketWidth;
    // Scratch list of AvsModelSoundName, which must find it empty on entry and leaves it so.
    TArray<const char16_t*> names;
    u32 stepKeys[AV_SOUND_STEP_KEYS] = {};
    u32 stepKeysSet = 0;
};
AvsState s_avs;

const AvSoundOps kAvsDefaultOps = {
    [](const char16_t* name, u32 flags, const float* position, float scale) -> HandleRecord* {
        // Handleless one-shots go the way every view's sounds go.
        if (flags & 0x40) {
            AvWorld().playSound3d(name, flags, position, scale);
            return nullptr;
        }
        const SndVec3 at = {position[0], position[1], position[2]};
        return SndPlay3d(name, flags, &at, scale);
    },
    SndSoundSetScriptVar,
    SndSoundDetach,
    SndGetQuality,
    SndVarSet,
    SndMusicGetState,
    SndMusicSetState,
    SndCallbackRegister,
    SndCallbackUnregister,
};
const AvSoundOps* s_sops = &kAvsDefaultOps;

// The kind sits above the low 16 bits, so kind 2 with bit 8 gives 0x20008.
u32 AvsHitKey(u32 kind, u32 bit) {
    return kind << 16 | bit;
}

// Adding the entries twice would duplicate keys, so filled blocks a second pass until
// AvSoundShutdown clears it.
void AvsFillHash() {
    if (s_avs.filled)
        return;
    s_avs.hits.Initialize(u32(offsetof(AvsHitEntry, node)), 128);
    u32 n = 0;
    for (u32 k = 0; k < kAvsHitKinds; ++k)
        for (u32 b = 0; b < kAvsHitBits; ++b) {
            AvsHitEntry* e = &s_avs.entries[n++];
            e->file = kAvsHitFiles[k][b];
            s_avs.hits.Add(e, AvsHitKey(k + 1, 1u << b));
        }
    s_avs.filled = 1;
}

u32 AvsFlags(u32 base, u32 loud) {
    return loud ? base | kAvsLoud : base;
}

// A random name of the model for the key, copied out before the scratch
// list is emptied; 0 when the model has none.
u32 AvsModelSoundName(HModel model, u32 key, const char16_t** out) {
    ASSERT_MSG(s_avs.names.Count() == 0, "model sound list in use");
    if (!model)
        return 0;
    s_avs.names.SetChunk(21);
    AvModel().getSounds(model, key, &s_avs.names);
    const u32 n = s_avs.names.Count();
    if (n)
        *out = s_avs.names[n == 1 ? 0 : RandU32() % n];
    s_avs.names.Truncate(0);
    // A null entry in the list counts as no sound, so callers may go on to their next key.
    return n != 0 && *out;
}

void AvsPlayOneShot(const char16_t* name, const float position[3], float scale, u32 loud) {
    if (HandleRecord* h = s_sops->play3d(name, AvsFlags(kAvsOneShot, loud), position, scale))
        HandleClose(h);
}

void AvsPlayFileOneShot(u32 fileId, const float position[3], float scale, u32 loud) {
    char16_t name[FILE_NAME_CHARS];
    if (AvFileIdToName(fileId, name))
        AvsPlayOneShot(name, position, scale, loud);
}

// Plays with a handle, sets the values, and lets the sound play out.
struct AvsScriptValue {
    u32 id;
    i32 value;
};
// Without a handle there is nothing to set and the call ends. The close comes last because
// setScriptVar and detach still need the handle.
void AvsPlayWithValues(const char16_t* name, u32 flags, const float position[3], float scale,
                    const AvsScriptValue* values, u32 count) {
    HandleRecord* h = s_sops->play3d(name, flags, position, scale);
    if (!h)
        return;
    for (u32 i = 0; i < count; ++i)
        s_sops->setScriptVar(h, values[i].id, values[i].value);
    s_sops->detach(h);
    HandleClose(h);
}

// Counts one hit in a window of four buckets of 1.5 seconds, so the total spans between 4.5 and 6
// seconds depending on how far the current bucket has run.
void AvsCountHit() {
    const double now = AvTriggerClock();
    const double since = now - s_avs.bucketStart;
    // After a long gap, or when the clock has gone back, no old count is worth keeping. This also
    // bounds the loop below to seven steps.
    if (since >= 8.0 * s_avs.width || since < 0.0) {
        for (u32& c : s_avs.counts)
            c = 0;
        s_avs.current = 0;
        s_avs.total = 0;
        s_avs.bucketStart = now;
    } else {
        // Each step moves into the oldest bucket and takes its hits out of the total. With the
        // bucket started at 0 and now at 4.0, two steps set the start to 3.0 and empty two
        // buckets.
        while (now - s_avs.bucketStart >= s_avs.width) {
            s_avs.current = (s_avs.current + 1) % kAvsBuckets;
            s_avs.total -= s_avs.counts[s_avs.current];
            s_avs.counts[s_avs.current] = 0;
            s_avs.bucketStart += s_avs.width;
        }
    }
    ++s_avs.counts[s_avs.current];
    ++s_avs.total;
}

}  // namespace

// The pointer is kept, not the table's contents, so an installed table must outlive its use.
void AvSoundInstall(const AvSoundOps* ops) {
    s_sops = ops ? ops : &kAvsDefaultOps;
}

const AvSoundOps& AvSoundOpsGet() {
    return *s_sops;
}

void AvSoundInitialize() {
    AvsFillHash();
    s_avs.width = kAvsBucketWidth;
    for (u32& c : s_avs.counts)
        c = 0;
    s_avs.current = 0;
    s_avs.total = 0;
    s_avs.bucketStart = AvTriggerClock();
}

void AvSoundShutdown() {
    s_avs.hits.Destroy();
    s_avs.filled = 0;
    s_avs.names.Free();
}

// Wants exactly one damage bit, since a mask of several matches no key. Kinds 8 to 14 pass the
// range check but have no entry and give 0, which sends AvSoundPlayHit to its default files.
u32 AvSoundHitFile(u32 kind, u32 bit) {
    AvsFillHash();
    const u32 key = AvsHitKey(kind, bit);
    if (kind < AV_SOUND_KINDS && std::popcount(bit) == 1)
        if (AvsHitEntry* e = s_avs.hits.FindFirst(key))
            return e->file;
    return 0;
}

u32 AvSoundCrowdFile(u32 kind) {
    return kind < AV_SOUND_KINDS ? kAvsCrowdFiles[kind] : 0;
}

// Reading does not move the window; old hits drop out only when AvsCountHit runs for a new one.
u32 AvSoundHitRate() {
    return s_avs.total;
}

// Weapon types not listed share kind 3, which has a full row of files; the listed ones map to
// kinds 8 to 14, which have one default file each.
u32 AvSoundKindOfWeapon(u32 weaponType) {
    switch (weaponType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}

void AvSoundPlayHit(HModel model, u32 kind, u32 bits, const float position[3], float scale,
                    u32 flagA, u32 flagB, u32 loud) {
    // Damage bits come from the server: a word without a known bit plays
    // nothing rather than ending the program.
    const u32 known = bits & ((1u << kAvsHitBits) - 1);
    if (!known || kind >= AV_SOUND_KINDS) {
        LogPrintfA(2, "AvSound: hit of kind %u with damage bits 0x%x not played", kind, bits);
        return;
    }
    AvsCountHit();
    // From the 16th hit in the window on, one hit in six adds the crowd sound. It comes on top of
    // the hit sound and only for kinds that have a crowd file.
    if (s_avs.total > 15 && kAvsCrowdFiles[kind] && RandU32() % 6 == 0)
        AvsPlayFileOneShot(kAvsCrowdFiles[kind], position, scale, loud);

    const u32 setBits = u32(std::popcount(known));
    // Picks one of the set bits with equal chance by counting down over them: bits 0x16 with pick
    // 1 skip index 1 and stop at index 2, so bit is 4.
    u32 pick = setBits == 1 ? 0 : RandU32() % setBits;
    u32 index = 0;
    for (; index < kAvsHitBits; ++index)
        if ((known >> index & 1) && pick-- == 0)
            break;
    const u32 bit = 1u << index;

    // Declared at this level because name may point into it until the play call at the end.
    char16_t fileName[FILE_NAME_CHARS];
    const char16_t* name = nullptr;
    if (kind == 0) {
        if (!AvsModelSoundName(model, kAvsBitKeys[index][0], &name) &&
            !AvsModelSoundName(model, kAvsBitKeys[index][1], &name) &&
            !AvsModelSoundName(model, kAvsFallbackKey, &name)) {
            const u32 file = AvSoundHitFile(3, bit);
            if (AvFileIdToName(file, fileName))
                name = fileName;
        }
    } else {
        u32 file = AvSoundHitFile(kind, bit);
        if (!file)
            file = kAvsDefaultFiles[kind];
        if (file && AvFileIdToName(file, fileName))
            name = fileName;
    }
    if (!name)
        return;
    AvsScriptValue values[2];
    u32 n = 0;
    if (flagA)
        values[n++] = {kAvsVarFlagA, 1};
    if (flagB)
        values[n++] = {kAvsVarFlagB, 1};
    AvsPlayWithValues(name, AvsFlags(kAvsWithHandle, loud), position, scale, values, n);
}

// Quality 0 silences body sounds, quality 1 leaves only the loud ones, and from 2 on both kinds
// play. At most one file plays however many flags are set.
void AvSoundPlayBody(u32 variant, u32 bodyFlags, const float position[3], u32 loud) {
    const u32 quality = s_sops->quality();
    if (quality == 0 || (!loud && quality < 2))
        return;
    for (u32 i = 0; i < 4; ++i)
        if (bodyFlags & kAvsBodyFlags[i]) {
            AvsPlayFileOneShot(kAvsBodyFiles[variant ? 1 : 0][i], position, 1.0f, loud);
            return;
        }
}

void AvSoundPlayFlight(const float start[3], const float target[3], float flightTime, u32 loud) {
    float at[3];
    for (u32 i = 0; i < 3; ++i)
        at[i] = start[i] + (target[i] - start[i]) * 0.9f;
    // Long or broken flight times keep within what the script value holds.
    const float ms = (flightTime - 0.22f) * 1000.0f;
    i32 value = 100;
    // A NaN fails this comparison and keeps 100. The cap is the largest float below 2^31, so the
    // conversion to i32 cannot overflow.
    if (ms > 100.0f)
        value = ms < 2147483520.0f ? i32(ms) : 2147483520;
    char16_t name[FILE_NAME_CHARS];
    if (!AvFileIdToName(AV_SOUND_FLIGHT, name))
        return;
    const AvsScriptValue values[1] = {{kAvsVarFlightTime, value}};
    AvsPlayWithValues(name, AvsFlags(kAvsWithHandle, loud), at, 1.0f, values, 1);
}

void AvSoundPlayModelSound(HModel model, u32 index, const float position[3], u32 loud) {
    ASSERT(index < 3);
    const char16_t* name = nullptr;
    if (AvsModelSoundName(model, kAvsImpactKeys[index], &name))
        AvsPlayOneShot(name, position, 1.0f, loud);
}

void AvSoundPlayModelKey(HModel model, u32 index, u32 a, u32 b, const float position[3], u32 loud) {
    // b is a ground type of the map data divided by 4: a row of 0 plays
    // nothing rather than ending the program.
    if (b == 0) {
        LogPrintfA(2, "AvSound: step sound of row 0 not played");
        return;
    }
    if (a == 0)
        a = 2;
    // Rows hold 20 keys, pairs 2, and both count from 1: b = 2, a = 3, index = 1 gives 20 + 4 + 1
    // = 25. The 64-bit sum keeps large inputs from wrapping into the valid range.
    const i64 p = 20 * (i64(b) - 1) + 2 * (i64(a) - 1) + i64(index);
    if (p < 0 || p >= i64(AV_SOUND_STEP_KEYS))
        return;
    const u32 key = AvSoundStepKey(u32(p));
    const char16_t* name = nullptr;
    if (key && AvsModelSoundName(model, key, &name))
        AvsPlayOneShot(name, position, 1.0f, loud);
}

void AvSoundPlayFile(u32 fileId, const float position[3], u32 loud) {
    AvsPlayFileOneShot(fileId, position, 1.0f, loud);
}

void AvSoundPlayCharacter(u32 index, const float position[3], u32 loud) {
    ASSERT_MSG(index == 0, "character sound index");
    AvsPlayFileOneShot(AV_SOUND_CHARACTER, position, 1.0f, loud);
}

void AvSoundPlayNotify(u32 a, u32 b, u32 c, const float position[3], u32 loud) {
    char16_t name[FILE_NAME_CHARS];
    if (!AvFileIdToName(AV_SOUND_NOTIFY, name))
        return;
    // Passes the position of the highest set bit, so b = 20 gives 4. Zero has no such bit and is
    // passed as 0, the same as b = 1.
    const i32 high = b ? i32(31 - std::countl_zero(b)) : 0;
    const AvsScriptValue values[3] = {
        {kAvsVarNotifyA, i32(a)}, {kAvsVarNotifyC, i32(c)}, {kAvsVarNotifyB, high}};
    AvsPlayWithValues(name, AvsFlags(kAvsWithHandle, loud), position, 1.0f, values, 3);
}

// A set table replaces the built-in one as a whole: a 0 in it stays silent and does not fall back
// to the built-in key.
u32 AvSoundStepKey(u32 position) {
    if (position >= AV_SOUND_STEP_KEYS)
        return 0;
    return s_avs.stepKeysSet ? s_avs.stepKeys[position] : kAvsStepKeys.keys[position];
}

void AvSoundSetStepKeys(const u32 keys[AV_SOUND_STEP_KEYS]) {
    for (u32 i = 0; i < AV_SOUND_STEP_KEYS; ++i)
        s_avs.stepKeys[i] = keys[i];
    s_avs.stepKeysSet = 1;
}

// Clearing the mark is enough, as the stored keys are not read again until a new set overwrites
// them.
void AvSoundResetStepKeys() {
    s_avs.stepKeysSet = 0;
}
