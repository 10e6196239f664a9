// Frame rectangles: the layout block, the relayout list and pass, placing
// and applying rectangles, measuring, hit testing and conversions.
// Coordinates grow upwards; comparisons allow 0.1 units of noise.
#include <cmath>
#include <cstddef>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrRecord.h"

namespace {

constexpr float kTolerance = 0.1f;

// Frames waiting for placement, first in, first out. The list links the FrRectPart inside each
// record and owns nothing, so a record has to leave it before its memory goes (FrRectPartDestroy).
TList<FrRectPart> s_relayout;

// The list must know where the link sits in FrRectPart before its first use. Both FrRectQueue and
// FrRectRelayoutPass call this, since either may come first; later calls change nothing.
void ListInit() {
    if (s_relayout.LinkOffset() == LIST_OFFSET_UNSET)
        s_relayout.SetLinkOffset(i32(offsetof(FrRectPart, relayoutLink)));
}

FrFrameRecord* Parent(const FrFrameRecord* rec) {
    return FrRelationParent(&rec->relation);
}

FrRect Screen() {
    float w, h;
    FrScreenGetSize(&w, &h);
    return FrRect{0.0f, 0.0f, w, h};
}

float Width(const FrRect& r) {
    return r.right - r.left;
}

float Height(const FrRect& r) {
    return r.top - r.bottom;
}

// Compares edge by edge, so a pure move counts as a difference here but not in SizeDiffers. Apply
// uses the pair to tell moving from resizing.
bool Differs(const FrRect& a, const FrRect& b) {
    return std::fabs(a.left - b.left) >= kTolerance || std::fabs(a.bottom - b.bottom) >= kTolerance ||
           std::fabs(a.right - b.right) >= kTolerance || std::fabs(a.top - b.top) >= kTolerance;
}

bool SizeDiffers(const FrRect& a, const FrRect& b) {
    return std::fabs(Width(a) - Width(b)) >= kTolerance ||
           std::fabs(Height(a) - Height(b)) >= kTolerance;
}

// Collapses an inverted axis onto its right or top edge, so the result has zero extent rather than
// a negative one. Left 20 with right 10 becomes 10..10.
void Uninvert(FrRect* r) {
    if (r->left > r->right)
        r->left = r->right;
    if (r->bottom > r->top)
        r->bottom = r->top;
}

// The root has no parent and is measured against the screen, whose origin is 0, so right and top
// are its width and height.
FrSize ParentClientSize(const FrFrameRecord* rec) {
    const FrFrameRecord* parent = Parent(rec);
    if (!parent) {
        FrRect s = Screen();
        return FrSize{s.right, s.top};
    }
    return FrSize{Width(parent->rect.client), Height(parent->rect.client)};
}

// One axis of the anchor table: near and far values and bits.
void AnchorAxis(u32 flags, u32 nearBit, u32 farBit, float nearValue, float farValue, float size,
                float* lo, float* hi) {
    // In a parent axis of 800: both bits with 10 and 20 give 10..780, inset from each side; near
    // only with 10 and 210 gives 10..210; far only with 210 and 10 gives 590..790, both counted
    // back from the far side; neither bit with 50 and 50 gives 350..450 around the centre.
    bool n = flags & nearBit, f = flags & farBit;
    if (n && f) {
        *lo = nearValue;
        *hi = std::fmax(*lo, size - farValue);
    } else if (n) {
        *lo = nearValue;
        *hi = farValue;
    } else if (f) {
        *lo = size - nearValue;
        *hi = size - farValue;
    } else {
        *lo = size / 2 - nearValue;
        *hi = size / 2 + farValue;
    }
    // An inverted pair becomes zero extent, which Placement reads as a size still to be found.
    if (*lo > *hi)
        *lo = *hi;
}

// The inverse of AnchorAxis: turns a position and length into the two values for the given bits,
// using the parent's size of this moment. Far only, position 100, length 200 in 800 stores 700 and
// 500; if the parent grows to 900, AnchorAxis yields 200..400, still 500 short of the far side.
void StoreAxis(u32 flags, u32 nearBit, u32 farBit, float pos, float len, float size,
               float* nearValue, float* farValue) {
    bool n = flags & nearBit, f = flags & farBit;
    if (n && f) {
        *nearValue = pos;
        *farValue = size - pos - len;
    } else if (n) {
        *nearValue = pos;
        *farValue = pos + len;
    } else if (f) {
        *nearValue = size - pos;
        *farValue = size - pos - len;
    } else {
        *nearValue = size / 2 - pos;
        *farValue = pos + len - size / 2;
    }
}

// Changes the length in stored form without needing the parent's size. The anchored side stays
// put; without one, the centre does.
void ResizeAxis(u32 flags, u32 nearBit, u32 farBit, float len, float* nearValue, float* farValue) {
    if (len < 0)
        len = 1;
    bool n = flags & nearBit, f = flags & farBit;
    // With both sides anchored the length follows from the parent, so a set length has no effect.
    if (n && f)
        return;
    if (f) {
        *nearValue = *farValue + len;
    } else if (n) {
        *farValue = *nearValue + len;
    } else {
        // Near 30 and far 50 mean length 80 and offset 20. Length 100 then gives 40 and 60: the
        // sum is the new length, and the difference of 20 keeps the centre 10 past the parent's
        // centre.
        float offset = *farValue - *nearValue;  // twice the centre's offset
        *nearValue = (len - offset) / 2;
        *farValue = (len + offset) / 2;
    }
}

// The anchored rectangle in the parent's client coordinates.
FrRect AnchorRect(const FrFrameRecord* rec) {
    FrSize p = ParentClientSize(rec);
    const FrLayoutBlock& l = rec->rect.layout;
    FrRect r;
    AnchorAxis(l.flags, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT, l.a, l.c, p.width, &r.left, &r.right);
    AnchorAxis(l.flags, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP, l.b, l.d, p.height, &r.bottom, &r.top);
    return r;
}

// Each axis falls back on its own: a minWidth of 200 with minHeight 0 gives 200 by the form's
// minimum height.
FrSize MinSize(const FrFrameRecord* rec) {
    FrSize form = FrFormGetMinSize(rec);
    return FrSize{rec->rect.minWidth ? float(rec->rect.minWidth) : form.width,
                  rec->rect.minHeight ? float(rec->rect.minHeight) : form.height};
}

// Queueing without force only relinks the child's rectangle part and sends no message, so the
// child list can't change during this walk. Relations without a record are placeholders of other
// walks and are skipped.
void QueueChildren(FrFrameRecord* rec) {
    const TList<FrRelation>& kids = rec->relation.children;
    for (FrRelation* c = kids.Head(); c; c = kids.Next(c)) {
        if (c->record)
            FrRectQueue(c->record, false);
    }
}

// Null when the frame died while its margins or size were asked.
bool Placement(FrFrameRecord* rec, FrRect* out) {
    FrFrameRecord* parent = Parent(rec);
    if (!parent) {
        *out = Screen();
        return true;
    }
    // The parent's client rectangle is already in screen coordinates, so it is taken as is; size
    // limits, scroll and layout block play no part.
    if (rec->style & FR_STYLE_FILL_PARENT) {
        *out = parent->rect.client;
        return true;
    }
    // The handle is kept because measuring sends messages whose handlers may destroy the frame.
    // Afterwards only the handle may be tested, not the record.
    FrHandle h = rec->chain.handle;
    FrRect anchor = AnchorRect(rec);
    float w = Width(anchor), hh = Height(anchor);
    FrSize pc = ParentClientSize(rec);
    // Zero means "not given", separately for each axis. Sources are asked in order: the anchors,
    // the form, then measuring. A later one fills only the axis that is still zero.
    if (w == 0 || hh == 0) {
        FrSize form = FrFormGetSize(rec, FrSize{std::round(pc.width), std::round(pc.height)});
        if (w == 0)
            w = form.width;
        if (hh == 0)
            hh = form.height;
    }
    if (w == 0 || hh == 0) {
        FrRect s = Screen();
        // An axis already known is offered at its value, so that a height can be measured for the
        // real width. An unknown axis is offered the whole screen.
        FrSize wanted = FrRectMeasure(rec, FrSize{w ? w : s.right, hh ? hh : s.top});
        if (!FrHandleIsValid(h))
            return false;
        if (w == 0)
            w = wanted.width;
        if (hh == 0)
            hh = wanted.height;
    }
    // The minimum comes after all size sources, so it also widens an extent given by anchors. The
    // left and bottom values taken from the anchors below don't shift for it.
    FrSize min = MinSize(rec);
    w = std::fmax(w, min.width);
    hh = std::fmax(hh, min.height);

    const FrLayoutBlock& l = rec->rect.layout;
    float x, y;
    if (!(l.flags & FR_ANCHOR_FORM)) {
        x = anchor.left;
        y = anchor.bottom;
        // With no height of its own, the anchor's bottom coincides with its top line. Moving down
        // by the height found above makes the frame hang from that line.
        if ((l.flags & FR_ANCHOR_TOP) && Height(anchor) == 0)
            y = anchor.bottom - hh;
    } else if (!FrFormHasEntry(rec)) {
        x = y = 0;
    } else {
        // Form positions count downwards from the top, while rectangles here grow upwards. The
        // parent's top is therefore passed as its distance from the screen's top, and the answer
        // is flipped below: in a client 600 high, fy 10 and height 50 give y 540, so the frame's
        // top is at 590.
        FrRect s = Screen();
        float fx, fy;
        FrFormGetPosition(rec, parent->rect.client.left, s.top - parent->rect.client.top, pc,
                          FrSize{w, hh}, &fx, &fy);
        x = fx;
        y = pc.height - fy - hh;
    }
    // A modal window is centred on the screen; its anchors or form still decide its size, but its
    // position ignores them and the parent's scroll.
    if ((rec->style & FR_STYLE_MODAL) && (rec->style & FR_STYLE_WINDOW)) {
        FrRect s = Screen();
        x = (s.right - w) / 2;
        y = (s.top - hh) / 2;
    } else {
        // Up to here the position is relative to the parent's client corner. Adding the corner and
        // the scroll makes it a screen coordinate, the system in which the stored rectangles are
        // kept.
        x += float(parent->rect.scrollX) + parent->rect.client.left;
        y += float(parent->rect.scrollY) + parent->rect.client.bottom;
    }
    *out = FrRect{x, y, x + w, y + hh};
    return true;
}

// Touching edges don't overlap: 0..10 and 10..20 are apart.
bool Overlaps(const FrRect& a, const FrRect& b) {
    return a.right > b.left && a.left < b.right && a.top > b.bottom && a.bottom < b.top;
}

// Disjoint inputs give an empty rectangle, not an inverted one.
FrRect Intersect(const FrRect& a, const FrRect& b) {
    FrRect r{std::fmax(a.left, b.left), std::fmax(a.bottom, b.bottom), std::fmin(a.right, b.right),
             std::fmin(a.top, b.top)};
    Uninvert(&r);
    return r;
}

// False when the frame died in a message.
bool Apply(FrFrameRecord* rec, FrRect r) {
    ASSERT_MSG(r.left <= r.right && r.bottom <= r.top, "inverted frame rectangle");
    FrHandle h = rec->chain.handle;
    FrRectPart& part = rec->rect;
    FrFrameRecord* parent = Parent(rec);
    FrRect screen = Screen();

    // Windows are pushed back onto the screen. The left and bottom checks run second, so they win
    // for an oversized window. With a screen 800 wide, 700..900 moves to 600..800; 0..1000 first
    // gets dx -200, then 0, and the intersection cuts it to 0..800.
    if (rec->style & FR_STYLE_WINDOW) {
        float dx = 0, dy = 0;
        if (r.right > screen.right)
            dx = screen.right - r.right;
        if (r.left + dx < screen.left)
            dx = screen.left - r.left;
        if (r.top > screen.top)
            dy = screen.top - r.top;
        if (r.bottom + dy < screen.bottom)
            dy = screen.bottom - r.bottom;
        r = Intersect(FrRect{r.left + dx, r.bottom + dy, r.right + dx, r.top + dy}, screen);
    }

    // The stored rectangle is replaced only when an edge moved by at least 0.1. Smaller drifts are
    // compared with the stored value each time, so they add up until they count.
    bool frameChanged = Differs(r, part.frame);
    bool frameSized = false;
    if (frameChanged) {
        frameSized = SizeDiffers(r, part.frame);
        part.frame = r;
    }

    // The clipped bit is toggled, so the call is made only when the stored bit disagrees with the
    // new result. The parent's visible rectangle has to be current, which placing parents first
    // provides.
    bool clipped = !Overlaps(r, FrRectClip(rec));
    if (clipped != bool(rec->state & FR_STATE_CLIPPED))
        FrFrameChangeState(rec, 0, 0, FR_STATE_CLIPPED);

    // Margins are asked from the frame by message on each placement, and the handler may destroy
    // it, hence the test before the record is used again.
    FrRect m = FrRectMargins(rec);
    if (!FrHandleIsValid(h))
        return false;
    FrRect client{r.left + m.left, r.bottom + m.bottom, r.right - m.right, r.top - m.top};
    // Margins larger than the frame would cross the client's edges; it shrinks to zero extent
    // instead.
    Uninvert(&client);
    bool clientMoved = Differs(client, part.client);
    bool clientSized = false;
    if (clientMoved) {
        clientSized = SizeDiffers(client, part.client);
        part.client = client;
    }

    // Custom-drawn and scrolled frames confine drawing to their own client area, cut by what the
    // parent shows. This test precedes the window test, so such a window is cut by its parent as
    // well. Other windows see the whole screen, and ordinary frames inherit the parent's area,
    // which may reach beyond their own client rectangle.
    FrRect visible;
    if (!parent)
        visible = screen;
    else if ((rec->style & FR_STYLE_CUSTOM_DRAW) || (rec->state & FR_STATE_SCROLLED))
        visible = Intersect(client, parent->rect.visible);
    else if (rec->style & FR_STYLE_WINDOW)
        visible = screen;
    else
        visible = parent->rect.visible;
    Uninvert(&visible);
    bool visibleMoved = Differs(visible, part.visible);
    if (visibleMoved)
        part.visible = visible;

    if (frameSized || clientSized)
        FrContentInvalidate(h, 0, 0);
    else if (frameChanged || clientMoved)
        FrContentInvalidate(h, 1, 0);
    // Children derive their position from the client rectangle and their clipping from the visible
    // one. They go to the tail of the list and are handled later in the running pass.
    if (clientSized || clientMoved || visibleMoved)
        QueueChildren(rec);

    // FR_STATE_FORCE_PLACE repeats the resize message for an unchanged size. It is cleared before
    // sending, so a handler that forces the frame again gets another round.
    if (clientSized || (rec->state & FR_STATE_FORCE_PLACE)) {
        FrFrameChangeState(rec, 0, FR_STATE_FORCE_PLACE, 0);
        // The frame rectangle is given relative to the client's lower left corner: a left margin
        // of 5 appears as left -5. The record lives on the stack and is valid only while the
        // message is handled.
        FrSizeRecord size{Width(client), Height(client),
                          FrRect{r.left - client.left, r.bottom - client.bottom,
                                 r.right - client.left, r.top - client.bottom}};
        FrMsgSendTop(rec, FR_MSG_RESIZED, reinterpret_cast<FrParam>(&size), 0);
        if (!FrHandleIsValid(h))
            return false;
    }
    // Until the frame is marked laid out, the placing message goes out even if the rectangle
    // equals the initial one. Force alone doesn't repeat it.
    if (!frameChanged && (rec->state & FR_STATE_LAID_OUT))
        return true;
    if (parent) {
        const FrRect& pc = parent->rect.client;
        FrPlaceRecord place{r.left - pc.left, r.bottom - pc.bottom, Width(r), Height(r),
                            Width(pc), Height(pc)};
        FrMsgSendTop(rec, FR_MSG_PLACED, reinterpret_cast<FrParam>(&place), 0);
        if (!FrHandleIsValid(h))
            return false;
    }
    return true;
}

}  // namespace

