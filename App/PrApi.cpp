/*
 * Keeps the preferences in one static store, s_store, and moves them between callers, the saved
 * records and the local profile. PrLoad has to run before the checked getters and setters; it
 * fills in defaults and then lays the profile over them. A public PrSet call that really changes
 * something goes on to ScheduleSave, which keeps one timer per scope; the timer or PrFlush ends in
 * SaveScope, which writes the scope and clears its pending state. Loading, resetting and the
 * PrInternal functions change the same store without scheduling, so reading settings does not
 * cause a save. Outside services are reached through the s_n table, apart from files, time and
 * logging.
 */
#include "App/PrApi.h"

#include <algorithm>
#include <cstring>

#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Text/ConstChar.h"

namespace {

// The largest u32, so the first std::min in ScheduleSave always picks the computed delay.
constexpr u32 kNoneMs = 0xFFFFFFFFu;
constexpr const char16_t* kSection = u"Prefs";

// Exists just for values whose record code differs from the value itself; a missing entry means
// that code and value are equal. codeMap is sorted by recordId because StoreValue and PrValueCode
// both search it with lower_bound.
struct CodeEntry {
    u32 recordId;
    u32 code;
};

struct Store {
    u32 loaded;
    u32 flags[PR_FLAG_COUNT];
    u32 values[PR_VALUE_COUNT];
    char16_t strings[PR_STRING_COUNT][PR_STRING_CHARS];
    // Indices into the choice's value list, not the values themselves.
    u32 choices[PR_CHOICE_COUNT];
    PrPlacement placements[PR_PLACEMENT_COUNT];
    u32 keys[PR_KEY_COUNT];
    CodeEntry codeMap[PR_VALUE_COUNT];
    u32 codeCount;
    // Meaningful only while the scope's dirty bit is set; ScheduleSave overwrites it on the first
    // change after a save.
    u32 firstChangeMs[PR_SCOPE_COUNT];
    // Shortest wait asked for since the last save, or kNoneMs when nothing is pending.
    u32 pendingMs[PR_SCOPE_COUNT];
    u32 dirty;      // bit per scope
    u32 scheduled;  // bit per scope
};
Store s_store;

// Defaults of the absent neighbours.
void NoBroadcast(u32, const void*, u32) {}
void NoKeyBindings(u32 count, const u32*) { ASSERT(count == PR_KEY_COUNT); }
u32 OsLanguage() { return OsGetDefaultLanguage(); }
// Region 0 is neither 5 nor 6, so PrGetBubbleMode goes by the stored flags.
u32 NoHomeRegion() { return 0; }
// With these numbers PrGetRecommendedGraphics gives reflections 0, terrain 1, shadows 1, no
// post-processing and textureLod 2.
void NoGraphicsCaps(bool, PrGraphicsCaps* out) { *out = {0, 0, 1, 1}; }
void DropAccountRecord(u32 size, const u8*) { ASSERT(size <= PR_ACCOUNT_RECORD_MAX); }
void DropCharacterRecord(u32 size, const u8*) { ASSERT(size <= PR_CHARACTER_RECORD_MAX); }

// The initialiser is positional, so its order has to follow the fields of PrNeighbours.
const PrNeighbours kDefaults = {
    NoBroadcast,  NoKeyBindings,     ConstKeyDefaultBindings,     OsLanguage,  NoHomeRegion, NoGraphicsCaps,
    DropAccountRecord, DropCharacterRecord, EvtSetTimer, EvtKillTimer, EvtIsPlayback,
};
const PrNeighbours* s_n = &kDefaults;

void CheckLoaded() { ASSERT_MSG(s_store.loaded, "preferences used before PrLoad"); }

void BroadcastPair(u32 code, u32 index, u32 value) {
    const u32 data[2] = {index, value};
    s_n->broadcast(code, data, sizeof(data));
}

// The event carries a pointer into the store, not a copy, so callers must update the placement
// before they call this.
void BroadcastPlacement(u32 index) {
    const PrPlacementEvent e = {index, &s_store.placements[index]};
    s_n->broadcast(PR_EVENT_PLACEMENT, &e, sizeof(e));
}

PrPlacement DefaultPlacement(u32 index) {
    const PrPlacementDesc* d = PrGetPlacementDesc(index);
    PrPlacement p{};
    // 3 is SHOWN plus LAYOUT1, 2 is LAYOUT1 alone; the four edges stay 0.
    p.flags = (d->flags & PR_PLACEMENT_DEFAULT_SHOWN) ? 3u : 2u;
    return p;
}

// --- Lazy saves ----------------------------------------------------------

void SaveTimer(EvtCallRecord* call, const void* payload);

// Delays are measured from the first unsaved change, so a steady run of short-delay changes cannot
// push the save back for ever. A flag changed at 0 ms arms 3000 ms; another at 1000 ms re-arms
// 2000 ms, and the save still falls at 3000 ms.
void ScheduleSave(PrScope scope, bool longDelay) {
    // Returns before any bit is set, so changes made during playback leave nothing for PrFlush to
    // write either.
    if (s_n->isPlayback())
        return;
    const u32 bit = 1u << scope;
    const u32 now = TimeGetMs();
    u32 elapsed = 0;
    if (!(s_store.dirty & bit)) {
        s_store.firstChangeMs[scope] = now;
        s_store.dirty |= bit;
    } else {
        // Unsigned subtraction still gives the right distance when the 32-bit millisecond count
        // wraps.
        elapsed = now - s_store.firstChangeMs[scope];
    }
    const u32 delay = longDelay ? PR_SAVE_LONG_MS : PR_SAVE_SHORT_MS;
    // Stops at 0 instead of wrapping. After a placement change at 0 ms, a flag change in the same
    // scope at 10000 ms is already past the 3000 ms delay, so the timer is set to 0 seconds.
    const u32 remaining = elapsed < delay ? delay - elapsed : 0;
    // The wait can only shrink, so a long-delay change does not lengthen a short one already
    // pending.
    s_store.pendingMs[scope] = std::min(s_store.pendingMs[scope], remaining);
    // The scope number is the timer's parameter, so this removes that scope's timer and leaves the
    // others running.
    s_n->killTimer(SaveTimer, scope);
    s_n->setTimer(SaveTimer, scope, float(s_store.pendingMs[scope]) * 0.001f);
    s_store.scheduled |= bit;
}

void ClearSaveState(PrScope scope) {
    s_store.pendingMs[scope] = kNoneMs;
    s_store.dirty &= ~(1u << scope);
    s_store.scheduled &= ~(1u << scope);
}

// The cursor i is also the index into the store arrays: the PrNext functions move it to the next
// descriptor of the scope, and ++i steps past that one. ReadProfile walks the same tables with the
// same section and names.
void WriteProfile() {
    HProfile profile = ProfileCreate();
    u32 i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i)
        ProfileSetUInt(profile, kSection, d->name, s_store.flags[i] ? 1 : 0, 0);
    i = 0;
    for (const PrChoiceDesc* d; (d = PrNextChoiceDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i)
        ProfileSetUInt(profile, kSection, d->name, s_store.choices[i], 0);
    i = 0;
    for (const PrValueDesc* d; (d = PrNextValueDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i)
        ProfileSetUInt(profile, kSection, d->name, s_store.values[i], 0);
    i = 0;
    for (const PrStringDesc* d; (d = PrNextStringDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i) {
        // The security answer stays in memory: the archive is not a place for secrets.
        if (i == 2)
            continue;
        ProfileSetString(profile, kSection, d->name, s_store.strings[i], 0);
    }
    TArray<char16_t> text;
    ProfileWriteText(profile, &text);
    ProfileClose(profile);

    char16_t name[FILE_NAME_CHARS];
    FileIdToName(PR_PROFILE_FILE_ID, name);
    HFile file = FileOpen(name, FILE_WRITE, nullptr);
    if (!file) {
        LogPrintfA(2, "Failed to write preferences file to archive.");
        return;
    }
    // The length is in bytes, two per UTF-16 unit; ReadProfile divides by the same size.
    FileWrite(file, text.Ptr(), text.Count() * u32(sizeof(char16_t)));
    HandleClose(file);
}

void SaveScope(PrScope scope) {
    if (scope == PR_SCOPE_LOCAL)
        WriteProfile();
    else
        PrDataWrite(scope);
    // Also puts pendingMs back to kNoneMs; otherwise the next change would inherit the old,
    // shorter wait.
    ClearSaveState(scope);
    s_store.firstChangeMs[scope] = TimeGetMs();
}

void SaveTimer(EvtCallRecord*, const void* payload) {
    ASSERT(s_store.scheduled != 0);
    u32 param;
    // The payload starts with the parameter given to setTimer, which is the scope; memcpy avoids
    // assuming that the pointer is aligned.
    std::memcpy(&param, payload, sizeof(param));
    ASSERT(param < PR_SCOPE_COUNT);
    // A scope that was saved or reset in the meantime has lost its bit, so a late timer for it
    // writes nothing.
    if (!(s_store.scheduled & (1u << param)))
        return;
    SaveScope(PrScope(param));
}

// --- Storing ---------------------------------------------------------------

bool StoreFlag(u32 index, u32 value) {
    // Compares truth, not numbers: with 1 stored, a new value of 2 is no change and 1 stays.
    if ((value != 0) == (s_store.flags[index] != 0))
        return false;
    s_store.flags[index] = value;
    BroadcastPair(PR_EVENT_FLAG, index, value);
    return true;
}

const PrCodePair* Codes(const PrValueDesc* d, u32 index, u32* count) {
    *count = 0;
    return d->codes ? d->codes(index, count) : nullptr;
}

// Clamps, stores and keeps codeMap in step; returns whether the stored value changed. It sends no
// event itself, PrSetValue does that.
bool StoreValue(u32 index, u32 value) {
    const PrValueDesc* d = PrGetValueDesc(index);
    if (d->clamp)
        value = d->clamp(index, value);
    if (value == s_store.values[index])
        return false;
    s_store.values[index] = value;
    if (d->codes) {
        u32 count;
        const PrCodePair* pairs = Codes(d, index, &count);
        const PrCodePair* hit = std::find_if(pairs, pairs + count, [&](const PrCodePair& p) { return p.value == value; });
        // For a value with a code list, whatever the clamp lets through must appear in that list,
        // since hit is read right below.
        ASSERT_MSG(hit != pairs + count, "value missing from its code list");
        CodeEntry* begin = s_store.codeMap;
        CodeEntry* end = begin + s_store.codeCount;
        CodeEntry* at = std::lower_bound(begin, end, d->recordId,
                                         [](const CodeEntry& e, u32 id) { return e.recordId < id; });
        const bool present = at != end && at->recordId == d->recordId;
        // With the pair value 5, code 9, an entry holding 9 is added or updated. Moving on to a
        // pair such as value 2, code 2 removes the entry, because PrValueCode then falls back to
        // the value.
        if (hit->code != value) {
            if (!present) {
                ASSERT(s_store.codeCount < PR_VALUE_COUNT);
                // Shifts the tail up one slot from the back, so no entry is overwritten before it
                // has moved and the order by recordId holds.
                std::move_backward(at, end, end + 1);
                ++s_store.codeCount;
                at->recordId = d->recordId;
            }
            at->code = hit->code;
        } else if (present) {
            std::move(at + 1, end, at);
            --s_store.codeCount;
        }
    }
    return true;
}

// Turns a record code back into a value. The first matching pair wins; an unknown code gives the
// first pair's value, and an empty list gives the code unchanged.
u32 DecodeValue(u32 index, u32 code) {
    const PrValueDesc* d = PrGetValueDesc(index);
    if (!d->codes)
        return code;
    u32 count;
    const PrCodePair* pairs = Codes(d, index, &count);
    for (u32 i = 0; i < count; ++i)
        if (pairs[i].code == code)
            return pairs[i].value;
    return count ? pairs[0].value : code;
}

// Unless the descriptor asks for case sensitivity, strings differing only in case are equal.
// StoreString then keeps the old spelling, so replacing "abc" with "ABC" neither changes nor saves
// anything.
bool StringsEqual(u32 index, const char16_t* a, const char16_t* b) {
    const bool sensitive = PrGetStringDesc(index)->flags & PR_STRING_CASE_SENSITIVE;
    return (sensitive ? StrCmpW(a, b) : StrCmpIW(a, b)) == 0;
}

// Cuts the text to maxChars or the buffer size less the terminator, whichever is smaller. The
// limit is tested before each character is read, so text needs no terminator within maxChars.
bool StoreString(u32 index, const char16_t* text, u32 maxChars) {
    ASSERT(text);
    char16_t copy[PR_STRING_CHARS];
    const u32 chars = std::min<u32>(maxChars, PR_STRING_CHARS - 1);
    u32 n = 0;
    while (n < chars && text[n])
        ++n;
    std::memcpy(copy, text, n * sizeof(char16_t));
    copy[n] = 0;
    if (StringsEqual(index, copy, s_store.strings[index]))
        return false;
    // Copying from the local buffer keeps this valid even when the caller passed the stored string
    // itself.
    std::memcpy(s_store.strings[index], copy, (n + 1) * sizeof(char16_t));
    return true;
}

// Maps a choice value to its position in the list; a value that is not listed falls back to
// position 0.
u32 ChoiceIndexOf(u32 index, i32 value) {
    const PrChoiceDesc* d = PrGetChoiceDesc(index);
    for (u32 i = 0; i < d->count; ++i)
        if (d->values[i] == value)
            return i;
    return 0;
}

bool StoreChoiceIndex(u32 index, u32 choiceIndex) {
    // A stored index past the list would read beyond it.
    if (choiceIndex >= PrGetChoiceDesc(index)->count)
        choiceIndex = 0;
    if (choiceIndex == s_store.choices[index])
        return false;
    s_store.choices[index] = choiceIndex;
    return true;
}

// Equality is by rounded edges, so moving an edge from 10.2 to 10.4 is dropped with no event or
// save.
bool StorePlacement(u32 index, const PrPlacement& p) {
    if (PrPlacementsEqual(&p, &s_store.placements[index]))
        return false;
    s_store.placements[index] = p;
    BroadcastPlacement(index);
    return true;
}

void ApplyKeyBindings() { s_n->setKeyBindings(PR_KEY_COUNT, s_store.keys); }

// --- Defaults --------------------------------------------------------------

void AccountDefaults() {
    const char16_t empty[1] = {0};
    StoreString(1, empty, 0);
    u32 i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(PR_SCOPE_ACCOUNT, &i)) != nullptr; ++i)
        if (d->defKind == PR_DEF_FIXED)
            StoreFlag(i, d->def);
    i = 0;
    for (const PrValueDesc* d; (d = PrNextValueDesc(PR_SCOPE_ACCOUNT, &i)) != nullptr; ++i) {
        if (d->defKind == PR_DEF_FIXED) {
            StoreValue(i, d->def);
        } else if (d->defKind == PR_DEF_CODE_FIRST) {
            u32 count;
            // This default kind needs a code list with at least one pair, as the first is read
            // directly.
            const PrCodePair* pairs = Codes(d, i, &count);
            StoreValue(i, pairs[0].value);
        }
    }
    // Copies the full PR_KEY_COUNT words, so the neighbour's table must be at least that long.
    std::memcpy(s_store.keys, s_n->defaultKeyBindings(), sizeof(s_store.keys));
    ApplyKeyBindings();
}

void CharacterDefaults() {
    u32 i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(PR_SCOPE_CHARACTER, &i)) != nullptr; ++i)
        if (d->defKind == PR_DEF_FIXED)
            StoreFlag(i, d->def);
}

