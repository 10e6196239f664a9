// Mouse routing: hit tests over the render list from the top, the pointer
// and hover frames, button captures, the wheel, popups, drag and drop.
// Every send may create, hide or destroy frames: state is read again after
// each one and frames are kept as handles across sends.
#include <cmath>
#include <cstddef>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrRecord.h"

// One button held by one frame. The record hangs in the global list and in the frame's own, and
// must leave both before it is freed.
struct FrCapture {
    u32 button;
    FrFrameRecord* frame;
    ListLink globalLink;
    ListLink frameLink;
};

namespace {

// These roles are bare record pointers, so a frame must be taken out of them before its record
// goes. Leave and PopupLeave do this, and FrMousePartDestroy checks it.
FrFrameRecord* s_pointer = nullptr;
FrFrameRecord* s_hover = nullptr;
FrFrameRecord* s_source = nullptr;
FrFrameRecord* s_target = nullptr;
FrFrameRecord* s_popup = nullptr;
u32 s_dragButton = 0, s_dragFlags = 0, s_dragParam = 0;
// A copy owned here when s_payloadSize is not 0; otherwise the pointer the caller passed, which is
// never freed here.
void* s_payload = nullptr;
u32 s_payloadSize = 0;
i32 s_dropResult = 0;
// Asks for the last movement to be evaluated again, because frames changed under a pointer that
// may be at rest.
bool s_refresh = false;
// Infinite coordinates make HitTest find nothing until a real movement arrives.
FrMouseEvent s_lastMove{5, 0, INFINITY, INFINITY, 0, 0};
TList<FrCapture> s_captures;

// The offset must be set before the list is used. Entry points call this first, and further calls
// change nothing.
void ListsInit() {
    if (s_captures.LinkOffset() == LIST_OFFSET_UNSET)
        s_captures.SetLinkOffset(i32(offsetof(FrCapture, globalLink)));
}

#define Rec(frame) FR_API_REC(frame)

FrHandle H(const FrFrameRecord* rec) {
    return rec ? rec->chain.handle : 0;
}

// The way back from a handle to a record after a send: null for 0 or for a frame that has gone.
FrFrameRecord* Live(FrHandle h) {
    return h && FrHandleIsValid(h) ? FrHandleToRecord(h) : nullptr;
}

bool ShownInTree(const FrFrameRecord* rec) {
    for (; rec; rec = FrRelationParent(&rec->relation))
        if (rec->state & FR_STATE_NOT_DRAWN)
            return false;
    return true;
}

// The nearest window is itself tested, but nothing above it, so a disabled frame outside the
// window does not count.
bool EnabledInWindow(const FrFrameRecord* rec) {
    for (; rec; rec = FrRelationParent(&rec->relation)) {
        if (rec->state & FR_STATE_DISABLED)
            return false;
        if (rec->style & FR_STYLE_WINDOW)
            break;
    }
    return true;
}

// Event coordinates are fractions of the screen: x 0.5 on a width of 1920 gives 960.
FrPoint Ui(const FrMouseEvent& e) {
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    return FrPoint{e.x * w, e.y * h};
}

// The point in the receiver's coordinates; -1..1 across it with style 0x40.
FrPoint Local(const FrFrameRecord* rec, const FrMouseEvent& e) {
    FrPoint p = Ui(e);
    const FrRect& f = rec->rect.frame;
    p.x -= f.left;
    p.y -= f.bottom;
    // 30 into a frame 120 wide gives 30 / 120 * 2 - 1 = -0.5. A frame without extent reports 0
    // rather than dividing by zero.
    if (rec->style & FR_STYLE_CUSTOM_DRAW) {
        float w = f.right - f.left, h = f.top - f.bottom;
        p.x = w > 0 ? p.x / w * 2 - 1 : 0;
        p.y = h > 0 ? p.y / h * 2 - 1 : 0;
    }
    return p;
}

// A frame becomes the hover frame only with code 1; any other nonzero code matters to the pointer
// frame and its nonclient part.
struct Hit {
    FrFrameRecord* frame;
    u32 code;
};

Hit HitTest(const FrMouseEvent& e, u32 mask) {
    if (std::isinf(e.x) || std::isinf(e.y) || std::isnan(e.x) || std::isnan(e.y))
        return Hit{nullptr, 0};
    FrPoint p = Ui(e);
    // Hit tests send messages that may change the render list: walk a copy.
    u32 count = 0;
    FrFrameRecord* const* list = FrCacheGetRenderList(&count);
    std::vector<FrHandle> handles;
    handles.reserve(count);
    for (u32 i = 0; i < count; ++i)
        handles.push_back(list[i]->chain.handle);
    // The end of the render list is the top, so the first hit wins. A frame must have every bit of
    // `mask` to be tested.
    for (u32 i = count; i-- > 0;) {
        FrFrameRecord* rec = Live(handles[i]);
        if (!rec || (rec->state & FR_STATE_CLOSING))
            continue;
        // The pointer passes over a frame that is disabled in its window, so a
        // disabled screen left drawn under another does not swallow its clicks.
        // During a drag such a frame counts as no target instead (the caller).
        const bool passOver = mask != FR_MOUSE_DROP && !EnabledInWindow(rec);
        if ((rec->mouse.mask & mask) == mask && !passOver) {
            u32 code = FrRectHitTest(rec, p.x, p.y);
            // The hit test sends messages, and the frame may have been destroyed by them.
            rec = Live(handles[i]);
            if (code && rec)
                return Hit{rec, code};
        }
        // A modal frame ends the search even if it was missed or passed over, so nothing beneath
        // it can be hit.
        if (rec && (rec->style & FR_STYLE_MODAL))
            break;
    }
    return Hit{nullptr, 0};
}

// The held buttons come from the record, not the event, so change rec->mouse.held before building
// the message.
FrMouseMsg MouseMsg(const FrFrameRecord* rec, const FrMouseEvent& e, u32 over) {
    FrPoint p = Local(rec, e);
    return FrMouseMsg{e.button, e.flags & 1, p.x, p.y, over, rec->mouse.held, e.modifiers};
}

void Send(FrFrameRecord* rec, u32 id, const void* record) {
    FrMsgSendTop(rec, id, reinterpret_cast<FrParam>(record), 0);
}

// Hover frame (state 0x40, message 29) or drop target (state 0x80, 33).
void SetTracked(FrFrameRecord** slot, FrFrameRecord* now, u32 state, u32 message) {
    // Taken before any send, since the old frame's handler may destroy the new one.
    FrHandle nowHandle = H(now);
    FrFrameRecord* old = *slot;
    if (old == now)
        return;
    FrHandle oldHandle = H(old);
    *slot = nullptr;
    if (old) {
        FrFrameChangeState(old, 0, state, 0);
        FrMsgSendTop(old, message, 0, 0);
    }
    // A slot filled meanwhile by a handler's own nested call is left as it is. Otherwise the new
    // frame must have survived the messages.
    if (*slot == nullptr && (now = Live(nowHandle)) && !(now->state & FR_STATE_CLOSING)) {
        *slot = now;
        FrFrameChangeState(now, state, 0, 0);
        FrMsgSendTop(now, message, 1, 0);
    }
    if (slot == &s_hover) {
        FrCursorShowFor(s_hover);
        // A previous frame that died on the way is reported as 0.
        FrHoverChange change{H(s_hover), Live(oldHandle) ? oldHandle : 0};
        FrMsgBroadcastInternal(FR_MSG_HOVER_CHANGED, reinterpret_cast<FrParam>(&change), 0);
    }
}

// The nonclient part follows the pointer frame.
void SetPointer(FrFrameRecord* rec) {
    // A closing frame counts as none, so it cannot regain the role on its way out.
    if (rec && (rec->state & FR_STATE_CLOSING))
        rec = nullptr;
    if (s_pointer == rec)
        return;
    s_pointer = rec;
    FrNcSetPointer(rec);
}

// The hit code for the nonclient part: 0 when the pointer frame is not the
// frame found.
u32 PointerCode(FrHandle found, u32 code) {
    return s_pointer && H(s_pointer) == found && Live(found) ? code : 0;
}

void SetHover(FrFrameRecord* rec) {
    SetTracked(&s_hover, rec, FR_STATE_HOVER, FR_MSG_HOVER);
}
void SetTarget(FrFrameRecord* rec) {
    SetTracked(&s_target, rec, FR_STATE_DRAG_OVER, FR_MSG_DRAG_OVER);
}

// `result` has two uses: a target gets the address of s_dropResult to write its answer to, the
// source gets the answer itself.
FrDragMsg DragMsg(const FrFrameRecord* rec, const FrMouseEvent& e, intptr_t result) {
    FrPoint p = Local(rec, e);
    return FrDragMsg{p.x, p.y, s_dragParam, s_payload, result, e.modifiers, e.flags & 1};
}

void EndDrag() {
    FrFrameRecord* source = s_source;
    ASSERT_MSG(source != nullptr, "drag end without a drag");
    // Built before the state below is cleared, so the source still sees the payload and the
    // parameter.
    FrDragMsg m = DragMsg(source, s_lastMove, s_dropResult);
    void* copy = s_payloadSize ? s_payload : nullptr;
    // Over before the source hears of it: a drag its handler begins is a
    // new one, which keeps its payload, image and target.
    s_payload = nullptr;
    s_payloadSize = 0;
    s_source = nullptr;
    Send(source, FR_MSG_DRAG_END, &m);
    // Freed only after the send, because the message points into it.
    if (copy)
        MemFree(copy);
    if (!s_source) {
        FrDragImageDestroy();
        SetTarget(nullptr);
    }
    // Hover and pointer stand still during a drag and have to catch up.
    s_refresh = true;
}

// A second call for the same frame and button does nothing, so a frame holds at most one record
// per button.
void Capture(FrFrameRecord* rec, u32 button) {
    u32 bit = 1u << button;
    if (rec->mouse.held & bit)
        return;
    auto* c = new (MEMALLOC(sizeof(FrCapture), MEM_FLAG_ZERO)) FrCapture{button, rec, {}, {}};
    s_captures.InsertTail(c);
    rec->mouse.captures.InsertTail(c);
    rec->mouse.held |= bit;
}

// Leaves the held bit set. Release clears it and must follow for a frame that lives on.
void FreeCapture(FrCapture* c) {
    s_captures.Unlink(c);
    ListLinkUnlink(&c->frameLink);
    c->~FrCapture();
    MemFree(c);
}

// Message 38 after the capture record is gone; clears the held bit.
void Release(FrFrameRecord* rec, const FrMouseEvent& e, u32 button, u32 over) {
    u32 bit = 1u << button;
    ASSERT_MSG(rec->mouse.held & bit, "button up for a frame that does not hold it");
    // Cleared before the send, so the message shows only what is still held: 0b101 without button
    // 2 becomes 0b001.
    rec->mouse.held &= ~bit;
    // The button is set on a copy, because Leave passes the last movement, whose button is not the
    // one let go.
    FrMouseEvent up = e;
    up.button = button;
    FrMouseMsg m = MouseMsg(rec, up, over);
    Send(rec, FR_MSG_MOUSE_UP, &m);
}

// Handles of the frames holding any button of the mask, once each.
std::vector<FrHandle> Holders(u32 mask) {
    std::vector<FrHandle> out;
    for (FrCapture* c = s_captures.Head(); c; c = s_captures.Next(c)) {
        if (!(mask & (1u << c->button)))
            continue;
        FrHandle h = H(c->frame);
        bool seen = false;
        for (FrHandle o : out)
            seen |= o == h;
        if (!seen)
            out.push_back(h);
    }
    return out;
}

// Brings the roles in line with the last movement and tells the frames concerned. A drag takes the
// first branch and returns, leaving hover and pointer alone.
void UpdatePointer() {
    // Cleared first, so that a request made by a handler during this update is kept for the next
    // one.
    s_refresh = false;
    // A copy, since a nested movement event would overwrite s_lastMove during the sends.
    const FrMouseEvent e = s_lastMove;
    if (s_source) {
        Hit hit = HitTest(e, FR_MOUSE_DROP);
        FrHandle found = H(hit.frame);
        FrTipSetOwnerFrame(hit.frame);
        hit.frame = Live(found);
        // HitTest does not pass over disabled frames in a drag, so one lying on top gives no
        // target instead of exposing the frame below.
        if (hit.frame && !EnabledInWindow(hit.frame))
            hit.frame = nullptr;
        if (hit.frame != s_target)
            SetTarget(hit.frame);
        s_dropResult = 0;
        // Changing the target sends messages that may end the drag, so both roles are read afresh.
        // The target answers first, then the source is told the result.
        if (s_target && s_source) {
            FrDragMsg m = DragMsg(s_target, e, reinterpret_cast<intptr_t>(&s_dropResult));
            Send(s_target, FR_MSG_DROP_PROGRESS, &m);
        }
        if (s_source) {
            FrDragMsg m = DragMsg(s_source, e, s_dropResult);
            Send(s_source, FR_MSG_DRAG_PROGRESS, &m);
        }
        return;
    }
    Hit hit = HitTest(e, FR_MOUSE_HOVER);
    {
        FrHandle h = H(hit.frame);
        FrTipSetOwnerFrame(hit.frame);
        if (!Live(h))
            hit = Hit{nullptr, 0};
    }
    if (hit.frame && !ShownInTree(hit.frame))
        hit = Hit{nullptr, 0};
    FrHandle found = H(hit.frame);
    // With no button held, pointer and hover follow the hit. While one is held, both stay and the
    // movement goes to the holding frames, even outside their rectangles; `over` tells them
    // whether the pointer is on them.
    if (e.held == 0) {
        SetPointer(Live(found));
        SetHover(hit.code == 1 ? Live(found) : nullptr);
        if (s_hover) {
            FrMouseMsg m = MouseMsg(s_hover, e, 1);
            Send(s_hover, FR_MSG_MOUSE_MOVE, &m);
        }
    } else {
        for (FrHandle h : Holders(e.held)) {
            if (FrFrameRecord* rec = Live(h)) {
                FrMouseMsg m = MouseMsg(rec, e, h == found);
                Send(rec, FR_MSG_MOUSE_MOVE, &m);
            }
        }
    }
    if (s_pointer)
        FrNcMove(&e, PointerCode(found, hit.code));
}

// True when the event ends the drag.
bool DropTest(const FrMouseEvent& e) {
    // Bit 0 of the drag flags names the button state that ends the drag: with 0 it ends once the
    // button is up, with 1 once it is held.
    bool held = e.held & (1u << s_dragButton);
    if ((s_dragFlags & 1) != u32(held))
        return false;
    s_dropResult = 0;
    if (FrFrameRecord* target = s_target) {
        FrHandle h = H(target);
        FrDragMsg m = DragMsg(target, e, reinterpret_cast<intptr_t>(&s_dropResult));
        Send(target, FR_MSG_DROP_PROGRESS, &m);
        // The drop itself is sent only if the target accepted just now, is still alive and still
        // the target, and the drag is still running. Its handler may change the result again
        // before EndDrag reports it.
        if (s_dropResult && (target = Live(h)) && s_target == target && s_source) {
            FrDragMsg d = DragMsg(target, e, reinterpret_cast<intptr_t>(&s_dropResult));
            Send(target, FR_MSG_DROP, &d);
        }
    }
    if (s_source)
        EndDrag();
    return true;
}

// With nested popups the role passes to the nearest popup ancestor that is not closing, or to
// none.
void PopupLeave(FrFrameRecord* rec) {
    if (s_popup != rec)
        return;
    s_popup = nullptr;
    for (FrFrameRecord* p = FrRelationParent(&rec->relation); p; p = FrRelationParent(&p->relation))
        if ((p->style & FR_STYLE_POPUP) && !(p->state & FR_STATE_CLOSING)) {
            s_popup = p;
            break;
        }
}

// A frame disabled or dying leaves every role.
void Leave(FrFrameRecord* rec) {
    FrHandle h = H(rec);
    // The head is read again on every round, because the handler of the button up may change the
    // list or destroy the frame.
    while (FrCapture* c = rec->mouse.captures.Head()) {
        ASSERT_MSG(c->frame == rec, "capture record of another frame");
        u32 button = c->button;
        FreeCapture(c);
        Release(rec, s_lastMove, button, 0);
        if (!FrHandleIsValid(h))
            return;
    }
    if (s_source == rec)
        FrCancelDrag();
    if (!FrHandleIsValid(h))
        return;
    if (s_target == rec)
        SetTarget(nullptr);
    if (s_hover == rec)
        SetHover(nullptr);
    if (s_pointer == rec)
        SetPointer(nullptr);
}

}  // namespace

