// The two-page book layout: the page-turn state driving two leaves, each
// showing the contents pages or a page's two halves.
#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/MapGuildPanels/Book/BkArt.h"
#include "Ui/MapGuildPanels/Book/BkBook.h"
#include "Ui/MapGuildPanels/Book/BkBookLayout.h"
#include "Ui/MapGuildPanels/Book/BkMain.h"
#include "Ui/MapGuildPanels/Book/BkSkins.h"

namespace {

// Shows a two-page book and keeps its frames in step with the page-turn state. Mouse input,
// contents links and update messages change the BkBook held by Book, whose tick tells two Leaf
// frames which page they carry and where they lie. A Leaf builds either a contents pair or a
// PageLeft and PageRight pair, and the page halves read their data from the book context. Button
// presses travel the other way, their notify codes translated at each level until Book sends a
// request to its parent. A leaf must get its page before its placement, since the page message
// creates the halves to place.
constexpr u32 kTakeOutText = 69950, kActionText = 31437, kMissingText = 69949, kInsertText = 69948;
constexpr u32 kNumberText = 4;
constexpr u32 kFirstButton = 0;
// The corner buttons sit 380 below the book's top edge; frames are placed
// from their parent's bottom.
constexpr float kCornerY = BK_BOOK_HEIGHT - 380 - 36;

// Null and stale handles are skipped, so callers can pass the result of FrFrameGetChild straight
// in, even for a child that was never created.
void Show(FrHandle f, u32 on) {
    if (f && FrFrameIsValid(f))
        FrFrameShow(f, on);
}
// Gives exactly 0 or 1, with a missing frame counting as hidden, so the result can be compared
// directly with another 0 or 1 flag, as PageLeft::Refresh does.
u32 Shown(FrHandle f) { return f && FrFrameIsValid(f) && FrFrameIsShown(f) ? 1u : 0u; }
void Send(FrHandle f, u32 id, FrParam w = 0) {
    if (f && FrFrameIsValid(f))
        FrFrameSend(f, id, w, 0);
}

// ---------------------------------------------------------------- strips

// One mirror flag per strip kind, shared by every strip of that kind.
u32 s_mirror[2] = {};

// A leaf owns one strip of each Kind, so the two leaves' strips of one Kind share a mirror flag.
// The strip has no state of its own; its place, width and alpha are set by Leaf::Place.
template <u32 Kind>
struct Shade : CtlObject {
    // The strips lie above the halves, so without this they would take presses meant for the
    // buttons and the book.
    void OnCreate(FrParam) { FrFrameSetMouseMask(Frame(), 0, 0xFFFFFFFFu); }
    void OnPaintRequest(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(w);
        // Painting needs the content bit of the dirty mask and art of kind 0, the kind
        // Book::OnCreate loads. With other art loaded the strip draws nothing.
        if (!p || !(p->dirty & 1) || BkArtLoadedKind() != 0)
            return;
        const HGrMaterial m = BkArtGet(Kind ? BK_ART_SHADE_B : BK_ART_SHADE_A);
        if (!m)
            return;
        const bool mirror = s_mirror[Kind] != 0;
        // The first pair scales the texture coordinates and the second offsets them. Mirrored, u
        // runs from 1 at the left edge to 0 at the right (1 - t); otherwise it runs from 0 to 1.
        // Vertically only 450/512, about 0.88, of the texture is used.
        FrFrameAddQuad(Frame(), p->frame, m, {mirror ? -1.0f : 1.0f, 450.0f / 512}, {mirror ? 1.0f : 0.0f, 0}, 0,
                       nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        // For a strip the parameter of this message is the mirror flag itself, while a Leaf
        // receives a pointer to a BkLeafPlace under the same id. The two must not be mixed up when
        // sending.
        if (msg->id == BK_LEAF_MSG_PLACE && s_mirror[Kind] != u32(w)) {
            s_mirror[Kind] = u32(w);
            FrFrameInvalidateContent(Frame());
        }
    }
};

// ---------------------------------------------------------------- halves

// A press on a half's paper, texts or picture reaches the book below, so a
// page can be dragged from either side; only the buttons keep the mouse.
void PassMouse(FrHandle half, std::initializer_list<u32> children) {
    if (!FrFrameIsValid(half))
        return;
    FrFrameSetMouseMask(half, 0, 0xFFFFFFFFu);
    // Call this after the children are created: an id with no frame yet is passed over and would
    // keep its default mouse mask.
    for (u32 id : children)
        if (const FrHandle c = FrFrameGetChild(half, id); c && FrFrameIsValid(c))
            FrFrameSetMouseMask(c, 0, 0xFFFFFFFFu);
}

// The left half of a page: picture, item name and the two buttons. It holds only the page number
// it was last sent, which goes along as the first argument when a button press is reported.
struct PageLeft : CtlObject {
    u32 page = 0;
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x8100, BK_LEFT_TAKE_OUT, UiCtlBtnProc, FrParam(TextEncodeId(kTakeOutText)), nullptr);
        FrFrameCreate(f, 0x8100, BK_LEFT_ACTION, UiCtlBtnProc, FrParam(TextEncodeId(kActionText)), nullptr);
        FrFrameCreate(f, 0, BK_LEFT_PICTURE, BkPageImageProc, 0, nullptr);
        FrFrameCreate(f, 0, BK_LEFT_NAME, BkTextStyle13Proc, FrParam(TextEncodeId(BK_NO_TEXT)), nullptr);
        FrFrameCreate(f, 1280, BK_LEFT_DIVIDER, UiCtlDividerProc, 0, nullptr);
        PassMouse(f, {BK_LEFT_PICTURE, BK_LEFT_NAME, BK_LEFT_DIVIDER});
        // PageLeft does not handle the BK_BACK messages itself; they are meant for BkPageBackProc,
        // which OnClassQuery names as the base. The left half sends kind 0 and the right half kind
        // 1.
        if (FrFrameIsValid(f))
            FrFrameSend(f, BK_BACK_MSG_KIND, 0, 0);
    }
    void OnPaint(FrParam w) {
        if (const auto* p = reinterpret_cast<const FrPaintLayerRecord*>(w))
            BkArtDrawEdge(Frame(), p->client, 0);
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        // Code 6 is the button press. It leaves here as 8 for taking out and 7 for the action, so
        // the leaf can tell them apart from the 6 that the right half sends for its insert button.
        if (!n || n->code != 6)
            return;
        if (n->senderId == BK_LEFT_TAKE_OUT)
            FrFrameNotifyParent(Frame(), 8, page, 0);
        else if (n->senderId == BK_LEFT_ACTION)
            FrFrameNotifyParent(Frame(), 7, page, 0);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        // The rectangle is passed by pointer from one placement to the next and each child takes
        // its share of what is left, so the order of the calls is the layout. Reordering them
        // moves the children.
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        MarginsPlace(FrFrameGetChild(f, BK_LEFT_NAME), 304, &r, nullptr);
        MarginsPlace(FrFrameGetChild(f, BK_LEFT_DIVIDER), 304, &r, nullptr);
        MarginsSizeSpec min{MARGINS_WIDTH_MIN, 100, 0, 0, 0, 0, 0};
        // A hidden action button is not placed, so it takes no room from the take-out button and
        // the picture that follow.
        if (const FrHandle action = FrFrameGetChild(f, BK_LEFT_ACTION); Shown(action))
            MarginsPlace(action, 259, &r, &min);
        MarginsPlace(FrFrameGetChild(f, BK_LEFT_TAKE_OUT), 259, &r, &min);
        MarginsPlace(FrFrameGetChild(f, BK_LEFT_PICTURE), 2, &r, nullptr);
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_HALF_MSG_PAGE)
            Refresh(u32(w));
    }
    void Refresh(u32 n) {
        page = n;
        const FrHandle f = Frame();
        BkPageInfo i{};
        // The record is zeroed first, so fields that BkPageInfoGet does not fill read as absent in
        // the tests below.
        BkPageInfoGet(n, &i);
        const BkContext& c = *BkContextGet();
        if (const TextWord* name = BkItemName())
            if (const FrHandle t = FrFrameGetChild(f, BK_LEFT_NAME))
                CtlTextSetText(t, name);
        const FrHandle picture = FrFrameGetChild(f, BK_LEFT_PICTURE);
        if (i.present && i.def && i.def->imageId) {
            // Bits 1 and 2 of the flags are inverted into the request, and bit 4 decides the
            // take-out button below. Flags of 5, for example, give 0 for the first field, 1 for
            // the third, and a take-out button. The request is a local, so its receiver must copy
            // whatever it needs after the send.
            const BkImageRequest q{(i.def->flags & 1) ? 0u : 1u, i.def->imageId, (i.def->flags & 2) ? 0u : 1u, 0};
            Send(picture, BK_IMAGE_MSG_SET, FrParam(&q));
            Send(f, BK_BACK_MSG_STATE, 0);
            Show(picture, 1);
        } else {
            Send(f, BK_BACK_MSG_STATE, 1);
            Show(picture, 0);
        }
        const FrHandle take = FrFrameGetChild(f, BK_LEFT_TAKE_OUT);
        const u32 canTake = i.present && i.def && (i.def->flags & 4) ? 1 : 0;
        // Read before Show changes the button, since afterwards the two values would agree and the
        // layout would not be queued.
        const bool relayout = Shown(take) != canTake;
        Show(take, canTake);
        const FrHandle action = FrFrameGetChild(f, BK_LEFT_ACTION);
        Show(action, c.bookFlags & 2 ? 1 : 0);
        if (action && FrFrameIsValid(action))
            FrFrameEnable(action, BkR().instanceType() == 0 ? 1 : 0);
        if (relayout && FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = BkPageBackProc; }
};

