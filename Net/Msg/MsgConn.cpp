/*
 * Runs message connections: it agrees a key, packs outgoing records into an enciphered send buffer
 * and rebuilds incoming ones from a byte stream cut at any point. MsgConnReceive hands bytes to
 * Control until the key reply makes the state ENCRYPTED, then deciphers them in chunks for Decode,
 * which fills the connection's one record and calls the handler. MsgConnSend and MsgConnSendArgs
 * share WriteFields through two source types, and the bytes leave when the buffer fills, on an
 * explicit flush or when a flush list runs. Sends before the key agreement are dropped, and each
 * cipher must process its bytes exactly once and in order.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/crypt/BigNum.h"
#include "Base/crypt/CptApi.h"
#include "Base/crypt/Entropy.h"
#include "Base/os/ExeSocket.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgPerf.h"
#include "Net/Msg/MsgPlan.h"
#include "Net/Msg/MsgProp.h"

namespace {

// A sliding window that lets the flush list send at most `maximum` times within intervalMs; an
// interval of 0 turns it off.
struct MsgThrottle {
    u32 intervalMs = 0;
    u32 maximum = 0;
    TArray<u32> times;  // flush times, oldest first
};

// Stages of an array or a string on the wire.
enum : u32 { STAGE_LENGTH = 0, STAGE_BODY = 1 };

}  // namespace

// Lives in one allocation with its record buffer behind it. The decoder fields carry a
// half-received message from one delivery to the next; between messages handler is null, the
// progress counters are 0 and the record is all zero.
struct MsgConn {
    ExeSocket* socket;
    u32 key1;
    MsgChannel* channel;
    ListLink flushLink;
    MsgFlushList* flushList = nullptr;

    // Decoder, resumable at any byte.
    MsgRecvPlans plans{};
    MsgRecvHandler handler = nullptr;  // of the message being decoded
    const MsgStep* steps = nullptr;
    u32 stepCount = 0;
    u32 step = 0;
    u32 valuesDone = 0;  // of a scalar step
    // Index of the first step of the repeated part.
    u32 groupFirst = 0;
    // Repetitions still to come after the one now being decoded.
    u32 groupRemaining = 0;
    u32 unitsDone = 0;  // bytes of the current wire item
    u32 expected = 0;   // bytes of the current array or string
    u32 stage = STAGE_LENGTH;
    u32 idBytes = 0;
    u8 partial[2] = {};  // id or length cut by a delivery
    // Record position of the field being decoded; it moves on only when a value or field is
    // complete.
    u8* out = nullptr;

    // Cleared at the first refused input; from then on every receive call returns 0 without
    // looking at the bytes.
    u32 receiveEnabled = 1;
    u32 sendEnabled = 1;
    u32 sendPos = 0;
    MsgThrottle throttle;
    u32 state;
    MsgConnCallback callback{};
    // Holds in turn the seed for the private exponent, the first bytes of the shared value, and
    // after the key reply nothing, being wiped.
    u8 secret[MSG_SECRET_BYTES] = {};
    CptRc4State recvCipher{};
    CptRc4State sendCipher{};
    u8 sendBuffer[MSG_SEND_BUFFER];
    u32 recordSize;
    u8* record;  // {u32 id, fields}, after the fixed part

    MsgConn(ExeSocket* s, u32 k, MsgChannel* c, u32 st, u32 size, u8* rec)
        : socket(s), key1(k), channel(c), state(st), recordSize(size), record(rec) {}
};

// Connections that have sent since their last turn; SendRecord puts them in and MsgFlushListRun
// takes them out.
struct MsgFlushList {
    TList<MsgConn> conns;
    u32 lastRun;
    u32 periodMs;
};

namespace {

u32 DefaultSocketSend(ExeSocket* socket, const void* data, u32 length) {
    return socket ? ExeSocketSend(socket, data, length) : 0;
}
MsgSocketSendFn s_socketSend = DefaultSocketSend;

constexpr u32 CTRL_PUBLIC = 0;
constexpr u32 CTRL_KEY = 1;
constexpr u32 CTRL_NOTICE = 2;
// Two header bytes (type and total length) and 20 key bytes, 22 in all.
constexpr u32 KEY_REPLY_LENGTH = 2 + MSG_SECRET_BYTES;
constexpr u32 TCP_OVERHEAD = 52;  // counted with every delivery and flush

// Wipes the full capacity, not just the words in use, since a number that shrank may leave old
// digits behind them.
void WipeNum(BigNum* n) {
    if (n->words)
        CptWipe(n->words, size_t(n->capacity) * 4);
    BigNumFree(n);
}

u32 ReadLe16(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8);
}
u32 ReadLe32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
void WriteLe32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// ---------------------------------------------------------------------------
// Throttle

bool ThrottleFull(MsgThrottle* t, u32 now) {
    if (!t->intervalMs)
        return false;
    // The signed difference survives the wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10
    // it gives 32 ms.
    while (t->times.Count() && i32(now - t->times[0]) >= i32(t->intervalMs))
        t->times.Delete(0);
    // With an interval set and a maximum of 0 this is always true, so the flush list then never
    // flushes the connection.
    return t->times.Count() >= t->maximum;
}

void ThrottleNote(MsgThrottle* t, u32 now) {
    // Called only to drop the times that have left the window; the result does not matter here.
    ThrottleFull(t, now);
    // A full buffer leaves regardless; only the latest `maximum` times count.
    while (t->maximum && t->times.Count() >= t->maximum)
        t->times.Delete(0);
    t->times.Push(now);
}

// ---------------------------------------------------------------------------
// Sending

void Append(MsgConn* c, const void* data, u32 n) {
    const u8* p = static_cast<const u8*>(data);
    while (n) {
        // Never 0, because a full buffer is flushed at once below, so each round makes progress.
        // With 1450 bytes buffered and 30 to add, 10 go in, the buffer leaves, and the other 20
        // start the next one; messages may thus straddle flushes.
        u32 room = MSG_SEND_BUFFER - c->sendPos;
        u32 k = n < room ? n : room;
        MemCopy(c->sendBuffer + c->sendPos, p, k);
        c->sendPos += k;
        p += k;
        n -= k;
        if (c->sendPos == MSG_SEND_BUFFER)
            MsgConnFlush(c);
    }
}

void AppendLe(MsgConn* c, u32 v, u32 n) {
    // Sends the low n bytes only: 0x12345 with n = 2 goes out as 45 23.
    u8 b[4];
    WriteLe32(b, v);
    Append(c, b, n);
}

// Record bytes of the format words [from, to): what the inline form keeps.
u32 RecordBytes(const u32* format, u32 from, u32 to) {
    u32 size = 0;
    u32 pending = 0;
    for (u32 w = from; w < to; ++w) {
        // An array counts with the room its count word allows, not with the elements in use, since
        // the inline record reserves the maximum.
        size += MsgFieldRecordBytes(format[w], pending);
        pending = MsgDescType(format[w]) == MSG_FIELD_COUNT
                      ? MsgDescCount(format[w]) << MsgDescShift(format[w])
                      : 0;
    }
    return size;
}

u32 Strlen16(const u8* s, u32 maxUnits) {
    // Returns maxUnits when there is no terminator within the field; the writer's units < count
    // check then stops it.
    u32 n = 0;
    while (n < maxUnits && ReadLe16(s + 2 * n))
        ++n;
    return n;
}

// The inline record of MsgConnSend.
struct InlineSource {
    const u8* rec;
    u32 size;
    u32 pos;
    u32 id;

    const u8* Take(u32 n) {
        // Summed in 64 bits so that a large n cannot wrap around and pass the check.
        if (u64(pos) + n > size)
            MsgDefError(id);
        const u8* p = rec + pos;
        pos += n;
        return p;
    }
    u32 Value() { return ReadLe32(Take(4)); }
    // Steps over the whole reserved room, though only the used elements are sent; the next field
    // sits behind the full array.
    const u8* Bytes(u32 /*n*/, u32 reserve) { return Take(reserve); }
    const u8* String(u32 maximum, u32* units) {
        const u8* s = Take(2 * maximum);
        *units = Strlen16(s, maximum);
        return s;
    }
    // Skips the repetitions not in use: a group starting at 12 with 8-byte elements and a maximum
    // of 4 ends at 44, even if just one was sent.
    void GroupEnd(u32 start, u32 element, u32 maximum) { pos = start + element * maximum; }
    u32 Mark() const { return pos; }
    void Finish() {
        // The caller's size must match the format exactly, with every array, string and group at
        // its maximum.
        if (pos != size)
            MsgDefError(id);
    }
};

