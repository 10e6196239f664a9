/*
 * Finds substitutes for animation sequence keys, picks and times sequences on a model, and holds
 * small logging, angle and ray helpers. A constant table gives each key up to two aliases and an
 * optional flag word. Lookups go through a hash table built from it on first use, while flag
 * registration walks the constant rows directly. AvSeqPick yields an index, or -1 for no sequence,
 * and the two timing functions accept that -1.
 */
#include "Engine/AgentView/AvSeq.h"

#include <cmath>
#include <cstdarg>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Text/TextDecode.h"

namespace {

constexpr u32 N = AV_SEQ_NONE;
constexpr u32 F = AV_SEQ_FLAG_WORD;

// Each row is key, first alias, second alias, flag word, with N for an absent entry. Keys must be
// unique. Aliases can point back at each other, as 0x305009BE and 0x3176ABA3 do, so following them
// from row to row need not end.
constexpr AvSeqAliasRow kAliases[AV_SEQ_ALIAS_ROWS] = {
    {0x337C96C1, 0x3712868A, N, F},          {0x34D2901F, 0x337C96C1, 0x3712868A, F},
    {0x30213BC4, 0x3001EFF5, N, F},          {0x3001DCFE, 0x337C96C1, 0x3712868A, F},
    {0x33E47BF0, N, N, N},                   {0x3001EFF5, 0x338019B5, N, F},
    {0x37128598, 0x3712868A, 0x33E46F23, N}, {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},          {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},          {0x3001CE8E, 0x3001EFF5, N, F},
    {0x3011E7B1, 0x337C96C1, N, F},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, F}, {0x37136D6F, 0x371386DC, 0x365BEA51, F},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, F}, {0x35A3BF31, 0x365BE353, 0x365BEA51, F},
    {0x365BEA51, 0x37316AC3, 0x365BE353, F}, {0x371386DC, 0x365BEA51, 0x365BE353, F},
    {0x372D25A2, 0x365BEA51, 0x365BE353, F}, {0x304ED229, 0x365BEA51, 0x365BE353, F},
    {0x304FEF53, 0x365BEA51, 0x365BE353, F}, {0x37316AC3, 0x365BEA51, 0x365BE353, F},
    {0x300025FB, 0x33E46F23, N, N},          {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, F}, {0x34249693, 0x35731EB7, 0x305009BE, F},
    {0x30398267, 0x305009BE, 0x337C96C1, F}, {0x3160244C, 0x30398267, 0x305009BE, F},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, F}, {0x3176ABA3, 0x305009BE, 0x337C96C1, F},
    {0x3869A0D8, 0x3712868A, N, N},          {0x37306E37, 0x305009BE, 0x337C96C1, F},
    {0x30500FF1, 0x37306E37, 0x337C96C1, F}, {0x35621277, 0x35731EB7, 0x305009BE, F},
    {0x30321B82, 0x3158BD67, 0x3712868A, F}, {0x3158BD67, 0x30321B82, 0x3712868A, F},
    {0x36557AF2, 0x30321B82, 0x3158BD67, F}, {0x3719E6E0, 0x30321B82, 0x33E46F23, F},
    {0x300F0B66, 0x3712868A, N, N},          {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N}, {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},          {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                   {0x36FF1A97, 0x304FEF10, 0x33E46F23, F},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, F}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},          {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, F}, {0x337428C9, 0x365BE353, N, F},
    {0x3712C1C2, 0x365BE353, N, F},          {0x372C6088, 0x365BE353, N, F},
    {0x365BE353, 0x365BEA51, 0x337428C9, F},
};

// Open addressing with linear probing. The slot count has to be a power of two for the mask to
// work, and greater than the row count so that an empty slot ends a failed search.
struct AliasTable {
    AvSeqAliasRow slots[AV_SEQ_ALIAS_SLOTS];

    AliasTable() {
        // The key N marks a slot as empty, so all slots need it before the first insert.
        for (AvSeqAliasRow& s : slots)
            s = {N, N, N, N};
        for (const AvSeqAliasRow& row : kAliases) {
            u32 slot = HashDword(row.key) & (AV_SEQ_ALIAS_SLOTS - 1);
            while (slots[slot].key != N) {
                ASSERT(slots[slot].key != row.key);
                slot = (slot + 1) & (AV_SEQ_ALIAS_SLOTS - 1);
            }
            slots[slot] = row;
        }
    }

    const AvSeqAliasRow* Find(u32 key) const {
        // N would match an empty slot and return it as a row.
        if (key == N)
            return nullptr;
        u32 slot = HashDword(key) & (AV_SEQ_ALIAS_SLOTS - 1);
        for (u32 probes = 0; probes < AV_SEQ_ALIAS_SLOTS; ++probes) {
            if (slots[slot].key == key)
                return &slots[slot];
            if (slots[slot].key == N)
                return nullptr;
            slot = (slot + 1) & (AV_SEQ_ALIAS_SLOTS - 1);
        }
        return nullptr;
    }
};

// Built on the first call, so it does not depend on the initialization order of other globals.
const AliasTable& Aliases() {
    static const AliasTable table;
    return table;
}

constexpr char16_t kFlagLetters[] = u"bhwsutpd";  // with its terminator: nine units

// Unsigned arithmetic that wraps at 32 bits. The comparisons lower the offset for later letters:
// 'b' adds 1 to key * 23 - 0x20000000, while 'w' adds 22 less 1 for being above 'u' and 1 for
// being above 'j', so 20.
u32 FlagId(u32 key, u32 c) {
    return key * 23u + c - 0x20000061u - 4u * (c == 'v') - (c > 'y') - (c == 'z') - (c > 'u') -
           (c > 'j');
}