// The right half has two arrangements: title, body and number for a page that is present, or a
// missing picture and text, with an insert button if a loose item can fill the gap. Refresh loads
// the data, Arrange picks the arrangement by showing and hiding children, and OnResized places
// whichever is shown.
struct PageRight : CtlObject {
    u32 page = 0;
    // The loose item that belongs to this page, or 0. Refresh stores it and Arrange reads it to
    // decide whether the insert button appears.
    u32 item = 0;
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        const CtlViewContent body{0, BkMarkupStyle12Proc, 0};
        FrFrameCreate(f, 0x8100, BK_RIGHT_BODY, BkViewProc, FrParam(&body), nullptr);
        FrFrameCreate(f, 0, BK_RIGHT_TITLE, BkTextStyle13Proc, FrParam(TextEncodeId(BK_NO_TEXT)), nullptr);
        FrFrameCreate(f, 1280, BK_RIGHT_DIVIDER, UiCtlDividerProc, 0, nullptr);
        if (const FrHandle img = FrFrameCreate(f, 0, BK_RIGHT_MISSING_PICTURE, BkMissingPictureProc, 0, nullptr))
            FrFrameSetRect(img, {0, 0}, {101, 103});
        FrFrameCreate(f, 0, BK_RIGHT_MISSING_TEXT, BkTextStyle13Proc, FrParam(TextEncodeId(kMissingText)), nullptr);
        if (const FrHandle b = FrFrameCreate(f, 0, BK_RIGHT_INSERT, BkButtonSmallProc, 0, nullptr))
            FrFrameSend(b, BK_SMALL_MSG_KIND, 4, 0);
        FrFrameCreate(f, 0, BK_RIGHT_INSERT_TEXT, BkTextStyle13Proc, FrParam(TextEncodeId(kInsertText)), nullptr);
        FrFrameCreate(f, 0, BK_RIGHT_NUMBER, BkTextStyle14Proc, FrParam(TextEncodeId(BK_NO_TEXT)), nullptr);
        PassMouse(f, {BK_RIGHT_BODY, BK_RIGHT_TITLE, BK_RIGHT_DIVIDER, BK_RIGHT_MISSING_PICTURE, BK_RIGHT_MISSING_TEXT,
                      BK_RIGHT_INSERT_TEXT, BK_RIGHT_NUMBER});
        // The text frame is the content of the scroll view and not a direct child of the half, so
        // PassMouse does not reach it and it needs its own mask.
        if (const FrHandle body = FrFrameGetChild(f, BK_RIGHT_BODY); body && FrFrameIsValid(body))
            if (const FrHandle text = CtlViewGetContent(body); text && FrFrameIsValid(text))
                FrFrameSetMouseMask(text, 0, 0xFFFFFFFFu);
        if (FrFrameIsValid(f))
            FrFrameSend(f, BK_BACK_MSG_KIND, 1, 0);
    }
    void OnPaint(FrParam w) {
        const auto* p = reinterpret_cast<const FrPaintLayerRecord*>(w);
        // The last page has no further pages behind it and draws no edge. With 20 slots the pages
        // run from 0 to 19, so page 19 gives 19 + 1 == 20 and is skipped.
        if (p && BkContextExists() && page + 1 != BkContextGet()->pageSlots)
            BkArtDrawEdge(Frame(), p->client, 1);
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n && n->code == 6 && n->senderId == BK_RIGHT_INSERT)
            FrFrameNotifyParent(Frame(), 6, page, 0);
    }
    void OnResized(FrParam w) {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(w);
        if (!s)
            return;
        const FrHandle f = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        const float line = FrFrameGetFontHeight(f);
        auto child = [&](u32 id) { return FrFrameGetChild(f, id); };
        // The visible picture is what tells the two arrangements apart, so Arrange must set
        // visibility before it queues the layout.
        if (Shown(child(BK_RIGHT_MISSING_PICTURE))) {
            MarginsPlace(child(BK_RIGHT_NUMBER), 3, &r, nullptr);
            MarginsInsetRect(16, &r, 100);
            MarginsPlace(child(BK_RIGHT_MISSING_PICTURE), 274, &r, nullptr);
            MarginsInsetRect(16, &r, 20);
            MarginsPlace(child(BK_RIGHT_MISSING_TEXT), 274, &r, nullptr);
            MarginsInsetRect(16, &r, 20);
            // The insert button and its text side by side, the pair centred.
            const FrHandle button = child(BK_RIGHT_INSERT), text = child(BK_RIGHT_INSERT_TEXT);
            if (Shown(button)) {
                FrSize bs{}, ts{};
                FrFrameMeasure(&bs, button, {r.right - r.left, r.top - r.bottom});
                FrFrameMeasure(&ts, text, {r.right - r.left, r.top - r.bottom});
                // The 10 is the gap inset between button and text below, and both must change
                // together. With a width of 200, a button of 32 and a text of 88, 70 is spare and
                // the pair starts 35 in. The clamp keeps a pair that is too wide at the edge
                // instead of insetting by a negative amount.
                const float spare = std::max(0.0f, (r.right - r.left) - bs.width - ts.width - 10);
                MarginsInsetRect(4, &r, spare / 2);
                FrRect row = r;
                MarginsPlace(button, 148, &row, nullptr);
                MarginsInsetRect(4, &row, 10);
                MarginsPlace(text, 20, &row, nullptr);
            }
        } else {
            MarginsPlace(child(BK_RIGHT_TITLE), 304, &r, nullptr);
            MarginsPlace(child(BK_RIGHT_DIVIDER), 304, &r, nullptr);
            MarginsInsetRect(16, &r, line / 2);
            MarginsPlace(child(BK_RIGHT_NUMBER), 3, &r, nullptr);
            MarginsInsetRect(1, &r, 32);
            MarginsPlace(child(BK_RIGHT_BODY), 48, &r, nullptr);
        }
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (msg->id == BK_HALF_MSG_PAGE)
            Refresh(u32(w));
        else if (msg->id == BK_RIGHT_MSG_MISSING)
            Arrange(u32(w));
    }
    // Switches between the two arrangements. The insert button and its text need both a missing
    // page and a loose item; the picture and the text that replace the page need only the first.
    void Arrange(u32 missing) {
        const FrHandle f = Frame();
        const u32 carried = missing && item ? 1 : 0;
        Show(FrFrameGetChild(f, BK_RIGHT_INSERT), carried);
        Show(FrFrameGetChild(f, BK_RIGHT_INSERT_TEXT), carried);
        Show(FrFrameGetChild(f, BK_RIGHT_MISSING_TEXT), missing);
        Show(FrFrameGetChild(f, BK_RIGHT_MISSING_PICTURE), missing);
        for (u32 id : {BK_RIGHT_DIVIDER, BK_RIGHT_BODY, BK_RIGHT_TITLE})
            Show(FrFrameGetChild(f, id), !missing);
        if (FrFrameIsValid(f))
            FrFrameQueueLayout(f);
    }
    void Refresh(u32 n) {
        const FrHandle f = Frame();
        // Compared before page is overwritten. The body scrolls back to the top only for a
        // different page, so a data refresh keeps the reader's place. A new half starts at 0 and
        // is only sent pages from 1 up, so its first page counts as a change.
        const bool changed = n != page;
        page = n;
        BkPageInfo i{};
        BkPageInfoGet(n, &i);
        if (const FrHandle view = FrFrameGetChild(f, BK_RIGHT_BODY)) {
            if (i.text.body)
                if (const FrHandle body = CtlViewGetContent(view))
                    FrFrameSend(body, CTLTEXTML_MSG_SET_TEXT, FrParam(i.text.body), 0);
            Show(view, i.text.body ? 1 : 0);
            if (changed && FrFrameIsValid(view))
                CtlViewSetScrollY(view, 0);
        }
        if (const FrHandle number = FrFrameGetChild(f, BK_RIGHT_NUMBER))
            CtlTextSetText(number, TextEncodeIdArgs(kNumberText, {TextArgNum(TEXT_ARG_NUM_FIRST, n)}));
        if (const FrHandle title = FrFrameGetChild(f, BK_RIGHT_TITLE)) {
            const TextWord* t = BkPageTextChoose(&i);
            if (t)
                CtlTextSetText(title, t);
            Show(title, t ? 1 : 0);
        }
        // Must be stored before the message below, because that message runs Arrange, which reads
        // item.
        item = i.looseItem;
        if (FrFrameIsValid(f))
            FrFrameSend(f, BK_RIGHT_MSG_MISSING, i.present ? 0 : 1, 0);
    }
    static void OnClassQuery(FrClassQuery* q) { q->base = BkPageBackProc; }
};

