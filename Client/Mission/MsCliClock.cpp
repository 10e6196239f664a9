// The mission clock, the progress bars and the feat details: filled by the
// server's messages, read by the mission windows. A progress message for a
// slot beyond the table, an occupied slot or a missing bar comes from the
// server: it is logged and dropped.
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliRec.h"
#include "Engine/Frame/Fr.h"

namespace {

// How long a finished answer counts as fresh. Within that time MsCliRequestFeat serves the details
// already held instead of asking the server again.
constexpr u32 kFeatAnsweredMs = 60000;

MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

// Server strings end at their terminator or at the field's end.
u32 BoundedLen(const char16_t* text, u32 units) {
    // The bound is tested before the unit is read, so a field filled to its last unit without a
    // terminator gives n == units and nothing beyond it is touched.
    u32 n = 0;
    while (n < units && text[n])
        ++n;
    return n;
}

// Takes n + 1 units because the source may lack a terminator. The caller owns the result and
// releases it with MemFree.
char16_t* Copy(const char16_t* text, u32 units) {
    const u32 n = BoundedLen(text, units);
    auto* out = static_cast<char16_t*>(MEMALLOC((n + 1) * sizeof(char16_t), 0));
    std::memcpy(out, text, n * sizeof(char16_t));
    out[n] = 0;
    return out;
}

// An empty text is kept as null.
char16_t* CopyOrNull(const char16_t* text, u32 units) {
    return BoundedLen(text, units) ? Copy(text, units) : nullptr;
}

// --- Clock -----------------------------------------------------------------------

void FreeClock(MsCliContext* c) {
    if (!c->clock)
        return;
    MemFree(c->clock->text);
    MemFree(c->clock);
    c->clock = nullptr;
}

// Needs a clock in the context, as it reads through the pointer unchecked. The event sits on the
// stack and borrows the clock's text, so a listener that wants either later must copy it.
void BroadcastClock() {
    const MsCliClock* k = Ctx()->clock;
    MsCliClockEvent e{k->flags & 1, (k->flags >> 1) & 1, k->text};
    FrMsgBroadcast(MSCLI_EVENT_CLOCK, FrParam(&e), 0);
}

// --- Progress --------------------------------------------------------------------

MsCliProgressEntry* Progress(u32 msg, u32 index) {
    // The range test must come before the table read, since the index is the server's. The message
    // number serves the log line alone.
    MsCliProgressEntry* e = index < MSCLI_PROGRESS_SLOTS ? Ctx()->progress[index] : nullptr;
    if (!e)
        LogPrintfA(2, "MsCliProgress: message %u names bar %u, which does not exist", msg, index);
    return e;
}

// Leaves the table slot and the list link as they are. The caller clears the slot and unlinks
// first, or both would point at freed memory.
void FreeProgress(MsCliProgressEntry* e) {
    MemFree(e->text1);
    MemFree(e->text2);
    delete e;
}

void SetProgressValues(MsCliProgressEntry* e, u32 value, u32 rate, u32 fill, u32 pair0, u32 pair1) {
    // Only the low byte counts, read as signed: 0x7F gives 127 and 0xFF gives -1.
    e->value = i32(i8(u8(value)));
    // The message carries floats as raw words, so the bits are reinterpreted, not converted:
    // 0x3F800000 becomes 1.0.
    e->rate = std::bit_cast<float>(rate);
    e->fill = std::bit_cast<float>(fill);
    e->pair[0] = pair0;
    e->pair[1] = pair1;
}

// --- Feats -----------------------------------------------------------------------

MsCliFeat* FindFeat(u32 key) {
    // Keys join both numbers, so category 2 with feat 5 is 0x20005. They stay distinct only while
    // feat fits in 16 bits.
    return Ctx()->feats.Find(key, [&](const MsCliFeat* f) { return f->key == key; });
}

void FreeDetails(MsCliFeat* f) {
    for (MsCliFeatDetail* d : f->details) {
        // Slots are placed by the server's index, so indexes that were skipped leave null entries.
        if (!d)
            continue;
        // The text and the strings all point into this one buffer and must not be freed one by
        // one.
        MemFree(d->buffer);
        MemFree(d);
    }
    f->details.Free();
}

}  // namespace

