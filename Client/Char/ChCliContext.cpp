/*
 * Creates, resets and destroys the character client's record for a thread, and hands out entries
 * of its indexed and sorted tables. The slot callbacks build and delete the record; the table
 * functions reach it through ChCliContextGet, which is fatal on a thread without one. Growing an
 * indexed table can move its entries, so a pointer to one is good only until that table next
 * grows. A reset empties the record in place: the context pointer stays valid, pointers into its
 * tables do not.
 */
#include "Client/Char/ChCliContext.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Agent/AgWorld.h"

namespace {

// The name field points at the same text as ownedName, so one free covers both. Clearing the
// pointer makes a second call harmless, as when a reset is followed by destruction.
void FreeSummary(ChCliContext* c) {
    if (!c->summary)
        return;
    MemFree(c->summary->ownedName);
    MemFree(c->summary);
    c->summary = nullptr;
}

// Grows an indexed table to index + 1 entries, the new ones in their
// zero state. Null past the limit.
template <class T>
T* GrowIndexed(TArray<T>* table, u32 index, u32 limit, const char* what) {
    // With limit 0x10000, index 0xFFFF grows the table to 0x10000 entries and index 0x10000 is
    // refused. Testing first also keeps index + 1 below from wrapping to 0.
    if (index >= limit) {
        LogPrintfA(2, "ChCli: %s %u beyond the table limit %u refused", what, index, limit);
        return nullptr;
    }
    if (index >= table->Count())
        table->SetCount(index + 1);
    return table->Elem(index);
}

}  // namespace

// The old text is freed before the copy is made, so s must not point into this string.
void ChCliString::Set(const char16_t* s) {
    Free();
    if (s)
        text = StrDupW(s);
}

void ChCliString::SetCut(const char16_t* s, u32 maxChars) {
    Free();
    u32 n = 0;
    // The n + 1 leaves room for the terminator: "abcde" with maxChars 4 stops at n = 3 and takes
    // an 8-byte block. With maxChars 0 or 1 nothing is copied and the string stays null.
    while (s && n + 1 < maxChars && s[n])
        ++n;
    if (!n)
        return;
    text = static_cast<char16_t*>(MEMALLOC((n + 1) * sizeof(char16_t), 0));
    MemCopy(text, s, n * sizeof(char16_t));
    text[n] = 0;
}

void ChCliString::Free() {
    MemFree(text);
    text = nullptr;
}

bool ChCliString::IsEmpty() const {
    return !text || MemSize(text) < 2 || text[0] == 0;
}

ChCliContext::ChCliContext() {
    textBuffer.SetChunk(128);
    choiceTextBuffer.SetChunk(128);
    valueListA.SetChunk(64);
    valueListB.SetChunk(64);
    scoreData.SetChunk(64);
    agentStates.SetChunk(4);
    npcAgents.SetChunk(21);
    namedValues.SetChunk(32);
    requestedFiles.SetChunk(64);
    labelledEntries.SetChunk(21);
    listedAgents.SetChunk(64);
    keyValues.SetChunk(32);
    professions.SetChunk(12);
    agentEntries.SetChunk(4);
    npcs.SetChunk(5);
    players.SetChunk(3);
    titledValues.SetChunk(21);
    BuffStateInit(&buffs);
    // The free call doubles as the initialiser here; the reset uses it the same way, with no init
    // after it.
    AttribFree(&attribs);
    HeroInit(&heroes);
    pets.SetChunk(9);
    score.series.SetChunk(16);
    reportedPosition = AgentPosNone();
    lastReportedPosition = AgentPosNone();
}

ChCliContext::~ChCliContext() {
    // The summary is a raw pointer, so no member destructor would release it.
    FreeSummary(this);
    for (void* sound : agentSounds)
        ChCliView().stopSound(sound, 0);
    // Agents still alive belong to the agent world; they only leave the list.
    for (ChCliAgentLink* l : characterAgents)
        characterAgents.Unlink(l);
}

// Records come from the project allocator, so its test hooks see them.
void* ChCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}
void ChCliContext::operator delete(void* p) {
    MemFree(p);
}

ChCliContext* ChCliGetContext() {
    return static_cast<ChCliContext*>(PropGetSlot(CHAR_PROP_SLOT));
}