// ---------------------------------------------------------------- leaf

struct Leaf : CtlObject {
    i32 page = -1;
    // Only the shading strips are created here. The halves depend on the page and are made by
    // SetPage, so a leaf has none until its first page message.
    void OnCreate(FrParam) {
        const FrHandle f = Frame();
        // Siblings on one layer share a depth and draw in material order: the
        // strips take the layer above the halves to lie over them.
        for (u32 id : {BK_LEAF_SHADE_A, BK_LEAF_SHADE_B})
            if (const FrHandle s = FrFrameCreate(f, 0, id, id == BK_LEAF_SHADE_A ? CtlInstanceProc<Shade<0>>
                                                                               : CtlInstanceProc<Shade<1>>,
                                                 0, nullptr))
                FrFrameSetLayer(s, 1);
        if (FrFrameIsValid(f))
            FrFrameSetMouseMask(f, 0, 0xFFFFFFFFu);
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        // Codes are renumbered so that Book can tell page halves from contents pages. A take-out
        // press, for example, is 6 from the button, 8 from PageLeft, 10 from here, and
        // BK_REQ_TAKE_OUT from Book. An insert press goes 6, 6, 9, then BK_REQ_PUT_IN.
        if (n->senderId == BK_LEAF_LEFT || n->senderId == BK_LEAF_RIGHT) {
            if (n->code == 6)
                FrFrameNotifyParent(f, 9, n->first, 0);
            else if (n->code == 7)
                FrFrameNotifyParent(f, 6, n->first, 0);
            else if (n->code == 8)
                FrFrameNotifyParent(f, 10, n->first, 0);
        } else if (n->senderId == BK_LEAF_TOC_LEFT || n->senderId == BK_LEAF_TOC_RIGHT) {
            // Contents pages reuse codes 6 and 7 with other meanings: 6 becomes 12, which Book
            // treats as putting a page in, and 7 becomes 13, a link to follow.
            if (n->code == 6)
                FrFrameNotifyParent(f, 12, n->first, 0);
            else if (n->code == 7)
                FrFrameNotifyParent(f, 13, n->first, 0);
        }
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {BK_BOOK_WIDTH, BK_BOOK_HEIGHT};
    }
    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        // A placement is a pointer and is ignored when null. For the page message below a zero is
        // valid and means the contents, and -1 survives the trip through the parameter as "no
        // page".
        if (msg->id == BK_LEAF_MSG_PLACE && w)
            Place(*reinterpret_cast<const BkLeafPlace*>(w));
        else if (msg->id == BK_LEAF_MSG_PAGE)
            SetPage(i32(w));
    }
    // Applies the geometry for one moment of the turn to the existing children. It creates nothing
    // and runs again on each tick, so it has to work with halves or strips absent.
    void Place(const BkLeafPlace& p) {
        const FrHandle f = Frame();
        BkLeafGeometry g{};
        BkLeafGeometryGet(p.position, p.onTop, p.direction, &g);
        // SetPage keeps either the page pair or the contents pair, never both, so the contents
        // frames are looked up only where a page half is absent.
        FrHandle halves[2] = {FrFrameGetChild(f, BK_LEAF_LEFT), FrFrameGetChild(f, BK_LEAF_RIGHT)};
        if (!halves[0])
            halves[0] = FrFrameGetChild(f, BK_LEAF_TOC_LEFT);
        if (!halves[1])
            halves[1] = FrFrameGetChild(f, BK_LEAF_TOC_RIGHT);
        const FrHandle strips[2] = {FrFrameGetChild(f, BK_LEAF_SHADE_A), FrFrameGetChild(f, BK_LEAF_SHADE_B)};
        if (g.hidden) {
            for (FrHandle h : {halves[0], halves[1], strips[0], strips[1]})
                Show(h, 0);
            return;
        }
        if (halves[0] && FrFrameIsValid(halves[0])) {
            FrFrameSetRect(halves[0], {g.leftX, 0}, {g.leftWidth, BK_BOOK_HEIGHT});
            Show(halves[0], g.leftShown);
        }
        if (halves[1] && FrFrameIsValid(halves[1])) {
            FrFrameSetRect(halves[1], {g.rightX, 0}, {g.rightWidth, BK_BOOK_HEIGHT});
            // Only the right half is scrolled as well as resized, by the offset computed along
            // with its rectangle.
            FrFrameSetScroll(halves[1], {g.rightOffset, 0});
            Show(halves[1], g.rightShown);
        }
        const FrRect strip[2] = {{g.stripAX, 0, g.stripAX + g.stripAWidth, BK_BOOK_HEIGHT},
                                 {g.stripBX, 0, g.stripBX + g.stripBWidth, BK_BOOK_HEIGHT}};
        for (u32 k = 0; k < 2; ++k) {
            const FrHandle s = strips[k];
            if (!s || !FrFrameIsValid(s))
                continue;
            Show(s, g.shading);
            if (!g.shading)
                continue;
            Send(s, BK_LEAF_MSG_PLACE, g.mirror);
            FrFrameSetRect(s, {strip[k].left, 0}, {strip[k].right - strip[k].left, BK_BOOK_HEIGHT});
            FrFrameSetAlpha(s, g.alpha);
            // The strip's own handler invalidates only when the shared flag changes, so the second
            // strip of a kind to get the same value would see no change. This call repaints it
            // regardless.
            FrFrameInvalidateContent(s);
        }
    }
    // Gives the leaf a page: below 0 none, 0 the contents, above 0 a page's two halves. Frames of
    // the other sort are destroyed, while those of the same sort are kept and only sent the new
    // number, which spares their creation and lets the right half compare pages.
    void SetPage(i32 p) {
        const FrHandle f = Frame();
        page = p;
        // The context is read before the sign of p is tested, so it must exist even when a leaf is
        // being emptied.
        const u32 slots = BkContextGet()->pageSlots;
        auto drop = [&](u32 id) {
            if (const FrHandle c = FrFrameGetChild(f, id))
                FrFrameDestroy(c);
        };
        if (p < 0) {
            for (u32 id : {BK_LEAF_LEFT, BK_LEAF_RIGHT, BK_LEAF_TOC_LEFT, BK_LEAF_TOC_RIGHT})
                drop(id);
        } else if (p == 0) {
            drop(BK_LEAF_LEFT);
            drop(BK_LEAF_RIGHT);
            // Each row is first page, end page (exclusive) and side. With 25 slots the left lists
            // 1 to 9 and the right 10 to 18; with 6 slots the left lists 1 to 5 and the right gets
            // 6 to 6, an empty range. The minimums keep both ends within the slots.
            const u32 ranges[2][3] = {{std::min(slots, 1u), std::min(slots, 10u), 0},
                                      {std::min(slots, 10u), std::min(slots, 19u), 1}};
            // The leaf is checked again on each round, because creating and messaging a child runs
            // other code that may destroy it.
            for (u32 side = 0; side < 2 && FrFrameIsValid(f); ++side) {
                const u32 id = side ? BK_LEAF_TOC_RIGHT : BK_LEAF_TOC_LEFT;
                FrHandle toc = FrFrameGetChild(f, id);
                if (!toc)
                    toc = FrFrameCreate(f, 0, id, BkTocProc, 0, nullptr);
                Send(toc, BK_TOC_MSG_REFRESH, FrParam(ranges[side]));
            }
        } else {
            drop(BK_LEAF_TOC_LEFT);
            drop(BK_LEAF_TOC_RIGHT);
            for (u32 side = 0; side < 2 && FrFrameIsValid(f); ++side) {
                const u32 id = side ? BK_LEAF_RIGHT : BK_LEAF_LEFT;
                FrHandle half = FrFrameGetChild(f, id);
                if (!half)
                    half = FrFrameCreate(f, 0, id, side ? BkPageRightProc : BkPageLeftProc, 0, nullptr);
                Send(half, BK_HALF_MSG_PAGE, FrParam(p));
            }
        }
    }
};

