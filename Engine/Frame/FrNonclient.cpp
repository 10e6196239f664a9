// Nonclient zones: the mouse part hands the moves, presses and releases of
// the frame under the pointer here; a pressed title moves the frame, a
// pressed border or corner resizes it, a pressed close box closes it when
// released over it. Also each frame's title and title hotkey text.
#include "Engine/Frame/FrNonclient.h"

#include <cmath>
#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextDecode.h"

namespace {

// ---------------------------------------------------------------- zones

FrFrameRecord* s_frame = nullptr;  // the pointer frame
// Zones of s_frame; 0 is none.
u32 s_pressed = 0, s_hover = 0;
float s_pressX = 0, s_pressY = 0;  // event fractions
// Left-and-top placement at the press: x from the parent's left edge, y
// from its top edge downwards.
float s_startX = 0, s_startY = 0, s_startW = 0, s_startH = 0;
// True from the step that passes the threshold until EndDrag; meanwhile the frame carries the
// moving or resizing state bit.
bool s_started = false;
u32 s_cursor = 0;  // the default cursor index last set here

// Hit codes that are not handled as zones here count as 0, like the inside of the frame.
u32 Zone(u32 code) {
    return code == FR_ZONE_CLOSE || (code >= FR_ZONE_TOP_LEFT && code <= FR_ZONE_TITLE) ? code : 0;
}

// Relies on the order of the zone codes: the corners and borders lie together, from
// FR_ZONE_TOP_LEFT to FR_ZONE_LEFT.
bool IsResize(u32 zone) {
    return zone >= FR_ZONE_TOP_LEFT && zone <= FR_ZONE_LEFT;
}

// Opposite corners and opposite borders share a standard cursor, because they resize along the
// same line; the title, the close box and no zone take cursor 0.
u32 CursorOf(u32 zone) {
    switch (zone) {
    case FR_ZONE_TOP_LEFT:
    case FR_ZONE_BOTTOM_RIGHT:
        return 5;
    case FR_ZONE_TOP_RIGHT:
    case FR_ZONE_BOTTOM_LEFT:
        return 4;
    case FR_ZONE_TOP:
    case FR_ZONE_BOTTOM:
        return 3;
    case FR_ZONE_RIGHT:
    case FR_ZONE_LEFT:
        return 2;
    default:
        return 0;
    }
}

// The default cursor is touched only when the index changes, not on every move.
void FollowCursor(u32 zone) {
    u32 index = CursorOf(zone);
    if (index != s_cursor) {
        s_cursor = index;
        FrCursorSetDefault(index);
    }
}

// Message 35 when the pressed or the hover zone changes.
void SetZones(u32 flags, u32 pressed, u32 hover) {
    // Bit n stands for zone n and bit 0 for no zone. Pressing zone 3 while it is already hovered
    // gives (1 << 0) | (1 << 3) = 9, the zones whose look may have changed.
    u32 changed = 0;
    if (pressed != s_pressed)
        changed |= (1u << s_pressed) | (1u << pressed);
    if (hover != s_hover)
        changed |= (1u << s_hover) | (1u << hover);
    if (!changed)
        return;
    // Stored before the message, so a handler that asks FrNcPaintZones gets the new zones.
    s_pressed = pressed;
    s_hover = hover;
    FrZoneMsg m{flags, changed, pressed, hover};
    if (s_frame)
        FrMsgSendTop(s_frame, FR_MSG_NONCLIENT_ZONE, reinterpret_cast<FrParam>(&m), 0);
}

// A frame without a parent is placed against the whole screen.
FrRect ParentClient(const FrFrameRecord* rec) {
    if (const FrFrameRecord* parent = FrRelationParent(&rec->relation))
        return parent->rect.client;
    float w = 0, h = 0;
    FrScreenGetSize(&w, &h);
    return FrRect{0, 0, w, h};
}

// Takes y downwards from the parent's top, as the top anchor measures it. For x 10, y 20, width
// 100 and height 50 the block holds 10, 70, 110, 20.
void PlaceTopLeft(FrFrameRecord* rec, float x, float y, float w, float h) {
    FrLayoutBlock block{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, x, y + h, x + w, y};
    FrFrameSetLayout(rec->chain.handle, &block);
}

// Ends a move or resize that has started: state bit off, message 51 or 53.
// False when the frame died meanwhile.
bool EndDrag(FrFrameRecord* rec) {
    if (!s_started)
        return true;
    // Cleared before any handler runs, so a nested end of the drag finds nothing left to do.
    // s_pressed must still hold the dragged zone here, as it picks the message.
    s_started = false;
    FrHandle h = rec->chain.handle;
    if (IsResize(s_pressed)) {
        FrFrameChangeState(rec, 0, FR_STATE_RESIZING, 0);
        if (FrHandleIsValid(h))
            FrMsgSendTop(rec, FR_MSG_RESIZE_END, 0, 0);
    } else if (s_pressed == FR_ZONE_TITLE) {
        FrFrameChangeState(rec, 0, FR_STATE_MOVING, 0);
        if (FrHandleIsValid(h))
            FrMsgSendTop(rec, FR_MSG_MOVE_END, 0, 0);
    }
    return FrHandleIsValid(h) != 0;
}

// The first step past the threshold sets the state bit and sends 50 or 52.
bool BeginDrag(FrFrameRecord* rec, u32 state, u32 message) {
    if (s_started)
        return true;
    // Set first, so that FrNcSetPointer can end the drag properly if a handler takes the pointer
    // away.
    s_started = true;
    FrHandle h = rec->chain.handle;
    FrFrameChangeState(rec, state, 0, 0);
    if (FrHandleIsValid(h))
        FrMsgSendTop(rec, message, 0, 0);
    // Also false when a handler made another frame the pointer frame; the caller must then leave
    // this one where it is.
    return FrHandleIsValid(h) && s_frame == rec;
}

// Works out the size from the placement at the press and the whole distance since then, so steps
// do not add up rounding errors. dy is positive upwards: a top zone grows with it, a bottom zone
// shrinks.
void Resize(FrFrameRecord* rec, float dx, float dy) {
    const u32 z = s_pressed;
    float w = s_startW, h = s_startH;
    bool wide = false, high = false;
    if (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_BOTTOM_LEFT || z == FR_ZONE_LEFT)
        w = s_startW - dx, wide = true;
    else if (z == FR_ZONE_TOP_RIGHT || z == FR_ZONE_BOTTOM_RIGHT || z == FR_ZONE_RIGHT)
        w = s_startW + dx, wide = true;
    if (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_TOP_RIGHT || z == FR_ZONE_TOP)
        h = s_startH + dy, high = true;
    else if (z == FR_ZONE_BOTTOM_RIGHT || z == FR_ZONE_BOTTOM_LEFT || z == FR_ZONE_BOTTOM)
        h = s_startH - dy, high = true;
    FrSize min{};
    FrFrameGetMinSize(&min, rec->chain.handle);
    if (wide) {
        // The floor of 10 and the minimum come first and the maximum last, so the maximum wins
        // where they conflict. A limit of 0 means none.
        w = std::fmax(w, 10.0f);
        if (min.width != 0)
            w = std::fmax(w, min.width);
        if (rec->rect.maxWidth != 0)
            w = std::fmin(w, float(rec->rect.maxWidth));
    }
    if (high) {
        h = std::fmax(h, 10.0f);
        if (min.height != 0)
            h = std::fmax(h, min.height);
        if (rec->rect.maxHeight != 0)
            h = std::fmin(h, float(rec->rect.maxHeight));
    }
    float x = s_startX, y = s_startY;
    // The position follows from the limited size, which keeps the opposite edge still. With left
    // 100 and width 50, dragging the left border 45 to the right gives width 5, raised to 10, and
    // x = 100 - (10 - 50) = 140: the right edge stays at 150.
    if (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_BOTTOM_LEFT || z == FR_ZONE_LEFT)
        x = s_startX - (w - s_startW);
    // The same for the top, with y running down: from y 100 and height 50, dragging up by 20 gives
    // height 70 and y 80, so the bottom stays at 150.
    if (z == FR_ZONE_TOP_LEFT || z == FR_ZONE_TOP_RIGHT || z == FR_ZONE_TOP)
        y = s_startY + s_startH - h;
    PlaceTopLeft(rec, x, y, w, h);
}

// ---------------------------------------------------------------- titles

struct TitleRequest;
// The two strings of one frame: index 0 is the title, 1 its hotkey text. The entry owns its
// pending requests, at most one for each string.
struct TitleEntry {
    FrHandle frame;
    // Each buffer: the coded string, its terminator, then the decoded text
    // and its terminator once it has arrived.
    TArray<char16_t> text[2];
    // It stays 0 for a string that was never set, which FrTitlesRedecode skips.
    u32 coded[2];  // words of the coded string, terminator included
    TitleRequest* pending[2];
};
// Context of one decoding. It names the frame by handle, and OnTitle finds the entry from that.
// Freed by OnTitle when the text arrives or by Cancel before.
struct TitleRequest {
    FrHandle frame;
    u32 which;
};

TArray<TitleEntry*> s_titles;  // sorted by frame handle
bool s_hooked = false;

// Binary search. When the frame has no entry, the result is where it would go, which is also the
// entry with the next higher handle; FrTitlesRedecode relies on that.
u32 TitleIndex(FrHandle frame, bool* found) {
    u32 lo = 0, hi = s_titles.Count();
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_titles[mid]->frame < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_titles.Count() && s_titles[lo]->frame == frame;
    return lo;
}

TitleEntry* FindTitle(FrHandle frame) {
    bool found = false;
    u32 i = TitleIndex(frame, &found);
    return found ? s_titles[i] : nullptr;
}

void OnTitle(void* data, const char16_t* text);

void Cancel(TitleEntry* t, u32 which) {
    if (TitleRequest* r = t->pending[which]) {
        // The decoder must drop the request before it is deleted, or it could still answer with
        // it.
        TextDecodeCancel(OnTitle, r);
        t->pending[which] = nullptr;
        delete r;
    }
}

// Cuts the buffer back to the coded string, so GetTitle returns an empty text until the answer
// comes.
void Decode(TitleEntry* t, u32 which) {
    Cancel(t, which);
    t->text[which].Truncate(t->coded[which]);
    auto* r = new TitleRequest{t->frame, which};
    // Stored before the call, because OnTitle checks it even when the answer comes at once.
    t->pending[which] = r;
    // The decoded text may arrive before this returns.
    TextDecodeAsync(reinterpret_cast<const TextWord*>(t->text[which].Ptr()), OnTitle, r);
}

void OnTitle(void* data, const char16_t* text) {
    auto* r = static_cast<TitleRequest*>(data);
    TitleEntry* t = FindTitle(r->frame);
    ASSERT_MSG(t && t->pending[r->which] == r, "title text for an unknown request");
    TArray<char16_t>& buf = t->text[r->which];
    ASSERT_MSG(buf.Count() == t->coded[r->which], "title entry without a buffer");
    t->pending[r->which] = nullptr;
    FrHandle frame = r->frame;
    delete r;
    // Appends behind the coded string: if that takes 4 words with its terminator, the answer "OK"
    // makes 7, and the text starts at index 4.
    for (const char16_t* c = text; *c; ++c)
        buf.Push(*c);
    buf.Push(0);
    // Last, because repainting may run handlers that set or remove titles; the entry and its
    // buffer must not be used after it.
    if (FrHandleIsValid(frame))
        FrContentInvalidate(frame, 0, 0);
}

void SetTitle(FrHandle frame, const TextWord* coded, u32 which) {
    ASSERT_MSG(coded != nullptr, "title without a coded string");
    ASSERT(frame != 0);
    // The record is not needed; the call asserts that the handle is valid.
    FrHandleToRecord(frame);
    // The redecode hook is installed with the first title and stays.
    if (!s_hooked) {
        s_hooked = true;
        FrFontSetTitleHook(FrTitlesRedecode);
    }
    bool found = false;
    u32 i = TitleIndex(frame, &found);
    if (!found) {
        s_titles.SetChunk(7);
        auto* t = new TitleEntry{frame, {}, {0, 0}, {nullptr, nullptr}};
        // Makes room at the end; the entries above the place then move up by one to keep the order
        // by handle.
        s_titles.Push(nullptr);
        for (u32 k = s_titles.Count() - 1; k > i; --k)
            s_titles[k] = s_titles[k - 1];
        s_titles[i] = t;
    }
    TitleEntry* t = s_titles[i];
    u32 len = TextCodedLen(coded) + 1;
    // An answer to the earlier string must not be appended to the new one, so its request goes
    // before the buffer changes.
    Cancel(t, which);
    t->text[which].SetCount(len);
    MemCopy(t->text[which].Ptr(), coded, len * sizeof(TextWord));
    t->coded[which] = len;
    Decode(t, which);
}

// The pointer leads into the entry's own buffer and holds only until the string is set, decoded
// again or removed. A buffer no longer than its coded part has no text yet and gives an empty
// string.
const char16_t* GetTitle(FrHandle frame, u32 which) {
    ASSERT(frame != 0);
    FrHandleToRecord(frame);
    TitleEntry* t = FindTitle(frame);
    if (!t || t->text[which].Count() <= t->coded[which])
        return u"";
    return t->text[which].Ptr() + t->coded[which];
}

void RemoveTitle(FrHandle frame) {
    bool found = false;
    u32 i = TitleIndex(frame, &found);
    if (!found)
        return;
    TitleEntry* t = s_titles[i];
    // Both requests must be cancelled before the entry goes, since OnTitle insists on finding it.
    Cancel(t, 0);
    Cancel(t, 1);
    s_titles.Delete(i);
    delete t;
    if (!s_titles.Count())
        s_titles.Free();
}

}  // namespace

