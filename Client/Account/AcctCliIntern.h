#pragma once
// Shared by the account client's files, not by its users.
#include "Client/Account/AcctCli.h"

#define ACCT_MUST(cond, name) ((cond) ? (void)0 : AssertFatal(#cond, name, __LINE__))

template <class T>
void AcctCliInsertAt(TArray<T>* a, u32 at, const T& value) {
    ASSERT(at <= a->Count());
    a->Add();
    a->Move(at + 1, at, a->Count() - 1 - at);
    (*a)[at] = value;
}

// Index of the element with that id in an array sorted by id, or where it
// belongs (*found false).
template <class T>
u32 AcctCliSearch(const TArray<T>& a, u32 id, bool* found) {
    u32 lo = 0, hi = a.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (a[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < a.Count() && a[lo].id == id;
    return lo;
}

// Handlers of the server messages.
void AcctCliSetFeature(u32 id, u32 total, u32 used);
void AcctCliSet1Clear(u32 id);
void AcctCliUpgradeClear(u32 id);
void AcctCliSkillClear(u32 id);
void AcctCliSet1Set(u32 id, u32 v1, u32 v2, u32 v3, u32 quiet);
void AcctCliSet1Replace(u32 count, const u32* words);
void AcctCliUpgradeSet(u32 id, u32 quiet, u32 count, const u32* words);
void AcctCliUpgradeStage(u32 id, u32 count, const u32* words);
void AcctCliUpgradeCommit();
void AcctCliSkillSet(u32 id, u32 quiet);
void AcctCliSkillReplace(u32 count, const u32* words);
