// Quests, map markers and reported positions.
#include "Client/Char/ChCliQuest.h"

#include <algorithm>
#include <limits>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/CharSend.h"
#include "Net/Login/Gc.h"

// One log entry. FindOrInsert allocates it, the log owns it, and Remove or ChCliQuestLog::Reset
// deletes it. The array holds pointers, so an insertion shifts pointers and leaves the entries
// where they are.
struct ChCliQuest {
    u32 id;
    u32 flags;
    // The first two are handed out as the title texts, the third together with the descriptions.
    ChCliString texts[3];
    u32 value;
    ChCliMarkerPos marker;
    // CH_CLI_QUEST_NO_MAP while the quest has no marker.
    u32 map;
    // Handed out just while QUEST_FLAG_DESCRIBED is set in flags.
    ChCliString descriptions[2];
};

// A live entry's number equals its index in the marker table. A removed entry stays allocated with
// number 0 and is filled again when that number is next set.
struct ChCliMarker {
    u32 number;
    ChCliMarkerPos position;
    u32 kind;
    u32 value1;
    u32 value2;
    ChCliString label;
};

namespace {

// Coded strings of the quest messages carry at most 8 words; descriptions
// at most 128 characters.
constexpr u32 kCodedChars = 8;
constexpr u32 kTextChars = 128;

ChCliMarkerPos FromAgentPos(const AgentPos* p) {
    return {p->x, p->y, p->plane, 0};
}

ChCliContext* C() {
    return ChCliContextGet();
}

TArray<ChCliQuest*>& Quests() {
    return C()->questLog.quests;
}

// Lower bound of `id` in the sorted log.
u32 LowerBound(u32 id) {
    TArray<ChCliQuest*>& q = Quests();
    // Gives the first index whose id is not below the key, or the count when there is none. With
    // ids 3, 7 and 9 in the log, 7 gives 1, 8 gives 2 and 10 gives 3, so callers must still
    // compare the id found there.
    return u32(std::lower_bound(q.Ptr(), q.Ptr() + q.Count(), id,
                                [](const ChCliQuest* e, u32 key) { return e->id < key; }) -
               q.Ptr());
}

ChCliQuest* Find(u32 id) {
    const u32 i = LowerBound(id);
    return i < Quests().Count() && Quests()[i]->id == id ? Quests()[i] : nullptr;
}

// A quest the server names must be in the log; one that is not is the
// server's fault, dropped with a line.
ChCliQuest* Need(u32 id, u32 message) {
    ChCliQuest* q = Find(id);
    if (!q)
        LogPrintfA(2, "ChCli: message %u for quest %u not in the log dropped", message, id);
    return q;
}

ChCliQuest* FindOrInsert(u32 id, bool* inserted) {
    const u32 i = LowerBound(id);
    if (i < Quests().Count() && Quests()[i]->id == id) {
        *inserted = false;
        return Quests()[i];
    }
    auto* q = new ChCliQuest{};
    q->id = id;
    q->marker = ChCliMarkerPosNone();
    q->map = CH_CLI_QUEST_NO_MAP;
    TArray<ChCliQuest*>& t = Quests();
    t.Add();
    // Add has already made room at the end, so the tail to shift is Count - 1 - i long. Inserting
    // 5 into 3, 7, 9 gives i = 1 and a count of 4, and two pointers move from 1 to 2. The shift
    // must come before the store, or the pointer at i would be lost.
    t.Move(i + 1, i, t.Count() - 1 - i);
    t[i] = q;
    *inserted = true;
    return q;
}

void SetTexts(ChCliQuest* q, const char16_t* t1, const char16_t* t2, const char16_t* t3) {
    q->texts[0].SetCut(t1, kCodedChars);
    q->texts[1].SetCut(t2, kCodedChars);
    q->texts[2].SetCut(t3, kCodedChars);
}

QuestEvent EventOf(const ChCliQuest* q) {
    return {q->id, q->marker, q->map, q->flags};
}

// The payload travels as an address, and callers here pass locals, so a receiver must copy
// whatever it wants to keep after the broadcast returns.
void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// The removal event goes out even when the log does not hold the quest. If it was the active one,
// the active quest is reset to 0 before the broadcast, so receivers already see the new state.
void Remove(u32 id) {
    const u32 i = LowerBound(id);
    if (i < Quests().Count() && Quests()[i]->id == id) {
        delete Quests()[i];
        Quests().Delete(i);
        if (C()->activeQuest == id)
            C()->activeQuest = 0;
    }
    const u32 payload = id;
    Broadcast(QUEST_EVENT_REMOVED, &payload);
}

// Requests need the game connection; without one they send nothing.
bool Connected() {
    return GcGameConn() != nullptr;
}

// Interface callers get an empty string instead of null. The pointer belongs to the entry and goes
// stale when the text is replaced or the entry is deleted.
const char16_t* TextOrEmpty(const ChCliString& s) {
    return s.text ? s.text : u"";
}

// ---------------------------------------------------------------------------
// Handlers

void QuestAdd(u32 quest, const AgentPos* marker, u32 map, u32 flags, const char16_t* t1, const char16_t* t2,
              const char16_t* t3, u32 value) {
    bool inserted = false;
    ChCliQuest* q = FindOrInsert(quest, &inserted);
    // A quest already in the log keeps its flags, so its described state survives a repeated add
    // while texts, marker, map and value are replaced.
    if (inserted)
        q->flags = flags;
    SetTexts(q, t1, t2, t3);
    q->marker = FromAgentPos(marker);
    q->map = map;
    q->value = value;
    C()->activeQuest = quest;
    // The message's flags, whatever the quest kept.
    const QuestEvent e{quest, q->marker, map, flags};
    Broadcast(QUEST_EVENT_ADDED, &e);
}

void QuestAddUnmarked(u32 quest, u32 flags, const char16_t* t1, const char16_t* t2, const char16_t* t3,
                      u32 value) {
    // This message brings no descriptions, so a quest with the described bit would claim texts
    // that were not sent with it.
    if (flags & QUEST_FLAG_DESCRIBED) {
        LogPrintfA(2, "ChCli: unmarked quest %u with flags %08x dropped", quest, flags);
        return;
    }
    bool inserted = false;
    ChCliQuest* q = FindOrInsert(quest, &inserted);
    // Unlike QuestAdd, this overwrites the flags of a known quest too. Its descriptions are then
    // withheld until QuestTexts sets the bit again. The active quest stays as it was.
    q->flags = flags;
    SetTexts(q, t1, t2, t3);
    q->marker = ChCliMarkerPosNone();
    q->map = CH_CLI_QUEST_NO_MAP;
    q->value = value;
    const QuestEvent e = EventOf(q);
    Broadcast(QUEST_EVENT_ADDED, &e);
}

void QuestTexts(u32 quest, const char16_t* t1, const char16_t* t2) {
    ChCliQuest* q = Need(quest, 76);
    if (!q)
        return;
    q->flags |= QUEST_FLAG_DESCRIBED;
    q->descriptions[0].SetCut(t1, kTextChars);
    q->descriptions[1].SetCut(t2, kTextChars);
    QuestEvent e = EventOf(q);
    // Just the event carries map 0; the quest keeps its stored map.
    e.map = 0;
    Broadcast(QUEST_EVENT_DESCRIBED, &e);
}

void QuestText2(u32 quest, const char16_t* text) {
    ChCliQuest* q = Need(quest, 84);
    // The second description can be replaced only after QuestTexts has delivered both.
    if (!q || !(q->flags & QUEST_FLAG_DESCRIBED))
        return;
    q->descriptions[1].SetCut(text, kTextChars);
    QuestEvent e = EventOf(q);
    e.map = 0;
    Broadcast(QUEST_EVENT_DESCRIBED, &e);
}

void QuestMarker(u32 quest, const AgentPos* marker, u32 map) {
    ChCliQuest* q = Need(quest, 77);
    if (!q)
        return;
    q->flags |= QUEST_FLAG_MARKED;
    q->marker = FromAgentPos(marker);
    q->map = map;
    const QuestEvent e = EventOf(q);
    Broadcast(QUEST_EVENT_MARKED, &e);
}

void QuestMarkerMoved(u32 quest, const AgentPos* marker, u32 map) {
    ChCliQuest* q = Need(quest, 81);
    if (!q)
        return;
    q->marker = FromAgentPos(marker);
    q->map = map;
    // The new position is stored for any quest in the log, but the interface hears of it for the
    // active one alone.
    if (C()->activeQuest == quest) {
        const QuestEvent e = EventOf(q);
        Broadcast(QUEST_EVENT_MOVED, &e);
    }
}

void QuestSetActive(u32 quest, const AgentPos* marker, u32 map) {
    ChCliQuest* q = Need(quest, 83);
    if (!q)
        return;
    C()->activeQuest = quest;
    q->marker = FromAgentPos(marker);
    q->map = map;
    const QuestEvent e = EventOf(q);
    Broadcast(QUEST_EVENT_ACTIVE, &e);
}

void QuestRemoved(u32 quest) {
    Remove(quest);
}

void QuestCompleted(u32 quest) {
    // The limit keeps a bad id from growing the bit array without bound. The quest still leaves
    // the log in either case.
    if (quest >= CH_CLI_QUEST_ID_LIMIT)
        LogPrintfA(2, "ChCli: completed quest %u beyond %u not recorded", quest, CH_CLI_QUEST_ID_LIMIT);
    else
        C()->completedQuests.SetField(quest, 1, 1);
    Remove(quest);
}

void QuestCompletedBits(u32 bytes, const u32* bits) {
    BitArray& b = C()->completedQuests;
    // Freeing first makes the message replace the whole set instead of leaving older bits behind.
    // The size is in bytes, though the data is words.
    b.Free();
    b.Load(bits, bytes);
}

void ReportedPosition(const AgentPos* p) {
    C()->reportedPosition = {p->x, p->y, p->plane, nullptr};
    const ChCliMarkerPos e = FromAgentPos(p);
    Broadcast(QUEST_EVENT_REPORTED_POSITION, &e);
}

ChCliMarker* ExistingMarker(u32 number) {
    TArray<ChCliMarker*>& m = C()->questLog.markers;
    // The number comparison rejects removed entries: after marker 5 is removed, entry 5 holds
    // number 0 and is not found.
    return number < m.Count() && m[number] && m[number]->number == number ? m[number] : nullptr;
}

void MarkerChanged(u32 number) {
    // The marker number itself is the payload here, not an address, so this does not go through
    // Broadcast.
    ChCliSeam().broadcast(QUEST_EVENT_MARKER_CHANGED, number);
}

void MarkerSet(u32 number, const AgentPos* p, u32 kind, u32 value1, u32 value2, const char16_t* label) {
    if (number >= CH_CLI_MARKER_LIMIT) {
        LogPrintfA(2, "ChCli: marker %u beyond the table limit %u refused", number, CH_CLI_MARKER_LIMIT);
        return;
    }
    TArray<ChCliMarker*>& m = C()->questLog.markers;
    const u32 had = m.Count();
    if (number >= had) {
        m.SetCount(number + 1);
        // The new slots must be null, because later code tests them to tell unused from allocated.
        // With a count of 3, setting marker 6 grows the table to 7 and clears slots 3 to 6.
        for (u32 i = had; i < m.Count(); ++i)
            m[i] = nullptr;
    }
    if (!m[number])
        m[number] = new ChCliMarker{};
    ChCliMarker* e = m[number];
    e->number = number;
    e->position = FromAgentPos(p);
    // The low byte alone is kept, so 0x105 is stored as 5; MarkerKind applies the same mask.
    e->kind = kind & 0xFF;
    e->value1 = value1;
    e->value2 = value2;
    e->label.SetCut(label, kCodedChars);
    MarkerChanged(number);
}

// 143: the entry returns to its free state (number 0).
void MarkerRemoved(u32 number) {
    ChCliMarker* e = ExistingMarker(number);
    if (!e)
        return;
    e->label.Free();
    // The entry is kept for reuse. For a non-zero number, a second removal no longer finds it and
    // sends no event.
    e->number = e->kind = e->value1 = e->value2 = 0;
    e->position = {};
    MarkerChanged(number);
}

void MarkerKind(u32 number, u32 kind) {
    if (ChCliMarker* e = ExistingMarker(number)) {
        e->kind = kind & 0xFF;
        MarkerChanged(number);
    }
}

void MarkerValue(u32 number, u32 value) {
    if (ChCliMarker* e = ExistingMarker(number)) {
        // Changes the second value; the first stays as MarkerSet stored it.
        e->value2 = value;
        MarkerChanged(number);
    }
}

void PlayerPoints(u32 a, u32 b, u32 count, const ChCliPoint* points) {
    // The points are passed on by pointer, without a copy.
    const QuestPointsEvent e{a, b, count, points};
    Broadcast(QUEST_EVENT_POINTS, &e);
}

void Point(ChCliPoint p, u32 a) {
    const u32 e[3] = {u32(p.x), u32(p.y), a};
    Broadcast(QUEST_EVENT_POINT, e);
}

void FillMarker(const ChCliMarker* m, ChCliMarkerInfo* out) {
    *out = {m->number, m->position, m->kind, m->value1, m->value2, TextOrEmpty(m->label)};
}

}  // namespace