// ---------------------------------------------------------------- mouse hooks

void FrNcSetPointer(FrFrameRecord* rec) {
    if (rec == s_frame)
        return;
    // Read before the old frame's drag ends: the handlers run by that may destroy the new frame,
    // and its record could not be read then.
    FrHandle h = rec ? rec->chain.handle : 0;
    if (FrFrameRecord* old = s_frame) {
        // A frame that stops being the pointer frame in the middle of a move
        // or resize (disabled, destroyed) ends it there.
        if (EndDrag(old) && s_frame == old)
            SetZones(0, 0, 0);
        // Holds even when the old frame died in EndDrag. If a handler has already set another
        // pointer frame, its zones are left alone.
        if (s_frame == old) {
            s_frame = nullptr;
            s_pressed = s_hover = 0;
            s_started = false;
        }
        FollowCursor(0);
    }
    if (h && FrHandleIsValid(h))
        s_frame = rec;
}

void FrNcDown(const FrMouseEvent* e, u32 code) {
    // Only a press that leaves the button of bit 0 as the sole one held starts anything.
    if (!s_frame || e->held != 1)
        return;
    s_pressX = e->x;
    s_pressY = e->y;
    s_started = false;
    const u32 zone = Zone(code);
    if (!zone)
        return;
    if (IsResize(zone) || zone == FR_ZONE_TITLE) {
        // The placement is taken relative to the parent's client area. With a client left of 50
        // and top of 600, a frame from 80 to 280 and from 500 down to 400 gives x 30, y 100, width
        // 200 and height 100.
        const FrRect& f = s_frame->rect.frame;
        FrRect pc = ParentClient(s_frame);
        s_startX = f.left - pc.left;
        s_startY = pc.top - f.top;
        s_startW = f.right - f.left;
        s_startH = f.top - f.bottom;
    }
    FollowCursor(zone);
    SetZones(e->flags, zone, zone);
}