// The pass gets from a queued part back to its record through owner, so it is set before the part
// is queued.
void FrRectPartInit(FrFrameRecord* rec) {
    rec->rect.owner = rec;
    FrRectQueue(rec, false);
}

// A new child may change what its parent needs: one style lets the parent rethink its size, the
// other forces its resize message. A frame with both styles does both here.
void FrRectPartOnStyle(FrFrameRecord* rec) {
    FrFrameRecord* parent = Parent(rec);
    if (!parent)
        return;
    if (rec->style & FR_STYLE_LAYOUT_PARENT)
        FrRectUpdateLayout(parent);
    if (rec->style & FR_STYLE_QUEUE_PARENT)
        FrRectQueue(parent, true);
}

// The list would otherwise keep a link into the destroyed record.
void FrRectPartDestroy(FrFrameRecord* rec) {
    ListLinkUnlink(&rec->rect.relayoutLink);
}

// Unlinking first keeps a frame in the list at most once and moves it to the end. Placement itself
// is left to FrRectRelayoutPass, so several changes before a pass cost one placement.
void FrRectQueue(FrFrameRecord* rec, bool force) {
    ListInit();
    if (force)
        FrFrameChangeState(rec, FR_STATE_FORCE_PLACE, 0, 0);
    ListLinkUnlink(&rec->rect.relayoutLink);
    s_relayout.InsertTail(&rec->rect);
}

