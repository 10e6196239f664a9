#pragma once
// The own character's quest log (sorted by quest id), the active quest, the
// completed-quest bits, the map markers the server places (indexed by their
// number) and the reported position.
//
// Server data: messages about a quest the log does not hold, an unmarked
// quest with the description bit, and marker numbers from
// CH_CLI_MARKER_LIMIT on are logged and dropped.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliTypes.h"

struct ChCliMsgOps;
struct ChCliString;

constexpr u32 CH_CLI_QUEST_NO_MAP = 877;
// Marker numbers index the table; servers number them densely from 1.
constexpr u32 CH_CLI_MARKER_LIMIT = 4096;
// Quest ids index the completed bits: 64 words as message 75 carries them,
// grown one bit at a time up to this id.
constexpr u32 CH_CLI_QUEST_ID_LIMIT = 0x10000;

constexpr u32 QUEST_FLAG_DESCRIBED = 0x1;
constexpr u32 QUEST_FLAG_MARKED = 0x2;

// x, y, plane and a fourth word that is always 0.
struct ChCliMarkerPos {
    float x;
    float y;
    u32 plane;
    u32 zero;
};
static_assert(sizeof(ChCliMarkerPos) == 16);

struct ChCliQuest;
struct ChCliMarker;

// Game events.
constexpr u32 QUEST_EVENT_MARKER_CHANGED = 0x1000008E;   // the marker number itself
constexpr u32 QUEST_EVENT_REPORTED_POSITION = 0x1000009E;  // ChCliMarkerPos
constexpr u32 QUEST_EVENT_POINTS = 0x1000009B;           // QuestPointsEvent
constexpr u32 QUEST_EVENT_POINT = 0x1000009C;            // {x, y, a}
constexpr u32 QUEST_EVENT_ADDED = 0x10000147;            // QuestEvent
constexpr u32 QUEST_EVENT_DESCRIBED = 0x10000148;        // QuestEvent, map 0
constexpr u32 QUEST_EVENT_ACTIVE_NONE = 0x10000149;      // no payload
constexpr u32 QUEST_EVENT_MOVED = 0x1000014A;            // QuestEvent
constexpr u32 QUEST_EVENT_REMOVED = 0x1000014B;          // {quest id}
constexpr u32 QUEST_EVENT_ACTIVE = 0x1000014C;           // QuestEvent
constexpr u32 QUEST_EVENT_MARKED = 0x1000014D;           // QuestEvent

struct QuestEvent {
    u32 quest;
    ChCliMarkerPos marker;
    u32 map;
    u32 flags;
};
static_assert(sizeof(QuestEvent) == 28);

struct QuestPointsEvent {
    u32 a;
    u32 b;
    u32 count;
    const ChCliPoint* points;
};

struct ChCliQuestTitle {
    const char16_t* text1;
    const char16_t* text2;
    u32 flags;
};

struct ChCliQuestDescription {
    const char16_t* description1;
    const char16_t* description2;
    const char16_t* text3;
    u32 value;
};

struct ChCliMarkerInfo {
    u32 number;
    ChCliMarkerPos position;
    u32 kind;
    u32 value1;
    u32 value2;
    const char16_t* label;  // empty when none
};

// The quest log and the marker table, one per context (the active quest,
// the completed bits and the reported position are context fields).
struct ChCliQuestLog {
    ChCliQuestLog() = default;
    ~ChCliQuestLog() { Reset(); }
    ChCliQuestLog(const ChCliQuestLog&) = delete;
    ChCliQuestLog& operator=(const ChCliQuestLog&) = delete;
    // Leaving a map: quests and markers go.
    void Reset();

    TArray<ChCliQuest*> quests;    // sorted by id
    TArray<ChCliMarker*> markers;  // by number; null = free
};

ChCliMarkerPos ChCliMarkerPosNone();  // (+infinity, +infinity, 0, 0)

// Accessors for the interface. Those naming a quest return 0 (and log) for
// one the log does not hold.
u32 ChCliGetActiveQuest(u32* quest, ChCliMarkerPos* marker, u32* map);
u32 ChCliNextQuest(u32* cursor);  // 0xFFFFFFFF at the end
u32 ChCliGetQuestTitleTexts(u32 quest, ChCliQuestTitle* out);
u32 ChCliGetQuestDescription(u32 quest, ChCliQuestDescription* out);
const BitArray& ChCliGetCompletedQuestBits();
void ChCliQuestClearActive();
void ChCliQuestSend18(u32 quest);
void ChCliQuestSend19(u32 quest);
void ChCliQuestShow(u32 quest);
u32 ChCliNextMarker(u32* cursor, ChCliMarkerInfo* out);
u32 ChCliGetMarker(u32 number, ChCliMarkerInfo* out);
void ChCliGetReportedPosition(ChCliMarkerPos* out);

// The quest and marker handlers into the character message table.
void ChCliQuestApplyOps(ChCliMsgOps* ops);