ChCliContext* ChCliContextGet() {
    ChCliContext* c = ChCliGetContext();
    ASSERT_MSG(c, "ChCli: no character-client context on this thread");
    return c;
}

void* ChCliContextCreate() {
    ChCliContext* c = new ChCliContext;
    // The context being built is the current one here; a thread without an
    // agent world has no agents to make.
    if (PropGetSlot(AG_PROP_SLOT))
        AgRegisterKind(AG_KIND_CHARACTER, ChCliAgentFactory);
    return c;
}

void ChCliContextDestroy(void* context) {
    delete static_cast<ChCliContext*>(context);
}

// The list is kept by hand: a new per-map field must be cleared here as well. Nothing in this body
// names completedQuests, the explored bitmap, mapFlags, titledValues, bits251 or the list of
// character agents.
void ChCliContextReset() {
    ChCliContext* c = ChCliContextGet();
    FreeSummary(c);
    c->textBuffer.Truncate(0);
    c->choiceTextBuffer.Truncate(0);
    c->valueListA.Truncate(0);
    c->valueListB.Truncate(0);
    c->mapData.Free();
    c->mapDataWidth = c->mapDataHeight = c->mapDataReceived = 0;
    c->scoreData.Truncate(0);
    c->agentStates.Truncate(0);
    c->npcAgents.Truncate(0);
    c->requestedFiles.Truncate(0);
    c->namedValues.Truncate(0);
    c->labelledEntries.Truncate(0);
    c->listedAgents.Truncate(0);
    c->keyValues.Truncate(0);
    c->agentEntries.Truncate(0);
    c->npcs.Truncate(0);
    c->players.Truncate(0);
    c->professions.Truncate(0);
    AttribFree(&c->attribs);
    // The effect table is initialised again after its free, as at construction; HeroFree ends in
    // HeroInit by itself, so the heroes take one call.
    BuffStateFree(&c->buffs);
    BuffStateInit(&c->buffs);
    HeroFree(&c->heroes);
    MoraleClear();
    ObserverReset();
    // Takes no table because it looks up the calling thread's context itself, which is the one
    // being reset here.
    PetFree();
    c->skills.Reset();
    c->reportedPosition = AgentPosNone();
    c->lastReportedPosition = AgentPosNone();
    c->activeQuest = 0;
    c->presentationFlags = 0;
    c->pending[0] = c->pending[1] = c->pending[3] = c->pending[4] = 0;  // p2 stays
    c->pendingEventValue = 0;
    c->progressNoticePending = 0;
    c->controlledPlayer = 0;
    // Only the borrowed pointer is dropped; the agent is not deleted.
    c->controlled = nullptr;
    c->value112 = c->value124 = c->value125 = 0;
    c->agentEventIndex = 0;
    c->ownAllegiance = 0;
    for (ChCliProgressCounter& p : c->progress)
        p = {};
    c->counters235[0] = c->counters235[1] = c->counters235[2] = 0;  // counter 238 stays
    c->characterFlags = 0;
    c->pair253[0] = c->pair253[1] = 0;
    c->ownName.Free();
    c->questLog.Reset();
    c->slots.Truncate(0);
    c->notices.Truncate(0);
    ChCliStopAgentSounds();
}

// Entries in agentStates and agentEntries stay, since those tables are indexed by agent id and
// removing one would shift the ids behind it.
void ChCliRemoveAgentRecords(AgentId agent) {
    AttribRemoveAgent(agent);
    BuffRemoveAgent(agent);
    HeroRemoveAgent(agent);
    PetRemoveAgent(agent);
    ProfessionRemoveAgent(agent);
    SkillBarRemoveAgent(agent);
    TArray<ChCliKeyValue>& kv = ChCliContextGet()->keyValues;
    for (u32 i = 0; i < kv.Count(); ++i) {
        if (kv[i].key == agent) {
            kv.Delete(i);
            break;
        }
    }
}

void ChCliContextApplyOps(ChCliMsgOps* ops) {
    ops->removeAgentRecords = ChCliRemoveAgentRecords;
}

