// Frame records (create, close, destroy, state) and the operations on
// handles that the rest of the program calls.
#include <cmath>
#include <cstdio>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"
#include "App/Evt.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrText.h"

// AssertFatal gets this file's own name here, which is why FailIn puts the caller's file into the
// expression text.
void FrApiFail(const char* expr, int line) {
    AssertFatal(expr, TL_FILE, line);
}

namespace {

// The noreturn promise rests on AssertFatal not coming back through FrApiFail. Text beyond 127
// characters is cut off by snprintf.
[[noreturn]] void FailIn(const char* file, const char* expr, int line) {
    static char text[128];
    std::snprintf(text, sizeof text, "%s: %s", file, expr);
    FrApiFail(text, line);
}

}  // namespace

// Checks a handle and turns it into its record, failing with the caller's file and line. The
// pointer is good only until some handler destroys the frame, so code that sends messages keeps
// the handle and tests it again before touching the record.
FrFrameRecord* FrApiRecord(FrHandle frame, const char* file, int line) {
    if (frame == 0)
        FailIn(file, "frame != 0", line);
    if (!FrHandleIsValid(frame))
        FailIn(file, "FrHandleIsValid(frame)", line);
    return FrHandleToRecord(frame);
}

// Zero stands for the root frame here, whereas FrApiRecord treats it as an error. Any other handle
// must be valid.
FrFrameRecord* FrApiRecordOrRoot(FrHandle frame, const char* file, int line) {
    if (frame == 0) {
        FrFrameRecord* root = FrRootRecordOrNull();
        if (!root)
            FailIn(file, "root frame", line);
        return root;
    }
    return FrApiRecord(frame, file, line);
}

namespace {

// Some functions below call Rec as a bare statement and drop the result: they want only its check
// of the handle.
#define Rec(frame) FR_API_REC(frame)
#define RecOrRoot(frame) FR_API_REC_OR_ROOT(frame)

}  // namespace

// ---------------------------------------------------------------- records

namespace {

// Frames whose creation has not completed, innermost last. Handlers are game
// code reacting to server messages: one that destroys such a frame or its
// ancestor is refused, since the creation still runs on the record.
TArray<FrFrameRecord*> s_creating;

// Lists a record as under creation for as long as the scope lives. The destructor covers the early
// returns in FrFrameRecordCreate; the normal path calls Done itself, before the frame is
// announced.
struct CreationScope {
    FrFrameRecord* rec;
    explicit CreationScope(FrFrameRecord* r) : rec(r) { s_creating.Push(r); }
    ~CreationScope() { Done(); }
    void Done() {
        // Searches from the end, where the innermost creation sits. A null rec skips the loop, so
        // the destructor's call after an explicit Done removes nothing.
        for (u32 i = s_creating.Count(); rec && i > 0; --i)
            if (s_creating[i - 1] == rec) {
                s_creating.Delete(i - 1);
                break;
            }
        rec = nullptr;
        if (!s_creating.Count())
            s_creating.Free();
    }
};

// FrFrameRecordDestroy asks this before it changes any state, so a frame refused here is left just
// as it was.
bool HoldsCreation(const FrFrameRecord* rec) {
    for (FrFrameRecord* c : s_creating)
        if (FrRelationIsAncestor(&rec->relation, c))
            return true;
    return false;
}

}  // namespace

// The masks apply in the order clear, set, toggle, so a bit in both clear and set ends up set.
// From 0x4104, toggling FR_STATE_HIDDEN (0x200) gives 0x4304, and toggling it again gives 0x4104.
// The listeners run even when nothing changed; the difference they get is then 0.
void FrFrameChangeState(FrFrameRecord* rec, u32 set, u32 clear, u32 toggle) {
    u32 old = rec->state;
    u32 now = ((old & ~clear) | set) ^ toggle;
    // Stored before the listeners run, so one that reads rec->state sees the new value.
    rec->state = now;
    FrCacheOnState(old, now);
    FrPartsOnState(rec, now, old ^ now);
}

// Style bits only ever add state here: a style without FR_STYLE_HIDDEN does not show a hidden
// frame. Hidden and disabled together (style 0x3) set state 0x210.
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

