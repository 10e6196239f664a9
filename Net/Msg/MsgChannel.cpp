/*
 * Keeps a process-wide registry of channels, each found by a pair of keys, and turns registered
 * format tables into id-indexed lookups plus the compiled steps the decoder runs. Registration
 * checks every format with MsgFormatSize, stores it under its id and, for receive formats, has
 * CompileRecv append steps to one array that the plans index. One mutex guards the registry and
 * the reference counts; helpers ending in Locked expect it to be held. Tables must be complete
 * before a connection acquires the channel, because connections then read tables, plans and steps
 * without the lock.
 */
#include <cstdio>
#include <mutex>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgPlan.h"

// Reference-counted: the registry holds one reference and each MsgChannelAcquire adds another, so
// an unregistered channel lives on until its last holder releases it. The arrays sends, recvs and
// plans are indexed directly by message id, and a zeroed entry means the id is not registered.
struct MsgChannel {
    u32 refs = 1;  // the registry's
    ListLink link;
    u32 key1;
    u32 key2;
    // Largest MsgFormatSize among the receive formats; MsgConnCreate sizes its record buffer from
    // it.
    u32 largestRecv = 0;
    TArray<MsgSendDef> sends;
    TArray<MsgRecvDef> recvs;
    TArray<MsgRecvPlan> plans;  // by id, beside recvs
    // The steps of all receive formats one after another; a plan finds its own by first and count.
    TArray<MsgStep> steps;

    MsgChannel(u32 k1, u32 k2) : key1(k1), key2(k2) {}
    ~MsgChannel() { ASSERT(refs == 0); }
};