// ---------------------------------------------------------------- record hooks

void FrMousePartInit(FrFrameRecord* rec) {
    ListsInit();
    rec->mouse.held = 0;
    // Mouse buttons are tested as 1 << button, so a new frame answers button 0 but not 1 or 2
    // until their bits are added.
    rec->mouse.mask = 0x11;
    rec->mouse.captures.SetLinkOffset(i32(offsetof(FrCapture, frameLink)));
    s_refresh = true;
}

void FrMouseOnAttached(FrFrameRecord* rec) {
    if (!(rec->style & FR_STYLE_POPUP))
        return;
    FrHandle h = H(rec);
    // A popup opened from inside the current one leaves it open; an unrelated one replaces it.
    // Destroying the old popup may take the new frame along, hence the handle check.
    if (s_popup && !FrRelationIsAncestor(&s_popup->relation, rec))
        FrFrameRecordDestroy(s_popup);
    if (FrHandleIsValid(h))
        s_popup = rec;
}

// Leave alone is enough for a disabled frame, which keeps its popup role. A frame going away must
// give that up too, or FrMousePartDestroy asserts.
void FrMouseRelease(FrFrameRecord* rec) {
    Leave(rec);
    PopupLeave(rec);
}

void FrMousePartDestroy(FrFrameRecord* rec) {
    ASSERT_MSG(rec->mouse.held == 0 && rec->mouse.captures.Head() == nullptr,
               "mouse part destroyed while holding a button");
    ASSERT_MSG(s_pointer != rec && s_hover != rec && s_source != rec && s_target != rec &&
                   s_popup != rec,
               "mouse part destroyed while holding a role");
    s_refresh = true;
}

