/*
 * Holds the account's unlocks and broadcasts changes to them: two plain bit sets, one of them for
 * skills, and the upgrades with their modifier words. An upgrade has a bit, an entry in a list
 * sorted by id, and a run of words in a shared pool that the entry points to by index. Single
 * upgrades are set and cleared in the live collection. A complete list is gathered by
 * AcctCliUpgradeStage without being visible and replaces the live one in AcctCliUpgradeCommit.
 */
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Client/Account/AcctCliIntern.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliApi.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

namespace {

AcctCliUnlocks* Unlocks() {
    AcctCliContext* c = AcctCliGetContext();
    ASSERT(c);
    return &c->unlocks;
}

void SetBit(BitArray* bits, u32 id) {
    bits->SetField(id, 1, 1);
}

// A bit beyond the words leaves them as they are.
void ClearBit(BitArray* bits, u32 id) {
    bits->SetField(id, 1, 0);
}

// The count is in 32-bit words while Load takes bytes, hence the factor 4.
void Replace(BitArray* bits, u32 count, const u32* words) {
    bits->Free();
    bits->Load(words, count * 4);
}

// Gives the entry's position or, when found is false, the place to insert it. Works only while the
// entries are in id order.
u32 EntryIndex(const AcctCliUpgrades& u, u32 id, bool* found) {
    return AcctCliSearch(u.entries, id, found);
}

// Returns an index and not a pointer, because the pool's memory can move when it grows.
u32 Append(TArray<u32>* pool, u32 count, const u32* words) {
    const u32 first = pool->Count();
    for (u32 i = 0; i < count; ++i)
        pool->Push(words[i]);
    return first;
}

// The server names upgrades of the PvP upgrade table only.
bool UpgradeKnown(u32 msg, u32 id) {
    if (id < CONST_PVP_UPGRADES)
        return true;
    LogPrintfA(2, "AcctCli: message %u names upgrade %u, beyond the upgrade table; ignored", msg, id);
    return false;
}

void FreeUpgrades(AcctCliUpgrades* u) {
    u->pool.Free();
    u->entries.Free();
    u->bits.Free();
}

// Counts the words before the end mark, which is not included; a null list counts as empty.
u32 RecordModCount(const u32* mods) {
    u32 n = 0;
    while (mods && mods[n] != CONST_PVP_MODS_END)
        ++n;
    return n;
}

}  // namespace

void AcctCliUnlocksFree(AcctCliUnlocks* u) {
    u->set1.Free();
    FreeUpgrades(&u->upgrades);
    FreeUpgrades(&u->staging);
    u->skills.Free();
    u->flags = 0;
}

void AcctCliGetUpgradeSet(const BitArray** out) {
    ASSERT(out);
    *out = &Unlocks()->upgrades.bits;
}

void AcctCliGetSkillSet(const BitArray** out) {
    ASSERT(out);
    *out = &Unlocks()->skills;
}

u32 AcctCliUpgradesCommitted() {
    return Unlocks()->flags & ACCTCLI_UPGRADES_COMMITTED;
}

void AcctCliDescribeUnlock(u32 upgrade, u32 flags, const TextWord** name, const TextWord** description) {
    ASSERT(name && description);
    ACCT_MUST(upgrade < CONST_PVP_UPGRADES, "AcctCliUnlock");
    const AcctCliUpgrades& u = Unlocks()->upgrades;
    // A locked upgrade is described by the modifiers of the constant table, an unlocked one by the
    // words the account holds for it. A set bit without an entry breaks the rule that both are
    // changed together.
    if (!u.bits.Test(upgrade)) {
        const u32* mods = ConstItemPvpUpgradeGet(upgrade)->modifiers;
        ItCliComposePvpUpgradeName(upgrade, flags, RecordModCount(mods), mods, name, description);
        return;
    }
    bool found;
    const u32 at = EntryIndex(u, upgrade, &found);
    ACCT_MUST(found, "AcctCliUnlock");
    const AcctCliUpgradeEntry& e = u.entries[at];
    // With no words, first can equal the pool's length, so the pool must not be indexed and null
    // is passed instead.
    ItCliComposePvpUpgradeName(upgrade, flags, e.count, e.count ? &u.pool[e.first] : nullptr, name,
                               description);
}

// --- Set 1 and the skill set -----------------------------------------------------

void AcctCliSet1Set(u32 id, u32 v1, u32 v2, u32 v3, u32 quiet) {
    SetBit(&Unlocks()->set1, id);
    if (!quiet)
        CliBroadcast(ACCTCLI_EVENT_SET1_SET, {id, v1, v2, v3});
}

void AcctCliSet1Clear(u32 id) {
    ClearBit(&Unlocks()->set1, id);
    CliBroadcast(ACCTCLI_EVENT_SET1_CLEARED, {id});
}

void AcctCliSet1Replace(u32 count, const u32* words) {
    Replace(&Unlocks()->set1, count, words);
    CliBroadcast(ACCTCLI_EVENT_SET1_REPLACED);
}

void AcctCliSkillSet(u32 id, u32 quiet) {
    // The bound is tested before the bit is set because readers use each set bit as an index into
    // the skill table.
    if (id >= CONST_SKILL_COUNT) {
        LogPrintfA(2, "AcctCli: message 29 names skill %u, beyond the skill table; ignored", id);
        return;
    }
    SetBit(&Unlocks()->skills, id);
    if (!quiet)
        CliBroadcast(ACCTCLI_EVENT_SKILL_UNLOCKED, {id, 0});
}