// The slots record of MsgConnSendArgs: values and pointers, one slot each.
struct SlotSource {
    const MsgArg* slots;
    u32 count;
    u32 pos;
    u32 id;

    MsgArg Next() {
        if (pos >= count)
            MsgDefError(id);
        return slots[pos++];
    }
    u32 Value() { return u32(Next()); }
    const u8* Bytes(u32 n, u32 /*reserve*/) {
        const u8* p = reinterpret_cast<const u8*>(Next());
        // An empty array may come with a null pointer; its slot must still be there.
        ASSERT(p || n == 0);
        return p;
    }
    const u8* String(u32 maximum, u32* units) {
        const u8* s = reinterpret_cast<const u8*>(Next());
        ASSERT(s);
        *units = Strlen16(s, maximum);
        return s;
    }
    // Slots are given only for the repetitions actually present, so there is nothing to skip.
    void GroupEnd(u32, u32, u32) {}
    u32 Mark() const { return pos; }
    void Finish() {
        if (pos != count)
            MsgDefError(id);
    }
};

template <class Source>
void WriteFields(MsgConn* c, const u32* format, u32 from, u32 to, Source* src) {
    // Bytes of the array announced by the count word just written, kept for the next field.
    u32 pendingBytes = 0;
    for (u32 w = from; w < to; ++w) {
        MsgFieldDesc d = format[w];
        u32 count = MsgDescCount(d);
        u32 shift = MsgDescShift(d);
        switch (MsgDescType(d)) {
        case MSG_FIELD_U32:
        case MSG_FIELD_U32B:
            AppendLe(c, src->Value(), 4);
            break;
        case MSG_FIELD_U32X2:
        case MSG_FIELD_U32X3: {
            u32 n = MsgDescType(d) == MSG_FIELD_U32X2 ? 2 : 3;
            for (u32 k = 0; k < n; ++k)
                AppendLe(c, src->Value(), 4);
            break;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
            AppendLe(c, src->Value(), count);
            break;
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK_B:
            Append(c, src->Bytes(count, count), count);
            break;
        case MSG_FIELD_COUNT: {
            u32 n = src->Value();
            ASSERT(n <= count);
            pendingBytes = n << shift;
            // Two bytes are enough: registration limits an array to 4096 bytes, and so to 4096
            // elements.
            AppendLe(c, n, 2);
            break;
        }
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_B: {
            // The word before is always the array's count word; MsgFormatSize has enforced that
            // pairing.
            u32 reserve = MsgDescCount(format[w - 1]) << MsgDescShift(format[w - 1]);
            Append(c, src->Bytes(pendingBytes, reserve), pendingBytes);
            pendingBytes = 0;
            break;
        }
        case MSG_FIELD_STRING: {
            u32 units = 0;
            const u8* s = src->String(count, &units);
            // Strictly less, so the receiver has room for the terminator, which is not sent. "abc"
            // goes out as 03 00 and six bytes of text.
            ASSERT(units < count);
            AppendLe(c, units, 2);
            Append(c, s, 2 * units);
            break;
        }
        case MSG_FIELD_GROUP: {
            u32 n = src->Value();
            ASSERT(n <= count);
            // One byte holds any count, since a group has at most 128 repetitions.
            AppendLe(c, n, 1);
            u32 start = src->Mark();
            // The rest of the format belongs to the group, so it is written once per repetition
            // and the function then returns. A format has one group at most, so the recursion goes
            // one level deep.
            for (u32 r = 0; r < n; ++r)
                WriteFields(c, format, w + 1, to, src);
            // The element size comes from the format, so an empty group works too.
            src->GroupEnd(start, RecordBytes(format, w + 1, to), count);
            return;
        }
        default:
            ASSERT_MSG(false, "field type");
        }
    }
}

template <class Source>
void SendRecord(MsgConn* c, u32 id, Source* src) {
    const MsgSendDef* def = MsgChannelSendDef(c->channel, id);
    AppendLe(c, id, 2);
    WriteFields(c, def->format, 1, def->words, src);
    // Runs after the fields are written, so by then part of the record may already have been
    // flushed.
    src->Finish();
    if (c->flushList) {
        // The connection may be listed from an earlier send; it is unlinked first and goes to the
        // tail.
        ListLinkUnlink(&c->flushLink);
        c->flushList->conns.InsertTail(c);
    }
}

// ---------------------------------------------------------------------------
// Receiving

enum DecodeResult { DECODE_FAIL, DECODE_MORE, DECODE_DONE };

// Bytes of a record cleared by one store of constant size; the record has
// at least this room.
constexpr u32 RECORD_CLEAR = 64;

// Copies the rest of an n-byte wire item into dst; true once it is whole.
inline bool Take(MsgConn* c, const u8** p, const u8* end, u8* dst, u32 n) {
    u32 avail = u32(end - *p);
    // Mostly the item is whole in this delivery: one copy, no bookkeeping.
    if (c->unitsDone == 0 && n <= avail) {
        std::memcpy(dst, *p, n);
        *p += n;
        return true;
    }
    // Continues an item cut by a delivery. If 1 of 4 bytes came before, this copies up to 3 more
    // behind it, so the caller must pass the same dst and n until the item is whole.
    u32 want = n - c->unitsDone;
    u32 k = want < avail ? want : avail;
    MemCopy(dst + c->unitsDone, *p, k);
    *p += k;
    c->unitsDone += k;
    if (c->unitsDone < n)
        return false;
    c->unitsDone = 0;
    return true;
}

// The u16 before an array or a string.
inline bool TakeLength(MsgConn* c, const u8** p, const u8* end, u32* length) {
    if (c->unitsDone == 0 && end - *p >= 2) {
        *length = ReadLe16(*p);
        *p += 2;
        return true;
    }
    // A lone first byte waits in partial, with unitsDone at 1, until the next delivery.
    if (!Take(c, p, end, c->partial, 2))
        return false;
    *length = ReadLe16(c->partial);
    return true;
}

// Little-endian values widen by masking a 4-byte load.
static_assert(std::endian::native == std::endian::little, "record values are wire bytes");
// Indexed by value width; width 0 masks everything away, which gives the zero stored for the
// places past a step's last value.
constexpr u32 kLowBytes[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
// Wire bytes a scalar step may read past its own, record bytes it may
// store past its own (zeros).
constexpr u32 SCALAR_OVERREAD = 4;
// A round of four holds at least one real value, so at most three stores of 4 bytes fall past the
// step.
constexpr u32 SCALAR_OVERWRITE = 12;

// A scalar step whose bytes are all in the delivery, with SCALAR_OVERREAD
// more. Values go four a round whatever their count, which spares a loop
// exit per value that a mix of messages would mostly mispredict: the values
// past the step have width 0, so they take no byte and store 0 into record
// room that is zero until a later field fills it.
inline void WidenScalars(const MsgStep& s, const u8** p, u8** out) {
    const u8* in = *p;
    u8* to = *out;
    u64 widths = s.widths;
    // A step of 5 values takes two rounds and 8 stores, but the record position below moves on by
    // just 20 bytes.
    for (u32 k = 0; k < s.units; k += 4) {
        for (u32 j = 0; j < 4; ++j, widths >>= 4) {
            const u32 n = u32(widths & 15);
            u32 v;
            // Loads four bytes whatever the width. For the empty places it starts right behind the
            // step's own bytes, which is why the caller needs SCALAR_OVERREAD more in the
            // delivery.
            std::memcpy(&v, in, 4);
            v &= kLowBytes[n];
            std::memcpy(to, &v, 4);
            in += n;
            to += 4;
        }
    }
    *p = in;
    *out += 4 * s.units;
}

// A scalar step value by value, resumable within any value.
bool TakeScalars(MsgConn* c, const MsgStep& s, const u8** p, const u8* end, u8** out) {
    for (; c->valuesDone < s.units; ++c->valuesDone) {
        const u32 n = u32(s.widths >> (4 * c->valuesDone) & 15);
        // Makes the upper bytes of a narrow value zero. Only at the start of a value, or the bytes
        // kept from an earlier delivery would be lost.
        if (c->unitsDone == 0)
            std::memset(*out, 0, 4);
        if (!Take(c, p, end, *out, n))
            return false;
        *out += 4;
    }
    c->valuesDone = 0;
    return true;
}

// Runs the current message's steps from where the last delivery stopped.
// The cursor and the record position live in locals while it runs.
DecodeResult DecodeFields(MsgConn* c, const u8** pp, const u8* end) {
    const MsgStep* steps = c->steps;
    const u32 stepCount = c->stepCount;
    u32 step = c->step;
    const u8* p = *pp;
    u8* out = c->out;
    DecodeResult result = DECODE_DONE;
    for (;; ++step) {
        if (step == stepCount) {
            if (!c->groupRemaining)
                break;
            --c->groupRemaining;
            // One before the first step of the group, because the loop's ++step still follows.
            step = c->groupFirst - 1;
            continue;
        }
        const MsgStep& s = steps[step];
        switch (s.kind) {
        case MSG_STEP_SCALARS:
            // The quick way needs a step not yet begun and spare bytes behind it: a step of 14
            // wire bytes wants 18 left. A step that ends the delivery therefore goes value by
            // value, with the same result.
            if (c->valuesDone == 0 && c->unitsDone == 0 && u32(end - p) >= s.wire + SCALAR_OVERREAD) {
                WidenScalars(s, &p, &out);
            } else if (!TakeScalars(c, s, &p, end, &out)) {
                result = DECODE_MORE;
                goto leave;
            }
            break;
        case MSG_STEP_BYTES:
            if (!Take(c, &p, end, out, s.wire)) {
                result = DECODE_MORE;
                goto leave;
            }
            out += s.wire;
            break;
        case MSG_STEP_ARRAY:
            if (c->stage == STAGE_LENGTH) {
                u32 n;
                if (!TakeLength(c, &p, end, &n)) {
                    result = DECODE_MORE;
                    goto leave;
                }
                // Refused before a single element is copied, since the record has room for s.max
                // only.
                if (n > s.max) {
                    result = DECODE_FAIL;
                    goto leave;
                }
                WriteLe32(out, n);
                out += 4;
                c->expected = n << s.shift;
                // Saved in the connection, so that a body cut by the delivery resumes here without
                // reading the length again.
                c->stage = STAGE_BODY;
            }
            if (!Take(c, &p, end, out, c->expected)) {
                result = DECODE_MORE;
                goto leave;
            }
            // The room past the elements is zero (see Decode).
            out += s.max << s.shift;
            c->stage = STAGE_LENGTH;
            break;
        case MSG_STEP_STRING:
            if (c->stage == STAGE_LENGTH) {
                u32 units;
                if (!TakeLength(c, &p, end, &units)) {
                    result = DECODE_MORE;
                    goto leave;
                }
                // Equal is refused too: a field of 20 characters takes at most 19 and the
                // terminator.
                if (units >= s.max) {
                    result = DECODE_FAIL;
                    goto leave;
                }
                c->expected = 2 * units;
                c->stage = STAGE_BODY;
            }
            if (!Take(c, &p, end, out, c->expected)) {
                result = DECODE_MORE;
                goto leave;
            }
            out[c->expected] = 0;
            out[c->expected + 1] = 0;
            out += 2 * s.max;
            c->stage = STAGE_LENGTH;
            break;
        case MSG_STEP_GROUP: {
            // The repetition count is a single byte, so it is either there or not and needs no
            // partial state.
            if (p == end) {
                result = DECODE_MORE;
                goto leave;
            }
            const u32 n = *p++;
            if (n > s.max) {
                result = DECODE_FAIL;
                goto leave;
            }
            WriteLe32(out, n);
            out += 4;
            if (n == 0)  // nothing of the rest follows
                goto leave;
            c->groupFirst = step + 1;
            // The first repetition runs simply by going on to the next step; with n = 3 the end of
            // the steps is sent back twice.
            c->groupRemaining = n - 1;
            break;
        }
        }
    }
leave:
    // Written back on every way out. After DECODE_MORE the next call enters the same step again,
    // and the progress fields tell how far it got.
    c->step = step;
    c->out = out;
    *pp = p;
    return result;
}

// Hands a whole record, which ends at `used`, to its handler.
bool Dispatch(MsgConn* c, MsgRecvHandler handler, u8* used, void* owner) {
    ASSERT(used <= c->record + c->recordSize);
    // On refusal the record stays as it is; DecodeDeciphered then bars further input, so no later
    // message is built on top of it.
    if (!handler(c->record, owner))
        return false;
    // Handlers never see bytes of an earlier message: the record is all zero
    // between messages, which also leaves the room past a short array or
    // string zero. Most records fit the constant-size clear.
    const size_t usedBytes = size_t(used - c->record);
    // The buffer has at least RECORD_CLEAR bytes even for small records, because MsgConnCreate
    // rounds its room up.
    std::memset(c->record, 0, RECORD_CLEAR);
    if (usedBytes > RECORD_CLEAR)
        std::memset(c->record + RECORD_CLEAR, 0, usedBytes - RECORD_CLEAR);
    return true;
}

u32 Decode(MsgConn* c, const u8* p, const u8* end, void* owner) {
    for (;;) {
        // No handler means the stream is at a message boundary and an id comes next.
        if (!c->handler) {
            u32 id;
            if (c->idBytes == 0 && end - p >= 2) {
                id = ReadLe16(p);
                p += 2;
            } else {
                // Collects an id cut between its two bytes; idBytes remembers how many are there.
                while (c->idBytes < 2 && p < end)
                    c->partial[c->idBytes++] = *p++;
                if (c->idBytes < 2)
                    return 1;
                c->idBytes = 0;
                id = ReadLe16(c->partial);
            }
            // An unknown id has to end the connection: messages carry no length of their own, so
            // the start of the next one could not be found.
            if (id >= c->plans.ids || !c->plans.byId[id].handler)
                return 0;
            ASSERT(c->unitsDone == 0 && c->valuesDone == 0 && c->stage == STAGE_LENGTH &&
                   c->groupRemaining == 0);
            const MsgRecvPlan& plan = c->plans.byId[id];
            WriteLe32(c->record, id);
            const MsgStep& first = c->plans.steps[plan.first];
            if (plan.flat && u32(end - p) >= first.wire + SCALAR_OVERREAD) {
                // Whole in this delivery: no decoder state to keep.
                u8* out = c->record + 4;
                WidenScalars(first, &p, &out);
                if (!Dispatch(c, plan.handler, out, owner))
                    return 0;
                continue;
            }
            // From here the message may end in a later delivery, so its plan goes into the
            // connection.
            c->handler = plan.handler;
            c->steps = c->plans.steps + plan.first;
            c->stepCount = plan.count;
            c->step = 0;
            c->out = c->record + 4;
        }
        DecodeResult r = DecodeFields(c, &p, end);
        if (r == DECODE_FAIL)
            return 0;
        if (r == DECODE_MORE)
            return 1;
        const MsgRecvHandler handler = c->handler;
        // Reset before the handler runs, so the decoder already stands at a message boundary.
        c->handler = nullptr;
        if (!Dispatch(c, handler, c->out, owner))
            return 0;
    }
}

// What follows the cipher step; a refusal stops all further input.
u32 DecodeDeciphered(MsgConn* c, const u8* plain, u32 length, void* owner) {
    if (Decode(c, plain, plain + length, owner))
        return 1;
    c->receiveEnabled = 0;
    return 0;
}

// Control messages before the keys are agreed; bytes consumed, 0 to end.
u32 OnKeyReply(MsgConn* c, const u8* msg, u32 length, void* owner) {
    // The reply is accepted once and only at its exact length; success changes the state, and no
    // later bytes reach Control.
    if (c->state != MSG_STATE_KEY_EXCHANGE || length != KEY_REPLY_LENGTH)
        return 0;
    u8 key[MSG_SECRET_BYTES];
    // The server sends the session key XORed with the shared secret, so a second XOR recovers it.
    for (u32 i = 0; i < MSG_SECRET_BYTES; ++i)
        key[i] = msg[2 + i] ^ c->secret[i];
    CptWipe(c->secret, sizeof c->secret);
    // Set before the callback, so that the callback can already send.
    c->state = MSG_STATE_ENCRYPTED;
    MsgUtilRc4Init(&c->recvCipher, MSG_SECRET_BYTES, key);
    CptWipe(key, sizeof key);
    // Both directions start from the same keyed state and advance separately from there, so the
    // copy must be made before either cipher is used.
    c->sendCipher = c->recvCipher;
    if (c->callback.fn && !c->callback.fn(owner, 0))
        return 0;
    return length;
}

u32 Control(MsgConn* c, const u8* p, u32 avail, void* owner) {
    if (avail < 2)
        return 0;
    u32 type = p[0];
    u32 length = p[1];
    // A length under 2 would consume nothing and never end.
    if (length < 2 || length > avail || type > CTRL_NOTICE)
        return 0;
    switch (type) {
    case CTRL_KEY:
        return OnKeyReply(c, p, length, owner);
    case CTRL_NOTICE:
        // Two header bytes and a 4-byte code make the minimum of 6. The callback's result is not
        // used, as a notice ends the connection either way.
        if (c->state == MSG_STATE_KEY_EXCHANGE && length >= 6 && c->callback.fn)
            c->callback.fn(owner, ReadLe32(p + 2));
        return 0;
    default:  // the server refused the exchange
        return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void MsgConnSetSocketSend(MsgSocketSendFn fn) {
    s_socketSend = fn ? fn : DefaultSocketSend;
}

MsgConn* MsgConnCreate(ExeSocket* socket, u32 key1, u32 state) {
    u32 largest = 0;
    // The second key is 1 for a plain connection and 0 for the other states, so the two kinds use
    // separate channels.
    MsgChannel* channel = MsgChannelAcquire(key1, state == MSG_STATE_PLAIN ? 1 : 0, &largest);
    if (!channel)
        return nullptr;
    u32 recordSize = largest + 3;
    // WidenScalars may store up to 12 zero bytes past the record, and Dispatch always clears 64.
    // With largest = 40 the record size is 43 and 55 would do, so 64 are taken; with 100 it is 103
    // and the room 115.
    u32 room = recordSize + SCALAR_OVERWRITE > RECORD_CLEAR ? recordSize + SCALAR_OVERWRITE : RECORD_CLEAR;
    // Zeroed because the decoder counts on an empty record from the first message on.
    u8* mem = static_cast<u8*>(MEMALLOC(sizeof(MsgConn) + room, MEM_FLAG_ZERO));
    MsgConn* c = new (mem) MsgConn(socket, key1, channel, state, recordSize, mem + sizeof(MsgConn));
    c->plans = MsgChannelRecvPlans(channel);
    return c;
}

MsgConn* MsgConnCreateSecure(ExeSocket* socket, u32 key1, MsgConnCallback callback,
                             u32 paramSize, const void* params, u32 secretLength,
                             const void* secret) {
    MsgConn* c = MsgConnCreate(socket, key1, MSG_STATE_KEY_EXCHANGE);
    if (!c)
        return nullptr;
    c->callback = callback;
    // Must come before the key exchange, which uses the secret as its seed.
    MsgConnSetSecret(c, secretLength, secret);
    if (!MsgConnKeyExchange(c, paramSize, params)) {
        // The socket is left open for the caller, who still owns it after a failed creation.
        MsgConnDestroy(c, 0, 0);
        return nullptr;
    }
    return c;
}

void MsgConnSetSecret(MsgConn* conn, u32 length, const void* bytes) {
    ASSERT(conn);
    if (length == 0) {
        EntropyGet(MSG_SECRET_BYTES, conn->secret);
        return;
    }
    ASSERT(bytes);
    // Longer input is cut to 20 bytes; shorter input leaves the other bytes as they were, which is
    // zero in a new connection.
    u32 n = length < MSG_SECRET_BYTES ? length : MSG_SECRET_BYTES;
    MemCopy(conn->secret, bytes, n);
}

bool MsgConnKeyExchange(MsgConn* conn, u32 paramSize, const void* params) {
    ASSERT(conn);
    if (!MsgDhParamsValid(params, paramSize)) {
        CptWipe(conn->secret, sizeof conn->secret);
        return false;
    }
    const u8* rec = static_cast<const u8*>(params);
    BigNum p, y, g, seed, x, z, pub;
    BigNum* all[] = {&p, &y, &g, &seed, &x, &z, &pub};
    for (BigNum* n : all)
        BigNumInit(n);
    // p starts at byte 8 of the parameter record and the server's public value at byte 72.
    BigNumFromBytes(&p, MSG_DH_BYTES, rec + 8);
    BigNumFromBytes(&y, MSG_DH_BYTES, rec + 8 + MSG_DH_BYTES);
    BigNumFromU32(&g, ReadLe32(rec + 4));
    BigNumFromBytes(&seed, MSG_SECRET_BYTES, conn->secret);
    // The private exponent x is drawn from the secret. Then z = Y^x mod p is the value shared with
    // the server, and pub = g^x mod p is what the server needs to compute it too.
    BigNumRandom(&x, 512, &seed);
    BigNumModExp(&z, &y, &x, &p);
    BigNumModExp(&pub, &g, &x, &p);

    // The seed has done its work; its place is taken by the first 20 bytes of z, which OnKeyReply
    // needs to uncover the session key.
    CptWipe(conn->secret, sizeof conn->secret);
    u32 zLength = 0;
    const u8* zBytes = BigNumGetBytes(&z, &zLength);
    MemCopy(conn->secret, zBytes, zLength < MSG_SECRET_BYTES ? zLength : MSG_SECRET_BYTES);

    u32 n = 0;
    const u8* pubBytes = BigNumGetBytes(&pub, &n);
    ASSERT(n <= MSG_DH_BYTES);
    u8 msg[2 + MSG_DH_BYTES];
    msg[0] = u8(CTRL_PUBLIC);
    // The length counts the two header bytes, 66 at most, so it fits its byte.
    msg[1] = u8(n + 2);
    MemCopy(msg + 2, pubBytes, n);
    for (BigNum* num : all)
        WipeNum(num);
    // The client speaks first, in the clear, straight to the socket.
    s_socketSend(conn->socket, msg, n + 2);
    return true;
}

void MsgConnDestroy(MsgConn* conn, u32 closeSocket, u32 slotIndex) {
    ASSERT(conn);
    // The decoder's plan pointers may dangle after this, so the connection must not receive again.
    // Bytes still in the send buffer are not sent; call MsgConnFlushPending first if they matter.
    MsgChannelRelease(conn->channel);
    if (conn->socket && closeSocket)
        ExeSocketShutdown(conn->socket, 1);
    if (slotIndex)
        MsgPropClear(conn, slotIndex);
    // Key material is wiped before the memory goes back to the allocator.
    CptWipe(&conn->recvCipher, sizeof conn->recvCipher);
    CptWipe(&conn->sendCipher, sizeof conn->sendCipher);
    CptWipe(conn->secret, sizeof conn->secret);
    conn->~MsgConn();
    MemFree(conn);
}

u32 MsgConnReceive(MsgConn* conn, const void* bytes, u32 length, void* owner) {
    ASSERT(conn);
    ASSERT(bytes || length == 0);
    // The traffic counters are touched on the interactive thread only, and bytes that are refused
    // below count as well.
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECV, length + TCP_OVERHEAD);
    if (!conn->receiveEnabled)
        return 0;
    if (!length)
        return 1;
    const u8* p = static_cast<const u8*>(bytes);
    u32 left = length;
    // One delivery may hold the key reply and the first enciphered bytes: of 30 bytes, 22 are the
    // reply and the other 8 go on to the cipher below.
    while (conn->state != MSG_STATE_ENCRYPTED) {
        u32 used = Control(conn, p, left, owner);
        if (!used) {
            conn->receiveEnabled = 0;
            return 0;
        }
        p += used;
        left -= used;
        if (!left)
            return 1;
    }
    u8 plain[4096];
    u32 touched = 0;
    while (left) {
        // The chunk size has no bearing on messages, since the decoder resumes at any byte.
        u32 n = left < sizeof plain ? left : u32(sizeof plain);
        // The largest chunk so far, so the final wipe covers just the part of the buffer that was
        // used: 5000 bytes come as 4096 and 904, and 4096 are wiped.
        touched = n > touched ? n : touched;
        CptRc4Crypt(&conn->recvCipher, plain, n, p);
        p += n;
        left -= n;
        if (!DecodeDeciphered(conn, plain, n, owner)) {
            CptWipe(plain, n);
            return 0;
        }
    }
    CptWipe(plain, touched);
    return 1;
}

u32 MsgConnReceiveDeciphered(MsgConn* conn, const void* bytes, u32 length, void* owner) {
    ASSERT(conn && conn->state == MSG_STATE_ENCRYPTED);
    ASSERT(bytes || length == 0);
    if (!conn->receiveEnabled)
        return 0;
    // The receive cipher does not advance here.
    return length ? DecodeDeciphered(conn, static_cast<const u8*>(bytes), length, owner) : 1;
}

void MsgConnSend(MsgConn* conn, u32 size, const void* record) {
    ASSERT(conn && record);
    ASSERT(size >= 4);
    // Nothing is reported to the caller: before the keys are agreed the record is simply dropped.
    if (conn->state != MSG_STATE_ENCRYPTED || !conn->sendEnabled)
        return;
    const u8* rec = static_cast<const u8*>(record);
    u32 id = ReadLe32(rec);
    // Reading starts at byte 4, behind the id.
    InlineSource src{rec, size, 4, id};
    SendRecord(conn, id, &src);
}

void MsgConnSendArgs(MsgConn* conn, const MsgArg* slots, u32 slotCount) {
    ASSERT(conn && slots);
    ASSERT(slotCount >= 1);
    if (conn->state != MSG_STATE_ENCRYPTED || !conn->sendEnabled)
        return;
    u32 id = u32(slots[0]);
    // Slot 0 held the id, so the fields start at slot 1.
    SlotSource src{slots, slotCount, 1, id};
    SendRecord(conn, id, &src);
}

void MsgConnFlush(MsgConn* conn) {
    ASSERT(conn);
    // Every flush counts towards the limit, also one forced by a full buffer, which the throttle
    // does not hold back.
    if (conn->throttle.intervalMs)
        ThrottleNote(&conn->throttle, TimeGetMs());
    ASSERT(conn->state == MSG_STATE_ENCRYPTED);
    u32 n = conn->sendPos;
    u8 cipher[MSG_SEND_BUFFER];
    // The cipher stream moves on by n bytes, so these bytes must reach the socket once and in this
    // order, or the far end deciphers garbage from here on.
    CptRc4Crypt(&conn->sendCipher, cipher, n, conn->sendBuffer);
    s_socketSend(conn->socket, cipher, n);
    conn->sendPos = 0;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SEND, n + TCP_OVERHEAD);
}

void MsgConnFlushPending(MsgConn* conn) {
    ASSERT(conn);
    // MsgConnFlush does not check for an empty buffer itself; without this test an empty send
    // would be made and use up a place in the throttle window.
    if (conn->sendPos)
        MsgConnFlush(conn);
}

void MsgConnSetDelay(MsgConn* conn, u32 delayAllowed) {
    ASSERT(conn);
    if (conn->socket)
        ExeSocketSetNagle(conn->socket, delayAllowed);
}

void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list) {
    ASSERT(conn);
    // Leaves the old list at once but joins the new one only with the next record sent, so bytes
    // already buffered wait for that or for another flush.
    ListLinkUnlink(&conn->flushLink);
    conn->flushList = list;
}

void MsgConnSetFlushLimit(MsgConn* conn, u32 intervalMs, u32 maximum) {
    ASSERT(conn);
    conn->throttle.intervalMs = intervalMs;
    conn->throttle.maximum = maximum;
    // The history is dropped, so flushes made before the change do not count against the new
    // limit.
    conn->throttle.times.Truncate(0);
}

u32 MsgConnState(const MsgConn* conn) {
    return conn->state;
}
u32 MsgConnBuffered(const MsgConn* conn) {
    return conn->sendPos;
}
ExeSocket* MsgConnSocket(const MsgConn* conn) {
    return conn->socket;
}

// ---------------------------------------------------------------------------

MsgFlushList* MsgFlushListCreate(u32 periodMs) {
    auto* list = new (MEMALLOC(sizeof(MsgFlushList), 0)) MsgFlushList;
    list->conns.SetLinkOffset(i32(offsetof(MsgConn, flushLink)));
    list->periodMs = periodMs;
    // Makes a new list due at once: with a period of 50 at time 1000 it is set to 949, and the
    // time to run comes out as -1 ms.
    list->lastRun = TimeGetMs() - periodMs - 1;
    return list;
}

void MsgFlushListDestroy(MsgFlushList* list) {
    if (!list)
        return;
    for (MsgConn* c : list->conns) {
        list->conns.Unlink(c);
        // SendRecord checks this pointer, so later records just stay buffered until the buffer
        // fills or someone flushes.
        c->flushList = nullptr;
    }
    list->~MsgFlushList();
    MemFree(list);
}

double MsgFlushListTimeToRun(MsgFlushList* list) {
    ASSERT(list);
    if (list->conns.IsEmpty())
        return HUGE_VAL;
    // Negative when overdue. The unsigned sum is taken as a signed difference, so the wrap of the
    // clock does no harm.
    return double(i32(list->lastRun + list->periodMs - TimeGetMs())) * 0.001;
}

void MsgFlushListRun(MsgFlushList* list) {
    ASSERT(list);
    if (list->conns.IsEmpty())
        return;
    // The period is not checked here; the caller decides when to run, going by
    // MsgFlushListTimeToRun.
    u32 now = TimeGetMs();
    list->lastRun = now;
    for (MsgConn* c : list->conns) {
        // The buffer may have emptied since the last send, by filling up exactly or by an explicit
        // flush.
        if (!c->sendPos) {
            list->conns.Unlink(c);
        } else if (!ThrottleFull(&c->throttle, now)) {
            // A connection over its flush limit skips this branch and stays listed, so a later run
            // tries it again.
            MsgConnFlush(c);
            list->conns.Unlink(c);
        }
    }
}