// Runs until the list is empty, including frames queued by message handlers or by Apply during the
// pass.
void FrRectRelayoutPass() {
    ListInit();
    while (FrRectPart* part = s_relayout.Head()) {
        // Unlinked before any work, so that a handler which queues this frame again adds a fresh
        // entry that isn't lost.
        s_relayout.Unlink(part);
        FrFrameRecord* rec = part->owner;
        FrFrameRecord* parent = Parent(rec);
        if (parent && !(parent->state & FR_STATE_LAID_OUT))
            continue;  // queued again when the parent is placed
        FrRect r;
        // False from either means the frame died, and the record may not be touched again.
        // Placement goes first because Apply needs its rectangle.
        if (!Placement(rec, &r) || !Apply(rec, r))
            continue;
        FrHandle h = rec->chain.handle;
        // Rules run after Apply because they place by the client size it has just stored.
        FrLayoutApplyRules(rec);
        if (!FrHandleIsValid(h))
            continue;
        if (!(rec->state & FR_STATE_LAID_OUT)) {
            // Children skipped while this frame was unplaced come back even
            // when the first placement left its rectangles as they were.
            FrFrameChangeState(rec, FR_STATE_LAID_OUT, 0, 0);
            QueueChildren(rec);
        }
    }
}

// Starts a whole subtree over. Clearing the laid-out bit makes each frame report its placement
// again, and zeroed rectangles make real ones count as changed. A frame is queued before its
// children, as the pass drops a child whose parent isn't laid out.
void FrRectResetLayout(FrFrameRecord* rec) {
    FrFrameChangeState(rec, 0, FR_STATE_LAID_OUT, 0);
    rec->rect.client = rec->rect.visible = rec->rect.frame = FrRect{};
    FrRectQueue(rec, false);
    const TList<FrRelation>& kids = rec->relation.children;
    for (FrRelation* c = kids.Head(); c; c = kids.Next(c)) {
        if (c->record)
            FrRectResetLayout(c->record);
    }
}