namespace {

std::mutex s_lock;
TList<MsgChannel>* s_registry;

void Destroy(MsgChannel* channel) {
    channel->~MsgChannel();
    MemFree(channel);
}

// May free the channel, so the caller must have taken it off the registry list before giving up
// the registry's reference.
void ReleaseLocked(MsgChannel* channel) {
    ASSERT(channel->refs > 0);
    if (--channel->refs == 0)
        Destroy(channel);
}

MsgChannel* FindLocked(u32 key1, u32 key2) {
    if (!s_registry)
        return nullptr;
    for (MsgChannel* c : *s_registry)
        if (c->key1 == key1 && c->key2 == key2)
            return c;
    return nullptr;
}

MsgChannel* GetOrCreateLocked(u32 key1, u32 key2) {
    if (!s_registry) {
        s_registry = new (MEMALLOC(sizeof(TList<MsgChannel>), 0)) TList<MsgChannel>;
        // The list is intrusive: it is told where in a MsgChannel the link sits, and that must be
        // set before the first insertion.
        s_registry->SetLinkOffset(i32(offsetof(MsgChannel, link)));
    }
    MsgChannel* c = FindLocked(key1, key2);
    if (!c) {
        c = new (MEMALLOC(sizeof(MsgChannel), 0)) MsgChannel(key1, key2);
        s_registry->InsertTail(c);
    }
    // Tables can only be added while no connection holds the channel.
    ASSERT(c->refs == 1);
    return c;
}

// Walks the format pointers of a table of MsgSendDef or MsgRecvDef alike: format is the first
// member of both, and stride is the size of one entry. Word 0 of each format is the id.
u32 LargestId(const u32* const* formats, u32 count, size_t stride) {
    u32 largest = 0;
    const u8* p = reinterpret_cast<const u8*>(formats);
    for (u32 i = 0; i < count; ++i, p += stride) {
        const u32* format = *reinterpret_cast<const u32* const*>(p);
        ASSERT(format);
        if (format[0] > largest)
            largest = format[0];
    }
    return largest;
}

// Client end (key 2 = 0): small sends, large receives; the far end swaps them.
u32 SendLimit(const MsgChannel* c) {
    // For key1 = 3, key2 = 0 this gives 512 bytes per field for sends, while RecvLimit gives 4096.
    // With bit 0x80 set in key1 both directions get 4096.
    return (c->key2 == 0 && !(c->key1 & 0x80)) ? MSG_FIELD_LIMIT_SMALL : MSG_FIELD_LIMIT_LARGE;
}
u32 RecvLimit(const MsgChannel* c) {
    return (c->key2 != 0 && !(c->key1 & 0x80)) ? MSG_FIELD_LIMIT_SMALL : MSG_FIELD_LIMIT_LARGE;
}

template <class Def>
void GrowById(TArray<Def>* defs, const Def* table, u32 count) {
    for (u32 i = 0; i < count; ++i)
        ASSERT(table[i].words != 0);
    // Reads table[0], so count must not be 0; MsgChannelRegister skips empty tables.
    u32 largest = LargestId(&table[0].format, count, sizeof(Def));
    ASSERT(largest < 0x10000);  // ids travel as u16
    u32 old = defs->Count();
    // The array grows to the largest id plus one, whatever the number of entries: ids 2 and 9 in
    // an empty array make 10 entries. The new ones are zeroed, so that words == 0 marks the gaps
    // as empty.
    if (largest + 1 > old) {
        defs->SetCount(largest + 1);
        MemZero(defs->Ptr() + old, (largest + 1 - old) * sizeof(Def));
    }
}

void AddSend(MsgChannel* c, const MsgSendDef* table, u32 count) {
    GrowById(&c->sends, table, count);
    u32 limit = SendLimit(c);
    for (u32 i = 0; i < count; ++i) {
        MsgSendDef& slot = c->sends[table[i].format[0]];
        // The slot must still be empty, which catches an id registered twice, within this table or
        // by an earlier one.
        ASSERT(slot.words == 0);
        slot = table[i];
        ASSERT(MsgFormatSize(slot.format, slot.words, limit) <= MSG_RECORD_LIMIT);
    }
}

// The decoder's steps of a format MsgFormatSize has accepted; at least one.
void CompileRecv(TArray<MsgStep>* steps, const u32* format, u32 words) {
    const u32 first = steps->Count();
    // Neighbouring scalar fields share one step, so the decoder can widen them together. For U32,
    // INT of 2 bytes, U32X2 the step gets units 4, widths 0x4424 (lowest digit first) and wire 14,
    // and fills 16 record bytes.
    u32 run = ~0u;  // the scalar step still open
    for (u32 w = 1; w < words; ++w) {
        const MsgFieldDesc d = format[w];
        const u32 type = MsgDescType(d);
        u32 widths[3];
        u32 values = 0;
        switch (type) {
        case MSG_FIELD_U32:
        case MSG_FIELD_U32B:
            widths[values++] = 4;
            break;
        case MSG_FIELD_U32X3:
            widths[values++] = 4;
            [[fallthrough]];
        case MSG_FIELD_U32X2:
            widths[values++] = 4;
            widths[values++] = 4;
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
            widths[values++] = MsgDescCount(d);
            break;
        default:
            break;
        }
        if (values) {
            for (u32 v = 0; v < values; ++v) {
                // A step holds at most MSG_STEP_UNITS values; a longer run goes on in a new step.
                if (run == ~0u || (*steps)[run].units == MSG_STEP_UNITS) {
                    MsgStep open{};
                    open.kind = MSG_STEP_SCALARS;
                    run = steps->Push(open) - 1;
                }
                MsgStep& s = (*steps)[run];
                s.widths |= u64(widths[v]) << (4 * s.units);
                s.wire += widths[v];
                ++s.units;
            }
            continue;
        }
        // Any other field closes the run, so a later scalar opens a new step and the steps stay in
        // wire order.
        run = ~0u;
        MsgStep s{};
        switch (type) {
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK_B:
            s.kind = MSG_STEP_BYTES;
            s.wire = MsgDescCount(d);
            break;
        case MSG_FIELD_COUNT:
            // With the array that must follow it.
            ++w;
            ASSERT(w < words && (MsgDescType(format[w]) == MSG_FIELD_ARRAY ||
                                 MsgDescType(format[w]) == MSG_FIELD_ARRAY_B));
            s.kind = MSG_STEP_ARRAY;
            s.shift = u8(MsgDescShift(d));
            s.max = MsgDescCount(d);
            break;
        case MSG_FIELD_STRING:
            s.kind = MSG_STEP_STRING;
            s.max = MsgDescCount(d);
            break;
        case MSG_FIELD_GROUP:
            // The steps after this one, up to the end of the plan, are the repeated part; the
            // decoder loops over them.
            s.kind = MSG_STEP_GROUP;
            s.max = MsgDescCount(d);
            break;
        default:
            ASSERT_MSG(false, "field type");
        }
        steps->Push(s);
    }
    // A format with nothing but its id still gets a step, one without values, because Decode reads
    // a plan's first step before it looks at anything else.
    if (steps->Count() == first) {
        MsgStep none{};
        none.kind = MSG_STEP_SCALARS;
        steps->Push(none);
    }
}

void AddRecv(MsgChannel* c, const MsgRecvDef* table, u32 count) {
    GrowById(&c->recvs, table, count);
    const u32 old = c->plans.Count();
    if (c->recvs.Count() > old) {
        c->plans.SetCount(c->recvs.Count());
        MemZero(c->plans.Ptr() + old, (c->recvs.Count() - old) * sizeof(MsgRecvPlan));
    }
    u32 limit = RecvLimit(c);
    for (u32 i = 0; i < count; ++i) {
        MsgRecvDef& slot = c->recvs[table[i].format[0]];
        ASSERT(slot.words == 0);
        ASSERT(table[i].handler);
        slot = table[i];
        u32 size = MsgFormatSize(slot.format, slot.words, limit);
        ASSERT(size <= MSG_RECORD_LIMIT);
        if (size > c->largestRecv)
            c->largestRecv = size;
        MsgRecvPlan& plan = c->plans[slot.format[0]];
        plan.handler = slot.handler;
        // Stored as an index, since the step array goes on growing while further formats are
        // added.
        plan.first = c->steps.Count();
        CompileRecv(&c->steps, slot.format, slot.words);
        plan.count = c->steps.Count() - plan.first;
        // Flat means the whole message is one scalar step, which Decode can widen and dispatch
        // without saving any state.
        plan.flat = plan.count == 1 && c->steps[plan.first].kind == MSG_STEP_SCALARS;
    }
}

// Process exit releases what shut-down left registered.
struct RegistryTeardown {
    ~RegistryTeardown() {
        std::lock_guard<std::mutex> hold(s_lock);
        if (!s_registry)
            return;
        while (MsgChannel* c = s_registry->Head()) {
            s_registry->Unlink(c);
            ReleaseLocked(c);
        }
        s_registry->~TList<MsgChannel>();
        MemFree(s_registry);
        s_registry = nullptr;
    }
} s_teardown;

}  // namespace

