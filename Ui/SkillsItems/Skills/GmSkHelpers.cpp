/*
 * Turns a skill id into texts and figures for display: its type name, its description with numbers
 * worked out for a level or a span, an agent's level for it, and whether the current map admits
 * it. Records, map, preferences and client state are read through the table g_n, which starts as
 * the built-in defaults and can be replaced as a whole. Description requests end in
 * GmSkDescriptionSpan, which builds the inner pieces first, the numbers, the attribute or title
 * line and the type name, and then nests them in an outer text. An unknown skill id fails the
 * assert in Record, while a missing client context gives neutral values.
 */
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"

#include <algorithm>
#include <cmath>

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Mission/MsCli.h"
#include "Text/ConstItem.h"

namespace {

// kFlagAlone is left out of kAll and of the masks in GmSkTypeTextLookup, so it neither affects
// `fits` nor gets stripped; only type 6 reads it.
constexpr u32 kFlagTwo = 0x2, kFlagEight = 0x8, kFlagAlone = 0x800000;
constexpr TextId kNoText = 1, kNumber = 4, kRange = 859, kLiteral = 8, kUnknown = 3;
constexpr TextId kWithType = 876, kWithoutType = 877, kAttributeLine = 878, kTitleLine = 70166;
// The first two are the top levels of a range text, for attribute and for title skills; the cap
// limits levels worked out from a title rank.
constexpr u32 kGenericLevel = 12, kTitleLevel = 15, kLevelCap = 15;
constexpr u32 kMapElitesLimited = 1, kFullLimit = 20;
constexpr u32 kMapNoLimited = 0x40000;
constexpr u32 kTypeAttack = 14, kTypeGlobal = 22, kTypeNoAttribute = 8;

// Title tracks are the slot table of the character client (its event
// 0x10000065 carries the track); an entry's third word is the rank index
// and its seventh the rank scale. Ranks are the titled values: {flags,
// rank number}.
u32 NextTrack(u32* cursor) {
    // Without a client context the walk ends at once: 0xFFFFFFFF is the end mark
    // GmSkGetAttributeLevel stops on.
    return ChCliGetContext() ? ChCliNextUsedSlot(cursor) : 0xFFFFFFFF;
}
bool TrackEntry(u32 track, u32* rank, u32* scale) {
    const ChCliSlotEntry* e = ChCliGetContext() ? ChCliGetSlotEntry(track) : nullptr;
    // The outputs are written only when the entry exists, so the result must be tested before they
    // are used.
    if (!e)
        return false;
    *rank = e->words[2];
    *scale = e->words[6];
    return true;
}
bool TrackRank(u32 rank, u32* flags, u32* number) {
    const ChCliTitledValue* v = ChCliGetContext() ? ChCliGetTitledEntry(rank) : nullptr;
    if (!v)
        return false;
    *flags = v->a;
    *number = v->b;
    return true;
}

// The entries are positional and must follow the field order of GmSkHelpersNeighbours. Their range
// and context checks work in pairs: outside a map mapId gives CONST_MISSION_COUNT, which the
// mission entry then answers with null.
const GmSkHelpersNeighbours kDefaults = {
    [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
    [](u32 map) { return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr; },
    PrGetFlag,
    PrGetValue,
    [](u32 agent, u32 attribute) { return ChCliGetContext() ? ChCliGetAttribute(agent, attribute) : nullptr; },
    [](u32 agent) { return ChCliGetContext() && ChCliFindHeroByAgent(agent) != nullptr; },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    [](u32 agent) { return ChCliGetContext() ? ChCliGetPrimaryProfession(agent) : 11u; },
    NextTrack,
    TrackEntry,
    TrackRank,
    ConstSealedDeckContains,
};
const GmSkHelpersNeighbours* g_n = &kDefaults;

// Callers use the returned record without a null test, so new code should fetch skill records here
// rather than from g_n directly.
const ConstSkillRecord* Record(u32 skill) {
    const ConstSkillRecord* r = g_n->skill(skill);
    ASSERT_MSG(r, "GmSkHelpers: no such skill");
    return r;
}

// Each row names the text and the flag bits (2, elite, 8) its choice reads;
// a record may carry no other of them.
struct Row {
    TextId text;
    u32 allowed;
};
constexpr u32 kE = SKILL_FLAG_ELITE, kAll = kE | kFlagTwo | kFlagEight;

// The elite text has the id right after the plain one, so e must be 0 or 1: Plus(956, 1) gives
// text 957.
Row Plus(TextId base, u32 e) {
    return {base + e, kE};
}

// Rows with a flag-2 column and a flag-8 column: {2 elite, 2, elite with 8,
// elite, 8, plain}.
Row TwoEight(u32 f, TextId twoElite, TextId two, TextId eliteEight, TextId elite, TextId eight, TextId plain) {
    // Flag 2 wins over flag 8. For type 4, elite with 8 gives 71977, but elite with both 2 and 8
    // gives 64889.
    const bool e = f & kE;
    if (f & kFlagTwo)
        return {e ? twoElite : two, kAll};
    if (e)
        return {(f & kFlagEight) ? eliteEight : elite, kAll};
    return {(f & kFlagEight) ? eight : plain, kAll};
}

// Rows with an allowed mask of 0 have a single text, so an elite flag that survives the masking
// makes `fits` false for them. On false, *out is left untouched.
bool TypeRow(u32 type, u32 f, Row* out) {
    const u32 e = (f & kE) ? 1 : 0;
    switch (type) {
    case 1: *out = {34036, 0}; return true;
    case 2: *out = {931, 0}; return true;
    case 3: *out = Plus(956, e); return true;
    case 4: *out = TwoEight(f, 64889, 64891, 71977, 949, 64890, 948); return true;
    case 5: *out = TwoEight(f, 64886, 64888, 71976, 947, 64887, 946); return true;
    case 6:
        *out = {e ? ((f & kFlagAlone) ? 92312u : 951u) : ((f & kFlagAlone) ? 92313u : 950u), kE};
        return true;
    case 7: *out = TwoEight(f, 64884, 64885, 82818, 937, 82819, 936); return true;
    case 8: *out = Plus(940, e); return true;
    case 9: *out = Plus(32224, e); return true;
    case 10: *out = TwoEight(f, 64894, 64895, 71978, 961, 71979, 960); return true;
    case 11: *out = Plus(32222, e); return true;
    case 12: *out = Plus(952, e); return true;
    case 13: *out = {52243, 0}; return true;
    case 15: *out = Plus(944, e); return true;
    case 16: *out = Plus(942, e); return true;
    case 19: *out = Plus(923, e); return true;
    case 20: *out = Plus(938, e); return true;
    case 21: *out = Plus(958, e); return true;
    case 23: *out = {32219, 0}; return true;
    case 24: *out = Plus(32220, e); return true;
    case 25: *out = Plus(954, e); return true;
    case 26: *out = {e ? 39729u : 38863u, kE}; return true;
    case 27: *out = Plus(36382, e); return true;
    case 28: *out = Plus(18450, e); return true;
    case 29: *out = {51773, 0}; return true;
    default: return false;
    }
}

// The choice goes by positionClass first and useFlags second. Class 0 has a text for each listed
// useFlags value; classes 1 to 3 have one only for 8 and 185. The elite text follows the plain one
// except in the rows that also read flag 8 or flag 2.
bool AttackRow(const ConstSkillRecord& r, u32 f, Row* out) {
    const u32 e = (f & kE) ? 1 : 0;
    const u32 s = r.positionClass, c = r.useFlags;
    if (s == 0) {
        switch (c) {
        case 1: *out = Plus(913, e); return true;
        case 2:
            *out = {e ? ((f & kFlagEight) ? 71973u : 916u) : ((f & kFlagEight) ? 64883u : 915u), kE | kFlagEight};
            return true;
        case 16: *out = Plus(917, e); return true;
        case 32: *out = Plus(36630, e); return true;
        case 64:
            *out = {e ? ((f & kFlagTwo) ? 71974u : 36633u) : ((f & kFlagTwo) ? 71975u : 36632u), kE | kFlagTwo};
            return true;
        case 70: *out = Plus(40705, e); return true;
        case 128: *out = Plus(921, e); return true;
        case 185: *out = Plus(919, e); return true;
        case 255: *out = Plus(911, e); return true;
        default:
            LogPrintfA(2, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
                       c, r.id);
            return false;
        }
    }
    if (s <= 3 && c == 8) {
        // Entry 0 is a filler, because class 0 has returned above. Class 2 with the elite flag
        // gives 929 + 1 = 930.
        constexpr TextId kByState[4] = {0, 927, 929, 925};
        *out = Plus(kByState[s], e);
        return true;
    }
    if (s <= 3 && c == 185) {
        *out = Plus(919, e);
        return true;
    }
    LogPrintfA(2,
               "There is no string to describe an attack skill that provides combo state %u and has attackCompat "
               "flags of 0x%04x. (skill %u)",
               s, c, r.id);
    return false;
}

bool GlobalRow(const ConstSkillRecord& r, u32 f, Row* out) {
    const u32 e = (f & kE) ? 1 : 0;
    // The title track is tested before the profession, so a record with track 40 and profession 2
    // gets text 73526, not 932.
    if (r.titleTrack == 40)
        *out = Plus(73526, e);
    else if (r.profession == 2)
        *out = Plus(932, e);
    else if (r.profession == 8)
        *out = Plus(934, e);
    else {
        LogPrintfA(2,
                   "There is no string to describe a global skill that is associated with profession %u and title %u. "
                   "(skill %u)",
                   r.profession, r.titleTrack, r.id);
        return false;
    }
    return true;
}

u32 CurrentMapClass5() {
    const ConstMissionRecord* m = g_n->mission(g_n->mapId());
    // A null mission record, as outside a map, counts as not class 5.
    return m && m->mapClass == 5;
}

// A progression's number text between two levels, coloured when it depends
// on the level at all.
const TextWord* ProgressionText(u32 low, u32 high, u32 a, u32 b) {
    // `low` and `high` are the ends the value runs between, `a` and `b` the levels to work it out
    // for. Equal results collapse into one number, as when both levels are the same.
    const u32 x = ConstSkillScale(a, i32(low), i32(high)), y = ConstSkillScale(b, i32(low), i32(high));
    const TextWord* inner = x == y ? TextEncodeIdArgs(kNumber, {TextArgNum(1, x)})
                                   : TextEncodeIdArgs(kRange, {TextArgNum(1, x), TextArgNum(2, y)});
    // The test is on the ends, not on the results: a value that varies with level is coloured even
    // when both levels give the same number.
    if (low == high)
        return inner;
    const TextWord* open = TextEncodeIdArgs(kLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, u"<c=#8fff8f>")});
    const TextWord* close = TextEncodeIdArgs(kLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, u"</c>")});
    return TextConcat(TextConcat(open, inner), close);
}

}  // namespace