// Infinite x and y stand for no position. Infinity compares equal to itself, so ChCliQuestShow can
// test for it with ==.
ChCliMarkerPos ChCliMarkerPosNone() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {inf, inf, 0, 0};
}

// The arrays hold raw pointers, so the entries must be deleted before the arrays are freed. The
// destructor runs this too. The context's active quest id is left alone, and ChCliGetActiveQuest
// then simply finds no quest for it.
void ChCliQuestLog::Reset() {
    for (ChCliQuest* q : quests)
        delete q;
    quests.Free();
    for (ChCliMarker* m : markers)
        delete m;
    markers.Free();
}

// Any output pointer may be null. This uses Find, not Need, because having no active quest is
// normal and deserves no log line; the outputs then get 0, no position and no map.
u32 ChCliGetActiveQuest(u32* quest, ChCliMarkerPos* marker, u32* map) {
    const ChCliQuest* q = Find(C()->activeQuest);
    if (quest)
        *quest = q ? q->id : 0;
    if (marker)
        *marker = q ? q->marker : ChCliMarkerPosNone();
    if (map)
        *map = q ? q->map : CH_CLI_QUEST_NO_MAP;
    return q ? 1 : 0;
}

// The cursor is an index, so the log must not change during a walk. With 3, 7 and 9 and the cursor
// at 1, removing 3 would make the next call return 9 and skip 7.
u32 ChCliNextQuest(u32* cursor) {
    if (*cursor >= Quests().Count())
        return 0xFFFFFFFF;
    return Quests()[(*cursor)++]->id;
}