// Record sizes differ from wire sizes: an INT of one byte takes 4 record bytes, a count word sent
// as two bytes takes 4, and a string of at most 20 characters takes 40 however short its text is.
u32 MsgFieldRecordBytes(MsgFieldDesc d, u32 arrayBytes) {
    switch (MsgDescType(d)) {
    case MSG_FIELD_U32X2:
        return 8;
    case MSG_FIELD_U32X3:
        return 12;
    case MSG_FIELD_BLOCK:
    case MSG_FIELD_BLOCK_B:
        return MsgDescCount(d);
    case MSG_FIELD_ARRAY:
    case MSG_FIELD_ARRAY_B:
        return arrayBytes;
    case MSG_FIELD_STRING:
        return 2 * MsgDescCount(d);
    default:  // values and counts
        return 4;
    }
}

// Adds up the record bytes of each field at its maximum. A U32, then a COUNT of 10 elements with
// shift 1 and its ARRAY, give 4 for the id + 4 + 4 + 20 = 32. The checks made here are what
// CompileRecv and WriteFields rely on.
u32 MsgFormatSize(const u32* format, u32 words, u32 limit) {
    ASSERT(format && words);
    u32 size = 4;
    u32 pending = 0;  // bytes announced by a type-11 word, for the next word
    bool group = false;
    u32 groupStart = 0;
    u32 groupMax = 0;
    for (u32 w = 1; w < words; ++w) {
        MsgFieldDesc d = format[w];
        u32 type = MsgDescType(d);
        u32 count = MsgDescCount(d);
        u32 shift = MsgDescShift(d);
        switch (type) {
        case MSG_FIELD_U32:
        case MSG_FIELD_U32B:
        case MSG_FIELD_U32X2:
        case MSG_FIELD_U32X3:
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_B:
            ASSERT(count >= 1 && count <= limit && count <= 4);
            break;
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK_B:
            ASSERT(count >= 1 && count <= limit);
            break;
        case MSG_FIELD_COUNT:
            ASSERT(pending == 0);
            break;
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_B:
            ASSERT(pending != 0 && pending <= limit);
            break;
        case MSG_FIELD_STRING:
            // The count is in 16-bit characters and the limit in bytes, hence the half.
            ASSERT(count >= 1 && count <= limit / 2);
            ASSERT(count % 2 == 0);
            ASSERT(shift == 1);
            break;
        case MSG_FIELD_GROUP:
            // One group per format: it takes in all the fields after it, so a second would have to
            // be nested.
            ASSERT(!group);
            ASSERT(count >= 1 && count <= MSG_GROUP_MAX);
            break;
        default:
            ASSERT_MSG(false, "field type");
        }
        size += MsgFieldRecordBytes(d, pending);
        if (type == MSG_FIELD_COUNT) {
            // Widened because a 24-bit count shifted by up to 15 needs as many as 39 bits.
            u64 bytes = u64(count) << shift;
            ASSERT(bytes >= 1 && bytes <= limit);
            pending = u32(bytes);
        } else {
            // A count word must be followed directly by its array.
            if (type != MSG_FIELD_ARRAY && type != MSG_FIELD_ARRAY_B)
                ASSERT(pending == 0);
            pending = 0;
        }
        if (type == MSG_FIELD_GROUP) {
            group = true;
            groupMax = count;
            groupStart = size;
        }
        ASSERT(size <= 0x100000);  // keeps the sums below from overflowing
    }
    // A count word at the very end would announce an array that never comes.
    ASSERT(pending == 0);
    if (group) {
        // One repetition is already in size, and the maximum number is added on top, so the bound
        // has room for one more than the group allows. With element 8 and maximum 3, 24 bytes are
        // added to the 8 counted above.
        u32 element = size - groupStart;
        ASSERT(element >= 1);
        size += element * groupMax;
    }
    return size;
}

