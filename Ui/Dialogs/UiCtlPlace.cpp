/*
 * Runs a handle frame that covers a target window and lets the player drag, resize or nudge it,
 * keeping the result as a stored placement. The window is looked up by id among the handle's
 * siblings at each use, so it may come and go. While it is missing or empty the handle polls on
 * ticks; once it has a size, the handle takes its rectangle and polling stops. From then on the
 * handle leads: placing it moves the window, and the end of a move or resize fits the handle to
 * the window again and stores the placement.
 */
#include "Ui/Dialogs/UiCtlPlace.h"

#include <algorithm>
#include <new>

#include "App/PrApi.h"
#include "App/PrConst.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiFrameQueue.h"

namespace {

// Side of a grip square, shared by painting and hit testing so that what is drawn is what can be
// grabbed.
constexpr float kGrip = 8.0f;
constexpr u32 kStyleTopLevel = 0x20;
constexpr u32 kColourFocus = 0xFFFFFF00;
constexpr u32 kColourActive = 0xFFFFFFFF;
constexpr u32 kColourIdle = 0xFFC8C8C8;
constexpr u32 kSolid = 0xFFFFFFFF;
constexpr u32 kDashed = 0x0F0F0F0F;
constexpr u32 kTitleLayer = 3;
constexpr u32 kTitleFlags = 64;
constexpr u32 kLabelFont = 3;

enum Key : u32 { KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31 };

// Owned by the frame's instance slot from attach to detach. polling mirrors the tick subscription,
// zone is the pressed zone or 0, and record is the placement last read or stored through this
// handle.
struct Handle {
    u32 polling;
    u32 targetId;
    u32 zone;
    FrHandle frame;
    u32 placement;
    PrPlacement record;
};

// Stops on a message that arrives before attach or after detach. Some cases call it for this check
// alone.
Handle* Get(const FrMessage* msg) {
    if (!msg->instance || !*msg->instance)
        AssertFatal("", "UiCtlPlace", 1);
    return static_cast<Handle*>(*msg->instance);
}

void SetPolling(Handle* h, bool on) {
    // Keeps subscribing and unsubscribing strictly paired, however often the same state is asked
    // for.
    if (bool(h->polling) == on)
        return;
    h->polling = on;
    if (on)
        FrFrameSubscribe(h->frame, FR_MSG_TICK);
    else
        FrFrameUnsubscribe(h->frame, FR_MSG_TICK);
}

// Null while the window doesn't exist; callers must test for it.
FrHandle Window(const Handle* h) {
    return FrFrameGetChild(FrFrameGetParent(h->frame), h->targetId);
}

// The anchors depend on the parent's size, so that is fetched anew for each placement; the frame's
// old position and size aren't used.
void SetRectAnchored(FrHandle frame, FrPoint pos, FrSize size) {
    FrPoint unusedPos;
    FrSize unusedSize, parent{0, 0};
    u32 flags = 0;
    FrFrameGetGeometry(frame, &unusedPos, &unusedSize, &parent, &flags);
    FrFrameSetRectEx(frame, pos, size, UiCtlPlaceAnchors(pos, size, parent));
}

// Over the window, or waiting for it while it is missing or empty.
void PlaceOverWindow(Handle* h) {
    const FrHandle w = Window(h);
    FrPoint pos{0, 0};
    FrSize size{0, 0}, parent{0, 0};
    u32 flags = 0;
    if (w)
        FrFrameGetGeometry(w, &pos, &size, &parent, &flags);
    // Empty means that neither dimension is positive: a window of 100 by 0 is still covered.
    if (!w || (size.width <= 0 && size.height <= 0)) {
        SetPolling(h, true);
        return;
    }
    // Placed before polling ends, so that a placement message arriving during this call is ignored
    // instead of being pushed back to the window.
    SetRectAnchored(h->frame, pos, size);
    SetPolling(h, false);
}

// Saves the layout of the window, not of the handle, and refreshes the handle's record with it.
void StorePlacement(Handle* h) {
    const FrHandle w = Window(h);
    if (!w)
        return;
    FrLayoutBlock block;
    FrFrameGetLayout(w, &block);
    const PrFrameLayout layout{block.flags, block.a, block.b, block.c, block.d};
    PrPlacementFromLayout(h->placement, &layout, &h->record);
    PrSetPlacement(h->placement, &h->record);
}

// The handle was placed (by a drag of its body or a grip): the window
// follows, at the size it accepts.
void ApplyToWindow(Handle* h, const FrPlaceRecord* r) {
    const FrHandle w = Window(h);
    if (!w)
        return;
    FrSize m{0, 0};
    FrFrameMeasure(&m, w, {r->width, r->height});
    // A measured 0 sets no size of its own, so the handle's is used.
    if (m.width == 0)
        m.width = r->width;
    if (m.height == 0)
        m.height = r->height;
    // If the window accepts another size than the handle has, the edge opposite the dragged one
    // must stay put. With the left grip, x 100, width 50 and an accepted width of 80, x becomes 70
    // and the right edge stays at 150. Vertically, y grows upwards: top grips hold the bottom
    // edge, other zones the top edge.
    const u32 z = h->zone;
    const float x = (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_BOTTOM_LEFT || z == FR_ZONE_LEFT)
                        ? r->x + r->width - m.width
                        : r->x;
    const float y = (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_TOP_RIGHT || z == FR_ZONE_TOP)
                        ? r->y
                        : r->y + r->height - m.height;
    SetRectAnchored(w, {x, y}, m);
}

// Moves without resizing and stores at once, so each key press is a finished move.
void Nudge(Handle* h, float dx, float dy) {
    const FrHandle w = Window(h);
    if (!w)
        return;
    FrPoint pos;
    FrSize size, parent;
    u32 flags = 0;
    FrFrameGetGeometry(w, &pos, &size, &parent, &flags);
    // Both at once: the handle's next placement then leaves the window be.
    SetRectAnchored(w, {pos.x + dx, pos.y + dy}, size);
    SetRectAnchored(h->frame, {pos.x + dx, pos.y + dy}, size);
    StorePlacement(h);
}

u32 Colour(const Handle* h) {
    // Focus outranks a pressed zone.
    if (FrFrameHasFocus(h->frame))
        return kColourFocus;
    return h->zone ? kColourActive : kColourIdle;
}

// Works by layer: bit 0 of dirty covers the outlines and grips, bit 3 the title, so either can be
// redrawn without the other.
void Paint(const Handle* h, const FrPaintRecord* p) {
    if (p->dirty & 1) {
        const u32 colour = Colour(h);
        FrPoint pos;
        FrSize size, parent;
        u32 flags = 0;
        FrFrameGetGeometry(h->frame, &pos, &size, &parent, &flags);
        const FrOutlineRecord solid{colour, kSolid, 0, nullptr};
        FrFrameAddOutline(h->frame, p->frame, &solid);
        const float dw = p->width - size.width, dh = p->height - size.height;
        // The dashed outline appears when the paint size and the frame's own size differ by more
        // than one grip. Comparing squares avoids a root: 6 and 6 give 72, above 64, and draw it;
        // 5 and 5 give 50 and don't.
        if (dw * dw + dh * dh > kGrip * kGrip) {
            const FrOutlineRecord dashed{colour, kDashed, 0, nullptr};
            FrFrameAddOutline(h->frame, FrRect{0, 0, p->width, p->height}, &dashed);
        }
        if (FrFrameHasFocus(h->frame)) {
            const float w = p->frame.right - p->frame.left, ht = p->frame.top - p->frame.bottom;
            // The same centres as in UiCtlPlaceHitZone, here offset by the frame's corner; the two
            // lists must change together.
            const FrPoint centres[8] = {{0, ht},     {w, ht},     {w, 0}, {0, 0},
                                        {w / 2, ht}, {w, ht / 2}, {w / 2, 0}, {0, ht / 2}};
            for (const FrPoint& c : centres) {
                const FrRect sq{p->frame.left + c.x - kGrip / 2, p->frame.bottom + c.y - kGrip / 2,
                                p->frame.left + c.x + kGrip / 2, p->frame.bottom + c.y + kGrip / 2};
                FrFrameAddOutline(h->frame, sq, &solid);
            }
        }
    }
    if (p->dirty & (1u << kTitleLayer)) {
        const char16_t* title = FrFrameGetTitle(h->frame);
        if (title && *title) {
            // The frame rectangle moved one unit right and one down, at unchanged size.
            const FrRect r{p->frame.left + 1, p->frame.bottom - 1, p->frame.right + 1,
                           p->frame.top - 1};
            u32 n = 0;
            while (title[n])
                ++n;
            FrFrameAddText(h->frame, title, n, &r, kTitleFlags, -1, 0, kColourFocus, nullptr, nullptr,
                           kTitleLayer);
        }
    }
}

}  // namespace