void FrMouseOnStateChange(FrFrameRecord* rec, u32 state, u32 changed) {
    // Showing and hiding both change what lies under the pointer.
    if (changed & FR_STATE_NOT_DRAWN)
        s_refresh = true;
    // Acts on becoming disabled only; being enabled again restores no role.
    if ((changed & FR_STATE_DISABLED) && (state & FR_STATE_DISABLED))
        Leave(rec);
}

// ---------------------------------------------------------------- events

void FrOnMouseMove(const FrMouseEvent* e) {
    FrCursorOnMove(e->x, e->y);
    // Stored before the update, which takes its event from here.
    s_lastMove = *e;
    UpdatePointer();
}

void FrOnMouseDown(const FrMouseEvent* e) {
    ListsInit();
    const u32 button = e->button;
    // Buttons 3 and 4 are passed on as keys 110 and 111; higher ones are dropped.
    if (button > 2) {
        if (button < 5) {
            FrKeyEvent k{button + 107, 0, e->modifiers};
            FrOnKeyDown(&k);
        }
        return;
    }
    // A press that ends a drag is used up and does not also click the frame below.
    if (s_source && DropTest(*e))
        return;
    Hit hit = HitTest(*e, 1u << button);
    FrHandle found = H(hit.frame);
    if (hit.code) {
        // The nearest window, which may be the frame itself, is activated before the press is
        // delivered. That may destroy the frame hit, so it is looked up again.
        for (FrFrameRecord* w = hit.frame; w; w = FrRelationParent(&w->relation))
            if (w->style & FR_STYLE_WINDOW) {
                FrActivateWindow(w);
                break;
            }
        hit.frame = Live(found);
    }
    if (FrFrameRecord* popup = s_popup) {
        // A press on the popup, inside it or on its parent keeps it open. Any other press destroys
        // it and still goes on to the frame it hit.
        bool keep = hit.frame && (hit.frame == popup ||
                                  FrRelationIsAncestor(&popup->relation, hit.frame) ||
                                  hit.frame == FrRelationParent(&popup->relation));
        if (!keep) {
            FrFrameRecordDestroy(popup);
            hit.frame = Live(found);
        }
    }
    // Only the first button down chooses the frames anew. With others already held, the press goes
    // to the hover frame as it stands.
    if (e->held == (1u << button)) {
        if (hit.frame && !ShownInTree(hit.frame))
            hit = Hit{nullptr, 0};
        SetPointer(hit.frame);
        SetHover(hit.code == 1 ? Live(found) : nullptr);
    }
    if (FrFrameRecord* hover = s_hover) {
        FrHandle h = H(hover);
        // Captured before the send, so the button is already held when the handler runs.
        Capture(hover, button);
        FrMouseMsg m = MouseMsg(hover, *e, 1);
        Send(hover, FR_MSG_MOUSE_DOWN, &m);
        if (FrHandleIsValid(h))
            FrMsgNotify(hover, FR_NOTIFY_MOUSE_DOWN, reinterpret_cast<FrParam>(&m), 0);
    }
    if (s_pointer)
        FrNcDown(e, PointerCode(found, hit.code));
}

