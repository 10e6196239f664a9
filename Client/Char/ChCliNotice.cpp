// The character summary, small values and lists for the interface, and the
// messages handed to it as they are.
#include "Client/Char/ChCliNotice.h"

#include <algorithm>
#include <new>

#include "Base/os/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"

namespace {

constexpr u32 kTextChars = 129;  // 128 and the terminator

// Asked anew on each use and dereferenced without a test, so the context must exist before an
// operation or getter of this group runs.
ChCliContext* C() {
    return ChCliContextGet();
}

// The payload travels as an integer holding its address, and the event id alone tells the receiver
// which layout to read. Many payloads are locals of the calling operation, so a receiver must copy
// what it needs before it returns.
void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// Spares readers a null test. The pointer still belongs to the stored string and is not a copy.
const char16_t* TextOrEmpty(const ChCliString& s) {
    return s.IsEmpty() ? u"" : s.text;
}

// Call this before adding: it is true while the list holds fewer than CH_CLI_NOTICE_LIST_MAX
// entries. At the limit it logs and the caller drops the new entry, leaving the old ones alone.
template <class T>
bool Room(const TArray<T>& list, const char* what) {
    if (list.Count() < CH_CLI_NOTICE_LIST_MAX)
        return true;
    LogPrintfA(2, "ChCli: %s beyond %u entries dropped", what, CH_CLI_NOTICE_LIST_MAX);
    return false;
}

// ---------------------------------------------------------------------------
// Summary

void SetSummaryName(ChCliSummary* s, const char16_t* name) {
    // The old copy goes first, so name must not point into it. Afterwards name and ownedName hold
    // the same address, and a null name is stored as an empty text.
    MemFree(s->ownedName);
    s->ownedName = StrDupW(name ? name : u"");
    s->name = s->ownedName;
}

void SummaryCreate(const char16_t* name, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    ChCliContext* c = C();
    // The first summary stays; later changes come through SummaryName and SummaryValues, which in
    // turn need it to exist.
    if (c->summary) {
        LogPrintfA(2, "ChCli: a second character summary dropped");
        return;
    }
    // Zeroed memory matters because SetSummaryName hands ownedName to MemFree before setting it;
    // otherwise that would be a stray pointer.
    c->summary = static_cast<ChCliSummary*>(MEMALLOC(sizeof(ChCliSummary), MEM_FLAG_ZERO));
    SetSummaryName(c->summary, name);
    const u32 v[6] = {v1, v2, v3, v4, v5, v6};
    std::copy(v, v + 6, c->summary->values);
    // Sent last, so receivers find name and values filled in. The payload is the context's own
    // summary and not a local copy.
    Broadcast(NOTICE_EVENT_SUMMARY_CREATED, c->summary);
}

void SummaryName(const char16_t* name) {
    ChCliSummary* s = C()->summary;
    if (!s) {
        LogPrintfA(2, "ChCli: summary name without a summary dropped");
        return;
    }
    SetSummaryName(s, name);
    Broadcast(NOTICE_EVENT_SUMMARY_NAME, s);
}

void SummaryValues(u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    ChCliSummary* s = C()->summary;
    if (!s) {
        LogPrintfA(2, "ChCli: summary values without a summary dropped");
        return;
    }
    const u32 v[6] = {v1, v2, v3, v4, v5, v6};
    std::copy(v, v + 6, s->values);
    Broadcast(NOTICE_EVENT_SUMMARY_VALUES, s);
}

// ---------------------------------------------------------------------------
// Values and lists

void PresentationFlags(u32 flags) {
    // Only stored, with no event; value 124 and value 125 are handled the same way, while value
    // 112 is also broadcast.
    C()->presentationFlags = flags;
}

void FileRequest(u32 fileId) {
    if (!fileId || fileId > FILE_MAX_ID) {
        LogPrintfA(2, "ChCli: request of file id %u dropped", fileId);
        return;
    }
    TArray<u32>& r = C()->requestedFiles;
    // The list is kept sorted by id, which this search relies on. An id already in it returns
    // quietly, so a file is not requested again.
    u32* at = std::lower_bound(r.begin(), r.end(), fileId);
    if (at != r.end() && *at == fileId)
        return;
    if (!Room(r, "requested files"))
        return;
    // The index is taken before Add, because growing the list may move its storage and leave the
    // pointer behind.
    const u32 i = u32(at - r.begin());
    r.Add();
    // Opens a gap at i. With 3 and 9 stored and 5 coming in, i is 1 and the count after Add is 3,
    // so one entry moves up and the list becomes 3, 5, 9.
    r.Move(i + 1, i, r.Count() - 1 - i);
    r[i] = fileId;
    ChCliSeam().requestFile(fileId);
}

void Value112(u32 value) {
    C()->value112 = value;
    Broadcast(NOTICE_EVENT_VALUE_112, &value);
}
void Value124(u32 value) {
    C()->value124 = value;
}
void Value125(u32 value) {
    C()->value125 = value;
}

void KeyValueAdd(u32 key, u32 value) {
    TArray<ChCliKeyValue>& kv = C()->keyValues;
    for (ChCliKeyValue& e : kv)
        if (e.key == key)
            e.value = value;
    if (Room(kv, "key values"))
        kv.Push({key, value});
    // Sent whether or not the list had room for the pair.
    const u32 e[2] = {key, value};
    Broadcast(NOTICE_EVENT_KEY_VALUE, e);
}

// Only gathers, without an event; NoticeListHandOver sends the whole batch.
void NoticeAppend(u32 a, u32 b, u32 c, u32 d) {
    if (Room(C()->notices, "notices"))
        C()->notices.Push({a, b, c, d});
}

void NoticeListHandOver(u32 kind, const char16_t* text) {
    TArray<ChCliNotice>& n = C()->notices;
    // The event points straight into the list's storage, so the list may only be freed after the
    // broadcast. An empty list is handed over too, with a count of 0.
    const NoticeListEvent e{text, n.Count(), n.Ptr(), kind};
    Broadcast(NOTICE_EVENT_NOTICES, &e);
    n.Free();
}

void NamedValueAdd(const char16_t* text, u32 value) {
    TArray<ChCliNamedValue>& t = C()->namedValues;
    if (!Room(t, "named values"))
        return;
    ChCliNamedValue* e = t.Add();
    e->value = value;
    e->text.SetCut(text, kTextChars);
    // Carries the caller's text, not the stored one that went through SetCut.
    const NamedValueEvent ev{text, value};
    Broadcast(NOTICE_EVENT_NAMED_VALUE, &ev);
}

void NamedValuesFree() {
    C()->namedValues.Truncate(0);
    Broadcast(NOTICE_EVENT_NAMED_CLEARED, nullptr);
}

// Relies on the table being sorted by id. Sets at in either case: to the entry, or to the place
// where it would belong. With ids 2, 5 and 9, looking for 5 gives 1, and looking for 6 gives null
// with at 2. For 10, at equals the count, which is tested before the entry is read.
ChCliLabelledEntry* FindLabelled(u32 id, u32* at) {
    TArray<ChCliLabelledEntry>& t = C()->labelledEntries;
    const ChCliLabelledEntry* p = std::lower_bound(t.begin(), t.end(), id,
                                                   [](const ChCliLabelledEntry& e, u32 key) { return e.id < key; });
    *at = u32(p - t.begin());
    return *at < t.Count() && t[*at].id == id ? &t[*at] : nullptr;
}

void LabelledEntryInsert(u32 id, u32 flags, const char16_t* text) {
    u32 at = 0;
    TArray<ChCliLabelledEntry>& t = C()->labelledEntries;
    // The lookup comes first since it also sets at. An id that is present keeps its flags and
    // text, and no event is sent.
    if (FindLabelled(id, &at) || !Room(t, "labelled entries"))
        return;
    // Entries move bitwise; the slot left behind starts afresh.
    t.Add();
    // The count already includes the new slot, hence the minus one: inserting 6 into 2, 5, 9 moves
    // one entry.
    MemMove(t.Ptr() + at + 1, t.Ptr() + at, u64(t.Count() - 1 - at) * sizeof(ChCliLabelledEntry));
    // Constructed in place and not assigned, because the old bytes here are now a duplicate of the
    // next slot, and assigning would act on a string that belongs to it.
    new (&t[at]) ChCliLabelledEntry{};
    t[at].id = id;
    t[at].flags = flags;
    t[at].text.SetCut(text, kTextChars);
    const LabelledEvent e{id, text, flags};
    Broadcast(NOTICE_EVENT_LABELLED, &e);
}

void LabelledEntryFlag(u32 id) {
    u32 at = 0;
    if (ChCliLabelledEntry* e = FindLabelled(id, &at)) {
        // Other bits stay, so flags 1 become 3. An unknown id is ignored without an event.
        e->flags |= 2;
        Broadcast(NOTICE_EVENT_LABELLED_FLAG, &id);
    }
}

void LabelledEntryText(u32 id, const char16_t* text) {
    u32 at = 0;
    if (ChCliLabelledEntry* e = FindLabelled(id, &at)) {
        e->text.SetCut(text, kTextChars);
        // Only the id is sent; the new text can be read through ChCliGetLabelledEntry.
        Broadcast(NOTICE_EVENT_LABELLED_TEXT, &id);
    }
}

void PreferenceValues(u32 a, u32 b) {
    ChCliSeam().storePreferenceValue(b);
    // Here b itself is the payload, not an address, which is why this goes round the Broadcast
    // helper. The second event sends the address of a as usual.
    ChCliSeam().broadcast(NOTICE_EVENT_PREFERENCE, b);
    Broadcast(NOTICE_EVENT_PREFERENCE_A, &a);
}

// 172: named values and labelled entries go, the last reported position
// returns to its default.
void NamedValuesClear() {
    ChCliContext* c = C();
    c->namedValues.Truncate(0);
    c->labelledEntries.Truncate(0);
    c->lastReportedPosition = AgentPosNone();
    Broadcast(NOTICE_EVENT_CLEARED, nullptr);
}

// ---------------------------------------------------------------------------
// Handed over as they are

void Event69(u32 a, u32 b) {
    const u32 e[2] = {a, b};
    Broadcast(NOTICE_EVENT_69, e);
}

void Event70(u32 agent, u32 a, u32 b) {
    // The agent moves to the end: agent 7 with 1 and 2 is sent as 1, 2, 7.
    const u32 e[3] = {a, b, agent};
    Broadcast(NOTICE_EVENT_70, e);
}

void Event71(const AgentPos* p, u32 a, u32 b) {
    // Six 32-bit fields in the order receivers read them. The position's node is not passed on.
    struct {
        u32 a, b;
        float x, y;
        u32 plane, zero;
    } const e{a, b, p->x, p->y, p->plane, 0};
    Broadcast(NOTICE_EVENT_71, &e);
}

void Record(u32 event, u32 a, u32 b, u32 c) {
    // The last two values change places: 1, 2, 3 become 4, 1, 3, 2. When all three are 0 the event
    // has count 0 and a null pointer instead of an array of zeros.
    const u32 values[4] = {4, a, c, b};
    const bool present = a || b || c;
    const NoticeRecord e{0, present ? 1u : 0u, present ? values : nullptr};
    Broadcast(event, &e);
}
void NoticeRecord78(u32 a, u32 b, u32 c) {
    Record(NOTICE_EVENT_RECORD_78, a, b, c);
}
void NoticeRecord108(u32 a, u32 b, u32 c) {
    Record(NOTICE_EVENT_RECORD_108, a, b, c);
}

// Named with On because NoticeRecord151 is the struct built below. Of a and b only the low two
// bits are passed on, b first: a 5 and b 2 arrive as 2 and 1.
void OnNoticeRecord151(u32 a, u32 b, u32 c, u32 d, u32 e) {
    const u32 values[4] = {4, c, e, d};
    const bool present = c || e;
    const NoticeRecord151 ev{{0, present ? 1u : 0u, present ? values : nullptr}, b & 3, a & 3};
    Broadcast(NOTICE_EVENT_RECORD_151, &ev);
}

void Event107(u32 a, u32 b) {
    // a is sent twice, once scaled and once as it came: a 10 gives 2.0 and 10.
    struct {
        u32 b;
        float scaled;
        u32 a, zero;
    } const e{b, float(a) * 0.2f, a, 0};
    Broadcast(NOTICE_EVENT_107, &e);
}

void HeroList(u32 kind, u32 count, const HeroData* heroes) {
    const HeroListEvent e{kind, count, heroes};
    Broadcast(NOTICE_EVENT_HEROES, &e);
}

void TimedNotice(u32 a, const char16_t* text, u32 b, u32 c, u32 d) {
    // This one bit discards the whole notice, whatever the other flags are.
    if (a & 0x10000000) {
        LogPrintfA(2, "ChCli: timed notice with flags %08x dropped", a);
        return;
    }
    // b is turned into b * 1000 + 500, so 3 becomes 3500, and it is placed after c.
    const TimedNoticeEvent e{a, text, c, b * 1000 + 500, d};
    Broadcast(NOTICE_EVENT_TIMED, &e);
}

void TimedNoticeEnd(u32 value) {
    Broadcast(NOTICE_EVENT_TIMED_END, &value);
}

void TextEvent126(const ChCliTextEvent* e) {
    Broadcast(NOTICE_EVENT_126, e);
}

void AgentSkill(u32 agent, u32 skill) {
    // The third value is worked out here from the stored set of available skills, so that set must
    // be up to date before this runs.
    const u32 e[3] = {skill, agent, C()->skills.available.Test(skill) ? 1u : 0u};
    Broadcast(NOTICE_EVENT_AGENT_SKILL, e);
}

void AgentKindEvent(const ChCliAgentKindEvent* ev) {
    switch (ev->kind) {
    case 0: {
        // The second flag is not reduced to 0 or 1: flags 3 are sent as 1 and 2.
        const u32 e[3] = {ev->agent, ev->flags & 1, ev->flags & 2};
        Broadcast(NOTICE_EVENT_KIND_0, e);
        break;
    }
    case 1: Broadcast(NOTICE_EVENT_KIND_0 + 1, &ev->agent); break;
    case 2: {
        const u32 e[2] = {ev->agent, ev->flags};
        Broadcast(NOTICE_EVENT_KIND_0 + 2, e);
        break;
    }
    case 3:
    case 4:
    // The event id is computed from the kind, so the ids from NOTICE_EVENT_KIND_0 on must stay
    // consecutive. Kinds above 5 send nothing.
    case 5: Broadcast(NOTICE_EVENT_KIND_0 + ev->kind, nullptr); break;
    default: break;
    }
}

void Event185() {
    const u32 e[3] = {0, 0, 1};
    Broadcast(NOTICE_EVENT_185, e);
}

void OnEvent193(u32 a, const char16_t* t1, u32 b, const char16_t* t2, u32 c) {
    const Event193 e{a, t1, b, t2, c};
    Broadcast(NOTICE_EVENT_193, &e);
}

void Event248(u32 a, u32 b) {
    const u32 e[2] = {a, b};
    Broadcast(NOTICE_EVENT_248, e);
}

void Event254(const char16_t* name, u32 value) {
    const NameByteEvent e{name, value};
    Broadcast(NOTICE_EVENT_254, &e);
}

}  // namespace