// Builds a record, attaches its procedure chain and announces it. Returns null when the parent is
// closing or when a handler destroyed the frame on the way; in the second case *handle still holds
// the dead handle.
FrFrameRecord* FrFrameRecordCreate(FrFrameRecord* parent, u32 style, u32 id, FrMsgProc proc,
                                   FrParam param, const char16_t* name, FrHandle* handle) {
    if (handle)
        *handle = 0;
    if (parent && (parent->state & FR_STATE_CLOSING)) {
        LogPrintfA(2, "Frame: A frame cannot be created under a frame being destroyed; refused.");
        return nullptr;
    }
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
    // Handed out before the first handler can run, so the caller has the handle even if creation
    // ends early.
    if (handle)
        *handle = h;
    // From here to Done a handler cannot destroy this frame through FrFrameRecordDestroy. The
    // handle is still tested after each attach step, and once it is invalid rec must not be
    // touched.
    CreationScope creating(rec);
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
    // The refusal ends before the announcements, since a handler of either one may rightly destroy
    // the frame. FR_STATE_CREATED has to be set by then, because FrFrameRecordDestroy asserts it.
    creating.Done();
    FrFrameChangeState(rec, FR_STATE_CREATED, 0, 0);
    FrMsgNotify(rec, FR_NOTIFY_CREATED, 0, 0);
    if (!FrHandleIsValid(h))
        return nullptr;
    FrMsgSendTop(rec, FR_MSG_CREATED, 0, 0);
    return FrHandleIsValid(h) ? rec : nullptr;
}

// Asks the frame itself first, then sends a close request as a notification; either can refuse by
// writing non-zero to veto. Returns 1 when the frame is gone, even if a handler destroyed it while
// being asked, and 0 when it lives on.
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
    // The destruction itself can be refused, so the handle decides the result.
    return FrHandleIsValid(h) ? 0 : 1;
}

// Tears a frame down from the outside in: notification, children, window, procedure chain, then
// the parts and the memory. Handlers run on the way and may call this again for the same frame, so
// the record counts as gone as soon as its handle is invalid.
void FrFrameRecordDestroy(FrFrameRecord* rec) {
    ASSERT(rec != nullptr);
    if (HoldsCreation(rec)) {
        LogPrintfA(2, "Frame: A frame cannot be destroyed while it or a frame inside it is being "
                      "created; refused.");
        return;
    }
    ASSERT(rec->state & FR_STATE_CREATED);
    FrHandle h = rec->chain.handle;
    // Read before the bit is set, so that a nested or repeated call does not send the destroyed
    // notification twice. The bit also makes FrFrameRecordCreate refuse new children from now on.
    bool wasClosing = rec->state & FR_STATE_CLOSING;
    FrFrameChangeState(rec, FR_STATE_CLOSING, 0, 0);
    if (!wasClosing) {
        FrMsgNotify(rec, FR_NOTIFY_DESTROYED, 0, 0);
        if (!FrHandleIsValid(h))
            return;
    }
    // The last child is fetched afresh each time round, because handlers run by one child's
    // destruction may remove others.
    while (FrFrameRecord* child = FrRelationLastChild(&rec->relation)) {
        FrHandle ch = child->chain.handle;
        FrFrameRecordDestroy(child);
        // A child that outlived its destruction was refused: so is its parent.
        if (!FrHandleIsValid(h) || FrHandleIsValid(ch))
            return;
    }
    if (rec->relation.window) {
        FrWindowUnregister(rec);
        if (!FrHandleIsValid(h))
            return;
    }
    // A zero result ends the work here, and the record is not touched again.
    if (!FrMsgChainDetach(rec))
        return;
    FrPartsRelease(rec);
    if (!FrHandleIsValid(h))
        return;

    // Below this point the handle is no longer tested. A step that can run handlers belongs above,
    // followed by its own test.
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
    // The record was built by placement new in MEMALLOC memory, so it takes an explicit destructor
    // call and MemFree; delete would not match.
    rec->~FrFrameRecord();
    MemFree(rec);
}

// ---------------------------------------------------------------- lifecycle

FrHandle FrFrameCreate(FrHandle parent, u32 style, u32 id, FrMsgProc proc, FrParam param,
                       const char16_t* name) {
    // A frame destroyed by a handler during its creation returns its handle,
    // already invalid.
    FrHandle h = 0;
    // The record result is dropped because h tells enough: it stays 0 only when the parent was
    // closing. A non-zero h does not prove that the frame is alive.
    FrFrameRecordCreate(RecOrRoot(parent), style, id, proc, param, name, &h);
    return h;
}

// Unlike FrFrameDestroy, this fails on a dead handle, and it can be vetoed.
u32 FrFrameClose(FrHandle frame) {
    return FrFrameRecordClose(Rec(frame));
}

