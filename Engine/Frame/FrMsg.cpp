// Handle table, procedure chains, the class registry, notifications and
// broadcasts. Procedures may destroy any frame while they run, so every step
// after a call re-checks the handles it still needs.
#include <cstddef>
#include <new>

#include "Base/rtl/HashBytes.h"
#include "Engine/Frame/FrRecord.h"

// One frame's subscription to one broadcast id, linked into two lists at once: the id's list
// through bcastLink and the frame's chain.subs through frameLink. Freeing it leaves both. A null
// rec marks a walk marker on the stack of FrMsgBroadcastInternal.
struct FrSubscription {
    FrFrameRecord* rec;
    u32 id;
    ListLink bcastLink;
    ListLink frameLink;
};

// Indexed by handle. A slot holds its record while the frame lives, kDying once the chain is
// freed, and null after FrHandleReleaseDeferred has put the handle on the free stack.
TArray<FrFrameRecord*> g_frHandleRecords;

namespace {

FrFrameRecord* const kDying = FR_HANDLE_DYING;

struct BroadcastList {
    HashNode node;
    u32 id;
    TList<FrSubscription> subs;
};

// A freed handle waits in `deferred` before it reaches `freeStack`, so it cannot name a new frame
// until FrHandleReleaseDeferred runs. `live` counts frames, not slots.
struct HandleTable {
    TArray<FrFrameRecord*>& records = g_frHandleRecords;
    TArray<FrHandle> freeStack;
    TArray<FrHandle> deferred;
    i32 live = 0;
};

HandleTable s_handles;
TArray<FrMsgProc> s_classes;  // sorted by address
THash<BroadcastList> s_broadcasts;

// Slot 0 is filled here, so a non-empty table means the set-up is done. FrMsgShutdown empties it,
// and the next FrMsgChainInit starts over.
void HandleTableInit() {
    if (s_handles.records.Count())
        return;
    s_handles.records.SetChunk(64);
    s_handles.freeStack.SetChunk(64);
    s_handles.deferred.SetChunk(64);
    s_handles.records.Push(nullptr);  // handle 0 never names a frame
}

uintptr_t ProcKey(FrMsgProc proc) {
    return reinterpret_cast<uintptr_t>(proc);
}

// Index of the first class at or above the procedure's address.
u32 ClassLowerBound(FrMsgProc proc) {
    // With classes at addresses 10, 20 and 30, a search for 20 narrows (0,3) to (0,1) to (1,1) and
    // returns 1; a search for 40 returns 3, the count, so callers must check the range.
    u32 lo = 0, hi = s_classes.Count();
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        if (ProcKey(s_classes[mid]) < ProcKey(proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Each chain entry comes through here, but FR_MSG_CLASS_REGISTER goes out only when the procedure
// is not in the registry yet.
void ClassRegister(FrMsgProc proc) {
    u32 at = ClassLowerBound(proc);
    if (at < s_classes.Count() && s_classes[at] == proc)
        return;
    if (!s_classes.Count())
        s_classes.SetChunk(64);
    s_classes.Add();
    // Shift from the end downwards, so no entry is overwritten before it has been copied.
    for (u32 i = s_classes.Count() - 1; i > at; --i)
        s_classes[i] = s_classes[i - 1];
    s_classes[at] = proc;
    // Sent after the insertion: a handler that creates a frame of this same class finds it
    // registered and does not register it twice.
    FrMsgCallClass(proc, FR_MSG_CLASS_REGISTER, 0);
}

void ClassUnregisterAll() {
    // The walk uses a list moved out of the registry, so a handler that registers a class does not
    // disturb it. Classes are told from the highest address to the lowest.
    TArray<FrMsgProc> classes(std::move(s_classes));
    for (u32 i = classes.Count(); i > 0; --i)
        FrMsgCallClass(classes[i - 1], FR_MSG_CLASS_UNREGISTER, 0);
}

// The table is made at the first subscription; until then its slot count is 0, which BroadcastFind
// tests before it looks anything up.
void BroadcastsInit() {
    if (s_broadcasts.SlotCount())
        return;
    s_broadcasts.Initialize(offsetof(BroadcastList, node), 8);
    s_broadcasts.SetMaxSlots(1024);
}

BroadcastList* BroadcastFind(u32 id) {
    if (!s_broadcasts.SlotCount())
        return nullptr;
    return s_broadcasts.Find(HashDword(id), [id](const BroadcastList* b) { return b->id == id; });
}

FrSubscription* SubscriptionFind(FrFrameRecord* rec, u32 id) {
    for (FrSubscription* s : rec->chain.subs) {
        if (s->id == id)
            return s;
    }
    return nullptr;
}

// The object was built by placement new in MEMALLOC memory, so the destructor is called by hand
// before the memory goes back.
void SubscriptionFree(FrSubscription* s) {
    s->~FrSubscription();  // the links unlink themselves
    MemFree(s);
}

}  // namespace

// ---------------------------------------------------------------- handles

FrFrameRecord* FrHandleToRecord(FrHandle handle) {
    // A dead handle is a caller's error here, not a null result: check FrHandleIsValid first.
    ASSERT(FrHandleIsValid(handle));
    return s_handles.records[handle];
}

// Ends the quarantine of freed handles. Whoever still holds one of them across this call may find
// it naming another frame, since FrMsgChainInit takes handles from the stack, last released first.
void FrHandleReleaseDeferred() {
    for (FrHandle h : s_handles.deferred) {
        ASSERT(h < s_handles.records.Count() && s_handles.records[h]);
        s_handles.records[h] = nullptr;
        s_handles.freeStack.Push(h);
    }
    s_handles.deferred.Truncate(0);
}

i32 FrLiveFrameCount() {
    return s_handles.live;
}

// ---------------------------------------------------------------- chains

void FrMsgChainInit(FrFrameRecord* rec, u32 childId) {
    ASSERT(rec != nullptr);
    HandleTableInit();
    FrMsgChain& chain = rec->chain;
    chain.entries.SetChunk(21);
    chain.subs.SetLinkOffset(i32(offsetof(FrSubscription, frameLink)));
    chain.childId = childId;
    FrHandle h;
    // Released handles are used before the table grows. In a fresh table only slot 0 is taken, so
    // the first frame gets handle 1.
    if (s_handles.freeStack.Count()) {
        h = s_handles.freeStack.Pop();
        ASSERT(h < s_handles.records.Count());
        s_handles.records[h] = rec;
    } else {
        h = s_handles.records.Count();
        s_handles.records.Push(rec);
    }
    chain.handle = h;
    ++s_handles.live;
}

u32 FrMsgCallEntry(FrFrameRecord* rec, u32 index, u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(rec != nullptr);
    FrProcEntry& e = rec->chain.entries[index];
    ASSERT(e.proc != nullptr);
    // The message carries the address of the entry's instance slot, so what a procedure stores
    // there is at hand in its next call. The index tells FrMsgDefault where to go on.
    FrMessage msg{rec->chain.handle, id, &e.instance, rec->style, e.flags, index};
    return e.proc(&msg, wparam, lparam);
}

// Class messages belong to no frame: handle 0 and a null instance pointer, so a procedure must
// look at the id before it touches its instance.
u32 FrMsgCallClass(FrMsgProc proc, u32 id, FrParam wparam) {
    ASSERT(proc != nullptr);
    FrMessage msg{0, id, nullptr, 0, 0, 0};
    return proc(&msg, wparam, 0);
}

// Calls one procedure only, the highest attached one; those below run only if it passes the
// message on through FrMsgDefault. While a chain is attaching, entries not yet reached are
// skipped. Returns 0 when none is attached.
u32 FrMsgSendTop(FrFrameRecord* rec, u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(id != FR_MSG_ATTACH && id != FR_MSG_DETACH);
    const TArray<FrProcEntry>& entries = rec->chain.entries;
    for (u32 i = entries.Count(); i > 0; --i) {
        const FrProcEntry& e = entries[i - 1];
        if (e.proc && (e.flags & FR_ENTRY_ATTACHED))
            return FrMsgCallEntry(rec, i - 1, id, wparam, lparam);
    }
    return 0;
}

// Passes a message to the next entry below the caller's that has a procedure. From index 2 with
// entry 1 empty it calls entry 0, and a further default from there returns 0. Attach and detach
// are not passed on, because each entry is sent its own.
u32 FrMsgDefault(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    ASSERT(msg != nullptr);
    if (!msg->frame || !FrHandleIsValid(msg->frame) || msg->id == FR_MSG_ATTACH ||
        msg->id == FR_MSG_DETACH)
        return 0;
    FrFrameRecord* rec = FrHandleToRecord(msg->frame);
    TArray<FrProcEntry>& entries = rec->chain.entries;
    ASSERT(msg->index < entries.Count());
    for (u32 i = msg->index; i > 0; --i) {
        FrProcEntry& e = entries[i - 1];
        if (!e.proc)
            continue;
        FrMessage down = *msg;
        down.index = i - 1;
        down.instance = &e.instance;
        down.flags = e.flags;
        return e.proc(&down, wparam, lparam);
    }
    return 0;
}

// Asks each class for its base until one names none, then attaches from the base upwards. If C
// names B and B names A, the entries are gathered as C, B, A and reversed to A, B, C, which leaves
// C on top to receive messages first.
void FrMsgChainAttach(FrFrameRecord* rec, FrMsgProc proc, FrParam param) {
    FrMsgChain& chain = rec->chain;
    ASSERT(chain.entries.Count() == 0);
    FrFrameRecord* parent = FrRelationParent(&rec->relation);
    FrClassQuery query{parent ? parent->chain.handle : 0, &rec->style, param, nullptr, 0, param};
    TArray<FrParam> params;
    params.SetChunk(64);
    u32 pendingFlags = 0;
    FrParam current = param;
    while (proc) {
        ClassRegister(proc);
        *chain.entries.Add() = FrProcEntry{proc, nullptr, pendingFlags};
        params.Push(current);
        query.param = current;
        // Reset before each query: a class that leaves the query alone has no base and so ends the
        // chain.
        query.base = nullptr;
        query.baseFlags = 0;
        query.baseParam = current;
        FrMsgCallClass(proc, FR_MSG_CLASS_QUERY, reinterpret_cast<FrParam>(&query));
        ASSERT(!(query.baseFlags & FR_ENTRY_ATTACHED));
        ASSERT(query.base != proc);
        // These flags belong to the base's entry, which the next round creates; the first entry
        // starts with none.
        pendingFlags = query.baseFlags;
        current = query.baseParam;
        proc = query.base;
    }

    u32 n = chain.entries.Count();
    for (u32 i = 0; i < n / 2; ++i) {
        FrProcEntry t = chain.entries[i];
        chain.entries[i] = chain.entries[n - 1 - i];
        chain.entries[n - 1 - i] = t;
    }

    // The queries gave the classes a pointer to the style, so it is applied after the last of them
    // and before the first attach.
    FrFrameRecordOnStyle(rec);

    FrHandle h = chain.handle;
    // The handle is tested before each step because an attach handler may destroy the frame, after
    // which the record must not be read.
    for (u32 i = 0; i < n && FrHandleIsValid(h); ++i) {
        FrProcEntry& e = rec->chain.entries[i];
        u32 flags = e.flags;
        // Set before the call, so that messages sent to the frame during the attach reach this
        // procedure. The message itself carries the flags from before.
        e.flags |= FR_ENTRY_ATTACHED;
        // The parameters were not reversed with the entries: with three entries, entry 0 takes
        // params[2]. The procedure gets the address of this local word, which is gone after the
        // call.
        FrParam word = params[n - 1 - i];
        FrMessage msg{h, FR_MSG_ATTACH, &e.instance, rec->style, flags, 0};
        e.proc(&msg, reinterpret_cast<FrParam>(&word), 0);
    }
}

// Detaches from the top down, the reverse of the attach. False means a handler destroyed the frame
// and the caller must not touch the record again.
bool FrMsgChainDetach(FrFrameRecord* rec) {
    FrHandle h = rec->chain.handle;
    // A procedure may destroy its frame while it detaches: the nested destroy
    // goes on below the entry being detached, so none is detached twice.
    for (u32 i = rec->chain.entries.Count(); i > 0; --i) {
        u32 at = i - 1;
        if (at >= rec->chain.detachBelow)
            continue;
        FrProcEntry& e = rec->chain.entries[at];
        if (!e.proc || !(e.flags & FR_ENTRY_ATTACHED))
            continue;
        // Lowered before the call: if entry 2 destroys the frame from its detach, the nested run
        // skips 2 and goes on with 1 and 0.
        rec->chain.detachBelow = at;
        FrMessage msg{h, FR_MSG_DETACH, &e.instance, rec->style, e.flags, 0};
        e.proc(&msg, 0, 0);
        if (!FrHandleIsValid(h))
            return false;
        // Looked up anew, since the handler may have made the entry array move. Until here the
        // entry keeps its bit and can still receive messages.
        rec->chain.entries[at].flags &= ~FR_ENTRY_ATTACHED;
    }
    return true;
}

void FrMsgChainFree(FrFrameRecord* rec) {
    FrMsgChain& chain = rec->chain;
    chain.entries.Free();
    while (FrSubscription* s = chain.subs.Head())
        SubscriptionFree(s);
    FrHandle h = chain.handle;
    // A zero handle means this chain has been freed already, so the live count is not lowered
    // twice.
    if (!h)
        return;
    s_handles.records[h] = kDying;
    s_handles.deferred.Push(h);
    chain.handle = 0;
    // The last frame to go unregisters the classes; a later frame registers its own again.
    if (--s_handles.live == 0)
        ClassUnregisterAll();
}

// The new entry has no procedure, so FrMsgSendTop and FrMsgDefault pass over it until
// FrMsgChainReplace fills it.
u32 FrMsgChainAppend(FrFrameRecord* rec) {
    *rec->chain.entries.Add() = FrProcEntry{nullptr, nullptr, 0};
    return rec->chain.entries.Count() - 1;
}

// Detaches the old procedure, if any, and attaches the new one with a zero parameter. A null
// procedure just empties the entry.
void FrMsgChainReplace(FrFrameRecord* rec, u32 index, FrMsgProc proc, u32 flags) {
    ASSERT(index < rec->chain.entries.Count());
    ASSERT(rec->chain.entries[index].instance == nullptr);
    ASSERT(!(flags & FR_ENTRY_ATTACHED));
    FrHandle h = rec->chain.handle;
    if (rec->chain.entries[index].proc) {
        FrProcEntry& e = rec->chain.entries[index];
        FrMessage msg{h, FR_MSG_DETACH, &e.instance, rec->style, e.flags, index};
        e.proc(&msg, 0, 0);
        if (!FrHandleIsValid(h))
            return;
    }
    FrProcEntry& e = rec->chain.entries[index];
    e.proc = proc;
    e.flags = flags | FR_ENTRY_ATTACHED;
    if (!proc)
        return;
    ClassRegister(proc);
    // ClassRegister may have called the new procedure for the first time, and that call too can
    // destroy the frame.
    if (!FrHandleIsValid(h))
        return;
    FrParam zero = 0;
    FrMsgCallEntry(rec, index, FR_MSG_ATTACH, reinterpret_cast<FrParam>(&zero), 0);
    // The handler may have popped the entry as well, hence the range check besides the handle
    // check.
    if (FrHandleIsValid(h) && index < rec->chain.entries.Count())
        rec->chain.entries[index].flags |= FR_ENTRY_ATTACHED;
}

// Only the last entry can go, so the indices of the others stay as they are. No detach is sent;
// FrMsgChainReplace with a null procedure does that.
void FrMsgChainPop(FrFrameRecord* rec, u32 index) {
    ASSERT(index + 1 == rec->chain.entries.Count());
    rec->chain.entries.Truncate(index);
}

// Applies to every entry with this procedure. A bit in both masks ends up set, because clearing
// comes first.
void FrMsgChainSetFlags(FrFrameRecord* rec, FrMsgProc proc, u32 set, u32 clear) {
    ASSERT(!(set & FR_ENTRY_ATTACHED) && !(clear & FR_ENTRY_ATTACHED));
    for (FrProcEntry& e : rec->chain.entries) {
        if (e.proc == proc)
            e.flags = (e.flags & ~clear) | set;
    }
}

u32 FrMsgChainHasProc(const FrFrameRecord* rec, FrMsgProc proc) {
    for (const FrProcEntry& e : rec->chain.entries) {
        if (e.proc == proc)
            return 1;
    }
    return 0;
}

u32 FrClassRegistryCount() {
    return s_classes.Count();
}

// ---------------------------------------------------------------- notifications

void FrMsgNotify(FrFrameRecord* rec, u32 code, FrParam first, FrParam second) {
    // A frame without a parent sends nothing, not even to itself.
    if (!rec->relation.parent)
        return;
    FrHandle h = rec->chain.handle;
    FrNotifyRecord note{h, rec->chain.childId, code, first, second, 0};
    // The frame sees its own notification first. A non-zero result written through lparam, or the
    // frame's death, keeps it from the parent.
    FrMsgSendTop(rec, FR_MSG_NOTIFY, reinterpret_cast<FrParam>(&note),
                 reinterpret_cast<FrParam>(&note.result));
    if (!FrHandleIsValid(h) || note.result)
        return;
    // The child is alive, so its parent is too: parents outlive their children.
    FrFrameRecord* parent = FrRelationParent(&FrHandleToRecord(h)->relation);
    FrMsgSendTop(parent, FR_MSG_CHILD_NOTIFY, reinterpret_cast<FrParam>(&note), 0);
}

// ---------------------------------------------------------------- broadcasts

void FrMsgSubscribe(FrFrameRecord* rec, u32 id) {
    // Subscribing twice counts once, so a single unsubscribe ends it.
    if (SubscriptionFind(rec, id))
        return;
    BroadcastList* list = BroadcastFind(id);
    if (!list) {
        BroadcastsInit();
        list = new (MEMALLOC(sizeof(BroadcastList), MEM_FLAG_ZERO)) BroadcastList();
        list->id = id;
        list->subs.SetLinkOffset(i32(offsetof(FrSubscription, bcastLink)));
        s_broadcasts.Add(list, HashDword(id));
    }
    auto* s = new (MEMALLOC(sizeof(FrSubscription), MEM_FLAG_ZERO)) FrSubscription();
    s->rec = rec;
    s->id = id;
    // Joining at the tail keeps the order of subscription and puts newcomers behind the end marker
    // of a running broadcast.
    list->subs.InsertTail(s);
    rec->chain.subs.InsertTail(s);
}

void FrMsgUnsubscribe(FrFrameRecord* rec, u32 id) {
    if (FrSubscription* s = SubscriptionFind(rec, id))
        SubscriptionFree(s);
}

void FrMsgBroadcastInternal(u32 id, FrParam wparam, FrParam lparam) {
    BroadcastList* list = BroadcastFind(id);
    if (!list)
        return;
    // Two markers bound the walk: subscriptions added behind the end marker
    // miss this broadcast, removed ones drop out of the list, and the order
    // of subscription is kept. Markers of nested broadcasts are passed over.
    FrSubscription start{nullptr, id, {}, {}};
    FrSubscription end{nullptr, id, {}, {}};
    // Both markers live on this stack frame and unlink themselves when it returns.
    list->subs.InsertHead(&start);
    list->subs.InsertTail(&end);
    for (;;) {
        FrSubscription* s = list->subs.Next(&start);
        // Entries without a record are markers of outer broadcasts of the same id.
        while (s && s != &end && !s->rec)
            s = list->subs.Next(s);
        if (!s || s == &end)
            break;
        ASSERT(s->id == list->id);
        // The start marker moves behind the subscriber before the call: start A B end becomes A
        // start B end, then A is called. A may unsubscribe or die there without the walk losing
        // its place.
        list->subs.Unlink(&start);
        list->subs.Insert(&start, LIST_LINK_AFTER, s);
        FrMsgSendTop(s->rec, id, wparam, lparam);
    }
}

// ---------------------------------------------------------------- shut-down

void FrMsgShutdown() {
    // Frames must be gone first: freeing their chains is what empties the broadcast lists checked
    // below. Handles still deferred are dropped with the table.
    ASSERT(s_handles.live == 0);
    while (BroadcastList* list = s_broadcasts.Head()) {
        ASSERT(list->subs.IsEmpty());
        s_broadcasts.Remove(list);
        list->~BroadcastList();
        MemFree(list);
    }
    s_broadcasts.Destroy();
    s_classes.Free();
    s_handles.records.Free();
    s_handles.freeStack.Free();
    s_handles.deferred.Free();
}