// Climbs first through the parents whose size depends on this frame, so outer frames are notified
// and queued before inner ones. Notifications and forced state changes may run handlers, hence the
// handle tests after each stage.
void FrRectUpdateLayout(FrFrameRecord* rec) {
    FrHandle h = rec->chain.handle;
    if (FrFrameRecord* parent = Parent(rec)) {
        if (rec->style & FR_STYLE_LAYOUT_PARENT)
            FrRectUpdateLayout(parent);
        else if (rec->style & FR_STYLE_QUEUE_PARENT)
            FrRectQueue(parent, true);
        if (!FrHandleIsValid(h))
            return;
    }
    FrMsgNotify(rec, FR_NOTIFY_LAYOUT, 0, 0);
    if (!FrHandleIsValid(h))
        return;
    // Only a frame whose size comes from its content needs a new placement: on at least one axis
    // neither the anchors nor the form gives an extent. For a frame of fixed size the notification
    // is all that happens.
    FrRect anchor = AnchorRect(rec);
    FrSize form = FrFormGetSize(rec, FrSize{0, 0});
    if ((Width(anchor) == 0 && form.width == 0) || (Height(anchor) == 0 && form.height == 0))
        FrRectQueue(rec, false);
}

// The position is the lower left corner in the parent's client coordinates. The form flag is
// dropped, since Placement would otherwise take the position from the form and ignore x and y. A
// zero width or height leaves that axis to the form or to measuring.
void FrRectSetAnchored(FrFrameRecord* rec, float x, float y, float w, float h, u32 flags) {
    FrSize p = ParentClientSize(rec);
    FrLayoutBlock& l = rec->rect.layout;
    l.flags = flags & ~FR_ANCHOR_FORM;
    StoreAxis(l.flags, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT, x, w, p.width, &l.a, &l.c);
    StoreAxis(l.flags, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP, y, h, p.height, &l.b, &l.d);
    FrRectQueue(rec, false);
}