void FrFrameDestroy(FrHandle frame) {
    ASSERT(frame != 0);
    if (FrHandleIsValid(frame))
        FrFrameRecordDestroy(FrHandleToRecord(frame));
}

// Handlers of a child may destroy the frame itself, so its handle is tested on each pass. Stopping
// at a refused child matters: it would still be the last child, and the loop would never end.
void FrFrameDestroyChildren(FrHandle frame) {
    ASSERT(frame != 0);
    while (FrHandleIsValid(frame)) {
        FrFrameRecord* child = FrRelationLastChild(&FrHandleToRecord(frame)->relation);
        if (!child)
            break;
        FrHandle ch = child->chain.handle;
        FrFrameRecordDestroy(child);
        if (FrHandleIsValid(ch))
            break;  // refused
    }
}

// Returns the state bit itself (0x8), not 1, so callers should test for non-zero.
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

// Ids below 64 belong to the framework, which sends them itself with records of a fixed shape;
// only class messages may come from outside.
u32 FrFrameSend(FrHandle frame, u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(id >= FR_MSG_CLASS_FIRST);
    return FrMsgSendTop(Rec(frame), id, wparam, lparam);
}

void FrMsgBroadcast(u32 id, FrParam wparam, FrParam lparam) {
    ASSERT(id >= FR_MSG_CLASS_FIRST);
    FrMsgBroadcastInternal(id, wparam, lparam);
}

// Codes 1 to 5 are kept for the framework's own notifications, such as those sent on creation and
// destruction.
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

// Appends an entry and then fills it in. The index returned is the one to pass to
// FrFrameReplaceProc and FrFramePopProc.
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
    // Bit 31 records whether an entry is attached, so callers may neither set nor clear it.
    ASSERT(!(set & FR_ENTRY_ATTACHED) && !(clear & FR_ENTRY_ATTACHED));
    FrMsgChainSetFlags(rec, proc, set, clear);
}

// ---------------------------------------------------------------- state

void FrFrameShow(FrHandle frame, u32 show) {
    // Only a real change gets past the comparison, which is why a plain toggle is enough and no
    // message goes out for a repeated call. Any non-zero show counts as true, but the handler
    // receives the value as passed.
    FrFrameRecord* rec = Rec(frame);
    bool shown = !(rec->state & FR_STATE_HIDDEN);
    if (shown == (show != 0))
        return;
    FrFrameChangeState(rec, 0, 0, FR_STATE_HIDDEN);
    FrMsgSendTop(rec, FR_MSG_SHOW, show, 0);
}

// Works like FrFrameShow, on the frame's own bit alone: children get no state change here, and
// FrFrameIsEnabledInWindow finds a disabled parent by walking up.
void FrFrameEnable(FrHandle frame, u32 enable) {
    FrFrameRecord* rec = Rec(frame);
    bool enabled = !(rec->state & FR_STATE_DISABLED);
    if (enabled == (enable != 0))
        return;
    FrFrameChangeState(rec, 0, 0, FR_STATE_DISABLED);
    FrMsgSendTop(rec, FR_MSG_ENABLE, enable, 0);
}

// Looks at this frame only. A shown frame under a hidden parent still gives 1;
// FrFrameIsShownInTree takes the parents into account.
u32 FrFrameIsShown(FrHandle frame) {
    return !(Rec(frame)->state & FR_STATE_HIDDEN);
}

u32 FrFrameIsEnabled(FrHandle frame) {
    return !(Rec(frame)->state & FR_STATE_DISABLED);
}

// Walks up to the nearest frame with FR_STYLE_WINDOW and includes it, since the state is tested
// before the style. A disabled frame above that window does not count.
u32 FrFrameIsEnabledInWindow(FrHandle frame) {
    for (FrFrameRecord* rec = Rec(frame); rec; rec = FrRelationParent(&rec->relation)) {
        if (rec->state & FR_STATE_DISABLED)
            return 0;
        if (rec->style & FR_STYLE_WINDOW)
            break;
    }
    return 1;
}

// Goes all the way to the top, past windows. FR_STATE_NOT_DRAWN is 0x20202, so a clipped (0x2) or
// transparent (0x20000) frame on the way counts as not shown, just like a hidden one (0x200).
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
    // A frame without a parent gives 0, which other calls here may read as the root or reject.
    FrFrameRecord* parent = FrRelationParent(&Rec(frame)->relation);
    return parent ? parent->chain.handle : 0;
}