const GmSkHelpersNeighbours* GmSkHelpersDefaultNeighbours() {
    return &kDefaults;
}
void GmSkHelpersSetNeighbours(const GmSkHelpersNeighbours* n) {
    // The pointer is kept, not the contents, so a substitute table must outlive its use. Null
    // restores the defaults, which keeps g_n from ever being null.
    g_n = n ? n : &kDefaults;
}
const GmSkHelpersNeighbours* GmSkHelpersNeighboursInUse() {
    return g_n;
}

GmSkTypeTextRule GmSkTypeTextLookup(const ConstSkillRecord& r, u32 concise, u32 preferConcise, u32 mapClass5) {
    // These types have no name to show. They count as fitting, since no row is consulted.
    if (r.type == 17 || r.type == 18 || (r.type == 29 && mapClass5))
        return {kNoText, true};
    u32 f = r.flags;
    // Example for type 5 with elite and flag 8: concise strips all three bits and gives 946;
    // without concise and without the preference only elite stays, giving 947; with the preference
    // flag 8 stays too, giving 71976.
    if (concise)
        f &= ~(kFlagTwo | kE | kFlagEight);
    if (!preferConcise)
        f &= ~(kFlagTwo | kFlagEight);
    Row row{};
    bool found = false;
    if (r.type == kTypeAttack)
        found = AttackRow(r, f, &row);
    else if (r.type == kTypeGlobal)
        found = GlobalRow(r, f, &row);
    else if (!(found = TypeRow(r.type, f, &row)))
        LogPrintfA(2, "There is no string to describe skill %u's type.", r.id);
    // A missing text is logged and shown as kUnknown, with `fits` true so that the assert in
    // GmSkTypeTextId does not fire for it.
    if (!found)
        return {kUnknown, true};
    // Only flags left after the masking are compared, so a type 3 record with flag 8 is a misfit
    // only while the preference is set.
    return {row.text, (f & kAll & ~row.allowed) == 0};
}