// ---------------------------------------------------------------- book

struct Book : CtlObject {
    BkBook book;
    // Both leaves start with no page and leaf 0 has the onTop flag. From then on BkBookTick
    // changes the records, and Tick passes the changes to the frames.
    BkLeafRecord leaves[2] = {{1, -1}, {0, -1}};
    void OnCreate(FrParam) {
        // Loads the kind of art that the strips and the missing picture check for before they
        // paint.
        BkArtLoad(0);
        const FrHandle f = Frame();
        FrFrameCreate(f, 0, BK_BOOK_LEAF_0, BkLeafProc, 0, nullptr);
        if (const FrHandle l = FrFrameCreate(f, 0, BK_BOOK_LEAF_1, BkLeafProc, 0, nullptr))
            FrFrameSetLayer(l, -1);
        if (const FrHandle c = FrFrameCreate(f, 0x200000, BK_BOOK_CLOSE, BkButtonTurnProc, 0, nullptr))
            FrFrameSetLayer(c, 1);
        if (const FrHandle c = FrFrameCreate(f, 0x400000, BK_BOOK_CONTENTS, BkButtonTurnProc, 0, nullptr))
            FrFrameSetLayer(c, 1);
        // The ticks carry the turn forward; without them a released leaf would stay where it is.
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_TICK);
    }
    // Pointer points from the bottom-left corner; the zones count from the top.
    static float Top(const FrMouseMsg* m) { return BK_BOOK_HEIGHT - m->y; }
    void OnMouseDown(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == kFirstButton)
            BkBookPress(&book, m->x, Top(m));
    }
    void OnMouseMove(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        // Bit 0 of the held mask matches kFirstButton, so moving the mouse with only another
        // button down does not drag a leaf.
        if (m && (m->held & 1))
            BkBookDrag(&book, m->x);
    }
    void OnMouseUp(FrParam w) {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->button == kFirstButton)
            BkBookRelease(&book, m->x, Top(m));
    }
    void OnChildNotify(FrParam w) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n)
            return;
        const FrHandle f = Frame();
        if (n->senderId == BK_BOOK_CLOSE && n->code == 6) {
            FrFrameNotifyParent(f, BK_REQ_CLOSE, 0, 0);
        } else if (n->senderId == BK_BOOK_CONTENTS && n->code == 6) {
            BkBookGoTo(&book, 0);
        } else if (n->senderId == BK_BOOK_LEAF_0 || n->senderId == BK_BOOK_LEAF_1) {
            const u32 index = n->senderId == BK_BOOK_LEAF_0 ? 0 : 1;
            const i32 p = i32(n->first);
            switch (n->code) {
                case 6: FrFrameNotifyParent(f, BK_REQ_ACTION, 0, 0); break;
                case 9:
                case 12: FrFrameNotifyParent(f, BK_REQ_PUT_IN, FrParam(p), 0); break;
                case 10:
                    // The page comes from the leaf's record and not from the notification. Page 0
                    // is the contents and -1 is no page, so neither can be taken out.
                    if (leaves[index].page > 0)
                        FrFrameNotifyParent(f, BK_REQ_TAKE_OUT, FrParam(leaves[index].page), 0);
                    break;
                case 13:
                    // A contents link names a page of this book.
                    if (p >= 0 && u32(p) < book.spreadCount)
                        BkBookGoTo(&book, p);
                    break;
                default: break;
            }
        }
    }
    void OnResized(FrParam) {
        const FrHandle f = Frame();
        for (u32 id : {BK_BOOK_LEAF_0, BK_BOOK_LEAF_1})
            if (const FrHandle l = FrFrameGetChild(f, id))
                FrFrameSetRect(l, {0, 0}, {BK_BOOK_WIDTH, BK_BOOK_HEIGHT});
        // Both corner buttons overlap the book by 6: this one starts at 506 of 512, and the
        // contents button runs from -58 to 6.
        if (const FrHandle c = FrFrameGetChild(f, BK_BOOK_CLOSE))
            FrFrameSetRect(c, {506, kCornerY}, {64, 36});
        if (const FrHandle c = FrFrameGetChild(f, BK_BOOK_CONTENTS))
            FrFrameSetRect(c, {-58, kCornerY}, {64, 36});
    }
    void OnMeasure(FrParam w) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        if (m && m->wanted)
            *m->wanted = {BK_BOOK_WIDTH, BK_BOOK_HEIGHT};
    }
    void OnTick(FrParam w) {
        const float dt = w ? reinterpret_cast<const FrTickRecord*>(w)->step : 0;
        Tick(dt);
    }
    // Advances the state by dt, then brings both leaves up to date. A step of 0 lets OnMessage
    // deliver a jump at once without moving time on.
    void Tick(float dt) {
        const u32 changed = BkBookTick(&book, leaves, dt);
        const FrHandle f = Frame();
        for (u32 i = 0; i < 2 && FrFrameIsValid(f); ++i) {
            const FrHandle leaf = FrFrameGetChild(f, i ? BK_BOOK_LEAF_1 : BK_BOOK_LEAF_0);
            if (!leaf)
                continue;
            // The page goes first, since Place can only position halves that SetPage has created.
            // Bit i of the mask belongs to leaf i, so a mask of 2 sends a page to the second leaf
            // alone.
            if (changed >> i & 1)
                Send(leaf, BK_LEAF_MSG_PAGE, FrParam(leaves[i].page));
            if (!FrFrameIsValid(leaf))
                continue;
            FrFrameSetLayer(leaf, leaves[i].onTop ? -1 : 0);
            // Sent on each tick even when no page changed, because the position moves between page
            // changes. The record is a local and is valid only during the send.
            const BkLeafPlace place{book.position, leaves[i].onTop, book.direction};
            Send(leaf, BK_LEAF_MSG_PLACE, FrParam(&place));
        }
    }
    // Sends both leaves the page they already have. SetPage then keeps the frames and the halves
    // read their data again, without touching the turn in progress.
    void Refresh() {
        const FrHandle f = Frame();
        for (u32 i = 0; i < 2 && FrFrameIsValid(f); ++i)
            Send(FrFrameGetChild(f, i ? BK_BOOK_LEAF_1 : BK_BOOK_LEAF_0), BK_LEAF_MSG_PAGE, FrParam(leaves[i].page));
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        switch (msg->id) {
            case BK_MSG_OPEN:
                // The count is set before the jump, so the state never works with the page count
                // of an earlier book. Refresh follows Tick because Tick sends only pages that
                // changed, and a book reopened at the same page would otherwise keep showing old
                // data.
                book.spreadCount = BkContextGet()->pageSlots;
                BkBookJump(&book, 0, 1);
                Tick(0);
                Refresh();
                break;
            case BK_MSG_CHANGED:
                // Updated first, as the check below compares against the new count. If it drops
                // from 12 to 8 with page 9 open or still being turned to, 9 >= 8 sends the book
                // back to the contents.
                book.spreadCount = BkContextGet()->pageSlots;
                // An update may bring a book of this layout to a new layout
                // child (never opened) or give it fewer pages: the contents.
                if (book.currentSpread < 0 || book.currentSpread >= i32(book.spreadCount) ||
                    book.targetSpread >= i32(book.spreadCount)) {
                    BkBookJump(&book, 0, 1);
                    Tick(0);
                }
                Refresh();
                break;
            case BK_MSG_REFRESH:
                // The page count is not read again here, so a change in the number of pages has to
                // arrive as BK_MSG_CHANGED.
                Refresh();
                break;
            default:
                break;
        }
    }
    BkBookSnapshot Snapshot() const { return {book, {leaves[0], leaves[1]}}; }
};

}  // namespace