// Fills the output with empty texts on failure, whereas ChCliGetQuestDescription leaves its output
// untouched.
u32 ChCliGetQuestTitleTexts(u32 quest, ChCliQuestTitle* out) {
    const ChCliQuest* q = Need(quest, 0);
    if (!q) {
        *out = {u"", u"", 0};
        return 0;
    }
    *out = {TextOrEmpty(q->texts[0]), TextOrEmpty(q->texts[1]), q->flags};
    return 1;
}

u32 ChCliGetQuestDescription(u32 quest, ChCliQuestDescription* out) {
    const ChCliQuest* q = Need(quest, 0);
    if (!q || !(q->flags & QUEST_FLAG_DESCRIBED))
        return 0;
    *out = {TextOrEmpty(q->descriptions[0]), TextOrEmpty(q->descriptions[1]), TextOrEmpty(q->texts[2]), q->value};
    return 1;
}

const BitArray& ChCliGetCompletedQuestBits() {
    return C()->completedQuests;
}

void ChCliQuestClearActive() {
    // Clearing uses 0xFFFFFFFF, while Remove leaves 0. The local state and the event do not wait
    // for the server and happen even without a connection.
    C()->activeQuest = 0xFFFFFFFF;
    Broadcast(QUEST_EVENT_ACTIVE_NONE, nullptr);
    if (Connected())
        CharSendQuestActiveNone();
}