void FrNcMove(const FrMouseEvent* e, u32 code) {
    FrFrameRecord* rec = s_frame;
    if (!rec)
        return;
    FrHandle h = rec->chain.handle;
    float w = 0, ht = 0;
    FrScreenGetSize(&w, &ht);
    // Kept within the window, so a drag that leaves it goes no further than its edge.
    float x = std::fmin(std::fmax(e->x, 0.0f), 1.0f);
    float y = std::fmin(std::fmax(e->y, 0.0f), 1.0f);
    if (std::isnan(x) || std::isnan(y))
        return;
    const float dx = (x - s_pressX) * w, dy = (y - s_pressY) * ht;
    // The threshold is a distance of 4 pixels, compared squared: a step of (4, 0) gives 16 and
    // does not pass, (3, 3) gives 18 and does. Once started, the drag goes on even if the pointer
    // returns to the press point.
    const bool past = s_started || dx * dx + dy * dy > 16;
    const u32 zone = Zone(code);
    const u32 pressed = s_pressed;
    if (IsResize(pressed)) {
        if (past) {
            if (!BeginDrag(rec, FR_STATE_RESIZING, FR_MSG_RESIZE_BEGIN))
                return;
            Resize(rec, dx, dy);
        }
    } else if (pressed == FR_ZONE_TITLE) {
        if (past) {
            if (!BeginDrag(rec, FR_STATE_MOVING, FR_MSG_MOVE_BEGIN))
                return;
            PlaceTopLeft(rec, s_startX + dx, s_startY - dy, s_startW, s_startH);
        }
    } else if (pressed == 0) {
        // The cursor follows the zones only while nothing is pressed, so a drag keeps the cursor
        // of its own zone.
        FollowCursor(zone);
    }
    if (!FrHandleIsValid(h) || s_frame != rec)
        return;
    // During a drag the pressed zone stays hovered even if the pointer runs off it. With the close
    // box pressed the hover follows the pointer, so its look can change when the pointer leaves.
    const bool dragging = IsResize(s_pressed) || s_pressed == FR_ZONE_TITLE;
    SetZones(e->flags, s_pressed, dragging ? s_pressed : zone);
}