// Null until SummaryCreate has run. The context keeps ownership.
const ChCliSummary* ChCliGetContextHead() {
    return C()->summary;
}

u32 ChCliGetValue112() {
    return C()->value112;
}

u32 ChCliGetValue124() {
    return C()->value124;
}

// Returns the value of the first entry with this key. A missing key gives 0, which looks the same
// as a stored 0.
u32 ChCliFindKeyValue(u32 key) {
    for (const ChCliKeyValue& e : C()->keyValues)
        if (e.key == key)
            return e.value;
    return 0;
}

u32 ChCliGetAgentValue(u32 agent) {
    return ChCliFindKeyValue(agent);
}

// The caller starts the cursor at 0 and calls until 0 is returned. The text belongs to the entry,
// so copy it if the list may change.
u32 ChCliNextNamedValue(u32* cursor, ChCliNamedValueOut* out) {
    const TArray<ChCliNamedValue>& t = C()->namedValues;
    if (*cursor >= t.Count()) {
        *out = {nullptr, 0};
        return 0;
    }
    const ChCliNamedValue& e = t[(*cursor)++];
    *out = {TextOrEmpty(e.text), e.value};
    return 1;
}

// Gives the ids in ascending order, and 0xFFFFFFFF once the cursor has passed the last one.
u32 ChCliNextLabelledEntry(u32* cursor) {
    const TArray<ChCliLabelledEntry>& t = C()->labelledEntries;
    return *cursor < t.Count() ? t[(*cursor)++].id : 0xFFFFFFFF;
}