AgentStateRecord* ChCliAgentStateGrow(AgentId agent) {
    TArray<AgentStateRecord>& t = ChCliContextGet()->agentStates;
    // The count before growing separates fresh entries from live ones: with 3 entries, agent 6
    // initialises entries 3 to 6 and leaves 0 to 2 as they were. A refused id gives null and skips
    // the loop.
    const u32 old = t.Count();
    AgentStateRecord* r = GrowIndexed(&t, agent, CH_CLI_AGENT_LIMIT, "agent");
    // Fresh records start full, not zero.
    for (u32 i = old; r && i < t.Count(); ++i) {
        for (CharPool& p : t[i].pools)
            CharPoolInit(&p);
        t[i].flags = 0;
    }
    return r;
}

ChCliAgentEntry* ChCliAgentEntryGrow(AgentId agent) {
    return GrowIndexed(&ChCliContextGet()->agentEntries, agent, CH_CLI_AGENT_LIMIT, "agent");
}

ChCliPlayerRecord* ChCliPlayerGrow(u32 player) {
    ASSERT_MSG(player <= CH_CLI_NUMBER_MAX, "ChCli: player number out of range");
    return GrowIndexed(&ChCliContextGet()->players, player, CH_CLI_NUMBER_LIMIT, "player");
}

ChCliNpcRecord* ChCliNpcGrow(u32 npc) {
    return GrowIndexed(&ChCliContextGet()->npcs, npc, CH_CLI_NUMBER_LIMIT, "NPC");
}

AgentId ChCliGetPlayerAgent(u32 player) {
    // An unknown player and a refused number both end as 0, the first through its new zeroed
    // record, the second through the null.
    const ChCliPlayerRecord* r = ChCliPlayerGrow(player);
    return r ? r->agent : 0;
}

const ChCliCharRecord* ChCliGetPlayerRecord(u32 player) {
    const ChCliPlayerRecord* r = ChCliPlayerGrow(player);
    return r ? &r->character : nullptr;
}

// Leaves the table's size alone, unlike the player getters, so pointers to other NPC records
// survive the call.
const ChCliNpcRecord* ChCliGetNpcRecord(u32 npc) {
    const ChCliContext* c = ChCliContextGet();
    return npc < c->npcs.Count() ? &c->npcs[npc] : nullptr;
}

const ChCliCharRecord* ChCliGetCharacterRecord(u32 characterId) {
    // The top four bits give the kind and the rest the number: 0x30000005 is player 5, 0x20000005
    // is NPC 5. Neither branch grows a table, so a stray id cannot enlarge one.
    const u32 kind = characterId & CH_CLI_ID_KIND_MASK;
    const u32 number = characterId & ~CH_CLI_ID_KIND_MASK;
    if (kind == CH_CLI_ID_PLAYER) {
        const ChCliContext* c = ChCliContextGet();
        if (number >= c->players.Count()) {
            LogPrintfA(2, "ChCli: character id %08x names a player beyond the table", characterId);
            return nullptr;
        }
        return &c->players[number].character;
    }
    if (kind == CH_CLI_ID_NPC) {
        const ChCliNpcRecord* r = ChCliGetNpcRecord(number);
        if (!r)
            LogPrintfA(2, "ChCli: character id %08x names an NPC beyond the table", characterId);
        return r ? &r->character : nullptr;
    }
    LogPrintfA(2, "ChCli: character id %08x names no character", characterId);
    return nullptr;
}

// The stride is counted in u32 words from one key to the next. For keys 10, 20, 20, 30, key 20
// gives index 1, key 25 gives 3 and key 40 gives 4, the count itself, so a caller must check the
// index before reading there.
u32 ChCliLowerBound(const u32* keys, u32 stride, u32 count, u32 key) {
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        // The product is taken in 64 bits, as mid times stride could overflow 32.
        if (keys[u64(mid) * stride] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool ChCliIsNpcAgent(AgentId agent) {
    const TArray<ChCliNpcAgent>& t = ChCliContextGet()->npcAgents;
    // Taking the address of the first key below needs at least one entry.
    if (!t.Count())
        return false;
    // An entry is three u32 words with the agent first, hence the stride of 3; it must follow any
    // change to ChCliNpcAgent.
    const u32 i = ChCliLowerBound(&t.Ptr()->agent, 3, t.Count(), agent);
    return i < t.Count() && t[i].agent == agent;
}