// The address of this function also identifies the book: BkBookGetSnapshot looks for it among a
// frame's procs, so a wrapper used in its place would not be found.
u32 BkBookProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Book>(msg, wparam, lparam);
}
u32 BkLeafProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Leaf>(msg, wparam, lparam);
}
u32 BkPageLeftProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PageLeft>(msg, wparam, lparam);
}
u32 BkPageRightProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<PageRight>(msg, wparam, lparam);
}

// Draws the missing-page picture without an instance, which is why attach and detach are simply
// answered with 0. A paint request still goes on to the default proc after the quad is added,
// while a measure request ends here.
u32 BkMissingPictureProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_PAINT_REQUEST) {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1) && BkArtLoadedKind() == 0)
            if (const HGrMaterial m = BkArtGet(BK_ART_MISSING))
                FrFrameAddQuad(msg->frame, p->frame, m, {101.0f / 128, 103.0f / 128}, {0, 0}, 0, nullptr);
    }
    if (msg->id == FR_MSG_MEASURE) {
        // Shown 101 x 103.
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = {101, 103};
        return 0;
    }
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// Copies the state of the Book on this frame into out and returns 1. For a null or stale handle,
// or a frame that has no Book, it returns 0 and leaves out untouched, so callers must test the
// result first.
u32 BkBookGetSnapshot(FrHandle layout, BkBookSnapshot* out) {
    if (!layout || !FrFrameIsValid(layout))
        return 0;
    FrFrameRecord* rec = FrHandleToRecord(layout);
    // A frame can carry several procs, each with its own instance. Matching BkBookProc is what
    // makes the cast to Book valid, and the instance test passes over an entry with no object.
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == BkBookProc && rec->chain.entries[i].instance) {
            *out = static_cast<const Book*>(rec->chain.entries[i].instance)->Snapshot();
            return 1;
        }
    return 0;
}