u32 FrFrameGetId(FrHandle frame) {
    return Rec(frame)->chain.childId;
}

FrHandle FrFrameGetRelative(FrHandle parent, u32 kind, FrHandle reference) {
    FrFrameRecord* rec = Rec(parent);
    ASSERT(kind < 8);
    // Kinds 2, 4, 5 and 6 walk from a reference child; the others take none.
    const bool walks = kind == 2 || kind == 4 || kind == 5 || kind == 6;
    ASSERT(!walks || reference != 0);
    // A reference given for a kind that needs none is still checked, so a dead handle fails there
    // too.
    FrFrameRecord* ref = reference ? Rec(reference) : nullptr;
    FrFrameRecord* r = FrRelationGet(&rec->relation, kind, ref);
    return r ? r->chain.handle : 0;
}

// A zero other is answered with 0, but a non-zero dead one fails in Rec.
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

// Climbs to the nearest frame with the window style, or to the top of the tree if there is none.
// If the frame reached has no window entry, null is passed to FrActivateWindow.
void FrFrameActivate(FrHandle frame) {
    FrFrameRecord* rec = Rec(frame);
    while (!(rec->style & FR_STYLE_WINDOW) && rec->relation.parent)
        rec = FrRelationParent(&rec->relation);
    FrActivateWindow(rec->relation.window ? rec : nullptr);
}

// ---------------------------------------------------------------- timers

void FrFrameSetTimer(FrHandle frame, u32 id, float seconds) {
    FrFrameRecord* rec = Rec(frame);
    // The comparison already fails for NaN, and isfinite rules out infinity. Zero is allowed.
    ASSERT(seconds >= 0.0f && std::isfinite(seconds));
    FrTimerSet(rec, id, seconds);
}

void FrFrameKillTimer(FrHandle frame, u32 id) {
    FrTimerKill(Rec(frame), id);
}

// ---------------------------------------------------------------- state bits

void FrFrameEnableDraw(FrHandle frame, u32 enable) {
    FrFrameRecord* rec = Rec(frame);
    if (enable)
        FrFrameChangeState(rec, 0, FR_STATE_NO_CUSTOM_DRAW, 0);
    else
        FrFrameChangeState(rec, FR_STATE_NO_CUSTOM_DRAW, 0, 0);
}

void FrFrameSetUiLayer(FrHandle frame, u32 on) {
    FrFrameRecord* rec = Rec(frame);
    if (on)
        FrFrameChangeState(rec, FR_STATE_UI_LAYER, 0, 0);
    else
        FrFrameChangeState(rec, 0, FR_STATE_UI_LAYER, 0);
    // Done on each call, even when the bit already had the wanted value.
    FrRenderListInvalidate();
}

u32 FrFrameHasFocus(FrHandle frame) {
    return Rec(frame)->state & FR_STATE_FOCUS;
}

u32 FrFrameIsHovered(FrHandle frame) {
    return Rec(frame)->state & FR_STATE_HOVER;
}

// ---------------------------------------------------------------- input state

u32 FrPointerLock(u32 mode) {
    return EvtPointerLock(mode);
}

u32 FrIsKeyDown(u32 key) {
    ASSERT(key < 117);
    return EvtIsKeyDown(key);
}

u32 FrIsKeyToggled(u32 key) {
    ASSERT(key == 5);
    return EvtIsKeyToggled(key);
}

u32 FrIsMouseButtonDown(u32 button) {
    ASSERT(button < 5);
    return EvtIsButtonDown(button);
}

// ---------------------------------------------------------------- content

namespace {

// Each edge is snapped by itself rather than as a position and a size, so two rectangles that
// share an edge still share it afterwards.
FrRect SnapRect(const FrRect& r) {
    return FrRect{FrSnapToPixel(r.left), FrSnapToPixel(r.bottom), FrSnapToPixel(r.right),
                  FrSnapToPixel(r.top)};
}

// Clearing the lowest set bit must leave nothing: 256 & 255 is 0, while 96 & 95 is 64. Zero is
// turned down separately, as it would pass that test.
bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

// The layer takes the model over; the caller may look at it through `out`.
u32 AddModel(FrHandle frame, HGrModel model, u32 layer, HGrModel* out) {
    if (out)
        *out = model;
    const HandleRecord* m = model;
    FrContentAddModels(frame, 1, &m, layer, 1);
    return 1;
}

}  // namespace

