/*
 * Keeps each agent's skill bar and the own character's available skills in step with server
 * messages, and tells listeners of changes through numbered events. Server operations check their
 * input, find the bar by binary search, write the new state and then broadcast; most requests from
 * the interface also change the bar at once, right after sending. All state lives in the skill
 * tables of the client context, in arrays sorted by key, so insertions must go through the helpers
 * that keep the order. A charge gain runs in two steps: the real charge rises at once, and a
 * deferred call later copies it to the shown charge.
 */
#include "Client/Char/ChCliSkill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/CharSend.h"
#include "Net/Login/Gc.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kPendingChunk = 32;
constexpr u32 kEffectNone = CONST_EFFECT_COUNT;
// Rounding is defined up to this many milliseconds.
constexpr float kRoundMax = 4194303.0f;

// Dereferences the context unconditionally, so a caller must know that one exists. FindBar,
// SkillBarRemoveAgent and SkillChargeRefresh use the other accessor because they have to cope with
// a missing context.
ChCliSkillTables& Tables() {
    return ChCliContextGet()->skills;
}

// Payloads here are mostly locals or parameters of the calling function, so the pointer is good
// only until the broadcast returns. A listener that needs the data later has to copy it.
void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

void BroadcastAgent(u32 id, u32 agent) {
    Broadcast(id, &agent);
}

