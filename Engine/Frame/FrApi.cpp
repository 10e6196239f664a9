// Frame records (create, close, destroy, state) and the operations on
// handles that the rest of the program calls.
#include <new>

#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"

namespace {

FrFrameRecord* Rec(FrHandle frame) {
    ASSERT(frame != 0);
    return FrHandleToRecord(frame);
}

// 0 names the root.
FrFrameRecord* RecOrRoot(FrHandle frame) {
    return frame ? FrHandleToRecord(frame) : FrRootRecord();
}

}  // namespace

// ---------------------------------------------------------------- records

void FrFrameChangeState(FrFrameRecord* rec, u32 set, u32 clear, u32 toggle) {
    u32 old = rec->state;
    u32 now = ((old & ~clear) | set) ^ toggle;
    rec->state = now;
    FrCacheOnState(old, now);
    FrPartsOnState(rec, now, old ^ now);
}

void FrFrameRecordOnStyle(FrFrameRecord* rec) {
    FrPartsOnStyle(rec);
    FrRectPartOnStyle(rec);
    FrWindowOnStyle(rec);
    u32 set = 0;
    if (rec->style & FR_STYLE_HIDDEN)
        set |= FR_STATE_HIDDEN;
    if (rec->style & FR_STYLE_DISABLED)
        set |= FR_STATE_DISABLED;
    if (set)
        FrFrameChangeState(rec, set, 0, 0);
}

FrFrameRecord* FrFrameRecordCreate(FrFrameRecord* parent, u32 style, u32 id, FrMsgProc proc,
                                   FrParam param, const char16_t* name, FrHandle* handle) {
    auto* rec = new (MEMALLOC(sizeof(FrFrameRecord), MEM_FLAG_ZERO)) FrFrameRecord();
    rec->rules.SetChunk(64);
    FrTimerPartInit(rec);
    FrContentPartInit(rec);
    FrMousePartInit(rec);
    FrKeyPartInit(rec);
    FrCursorPartInit(rec);
    FrCacheOnRecordCreated();
    FrMsgChainInit(rec, id);
    FrRectPartInit(rec);
    FrRelationInit(rec, parent, id, name);
    rec->style = style;
    rec->textStyle = parent ? parent->textStyle : 0;

    FrHandle h = rec->chain.handle;
    if (handle)
        *handle = h;
    FrMsgChainAttach(rec, proc, param);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrWindowOnAttached(rec);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrMouseOnAttached(rec);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrKeyOnAttached(rec);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrFrameChangeState(rec, FR_STATE_CREATED, 0, 0);
    FrMsgNotify(rec, FR_NOTIFY_CREATED, 0, 0);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrMsgSendTop(rec, FR_MSG_CREATED, 0, 0);
    return FrHandleIsValid(h) ? rec : nullptr;
}

u32 FrFrameRecordClose(FrFrameRecord* rec) {
    FrHandle h = rec->chain.handle;
    u32 veto = 0;
    FrMsgSendTop(rec, FR_MSG_QUERY_CLOSE, 0, reinterpret_cast<FrParam>(&veto));
    if (!FrHandleIsValid(h))
        return 1;
    if (veto)
        return 0;
    FrMsgNotify(rec, FR_NOTIFY_CLOSE_REQUEST, 0, reinterpret_cast<FrParam>(&veto));
    if (!FrHandleIsValid(h))
        return 1;
    if (veto)
        return 0;
    FrFrameRecordDestroy(rec);
    return 1;
}