// Here y counts downwards from the parent's top to the frame's top. With y 10 and height 50 the
// stored values are 60 and 10, which in a parent 600 high gives 540..590. A frame not placed yet
// has height 0, so Placement finds the height and hangs the frame from the same line.
void FrRectSetTopLeft(FrFrameRecord* rec, float x, float y) {
    FrLayoutBlock& l = rec->rect.layout;
    float w = Width(rec->rect.frame), h = Height(rec->rect.frame);
    l = FrLayoutBlock{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, x, y + h, x + w, y};
    FrRectQueue(rec, false);
}

// Starts from zero, so a frame that doesn't answer has no margins. The handler may destroy the
// frame; callers that go on using the record must test its handle.
FrRect FrRectMargins(FrFrameRecord* rec) {
    FrRect m{};
    FrMsgSendTop(rec, FR_MSG_MARGINS, 0, reinterpret_cast<FrParam>(&m));
    return m;
}

// Finds the outer size a frame wants. Margins come off the offer and are added to the answer:
// width 200 with margins 5 and 5 offers 190, and a wish of 150 returns 160. A frame that dies on
// the way yields (0, 0).
FrSize FrRectMeasure(FrFrameRecord* rec, FrSize offered) {
    FrHandle h = rec->chain.handle;
    FrSize min = MinSize(rec);
    // An offer of zero or less means no limit, expressed as 100000 units. A real offer is raised
    // to the minimum size first.
    float ow = offered.width > 0 ? std::fmax(offered.width, min.width) : 100000.0f;
    float oh = offered.height > 0 ? std::fmax(offered.height, min.height) : 100000.0f;
    FrRect m = FrRectMargins(rec);
    if (!FrHandleIsValid(h))
        return FrSize{0, 0};
    float mw = m.left + m.right, mh = m.bottom + m.top;
    ow = std::fmax(ow - mw, 0.0f);
    oh = std::fmax(oh - mh, 0.0f);
    FrSize wanted{0, 0};
    FrMeasureRecord measure{ow, oh, &wanted};
    FrMsgSendTop(rec, FR_MSG_MEASURE, reinterpret_cast<FrParam>(&measure), 0);
    if (!FrHandleIsValid(h))
        return FrSize{0, 0};
    // A zero axis is unanswered. The designed size fills it next, capped by the offer, and the
    // layout rules are measured only if an axis is still zero.
    FrSize designed = FrFormGetDesignedSize(rec);
    if (wanted.width == 0)
        wanted.width = std::fmin(designed.width, ow);
    if (wanted.height == 0)
        wanted.height = std::fmin(designed.height, oh);
    if (wanted.width == 0 || wanted.height == 0) {
        FrSize need = FrLayoutMeasureRules(rec, FrSize{ow, oh});
        if (!FrHandleIsValid(h))
            return FrSize{0, 0};
        if (wanted.width == 0)
            wanted.width = need.width;
        if (wanted.height == 0)
            wanted.height = need.height;
    }
    return FrSize{wanted.width + mw, wanted.height + mh};
}