// Lower bound over records whose first word is the key.
template <class T>
u32 LowerBound(const TArray<T>& t, u32 key) {
    // The array must be sorted ascending by its first word. The result is the first index whose
    // key is not below the wanted one, and Count() when every key is smaller, so it also serves as
    // the insertion place.
    u32 lo = 0, hi = t.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (*reinterpret_cast<const u32*>(&t[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// On a miss `at` still receives the place where the key belongs, which the insert helpers rely on.
// The returned pointer goes stale as soon as the array grows or loses an entry.
template <class T>
T* FindKey(TArray<T>& t, u32 key, u32* at = nullptr) {
    const u32 i = LowerBound(t, key);
    if (at)
        *at = i;
    return i < t.Count() && *reinterpret_cast<const u32*>(&t[i]) == key ? &t[i] : nullptr;
}

// Plain records: a free place at `at`, the later ones shifted up.
template <class T>
T* InsertAt(TArray<T>& t, u32 at) {
    // Add comes first so that there is room for the shift. With 5 records and at = 2 the count
    // becomes 6, and 6 - 1 - 2 = 3 records move from 2 to 3. `at` must come from a lookup of the
    // same key, or the sort order breaks.
    t.Add();
    t.Move(at + 1, at, t.Count() - 1 - at);
    return &t[at];
}

// Without a context this answers as if the agent had no bar, so callers need just one null check.
SkillBar* FindBar(u32 agent) {
    ChCliContext* c = ChCliGetContext();
    return c ? FindKey(c->skills.bars, agent) : nullptr;
}

// Bars own their pending array, so they move bitwise and the freed place
// is built afresh.
SkillBar* InsertBar(u32 agent) {
    // Only for an agent that has no bar yet; a second entry with the same key would leave one of
    // the two out of reach of the lookups.
    TArray<SkillBar>& bars = Tables().bars;
    u32 at = 0;
    FindKey(bars, agent, &at);
    bars.Add();
    SkillBar* base = bars.Ptr();
    MemMove(base + at + 1, base + at, (bars.Count() - 1 - at) * sizeof(SkillBar));
    // Placement new and not an assignment: after the bitwise move the old bytes here still name
    // the pending array that now belongs to the bar one place up, and assigning over them could
    // release it.
    SkillBar* bar = new (base + at) SkillBar();
    bar->agent = agent;
    bar->pending.SetChunk(kPendingChunk);
    bar->activeSlot = SKILL_SLOT_NONE;
    return bar;
}

u32 ServerTime() {
    return TimeGetMs();
}

// A time is never 0 or 0xFFFFFFFF: those mean ready and without end.
u32 EndTime(u32 end) {
    // A loop and not a single test, because the two reserved values are neighbours across the
    // wrap: 0xFFFFFFFF steps to 0, which is reserved too, and only then to 1.
    while (end == SKILL_RECHARGE_NONE || end == SKILL_RECHARGE_INDEFINITE)
        ++end;
    return end;
}

// Skill 0, the empty slot, passes this test; operations that must not take it check for it
// themselves.
bool SkillInTable(u32 skill, const char* what) {
    if (skill < CONST_SKILL_COUNT)
        return true;
    LogPrintfA(2, "ChCliSkill: %s names skill %u beyond the skill table; dropped", what, skill);
    return false;
}

u32 InstanceType() {
    return ChCliSeam().instanceType();
}

// Bar changes the own client makes: outside instance type 0 only with the
// permission bit of the presentation flags, and never without a connection
// to tell the server.
bool MayChangeBar(const char* what) {
    // A missing permission is refused silently, while a missing connection is logged.
    if (InstanceType() != 0 && !(ChCliContextGet()->presentationFlags & 2))
        return false;
    if (!GcGameConn()) {
        LogPrintfA(2, "ChCliSkill: %s without a game connection; nothing changes", what);
        return false;
    }
    return true;
}

void ClearSlot(SkillBarSlot* s) {
    *s = {};
}

// The slot is written whole before anyone hears of it: listeners may call
// back into the tables.
void StartRecharge(u32 agent, SkillBarSlot* s, u32 end) {
    // Read before the charges are cleared, so that the charge event goes out only if a visible
    // charge disappears.
    const bool shown = s->shownCharge != 0;
    s->charge = s->shownCharge = 0;
    s->rechargeEnd = end;
    if (shown)
        BroadcastAgent(SKILL_EVENT_CHARGES, agent);
}

void BroadcastRecharge(u32 agent, u32 skill, u32 copy, float remaining, float total) {
    const SkillRechargeEvent e = {agent, skill, copy, remaining, total};
    Broadcast(SKILL_EVENT_RECHARGE, &e);
}

// Distinct pairs get distinct keys as long as copy stays below 65536. Skill 3 copy 2 gives 3 *
// 65536 + 2 = 196610, and all copies of one skill lie next to each other in the pending array.
u32 PendingKey(u32 skill, u32 copy) {
    return skill * 65536u + copy;
}

void BroadcastPending(u32 agent, u32 skill, u32 copy, u32 on) {
    const u32 e[4] = {agent, skill, copy, on};
    Broadcast(SKILL_EVENT_PENDING, e);
}

void SetBit(BitArray& bits, u32 bit, u32 value) {
    bits.SetField(bit, 1, value ? 1 : 0);
}

SkillCopyCount* FindCopies(u32 skill, u32* at = nullptr) {
    return FindKey(Tables().copies, skill, at);
}

// Overwrites an existing count or inserts a new entry at the place the failed lookup reported.
void StoreCopies(u32 skill, u32 copies) {
    u32 at = 0;
    if (SkillCopyCount* e = FindCopies(skill, &at)) {
        e->copies = copies;
        return;
    }
    *InsertAt(Tables().copies, at) = {skill, copies};
}

// The entry's count; 0 when there was none.
u32 DropCopies(u32 skill) {
    u32 at = 0;
    const SkillCopyCount* e = FindCopies(skill, &at);
    if (!e)
        return 0;
    // Copied out before the delete, since `e` points into the array that is about to close the
    // gap.
    const u32 copies = e->copies;
    Tables().copies.Delete(at);
    return copies;
}

void BroadcastAvailableAdded(u32 skill, u32 copyIndex) {
    const u32 e[3] = {skill, copyIndex, 0xFFFFFFFF};
    Broadcast(SKILL_EVENT_AVAILABLE_ADDED, e);
}

void BroadcastAvailableGone(u32 skill, u32 copy) {
    const u32 e[2] = {skill, copy};
    Broadcast(SKILL_EVENT_AVAILABLE_GONE, e);
}

// SkillBarSet uses this order both for sorting the old slots and for searching them; the two must
// agree or the search misses.
bool LessSlot(const SkillBarSlot& a, const SkillBarSlot& b) {
    return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
}

// The first slot holding (skill, copy).
SkillBarSlot* FindSlot(u32 agent, u32 skill, u32 copy, u32* index) {
    // A cleared slot holds skill 0 and copy 0, so asking for that pair yields the first empty
    // slot. `index` stays untouched on a miss.
    SkillBar* bar = FindBar(agent);
    for (u32 i = 0; bar && i < SKILL_BAR_SLOTS; ++i) {
        if (bar->slots[i].skill == skill && bar->slots[i].copy == copy) {
            if (index)
                *index = i;
            return &bar->slots[i];
        }
    }
    return nullptr;
}

void CheckSlot(u32 slot) {
    ASSERT_MSG(slot < SKILL_BAR_SLOTS, "ChCliSkill: slot out of range");
}

}  // namespace

ChCliSkillTables::ChCliSkillTables() {
    chargeRefresh.SetChunk(64);
    copies.SetChunk(32);
}

// A refresh that was queued before the reset still takes its entry from the queue; if the agent
// has no bar by then, it ends there.
void ChCliSkillTables::Reset() {
    bars.Free();
    unlocked.Free();
    available.Free();
    copies.Free();
}

// ---------------------------------------------------------------------------
// Bars

void SkillBarSet(u32 agent, u32 count, const u32* skills, const u32* copies, u32 create) {
    // Extra entries are cut off, and slots from n on end up empty. All n ids are checked before
    // the bar is touched, so one bad id leaves the old bar whole.
    const u32 n = std::min(count, SKILL_BAR_SLOTS);
    for (u32 i = 0; i < n; ++i) {
        if (!SkillInTable(skills[i], "skill bar"))
            return;
    }
    SkillBar* bar = FindBar(agent);
    // A nonzero `create` makes the bar if needed and starts every slot fresh. With 0 the bar must
    // exist already, and skills that stay on it keep their state.
    if (!bar) {
        if (!create)
            return;
        if (agent >= CH_CLI_AGENT_LIMIT) {
            LogPrintfA(2, "ChCliSkill: skill bar of agent %u beyond the agent limit refused", agent);
            return;
        }
        bar = InsertBar(agent);
    }
    // Filled and read only when `create` is 0. The copy is needed because the slots are cleared
    // before the new ones are filled in.
    SkillBarSlot old[SKILL_BAR_SLOTS];
    if (!create) {
        std::copy(bar->slots, bar->slots + SKILL_BAR_SLOTS, old);
        // Stable: of two equal old slots the lower one carries over.
        std::stable_sort(old, old + SKILL_BAR_SLOTS, LessSlot);
    }
    bar->activeSlot = SKILL_SLOT_NONE;
    bar->slotFlags = 0;
    for (SkillBarSlot& s : bar->slots)
        ClearSlot(&s);
    const bool preload = InstanceType() == 1;
    for (u32 i = 0; i < n; ++i) {
        SkillBarSlot& s = bar->slots[i];
        s.skill = skills[i];
        s.copy = copies[i];
        if (!create) {
            // Looks up the old state by (skill, copy) and not by position: a skill with charge 50
            // that moves from slot 2 to slot 5 arrives there with charge, shown charge and
            // recharge end intact. A pair that was not on the bar keeps the zeros from the
            // clearing.
            const SkillBarSlot* hit = std::lower_bound(old, old + SKILL_BAR_SLOTS, s, LessSlot);
            if (hit != old + SKILL_BAR_SLOTS && hit->skill == s.skill && hit->copy == s.copy)
                s = *hit;
        }
        if (preload)
            SkillEffectsPreload(s.skill);
    }
    BroadcastAgent(SKILL_EVENT_BAR, agent);
}

void SkillBarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    if (slot >= SKILL_BAR_SLOTS) {
        LogPrintfA(2, "ChCliSkill: slot %u of agent %u beyond the bar; dropped", slot, agent);
        return;
    }
    if (!SkillInTable(skill, "skill bar slot"))
        return;
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    SkillBarSlot& s = bar->slots[slot];
    // Charge and recharge restart from zero even if the same skill is put back. The slot's flag
    // and the active slot are left alone.
    ClearSlot(&s);
    s.skill = skill;
    s.copy = copy;
    if (InstanceType() == 1)
        SkillEffectsPreload(skill);
    BroadcastAgent(SKILL_EVENT_BAR, agent);
}

void SkillBarSetSlotFlag(u32 agent, u32 slot, u32 flag) {
    if (slot >= SKILL_BAR_SLOTS) {
        LogPrintfA(2, "ChCliSkill: flag of slot %u of agent %u beyond the bar; dropped", slot, agent);
        return;
    }
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    const u32 bit = flag ? 1 : 0;
    // Clears the slot's bit and then sets it to the new value: flags 0101 with slot 1 and flag 1
    // become 0111. The event goes out even if the bit did not change, unlike in
    // SkillBarSetSlotFlags.
    bar->slotFlags = (bar->slotFlags & ~(1u << slot)) | bit << slot;
    const u32 e[3] = {agent, slot, bit};
    Broadcast(SKILL_EVENT_SLOT_FLAG, e);
}

void SkillBarSetSlotFlags(u32 agent, u32 mask) {
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    // Bits above the 8 slots are cut off first, so they neither get stored nor count as changes.
    // With flags 0x05 and mask 0x103 the new flags are 0x03 and changed is 0x06: slot 1 is
    // reported as 1 and slot 2 as 0.
    mask &= (1u << SKILL_BAR_SLOTS) - 1;
    const u32 changed = bar->slotFlags ^ mask;
    bar->slotFlags = mask;
    for (u32 slot = 0; slot < SKILL_BAR_SLOTS; ++slot) {
        if (changed >> slot & 1) {
            const u32 e[3] = {agent, slot, mask >> slot & 1};
            Broadcast(SKILL_EVENT_SLOT_FLAG, e);
        }
    }
}

void SkillActivationBegin(u32 agent, u32 skill, u32 copy) {
    SkillBar* bar = FindBar(agent);
    u32 slot = 0;
    // A repeated begin for the slot that is already active sends no second event.
    if (!bar || !FindSlot(agent, skill, copy, &slot) || bar->activeSlot == slot)
        return;
    const u32 previous = bar->activeSlot;
    // A bar has at most one active slot. The new one is stored before either event, and the
    // replaced skill is reported as off before the new one is reported as on.
    bar->activeSlot = slot;
    if (previous != SKILL_SLOT_NONE) {
        const u32 e[4] = {agent, bar->slots[previous].skill, bar->slots[previous].copy, 0};
        Broadcast(SKILL_EVENT_ACTIVATION, e);
    }
    const u32 e[4] = {agent, skill, copy, 1};
    Broadcast(SKILL_EVENT_ACTIVATION, e);
}

void SkillActivationEnd(u32 agent) {
    SkillBar* bar = FindBar(agent);
    if (!bar || bar->activeSlot == SKILL_SLOT_NONE)
        return;
    const SkillBarSlot& s = bar->slots[bar->activeSlot];
    // Cleared before the broadcast, so a listener that asks for the active slot already finds
    // none.
    bar->activeSlot = SKILL_SLOT_NONE;
    const u32 e[4] = {agent, s.skill, s.copy, 0};
    Broadcast(SKILL_EVENT_ACTIVATION, e);
}

void SkillBarRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetContext();
    u32 at = 0;
    if (c && FindKey(c->skills.bars, agent, &at))
        c->skills.bars.Delete(at);
}

// ---------------------------------------------------------------------------
// Charges

void SkillChargeGain(u32 agent, u32 amount) {
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    bool raised = false;
    for (SkillBarSlot& s : bar->slots) {
        // Slots in recharge gain nothing. The clock is not consulted: a slot whose end time has
        // passed still counts as recharging until its end mark is reset, as SkillRechargeEnd does.
        if (s.rechargeEnd != SKILL_RECHARGE_NONE || !s.skill || s.skill >= CONST_SKILL_COUNT)
            continue;
        const u32 need = ConstSkillGet(s.skill)->adrenaline;
        if (!need)
            continue;
        // The charge stops at what the skill needs: with need 100, charge 90 and amount 25 it
        // becomes 100. A slot that is already full still sets `raised`, so the event and the
        // refresh follow all the same.
        s.charge = std::min(need, s.charge + amount);
        raised = true;
    }
    if (!raised)
        return;
    const SkillChargeGainEvent e = {agent, 25.0f};
    Broadcast(SKILL_EVENT_CHARGE_GAIN, &e);
    // Each push is paired with exactly one deferred call, and the entry must be in the queue
    // before that call can run. The agent travels through the queue because the deferred function
    // takes no arguments.
    Tables().chargeRefresh.Push(agent);
    ChCliSeam().deferCall(SkillChargeRefresh);
}

void SkillChargeRefresh() {
    // The call may outlive the thread's context.
    ChCliContext* c = ChCliGetContext();
    if (!c)
        return;
    TArray<u32>& queue = c->skills.chargeRefresh;
    ASSERT_MSG(queue.Count() > 0, "ChCliSkill: charge refresh without a queued agent");
    // Entries leave in the order they came: after gains for agents 7 and 9 the first call serves 7
    // and the second 9. The entry is removed before the bar is looked up, so an agent whose bar is
    // gone does not hold up the queue.
    const u32 agent = queue[0];
    queue.Delete(0);
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    // Takes the charge as it is now, not as it was at the gain. If two gains came before the first
    // refresh, that refresh shows both.
    for (SkillBarSlot& s : bar->slots)
        s.shownCharge = s.charge;
    BroadcastAgent(SKILL_EVENT_CHARGES, agent);
}

void SkillChargeClear(u32 agent) {
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    for (SkillBarSlot& s : bar->slots)
        s.charge = s.shownCharge = 0;
    BroadcastAgent(SKILL_EVENT_CHARGES, agent);
}

void SkillChargeSet(u32 agent, u32 skill, u32 copy, u32 charge) {
    if (!skill) {
        LogPrintfA(2, "ChCliSkill: charge of skill 0 for agent %u; dropped", agent);
        return;
    }
    if (!SkillInTable(skill, "charge"))
        return;
    SkillBarSlot* s = FindSlot(agent, skill, copy, nullptr);
    if (!s)
        return;
    // Sets both values at once, without the deferred step of a gain, and stores the server's
    // number without capping it at the skill's need.
    s->charge = s->shownCharge = charge;
    BroadcastAgent(SKILL_EVENT_CHARGES, agent);
}

void SkillChargeUse(u32 agent, u32 skill, u32 copy) {
    if (!skill) {
        LogPrintfA(2, "ChCliSkill: use of skill 0 for agent %u; dropped", agent);
        return;
    }
    if (!SkillInTable(skill, "charge use"))
        return;
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    for (SkillBarSlot& s : bar->slots) {
        if (!s.skill)
            continue;
        if (s.skill == skill && s.copy == copy) {
            s.charge = s.shownCharge = 0;
            continue;
        }
        // The other skills on the bar lose 25 each, and the test keeps the unsigned values from
        // wrapping: 60 becomes 35, 26 becomes 1, 25 and less become 0. Real and shown charge are
        // lowered separately since the shown one may lag: 50 and 25 become 25 and 0.
        s.charge = s.charge < 26 ? 0 : s.charge - 25;
        s.shownCharge = s.shownCharge < 26 ? 0 : s.shownCharge - 25;
    }
    BroadcastAgent(SKILL_EVENT_CHARGES, agent);
}

// ---------------------------------------------------------------------------
// Recharge

void SkillRechargeStart(u32 agent, u32 skill, u32 copy, u32 seconds) {
    if (!SkillInTable(skill, "recharge"))
        return;
    SkillBarSlot* s = FindSlot(agent, skill, copy, nullptr);
    if (!s)
        return;
    // With 0 seconds the slot is ready at once, yet its charge is still cleared and the recharge
    // event still goes out with zeros.
    StartRecharge(agent, s, seconds ? EndTime(ServerTime() + seconds * 1000u) : SKILL_RECHARGE_NONE);
    BroadcastRecharge(agent, skill, copy, float(seconds), float(seconds));
}

void SkillRechargeEnd(u32 agent, u32 skill, u32 copy) {
    if (!SkillInTable(skill, "recharge end"))
        return;
    // No event is sent here; the change shows only when the slot is next read.
    if (SkillBarSlot* s = FindSlot(agent, skill, copy, nullptr))
        s->rechargeEnd = SKILL_RECHARGE_NONE;
}

void SkillRechargeDisable(u32 agent, u32 skill, u32 copy) {
    if (!SkillInTable(skill, "recharge"))
        return;
    SkillBarSlot* s = FindSlot(agent, skill, copy, nullptr);
    if (!s)
        return;
    // The mark has no time limit, so the slot stays blocked until a later change to the slot
    // replaces it. Like a normal start this clears the charge.
    StartRecharge(agent, s, SKILL_RECHARGE_INDEFINITE);
    const float inf = std::numeric_limits<float>::infinity();
    BroadcastRecharge(agent, skill, copy, inf, inf);
}

void SkillRechargeResume(u32 agent, u32 skill, u32 copy, u32 total, u32 remainingBits) {
    if (!SkillInTable(skill, "recharge"))
        return;
    SkillBarSlot* s = FindSlot(agent, skill, copy, nullptr);
    if (!s)
        return;
    // Unlike SkillRechargeStart this leaves the slot's charge alone.
    const float remaining = std::bit_cast<float>(remainingBits);
    if (remaining != 0.0f) {
        // The server's seconds meet a rounding defined on 0..4194303 only.
        float ms = remaining * 1000.0f;
        // NaN is sorted out first because clamp would hand it back unchanged. 2.5 seconds give
        // 2500 ms, a negative value gives an end time of about now, and infinity is held at the
        // rounding limit. The event below still carries the unclamped seconds.
        ms = std::isnan(ms) ? 0.0f : std::clamp(ms, 0.0f, kRoundMax);
        s->rechargeEnd = EndTime(ServerTime() + MathRoundToUInt(ms));
    } else {
        s->rechargeEnd = SKILL_RECHARGE_NONE;
    }
    BroadcastRecharge(agent, skill, copy, remaining, float(total));
}

// ---------------------------------------------------------------------------
// Pending uses

void SkillPendingAdd(u32 agent, u32 skill, u32 copy) {
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    const u32 key = PendingKey(skill, copy);
    u32 at = 0;
    // Uses of the same skill and copy are counted in one entry, and only the first one is
    // announced.
    if (PendingSkillUse* p = FindKey(bar->pending, key, &at)) {
        ++p->count;
        return;
    }
    *InsertAt(bar->pending, at) = {key, 1};
    BroadcastPending(agent, skill, copy, 1);
}

void SkillPendingRemove(u32 agent, u32 skill, u32 copy) {
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    u32 at = 0;
    PendingSkillUse* p = FindKey(bar->pending, PendingKey(skill, copy), &at);
    if (!p) {
        LogPrintfA(2, "Pending skill %u copy %d not found", skill, i32(copy));
        return;
    }
    ASSERT_MSG(p->count > 0, "ChCliSkill: pending use without a count");
    // The entry goes, and the off event is sent, only with the last use: after three adds and two
    // removes the count is 1 and listeners have heard nothing but the first add.
    if (--p->count)
        return;
    bar->pending.Delete(at);
    BroadcastPending(agent, skill, copy, 0);
}

// ---------------------------------------------------------------------------
// Available skills

void SkillUnlockedAssign(u32 bytes, const u32* words) {
    BitArray& bits = Tables().unlocked;
    bits.Free();
    // The length is in bytes here, whereas SkillAvailableAssign receives words and multiplies by
    // 4.
    bits.Load(words, bytes);
}

void SkillAvailableAssign(u32 count, const u32* words) {
    // Bits from the skill table's end on would name skills that do not exist.
    constexpr u32 kLastWord = CONST_SKILL_COUNT / 32;
    for (u32 w = kLastWord; w < count; ++w) {
        // In the word where the table ends only the bits below the end are allowed; if the count
        // leaves remainder 5, the mask is 0x1F. Remainder 0 gives mask 0, which is right because
        // that word then lies wholly beyond the table. Later words must be zero.
        const u32 keep = w == kLastWord ? (1u << CONST_SKILL_COUNT % 32) - 1 : 0;
        if (words[w] & ~keep) {
            LogPrintfA(2, "ChCliSkill: available skills beyond the skill table; dropped");
            return;
        }
    }
    BitArray& bits = Tables().available;
    bits.Free();
    bits.Load(words, count * 4);
    Broadcast(SKILL_EVENT_AVAILABLE_BITS, nullptr);
}

void SkillAvailableAdd(u32 skill, u32 copies) {
    if (!SkillInTable(skill, "available skill"))
        return;
    if (!copies || copies > SKILL_COPIES_MAX) {
        LogPrintfA(2, "ChCliSkill: skill %u made available with %u copies; dropped", skill, copies);
        return;
    }
    SetBit(Tables().available, skill, 1);
    // A count of 1 is stored as well, so a skill with one copy may or may not have an entry;
    // SkillAvailableCopies gives 1 either way. The single event names the highest copy index, 2
    // for three copies.
    StoreCopies(skill, copies);
    BroadcastAvailableAdded(skill, copies - 1);
}

void SkillAvailableSetCount(u32 skill, u32 copies) {
    if (!SkillInTable(skill, "available skill"))
        return;
    if (copies > SKILL_COPIES_MAX) {
        LogPrintfA(2, "ChCliSkill: skill %u given %u copies; dropped", skill, copies);
        return;
    }
    // Count 0 takes the skill away, and count 1 is expressed by the bit alone, so both drop the
    // entry. No event is sent.
    SetBit(Tables().available, skill, copies != 0);
    if (copies < 2)
        DropCopies(skill);
    else
        StoreCopies(skill, copies);
}

void SkillAvailableRemove(u32 skill) {
    if (!SkillInTable(skill, "available skill"))
        return;
    SetBit(Tables().available, skill, 0);
    const u32 stored = DropCopies(skill);
    // Reports each copy with the highest index first: a stored 3 yields 2, 1, 0. Without an entry
    // the skill counts as one copy and only index 0 is reported.
    for (u32 c = stored ? stored : 1; c-- > 0;)
        BroadcastAvailableGone(skill, c);
}

bool SkillAvailableReplace(u32 newSkill, u32 oldSkill, u32 oldCopy) {
    if (!SkillInTable(newSkill, "replacement") || !SkillInTable(oldSkill, "replacement"))
        return false;
    // An unavailable old skill has 0 copies, so the last test refuses it along with copy indices
    // that are too high. Nothing has changed yet at this point.
    if (newSkill == oldSkill || i32(oldCopy) < 0 || FindCopies(newSkill) ||
        oldCopy >= SkillAvailableCopies(oldSkill)) {
        LogPrintfA(2, "ChCliSkill: skill %u copy %u cannot be replaced by skill %u; dropped", oldSkill, oldCopy,
                   newSkill);
        return false;
    }
    SetBit(Tables().available, newSkill, 1);
    BroadcastAvailableAdded(newSkill, 0);
    // Looked up only after the broadcast, since a listener may have changed the table and moved
    // the entry.
    SkillCopyCount* e = FindCopies(oldSkill);
    if (e && e->copies >= 2) {
        --e->copies;
    } else {
        DropCopies(oldSkill);
        SetBit(Tables().available, oldSkill, 0);
    }
    BroadcastAvailableGone(oldSkill, oldCopy);
    // The own bar is fetched after the events for the same reason. Having no bar is no failure:
    // the available set has changed, so the result is true.
    const u32 agent = ChCliGetPlayerAgentId();
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return true;
    for (SkillBarSlot& s : bar->slots) {
        if (s.skill != oldSkill)
            continue;
        if (s.copy == oldCopy) {
            ClearSlot(&s);
            s.skill = newSkill;
        } else if (s.copy > oldCopy) {
            // Closes the gap in the numbering: if copy 1 of 0, 1, 2 is replaced, the slot with
            // copy 2 becomes copy 1 and copy 0 stays. Without this a slot could name a copy index
            // the count no longer covers.
            --s.copy;
        }
    }
    SkillEffectsPreload(newSkill);
    BroadcastAgent(SKILL_EVENT_BAR, agent);
    return true;
}

// ---------------------------------------------------------------------------
// Requests

void SkillBarRequestSetSlot(u32 agent, u32 slot, u32 skill, u32 copy) {
    CheckSlot(slot);
    SkillBar* bar = FindBar(agent);
    if (!bar || !MayChangeBar("skill-bar slot request"))
        return;
    // Sent first, then applied locally without waiting for an answer. The slot's flag is dropped
    // without a flag event, so listeners learn of it through the bar event.
    CharSendSkillBarPlace(agent, slot, skill, copy);
    SkillBarSlot& s = bar->slots[slot];
    ClearSlot(&s);
    s.skill = skill;
    s.copy = copy;
    bar->slotFlags &= ~(1u << slot);
    BroadcastAgent(SKILL_EVENT_BAR, agent);
}

void SkillBarRequestSet(u32 agent, u32 count, const u32* skills) {
    SkillBar* bar = FindBar(agent);
    if (!bar || !MayChangeBar("skill-bar request"))
        return;
    const u32 n = std::min(count, SKILL_BAR_SLOTS);
    CharSendSkillBarAssign(agent, n, skills);
    for (u32 i = 0; i < SKILL_BAR_SLOTS; ++i) {
        SkillBarSlot& s = bar->slots[i];
        ClearSlot(&s);
        if (i >= n)
            continue;
        s.skill = skills[i];
        // The request carries only skill ids, so copies are numbered by order of appearance:
        // skills 5, 7, 5, 5 get copies 0, 0, 1, 2.
        s.copy = u32(std::count(skills, skills + i, skills[i]));
    }
    bar->slotFlags = 0;
    BroadcastAgent(SKILL_EVENT_BAR, agent);
}

void SkillBarRequestMove(u32 agent, u32 slotA, u32 slotB) {
    CheckSlot(slotA);
    CheckSlot(slotB);
    SkillBar* bar = FindBar(agent);
    if (!bar)
        return;
    // Moving needs only a connection; the permission test of MayChangeBar is not applied here.
    if (!GcGameConn()) {
        LogPrintfA(2, "ChCliSkill: skill-bar move without a game connection; nothing changes");
        return;
    }
    SkillBarSlot& a = bar->slots[slotA];
    SkillBarSlot& b = bar->slots[slotB];
    // The messages name the skills as they stood before the change, so they go out ahead of the
    // swap. Two empty slots send nothing.
    if (a.skill && b.skill)
        CharSendSkillBarSwap(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharSendSkillBarMove(agent, a.skill, a.copy, slotB);
    else if (b.skill)
        CharSendSkillBarMove(agent, b.skill, b.copy, slotA);
    std::swap(a, b);
    const u32 bitA = bar->slotFlags >> slotA & 1, bitB = bar->slotFlags >> slotB & 1;
    // The flags travel with their skills: with flags 001 and slots 0 and 2, both bits are cleared
    // and bit 0 is set again as bit 2, which gives 100.
    bar->slotFlags = (bar->slotFlags & ~(1u << slotA | 1u << slotB)) | bitA << slotB | bitB << slotA;
    BroadcastAgent(SKILL_EVENT_BAR, agent);
}

void SkillBarRequestHeroUse(u32 agent, u32 slot, u32 target) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    // Nothing changes locally. The request is dropped without a log entry if the bar, instance
    // type 1 or the connection is missing.
    if (bar && InstanceType() == 1 && GcGameConn())
        CharSendHeroSkillUse(agent, bar->slots[slot].skill, bar->slots[slot].copy, target);
}

void SkillBarRequestHeroCancel(u32 agent, u32 slot) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    if (bar && InstanceType() == 1 && GcGameConn())
        CharSendHeroSkillCancel(agent, bar->slots[slot].skill, bar->slots[slot].copy);
}