void FrFrameRecordDestroy(FrFrameRecord* rec) {
    ASSERT(rec != nullptr && (rec->state & FR_STATE_CREATED));
    FrHandle h = rec->chain.handle;
    bool wasClosing = rec->state & FR_STATE_CLOSING;
    FrFrameChangeState(rec, FR_STATE_CLOSING, 0, 0);
    if (!wasClosing) {
        FrMsgNotify(rec, FR_NOTIFY_DESTROYED, 0, 0);
        if (!FrHandleIsValid(h))
            return;
    }
    while (FrFrameRecord* child = FrRelationLastChild(&rec->relation)) {
        FrFrameRecordDestroy(child);
        if (!FrHandleIsValid(h))
            return;
    }
    if (rec->relation.window) {
        FrWindowUnregister(rec);
        if (!FrHandleIsValid(h))
            return;
    }
    if (!FrMsgChainDetach(rec))
        return;
    FrPartsRelease(rec);
    if (!FrHandleIsValid(h))
        return;

    FrTipDestroy(rec);
    FrTimerPartDestroy(rec);
    FrRelationDestroy(rec);
    FrRectPartDestroy(rec);
    FrNcDestroy(rec);
    FrMsgChainFree(rec);
    FrMousePartDestroy(rec);
    FrKeyPartDestroy(rec);
    FrLayoutRulesFree(rec);
    FrCursorPartDestroy(rec);
    rec->depthKey = 0;
    FrCacheOnRecordDestroyed();
    rec->~FrFrameRecord();
    MemFree(rec);
}

// ---------------------------------------------------------------- lifecycle

FrHandle FrFrameCreate(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param,
                       const char16_t* name) {
    // A frame destroyed by a handler during its creation returns its handle,
    // already invalid.
    FrHandle h = 0;
    FrFrameRecordCreate(RecOrRoot(parent), style, id, proc, param, name, &h);
    return h;
}

u32 FrFrameClose(FrHandle frame) {
    return FrFrameRecordClose(Rec(frame));
}

void FrFrameDestroy(FrHandle frame) {
    ASSERT(frame != 0);
    if (FrHandleIsValid(frame))
        FrFrameRecordDestroy(FrHandleToRecord(frame));
}

void FrFrameDestroyChildren(FrHandle frame) {
    ASSERT(frame != 0);
    while (FrHandleIsValid(frame)) {
        FrFrameRecord* child = FrRelationLastChild(&FrHandleToRecord(frame)->relation);
        if (!child)
            break;
        FrFrameRecordDestroy(child);
    }
}

u32 FrFrameIsClosing(FrHandle frame) {
    return Rec(frame)->state & FR_STATE_CLOSING;
}

u32 FrFrameIsValid(FrHandle handle) {
    return FrHandleIsValid(handle);
}

// ---------------------------------------------------------------- messages

u32 FrFrameDefProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return FrMsgDefault(msg, wparam, lparam);
}

u32 FrFrameSend(FrHandle frame, u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(id >= FR_MSG_CLASS_FIRST);
    return FrMsgSendTop(Rec(frame), id, wparam, lparam);
}

void FrMsgBroadcast(u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(id >= FR_MSG_CLASS_FIRST);
    FrMsgBroadcastInternal(id, wparam, lparam);
}

void FrFrameNotifyParent(FrHandle frame, u32 code, FrParam first, FrParam second) {
    ASSERT(code >= FR_NOTIFY_CLASS_FIRST);
    FrMsgNotify(Rec(frame), code, first, second);
}

void FrFrameSubscribe(FrHandle frame, u32 id) {
    FrMsgSubscribe(Rec(frame), id);
}

void FrFrameUnsubscribe(FrHandle frame, u32 id) {
    FrMsgUnsubscribe(Rec(frame), id);
}

u32 FrFramePushProc(FrHandle frame, FrMsgProc proc, u32 flags) {
    FrFrameRecord* rec = Rec(frame);
    u32 index = FrMsgChainAppend(rec);
    FrMsgChainReplace(rec, index, proc, flags);
    return index;
}

void FrFrameReplaceProc(FrHandle frame, u32 index, FrMsgProc proc, u32 flags) {
    FrMsgChainReplace(Rec(frame), index, proc, flags);
}

void FrFramePopProc(FrHandle frame, u32 index) {
    FrMsgChainPop(Rec(frame), index);
}

u32 FrFrameHasProc(FrHandle frame, FrMsgProc proc) {
    return FrMsgChainHasProc(Rec(frame), proc);
}

void FrFrameSetProcFlags(FrHandle frame, FrMsgProc proc, u32 set, u32 clear) {
    FrFrameRecord* rec = Rec(frame);
    ASSERT(proc != nullptr);
    ASSERT(!(set & FR_ENTRY_ATTACHED) && !(clear & FR_ENTRY_ATTACHED));
    FrMsgChainSetFlags(rec, proc, set, clear);
}