u32 FrFrameAddQuad(FrHandle frame, const FrRect& rect, HGrMaterial material, FrUv uvSize,
                   FrUv uvOrigin, u32 layer, HGrModel* out) {
    Rec(frame);
    ASSERT(material != nullptr);
    ASSERT(layer < FR_CONTENT_LAYERS);
    // The quad takes two texture corners, so the size is added to the origin: origin 0.25 with
    // size 0.5 ends at 0.75.
    HGrModel model = FrModelQuad(SnapRect(rect), uvOrigin,
                                 FrUv{uvOrigin.u + uvSize.u, uvOrigin.v + uvSize.v}, material);
    return AddModel(frame, model, layer, out);
}

u32 FrFrameAddImage(FrHandle frame, const FrRect& rect, HFrameImageList list, u32 index,
                    u32 layer, HGrModel* out) {
    Rec(frame);
    ASSERT(list != nullptr);
    ASSERT(layer < FR_CONTENT_LAYERS);
    FrSize uvSize{};
    FrPoint uvOrigin{};
    HGrMaterial material = FrImageListGetImage(list, index, &uvSize, &uvOrigin);
    u32 r = FrFrameAddQuad(frame, rect, material, FrUv{uvSize.width, uvSize.height},
                           FrUv{uvOrigin.x, uvOrigin.y}, layer, out);
    // The image list's material is closed only after the quad is built, since FrFrameAddQuad needs
    // it until then.
    HandleClose(material);
    return r;
}

void FrFrameAddOutline(FrHandle frame, const FrRect& rect, const FrOutlineRecord* outline) {
    Rec(frame);
    ASSERT(outline != nullptr);
    ASSERT(outline->layer < FR_CONTENT_LAYERS);
    HGrModel model = FrModelOutline(SnapRect(rect), outline->colour, outline->pattern);
    AddModel(frame, model, outline->layer, outline->out);
}

// Passes take as 0, so the caller keeps its references and must still close them, unlike the
// models that go through AddModel. An empty list returns 0 and adds nothing.
u32 FrFrameAddModels(FrHandle frame, u32 count, const HGrModel* models, u32 layer) {
    Rec(frame);
    ASSERT(count == 0 || models != nullptr);
    ASSERT(layer < FR_CONTENT_LAYERS);
    if (count == 0)
        return 0;
    FrContentAddModels(frame, count, const_cast<const HandleRecord* const*>(models), layer, 0);
    return 1;
}

HGrModel FrFrameAddTexturedQuad(FrHandle frame, const FrRect& rect, const char16_t* texture,
                                u32 texWidth, u32 texHeight, FrTexelPoint imagePos,
                                FrTexelPoint imageSize, u32 blend, u32 stageFlags, u32 layer,
                                HGrModel* out) {
    Rec(frame);
    ASSERT(texture != nullptr);
    ASSERT(PowerOfTwo(texWidth) && PowerOfTwo(texHeight) && texWidth >= texHeight);
    ASSERT(layer < FR_CONTENT_LAYERS);
    if (out)
        *out = nullptr;
    // Written as negated comparisons so that NaN edges are turned away along with empty and
    // reversed rectangles. Both the result and *out are then null.
    if (!(rect.right - rect.left > 0.0f) || !(rect.top - rect.bottom > 0.0f))
        return nullptr;
    // The image is given as position and size but passed on as two corners: position 16 with size
    // 32 ends at 48.
    const FrGrRect image{i32(imagePos.x), i32(imagePos.y), i32(imagePos.x + imageSize.x),
                         i32(imagePos.y + imageSize.y)};
    HGrModel model = FrModelImageQuad(SnapRect(rect), texture, texWidth, texHeight, image, blend,
                                      stageFlags);
    AddModel(frame, model, layer, out);
    // The layer now owns the reference, so the caller must not close the model returned here or
    // through out.
    return model;
}

u32 FrFrameAddNineGrid(FrHandle frame, const FrRect& rect, const FrInsets& insets,
                       const char16_t* texture, u32 texWidth, u32 texHeight, u32 blend,
                       u32 stageFlags, u32 layer, HGrModel* out) {
    Rec(frame);
    ASSERT(texture != nullptr);
    ASSERT(PowerOfTwo(texWidth) && PowerOfTwo(texHeight) && texWidth >= texHeight);
    ASSERT(layer < FR_CONTENT_LAYERS);
    HGrModel model =
        FrModelNineGrid(SnapRect(rect), insets, texture, texWidth, texHeight, blend, stageFlags);
    return AddModel(frame, model, layer, out);
}

