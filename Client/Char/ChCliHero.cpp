/*
 * Keeps the hero pool, the active heroes and the pets of the calling thread's context, and
 * broadcasts changes to them. A hero must be in the pool before HeroActivate can tie it to an
 * agent; the tie is stored on both sides, as HeroAgent::hero and HeroData::agent, and RemoveActive
 * undoes both. The pool is sorted by hero id, the active heroes by agent and the pets by owner,
 * and the binary searches rely on that order. Event payloads point at table entries or locals, or
 * carry a bare owner id, so a receiver must copy what it wants to keep.
 */
#include "Client/Char/ChCliHero.h"

#include <limits>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kAgentChunk = 7;
constexpr u32 kPoolChunk = 2;
constexpr u32 kPetChunk = 9;
constexpr u32 kCostumeSlot = 7;
constexpr u32 kHeadgearSlot = 8;
constexpr u32 kFlagCostume = 0x10;
constexpr u32 kFlagHeadgear = 0x40;

HeroTables& Heroes() {
    return ChCliContextGet()->heroes;
}

PetTable& Pets() {
    return ChCliContextGet()->pets;
}

// The key is named by a member pointer, so one search serves all three tables. The result is the
// first index whose key is not below the wanted one, or the count when every key is below it.
template <class T>
u32 LowerBoundBy(const TArray<T>& t, u32 key, u32 T::*field) {
    u32 lo = 0, hi = t.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t[mid].*field < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class T>
T* FindBy(TArray<T>& t, u32 key, u32 T::*field, u32* at) {
    *at = LowerBoundBy(t, key, field);
    return *at < t.Count() && t[*at].*field == key ? &t[*at] : nullptr;
}

template <class T>
T* InsertAt(TArray<T>& t, u32 at, const T& entry) {
    // Add makes room at the end, then the tail moves up by one: inserting at 1 among 3 entries
    // gives a count of 4 and moves 4 - 1 - 1 = 2 entries. The new entry must not lie in this
    // table, since the storage can move before it is read.
    t.Add();
    t.Move(at + 1, at, t.Count() - 1 - at);
    t[at] = entry;
    return &t[at];
}

HeroData* FindData(u32 hero) {
    u32 at = 0;
    return FindBy(Heroes().pool, hero, &HeroData::hero, &at);
}

HeroAgent* FindAgent(u32 agent) {
    u32 at = 0;
    return FindBy(Heroes().agents, agent, &HeroAgent::agent, &at);
}

PetEntry* FindPet(u32 owner, u32* at) {
    return FindBy(Pets(), owner, &PetEntry::owner, at);
}

void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// Hero ids index the compiled hero table.
bool HeroIdOk(u32 hero, const char* what) {
    // The comparison is unsigned, so 0xFFFFFFFF, logged as -1, is refused too.
    if (hero < CH_HERO_COUNT)
        return true;
    LogPrintfA(2, "%s (hero %d): Hero beyond the hero table", what, i32(hero));
    return false;
}

// A copy of at most CH_HERO_NAME_CHARS - 1 characters, terminated.
void CopyName(char16_t (&out)[CH_HERO_NAME_CHARS], const char16_t* name) {
    u32 n = 0;
    for (; name && n + 1 < CH_HERO_NAME_CHARS && name[n]; ++n)
        out[n] = name[n];
    // Filling the whole rest with zeros terminates the text and wipes the tail of a longer earlier
    // name. A null name clears the array.
    for (; n < CH_HERO_NAME_CHARS; ++n)
        out[n] = 0;
}

char16_t* DupName(const char16_t* name) {
    // The fallback literal keeps a null pointer from reaching StrDupW.
    return StrDupW(name ? name : u"");
}

// Pool entries and their flags, by hero id; the broadcast names the entry.
void WithPoolEntry(u32 hero, const char* what, const char* logName, void (*change)(HeroData*, u32), u32 value,
                   u32 event) {
    // The change is a plain function pointer, so the lambdas passed in cannot capture; a new value
    // travels through the value argument, which the flag setters ignore. The event goes out even
    // when the entry already had that value.
    if (!HeroIdOk(hero, what))
        return;
    HeroData* d = FindData(hero);
    if (!d) {
        LogPrintfA(2, "%s (hero %d): Hero not in hero pool", logName, i32(hero));
        return;
    }
    change(d, value);
    Broadcast(event, d);
}

void RemoveActive(u32 at) {
    HeroTables& t = Heroes();
    // Copied because the event is sent after the deletion, when a pointer into the table would
    // name another entry or none.
    const HeroAgent copy = t.agents[at];
    HeroData* d = FindData(copy.hero);
    // HeroActivate writes both sides of the tie and single heroes never leave the pool here, so a
    // mismatch is an internal fault rather than bad server data.
    ASSERT_MSG(d && d->agent == copy.agent, "ChCliHero: an active hero without its pool entry");
    // Agent 0 marks the hero as free, which lets HeroActivate accept it again.
    d->agent = 0;
    t.agents.Delete(at);
    Broadcast(HERO_EVENT_DEACTIVATED, &copy);
}

// Only the name's pointer is copied, so the result is good until the pet is renamed or removed.
PetInfo Info(const PetEntry& e) {
    return {e.owner, e.pet, e.name, e.value1, e.value2, e.aiMode, e.target};
}

}  // namespace