// ---------------------------------------------------------------------------
// Queries

const SkillBar* SkillBarFind(u32 agent) {
    return FindBar(agent);
}

// Both outputs are written in every case, as 0 without a bar; the result tells a missing bar from
// an empty slot.
u32 SkillBarGetSlotSkill(u32 agent, u32 slot, u32* skill, u32* copy) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    *skill = bar ? bar->slots[slot].skill : 0;
    *copy = bar ? bar->slots[slot].copy : 0;
    return bar != nullptr;
}

u32 SkillBarGetShownCharge(u32 agent, u32 slot) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    return bar ? bar->slots[slot].shownCharge : 0;
}

u32 SkillBarGetRechargeRemaining(u32 agent, u32 slot) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    if (!bar)
        return 0;
    const u32 end = bar->slots[slot].rechargeEnd;
    if (end == SKILL_RECHARGE_NONE)
        return 0;
    if (end == SKILL_RECHARGE_INDEFINITE)
        return SKILL_REMAINING_INDEFINITE;
    // Past the end the server has not yet said so: still recharging.
    const i32 left = i32(end - ServerTime());
    // The signed difference stays right when the millisecond clock wraps: end 100 and now
    // 0xFFFFFF9C leave 200. A passed end reports 1, because 0 is kept for a slot that is ready.
    return left > 0 ? u32(left) : 1;
}