void FrOnMouseUp(const FrMouseEvent* e) {
    ListsInit();
    s_dropResult = 0;
    const u32 button = e->button;
    if (button > 2) {
        if (button < 5) {
            FrKeyEvent k{button + 107, 0, e->modifiers};
            FrOnKeyUp(&k);
        }
        return;
    }
    if (s_source)
        DropTest(*e);
    Hit hit = HitTest(*e, 1u << button);
    FrHandle found = H(hit.frame);
    if (s_pointer)
        FrNcUp(e, PointerCode(found, hit.code));
    // All records of this button are freed before anything is sent, because a handler may capture
    // or destroy frames and upset a walk over the list. Frames that die during the sends are
    // skipped.
    std::vector<FrHandle> frames;
    for (FrCapture* c = s_captures.Head(); c;) {
        FrCapture* next = s_captures.Next(c);
        if (c->button == button) {
            frames.push_back(H(c->frame));
            FreeCapture(c);
        }
        c = next;
    }
    for (FrHandle h : frames)
        if (FrFrameRecord* rec = Live(h))
            Release(rec, *e, button, h == found);
}

void FrOnMouseWheel(const FrMouseEvent* e) {
    Hit hit = HitTest(*e, FR_MOUSE_WHEEL);
    if (hit.frame && ShownInTree(hit.frame)) {
        FrMouseMsg m = MouseMsg(hit.frame, *e, 1);
        Send(hit.frame, FR_MSG_WHEEL, &m);
    }
}