// --- Accessors ---------------------------------------------------------------------

u32 MsCliGetClock(u32* out) {
    // The return value tells a missing clock from a countdown that has run out, as both give a
    // time of 0.
    const MsCliClock* k = Ctx()->clock;
    if (!k) {
        *out = 0;
        return 0;
    }
    // The stored time is a start while running and an elapsed span once stopped. With a limit of
    // 60000 and 45000 elapsed, 15000 is handed out; at 60000 or more it is 0. Without a limit it
    // is 45000.
    const u32 t = (k->flags & MSCLI_CLOCK_RUNNING) ? TimeGetMs() - k->time : k->time;
    *out = k->limit ? (t < k->limit ? k->limit - t : 0) : t;
    return 1;
}

u32 MsCliGetProgress(u32 index, MsCliProgress* out) {
    const MsCliProgressEntry* e = index < MSCLI_PROGRESS_SLOTS ? Ctx()->progress[index] : nullptr;
    if (!e) {
        *out = MsCliProgress{};
        return 0;
    }
    *out = {e->index, e->text1, e->text2, e->value, e->rate, e->fill, e->pair[0], e->pair[1]};
    return 1;
}

void MsCliProgressTick(float step) {
    for (MsCliProgressEntry* e : Ctx()->progressList) {
        // Rate is the fill gained per unit of step: 0.95 with rate 0.5 and step 0.2 reaches 1.05
        // and is held at 1.0. A negative rate drains the bar down to 0. No event is sent, so
        // readers poll MsCliGetProgress.
        const float f = e->fill + step * e->rate;
        // Not a number lands on 0 too.
        e->fill = f > 1.0f ? 1.0f : (f >= 0.0f ? f : 0.0f);
    }
}

// Null also comes back for a slot whose detail has not arrived. The feat keeps ownership, and a
// later detail or done message may free what was returned.
const MsCliFeatDetail* MsCliGetFeatDetail(u32 category, u32 feat, u32 index) {
    const MsCliFeat* f = FindFeat((category << 16) | feat);
    if (!f || index >= f->details.Count())
        return nullptr;
    return f->details[index];
}

void MsCliRequestFeat(u32 category, u32 feat) {
    const MsCliFeat* f = FindFeat((category << 16) | feat);
    // Age is checked only for a completed answer; one still arriving leads to a new request. On a
    // fresh one the done event goes out inside this call, so the caller must be ready for it
    // before asking.
    if (f && f->answered && TimeGetMs() - f->answeredTime < kFeatAnsweredMs) {
        CliBroadcast(MSCLI_EVENT_FEAT_DONE, {category, feat});
        return;
    }
    MsCliMsgSendFeatRequest(category, feat);
}

void MsCliClockFree(MsCliContext* c) {
    FreeClock(c);
    for (MsCliProgressEntry*& e : c->progress) {
        if (!e)
            continue;
        // The entry must leave the list before it is deleted, because the link is part of the
        // entry.
        c->progressList.Unlink(e);
        FreeProgress(e);
        e = nullptr;
    }
    while (MsCliFeat* f = c->feats.Head()) {
        // Removal comes before deletion, since the hash node lives inside the feat. It also moves
        // Head on, which ends the loop.
        c->feats.Remove(f);
        FreeDetails(f);
        delete f;
    }
}

// --- Handlers ----------------------------------------------------------------------