// Serves both as first set-up and as clearing. Both tables are emptied together, so no half of a
// hero's tie is left behind, and no deactivation events are sent.
void HeroInit(HeroTables* t) {
    t->agents.Free();
    t->agents.SetChunk(kAgentChunk);
    t->pool.Free();
    t->pool.SetChunk(kPoolChunk);
}

void HeroFree(HeroTables* t) {
    HeroInit(t);
}

void HeroDataAdd(u32 hero, u32 level, u32 primary, u32 secondary, u32 value1, u32 value2, u32 flag,
                 u32 disabled, u32 appearanceMode, const u32* appearance, const u32* colours,
                 const char16_t* name) {
    if (!HeroIdOk(hero, "HeroDataAdd"))
        return;
    TArray<HeroData>& pool = Heroes().pool;
    u32 at = 0;
    // The search result serves twice: a hit refuses the duplicate, a miss leaves in at the place
    // for the insertion at the end.
    if (FindBy(pool, hero, &HeroData::hero, &at)) {
        LogPrintfA(2, "HeroDataAdd (hero %d, level %d): Hero already added", i32(hero), i32(level));
        return;
    }
    // Zeroing leaves agent at 0, so a new hero starts out inactive.
    HeroData d = {};
    d.hero = hero;
    d.level = level;
    d.primary = primary;
    d.secondary = secondary;
    d.value1 = value1;
    d.value2 = value2;
    d.flag = flag;
    // Any nonzero value from the message becomes the one flag bit.
    d.flags = disabled ? CH_HERO_DISABLED : 0;
    d.appearanceMode = appearanceMode;
    for (u32 i = 0; i < 5; ++i) {
        d.appearance[i] = appearance ? appearance[i] : 0;
        d.colours[i] = colours ? colours[i] : 0;
    }
    // With mode 0 the given name is ignored and the entry's stays all zeros.
    if (appearanceMode)
        CopyName(d.name, name);
    Broadcast(HERO_EVENT_ADDED, InsertAt(pool, at, d));
}

void HeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode) {
    if (!HeroIdOk(hero, "HeroActivate"))
        return;
    HeroTables& t = Heroes();
    u32 at = 0;
    // The index found here is still right for the insertion at the end, because nothing in between
    // changes the agents table.
    if (FindBy(t.agents, agent, &HeroAgent::agent, &at)) {
        LogPrintfA(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
                   i32(hero), i32(agent), i32(inventory), i32(aiMode));
        return;
    }
    HeroData* d = FindData(hero);
    if (!d) {
        LogPrintfA(2, "HeroActivate (hero %d, agent %d): Hero not in hero pool", i32(hero), i32(agent));
        return;
    }
    // Agent 0 is the pool's mark for none.
    if (!agent) {
        LogPrintfA(2, "HeroActivate (hero %d, agent 0): No agent", i32(hero));
        return;
    }
    // One pool entry names one agent; a second one would orphan the first.
    if (d->agent) {
        LogPrintfA(2, "HeroActivate (hero %d, agent %d): Hero active as agent %d already", i32(hero), i32(agent),
                   i32(d->agent));
        return;
    }
    // Every refusal comes before this first write, so a failed activation leaves pool and agents
    // as they were.
    d->agent = agent;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The command point stays infinite until CommandMoveToPoint stores a real one.
    const HeroAgent h = {hero, agent, inventory, aiMode, {inf, inf, 0, nullptr}, 0};
    Broadcast(HERO_EVENT_ACTIVATED, InsertAt(t.agents, at, h));
}