void ChCliQuestSend18(u32 quest) {
    if (Need(quest, 18) && Connected())
        CharSendQuestRequestLog(quest);
}

void ChCliQuestSend19(u32 quest) {
    if (Need(quest, 19) && Connected())
        CharSendQuestRequestChallenge(quest);
}

void ChCliQuestShow(u32 quest) {
    C()->activeQuest = quest;
    const ChCliQuest* q = Need(quest, 22);
    if (!q)
        return;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Without a position there is nowhere to point to, so no event goes out and the choice is sent
    // with 1 instead of 0.
    if (q->marker.x == inf && q->marker.y == inf) {
        if (Connected())
            CharSendQuestActiveChoose(quest, 1);
        return;
    }
    const QuestEvent e = EventOf(q);
    Broadcast(QUEST_EVENT_MOVED, &e);
    if (Connected())
        CharSendQuestActiveChoose(quest, 0);
}

u32 ChCliNextMarker(u32* cursor, ChCliMarkerInfo* out) {
    const TArray<ChCliMarker*>& m = C()->questLog.markers;
    for (; *cursor < m.Count(); ++*cursor) {
        const ChCliMarker* e = m[*cursor];
        // Skips unused slots and removed entries, and the zero test also rules out slot 0, whose
        // index would match a removed entry. A table with null, 1, a removed entry and 3 yields 1,
        // then 3.
        if (e && e->number != 0 && e->number == *cursor) {
            FillMarker(e, out);
            ++*cursor;
            return 1;
        }
    }
    return 0;
}