void FrOnMouseDelta(const FrMouseEvent* e) {
    ListsInit();
    // Replayed event files are outside data: a movement without a held
    // button is dropped rather than fatal.
    if (e->held == 0) {
        LogPrintfA(2, "Frame: relative mouse movement with no button held; dropped");
        return;
    }
    // x and y are movements here, not positions, so they go to each holding frame without
    // conversion.
    for (FrHandle h : Holders(e->held)) {
        if (FrFrameRecord* rec = Live(h)) {
            FrMouseMsg m{e->button, e->flags & 1, e->x, e->y, 0, rec->mouse.held, e->modifiers};
            Send(rec, FR_MSG_LOCKED_MOVE, &m);
        }
    }
}

// Captures and the pointer frame stay, so frames holding a button still receive movements.
void FrOnMouseLeave() {
    SetHover(nullptr);
}

// ---------------------------------------------------------------- operations

FrFrameRecord* FrMouseHitTest(const FrMouseEvent* e, u32 mask, u32* code) {
    Hit hit = HitTest(*e, mask);
    if (code)
        *code = hit.code;
    return hit.frame;
}

void FrFrameSetMouseMask(FrHandle frame, u32 set, u32 clear) {
    FrFrameRecord* rec = Rec(frame);
    // `set` wins over `clear`: mask 0x11 with set 0x02 and clear 0x01 gives 0x12.
    rec->mouse.mask = set | (rec->mouse.mask & ~clear);
}