void HeroDeactivate(u32 agent) {
    u32 at = 0;
    if (!FindBy(Heroes().agents, agent, &HeroAgent::agent, &at)) {
        LogPrintfA(2, "HeroDeactivate (agent %d): Hero not activated", i32(agent));
        return;
    }
    RemoveActive(at);
}

// Runs for whatever agent loses its records, hero or not, so a miss is normal and stays silent,
// where HeroDeactivate logs it.
void HeroRemoveAgent(u32 agent) {
    u32 at = 0;
    if (FindBy(Heroes().agents, agent, &HeroAgent::agent, &at))
        RemoveActive(at);
}

void HeroDisable(u32 hero) {
    WithPoolEntry(hero, "HeroDisable", "HeroDisable", [](HeroData* d, u32) { d->flags |= CH_HERO_DISABLED; }, 0,
                  HERO_EVENT_DISABLED);
}

void HeroEnable(u32 hero) {
    WithPoolEntry(hero, "HeroEnable", "HeroEnable", [](HeroData* d, u32) { d->flags &= ~CH_HERO_DISABLED; }, 0,
                  HERO_EVENT_ENABLED);
}

void HeroSetValue2(u32 hero, u32 value) {
    WithPoolEntry(hero, "HeroSetValue2", "HeroEnable", [](HeroData* d, u32 v) { d->value2 = v; }, value,
                  HERO_EVENT_VALUE2);
}

void CommandMoveToPoint(u32 agent, const AgentPos* point) {
    ASSERT(point);
    HeroAgent* h = FindAgent(agent);
    if (!h) {
        LogPrintfA(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", i32(agent),
                   double(point->x), double(point->y));
        return;
    }
    // The coordinates are copied and the last member is set to null, so nothing of the caller's
    // point is kept by address.
    h->commandPoint = {point->x, point->y, point->plane, nullptr};
    const HeroMoveEvent e = {agent, point->x, point->y, point->plane, 0};
    Broadcast(HERO_EVENT_MOVE_TO, &e);
}

void HeroSetAiMode(u32 agent, u32 aiMode) {
    if (HeroAgent* h = FindAgent(agent)) {
        h->aiMode = aiMode;
        Broadcast(HERO_EVENT_AI_MODE, h);
    }
}

void HeroSetTarget(u32 agent, u32 target) {
    if (HeroAgent* h = FindAgent(agent)) {
        h->target = target;
        Broadcast(HERO_EVENT_TARGET, h);
    }
}

// The level lives in the pool entry, so the path goes from agent to hero id to pool. No event is
// sent.
void HeroSetLevel(u32 agent, u32 level) {
    const HeroAgent* h = FindAgent(agent);
    if (!h)
        return;
    HeroData* d = FindData(h->hero);
    ASSERT_MSG(d, "ChCliHero: an active hero without its pool entry");
    d->level = level;
}