// The parent's visible rectangle, widened to whole pixels. The 0.01 keeps rounding noise from
// adding a pixel: with pixel size 0.5, a left edge of 9.999 becomes 10, while 10.2 becomes 10 as a
// left edge and 10.5 as a right one.
FrRect FrRectClip(FrFrameRecord* rec) {
    FrFrameRecord* parent = Parent(rec);
    if (!parent || (rec->style & FR_STYLE_WINDOW))
        return Screen();
    float px = FrGetPixelSize();
    const FrRect& v = parent->rect.visible;
    return FrRect{std::floor(v.left / px + 0.01f) * px, std::floor(v.bottom / px + 0.01f) * px,
                  std::ceil(v.right / px - 0.01f) * px, std::ceil(v.top / px - 0.01f) * px};
}

// Left and bottom edges belong to a rectangle, right and top don't, so neighbours sharing an edge
// never both contain a point. A point outside the clip ends the test without asking the frame.
u32 FrRectHitTest(FrFrameRecord* rec, float x, float y) {
    auto inside = [x, y](const FrRect& r) {
        return x >= r.left && x < r.right && y >= r.bottom && y < r.top;
    };
    if (!inside(FrRectClip(rec)))
        return 0;
    FrHandle h = rec->chain.handle;
    const FrRect& f = rec->rect.frame;
    // The frame message goes out even for a point outside the frame, with 0 preset, so a handler
    // can claim it. Only a final 1 leads on to the client message; 0 or another code is the
    // answer.
    u32 result = inside(f) ? 1 : 0;
    FrHitRecord hit{x - f.left, y - f.bottom, Width(f), Height(f), &result};
    FrMsgSendTop(rec, FR_MSG_HIT_TEST_FRAME, reinterpret_cast<FrParam>(&hit), 0);
    if (result != 1 || !FrHandleIsValid(h))
        return result;
    const FrRect& c = rec->rect.client;
    FrHitRecord client{x - c.left, y - c.bottom, Width(c), Height(c), &result};
    FrMsgSendTop(rec, FR_MSG_HIT_TEST_CLIENT, reinterpret_cast<FrParam>(&client), 0);
    return result;
}

void FrRectDrawTransform(FrFrameRecord* rec, FrDrawTransform* out) {
    float px = FrGetPixelSize();
    // Custom-drawn frames see only their own client area: the clip is the
    // visible rectangle; others draw within what their parent lets them see.
    const FrRect& v = (rec->style & FR_STYLE_CUSTOM_DRAW) ? rec->rect.visible : FrRectClip(rec);
    FrRect s{std::floor(v.left / px + 0.01f) * px, std::floor(v.bottom / px + 0.01f) * px,
             std::ceil(v.right / px - 0.01f) * px, std::ceil(v.top / px - 0.01f) * px};
    // An empty area gets scale 0 instead of a division by zero. For 0..800 the scale is 0.0025 and
    // the centre 400, so x 800 maps to 1.
    out->scaleX = Width(s) > 0 ? 2 / Width(s) : 0;
    out->scaleY = Height(s) > 0 ? 2 / Height(s) : 0;
    out->centreX = (s.left + s.right) / 2;
    out->centreY = (s.bottom + s.top) / 2;
    // The client corner is rounded to the nearest pixel, so content starts on a pixel boundary
    // even when layout gives a fraction.
    out->viewX = std::round(rec->rect.client.left / px) * px;
    out->viewY = std::round(rec->rect.client.bottom / px) * px;
}

