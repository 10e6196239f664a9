#pragma once
// The character client's per-thread state, in context slot 11: the tables
// the character messages fill and the interface reads. Tables of feature
// modules that have not landed yet join it with those modules, each wired
// into ChCliContextReset and the destruction.
//
// Sorted tables keep one entry per key in ascending order (lower-bound
// search); indexed tables grow on demand to index + 1 zero-filled entries,
// up to a limit per table: a larger index comes from a broken server and is
// refused with a log line rather than allowed to demand gigabytes.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliBuff.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliSkill.h"
#include "Client/Char/ChCliTypes.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Services/AgentPos.h"
#include "Text/CharData.h"

class ChCliAgent;

// Agent ids index the agent-keyed tables below the agent world's own bound.
constexpr u32 CH_CLI_AGENT_LIMIT = AG_MSG_MAX_AGENT_ID;
// Player numbers are 16-bit on the wire; NPC numbers are as far beyond any
// map. Accessors take numbers up to CH_CLI_NUMBER_MAX (a caller passing
// more is at fault) and refuse those from CH_CLI_NUMBER_LIMIT on.
constexpr u32 CH_CLI_NUMBER_LIMIT = 0x10000;
constexpr u32 CH_CLI_NUMBER_MAX = 0x0FFFFFFF;
constexpr u32 CH_CLI_PROGRESS_COUNTERS = 15;
constexpr u32 CH_CLI_PROFESSION_NONE = 11;

constexpr u32 CH_CLI_ID_NPC = 0x20000000;
constexpr u32 CH_CLI_ID_PLAYER = 0x30000000;
constexpr u32 CH_CLI_ID_KIND_MASK = 0xF0000000;

// An owned UTF-16 string: null until set, freed with its entry. Entries move
// bitwise inside the tables, which this allows.
struct ChCliString {
    char16_t* text = nullptr;
    ChCliString() = default;
    ChCliString(const ChCliString&) = delete;
    ChCliString& operator=(const ChCliString&) = delete;
    ~ChCliString() { Free(); }
    void Set(const char16_t* s);
    // A copy of at most maxChars - 1 characters, terminated; an empty or
    // null text frees instead.
    void SetCut(const char16_t* s, u32 maxChars);
    void Free();
    // Null and heap blocks of fewer than 2 bytes count as empty.
    bool IsEmpty() const;
};

struct ChCliSummary {
    const char16_t* name;  // the owned copy below
    u32 values[6];
    u32 zero;
    char16_t* ownedName;
};

struct ChCliNamedValue {
    u32 value;
    ChCliString text;
};

struct ChCliLabelledEntry {
    u32 id;
    ChCliString text;
    u32 flags;
};

// Message 153's fields.
struct ChCliNotice {
    u32 a;  // a byte on the wire
    u32 b;
    u32 c;
    u32 d;
};

struct ChCliKeyValue {
    u32 key;
    u32 value;
};

struct ChCliNpcAgent {
    AgentId agent;
    u32 allegiance;
    u32 npcCharId;
};

struct ChCliAgentEntry {
    u32 value0;
    u32 values14[5];
    u32 values15[5];
    u32 value36;
    u32 packedOverride;  // valid when its top byte is nonzero
    ChCliString customName;
};

struct ChCliNpcRecord {
    ChCliCharRecord character;
    ChCliString name;  // coded string
    TArray<u32> composite;
};

struct ChCliPlayerGroup {
    u32 owner;
    u32 value;
    TArray<u32> members;
};

struct ChCliPlayerRecord {
    AgentId agent;
    ChCliCharRecord character;
    ChCliString codedName;
    ChCliString plainName;
    u32 leader;
    u32 value245;
    ChCliPlayerGroup group;
};

struct ChCliTitledValue {
    u32 a;
    u32 b;
    ChCliString text;
};

// Slot table entry (message 247): word 1 nonzero = the slot is in use.
struct ChCliSlotEntry {
    u32 words[8];
    ChCliString text1;
    ChCliString text2;
};

struct ChCliProgressCounter {
    u32 value;
    u32 notified;
};

// Three resource pools and the state flags of one agent (bit 4 disabled,
// bit 8 immobile).
struct AgentStateRecord {
    CharPool pools[3];
    u32 flags;
};

struct ProfessionEntry {
    AgentId agent;
    u32 primary;
    u32 secondary;
    u32 secondaryBits;
    u32 flag;
};
static_assert(sizeof(ProfessionEntry) == 20);

// A character agent's link in the context's list; the agent itself is
// reached from its link.
struct ChCliAgentLink {
    ListLink link;
    ChCliAgent* agent;
};

struct ChCliContext {
    ChCliContext();
    ~ChCliContext();
    ChCliContext(const ChCliContext&) = delete;
    ChCliContext& operator=(const ChCliContext&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);

