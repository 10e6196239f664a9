/*
 * Gives a dialog frame its border art, title text, close box and resize zones through one message
 * procedure layered over the frame's other procedures. Flags() derives the working flags, and
 * margins, painting and hit testing go by them, so a change to one of the three usually needs the
 * others changed too. The look value in the instance slot is the state kept per frame; the close
 * box images are shared and live from class registration to unregistration.
 */
#include "Ui/Controls/UiCtlDlg.h"

#include <cstdio>

#include "App/PrApi.h"
#include "Engine/Controls/CtlLabel.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"

namespace {

constexpr u32 kKeyEscape = 9;
constexpr u32 kResize = UI_DLG_RESIZE_X | UI_DLG_RESIZE_Y;

struct DlgArt {
    bool live = false;
    HFrameImageList close = nullptr;
};
DlgArt s_art;

// Either resize bit switches the title on: 0x08 comes back as 0x48. Code reading msg->flags
// directly would miss this.
u32 Flags(const FrMessage* msg) {
    u32 f = msg->flags & 0xFF;
    if (f & kResize)
        f |= UI_DLG_TITLE;
    return f;
}

// The slot holds the value itself, not a pointer to memory, so there is nothing to free on detach.
u32 Look(const FrMessage* msg) {
    return u32(reinterpret_cast<uintptr_t>(*msg->instance));
}

// Runs on attach and again when the preference changes, so it has to undo an earlier binding as
// well as make one.
void BindEscape(const FrMessage* msg) {
    const u32 f = Flags(msg);
    if ((f & UI_DLG_CLOSE) && !(f & UI_DLG_NO_ESCAPE) && !PrGetFlag(UI_DLG_PREF_NO_ESCAPE))
        FrFrameAddHotkey(msg->frame, kKeyEscape, 0);
    else
        FrFrameRemoveHotkey(msg->frame, kKeyEscape, 0);
}

// Rectangles run left, bottom, right, top, with y growing upwards. With a title the top margin is
// 10 + 20 = 30, or 3 + 20 = 23 when thin; an untitled dialog with a close box gets 16 whichever
// base it started from.
FrRect Margins(u32 f) {
    FrRect m = (f & UI_DLG_THIN) ? FrRect{9, 10, 9, 3} : FrRect{14, 16, 14, 10};
    if (f & UI_DLG_TITLE)
        m.top += 20;
    else if (f & UI_DLG_CLOSE)
        m.top = 16;
    return m;
}

// The close box from the client's right and top edges.
FrRect CloseRect(u32 f, float clientRight, float clientTop) {
    // Paint and HitTest both take the box from here, so an offset changed here moves picture and
    // clickable area together. Untitled, client edges at right 200 and top 100 give {174, 86, 190,
    // 102}.
    const bool title = f & UI_DLG_TITLE;
    const float right = clientRight - (title ? 8.0f : 10.0f);
    const float top = title ? clientTop - 2.0f : clientTop + 2.0f;
    return FrRect{right - 16, top - 16, right, top};
}

void DrawTitle(const FrMessage* msg, const FrRect& fr) {
    const FrHandle frame = msg->frame;
    const char16_t* title = FrFrameGetTitle(frame);
    const char16_t* hotkey = FrFrameGetTitleHotkey(frame);
    char16_t buffer[512];
    const char16_t* text = title ? title : u"";
    if (hotkey && *hotkey) {
        // "%s  [%s]"
        u32 n = 0;
        auto put = [&](const char16_t* s) {
            // Stops at 511 characters to leave room for the terminator; a very long title is cut
            // and loses its hotkey.
            for (; s && *s && n + 1 < 512; ++s)
                buffer[n++] = *s;
        };
        put(text);
        put(u"  [");
        put(hotkey);
        put(u"]");
        buffer[n] = 0;
        text = buffer;
    }
    const float right = fr.right - ((Flags(msg) & UI_DLG_CLOSE) ? 28.0f : 16.0f);
    const FrRect band{fr.left + 16, fr.top - 20, right, fr.top};
    FrFrameAddText(frame, text, CtlStrLen(text), &band, 20, -1, 64, UI_COLOUR_TITLE, nullptr,
                   nullptr, 3);
}

void Paint(const FrMessage* msg, const FrPaintRecord* p) {
    const FrHandle frame = msg->frame;
    const u32 f = Flags(msg);
    const u32 look = Look(msg);
    const FrRect& c = p->client;
    const FrRect fr{c.left - 3, c.bottom - 5, c.right + 3, c.top + 12};
    if (f & UI_DLG_TITLE) {
        // Each step tests the dirty bit of the layer it draws on, here bit 1 for layer 1, so clean
        // layers get no second picture.
        if (p->dirty & 2)
            UiArtNineGrid(frame, FrRect{fr.left, fr.top - 32, fr.right, fr.top}, 134731, 128, 32, 1);
        if ((p->dirty & 1) && look) {
            const FrRect band{fr.left + 10, fr.bottom + 14, fr.right - 10, fr.top};
            CtlAddColourQuad(frame, band, look, 0, nullptr);
        }
        if (p->dirty & (1u << UI_LAYER_ART)) {
            u32 art;
            // The order matters: a look colour changes the art of resizable dialogs only, and
            // there it takes precedence over the one-direction and two-direction variants.
            if (!(f & kResize))
                art = 134712;
            else if (look)
                art = 158484;
            else if ((f & kResize) == kResize)
                art = 134711;
            else
                art = (f & UI_DLG_RESIZE_Y) ? 293021 : 293020;
            UiArtNineGrid(frame, fr, art, 128, 128, UI_LAYER_ART);
        }
        if (p->dirty & 8)
            DrawTitle(msg, fr);
    } else if (p->dirty & (1u << UI_LAYER_ART)) {
        HGrModel model = nullptr;
        UiArtNineGrid(frame, fr, 134710, 128, 128, UI_LAYER_ART, &model);
        if (f & UI_DLG_DIM) {
            const u8 colour[4] = {255, 255, 255, 80};
            FrGr().modelSetColor(model, colour);
        }
    }
    if ((p->dirty & 4) && (f & UI_DLG_CLOSE)) {
        u32 image = 0;
        // The pressed picture needs the pointer still on the box; a press dragged off it shows
        // picture 0.
        if (p->pressedZone == FR_ZONE_CLOSE && p->hoverZone == FR_ZONE_CLOSE)
            image = 2;
        else if (p->hoverZone == FR_ZONE_CLOSE)
            image = 1;
        FrFrameAddImage(frame, CloseRect(f, c.right, c.top), s_art.close, image, 2, nullptr);
    }
}

void HitTest(const FrMessage* msg, const FrHitRecord* h) {
    const u32 f = Flags(msg);
    // y counts from the bottom, so this is the lower right corner, 24 by 24; in a frame 300 wide
    // it starts at x 276.
    if ((f & kResize) && h->x >= h->width - 24 && h->y < 24) {
        *h->result = (f & kResize) == kResize ? FR_ZONE_BOTTOM_RIGHT
                     : (f & UI_DLG_RESIZE_X)  ? FR_ZONE_RIGHT
                                              : FR_ZONE_BOTTOM;
        return;
    }
    if (f & UI_DLG_CLOSE) {
        const FrRect m = Margins(f);
        const FrRect r = CloseRect(f, h->width - m.right, h->height - m.top);
        if (h->x >= r.left && h->x < r.right && h->y >= r.bottom && h->y < r.top) {
            *h->result = FR_ZONE_CLOSE;
            return;
        }
    }
    if ((f & UI_DLG_TITLE) && h->y >= h->height - 20)
        *h->result = FR_ZONE_TITLE;
}

}  // namespace