u32 SkillBarIsSlotFlagSet(u32 agent, u32 slot) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    return bar ? bar->slotFlags >> slot & 1 : 0;
}

u32 SkillBarIsSlotPending(u32 agent, u32 slot) {
    CheckSlot(slot);
    SkillBar* bar = FindBar(agent);
    // Matches by skill and copy, not by slot, so a pending use follows its skill when the bar is
    // rearranged.
    return bar && FindKey(bar->pending, PendingKey(bar->slots[slot].skill, bar->slots[slot].copy)) ? 1 : 0;
}

u32 SkillBarIsActiveSlot(u32 agent, u32 slot) {
    CheckSlot(slot);
    const SkillBar* bar = FindBar(agent);
    return bar && bar->activeSlot == slot ? 1 : 0;
}

const SkillBarSlot* SkillBarFindSlot(u32 agent, u32 skill, u32 copy, u32* index) {
    return FindSlot(agent, skill, copy, index);
}

u32 SkillAvailableCopies(u32 skill) {
    ChCliSkillTables& t = Tables();
    // The bit decides first: a clear bit means 0 copies whatever the count table holds.
    if (!t.available.Test(skill))
        return 0;
    const SkillCopyCount* e = FindCopies(skill);
    return e ? e->copies : 1;
}

u32 SkillAvailableNext(u32* cursor, u32* skill, u32* copies) {
    const BitArray& bits = Tables().available;
    const u32 from = *cursor;
    // The mask hides bits below the cursor in its first word; a cursor of 4 gives 0xFFFFFFF0.
    // Start at 0 and call until the result is 0: with skills 3 and 40 the cursor goes to 4 and
    // then 41. The word test keeps a cursor past the end from reading outside the set.
    const i32 found = from / 32 < bits.WordCount() ? bits.FindSet(from / 32, ~0u << (from % 32)) : -1;
    if (found < 0) {
        *skill = *copies = 0;
        return 0;
    }
    *skill = u32(found);
    *copies = SkillAvailableCopies(*skill);
    *cursor = *skill + 1;
    return 1;
}