// ---------------------------------------------------------------- public

namespace {

#define Rec(frame) FR_API_REC(frame)

#define RecOrRoot(frame) FR_API_REC_OR_ROOT(frame)

}  // namespace

void FrFrameSetRect(FrHandle frame, FrPoint pos, FrSize size) {
    FrRectSetAnchored(Rec(frame), pos.x, pos.y, size.width, size.height,
                      FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
}

void FrFrameSetRectEx(FrHandle frame, FrPoint pos, FrSize size, u32 flags) {
    FrRectSetAnchored(Rec(frame), pos.x, pos.y, size.width, size.height, flags);
}

// Keeps the size last applied and pins the frame to the parent's lower left corner, replacing
// earlier anchors. Before the first placement that size is zero, which Placement then fills in.
void FrFrameSetPos(FrHandle frame, FrPoint pos) {
    FrFrameRecord* rec = Rec(frame);
    FrRectSetAnchored(rec, pos.x, pos.y, Width(rec->rect.frame), Height(rec->rect.frame),
                      FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM);
}

// A form-placed frame has no side bits, so width 100 on a fresh layout is stored as 50 and 50.
// AnchorRect then reports width 100, while the position still comes from the form.
void FrFrameSetWidth(FrHandle frame, float width) {
    FrFrameRecord* rec = Rec(frame);
    FrLayoutBlock& l = rec->rect.layout;
    ResizeAxis(l.flags, FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT, width, &l.a, &l.c);
    FrRectQueue(rec, false);
}

void FrFrameSetHeight(FrHandle frame, float height) {
    FrFrameRecord* rec = Rec(frame);
    FrLayoutBlock& l = rec->rect.layout;
    ResizeAxis(l.flags, FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP, height, &l.b, &l.d);
    FrRectQueue(rec, false);
}

void FrFrameSetSize(FrHandle frame, FrSize size) {
    FrFrameSetWidth(frame, size.width);
    FrFrameSetHeight(frame, size.height);
}

void FrFrameSetScroll(FrHandle frame, FrPoint offset) {
    FrFrameRecord* rec = Rec(frame);
    // Rounded to whole units and clamped to the 16-bit fields: 40000 becomes 32767.
    i16 x = i16(std::lround(std::fmax(std::fmin(offset.x, 32767.0f), -32768.0f)));
    i16 y = i16(std::lround(std::fmax(std::fmin(offset.y, 32767.0f), -32768.0f)));
    FrRectPart& part = rec->rect;
    if (x == part.scrollX && y == part.scrollY && (rec->state & FR_STATE_SCROLLED))
        return;
    part.scrollX = x;
    part.scrollY = y;
    // The first call matters even with offset (0, 0), because the scrolled state makes Apply
    // confine the visible rectangle to the frame's own client area. Later calls only move the
    // children, so the frame itself isn't queued.
    if (!(rec->state & FR_STATE_SCROLLED)) {
        FrFrameChangeState(rec, FR_STATE_SCROLLED, 0, 0);
        FrRectQueue(rec, false);
    }
    QueueChildren(rec);
}

void FrFrameSetMinSize(FrHandle frame, u16 width, u16 height) {
    FrFrameRecord* rec = Rec(frame);
    if (rec->rect.minWidth == width && rec->rect.minHeight == height)
        return;
    rec->rect.minWidth = width;
    rec->rect.minHeight = height;
    FrRectQueue(rec, false);
}

void FrFrameSetMaxSize(FrHandle frame, u16 width, u16 height) {
    FrFrameRecord* rec = Rec(frame);
    if (rec->rect.maxWidth == width && rec->rect.maxHeight == height)
        return;
    rec->rect.maxWidth = width;
    rec->rect.maxHeight = height;
    FrRectQueue(rec, false);
}

// Takes the block as it is, with values already relative to the anchored sides. FrFrameSetRectEx
// is the call that converts a plain position and size.
void FrFrameSetLayout(FrHandle frame, const FrLayoutBlock* layout) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(layout != nullptr);
    rec->rect.layout = *layout;
    FrRectQueue(rec, false);
}

void FrFrameGetLayout(FrHandle frame, FrLayoutBlock* out) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(out != nullptr);
    *out = rec->rect.layout;
}