void FrNcUp(const FrMouseEvent* e, u32 code) {
    FrFrameRecord* rec = s_frame;
    if (!rec)
        return;
    FrHandle h = rec->chain.handle;
    const u32 zone = Zone(code);
    // Must come before the zones are reset, because EndDrag reads s_pressed. It also returns true
    // when there was no drag.
    if (!EndDrag(rec) || s_frame != rec)
        return;
    // Press and release must both fall on the close box; sliding off it before the release cancels
    // the close.
    if (s_pressed == FR_ZONE_CLOSE && zone == FR_ZONE_CLOSE) {
        if (FrFrameRecordClose(rec) || !FrHandleIsValid(h))
            return;
        if (s_frame != rec)
            return;
    }
    FollowCursor(zone);
    SetZones(e->flags, 0, zone);
}

// Zones belong to the pointer frame alone, so any other frame, or null, gets 0 for both.
void FrNcPaintZones(const FrFrameRecord* rec, u32* pressed, u32* hover) {
    ASSERT_MSG(pressed && hover, "paint zones without an output");
    bool current = rec && rec == s_frame;
    *pressed = current ? s_pressed : 0;
    *hover = current ? s_hover : 0;
}

void FrNcDestroy(FrFrameRecord* rec) {
    // The caller has to take the pointer away through FrNcSetPointer first, which also ends a
    // running drag.
    ASSERT_MSG(rec != s_frame, "the pointer frame destroyed");
    RemoveTitle(rec->chain.handle);
    // The root's end ends the frame system: start over with the arrow.
    if (!rec->relation.parent) {
        s_pressed = s_hover = 0;
        s_started = false;
        s_cursor = 0;
    }
}