void AcctCliSkillClear(u32 id) {
    ClearBit(&Unlocks()->skills, id);
    CliBroadcast(ACCTCLI_EVENT_SKILL_CLEARED, {id});
}

// Bits of ids beyond the skill table are dropped: readers look each set
// skill up.
void AcctCliSkillReplace(u32 count, const u32* words) {
    // The word count is rounded up and the mask keeps only the valid bits of the last word. A
    // table of 70 skills would give 3 words and a mask of 6 bits, 63. A count divisible by 32
    // would make that mask 0, which the assertion rules out.
    constexpr u32 kWords = (CONST_SKILL_COUNT + 31) / 32;
    constexpr u32 kLastMask = (1u << (CONST_SKILL_COUNT % 32)) - 1;
    static_assert(CONST_SKILL_COUNT % 32 != 0);
    u32 kept[kWords] = {};
    bool dropped = false;
    for (u32 i = 0; i < count; ++i) {
        // Words past the table get mask 0: they are not stored, and a bit set in one only causes
        // the log line.
        const u32 mask = i + 1 < kWords ? ~0u : i + 1 == kWords ? kLastMask : 0u;
        if (i < kWords)
            kept[i] = words[i] & mask;
        dropped = dropped || (words[i] & ~mask);
    }
    if (dropped)
        LogPrintfA(2, "AcctCli: message 30 names skills beyond the skill table; they are left out");
    // A short list stays short, so no words are added that the message did not hold.
    Replace(&Unlocks()->skills, count < kWords ? count : kWords, kept);
    CliBroadcast(ACCTCLI_EVENT_SKILLS_REPLACED);
}

// --- Upgrade unlocks --------------------------------------------------------------

void AcctCliUpgradeSet(u32 id, u32 quiet, u32 count, const u32* words) {
    if (!UpgradeKnown(26, id))
        return;
    AcctCliUpgrades& u = Unlocks()->upgrades;
    SetBit(&u.bits, id);
    bool found;
    const u32 at = EntryIndex(u, id, &found);
    // A run of equal length is overwritten in place, which keeps the pool from growing when the
    // same upgrade is sent again. Any other length needs a new run.
    if (found && u.entries[at].count == count) {
        for (u32 i = 0; i < count; ++i)
            u.pool[u.entries[at].first + i] = words[i];
    } else {
        // The old run stays in the pool, unused, until the next commit.
        const AcctCliUpgradeEntry e = {id, Append(&u.pool, count, words), count};
        if (found)
            u.entries[at] = e;
        else
            AcctCliInsertAt(&u.entries, at, e);
    }
    if (quiet)
        return;
    // The event lives on the stack and its address is sent, so it is good only during the
    // broadcast. The description reads the live entry and therefore has to follow the update
    // above.
    AcctCliUnlockEvent event = {id, nullptr, nullptr, ConstItemPvpUpgradeGet(id)->fileId};
    AcctCliDescribeUnlock(id, 1, &event.name, &event.description);
    FrMsgBroadcast(ACCTCLI_EVENT_UPGRADE_UNLOCKED, FrParam(&event), 0);
}

void AcctCliUpgradeClear(u32 id) {
    AcctCliUpgrades& u = Unlocks()->upgrades;
    // Clearing an upgrade that is not set does nothing and sends no event.
    if (!u.bits.Test(id))
        return;
    ClearBit(&u.bits, id);
    bool found;
    const u32 at = EntryIndex(u, id, &found);
    ACCT_MUST(found, "AcctCliUnlock");
    u.entries.Delete(at);
    CliBroadcast(ACCTCLI_EVENT_UPGRADE_REMOVED, {id});
}

void AcctCliUpgradeStage(u32 id, u32 count, const u32* words) {
    if (!UpgradeKnown(27, id))
        return;
    AcctCliUpgrades& s = Unlocks()->staging;
    SetBit(&s.bits, id);
    // Entries are appended as they arrive, unsorted and possibly twice for one id; the commit puts
    // that right.
    s.entries.Push({id, Append(&s.pool, count, words), count});
}

// The lookups search the entries, so they are put in id order here
// whatever order the server sent them in; of two entries for one id the
// later one holds.
void AcctCliUpgradeCommit() {
    AcctCliUnlocks* un = Unlocks();
    TArray<AcctCliUpgradeEntry>& e = un->staging.entries;
    // The sort must be stable, so that entries with one id keep their order of arrival. Ids 5, 3,
    // 5 become 3, 5, 5 with the first 5 ahead, and the loop skips each entry followed by its own
    // id, which leaves 3 and the later 5.
    std::stable_sort(e.Ptr(), e.Ptr() + e.Count(),
                     [](const AcctCliUpgradeEntry& a, const AcctCliUpgradeEntry& b) { return a.id < b.id; });
    u32 kept = 0;
    for (u32 i = 0; i < e.Count(); ++i) {
        if (i + 1 < e.Count() && e[i + 1].id == e[i].id)
            continue;
        e[kept++] = e[i];
    }
    e.Truncate(kept);
    // Pool and entries have to move together because the entries index into the pool. Staging is
    // emptied for the next list. Committing with nothing staged leaves no upgrade unlocked.
    FreeUpgrades(&un->upgrades);
    un->upgrades.pool = std::move(un->staging.pool);
    un->upgrades.entries = std::move(un->staging.entries);
    un->upgrades.bits = std::move(un->staging.bits);
    FreeUpgrades(&un->staging);
    un->flags |= ACCTCLI_UPGRADES_COMMITTED;
    CliBroadcast(ACCTCLI_EVENT_UPGRADES_COMMITTED);
}