// Dresses the pool entry from the client's own equipment in layers: plain items first, then the
// costume, then the headgear, each overwriting the one before. Source 0 clears the words and
// colours but leaves the name. No event is sent, so a caller that needs one must see to it.
void HeroSetAppearance(u32 hero, u32 source) {
    HeroData* d = FindData(hero);
    if (!d) {
        LogPrintfA(2, "HeroEnable (hero %d): Hero not in hero pool", i32(hero));
        return;
    }
    d->appearanceMode = source;
    if (!source) {
        for (u32 i = 0; i < 5; ++i)
            d->appearance[i] = d->colours[i] = 0;
        return;
    }
    const ChCliSeamOps& seam = ChCliSeam();
    for (u32 i = 0; i < 5; ++i) {
        u32 word = 0, dye = 0, colour = 0;
        // Words 0 to 4 come from equipment slots 2 to 6.
        if (seam.equippedItem(2 + i, &word, &dye, &colour)) {
            // The item word sits in the low 16 bits and the dye in the next 8: word 0x0123 with
            // dye 5 gives 0x00050123. The item word is not masked, so it has to fit in 16 bits.
            d->appearance[i] = word | (dye & 0xFF) << 16;
            d->colours[i] = colour & 0xFFFF;
        } else {
            d->appearance[i] = d->colours[i] = 0;
        }
    }
    const ChCliContext* c = ChCliContextGet();
    // Columns of the costume tables are professions 1-11 (11: none known).
    const u32 primary = ProfessionGetPrimary(ChCliGetPlayerAgentId());
    // Guards the primary - 1 used as a column below, which would wrap for 0. Without a usable
    // profession the plain equipment stands.
    const bool column = primary >= 1 && primary <= CONST_COSTUME_COLUMNS;
    u32 word = 0, dye = 0, colour = 0;
    if (column && (c->characterFlags & kFlagCostume) && seam.equippedItem(kCostumeSlot, &word, &dye, &colour)) {
        if (const u32 row = ConstCostumeFindRow(word, 0)) {
            // Word 0 takes piece 3, word 1 piece 1, word 3 piece 0 and word 4 piece 2. The entry
            // for word 2 is a filler that the loop skips. All four pieces share the costume's
            // single dye and colour.
            static constexpr u32 kPieceOf[5] = {3, 1, 0, 0, 2};  // appearance word -> piece; word 2 is headgear
            for (u32 i : {0u, 1u, 3u, 4u}) {
                d->appearance[i] = ConstCostumeGridGet(row, primary - 1, kPieceOf[i]) | (dye & 0xFF) << 16;
                d->colours[i] = colour & 0xFFFF;
            }
        }
    }
    // The headgear has its own flag and slot, so it can replace word 2 whether or not a costume
    // was applied.
    if (column && (c->characterFlags & kFlagHeadgear) && seam.equippedItem(kHeadgearSlot, &word, &dye, &colour)) {
        if (const u32 row = ConstCostumeFind(word, 0)) {
            d->appearance[2] = ConstCostumeGrid2Get(row, primary - 1) | (dye & 0xFF) << 16;
            d->colours[2] = colour & 0xFFFF;
        }
    }
    CopyName(d->name, ChCliGetPlayerNameString(c->controlledPlayer));
}

const HeroData* HeroFindData(u32 hero) {
    return FindData(hero);
}

const HeroAgent* HeroFindAgent(u32 agent) {
    return FindAgent(agent);
}

u32 HeroIsDisabled(u32 hero) {
    const HeroData* d = FindData(hero);
    // Gives the masked flag bit, not necessarily 1. A hero missing from the pool counts as not
    // disabled.
    return d ? d->flags & CH_HERO_DISABLED : 0;
}

// The cursor is a plain index that starts at 0. Adding or removing heroes during a walk shifts the
// entries, so one could be skipped or met twice.
const HeroAgent* HeroAgentNext(u32* cursor) {
    ASSERT(cursor);
    const TArray<HeroAgent>& t = Heroes().agents;
    return *cursor < t.Count() ? &t[(*cursor)++] : nullptr;
}

const HeroData* HeroDataNext(u32* cursor) {
    ASSERT(cursor);
    const TArray<HeroData>& t = Heroes().pool;
    return *cursor < t.Count() ? &t[(*cursor)++] : nullptr;
}

void PetAdd(u32 owner, u32 pet, const char16_t* name, u32 value1, u32 value2, u32 aiMode) {
    PetTable& t = Pets();
    u32 at = 0;
    if (FindPet(owner, &at)) {
        LogPrintfA(2, "PetAdd (agent %d, aiMode %d): Pet already added", i32(owner), i32(aiMode));
        return;
    }
    // Entries own their names, so they move bitwise and the freed place is
    // built afresh.
    t.Add();
    // Fetched after the Add, which can move the storage.
    PetEntry* base = t.Ptr();
    // With 3 pets and a place at 1, the count is now 4 and two entries move up. The ranges
    // overlap, so a move is needed rather than a plain copy.
    MemMove(base + at + 1, base + at, (t.Count() - 1 - at) * sizeof(PetEntry));
    // The old bits at this place still name the text owned by the entry moved up. Constructing
    // over them, with no destructor or assignment, keeps that text from being released.
    PetEntry* e = new (base + at) PetEntry();
    e->owner = owner;
    e->pet = pet;
    e->name = DupName(name);
    e->value1 = value1;
    e->value2 = value2;
    e->aiMode = aiMode;
    const u32 payload[2] = {owner, aiMode};
    Broadcast(PET_EVENT_ADDED, payload);
}