void LogDecoded(void* level, const char16_t* text) {
    LogPrintfW(u32(reinterpret_cast<uintptr_t>(level)), u"%s", text ? text : u"");
}

}  // namespace

const AvSeqAliasRow* AvSeqAliasRows() {
    return kAliases;
}

// Index 0 gives the key itself, listed or not, so trying 0, 1 and 2 in turn goes from the wanted
// sequence to its substitutes. N means there is none at that index.
u32 AvSeqAlias(u32 key, u32 i) {
    ASSERT_MSG(i <= 2, "sequence alias index above 2");
    if (i == 0)
        return key;
    const AvSeqAliasRow* row = Aliases().Find(key);
    if (!row)
        return N;
    return i == 1 ? row->alias1 : row->alias2;
}

// n counts variants from 1 and wraps; 0 picks at random. With first 10, count 3 and n 5 the result
// is 10 + 4 % 3 = 11. A single variant is returned without drawing a random number.
i32 AvSeqPick(HModel model, u32 key, u32 n) {
    u32 count = 0, first = 0;
    AvModelExt().findSequence(model, key, &count, &first);
    if (count == 0)
        return -1;
    if (count == 1)
        return i32(first);
    const u32 k = n >= 1 ? (n - 1) % count : RandU32() % count;
    return i32(first + k);
}

// A failed pick counts as one second, unlike an index past the model's sequences, which counts as
// zero.
float AvSeqLength(HModel model, i32 index) {
    if (index < 0)
        return 1.0f;
    // A model without that sequence (an effect with none) plays for no time.
    return u32(index) < AvModelExt().sequenceCount(model) ? AvModelExt().sequenceLength(model, u32(index)) : 0.0f;
}

float AvSeqEventTime(HModel model, i32 index, u32 key) {
    float time = 0;
    // Infinity stands for no such event, so a comparison with elapsed time does not take it as
    // reached.
    if (index < 0 || !AvModelExt().sequenceEventTime(model, u32(index), key, &time))
        return INFINITY;
    return time;
}

// Appends nine pairs for each row that has a flag word, one per letter and one for the terminator.
// The result counts only the new pairs, not what the array already held.
u32 AvSeqFlagIds(TArray<AvSeqFlagPair>* out) {
    const u32 from = out->Count();
    for (const AvSeqAliasRow& row : kAliases) {
        if (row.flags == N)
            continue;
        for (const char16_t c : kFlagLetters)  // the terminator included
            out->Push({FlagId(row.key, c), row.flags});
    }
    return out->Count() - from;
}

void AvSeqRegisterFlags() {
    TArray<AvSeqFlagPair> pairs;
    AvSeqFlagIds(&pairs);
    AvModelExt().registerSequenceFlags(pairs.Count(), pairs.Ptr());
}

void AvLogText(u32 level, const char16_t* format, ...) {
    char16_t text[256];
    va_list ap;
    va_start(ap, format);
    StrVPrintfW(text, 256, format, ap);
    va_end(ap);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted again.
    LogPrintfW(level, u"%s", text);
}

void AvLogCoded(u32 level, const TextWord* name, const char16_t* format, ...) {
    char16_t text[256];
    va_list ap;
    va_start(ap, format);
    StrVPrintfW(text, 256, format, ap);
    va_end(ap);
    const TextWord* coded =
        TextEncodeIdArgs(1864, {TextArgCoded(10, name), TextArgStr(8, text)});
    // The decoded text arrives through a callback, so the log level travels as the context pointer
    // and LogDecoded turns it back.
    TextDecodeAsync(coded, LogDecoded, reinterpret_cast<void*>(uintptr_t(level)));
}

// Corrects by one turn only, so the input must lie within three half turns of zero: 3.5 becomes
// about -2.78.
float AvWrapAngle(float angle) {
    constexpr float kPi = 3.14159265f;
    if (angle > kPi)
        angle -= 2.0f * kPi;
    else if (angle < -kPi)
        angle += 2.0f * kPi;
    return angle;
}

// Solves for where the ray crosses an upright cylinder, seen from above as a circle. From (-10, 0)
// along (1, 0) with radius 2 around the origin, a = 1, b = -20, c = 96, and the crossings are at 8
// and 12. Distances are in lengths of the direction vector.
bool AvRayCylinderHit(const float axis[2], const float origin[3], AvCylinderRay* ray) {
    const float* d = ray->direction;
    const float a = d[0] * d[0] + d[1] * d[1];
    // A vertical ray has no crossing with the side and would divide by zero below.
    if (a == 0.0f)
        return false;
    const float ox = origin[0] - axis[0];
    const float oy = origin[1] - axis[1];
    const float b = 2.0f * (ox * d[0] + oy * d[1]);
    const float c = ox * ox + oy * oy - ray->radius * ray->radius;
    const float disc = b * b - 4.0f * a * c;
    // Written as a negation so that a NaN is rejected too.
    if (!(disc >= 0.0f))
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2.0f * a);
    const float t1 = (-b + root) / (2.0f * a);
    if (t0 > ray->best)
        return false;
    const float z0 = origin[2] + d[2] * t0;
    const float z1 = origin[2] + d[2] * t1;
    // A miss only if both crossings lie below the cylinder or both above; a ray passing through
    // the top or bottom still hits.
    if (z0 <= ray->lowZ && z1 <= ray->lowZ)
        return false;
    if (z0 >= ray->highZ && z1 >= ray->highZ)
        return false;
    // Changed on a hit only, so one ray record tested against several cylinders ends with the
    // nearest entry.
    ray->best = t0;
    return true;
}