u32 UiCtlDlgProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        return 0;
    case FR_MSG_CLASS_REGISTER:
        UiArtClaim(&s_art.live, "UiCtlDlg", __LINE__);
        s_art.close = UiArtImageList(134733, 16, 16, 64, 16, 3);
        return 0;
    case FR_MSG_CLASS_UNREGISTER:
        UiArtRelease(&s_art.live, "UiCtlDlg", __LINE__);
        HandleCloseSafe(s_art.close);
        return 0;
    case FR_MSG_ATTACH:
        BindEscape(msg);
        FrFrameSubscribe(frame, PR_EVENT_FLAG);
        break;
    case FR_MSG_DETACH:
        FrFrameRemoveHotkey(frame, kKeyEscape, 0);
        FrFrameUnsubscribe(frame, PR_EVENT_FLAG);
        break;
    case PR_EVENT_FLAG: {
        const auto* pair = reinterpret_cast<const u32*>(wparam);  // {index, value}
        if (pair && pair[0] == UI_DLG_PREF_NO_ESCAPE)
            BindEscape(msg);
        break;
    }
    case FR_MSG_KEY_DOWN:
        if (reinterpret_cast<const FrKeyEvent*>(wparam)->key == kKeyEscape) {
            FrFrameClose(frame);
            return 0;
        }
        break;
    case FR_MSG_MARGINS:
        *reinterpret_cast<FrRect*>(lparam) = Margins(Flags(msg));
        return 0;
    case FR_MSG_PAINT_REQUEST:
        Paint(msg, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_HIT_TEST_FRAME: {
        // The next procedure answers first, so a zone found by HitTest replaces its result; where
        // none is found, that result stands.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        HitTest(msg, reinterpret_cast<const FrHitRecord*>(wparam));
        return r;
    }
    case FR_MSG_MOVE_END:
    case FR_MSG_RESIZE_END: {
        // Handlers further down may destroy the dialog, hence the validity test before its handle
        // is broadcast.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!(Flags(msg) & UI_DLG_NO_PLACEMENT) && FrFrameIsValid(frame))
            FrMsgBroadcast(UI_DLG_PLACED, frame, 0);
        return r;
    }
    case FR_MSG_NONCLIENT_ZONE:
        // Mask 4 selects layer 2, where Paint puts the close box.
        if (reinterpret_cast<const FrZoneMsg*>(wparam)->changed & (1u << FR_ZONE_CLOSE))
            FrFrameInvalidateLayers(frame, 4);
        break;
    case UI_DLG_MSG_SET_LOOK:
        if (Look(msg) != u32(wparam)) {
            *msg->instance = reinterpret_cast<void*>(uintptr_t(u32(wparam)));
            FrFrameInvalidateContent(frame);
        }
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

// Unlike the skin, this does not follow the preference by itself: the caller has to call it again
// when the flag changes.
void UiDlgBindCloseKey(FrHandle frame, u32 flag, u32 flag2) {
    if (flag && flag2 && !PrGetFlag(UI_DLG_PREF_NO_ESCAPE))
        FrFrameAddHotkey(frame, kKeyEscape, 0);
    else
        FrFrameRemoveHotkey(frame, kKeyEscape, 0);
}