void PetRemove(u32 owner) {
    u32 at = 0;
    if (!FindPet(owner, &at)) {
        LogPrintfA(2, "PetRemove (agent %d): Pet not added", i32(owner));
        return;
    }
    Pets().Delete(at);
    // The owner id itself is the payload, not a pointer to it.
    ChCliSeam().broadcast(PET_EVENT_REMOVED, owner);
}

void PetRemoveAgent(u32 owner) {
    u32 at = 0;
    // Looks first so that an agent without a pet does not cause PetRemove's log line.
    if (FindPet(owner, &at))
        PetRemove(owner);
}

void PetRename(u32 owner, const char16_t* name) {
    u32 at = 0;
    PetEntry* e = FindPet(owner, &at);
    if (!e) {
        LogPrintfA(2, "PetRename (agent %d): Pet data not reported", i32(owner));
        return;
    }
    // Duplicated before the old text is freed, so the caller may pass a name obtained from PetFind
    // for this same pet.
    char16_t* copy = DupName(name);
    MemFree(e->name);
    e->name = copy;
    ChCliSeam().broadcast(PET_EVENT_RENAMED, owner);
}

void PetSetAiMode(u32 owner, u32 aiMode) {
    u32 at = 0;
    if (PetEntry* e = FindPet(owner, &at)) {
        e->aiMode = aiMode;
        // Hero events point at the table entry; this one carries the owner and new mode in a local
        // array that ends with the call.
        const u32 payload[2] = {owner, aiMode};
        Broadcast(PET_EVENT_AI_MODE, payload);
    }
}

void PetSetTarget(u32 owner, u32 target) {
    u32 at = 0;
    if (PetEntry* e = FindPet(owner, &at)) {
        e->target = target;
        const u32 payload[2] = {owner, target};
        Broadcast(PET_EVENT_TARGET, payload);
    }
}

void PetFree() {
    PetTable& t = Pets();
    t.Free();
    // The context's constructor sets the same chunk as a literal 9, so the two must change
    // together.
    t.SetChunk(kPetChunk);
}

u32 PetFind(u32 owner, PetInfo* out) {
    ASSERT(out);
    u32 at = 0;
    const PetEntry* e = FindPet(owner, &at);
    // On a miss the caller's PetInfo is left untouched, so only the return value tells whether it
    // was filled.
    if (!e)
        return 0;
    *out = Info(*e);
    return 1;
}

u32 PetNext(u32* cursor, PetInfo* out) {
    ASSERT(cursor && out);
    const PetTable& t = Pets();
    if (*cursor >= t.Count())
        return 0;
    *out = Info(t[(*cursor)++]);
    return 1;
}

// The agent may be an active hero, a pet's owner, both or neither. Each setter ignores an agent it
// does not know, so both are simply tried.
void HeroPetSetAiMode(u32 agent, u32 aiMode) {
    HeroSetAiMode(agent, aiMode);
    PetSetAiMode(agent, aiMode);
}

void HeroPetSetTarget(u32 agent, u32 target) {
    HeroSetTarget(agent, target);
    PetSetTarget(agent, target);
}

// HeroSetLevel and HeroSetAppearance get no entry here, and the two RemoveAgent functions are
// reached through ChCliRemoveAgentRecords.
void ChCliHeroApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->heroPetSetAiMode = HeroPetSetAiMode;
    ops->heroPetSetTarget = HeroPetSetTarget;
    ops->commandMoveToPoint = CommandMoveToPoint;
    ops->heroActivate = HeroActivate;
    ops->heroDataAdd = HeroDataAdd;
    ops->heroDeactivate = HeroDeactivate;
    ops->heroDisable = HeroDisable;
    ops->heroEnable = HeroEnable;
    ops->heroSetValue2 = HeroSetValue2;
    ops->petAdd = PetAdd;
    ops->petRemove = PetRemove;
    ops->petRename = PetRename;
}