u32 UiCtlPlaceAnchors(FrPoint pos, FrSize size, FrSize parent) {
    return UiPlacementAnchorFlags(pos.x, pos.y, size.width, size.height, parent.width, parent.height);
}

// Grip i answers with FR_ZONE_TOP_LEFT + i, so the centres must follow the zone numbering. Corners
// come first and win where grips overlap on a small frame. Half of each grip lies outside: in a
// 100 by 50 frame, (-3, 48) is the top-left grip, (50, 25) the body and (-5, 25) nothing.
u32 UiCtlPlaceHitZone(float x, float y, float w, float h) {
    const FrPoint centres[8] = {{0, h}, {w, h}, {w, 0}, {0, 0}, {w / 2, h}, {w, h / 2}, {w / 2, 0}, {0, h / 2}};
    for (u32 i = 0; i < 8; ++i) {
        const float l = centres[i].x - kGrip / 2, b = centres[i].y - kGrip / 2;
        if (x >= l && y >= b && x < l + kGrip && y < b + kGrip)
            return FR_ZONE_TOP_LEFT + i;
    }
    return (x >= 0 && y >= 0 && x < w && y < h) ? u32(FR_ZONE_TITLE) : 0u;
}

u32 UiCtlPlaceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        *q->style |= kStyleTopLevel;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        if (*msg->instance)
            AssertFatal("", "UiCtlPlace", 2);
        // Two steps: wparam points to the creation parameter, which is itself the pointer to the
        // UiCtlPlaceParam.
        const auto* param = reinterpret_cast<const UiCtlPlaceParam*>(*reinterpret_cast<const FrParam*>(wparam));
        ASSERT(param && param->placement < PR_PLACEMENT_COUNT);
        auto* h = new (MemAlloc(sizeof(Handle), 0, "UiCtlPlace", 3)) Handle{};
        *msg->instance = h;
        h->frame = msg->frame;
        h->targetId = param->targetId;
        h->placement = param->placement;
        PrGetPlacement(h->placement, &h->record);
        // Needs frame and targetId set above. If the window isn't there yet, this starts the
        // polling.
        PlaceOverWindow(h);
        FrFrameSubscribe(msg->frame, UI_PLACE_END);
        FrFrameSubscribe(msg->frame, UI_PLACE_SHOW);
        FrFrameSubscribe(msg->frame, PR_EVENT_PLACEMENT);
        return 0;
    }
    case FR_MSG_DETACH: {
        // The slot is cleared before the memory is released, so a late message fails in Get
        // instead of reading freed memory. The destructor is called by hand to match the placement
        // new at attach.
        Handle* h = Get(msg);
        *msg->instance = nullptr;
        h->~Handle();
        MemFree(h);
        return 0;
    }
    case FR_MSG_HIT_TEST_FRAME: {
        const auto* r = reinterpret_cast<const FrHitRecord*>(wparam);
        Get(msg);
        if (const u32 zone = UiCtlPlaceHitZone(r->x, r->y, r->width, r->height)) {
            *r->result = zone;
            return 0;
        }
        break;
    }
    case FR_MSG_KEY_DOWN: {
        Handle* h = Get(msg);
        // The arrow keys move by one pixel, expressed in frame units.
        const float px = FrGetPixelSize();
        switch (reinterpret_cast<const FrKeyEvent*>(wparam)->key) {
        case KEY_DOWN: Nudge(h, 0, -px); return 0;
        case KEY_LEFT: Nudge(h, -px, 0); return 0;
        case KEY_RIGHT: Nudge(h, px, 0); return 0;
        case KEY_UP: Nudge(h, 0, px); return 0;
        default: break;
        }
        break;
    }
    case FR_MSG_FOCUS:
        Get(msg);
        // Focus changes both the outline colour and whether the grips are drawn.
        FrFrameInvalidateContent(msg->frame);
        break;
    case FR_MSG_NONCLIENT_ZONE: {
        Handle* h = Get(msg);
        const auto* z = reinterpret_cast<const FrZoneMsg*>(wparam);
        u32 zone = 0;
        // The lowest pressed zone wins: bits 3 and 5 together give 3. Bit 0 is left out because
        // zone 0 stands for nothing pressed.
        for (u32 i = 1; i < 32 && !zone; ++i)
            if (z->pressed & (1u << i))
                zone = i;
        if (zone)
            FrFrameSetFocus(msg->frame);
        if ((z->flags & 1) && zone == FR_ZONE_TITLE) {
            // A double click on the body: the record again, with its set bit.
            const u32 wasSet = PrIsPlacementSet(h->placement);
            PrSetPlacement(h->placement, &h->record);
            PrSetPlacementShown(h->placement, wasSet != 0);
        }
        h->zone = zone;
        FrFrameInvalidateLayers(msg->frame, 1);
        break;
    }
    case FR_MSG_PLACED: {
        Handle* h = Get(msg);
        // While polling, the handle follows the window and must not drive it.
        if (!h->polling) {
            ApplyToWindow(h, reinterpret_cast<const FrPlaceRecord*>(wparam));
            FrFrameInvalidateLayers(msg->frame, 1);
        }
        break;
    }
    case FR_MSG_MOVE_END:
    case FR_MSG_RESIZE_END: {
        Handle* h = Get(msg);
        // The window may have accepted another size than the drag asked for, so the handle is
        // fitted to it again.
        PlaceOverWindow(h);
        StorePlacement(h);
        break;
    }
    case FR_MSG_TICK: {
        Handle* h = Get(msg);
        // The flag and the tick subscription change together, so a tick without polling means that
        // pairing is broken.
        if (!h->polling)
            AssertFatal("", "UiCtlPlace", 4);
        PlaceOverWindow(h);
        return 0;
    }
    case FR_MSG_PAINT_REQUEST:
        Paint(Get(msg), reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case UI_PLACE_END:
        // Returns right after this, so nothing here touches the frame once it is destroyed.
        FrFrameDestroy(msg->frame);
        return 0;
    case UI_PLACE_SHOW:
        FrFrameShow(msg->frame, u32(wparam));
        return 0;
    case PR_EVENT_PLACEMENT: {
        Handle* h = Get(msg);
        const auto* e = reinterpret_cast<const PrPlacementEvent*>(wparam);
        // Reacts only to its own placement. The fit is left to the next tick, which reads the
        // window's rectangle afresh and ends the polling again.
        if (e && e->index == h->placement && !h->polling)
            SetPolling(h, true);
        return 0;
    }
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 UiCtlPlaceLabelProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        // Names the text control as base class, so whatever this procedure doesn't handle itself
        // can go on to it.
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlTextProc;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    // Sets the font and still passes the attach message on, since the base class needs it too.
    if (msg->id == FR_MSG_ATTACH)
        FrFrameSetFont(msg->frame, kLabelFont);
    return FrFrameDefProc(msg, wparam, lparam);
}