// Runs from PrLoad only, so PrResetAccount leaves local settings alone. Language and graphics
// suggestions come first; a fixed default for the same entry would replace them.
void LocalDefaults() {
    StoreValue(10, s_n->defaultLanguage());
    StoreValue(11, s_n->defaultLanguage());
    PrRecommendedGraphics rec;
    PrGetRecommendedGraphics(false, &rec);
    StoreChoiceIndex(2, ChoiceIndexOf(2, i32(rec.reflections)));
    StoreChoiceIndex(5, ChoiceIndexOf(5, i32(rec.terrainQuality)));
    StoreChoiceIndex(4, ChoiceIndexOf(4, i32(rec.shadowQuality)));
    StoreFlag(44, rec.postProcess);
    StoreValue(22, rec.textureLod);
    for (u32 i = 0; i < PR_FLAG_COUNT; ++i) {
        const PrFlagDesc* d = PrGetFlagDesc(i);
        if (d->scope == PR_SCOPE_LOCAL && d->defKind == PR_DEF_FIXED)
            StoreFlag(i, d->def);
    }
    for (u32 i = 0; i < PR_VALUE_COUNT; ++i) {
        const PrValueDesc* d = PrGetValueDesc(i);
        // Load-only defaults are applied whatever their scope; AccountDefaults skips them, so an
        // account reset does not restore them.
        if ((d->scope == PR_SCOPE_LOCAL && d->defKind == PR_DEF_FIXED) || d->defKind == PR_DEF_LOAD_ONLY)
            StoreValue(i, d->def);
    }
    for (u32 i = 0; i < PR_CHOICE_COUNT; ++i) {
        const PrChoiceDesc* d = PrGetChoiceDesc(i);
        if (d->defKind == PR_DEF_FIXED)
            StoreChoiceIndex(i, ChoiceIndexOf(i, d->def));
    }
}