FrHandle FrGetHoverFrame() {
    return H(s_hover);
}
FrHandle FrGetPointerFrame() {
    return H(s_pointer);
}
FrHandle FrGetPopupFrame() {
    return H(s_popup);
}
FrHandle FrGetDragSource() {
    return H(s_source);
}
FrHandle FrGetDropTarget() {
    return H(s_target);
}

void FrFrameBeginDrag(FrHandle frame, u32 button, u32 flags, u32 parameter, const void* payload,
                      u32 size) {
    FrFrameRecord* rec = Rec(frame);
    // Its mouse part may have let go of its roles already.
    if (rec->state & FR_STATE_CLOSING) {
        LogPrintfA(2, "Frame: A drag refused to a frame being destroyed.");
        return;
    }
    if (s_source) {
        FrCancelDrag();
        // A drag begun by a handler of the old one's end stands.
        if (s_source)
            return;
    }
    // Ending the old drag ran handlers that may have destroyed this frame.
    if (!FrHandleIsValid(frame))
        return;
    s_source = rec;
    s_dragButton = button;
    s_dragFlags = flags;
    s_dragParam = parameter;
    // With a size the data is copied and the caller may drop its own. With size 0 the bare pointer
    // is passed along and must stay usable until the drag ends.
    if (size) {
        s_payload = MEMALLOC(size, 0);
        MemCopy(s_payload, payload, size);
    } else {
        s_payload = const_cast<void*>(payload);
    }
    s_payloadSize = size;
    s_dropResult = -1;
    // Hover is not updated during a drag, so the source is made the hover frame now. The update
    // that follows sends the first progress messages at once.
    if (s_hover != rec)
        SetHover(rec);
    UpdatePointer();
}

void FrCancelDrag() {
    if (!s_source)
        return;
    // The source sees result 0, whatever the target last answered.
    s_dropResult = 0;
    EndDrag();
}

// However many changes asked for it, they cost one update here.
void FrMouseRefresh() {
    if (s_refresh)
        UpdatePointer();
}

u32 FrMouseOnEscape(u32 key) {
    if (key != 9)
        return 0;
    // One key press undoes one thing, the drag before the popup. The return value 1 says that the
    // key was used.
    if (s_source) {
        FrCancelDrag();
        return 1;
    }
    if (s_popup) {
        FrFrameRecordDestroy(s_popup);
        return 1;
    }
    return 0;
}


// Counts records, not frames: a frame holding two buttons counts twice.
u32 FrMouseCaptureCount() {
    u32 n = 0;
    for (FrCapture* c = s_captures.Head(); c; c = s_captures.Next(c))
        ++n;
    return n;
}

// Only marks the request and sends nothing; the update runs at the next FrMouseRefresh or
// movement.
void FrMousePointerRefresh() {
    s_refresh = true;
}