TextId GmSkTypeTextId(u32 skill, u32 concise) {
    const ConstSkillRecord* r = Record(skill);
    const GmSkTypeTextRule rule = GmSkTypeTextLookup(*r, concise, g_n->prefFlag(GM_SK_PREF_CONCISE), CurrentMapClass5());
    // The rows come with the compiled table: a contradiction is a build fault.
    ASSERT_MSG(rule.fits, "GmSkHelpers: a skill's flags contradict its type row");
    return rule.text;
}

// Concise is passed as 1, so the name never shows the elite, 2 or 8 variants, whatever the
// preference says.
const TextWord* GmSkTypeText(u32 skill) {
    return TextEncodeId(GmSkTypeTextId(skill, 1));
}

const TextWord* GmSkAttributeNameText(u32 skill) {
    const ConstSkillRecord* r = Record(skill);
    // Values from GM_SK_NO_ATTRIBUTE up mean no attribute and must not reach ConstAttributeName.
    if (r->attribute >= GM_SK_NO_ATTRIBUTE)
        return TextEncodeId(kNoText);
    return TextEncodeId(ConstAttributeName(r->attribute));
}

// Skills without a title track take the level of their attribute from the agent's entry. Title
// skills take it from the player's own rank, so heroes and other agents get 0. Both ids must be
// non-zero.
u32 GmSkGetAttributeLevel(u32 skill, u32 agent) {
    ASSERT(skill && agent);
    const ConstSkillRecord* r = Record(skill);
    if (r->titleTrack >= GM_SK_NO_TITLE_TRACK) {
        if (r->attribute >= GM_SK_NO_ATTRIBUTE)
            return 0;
        const ChCliAttribEntry* e = g_n->attribute(agent, r->attribute);
        // Read as signed, so a negative value gives 0 instead of a huge unsigned level.
        return e && i32(e->value) > 0 ? e->value : 0;
    }
    if (g_n->isHero(agent))
        return 0;
    // The shown agent comes from server data and may have stopped being the player's.
    if (agent != g_n->playerAgent()) {
        LogPrintfA(2, "GmSkHelpers: title-track level of skill %u asked for agent %u, not the player's", skill, agent);
        return 0;
    }
    u32 cursor = 0, track = 0;
    // The comparison may come before the end test because titleTrack is below GM_SK_NO_TITLE_TRACK
    // here and cannot equal the end mark. Reaching the end means the player does not hold the
    // track.
    while ((track = g_n->nextTitleTrack(&cursor)) != r->titleTrack)
        if (track == 0xFFFFFFFF)
            return 0;
    u32 rank = 0, scale = 0, flags = 0, number = 0;
    if (!g_n->titleEntry(track, &rank, &scale) || !g_n->titleRank(rank, &flags, &number)) {
        LogPrintfA(2, "GmSkHelpers: title track %u names rank %u that the client does not hold", track, rank);
        return 0;
    }
    // Rank records and scales come from the server: a bad one gives level 0.
    if (flags & 1) {
        LogPrintfA(2, "GmSkHelpers: rank %u of title track %u is not a level rank", rank, track);
        return 0;
    }
    if (scale == 0) {
        LogPrintfA(2, "GmSkHelpers: title track %u has a rank scale of 0", track);
        return 0;
    }
    // Rank number 3 with scale 10 gives 90 / 10 = 9; number 8 with scale 12 gives 20, cut to 15.
    // The product is taken in 64 bits so that a large rank number cannot wrap before the division.
    return u32(std::min<u64>(u64(number) * 30 / scale, kLevelCap));
}