u32 FrFrameAddNineGridThirds(FrHandle frame, const FrRect& rect, const char16_t* texture,
                             u32 texWidth, u32 texHeight, u32 blend, u32 stageFlags, u32 layer,
                             HGrModel* out) {
    // Divided as floats, so sizes that are not multiples of three still split evenly: 64 gives
    // insets of about 21.33.
    const float w = float(texWidth) / 3.0f, h = float(texHeight) / 3.0f;
    return FrFrameAddNineGrid(frame, rect, FrInsets{w, h, w, h}, texture, texWidth, texHeight,
                              blend, stageFlags, layer, out);
}

void FrFrameInvalidateContent(FrHandle frame) {
    Rec(frame);
    FrContentInvalidate(frame, 0, 0);
}

void FrFrameInvalidateLayers(FrHandle frame, u32 mask) {
    Rec(frame);
    // An empty mask would select no layer, so it is treated as a caller's mistake.
    // FrFrameInvalidateContent is the call for all layers.
    ASSERT(mask != 0);
    FrContentInvalidate(frame, 4, mask);
}

void FrModelShutdown() {
    FrModelFlushCache();
}

// ---------------------------------------------------------------- painting

void FrFrameSendPaint(FrHandle frame, u32 part, u32 partValue, const FrRect& rect, u32 layer,
                      HGrModel* out) {
    FrFrameRecord* rec = Rec(frame);
    ASSERT(layer < FR_CONTENT_LAYERS);
    // The record lives on this stack frame, so a handler may use it only while the message is
    // being handled.
    FrPartPaintRecord record{part, partValue, rect, layer, out};
    FrMsgSendTop(rec, FR_MSG_PAINT, reinterpret_cast<FrParam>(&record), 0);
}

u32 FrFrameSendDrawText(FrHandle frame, u32 id, const char16_t* text, u32 length,
                        const FrRect& rect, u32 layoutFlags, u32 drawFlags, u32 word,
                        FrTextOutput* output, TArray<HGrModel>* models) {
    FrFrameRecord* rec = Rec(frame);
    ASSERT(id >= FR_MSG_CLASS_FIRST);
    ASSERT(text != nullptr);
    FrTextDrawRecord record{text, length, rect, layoutFlags, drawFlags, word, output, models};
    return FrMsgSendTop(rec, id, reinterpret_cast<FrParam>(&record), 0);
}

// Takes the same record that FrFrameSendDrawText puts into wparam, so a handler of that message
// can pass it straight on.
u32 FrFrameAddTextRecord(FrHandle frame, const FrTextDrawRecord* record) {
    Rec(frame);
    ASSERT(record != nullptr && record->text != nullptr);
    return FrFrameAddText(frame, record->text, record->length, &record->rect,
                          record->layoutFlags, -1, record->drawFlags, 0, record->output,
                          record->models, 6);
}

// Fills the client area of the layer being painted with a fixed colour for that layer; all other
// messages go to the default handling.
u32 FrSolidPaintProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id != FR_MSG_PAINT)
        return FrMsgDefault(msg, wparam, lparam);
    // Red, green, blue, alpha of each layer.
    static const u8 kColours[FR_CONTENT_LAYERS][4] = {
        {0, 0, 0, 255},       {32, 32, 32, 255},    {128, 128, 128, 255}, {255, 255, 255, 255},
        {128, 128, 128, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
        {0, 0, 0, 32},        {0, 0, 0, 32},
    };
    auto* record = reinterpret_cast<FrPaintLayerRecord*>(wparam);
    ASSERT(record->layer < FR_CONTENT_LAYERS);
    const u8* c = kColours[record->layer];
    // The colour material takes its colour as B, G, R, A from the low byte.
    const u32 bgra = u32(c[2]) | u32(c[1]) << 8 | u32(c[0]) << 16 | u32(c[3]) << 24;
    HGrMaterial material = FrGr().buildColorMaterial(bgra, 0x3E0);
    HGrModel model = FrModelQuad(record->client, FrUv{0, 0}, FrUv{1, 1}, material);
    HandleClose(material);
    // The record gets the bare handle, while the reference itself moves into the layer with the
    // call below.
    record->model = model;
    const HandleRecord* m = model;
    FrContentAddModels(msg->frame, 1, &m, record->layer, 1);
    return 0;
}