namespace mscli {

void OnClockStart(const RecClockStart& r) {
    if (Ctx()->clock) {
        // Listeners hear of the removal while the old clock still exists. The context is fetched
        // anew afterwards, as a listener may have changed it.
        CliBroadcast(MSCLI_EVENT_CLOCK_REMOVED);
        FreeClock(Ctx());
    }
    MsCliContext* c = Ctx();
    auto* k = static_cast<MsCliClock*>(MEMALLOC(sizeof(MsCliClock), MEM_FLAG_ZERO));
    k->limit = r.limit;
    k->flags = r.flags | MSCLI_CLOCK_RUNNING;
    // Backdates the start so that the time already run counts: with 5000 elapsed, MsCliGetClock
    // begins at 5000, not 0.
    k->time = TimeGetMs() - r.elapsed;
    k->text = Copy(r.text, kTextUnits);
    c->clock = k;
    BroadcastClock();
}

void OnClockMove(const RecWord& r) {
    MsCliClock* k = Ctx()->clock;
    if (!k)
        return;
    if (k->flags & MSCLI_CLOCK_RUNNING) {
        // The server may shorten the elapsed time, never lengthen it.
        const u32 start = TimeGetMs() - r.a;
        // A clock 50 s in has its start 50 s ago. A message of 30 s gives a later start and is
        // taken; 60 s gives an earlier one and is dropped. A stopped clock takes any different
        // value.
        if (start <= k->time)
            return;
        k->time = start;
    } else {
        if (r.a == k->time)
            return;
        k->time = r.a;
    }
    BroadcastClock();
}

void OnClockStop(const RecWord& r) {
    MsCliClock* k = Ctx()->clock;
    if (!k)
        return;
    // Time and flag change together: with the running bit gone, the field is read as elapsed time.
    // No event goes out here.
    k->time = r.a;
    k->flags &= ~MSCLI_CLOCK_RUNNING;
}

void OnClockText(const RecClockText& r) {
    MsCliClock* k = Ctx()->clock;
    if (!k)
        return;
    // Replaces bit 0 alone, so the running bit and bit 1 keep their values.
    k->flags = r.flag ? (k->flags | 1) : (k->flags & ~1u);
    MemFree(k->text);
    k->text = Copy(r.text, kTextUnits);
    BroadcastClock();
}

void OnClockRemove(const RecId&) {
    MsCliContext* c = Ctx();
    if (!c->clock)
        return;
    FreeClock(c);
    CliBroadcast(MSCLI_EVENT_CLOCK_REMOVED);
}

void OnProgressAdd(const RecProgressAdd& r) {
    MsCliContext* c = Ctx();
    // An occupied slot is refused, not overwritten, which would leave the old entry in the list
    // with no slot naming it.
    if (r.index >= MSCLI_PROGRESS_SLOTS || c->progress[r.index]) {
        LogPrintfA(2, "MsCliProgress: bar %u %s", r.index, r.index >= MSCLI_PROGRESS_SLOTS ? "is beyond the table" : "exists");
        return;
    }
    auto* e = new MsCliProgressEntry{};
    ListLinkInit(&e->link);
    e->index = r.index;
    e->text1 = CopyOrNull(r.text1, kTextUnits);
    e->text2 = CopyOrNull(r.text2, kTextUnits);
    SetProgressValues(e, r.value, r.rate, r.fill, r.pair0, r.pair1);
    // The table finds a bar by index and the list drives the tick, so an entry belongs to both or
    // neither. The event follows once both hold it.
    c->progress[r.index] = e;
    c->progressList.InsertTail(e);
    CliBroadcast(MSCLI_EVENT_PROGRESS_ADDED, {r.index});
}

void OnProgressUpdate(const RecProgressUpdate& r) {
    MsCliProgressEntry* e = Progress(r.id, r.index);
    if (!e)
        return;
    SetProgressValues(e, r.value, r.rate, r.fill, r.pair0, r.pair1);
    CliBroadcast(MSCLI_EVENT_PROGRESS_CHANGED, {r.index});
}

void OnProgressText(const RecProgressText& r) {
    MsCliProgressEntry* e = Progress(r.id, r.index);
    if (!e)
        return;
    MemFree(e->text1);
    MemFree(e->text2);
    e->text1 = CopyOrNull(r.text1, kTextUnits);
    e->text2 = CopyOrNull(r.text2, kTextUnits);
    CliBroadcast(MSCLI_EVENT_PROGRESS_CHANGED, {r.index});
}

void OnProgressRemove(const RecWord& r) {
    if (!Progress(r.id, r.a))
        return;
    // Sent before the bar is freed, so listeners can still read it by index.
    CliBroadcast(MSCLI_EVENT_PROGRESS_REMOVING, {r.a});
    // The windows may have left the game meanwhile.
    MsCliContext* c = Ctx();
    // Read from the slot again, because the entry found before the broadcast may be gone by now.
    MsCliProgressEntry* e = c->progress[r.a];
    if (!e)
        return;
    c->progress[r.a] = nullptr;
    c->progressList.Unlink(e);
    FreeProgress(e);
}

void OnFeatDetail(const RecFeatDetail& r) {
    MsCliContext* c = Ctx();
    const u32 key = (r.category << 16) | r.feat;
    MsCliFeat* f = FindFeat(key);
    if (!f) {
        f = new MsCliFeat{};
        f->key = key;
        f->category = r.category;
        f->feat = r.feat;
        f->details.SetChunk(MSCLI_FEAT_DETAIL_GROWTH);
        c->feats.Add(f, key);
    } else if (f->answered) {
        // A detail after a completed answer opens a new one, so the old set goes first; otherwise
        // higher indexes from a longer old answer would linger.
        FreeDetails(f);
        f->details.SetChunk(MSCLI_FEAT_DETAIL_GROWTH);
        f->answered = 0;
    }
    const u32 count = r.count < MSCLI_FEAT_STRINGS ? r.count : MSCLI_FEAT_STRINGS;
    u32 lens[MSCLI_FEAT_STRINGS] = {};
    const u32 textLen = BoundedLen(r.text, kFeatTextUnits);
    // One block holds all the strings with their terminators: a text of 3 units and strings of 2
    // and 0 need 4 + 3 + 1 = 8 units.
    u32 units = textLen + 1;
    for (u32 i = 0; i < count; ++i) {
        lens[i] = BoundedLen(r.strings[i], kFeatStringUnits);
        units += lens[i] + 1;
    }
    auto* d = static_cast<MsCliFeatDetail*>(MEMALLOC(sizeof(MsCliFeatDetail), MEM_FLAG_ZERO));
    d->category = r.category;
    d->kind = r.kind;
    d->feat = r.feat;
    d->index = r.index;
    d->value = r.value;
    d->count = count;
    // The zero fill supplies the terminators, as the copies below leave one unit after each string
    // untouched.
    d->buffer = static_cast<char16_t*>(MEMALLOC(units * sizeof(char16_t), MEM_FLAG_ZERO));
    char16_t* at = d->buffer;
    std::memcpy(at, r.text, textLen * sizeof(char16_t));
    d->text = at;
    at += textLen + 1;
    for (u32 i = 0; i < count; ++i) {
        std::memcpy(at, r.strings[i], lens[i] * sizeof(char16_t));
        d->strings[i] = at;
        at += lens[i] + 1;
    }
    if (r.index >= f->details.Count()) {
        // Details may come in any order. If index 4 arrives with 2 slots present, the count
        // becomes 5 and slots 2 to 4 are set to null, which the lookup below and FreeDetails rely
        // on.
        const u32 old = f->details.Count();
        f->details.SetCount(r.index + 1);
        for (u32 i = old; i < r.index + 1; ++i)
            f->details[i] = nullptr;
    }
    // A repeated index replaces the earlier detail, which is freed here with its buffer.
    if (MsCliFeatDetail* previous = f->details[r.index]) {
        MemFree(previous->buffer);
        MemFree(previous);
    }
    f->details[r.index] = d;
}

void OnFeatDone(const RecPair& r) {
    MsCliFeat* f = FindFeat((r.a << 16) | r.b);
    if (!f)
        return;
    // Still being marked answered means no detail came since the last done message, so the new
    // answer is empty and the old details are stale.
    if (f->answered)
        FreeDetails(f);
    f->answered = 1;
    f->answeredTime = TimeGetMs();
    CliBroadcast(MSCLI_EVENT_FEAT_DONE, {r.a, r.b});
}

}  // namespace mscli