// ---------------------------------------------------------------- state

void FrFrameShow(FrHandle frame, u32 show) {
    FrFrameRecord* rec = Rec(frame);
    bool shown = !(rec->state & FR_STATE_HIDDEN);
    if (shown == (show != 0))
        return;
    FrFrameChangeState(rec, 0, 0, FR_STATE_HIDDEN);
    FrMsgSendTop(rec, FR_MSG_SHOW, show, 0);
}

void FrFrameEnable(FrHandle frame, u32 enable) {
    FrFrameRecord* rec = Rec(frame);
    bool enabled = !(rec->state & FR_STATE_DISABLED);
    if (enabled == (enable != 0))
        return;
    FrFrameChangeState(rec, 0, 0, FR_STATE_DISABLED);
    FrMsgSendTop(rec, FR_MSG_ENABLE, enable, 0);
}

u32 FrFrameIsShown(FrHandle frame) {
    return !(Rec(frame)->state & FR_STATE_HIDDEN);
}

u32 FrFrameIsEnabled(FrHandle frame) {
    return !(Rec(frame)->state & FR_STATE_DISABLED);
}

u32 FrFrameIsEnabledInWindow(FrHandle frame) {
    for (FrFrameRecord* rec = Rec(frame); rec; rec = FrRelationParent(&rec->relation)) {
        if (rec->state & FR_STATE_DISABLED)
            return 0;
        if (rec->style & FR_STYLE_WINDOW)
            break;
    }
    return 1;
}

u32 FrFrameIsShownInTree(FrHandle frame) {
    for (FrFrameRecord* rec = Rec(frame); rec; rec = FrRelationParent(&rec->relation)) {
        if (rec->state & FR_STATE_NOT_DRAWN)
            return 0;
    }
    return 1;
}

u32 FrFrameTestStyle(FrHandle frame, u32 mask) {
    return Rec(frame)->style & mask;
}

void FrFrameSetUserData(FrHandle frame, u32 value) {
    Rec(frame)->userData = value;
}

u32 FrFrameGetUserData(FrHandle frame) {
    return Rec(frame)->userData;
}

// ---------------------------------------------------------------- relations


FrHandle FrFrameGetParent(FrHandle frame) {
    FrFrameRecord* parent = FrRelationParent(&Rec(frame)->relation);
    return parent ? parent->chain.handle : 0;
}

u32 FrFrameGetId(FrHandle frame) {
    return Rec(frame)->chain.childId;
}

FrHandle FrFrameGetRelative(FrHandle parent, u32 kind, FrHandle reference) {
    FrFrameRecord* rec = Rec(parent);
    FrFrameRecord* ref = reference ? Rec(reference) : nullptr;
    FrFrameRecord* r = FrRelationGet(&rec->relation, kind, ref);
    return r ? r->chain.handle : 0;
}

u32 FrFrameIsAncestor(FrHandle frame, FrHandle other) {
    FrFrameRecord* rec = Rec(frame);
    if (!other)
        return 0;
    return FrRelationIsAncestor(&rec->relation, Rec(other));
}

void FrFrameMoveSibling(FrHandle frame, u32 mode, FrHandle sibling) {
    FrFrameRecord* rec = Rec(frame);
    FrRelationMoveSibling(rec, mode, sibling ? Rec(sibling) : nullptr);
}

void FrFrameSetLayer(FrHandle frame, i32 key) {
    FrRelationSetSortKey(Rec(frame), key);
}

void FrFrameActivate(FrHandle frame) {
    FrFrameRecord* rec = Rec(frame);
    while (!(rec->style & FR_STYLE_WINDOW) && rec->relation.parent)
        rec = FrRelationParent(&rec->relation);
    FrActivateWindow(rec->relation.window ? rec : nullptr);
}

// ---------------------------------------------------------------- timers

void FrFrameSetTimer(FrHandle frame, u32 id, float seconds) {
    FrTimerSet(Rec(frame), id, seconds);
}

void FrFrameKillTimer(FrHandle frame, u32 id) {
    FrTimerKill(Rec(frame), id);
}