float GmSkGetActivationTime(u32 skill) {
    return Record(skill)->activation;
}

// `concise` picks only the body text. The type name is asked for with 0, so it keeps its elite
// form in both cases.
const TextWord* GmSkDescriptionSpan(u32 skill, u32 low, u32 high, u32 concise) {
    const ConstSkillRecord* r = Record(skill);
    const TextWord* numbers[3] = {
        ProgressionText(r->valueA0, r->valueA15, low, high),
        ProgressionText(r->valueB0, r->valueB15, low, high),
        ProgressionText(r->valueC0, r->valueC15, low, high),
    };
    const TextWord* q = nullptr;
    if (r->titleTrack >= GM_SK_NO_TITLE_TRACK) {
        // Type 8 gets no attribute line even when its record names an attribute.
        if (r->attribute >= GM_SK_NO_ATTRIBUTE || r->type == kTypeNoAttribute)
            q = TextEncodeId(kNoText);
        else
            q = TextEncodeIdArgs(kAttributeLine,
                                 {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(ConstAttributeName(r->attribute)))});
    } else {
        q = TextEncodeIdArgs(kTitleLine,
                             {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(ConstTitleGet(r->titleTrack)->name))});
    }
    // Arguments 10, 11 and 12 carry the A, B and C values; the order must match what the
    // description texts refer to.
    const TextWord* body = TextEncodeIdArgs(concise ? r->conciseDescription : r->description,
                                            {TextArgCoded(10, numbers[0]), TextArgCoded(11, numbers[1]),
                                             TextArgCoded(12, numbers[2])});
    const TextId type = GmSkTypeTextId(skill, 0);
    // The two outer texts number their arguments differently: without a type the body moves from
    // 11 to 10 and the last line from 12 to 11.
    if (type == kNoText)
        return TextEncodeIdArgs(kWithoutType, {TextArgCoded(10, body), TextArgCoded(11, q)});
    return TextEncodeIdArgs(kWithType,
                            {TextArgCoded(10, TextEncodeId(type)), TextArgCoded(11, body), TextArgCoded(12, q)});
}