// Passes the current store contents as the fallback for each lookup, so defaults must already be
// in place. With no file the defaults simply stay.
void ReadProfile() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(PR_PROFILE_FILE_ID, name);
    HFile file = FileOpen(name, FILE_READ, nullptr);
    if (!file)
        return;
    HProfile profile = ProfileCreate();
    u32 size = 0;
    const char16_t* text = FileLockText(file, &size);
    // If the text cannot be locked, the profile stays empty and the lookups work from their
    // fallbacks.
    if (text) {
        ProfileParse(profile, text, size / u32(sizeof(char16_t)));
        FileUnlock(file, text);
    }
    HandleClose(file);

    u32 i = 0;
    for (const PrFlagDesc* d; (d = PrNextFlagDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i)
        StoreFlag(i, ProfileGetUInt(profile, kSection, d->name, s_store.flags[i], 0));
    i = 0;
    for (const PrChoiceDesc* d; (d = PrNextChoiceDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i)
        StoreChoiceIndex(i, ProfileGetUInt(profile, kSection, d->name, s_store.choices[i], 0));
    i = 0;
    for (const PrValueDesc* d; (d = PrNextValueDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i) {
        const u32 code = ProfileGetUInt(profile, kSection, d->name, PrValueCode(i), 0);
        StoreValue(i, DecodeValue(i, code));
    }
    i = 0;
    for (const PrStringDesc* d; (d = PrNextStringDesc(PR_SCOPE_LOCAL, &i)) != nullptr; ++i) {
        if (i == 2)
            continue;  // never read back a secret an older client left there
        StoreString(i, ProfileGetString(profile, kSection, d->name, s_store.strings[i], 0), PR_STRING_CHARS - 1);
    }
    ProfileClose(profile);
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use here.
void PrSetNeighbours(const PrNeighbours* neighbours) { s_n = neighbours ? neighbours : &kDefaults; }
const PrNeighbours* PrDefaultNeighbours() { return &kDefaults; }
u32 PrDefaultLanguage() { return s_n->defaultLanguage(); }

void PrLoad() {
    if (s_store.loaded)
        return;
    // Set before the defaults are stored, because those send events, and a handler that calls a
    // getter would otherwise fail CheckLoaded.
    s_store.loaded = 1;
    for (u32 sc = 0; sc < PR_SCOPE_COUNT; ++sc)
        ClearSaveState(PrScope(sc));
    for (u32 i = 0; i < PR_PLACEMENT_COUNT; ++i)
        StorePlacement(i, DefaultPlacement(i));
    AccountDefaults();
    CharacterDefaults();
    LocalDefaults();
    ReadProfile();
}

u32 PrGetFlag(u32 index) {
    CheckLoaded();
    ASSERT(index < PR_FLAG_COUNT);
    return s_store.flags[index];
}

// Returns 0 after a change; when nothing changed, returns the current state as 0 or 1.
u32 PrSetFlag(u32 index, u32 value) {
    CheckLoaded();
    ASSERT(index < PR_FLAG_COUNT);
    const u32 old = s_store.flags[index] != 0;
    if (!StoreFlag(index, value))
        return old;
    ScheduleSave(PrGetFlagDesc(index)->scope, false);
    return 0;
}

u32 PrGetValue(u32 index) {
    CheckLoaded();
    ASSERT(index < PR_VALUE_COUNT);
    return s_store.values[index];
}

u32 PrSetValue(u32 index, u32 value) {
    CheckLoaded();
    const PrValueDesc* d = PrGetValueDesc(index);
    // Only reports the bad value; the clamping that counts happens in StoreValue.
    if ((d->flags & PR_VALUE_CHECK) && d->clamp) {
        const u32 clamped = d->clamp(index, value);
        if (clamped != value) {
            LogPrintfA(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", index, value,
                       clamped);
            ASSERT_MSG(false, "preference value out of range");
        }
    }
    if (StoreValue(index, value))
        ScheduleSave(d->scope, false);
    // Sent even when nothing changed, and with the stored value, so a caller whose input was
    // clamped learns the real one.
    BroadcastPair(PR_EVENT_VALUE, index, s_store.values[index]);
    return 0;
}

// Points into the store, so a later change shows through; copy the text if it has to last.
const char16_t* PrGetString(u32 index) {
    CheckLoaded();
    ASSERT(index < PR_STRING_COUNT);
    return s_store.strings[index];
}

void PrSetString(u32 index, const char16_t* text) {
    CheckLoaded();
    const PrStringDesc* d = PrGetStringDesc(index);
    ASSERT(text);
    if (StoreString(index, text, PR_STRING_CHARS - 1))
        ScheduleSave(d->scope, false);
}

i32 PrGetChoice(u32 index) {
    CheckLoaded();
    const PrChoiceDesc* d = PrGetChoiceDesc(index);
    // Needs no range check, because StoreChoiceIndex is what writes the index and keeps it inside
    // the list.
    return d->values[s_store.choices[index]];
}

void PrSetChoice(u32 index, i32 value) {
    CheckLoaded();
    const PrChoiceDesc* d = PrGetChoiceDesc(index);
    if (StoreChoiceIndex(index, ChoiceIndexOf(index, value)))
        ScheduleSave(d->scope, false);
}

void PrGetPlacement(u32 index, PrPlacement* out) {
    CheckLoaded();
    ASSERT(index < PR_PLACEMENT_COUNT && out);
    *out = s_store.placements[index];
}

// Returns 1 when the placement equals the stored one and 0 when it was stored.
u32 PrSetPlacement(u32 index, const PrPlacement* placement) {
    CheckLoaded();
    const PrPlacementDesc* d = PrGetPlacementDesc(index);
    ASSERT(placement);
    if (!StorePlacement(index, *placement))
        return 1;
    ScheduleSave(d->scope, true);
    return 0;
}

void PrSetPlacementShown(u32 index, bool shown) {
    const PrPlacementDesc* d = PrGetPlacementDesc(index);
    PrPlacement& p = s_store.placements[index];
    if (((p.flags & PR_PLACEMENT_SHOWN) != 0) == shown)
        return;
    // The early return proved that the bit differs, so flipping it sets the wanted state.
    p.flags ^= PR_PLACEMENT_SHOWN;
    ScheduleSave(d->scope, true);
    BroadcastPlacement(index);
}

u32 PrIsPlacementSet(u32 index) {
    CheckLoaded();
    ASSERT(index < PR_PLACEMENT_COUNT);
    return s_store.placements[index].flags & PR_PLACEMENT_SHOWN;
}

u32 PrIsPlacementDefault(u32 index) {
    CheckLoaded();
    ASSERT(index < PR_PLACEMENT_COUNT);
    const PrPlacement def = DefaultPlacement(index);
    return PrPlacementsEqual(&s_store.placements[index], &def) ? 1 : 0;
}

void PrResetPlacement(u32 index) {
    CheckLoaded();
    const PrPlacementDesc* d = PrGetPlacementDesc(index);
    if (StorePlacement(index, DefaultPlacement(index)))
        ScheduleSave(d->scope, true);
}

bool PrPlacementsEqual(const PrPlacement* a, const PrPlacement* b) {
    return a->flags == b->flags && MathRoundToInt(a->left) == MathRoundToInt(b->left) &&
           MathRoundToInt(a->bottom) == MathRoundToInt(b->bottom) &&
           MathRoundToInt(a->right) == MathRoundToInt(b->right) && MathRoundToInt(a->top) == MathRoundToInt(b->top);
}

namespace {
// The two flag sets order their bits differently, so a shift cannot convert them. Placement flags
// 0x2B (shown, LAYOUT1, bottom, top) become layout flags 0x15. SHOWN has no layout counterpart.
constexpr struct {
    u32 placement, layout;
} kAnchorMap[] = {
    {PR_PLACEMENT_LAYOUT1, PR_LAYOUT_FLAG1}, {PR_PLACEMENT_LEFT, PR_LAYOUT_LEFT},
    {PR_PLACEMENT_BOTTOM, PR_LAYOUT_BOTTOM}, {PR_PLACEMENT_RIGHT, PR_LAYOUT_RIGHT},
    {PR_PLACEMENT_TOP, PR_LAYOUT_TOP},
};
}  // namespace

void PrPlacementToLayout(const PrPlacement* placement, PrFrameLayout* out) {
    *out = {};
    for (const auto& m : kAnchorMap)
        if (placement->flags & m.placement)
            out->flags |= m.layout;
    // Copied by name because the two structs hold their edges in a different order.
    out->left = placement->left;
    out->top = placement->top;
    out->right = placement->right;
    out->bottom = placement->bottom;
}

// Fills out without touching the store; the result takes effect once it is passed to
// PrSetPlacement.
void PrPlacementFromLayout(u32 index, const PrFrameLayout* layout, PrPlacement* out) {
    CheckLoaded();
    ASSERT(index < PR_PLACEMENT_COUNT);
    *out = s_store.placements[index];
    // A layout cannot say whether the window is shown, so that bit is kept from the stored
    // placement.
    out->flags &= PR_PLACEMENT_SHOWN;
    for (const auto& m : kAnchorMap)
        if (layout->flags & m.layout)
            out->flags |= m.placement;
    out->left = layout->left;
    out->bottom = layout->bottom;
    out->right = layout->right;
    out->top = layout->top;
}

const u32* PrGetKeyBindings() {
    CheckLoaded();
    return s_store.keys;
}

void PrSetKeyBindings(u32 count, const u32* keys) {
    CheckLoaded();
    ASSERT(count == PR_KEY_COUNT && keys);
    if (std::memcmp(keys, s_store.keys, sizeof(s_store.keys)) == 0)
        return;
    std::memcpy(s_store.keys, keys, sizeof(s_store.keys));
    ScheduleSave(PR_SCOPE_ACCOUNT, false);
    ApplyKeyBindings();
}

// Regions 5 and 6 force mode 3 whatever is stored. Otherwise flag 2 means mode 2, flag 3 means
// mode 0, and neither means mode 1; flag 2 wins if both are set.
u32 PrGetBubbleMode() {
    CheckLoaded();
    const u32 region = s_n->homeRegion();
    if (region == 5 || region == 6)
        return 3;
    if (s_store.flags[2])
        return 2;
    return s_store.flags[3] ? 0 : 1;
}

void PrSetBubbleMode(u32 mode) {
    CheckLoaded();
    // Mode 3 comes from the region alone and cannot be stored.
    ASSERT(mode <= 2);
    PrSetFlag(2, mode == 2);
    PrSetFlag(3, mode == 0);
}

void PrGetRecommendedGraphics(bool fromDevice, PrRecommendedGraphics* out) {
    PrGraphicsCaps caps{};
    s_n->graphicsCaps(fromDevice, &caps);
    // Rounds to the nearest MiB, so a card reporting 31.5 MiB counts as 32 and passes the checks
    // below.
    const u64 mb = (caps.videoMemory + 0x80000) >> 20;
    const u32 f = caps.capBits;
    const u32 a = caps.levelA;
    const u32 b = caps.levelB;
    *out = {};
    if ((f & 0x40) && mb >= 32)
        out->reflections = b < 1 ? 1 : b < 2 ? 2 : 3;
    out->terrainQuality = 1;
    // Exactly 32 MiB still gives 2; level 3 needs more than 32 as well as bit 0x1000.
    if (mb >= 16 && (f & 0x40) && (a || b))
        out->terrainQuality = (mb > 32 && (f & 0x1000)) ? 3 : 2;
    out->shadowQuality = (mb > 32 && b >= 1) ? 2 : 1;
    const bool shaders = (f & 0x1000) && (f & 0x100000);
    out->postProcess = (shaders && mb >= 64 && a >= 1) ? 1 : 0;
    out->advancedShaders = (shaders && a >= 2) ? 1 : 0;
    // Up to 8 MiB gives 2, up to 16 gives 1, and more gives 0.
    out->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

void PrResetAccount() {
    CheckLoaded();
    // Pending saves are dropped before the defaults go in, or an old timer would write those
    // defaults over the saved records. A pending local save is kept.
    for (PrScope sc : {PR_SCOPE_ACCOUNT, PR_SCOPE_CHARACTER}) {
        ClearSaveState(sc);
        s_n->killTimer(SaveTimer, sc);
    }
    for (u32 i = 0; i < PR_PLACEMENT_COUNT; ++i)
        StorePlacement(i, DefaultPlacement(i));
    AccountDefaults();
    CharacterDefaults();
}

void PrLoadAccountRecord(u32 size, const u8* bytes) {
    CheckLoaded();
    // An empty record must come with a null pointer, and a non-empty one with real bytes.
    ASSERT(size == 0 ? bytes == nullptr : bytes != nullptr);
    PrDataRead(PR_SCOPE_ACCOUNT, size, bytes);
    // Pushes the bindings once more after the read, even if the record left them unchanged.
    ApplyKeyBindings();
}

void PrLoadCharacterRecord(u32 size, const u8* bytes) {
    CheckLoaded();
    ASSERT(size == 0 ? bytes == nullptr : bytes != nullptr);
    PrDataRead(PR_SCOPE_CHARACTER, size, bytes);
}

// The comparison is signed, so 0xFFFFFFFF counts as -1 and passes.
u32 PrIsValidDistrictRegion(u32 region) { return i32(region) < 7 ? 1 : 0; }

u32 PrIsValidDistrictLanguage(u32 language, u32 region) {
    // Only the international region has languages of its own.
    static constexpr u32 kRegion2[] = {0, 2, 3, 4, 5, 9, 10};
    // Language 0 is accepted for every region. Region 2 also accepts the listed ones: language 9
    // passes there but fails in region 1, and language 1 fails in both.
    u32 expected = 0;
    if (region == 2 && std::find(std::begin(kRegion2), std::end(kRegion2), language) != std::end(kRegion2))
        expected = language;
    return language <= 10 && language == expected ? 1 : 0;
}

void PrFlush() {
    // Shut-down may come before PrLoad, when there is nothing to save.
    if (!s_store.loaded)
        return;
    for (u32 sc = 0; sc < PR_SCOPE_COUNT; ++sc) {
        if (!(s_store.scheduled & (1u << sc)))
            continue;
        // Removed before saving so that the timer does not fire later for a scope already written.
        s_n->killTimer(SaveTimer, sc);
        SaveScope(PrScope(sc));
    }
}

void PrInternalSetFlag(u32 index, u32 value) {
    ASSERT(index < PR_FLAG_COUNT);
    StoreFlag(index, value);
}

void PrInternalSetValue(u32 index, u32 value) {
    ASSERT(index < PR_VALUE_COUNT);
    StoreValue(index, value);
}

void PrInternalSetValueFromCode(u32 index, u32 code) { StoreValue(index, DecodeValue(index, code)); }

void PrInternalSetString(u32 index, const char16_t* text, u32 maxChars) {
    ASSERT(index < PR_STRING_COUNT);
    StoreString(index, text, maxChars);
}

void PrInternalSetChoiceIndex(u32 index, u32 choiceIndex) {
    ASSERT(index < PR_CHOICE_COUNT);
    StoreChoiceIndex(index, choiceIndex);
}

void PrInternalSetPlacement(u32 index, const PrPlacement* placement) {
    ASSERT(index < PR_PLACEMENT_COUNT);
    StorePlacement(index, *placement);
}

void PrInternalResetPlacement(u32 index) {
    ASSERT(index < PR_PLACEMENT_COUNT);
    StorePlacement(index, DefaultPlacement(index));
}

// Unlike PrSetKeyBindings this schedules no save; unchanged keys are not pushed again.
void PrInternalSetKeyBindings(const u32* keys) {
    if (std::memcmp(keys, s_store.keys, sizeof(s_store.keys)) == 0)
        return;
    std::memcpy(s_store.keys, keys, sizeof(s_store.keys));
    ApplyKeyBindings();
}

const u32* PrDefaultKeyBindings() { return s_n->defaultKeyBindings(); }

// Any scope other than account goes to the character side, so the local scope must not be passed;
// SaveScope sends that one to WriteProfile.
void PrHandOverRecord(PrScope scope, u32 size, const u8* bytes) {
    if (scope == PR_SCOPE_ACCOUNT)
        s_n->storeAccountRecord(size, bytes);
    else
        s_n->sendCharacterRecord(size, bytes);
}

// Gives the code to write for a value, falling back to the value itself when codeMap has no entry.
u32 PrValueCode(u32 index) {
    const PrValueDesc* d = PrGetValueDesc(index);
    const CodeEntry* begin = s_store.codeMap;
    const CodeEntry* end = begin + s_store.codeCount;
    const CodeEntry* at =
        std::lower_bound(begin, end, d->recordId, [](const CodeEntry& e, u32 id) { return e.recordId < id; });
    return at != end && at->recordId == d->recordId ? at->code : s_store.values[index];
}

// Clears loaded too, so the next PrLoad runs in full. The neighbour table and any running timers
// are left as they are.
void PrTestReset() { s_store = Store{}; }