// A missing id still fills out, with an empty text and flags 0, so out can be read in both cases.
u32 ChCliGetLabelledEntry(u32 id, ChCliLabelledOut* out) {
    u32 at = 0;
    const ChCliLabelledEntry* e = FindLabelled(id, &at);
    if (!e) {
        LogPrintfA(2, "ChCli: labelled entry %u asked, not in the table", id);
        *out = {u"", 0};
        return 0;
    }
    *out = {TextOrEmpty(e->text), e->flags};
    return 1;
}

// Overwrites just the entries of this group and leaves the rest of the table as the caller
// prepared it.
void ChCliNoticeApplyOps(ChCliMsgOps* ops) {
    ops->summaryCreate = SummaryCreate;
    ops->summaryName = SummaryName;
    ops->summaryValues = SummaryValues;
    ops->event69 = Event69;
    ops->event70 = Event70;
    ops->event71 = Event71;
    ops->noticeRecord78 = NoticeRecord78;
    ops->presentationFlags = PresentationFlags;
    ops->fileRequest = FileRequest;
    ops->event107 = Event107;
    ops->noticeRecord108 = NoticeRecord108;
    ops->value112 = Value112;
    ops->heroList = HeroList;
    ops->timedNotice = TimedNotice;
    ops->timedNoticeEnd = TimedNoticeEnd;
    ops->value124 = Value124;
    ops->value125 = Value125;
    ops->textEvent126 = TextEvent126;
    ops->agentSkill = AgentSkill;
    ops->agentKindEvent = AgentKindEvent;
    ops->keyValueAdd = KeyValueAdd;
    ops->noticeRecord151 = OnNoticeRecord151;
    ops->noticeListHandOver = NoticeListHandOver;
    ops->noticeAppend = NoticeAppend;
    ops->namedValuesClear = NamedValuesClear;
    ops->event185 = Event185;
    ops->namedValueAdd = NamedValueAdd;
    ops->namedValuesFree = NamedValuesFree;
    ops->labelledEntryInsert = LabelledEntryInsert;
    ops->labelledEntryFlag = LabelledEntryFlag;
    ops->labelledEntryText = LabelledEntryText;
    ops->event193 = OnEvent193;
    ops->preferenceValues = PreferenceValues;
    ops->event248 = Event248;
    ops->event254 = Event254;
}