// ---------------------------------------------------------------- titles

void FrFrameSetTitle(FrHandle frame, const TextWord* coded) {
    SetTitle(frame, coded, 0);
}

void FrFrameSetTitleHotkey(FrHandle frame, const TextWord* coded) {
    SetTitle(frame, coded, 1);
}

const char16_t* FrFrameGetTitle(FrHandle frame) {
    return GetTitle(frame, 0);
}

const char16_t* FrFrameGetTitleHotkey(FrHandle frame) {
    return GetTitle(frame, 1);
}

void FrTitlesRedecode() {
    // Walk by handle: a decoding that answers at once repaints its frame,
    // whose handlers may set or remove titles.
    FrHandle next = 0;
    for (;;) {
        bool found = false;
        u32 i = TitleIndex(next, &found);
        if (i >= s_titles.Count())
            break;
        TitleEntry* t = s_titles[i];
        // The walk goes on at the next higher handle. With frames 3 and 7, a search from 0 finds
        // 3, from 4 finds 7, and from 8 nothing. Entries added or removed meanwhile do not upset
        // it, as no index is kept.
        next = t->frame + 1;
        for (u32 which = 0; which < 2; ++which) {
            if (t->coded[which] == 0)
                continue;
            Decode(t, which);
            // Decode may have led to the entry's removal, so it is looked up again before the
            // second string; next - 1 is this frame's handle.
            t = FindTitle(next - 1);
            if (!t)
                break;
        }
    }
}

u32 FrTitleCount() {
    return s_titles.Count();
}