void SkillEffectsPreload(u32 skill) {
    if (skill >= CONST_SKILL_COUNT)
        return;
    for (u32 effect : ConstSkillGet(skill)->effects) {
        // Effect ids from the table's end on mean no effect, and an effect may lack a file; both
        // are skipped before anything is looked up or loaded.
        if (effect >= kEffectNone)
            continue;
        const u32 file = ConstEffectGet(effect)->file;
        if (!file)
            continue;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        ChCliSeam().preloadModel(name);
    }
}

// ---------------------------------------------------------------------------
// Handlers

namespace {

// The own requests were counted when they were sent.
void OnPendingAdd(u32 agent, u32 skill, u32 copy) {
    if (agent != ChCliGetPlayerAgentId())
        SkillPendingAdd(agent, skill, copy);
}

void OnAvailableReplace(u32 newSkill, u32 oldSkill, u32 oldCopy) {
    // This event carries the skill id itself in place of a pointer, so it bypasses the Broadcast
    // helper. It comes last, after the set and the bar have changed.
    if (SkillAvailableReplace(newSkill, oldSkill, oldCopy))
        ChCliSeam().broadcast(SKILL_EVENT_REPLACED, newSkill);
}

}  // namespace

// Fills only the skill entries and leaves the rest of the table alone. SkillChargeRefresh is not
// among them, since it runs only as the deferred half of a gain.
void ChCliSkillApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->skillBarSetSlotFlag = SkillBarSetSlotFlag;
    ops->skillBarSetSlotFlags = SkillBarSetSlotFlags;
    ops->skillActivationBegin = SkillActivationBegin;
    ops->skillActivationEnd = SkillActivationEnd;
    ops->skillChargeGain = SkillChargeGain;
    ops->skillChargeClear = SkillChargeClear;
    ops->skillChargeSet = SkillChargeSet;
    ops->skillChargeUse = SkillChargeUse;
    ops->skillUnlockedAssign = SkillUnlockedAssign;
    ops->skillAvailableReplace = OnAvailableReplace;
    ops->skillBarSetSlot = SkillBarSetSlot;
    ops->skillBarSet = SkillBarSet;
    ops->skillAvailableAssign = SkillAvailableAssign;
    ops->skillAvailableAdd = SkillAvailableAdd;
    ops->skillAvailableSetCount = SkillAvailableSetCount;
    ops->skillAvailableRemove = SkillAvailableRemove;
    ops->skillPendingRemove = SkillPendingRemove;
    ops->skillPendingAdd = OnPendingAdd;
    ops->skillRechargeStart = SkillRechargeStart;
    ops->skillRechargeEnd = SkillRechargeEnd;
    ops->skillRechargeDisable = SkillRechargeDisable;
    ops->skillRechargeResume = SkillRechargeResume;
}