u32 ChCliGetMarker(u32 number, ChCliMarkerInfo* out) {
    *out = {0, {}, 0, 0, 0, u""};
    // The output was already set to an empty marker, so callers get a non-null label even when
    // this fails.
    const ChCliMarker* e = ExistingMarker(number);
    if (!e || number == 0)
        return 0;
    FillMarker(e, out);
    return 1;
}

void ChCliGetReportedPosition(ChCliMarkerPos* out) {
    const AgentPos& p = C()->reportedPosition;
    *out = {p.x, p.y, p.plane, 0};
}

// Sets the quest, marker and position members alone; the table's other handlers stay as they are.
void ChCliQuestApplyOps(ChCliMsgOps* ops) {
    ops->questAdd = QuestAdd;
    ops->questCompleted = QuestCompleted;
    ops->questCompletedBits = QuestCompletedBits;
    ops->questTexts = QuestTexts;
    ops->questMarker = QuestMarker;
    ops->questAddUnmarked = QuestAddUnmarked;
    ops->questMarkerMoved = QuestMarkerMoved;
    ops->questRemoved = QuestRemoved;
    ops->questSetActive = QuestSetActive;
    ops->questText2 = QuestText2;
    ops->reportedPosition = ReportedPosition;
    ops->markerSet = MarkerSet;
    ops->markerRemoved = MarkerRemoved;
    ops->markerKind = MarkerKind;
    ops->markerValue = MarkerValue;
    ops->playerPoints = PlayerPoints;
    ops->point = Point;
}