FrSize* FrFrameGetMinSize(FrSize* out, FrHandle frame) {
    FR_API_CHECK(out != nullptr);
    *out = MinSize(Rec(frame));
    return out;
}

FrSize* FrFrameMeasure(FrSize* out, FrHandle frame, FrSize offered) {
    FR_API_CHECK(out != nullptr);
    *out = FrRectMeasure(Rec(frame), offered);
    return out;
}

// Reports the rectangle last applied; changes still waiting in the list don't show. Null outputs
// are skipped, and for the root the parent size is the screen's.
void FrFrameGetGeometry(FrHandle frame, FrPoint* pos, FrSize* size, FrSize* parentSize,
                        u32* flags) {
    FrFrameRecord* rec = RecOrRoot(frame);
    FrFrameRecord* parent = Parent(rec);
    const FrRect& f = rec->rect.frame;
    if (pos) {
        float pl = parent ? parent->rect.client.left : 0, pb = parent ? parent->rect.client.bottom : 0;
        *pos = FrPoint{f.left - pl, f.bottom - pb};
    }
    if (size)
        *size = FrSize{Width(f), Height(f)};
    if (parentSize)
        *parentSize = ParentClientSize(rec);
    if (flags)
        *flags = rec->rect.layout.flags;
}

FrRect* FrFrameGetMargins(FrRect* out, FrHandle frame) {
    FR_API_CHECK(out != nullptr);
    *out = FrRectMargins(Rec(frame));
    return out;
}

FrRect* FrFrameGetVisibleRect(FrRect* out, FrHandle frame) {
    FR_API_CHECK(out != nullptr);
    *out = Rec(frame)->rect.visible;
    return out;
}

// Unlike FrFrameQueueLayout, which queues the frame and forces its resize message, this notifies
// the frame and queues it only if its size depends on content.
void FrFrameUpdateLayout(FrHandle frame) {
    FrRectUpdateLayout(Rec(frame));
}

void FrFrameQueueLayout(FrHandle frame) {
    FrRectQueue(Rec(frame), true);
}

// Client rectangles share screen coordinates, so converting is a difference of corners: x 10 in a
// client at 100 is x 70 in a client at 40.
FrPoint* FrFramePointToFrame(FrPoint* out, FrHandle frame, FrPoint point, FrHandle other) {
    FR_API_CHECK(out != nullptr);
    FR_API_CHECK(frame != other);
    FrFrameRecord* from = RecOrRoot(frame);
    FrFrameRecord* to = RecOrRoot(other);
    *out = FrPoint{point.x + from->rect.client.left - to->rect.client.left,
                   point.y + from->rect.client.bottom - to->rect.client.bottom};
    return out;
}

// Maps -1..1 onto the client area: -1 is the left or bottom edge, 0 the middle.
FrPoint* FrFrameUnitToLocal(FrPoint* out, FrHandle frame, FrPoint unit) {
    FR_API_CHECK(out != nullptr);
    const FrRect& c = Rec(frame)->rect.client;
    *out = FrPoint{(unit.x + 1) / 2 * Width(c), (unit.y + 1) / 2 * Height(c)};
    return out;
}

FrPoint* FrSnapPointToPixel(FrPoint* out, FrPoint point) {
    FR_API_CHECK(out != nullptr);
    float px = FrGetPixelSize();
    *out = FrPoint{std::round(point.x / px) * px, std::round(point.y / px) * px};
    return out;
}

float FrSnapToPixel(float value) {
    float px = FrGetPixelSize();
    return std::ceil(value / px - 0.01f) * px;
}

// The angle, in radians, spans the diagonal of the visible rectangle. For 400 by 300, k is 4/3 and
// the root 5/3; if tan(fieldOfView / 2) * distance is 5, the half height is 3 and the half width
// 4.
void FrFrameSetPerspective(FrHandle frame, float fieldOfView, float distance) {
    FrFrameRecord* rec = Rec(frame);
    FR_API_CHECK(fieldOfView > 0 && distance > 0);
    const FrRect& v = rec->rect.visible;
    FrPerspective& p = rec->rect.perspective;
    // Without a visible area there is no aspect ratio, so the perspective is switched off. The
    // window is computed from the rectangle at this call, and Apply doesn't refresh it.
    if (!(Width(v) > 0 && Height(v) > 0)) {
        p = FrPerspective{};
        return;
    }
    float k = Width(v) / Height(v);
    float t = std::tan(fieldOfView / 2) * distance / std::sqrt(k * k + 1);
    p = FrPerspective{true, k * t, t, distance};
}
