/*
 * Keeps the teams of a match in slots by index and in a hash by key, both pointing at the same
 * heap entries, and score entries in a separate array. MsnTeamInit comes before other use of a
 * table, and MsnTeamDestroy empties it before giving up its storage. Slots may be null, so a
 * lookup answers null for a gap as for an index past the end. A timed score entry keeps its start
 * time or its elapsed time in one field, and the running flag tells which.
 */
#include "Text/MsnTeam.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"

namespace {

void CopyText(char16_t* dst, const char16_t* src, u32 n) {
    if (src)
        StrCopyW(dst, src, n);
    else
        dst[0] = 0;
}

void FreeTeam(MsnTeamEntry* team) {
    delete team->scoreA;
    delete team->scoreB;
    delete team;
}

// Scores may be set only on a team that exists and was added with the matching flag; callers use
// the pointer without another check.
MsnTeamEntry* ScoredTeam(MsnTeam* table, u32 index, u32 flag) {
    MsnTeamEntry* team = MsnTeamGet(table, index);
    ASSERT_MSG(team && (team->flags & flag), "MsnTeam");
    return team;
}

MsnScoreEntry* Score(const MsnScoreArray* array, u32 index) {
    return index < array->Count() ? (*array)[index] : nullptr;
}

// Accepts null, so callers can pass a slot without testing for a gap.
void FreeScore(MsnScoreEntry* e) {
    if (!e)
        return;
    MemFree(e->text1);
    MemFree(e->text2);
    delete e;
}

}  // namespace

void MsnTeamInit(MsnTeam* table) {
    table->byIndex.SetChunk(64);
    table->byKey.Initialize(u32(offsetof(MsnTeamEntry, node)), 8);
    table->count = 0;
}

void MsnTeamClear(MsnTeam* table) {
    for (u32 i = 0; i < table->byIndex.Count(); ++i) {
        if (MsnTeamEntry* team = table->byIndex[i]) {
            // The hash node lies inside the entry, so it must leave the hash before the entry is
            // deleted.
            table->byKey.Remove(team);
            FreeTeam(team);
        }
    }
    table->byIndex.SetCount(0);
    table->count = 0;
}

void MsnTeamDestroy(MsnTeam* table) {
    MsnTeamClear(table);
    table->byIndex.Free();
    table->byKey.Destroy();
}

MsnTeamEntry* MsnTeamAdd(MsnTeam* table, u32 index, u32 key, u32 flags, u32 ref1, u32 ref2,
                         const char16_t* name) {
    if (index > MSN_TEAM_MAX_INDEX) {
        LogPrintfA(2, "MsnTeam: team index %u refused", index);
        return nullptr;
    }
    if (index >= table->byIndex.Count()) {
        u32 old = table->byIndex.Count();
        // New slots are set to null because lookups read null as no team: adding index 5 to an
        // empty table gives count 6, with slots 0 to 4 left null.
        table->byIndex.SetCount(index + 1);
        for (u32 i = old; i <= index; ++i)
            table->byIndex[i] = nullptr;
    }
    ASSERT_MSG(table->byIndex[index] == nullptr, "MsnTeam");
    auto* team = new MsnTeamEntry{};
    team->key = key;
    team->index = index;
    team->flags = flags;
    team->ref1 = ref1;
    team->ref2 = ref2;
    CopyText(team->name, name, MSN_TEAM_NAME_CHARS);
    table->byIndex[index] = team;
    table->byKey.Add(team, HashDword(key));
    ++table->count;
    return team;
}

MsnTeamEntry* MsnTeamGet(const MsnTeam* table, u32 index) {
    return index < table->byIndex.Count() ? table->byIndex[index] : nullptr;
}

// Passes over `skip` teams with the same key, in the order the hash yields them: with two such
// teams, skip 1 gives the second and skip 2 gives null.
MsnTeamEntry* MsnTeamFind(const MsnTeam* table, u32 key, u32 skip) {
    for (MsnTeamEntry* e = table->byKey.FindFirst(HashDword(key)); e; e = table->byKey.FindNext(e)) {
        if (e->key != key)
            continue;
        if (skip == 0)
            return e;
        --skip;
    }
    return nullptr;
}

void MsnTeamSetScoreA(MsnTeam* table, u32 index, u32 value1, u32 value2, const char16_t* text) {
    MsnTeamEntry* team = ScoredTeam(table, index, MSN_TEAM_HAS_SCORE_A);
    if (!team->scoreA)
        team->scoreA = new MsnTeamScoreA{};
    team->scoreA->value1 = value1;
    team->scoreA->value2 = value2;
    CopyText(team->scoreA->text, text, MSN_SCORE_A_CHARS);
}