// The same level at both ends makes each number a single value instead of a range.
const TextWord* GmSkDescriptionAtLevel(u32 skill, u32 level) {
    return GmSkDescriptionSpan(skill, level, level, g_n->prefFlag(GM_SK_PREF_CONCISE));
}

const TextWord* GmSkDescriptionForRange(u32 skill, u32 concise) {
    const u32 top = Record(skill)->titleTrack >= GM_SK_NO_TITLE_TRACK ? kGenericLevel : kTitleLevel;
    return GmSkDescriptionSpan(skill, 0, top, concise);
}

const TextWord* GmSkDescriptionGeneric(u32 skill) {
    return GmSkDescriptionForRange(skill, g_n->prefFlag(GM_SK_PREF_CONCISE));
}

const TextWord* GmSkFormatQuarters(float seconds) {
    ASSERT_MSG(seconds >= 0.0f, "GmSkHelpers: a negative time to format");
    // Rounds to the nearest quarter: 1.6 becomes 6.4, then 6 quarters, shown as 1 and a half. The
    // upper clamp keeps the cast to u32 defined for huge or infinite times; NaN fails the assert.
    const double scaled = std::min(std::round(double(seconds) * 4.0), 4294967295.0);
    u32 q = u32(scaled);
    // A short but real time must not vanish: 0.1 rounds to 0 quarters and is shown as one quarter.
    if (q == 0 && seconds > 0.0f)
        q = 1;
    // Below one second the whole number is left out, so 0.75 shows just the three-quarter sign;
    // exactly 0 gives kNoText alone.
    const TextWord* text = q < 4 ? TextEncodeId(kNoText) : TextEncodeIdArgs(kNumber, {TextArgNum(1, q / 4)});
    constexpr const char16_t* kSigns[4] = {nullptr, u"\u00BC", u"\u00BD", u"\u00BE"};
    if (q % 4)
        text = TextAppendIdArgs(text, kLiteral, {TextArgStr(TEXT_ARG_STR_FIRST, kSigns[q % 4])});
    return text;
}

// The order matters. An empty slot or a missing map record allows the skill; the two map limits
// come next and so also hold in special-group maps, which skip only the skill-set test.
u32 GmSkSkillAllowedHere(u32 skill) {
    if (skill == 0)
        return 1;
    const ConstSkillRecord* r = Record(skill);
    const u32 map = g_n->mapId();
    const ConstMissionRecord* m = g_n->mission(map);
    if (!m)
        return 1;
    if ((r->flags & SKILL_FLAG_LIMITED) && (m->flags & kMapNoLimited))
        return 0;
    // On such a map elites pass only if its maxLevel is exactly 20.
    if ((r->flags & SKILL_FLAG_ELITE) && m->mapType == kMapElitesLimited && m->maxLevel != kFullLimit)
        return 0;
    if (ConstMapIsSpecialGroup(map))
        return 1;
    const u32 seed = g_n->prefValue(GM_SK_PREF_SKILL_SET);
    if (!ConstMapUsesSkillSet(map) || seed == 0)
        return 1;
    // The set is asked about the linked skill, so the elite flag and profession below come from
    // that record, while the map limits above used the original one.
    u32 id = skill;
    if ((r->flags & SKILL_FLAG_LINKED) && r->linkedSkill < CONST_SKILL_COUNT) {
        id = r->linkedSkill;
        r = Record(id);
    }
    const bool elite = r->flags & SKILL_FLAG_ELITE;
    if (elite && r->profession != g_n->primaryProfession(g_n->playerAgent()))
        return 0;
    // A skill counts as present if the set holds it under its own profession or under profession
    // 0.
    return g_n->skillSetContains(id, seed, r->profession, elite) || g_n->skillSetContains(id, seed, 0, elite) ? 1 : 0;
}