void MsgChannelRegister(u32 key1, u32 key2, const MsgSendDef* sends, u32 sendCount,
                        const MsgRecvDef* recvs, u32 recvCount) {
    std::lock_guard<std::mutex> hold(s_lock);
    MsgChannel* c = GetOrCreateLocked(key1, key2);
    if (sendCount) {
        ASSERT(sends);
        AddSend(c, sends, sendCount);
    }
    if (recvCount) {
        ASSERT(recvs);
        AddRecv(c, recvs, recvCount);
    }
}

void MsgChannelUnregister(u32 key1, u32 key2) {
    std::lock_guard<std::mutex> hold(s_lock);
    MsgChannel* c = FindLocked(key1, key2);
    if (!c)
        return;
    // Unlinked first, as the release may free the channel together with its link.
    s_registry->Unlink(c);
    ReleaseLocked(c);
}

MsgChannel* MsgChannelAcquire(u32 key1, u32 key2, u32* outLargestRecv) {
    std::lock_guard<std::mutex> hold(s_lock);
    MsgChannel* c = FindLocked(key1, key2);
    if (!c)
        return nullptr;
    ++c->refs;
    if (outLargestRecv)
        *outLargestRecv = c->largestRecv;
    return c;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    std::lock_guard<std::mutex> hold(s_lock);
    ReleaseLocked(channel);
}

const MsgSendDef* MsgChannelSendDef(MsgChannel* channel, u32 id) {
    ASSERT(channel);
    // Read without the lock: the caller's reference keeps the channel alive, and GetOrCreateLocked
    // refuses new tables while anyone but the registry holds one.
    ASSERT(id < channel->sends.Count());
    const MsgSendDef* def = &channel->sends[id];
    ASSERT(def->words != 0);
    return def;
}

const MsgRecvDef* MsgChannelRecvDef(MsgChannel* channel, u32 id) {
    ASSERT(channel);
    if (id >= channel->recvs.Count())
        return nullptr;
    const MsgRecvDef* def = &channel->recvs[id];
    return def->words ? def : nullptr;
}

MsgRecvPlans MsgChannelRecvPlans(MsgChannel* channel) {
    ASSERT(channel);
    // Raw pointers into the channel's arrays, valid only as long as the caller keeps its
    // reference.
    return {channel->plans.Ptr(), channel->plans.Count(), channel->steps.Ptr()};
}

void MsgDefError(u32 id) {
    static char text[32];
    // The longest text, for id 4294967295, is 21 characters and the terminator, so it fits.
    std::snprintf(text, sizeof(text), "MsgDefErr: %u", id);
    AssertFatal(text, "MsgConn", __LINE__);
}