void MsnTeamSetScoreB(MsnTeam* table, u32 index, u32 value1, u32 value2, const u8* data,
                      const char16_t* text, const char16_t* tag) {
    MsnTeamEntry* team = ScoredTeam(table, index, MSN_TEAM_HAS_SCORE_B);
    if (!team->scoreB)
        team->scoreB = new MsnTeamScoreB{};
    MsnTeamScoreB* s = team->scoreB;
    s->value1 = value1;
    s->value2 = value2;
    if (data)
        std::memcpy(s->data, data, MSN_SCORE_B_BYTES);
    else
        std::memset(s->data, 0, MSN_SCORE_B_BYTES);
    CopyText(s->text, text, MSN_SCORE_B_TEXT_CHARS);
    CopyText(s->tag, tag, MSN_SCORE_B_TAG_CHARS);
}

// Map type 4 or region -2 is enough alone; otherwise the instance type must be 1, together with
// flag 0x40000 or map type 6.
int MsnTeamTest(i32 region, u32 instanceType, u32 mapType, u32 mapFlags) {
    if (mapType == 4 || region == -2)
        return 1;
    return instanceType == 1 && ((mapFlags & 0x40000) || mapType == 6) ? 1 : 0;
}

const TextWord* MissionTourKindText(u32 kind, u32 number1, u32 number2) {
    static const TextId kTexts[5] = {73504, 73499, 73500, 73501, 73497};
    const TextId text = kind < 5 ? kTexts[kind] : 73496;
    return TextEncodeIdArgs(text, {TextArgNum(1, number1), TextArgNum(2, number2)});
}

bool MsnScoreSet(MsnScoreArray* array, u32 index, const MsnScoreEntry& entry) {
    if (index > MSN_SCORE_MAX_INDEX) {
        LogPrintfA(2, "MsnScore: score index %u refused", index);
        return false;
    }
    if (index >= array->Count()) {
        u32 old = array->Count();
        array->SetCount(index + 1);
        for (u32 i = old; i <= index; ++i)
            (*array)[i] = nullptr;
    }
    auto* e = new MsnScoreEntry(entry);
    e->text1 = entry.text1 ? StrDupW(entry.text1) : nullptr;
    e->text2 = entry.text2 ? StrDupW(entry.text2) : nullptr;
    // A timed entry starts running at once, and the `time` passed in is overwritten.
    if (e->flags & MSN_SCORE_TIMED) {
        e->flags |= MSN_SCORE_RUNNING;
        e->time = TimeGetMs();
    }
    // Freed only after the copy and its texts are made, so `entry` may be the very one held in
    // this slot.
    FreeScore((*array)[index]);
    (*array)[index] = e;
    return true;
}

void MsnScoreRemove(MsnScoreArray* array, u32 index) {
    if (index >= array->Count())
        return;
    FreeScore((*array)[index]);
    (*array)[index] = nullptr;
}

void MsnScoreFreeAll(MsnScoreArray* array) {
    for (u32 i = 0; i < array->Count(); ++i)
        FreeScore((*array)[i]);
    array->Free();
}

u32 MsnScoreRemaining(const MsnScoreArray* array, u32 index) {
    const MsnScoreEntry* e = Score(array, index);
    if (!e || !(e->flags & MSN_SCORE_TIMED) || e->limit == 0)
        return 0;
    // Unsigned subtraction stays right when the millisecond clock wraps. With limit 10000, start
    // 5000 and now 8000, 3000 have elapsed and 7000 remain.
    u32 elapsed = (e->flags & MSN_SCORE_RUNNING) ? TimeGetMs() - e->time : e->time;
    return elapsed < e->limit ? e->limit - elapsed : 0;
}

void MsnScoreResume(MsnScoreArray* array, u32 index, u32* elapsed) {
    MsnScoreEntry* e = Score(array, index);
    if (!e || !(e->flags & MSN_SCORE_TIMED))
        return;
    u32 now = TimeGetMs();
    if (e->flags & MSN_SCORE_RUNNING) {
        if (elapsed)
            *elapsed = now - e->time;
        return;
    }
    if (elapsed)
        *elapsed = e->time;
    // Moves the start back by the time already spent: paused at 3000 and resumed at 20000 gives
    // start 17000, so counting goes on from 3000.
    e->time = now - e->time;
    e->flags |= MSN_SCORE_RUNNING;
}

void MsnScorePause(MsnScoreArray* array, u32 index, u32 elapsed) {
    MsnScoreEntry* e = Score(array, index);
    if (!e || (e->flags & (MSN_SCORE_TIMED | MSN_SCORE_RUNNING)) != (MSN_SCORE_TIMED | MSN_SCORE_RUNNING))
        return;
    // The elapsed time is taken from the caller, not worked out from the clock.
    e->time = elapsed;
    e->flags &= ~MSN_SCORE_RUNNING;
}