    ChCliSummary* summary = nullptr;
    TArray<u16> textBuffer;
    TArray<u16> choiceTextBuffer;
    TArray<u32> valueListA;
    TArray<u32> valueListB;
    TArray<u8> mapData;
    u32 mapDataWidth = 0;
    u32 mapDataHeight = 0;
    u32 mapDataReceived = 0;
    TArray<u32> scoreData;
    TArray<AgentStateRecord> agentStates;  // by agent id; see ChCliAgentState
    TArray<ChCliNpcAgent> npcAgents;       // sorted by agent
    AgentPos reportedPosition;
    TListDecl<ChCliAgentLink, 0> characterAgents;
    TArray<ChCliNamedValue> namedValues;
    BuffStateTable buffs;  // sorted by agent; see ChCliBuff
    BitArray completedQuests;
    u32 activeQuest = 0;
    u32 presentationFlags = 0;
    TArray<u32> requestedFiles;  // sorted
    u32 pending[5] = {};         // p0..p4
    TArray<ChCliLabelledEntry> labelledEntries;  // sorted by id
    TArray<u32> listedAgents;                    // sorted
    TArray<u32> exploredBitmap;
    u32 exploredWidth = 0;
    u32 exploredHeight = 0;
    TArray<ChCliKeyValue> keyValues;
    BitArray mapFlags[5];
    u32 pendingEventValue = 0;
    u32 progressNoticePending = 0;
    u32 controlledPlayer = 0;
    ChCliAgent* controlled = nullptr;
    u32 value112 = 0;
    u32 value124 = 0;
    u32 value125 = 0;
    ChCliString ownName;
    AgentPos lastReportedPosition;
    u32 agentEventIndex = 0;
    u32 ownAllegiance = 0;
    TArray<ProfessionEntry> professions;  // sorted by agent
    ChCliSkillTables skills;              // see ChCliSkill
    ChCliProgressCounter progress[CH_CLI_PROGRESS_COUNTERS] = {};
    u32 counters235[4] = {};  // counters 235-238
    u32 characterFlags = 0;
    TArray<ChCliAgentEntry> agentEntries;  // by agent id
    TArray<ChCliNpcRecord> npcs;           // by NPC number
    TArray<ChCliPlayerRecord> players;     // by player number
    TArray<ChCliTitledValue> titledValues;
    BitArray bits251;
    u32 pair253[2] = {};
    ChCliQuestLog questLog;         // see ChCliQuest
    TArray<ChCliSlotEntry> slots;   // by slot number; see ChCliProgress
    TArray<ChCliNotice> notices;    // see ChCliNotice
    TArray<void*> agentSounds;      // message 169; see ChCliAgentEvent
    ChCliAttribTable attribs;      // sorted by agent; see ChCliAttrib
    HeroTables heroes;             // see ChCliHero
    PetTable pets;                 // sorted by owner
    TArray<ChCliMorale> morale;    // sorted by agent; see ChCliObserver
    ChCliObserver observer;
    ChCliScore score;
};

// The calling thread's context; null on a thread without one.
ChCliContext* ChCliGetContext();
// Fatal without one: every operation below needs it.
ChCliContext* ChCliContextGet();

// The slot's create and destroy callbacks. Creation registers the kind-1
// factory last, when the thread's agent world exists.
void* ChCliContextCreate();
void ChCliContextDestroy(void* context);
// Leaving a map: most per-map state back to its created state.
void ChCliContextReset();
inline void ChCliLeaveGame() {
    ChCliContextReset();
}

// Indexed tables. Null (with a log line) for an index at or beyond the
// table's limit.
AgentStateRecord* ChCliAgentStateGrow(AgentId agent);
ChCliAgentEntry* ChCliAgentEntryGrow(AgentId agent);
ChCliPlayerRecord* ChCliPlayerGrow(u32 player);  // player <= CH_CLI_NUMBER_MAX
ChCliNpcRecord* ChCliNpcGrow(u32 npc);

// The player's agent id (0 when none); grows the table.
AgentId ChCliGetPlayerAgent(u32 player);
// The player's character record; grows the table. Null when refused.
const ChCliCharRecord* ChCliGetPlayerRecord(u32 player);
// An NPC's record, null beyond the table.
const ChCliNpcRecord* ChCliGetNpcRecord(u32 npc);
// The character record an id names (NPC or player); null, with a log line,
// for an id of another kind or an NPC number outside the table.
const ChCliCharRecord* ChCliGetCharacterRecord(u32 characterId);

// Message 249: the agent's records leave the attribute, effect, hero, pet,
// profession and skill-bar tables, in this order, and its first key-value
// entry goes (later ones stay).
void ChCliRemoveAgentRecords(AgentId agent);
struct ChCliMsgOps;
void ChCliContextApplyOps(ChCliMsgOps* ops);

// Sorted-table lookups: the index of the first key not below `key`.
u32 ChCliLowerBound(const u32* keys, u32 stride, u32 count, u32 key);
bool ChCliIsNpcAgent(AgentId agent);
