/*
 * Stores what the server says about players, NPCs and agents, and answers the questions about
 * names, records and allegiance that build on it. The handlers, installed by ChCliPlayerApplyOps,
 * write to the tables of the character context; the accessors below them read the same tables. A
 * character id holds a kind and a number, and the number indexes the player or the NPC table.
 * Changes go out through the seam, whose listeners may change the tables in turn, so rows are
 * looked up again after such a call.
 */
#include "Client/Char/ChCliPlayer.h"

#include <new>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgWorld.h"
#include "Text/CharData.h"
#include "Text/ConstWorld.h"

namespace {

// When set, it replaces the whole lookup of ChCliGetPlayerName, the own name included.
ChCliPlayerNameFn s_lookup = nullptr;

// ChCliGetAgentName accepts heroes 1 to 37; hero 0 is refused like one past the table.
constexpr u32 kHeroRows = 38;

bool IsPlayerId(u32 id) {
    return (id & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_PLAYER;
}

bool IsNpcId(u32 id) {
    return (id & CH_CLI_ID_KIND_MASK) == CH_CLI_ID_NPC;
}

// Strips the kind, so check the kind first: a player and an NPC can share a number.
u32 NumberOf(u32 id) {
    return id & ~CH_CLI_ID_KIND_MASK;
}

// The character the agent currently appears as, with 0 meaning no override. Names and allegiance
// go by characterId instead and so do not change with an override.
u32 EffectiveId(const ChCliAgent* a) {
    return a->overrideCharacterId ? a->overrideCharacterId : a->characterId;
}

// Only reinterprets the stored text: a null stays null, and the result is good only until the
// string is changed or freed.
const TextWord* Coded(const ChCliString& s) {
    return reinterpret_cast<const TextWord*>(s.text);
}

void Broadcast(u32 id, uintptr_t first) {
    ChCliSeam().broadcast(id, first);
}

// Chosen when the payload is a pointer to an event. The overload above sends a plain number, which
// is why its callers convert to uintptr_t explicitly.
template <class T>
void Broadcast(u32 id, const T* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// A sorted table's index of `key`, or its count when absent.
template <class T>
u32 FindSorted(const TArray<T>& t, u32 key, u32* insertAt = nullptr) {
    // The search steps through the rows as words and reads the key from the first word of each, so
    // T must start with its u32 key. The assertion covers only the size.
    static_assert(sizeof(T) % sizeof(u32) == 0);
    const u32 i = t.Count() ? ChCliLowerBound(reinterpret_cast<const u32*>(t.Ptr()), sizeof(T) / sizeof(u32),
                                              t.Count(), key)
                            : 0;
    // Filled in even when the key is absent, since that is when InsertSorted needs it.
    if (insertAt)
        *insertAt = i;
    return i < t.Count() && *reinterpret_cast<const u32*>(&t[i]) == key ? i : t.Count();
}

// Inserts `entry` at its sorted place; false when the key is present.
template <class T>
bool InsertSorted(TArray<T>* t, const T& entry) {
    u32 at = 0;
    if (FindSorted(*t, *reinterpret_cast<const u32*>(&entry), &at) != t->Count())
        return false;
    // Inserting 7 into {5, 9} gives place 1: the table grows to three rows, one row moves from 1
    // to 2, and 7 goes into 1.
    t->Add();
    t->Move(at + 1, at, t->Count() - 1 - at);
    (*t)[at] = entry;
    return true;
}

// The record of a player number from the server; null, logged, for one the
// table refuses.
ChCliPlayerRecord* ServerPlayer(u32 player) {
    // The table grows to fit the number it is asked for, so a number from a message is bounded
    // before it can cause a huge allocation.
    if (player >= CH_CLI_NUMBER_LIMIT) {
        LogPrintfA(2, "ChCli: player %u beyond the player table refused", player);
        return nullptr;
    }
    // The result points into the table, so growing the table again may leave it dangling.
    return ChCliPlayerGrow(player);
}

ChCliAgent* CharacterAgent(AgentId agent, const char* what) {
    ChCliAgent* a = ChCliAgentFind(agent);
    if (!a)
        LogPrintfA(2, "ChCli: %s: agent %u is not a character", what, agent);
    return a;
}

// The parties of the team an allegiance word names, in a map with teams.
template <class F>
void ForEachTeamParty(u32 allegiance, F&& f) {
    // Does nothing unless the instance type is 1. The parties are asked for by index until
    // findTeam reports no more.
    const ChCliSeamOps& seam = ChCliSeam();
    if (seam.instanceType() != 1)
        return;
    u32 party = 0;
    for (u32 i = 0; seam.findTeam(allegiance, i, &party); ++i)
        f(party);
}

// Takes `member` out of the group of `owner` when it is there: the group's
// last member fills its place.
void LeaveGroup(u32 owner, u32 member) {
    // Changes only the member list, whose order is not kept. The leader field of the member is
    // left to the caller.
    TArray<ChCliPlayerRecord>& players = ChCliContextGet()->players;
    if (owner >= players.Count())
        return;
    TArray<u32>& m = players[owner].group.members;
    for (u32 i = 0; i < m.Count(); ++i) {
        if (m[i] == member) {
            m[i] = m.Last();
            m.Truncate(m.Count() - 1);
            return;
        }
    }
}

void SetNames(ChCliPlayerRecord* r, const char16_t* name) {
    r->plainName.SetCut(name, CH_CLI_NAME_CHARS);
    // A name without text is encoded as an empty string, so the coded name still gets its
    // argument.
    const char16_t* plain = r->plainName.text ? r->plainName.text : u"";
    const TextWord* coded = TextEncodeIdArgs(CH_CLI_TEXT_PLAYER_NAME, {TextArgStr(TEXT_ARG_STR_FIRST, plain)});
    r->codedName.Set(reinterpret_cast<const char16_t*>(coded));
}

// Undoes what the other handlers recorded for an agent: its NPC row, character data, entry values
// and listing. An agent missing from one of these tables just skips that step.
void RemoveAgent(AgentId agent) {
    ChCliContext* c = ChCliContextGet();
    const u32 n = FindSorted(c->npcAgents, agent);
    if (n != c->npcAgents.Count()) {
        const u32 allegiance = c->npcAgents[n].allegiance;
        // The parties are told while the row still exists, so a listener can still look the agent
        // up.
        ForEachTeamParty(allegiance, [&](u32 party) { ChCliSeam().partyRemoveAgent(party, agent); });
        // The party client may have changed the table meanwhile.
        const u32 again = FindSorted(c->npcAgents, agent);
        if (again != c->npcAgents.Count())
            c->npcAgents.Delete(again);
    }
    ChCliSeam().resetCharData(agent);
    if (agent < c->agentEntries.Count()) {
        // The entry is emptied but not deleted, because entries are indexed by agent id and
        // removing one would shift all that follow.
        ChCliAgentEntry& e = c->agentEntries[agent];
        e.customName.Free();
        e.value0 = e.value36 = e.packedOverride = 0;
        for (u32 i = 0; i < 5; ++i)
            e.values14[i] = e.values15[i] = 0;
    }
    const u32 l = FindSorted(c->listedAgents, agent);
    if (l != c->listedAgents.Count()) {
        // Deleted before the broadcast, so a listener that walks the list no longer meets the
        // agent. Agents that were never listed cause no event.
        c->listedAgents.Delete(l);
        Broadcast(CH_CLI_EVENT_AGENT_UNLISTED, &agent);
    }
}

}  // namespace

// --- Handler operations ------------------------------------------------------

void ChCliOnPartyPlayerAgent(u32 player, AgentId agent) {
    ChCliSeam().setPartyPlayerAgent(player, agent);
}

void ChCliOnAgentLeft(AgentId agent) {
    RemoveAgent(agent);
}

void ChCliOnNpcRecord(u32 npc, const ChCliCharRecord* record, const char16_t* name) {
    ChCliNpcRecord* r = ChCliNpcGrow(npc);
    if (!r)
        return;
    r->character = *record;
    r->name.SetCut(name, CH_CLI_CODED_CHARS);
    // The ids belonged to the previous record, so a composite message has to come after the record
    // it completes.
    r->composite.Truncate(0);
}

void ChCliOnNpcComposite(u32 npc, u32 count, const u32* ids) {
    if (count > CH_CLI_COMPOSITE_MAX) {
        LogPrintfA(2, "ChCli: NPC %u with %u composite ids; the first %u kept", npc, count, CH_CLI_COMPOSITE_MAX);
        count = CH_CLI_COMPOSITE_MAX;
    }
    ChCliNpcRecord* r = ChCliNpcGrow(npc);
    if (!r)
        return;
    // Each message replaces the list as a whole; a count of 0 leaves it empty.
    r->composite.Truncate(0);
    r->composite.SetCount(count);
    for (u32 i = 0; i < count; ++i)
        r->composite[i] = ids[i];
}

void ChCliOnPlayerName(u32 player, const char16_t* name) {
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    // A bare name means no agent and no character data yet. The group, the leader and value245 of
    // the row stay as they are.
    r->agent = 0;
    r->character = {};
    SetNames(r, name);
}

void ChCliOnPlayerRecord(u32 player, AgentId agent, const ChCliCharRecord* record, const char16_t* name) {
    // Entry 0 is never a real player.
    if (player == 0) {
        LogPrintfA(2, "ChCli: a player record for player 0 dropped");
        return;
    }
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    // The primary profession is not taken from the record's own field but unpacked from its
    // appearance word.
    const u32 primary = CharDataUnpack(3, record->appearance);
    r->agent = agent;
    // Only the appearance, flags and secondary profession come from the message. The flag 8 is set
    // on every player record built here, and the remaining fields are zero.
    r->character = {0, 0, 0, record->appearance, record->flags | 8, primary, record->secondary, 0};
    SetNames(r, name);
    // Agent 0 means that the player has no agent now, so there is nothing to give professions to.
    if (agent)
        ChCliSeam().setCharProfessions(agent, primary, record->secondary);
}

void ChCliOnPlayerCleared(u32 player) {
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    if (const AgentId agent = r->agent)
        RemoveAgent(agent);
    ChCliContext* c = ChCliContextGet();
    // RemoveAgent calls out to listeners, which may have grown the table, so the pointer is taken
    // again.
    r = &c->players[player];
    // Nobody stays in a group that goes, nor in the group of a player who
    // left it.
    LeaveGroup(r->leader, player);
    for (u32 m : r->group.members) {
        // The leader is checked as well as the range, so a member that already follows someone
        // else keeps that leader.
        if (m < c->players.Count() && c->players[m].leader == player)
            c->players[m].leader = 0;
    }
    // The names outlive the player: ChCliGetPlayerName still answers for the number afterwards.
    // Both texts are detached first, so that the destructor does not free them, and then handed to
    // the fresh record.
    char16_t* coded = r->codedName.text;
    char16_t* plain = r->plainName.text;
    r->codedName.text = r->plainName.text = nullptr;
    r->~ChCliPlayerRecord();
    new (r) ChCliPlayerRecord();
    r->group.members.SetChunk(64);
    r->codedName.text = coded;
    r->plainName.text = plain;
}

void ChCliOnAgentListed(AgentId agent) {
    // An agent that is already listed causes no second event.
    if (InsertSorted(&ChCliContextGet()->listedAgents, agent))
        Broadcast(CH_CLI_EVENT_AGENT_LISTED, &agent);
}

void ChCliOnAgentPackedWord(AgentId agent, u32 value) {
    // Stored as sent, but ChCliGetAgentPackedWord uses it only for NPCs and only when its top byte
    // is nonzero.
    if (ChCliAgentEntry* e = ChCliAgentEntryGrow(agent))
        e->packedOverride = value;
}

void ChCliOnAgentCustomName(AgentId agent, const char16_t* name) {
    ChCliContext* c = ChCliContextGet();
    // Taken before the entry is grown, as afterwards every accepted agent has one.
    const bool had = agent < c->agentEntries.Count();
    ChCliAgentEntry* e = ChCliAgentEntryGrow(agent);
    if (!e)
        return;
    ChCliString fresh;
    fresh.SetCut(name, CH_CLI_NAME_CHARS);
    const char16_t* old = e->customName.text;
    // The event is due for a new entry, for one without a name, or when the text differs. The size
    // check keeps StrCmpW away from a block too small for one character. The comparison has to
    // come before the old text is freed.
    const bool due = !had || !old || MemSize(old) < 2 ||
                     StrCmpW(old, fresh.text ? fresh.text : u"") != 0;
    e->customName.Free();
    e->customName.text = fresh.text;
    // The entry owns the text now; clearing the pointer keeps the destructor of fresh from freeing
    // it.
    fresh.text = nullptr;
    if (due && ChCliIsNpcAgent(agent)) {
        const ChCliAgentNameEvent event = {agent, e->customName.text};
        Broadcast(CH_CLI_EVENT_NPC_NAMED, &event);
    }
}

void ChCliOnAgentProfessions(AgentId agent, u32 primary, u32 secondary) {
    if (agent == 0) {
        LogPrintfA(2, "ChCli: professions for agent 0 dropped");
        return;
    }
    ChCliSeam().setCharProfessions(agent, primary, secondary);
}

void ChCliOnNpcAgent(AgentId agent, u32 allegiance, u32 npcCharId) {
    // An agent already in the table keeps its first allegiance and character, and the parties are
    // not told again. RemoveAgent reverses both steps.
    if (!InsertSorted(&ChCliContextGet()->npcAgents, ChCliNpcAgent{agent, allegiance, npcCharId}))
        return;
    ForEachTeamParty(allegiance, [&](u32 party) { ChCliSeam().partyAddAgent(party, agent); });
}

void ChCliOnAgentCharacterOverride(AgentId agent, u32 npc) {
    ChCliAgent* a = CharacterAgent(agent, "character override");
    if (!a)
        return;
    // NPC 0 takes the override away, so the agent shows its own character again.
    if (npc == 0) {
        a->overrideCharacterId = 0;
        ChCliSeam().clearCharCharacterId(agent);
        return;
    }
    if (npc >= CH_CLI_NUMBER_LIMIT) {
        LogPrintfA(2, "ChCli: character override with NPC %u for agent %u dropped", npc, agent);
        return;
    }
    // The number is added to the kind: NPC 5 becomes CH_CLI_ID_NPC + 5.
    a->overrideCharacterId = CH_CLI_ID_NPC + npc;
    ChCliSeam().setCharCharacterId(agent, a->overrideCharacterId);
}

void ChCliOnOwnName(const char16_t* name) {
    ChCliContextGet()->ownName.SetCut(name, CH_CLI_NAME_CHARS);
}

void ChCliOnPlayerGroup(u32 player, u32 value) {
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    r->group.owner = player;
    r->group.value = value;
    // A handler of the broadcast may change the table: fetch anew each time.
    const TArray<ChCliPlayerRecord>& players = ChCliContextGet()->players;
    // One event goes out per member, carrying the member's player number itself and not a pointer.
    for (u32 i = 0; player < players.Count() && i < players[player].group.members.Count(); ++i)
        Broadcast(CH_CLI_EVENT_PLAYER_GROUP, uintptr_t(players[player].group.members[i]));
}

void ChCliOnPlayerLeader(u32 player, u32 leader) {
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    ChCliContext* c = ChCliContextGet();
    // Only the row of the player is grown on demand; the leader must already have one.
    if (leader >= c->players.Count()) {
        LogPrintfA(2, "ChCli: leader %u of player %u beyond the player table; dropped", leader, player);
        return;
    }
    // Without this a repeated message would announce a change that did not happen. It also means
    // that leader 0 for a player who has none does nothing.
    if (r->leader == leader)
        return;
    // Out of whichever group held it, entry 0's included.
    LeaveGroup(r->leader, player);
    c->players[player].leader = leader;
    c->players[leader].group.members.SetChunk(64);
    c->players[leader].group.members.Push(player);
    // Sent last, when the leader field and both member lists agree.
    Broadcast(CH_CLI_EVENT_PLAYER_GROUP, uintptr_t(player));
}

void ChCliOnOwnAllegiance(u32 allegiance) {
    ChCliContextGet()->ownAllegiance = allegiance;
}

void ChCliOnPlayerValue245(u32 player, u32 value) {
    ChCliPlayerRecord* r = ServerPlayer(player);
    if (!r)
        return;
    r->value245 = value;
    const ChCliPlayerValueEvent event = {player, value};
    Broadcast(CH_CLI_EVENT_PLAYER_VALUE, &event);
}

void ChCliPlayerApplyOps(ChCliMsgOps* ops) {
    // Sets only the entries for this group of messages; the rest of the table is left to the other
    // modules.
    ops->partyPlayerAgent = ChCliOnPartyPlayerAgent;
    ops->agentLeft = ChCliOnAgentLeft;
    ops->npcRecord = ChCliOnNpcRecord;
    ops->npcComposite = ChCliOnNpcComposite;
    ops->playerName = ChCliOnPlayerName;
    ops->playerRecord = ChCliOnPlayerRecord;
    ops->playerCleared = ChCliOnPlayerCleared;
    ops->agentListed = ChCliOnAgentListed;
    ops->agentPackedWord = ChCliOnAgentPackedWord;
    ops->agentCustomName = ChCliOnAgentCustomName;
    ops->agentProfessions = ChCliOnAgentProfessions;
    ops->npcAgent = ChCliOnNpcAgent;
    ops->agentCharacterOverride = ChCliOnAgentCharacterOverride;
    ops->ownName = ChCliOnOwnName;
    ops->playerGroup = ChCliOnPlayerGroup;
    ops->playerLeader = ChCliOnPlayerLeader;
    ops->ownAllegiance = ChCliOnOwnAllegiance;
    ops->playerValue245 = ChCliOnPlayerValue245;
}

// --- Accessors ---------------------------------------------------------------

AgentId ChCliGetPlayerAgentId() {
    const u32 own = ChCliSeam().playerNumber();
    // Player number 0 means that the own player is not known yet, which gives agent 0.
    return own ? ChCliGetPlayerAgent(own) : 0;
}

const TextWord* ChCliGetPlayerName(u32 player) {
    if (s_lookup)
        return s_lookup(player);
    // The context is checked here, so a name can be asked for before one exists.
    const ChCliContext* c = ChCliGetContext();
    if (!c)
        return nullptr;
    // Numbers come from coded strings of the server too: any number not in
    // the table simply has no name.
    if (player == ChCliSeam().playerNumber() && !c->ownName.IsEmpty())
        return Coded(c->ownName);
    return player < c->players.Count() ? Coded(c->players[player].codedName) : nullptr;
}

const char16_t* ChCliGetPlayerNameString(u32 player) {
    const ChCliContext* c = ChCliContextGet();
    return player < c->players.Count() ? c->players[player].plainName.text : nullptr;
}

const char16_t* ChCliGetOwnName() {
    return ChCliContextGet()->ownName.text;
}

const ChCliPlayerGroup* ChCliGetPlayerLeaderGroup(u32 player) {
    const ChCliContext* c = ChCliContextGet();
    if (player >= c->players.Count())
        return nullptr;
    const u32 leader = c->players[player].leader;
    // A player without a leader has leader 0 and so gets the group of entry 0, not null.
    return leader < c->players.Count() ? &c->players[leader].group : nullptr;
}

u32 ChCliGetPlayerValue245(u32 player) {
    const ChCliContext* c = ChCliContextGet();
    return player < c->players.Count() ? c->players[player].value245 : 0;
}

u32 ChCliGetControlledPlayerFlag11() {
    const u32 player = ChCliContextGet()->controlledPlayer;
    if (!player)
        return 0;
    const ChCliCharRecord* r = ChCliGetPlayerRecord(player);
    // Gives bit 11 as 0 or 1: flags of 0x800 return 1. A missing record counts as 0.
    return r ? (r->flags >> 11) & 1 : 0;
}

const ChCliCharRecord* ChCliGetAgentCharRecord(AgentId agent) {
    const ChCliAgent* a = CharacterAgent(agent, "character record");
    // Follows the override, unlike ChCliGetAgentBaseCharRecord, which always reads the agent's own
    // character.
    return a ? ChCliGetCharacterRecord(EffectiveId(a)) : nullptr;
}

const ChCliCharRecord* ChCliGetAgentBaseCharRecord(AgentId agent) {
    const ChCliAgent* a = CharacterAgent(agent, "character record");
    return a ? ChCliGetCharacterRecord(a->characterId) : nullptr;
}

const TextWord* ChCliGetAgentName(AgentId agent) {
    const ChCliContext* c = ChCliContextGet();
    // The sources are tried from the most specific down: own name, custom name, hero table, then
    // the NPC or player record.
    const AgentId own = ChCliGetPlayerAgentId();
    if (own && agent == own && !c->ownName.IsEmpty())
        return Coded(c->ownName);
    if (agent < c->agentEntries.Count() && !c->agentEntries[agent].customName.IsEmpty())
        return Coded(c->agentEntries[agent].customName);
    u32 hero = 0;
    if (ChCliSeam().heroOfAgent(agent, &hero)) {
        if (hero && hero < kHeroRows)
            return TextEncodeId(ConstHeroGet(hero)->texts[0]);
        // Not fatal: after the log the name is still sought in the character record.
        LogPrintfA(2, "ChCli: agent %u is hero %u, which the hero table lacks", agent, hero);
    }
    u32 kind = 0;
    void* object = nullptr;
    // An agent the world does not know gets a placeholder text, while one that exists but is not a
    // character returns null.
    if (!PropGetSlot(AG_PROP_SLOT) || !AgentGetKindAndObject(agent, &kind, &object))
        return TextEncodeId(CH_CLI_TEXT_UNKNOWN_AGENT);
    const ChCliAgent* a = CharacterAgent(agent, "name");
    if (!a)
        return nullptr;
    const u32 number = NumberOf(a->characterId);
    if (IsNpcId(a->characterId))
        return number < c->npcs.Count() ? Coded(c->npcs[number].name) : nullptr;
    if (IsPlayerId(a->characterId))
        return number < c->players.Count() ? Coded(c->players[number].codedName) : nullptr;
    LogPrintfA(2, "ChCli: agent %u has character id %08x, which names no character", agent, a->characterId);
    return nullptr;
}

u32 CharCliCharacterEnumCompositeData(AgentId agent, u32* cursor, u32* id) {
    const ChCliAgent* a = CharacterAgent(agent, "composite data");
    if (!a || !IsNpcId(EffectiveId(a)))
        return 0;
    const ChCliNpcRecord* npc = ChCliGetNpcRecord(NumberOf(EffectiveId(a)));
    if (!npc)
        return 0;
    while (*cursor < npc->composite.Count()) {
        // The cursor counts positions in the list, not ids returned. With three ids and kind13
        // 0b010, the calls give the first and the third id and leave the cursor at 1 and then 3.
        const u32 i = (*cursor)++;
        *id = npc->composite[i];
        // A set bit hides the id at that position. *id is written before this test, so it is
        // meaningful only when 1 is returned.
        if (!(a->kind13 >> i & 1))
            return 1;
    }
    return 0;
}

u32 ChCliGetAgentPackedWord(AgentId agent) {
    const ChCliAgent* a = CharacterAgent(agent, "packed word");
    if (!a)
        return 0;
    const ChCliContext* c = ChCliContextGet();
    const u32 id = EffectiveId(a);
    // A stored word such as 0x00123456 has a zero top byte and is ignored in favour of the
    // record's. For players the stored word is never used.
    if (IsNpcId(id) && agent < c->agentEntries.Count() && (c->agentEntries[agent].packedOverride >> 24) != 0)
        return c->agentEntries[agent].packedOverride;
    if (!IsNpcId(id) && !IsPlayerId(id)) {
        LogPrintfA(2, "ChCli: agent %u has character id %08x, which names no character", agent, id);
        return 0;
    }
    const ChCliCharRecord* r = ChCliGetCharacterRecord(id);
    return r ? r->packed : 0;
}

u32 ChCliGetAgentValue36(AgentId agent) {
    const ChCliContext* c = ChCliContextGet();
    if (agent >= c->agentEntries.Count()) {
        LogPrintfA(2, "ChCli: value 36 of agent %u, which has no entry", agent);
        return 0;
    }
    // A value of 0 means none was set, and the level of the character the agent appears as takes
    // its place.
    if (const u32 v = c->agentEntries[agent].value36)
        return v;
    const ChCliCharRecord* r = ChCliGetAgentCharRecord(agent);
    return r ? r->level : 0;
}

u32 ChCliComputeAllegiance(AgentId agent) {
    // Called only to make sure that the agent has an entry, without which ChCliGetAgentValue36
    // logs and returns 0.
    ChCliAgentEntryGrow(agent);
    const ChCliAgent* a = CharacterAgent(agent, "allegiance");
    if (!a)
        return 0;
    const u32 word = AgentGetCreateWord(agent);
    // Agents of another allegiance are sorted by that word alone: 2 for animals, 6 for
    // noncombatants and neutrals, 3 for the rest. Their record is not looked at.
    if (word != ChCliContextGet()->ownAllegiance) {
        if (word == CH_CLI_ALLEGIANCE_ANIMAL)
            return 2;
        if (word == CH_CLI_ALLEGIANCE_NONCOMBAT || word == CH_CLI_ALLEGIANCE_NEUTRAL)
            return 6;
        return 3;
    }
    if (IsPlayerId(a->characterId))
        return 1;
    const ChCliCharRecord* r = ChCliGetCharacterRecord(a->characterId);
    const u32 flags = r ? r->flags : 0;
    if (flags & 0x30)
        return 1;
    // The order decides when several flags are set: 0x300 gives 6, not 5. An NPC without a record
    // has flags 0 and gives 4.
    return (flags & 0x200) ? 6 : (flags & 0x100) ? 5 : 4;
}

const ChCliNpcRecord* ChCliGetNpcAgentRecord(AgentId agent) {
    const ChCliContext* c = ChCliContextGet();
    const u32 i = FindSorted(c->npcAgents, agent);
    // An agent that is not in the table is an ordinary answer and is not logged; a row whose id
    // names no NPC is.
    if (i == c->npcAgents.Count())
        return nullptr;
    const u32 id = c->npcAgents[i].npcCharId;
    const ChCliNpcRecord* r = IsNpcId(id) ? ChCliGetNpcRecord(NumberOf(id)) : nullptr;
    if (!r)
        LogPrintfA(2, "ChCli: listed NPC agent %u has character id %08x, which names no NPC", agent, id);
    return r;
}

AgentId ChCliNextListedAgent(u32* cursor) {
    const TArray<u32>& t = ChCliContextGet()->listedAgents;
    // Start with a cursor of 0; agent 0 marks the end. The cursor is a position in a sorted list,
    // so listing or unlisting agents during a walk can repeat or skip one.
    return *cursor < t.Count() ? t[(*cursor)++] : 0;
}

void ChCliSetPlayerNameLookup(ChCliPlayerNameFn fn) {
    // Passing null returns ChCliGetPlayerName to the tables.
    s_lookup = fn;
}
